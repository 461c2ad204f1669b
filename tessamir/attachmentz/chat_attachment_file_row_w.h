// One attachment of a bubble shown as a file row: its kind icon, title, size and transfer status,
// for a text file a preview of its beginning, and for a complete file the extension chip and the
// share button. A tap on a complete row opens the file with the system's default program when it
// is not a program or script; otherwise, or when nothing opens it, the export chooser follows.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/notify/row_options.h"

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace tzm {

class AttachmentMeta;
class AttachmentTypeChipW;
class ChannelStateUI;
class ChatSpinnerW;
class ElidedLabel;
class MsgDataUI;

class ChatAttachmentFileRowW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPreviewLines = 6;
  static constexpr int kIndent = 28;
  static constexpr int kRadius = 10;
  static inline const QString kPreviewUnavailable = QStringLiteral("Preview unavailable");
  static inline const QString kNoPreview = QStringLiteral("No preview available");
  static inline const QString kPreviewLoading = QStringLiteral("Loading preview...");

  ChatAttachmentFileRowW(std::shared_ptr<AttachmentMeta> attachment,
                         std::shared_ptr<MsgDataUI> message,
                         std::shared_ptr<ChannelStateUI> channel,
                         rowoptions::ShowAttachmentExport exportCallback,
                         QWidget* parent = nullptr);

  // The row built again for (possibly) another attachment object; another file clears the
  // preview and loads it again.
  void setAttachment(std::shared_ptr<AttachmentMeta> attachment);

  const std::shared_ptr<AttachmentMeta>& attachment() const { return _attachment; }
  const std::optional<QString>& previewText() const { return _previewText; }
  const std::optional<QString>& previewError() const { return _previewError; }
  bool isPreviewLoading() const { return _previewLoading; }
  bool isExporting() const { return _exporting; }
  // What the preview block says (empty: no block).
  QString previewShown() const;
  QString titleText() const;
  // The status badge at the right: "clock", "spinner", "error", "expired" or "" when complete.
  QString statusMark() const;
  QToolButton* shareButton() const { return _share; }
  AttachmentTypeChipW* extensionChip() const { return _chip; }

  QCoro::Task<> _loadTextPreview();
  // The worker's temporary copy for a tap, the busy flag held meanwhile; none when busy or
  // incomplete, on a failure (said), or when the row went meanwhile (the copy is then deleted).
  static QCoro::Task<std::optional<QString>> _tempCopy(QPointer<ChatAttachmentFileRowW> self);
  QCoro::Task<> _onShareTap();
  QCoro::Task<> _onTap();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _refresh();
  bool _complete() const;
  QString _elidedPreview(int width) const;

  std::shared_ptr<AttachmentMeta> _attachment;
  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  rowoptions::ShowAttachmentExport _exportCallback;

  std::optional<QString> _previewText;
  std::optional<QString> _previewError;
  bool _previewLoading = false;
  bool _exporting = false;

  QLabel* _icon;
  ElidedLabel* _title;
  QLabel* _sizeTop;
  QLabel* _statusIcon;
  ChatSpinnerW* _statusSpinner;
  QLabel* _preview;
  QWidget* _second;
  QHBoxLayout* _secondLayout;
  QLabel* _sizeBottom;
  AttachmentTypeChipW* _chip = nullptr;
  QToolButton* _share;
  ChatSpinnerW* _shareSpinner;
};

}  // namespace tzm
