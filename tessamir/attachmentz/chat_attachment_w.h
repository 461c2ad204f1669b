// The body of an attachment message in a chat column: its images as a grid of tiles when every
// attachment is an image, else a column of file rows, then the message's text; while a transfer
// runs or has failed, a progress view whose tap opens the transfer progress sheet. The list is
// asked of the worker only when the message does not carry it yet, and kept on the message. The
// frame (at most 90 % of the row) carries the reaction strip on its outer edge.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/attachmentz/attachment_bubble_rules.h"
#include "tessamir/notify/row_options.h"

class QLabel;

namespace tzm {

class ChannelStateUI;
class ChatAttachmentFileRowW;
class ChatAttachmentThumbnailW;
class ChatSpinnerW;
class MsgDataAttachments;
class MsgDataUI;
class ReactionBarW;

class ChatAttachmentW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOuterSide = 20;
  static constexpr int kOuterVertical = 4;
  static constexpr int kStrip = 16;
  static constexpr int kPad = 8;
  static constexpr int kLoadingBand = 80;
  static constexpr int kRing = 64;
  static constexpr int kStatusWidth = 240;
  static constexpr int kRowGap = 6;
  static constexpr double kRadius = 12;
  static constexpr double kMaxWidthShare = 0.9;
  static inline const QString kLoadFailed = QStringLiteral("Failed to load attachments");
  static inline const QString kNoAttachments = QStringLiteral("No attachments");

  // The progress and export callbacks as the row options carry them (either may be empty).
  ChatAttachmentW(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                  QVariant showAttachmentProgress, QVariant showAttachmentExport,
                  QWidget* parent = nullptr);

  // The row built again: the change rules (a new timestamp, another list on the message, or the
  // message's list cleared) reload, and the view is redrawn from the current state.
  void refresh();

  ReactionBarW* reactionBar() const { return _bar; }
  QRect bubbleRect() const { return _bubble; }
  const std::shared_ptr<MsgDataAttachments>& shownList() const { return _shown; }
  bool isLoading() const { return _loading; }
  bool isInFlight() const { return _inFlight; }
  const std::optional<QString>& errorText() const { return _error; }
  bubblerules::BubbleContent content() const;
  QList<ChatAttachmentThumbnailW*> tiles() const { return _tiles; }
  QList<ChatAttachmentFileRowW*> rows() const { return _rows; }
  // The message text under the attachments, when shown.
  QLabel* messageText() const;
  int gridColumns() const;
  int tileEdge() const;
  // The progress view's texts, top to bottom ("42%" or "" in the ring first).
  QStringList progressTexts() const;
  // The status line of "No attachments" or the failure, and whether it is the error look.
  QString statusText() const;
  bool statusIsError() const;
  QRect progressRect() const { return _contentRect; }

  QCoro::Task<> _loadAttachments();
  void _showProgressSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Geometry {
    QRect bubble;
    QRect content;
    QRect field;  // the grid's black field
    QList<QRect> items;
    QRect text;
    int height = 0;
  };
  Geometry layoutFor(int width) const;
  void _rebuild();
  void _syncChildren();
  std::optional<AttachmentTransferProgress> _progress() const;
  std::optional<QString> _transferKey() const;
  void _placeChildren();

  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  rowoptions::ShowAttachmentProgress _onShowProgress;
  rowoptions::ShowAttachmentExport _onShowExport;

  std::shared_ptr<MsgDataAttachments> _shown;
  bool _loading = true;
  std::optional<QString> _error;
  bool _inFlight = false;
  qint64 _seenTimestamp = 0;

  ReactionBarW* _bar;
  ChatSpinnerW* _spinner;
  ChatSpinnerW* _ring;
  QLabel* _text;
  QList<ChatAttachmentThumbnailW*> _tiles;
  QList<ChatAttachmentFileRowW*> _rows;
  QRect _bubble;
  QRect _contentRect;
  QRect _field;
};

}  // namespace tzm
