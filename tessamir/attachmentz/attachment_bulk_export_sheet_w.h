// "Export Attachments": the person picks which of a message's complete attachments to share or
// save at once. One row per attachment (complete or not) with its thumbnail or icon, title, size
// or status and a check box; the image options card while an image is selected and "Options" is
// open, saying which chosen pictures the options cannot change; Cancel, Options, Save and Share
// (with the options while an image is selected). The host does the export and sets the busy
// flag meanwhile, which turns every control off.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/bloc/attachment_export_options.h"
#include "tessamir/notify/attachment_export_result.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class AnimationController;
class AttachmentMeta;
class ImageExportOptionsCardW;

class AttachmentBulkExportRowW;

class AttachmentBulkExportSheetW : public QWidget {
  Q_OBJECT

 public:
  using AttachmentList = QList<std::shared_ptr<AttachmentMeta>>;
  using Action = std::function<void(AttachmentBulkExportAction action, AttachmentList chosen,
                                    std::optional<AttachmentExportOptions> options)>;

  static constexpr int kThumbSize = 34;
  static constexpr int kRowGap = 6;
  static constexpr std::chrono::milliseconds kOptionsDuration{180};
  static constexpr int kListMaxHeight = 320;

  AttachmentBulkExportSheetW(AttachmentList items, qint64 channelDbid, bool busy, Action action,
                             QWidget* parent = nullptr);

  const AttachmentList& items() const { return _items; }
  qint64 channelDbid() const { return _channelDbid; }
  bool isBusy() const { return _busy; }
  void setBusy(bool busy);
  const Action& action() const { return _action; }

  // What every draw derives.
  AttachmentList selectedAttachments() const;
  bool heicSelected() const;
  bool imageSelected() const;
  bool exportEnabled() const;

  const QSet<QString>& selectedFileCuids() const { return _selectedFileCuids; }
  bool optionsOpen() const { return _optionsOpen; }
  // The card is shown (its size animation may still run).
  bool optionsShown() const;
  ImageExportOptionsCardW* optionsCard() const { return _card; }
  QWidget* optionsClip() const { return _cardClip; }
  QPushButton* cancelButton() const { return _cancel; }
  QPushButton* optionsButton() const { return _options; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* shareButton() const { return _share; }
  AttachmentBulkExportRowW* row(int index) const { return _rows.value(index); }
  // Whether the answer for this file (bytes or none) is recorded.
  bool hasThumbnailAnswer(const QString& fileCuid) const { return _thumbnails.contains(fileCuid); }

  void _toggle(const QString& fileCuid);
  void _toggleOptions();
  void _onExport(AttachmentBulkExportAction action);
  void _loadThumbIfNeeded(const std::shared_ptr<AttachmentMeta>& attachment);
  void _redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class AttachmentBulkExportRowW;
  QCoro::Task<> _loadThumb(std::shared_ptr<AttachmentMeta> attachment);
  void _redrawOnce();
  void _applyOptionsHeight();
  std::optional<QByteArray> _thumbnailOf(const AttachmentMeta& attachment) const;

  AttachmentList _items;
  qint64 _channelDbid;
  bool _busy;
  Action _action;

  QSet<QString> _selectedFileCuids;
  QHash<QString, std::optional<QByteArray>> _thumbnails;
  QSet<QString> _thumbLoadsInFlight;
  MediaImageExportMode _imageExportMode;
  bool _stripMetadata;
  MediaImageResizeOption _imageResizeOption;
  bool _optionsOpen = false;
  bool _redrawing = false;
  bool _redrawAgain = false;

  QList<AttachmentBulkExportRowW*> _rows;
  QScrollArea* _scroll;
  QWidget* _cardClip;
  ImageExportOptionsCardW* _card;
  AnimationController* _cardAnim;
  QPushButton* _cancel;
  QPushButton* _options;
  QPushButton* _save;
  QPushButton* _share;
};

// One attachment's row: the leading thumbnail, chip or icon, the title, the size (with the
// extension badge of a non-image) or the status name, and the check box.
class AttachmentBulkExportRowW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 52;

  AttachmentBulkExportRowW(AttachmentBulkExportSheetW* sheet,
                           std::shared_ptr<AttachmentMeta> attachment, QWidget* parent);

  const std::shared_ptr<AttachmentMeta>& attachment() const { return _attachment; }
  QCheckBox* checkBox() const { return _check; }
  // The line under the title, and the badge beside it (empty: none).
  QString detailText() const;
  QString badgeText() const;
  // What leads the row: "thumbnail", "chip:<label>" or "icon".
  QString leadingKind() const;
  bool isComplete() const;

  void refresh();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap thumbnailPixmap(const QByteArray& bytes);

  AttachmentBulkExportSheetW* _sheet;
  std::shared_ptr<AttachmentMeta> _attachment;
  QCheckBox* _check;
  QWidget* _chip = nullptr;
  QByteArray _decodedFrom;
  QPixmap _decoded;
};

}  // namespace tzm
