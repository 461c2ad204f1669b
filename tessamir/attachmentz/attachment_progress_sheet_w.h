// The transfer of one attachment message, sent or received: a header with the overall state, one
// row per file with its derived status and share, and Retry, Delete Message, Cancel Transfer and
// Done or Close. It follows the chat space's progress entry under the transfer key at every
// AppStateNotify and closes itself 3 s after every file is complete (checked again then).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/attachmentz/attachment_transfer_view.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;
class MsgDataAttachments;

class AttachmentProgressSheetW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kAutoCloseDelay{3000};
  static constexpr double kListHeightShare = 0.4;

  // Without `close` the sheet closes the route it is shown in.
  AttachmentProgressSheetW(std::shared_ptr<ChannelStateUI> channel,
                           std::shared_ptr<MsgDataAttachments> attachments,
                           std::optional<QString> transferKey, bool isOwn,
                           std::function<void()> cancelTransfer, std::function<void()> retry,
                           std::function<void()> deleteMessage, std::function<void()> close,
                           QWidget* parent = nullptr);

  const TransferView& view() const { return _view; }
  QString actionText() const { return _actionText; }
  bool autoCloseScheduled() const { return _autoCloseScheduled; }
  QLabel* titleLabel() const { return _title; }
  QLabel* statusLabel() const { return _status; }
  QLabel* percentLabel() const { return _percent; }
  QProgressBar* bar() const { return _bar; }
  QPushButton* retryButton() const { return _retry; }
  QPushButton* deleteButton() const { return _delete; }
  QPushButton* cancelButton() const { return _cancel; }
  QPushButton* mainButton() const { return _main; }
  // Each row's name, size, status label and percentage, joined by " | ".
  QStringList rowTexts() const;

  void _onProgressUpdate();
  void _resetForRetry();
  void _close();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<AttachmentTransferProgress> _entry() const;
  void _redraw();
  // The rows are made once per sheet (again on a new theme); a push only updates what changed
  // in them, since one arrives every few milliseconds during a transfer.
  void _rebuildRows();
  void _updateRows();
  void _fitRowsHeight();
  void _applyColors();

  // What a file's row changes as its transfer moves.
  struct FileRow {
    QLabel* icon = nullptr;
    QLabel* status = nullptr;
    QLabel* percent = nullptr;
    QWidget* ring = nullptr;
    QWidget* spinner = nullptr;
    std::optional<AttachmentStatus> shown;
  };

  std::shared_ptr<ChannelStateUI> _channel;
  std::shared_ptr<MsgDataAttachments> _attachments;
  std::optional<QString> _transferKey;
  bool _isOwn;
  std::function<void()> _cancelTransfer, _retryTransfer, _deleteMessage, _closeHandler;
  const QString _actionText;
  bool _autoCloseScheduled = false;
  TransferView _view;

  QLabel* _icon;
  QLabel* _title;
  QLabel* _percent;
  QProgressBar* _bar;
  QLabel* _status;
  QScrollArea* _scroll;
  QWidget* _rows;
  QVBoxLayout* _rowsLayout;
  QList<FileRow> _fileRows;
  bool _rowsStale = true;
  QWidget* _failureRow;
  QPushButton* _retry;
  QPushButton* _delete;
  QPushButton* _cancel;
  QPushButton* _main;
};

}  // namespace tzm
