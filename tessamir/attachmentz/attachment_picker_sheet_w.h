// The sheet in which a person gathers the files of one attachment message: images or other
// files, never both; at most 10 files and 100 MB in all, no single file over 100 MB at Send.
// Every added batch goes at once to the worker, which prepares it (conversion, metadata removal,
// encrypted thumbnail) in one prepared package per sheet; the tiles then show the prepared
// thumbnails. Send hands the selection, the message, the image options and the package to the
// host; every other way out (Cancel confirmed, the host removing the sheet, the window closing)
// disposes the package once, so no converted copy stays with the worker.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/attachmentz/image_export_options.h"
#include "tessamir/bloc/attachment_export_options.h"

class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tzm {

class ChannelStateUI;
class ImageExportOptionsCardW;

// A file as the native picker reports it: path, name and size, its contents never read.
struct PickedFile {
  QString path;
  QString name;
  qint64 size = 0;
};

struct SelectedAttachment {
  QString sourcePath;  // the file's identity within the sheet
  QString fileName;
  qint64 size = 0;
  std::optional<QString> mimeType;  // set for image extensions only

  static SelectedAttachment fromPicked(const PickedFile& file);
  QString sizeDisplay() const;
  // The text after the name's last ".", or the whole name without one.
  QString extension() const;
};

enum class AttachmentPickerMode { none, images, files };

class AttachmentPickerSheetW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxFiles = 10;
  static constexpr qint64 kMaxBytes = 104857600;
  static constexpr std::chrono::milliseconds kLimitWarning{3000};
  static constexpr std::chrono::milliseconds kPrepareWarning{4000};
  static inline const QString kLimitText = QStringLiteral("Maximum 10 files or 100MB total");
  static inline const QString kImageFilter =
      QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.tif *.tiff *.heic *.heif)");

  using Send =
      std::function<void(QStringList paths, QStringList names, std::optional<QString> text,
                         AttachmentExportOptions options, std::optional<QString> packageId)>;

  AttachmentPickerSheetW(std::shared_ptr<ChannelStateUI> channel, Send send,
                         std::function<void()> close, std::function<void(bool)> selectionChanged,
                         QWidget* parent = nullptr);
  ~AttachmentPickerSheetW() override;

  // ---- what it shows
  const QList<SelectedAttachment>& selection() const { return _selection; }
  AttachmentPickerMode mode() const { return _mode; }
  std::optional<QString> packageId() const { return _packageId; }
  bool isPreparing() const { return _preparing; }
  bool isConfirmingDiscard() const { return _confirmingDiscard; }
  bool hasThumbnailFailure(const QString& path) const { return _thumbFailures.contains(path); }
  bool canAddImages() const;
  bool canAddFiles() const;
  bool canSend() const;
  qint64 totalSize() const;
  QString headerText() const;
  QString countText() const;
  QString totalText() const;
  bool totalOverLimit() const { return totalSize() > kMaxBytes; }
  // Whether the preparation bar shows, and its value (none: indeterminate).
  bool showsPreparationBar() const;
  std::optional<double> preparationValue() const;
  AttachmentExportOptions exportOptions() const;

  QLabel* headerLabel() const { return _header; }
  QPushButton* addImagesButton() const { return _addImages; }
  QPushButton* addFilesButton() const { return _addFiles; }
  QPushButton* sendButton() const { return _send; }
  QPushButton* cancelButton() const { return _cancel; }
  QPlainTextEdit* messageField() const { return _message; }
  // The options card, while it shows.
  ImageExportOptionsCardW* optionsCard() const;
  // The tile of a selected file.
  QWidget* tileOf(const QString& path) const { return _tiles.value(path); }
  // What the tile of a selected file shows: "spinner", "icon", "image"; with "+too large",
  // "+badge" when those show.
  QString tileState(const QString& path) const;
  // The native picker while one is open.
  QFileDialog* openPicker() const;

  // ---- what a person does
  void _pickImages();
  void _pickDocumentFiles();
  void _addFilePickerResults(QList<PickedFile> files, AttachmentPickerMode mode);
  void _removeFile(int index);
  void _handleSend();
  void _handleClose();
  void _showThumbnailErrorInfo(const SelectedAttachment& file);

  // Tall enough for two rows of tiles and the options; the frame keeps it within the window.
  QSize sizeHint() const override { return {400, 680}; }

  // ---- what a tile needs
  enum class Preview { spinner, icon, image };
  Preview _previewOf(const SelectedAttachment& file);
  QImage _thumbImage(const QString& path) const { return _thumbImages.value(path); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Intent { none, images, files };
  struct PreviewState {
    std::optional<QString> thumbCuid;
    bool pending = true;
  };
  struct ThumbLoad {
    quint64 token = 0;
    bool done = false;
  };

  void _pick(Intent intent);
  QString _ensurePreparedPackageId();
  QCoro::Task<> _prepareAddedFiles(QList<SelectedAttachment> batch);
  void _loadPreparedThumb(const SelectedAttachment& file, const QString& thumbCuid);
  void _thumbLoaded(SelectedAttachment file, QString thumbCuid, quint64 token,
                    std::optional<QByteArray> bytes);
  void _markThumbFailureAfterFrame(const QString& path);
  void _disposePreparedPackageIfNeeded();
  void _setConfirmingDiscard(bool on);
  void _notifySelection(bool any);
  void _rebuild();
  void _rebuildTiles();
  void _applyColors();
  void _resizeMessageField();
  qint64 _dbid() const;

  std::shared_ptr<ChannelStateUI> _channel;
  Send _sendHandler;
  std::function<void()> _closeHandler;
  std::function<void(bool)> _selectionChanged;

  QList<SelectedAttachment> _selection;
  QSet<QString> _thumbFailures;
  QHash<QString, PreviewState> _previews;
  QHash<QString, ThumbLoad> _thumbLoads;
  QHash<QString, QByteArray> _thumbBytes;
  QHash<QString, QImage> _thumbImages;
  quint64 _nextLoad = 0;
  std::optional<QString> _packageId;
  bool _packageDisposed = false;
  bool _sent = false;
  bool _preparing = false;
  Intent _picking = Intent::none;
  bool _confirmingDiscard = false;
  AttachmentPickerMode _mode = AttachmentPickerMode::none;
  MediaImageExportMode _imageExportMode;
  bool _stripMetadata;
  MediaImageResizeOption _imageResizeOption;
  bool _windowHooked = false;
  bool _closing = false;  // in the destructor: late answers change nothing

  QWidget* _headerBox;
  QLabel* _headerIcon;
  QLabel* _header;
  QLabel* _channelName;
  QWidget* _grid;
  QWidget* _empty;
  QProgressBar* _bar;
  QLabel* _count;
  QLabel* _total;
  QPushButton* _addImages;
  QPushButton* _addFiles;
  QWidget* _addImagesSpinner;
  QWidget* _addFilesSpinner;
  ImageExportOptionsCardW* _card;
  QPlainTextEdit* _message;
  QPushButton* _cancel;
  QPushButton* _send;
  QHash<QString, QWidget*> _tiles;
  QPointer<QFileDialog> _dialog;
};

}  // namespace tzm
