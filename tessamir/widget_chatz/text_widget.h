// The text bubble: the message text with its links, in a bubble coloured by the sender's side, at
// most 90% of the row's width, with the reaction strip on its outer edge (right for an own
// message, left for another's). The only rich text is escaped pieces of the message, emoji spans
// and our links; Qt never opens a link itself.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QTextDocument;

namespace tzm {

class CachedRichLabel;
class ChannelStateUI;
class MsgDataUI;
class ReactionBarW;

class TextWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOuterSide = 20;
  static constexpr int kOuterVertical = 4;
  static constexpr int kInnerVertical = 10;
  static constexpr int kInnerMiddle = 16;
  static constexpr int kInnerStrip = 20;
  static constexpr double kMaxWidthShare = 0.9;
  static constexpr double kRadius = 12;

  TextWidget(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
             QWidget* parent = nullptr);
  ~TextWidget() override;

  // Takes the message's text and the theme's colours again.
  void refresh();

  QLabel* textView() const;
  ReactionBarW* reactionBar() const { return _bar; }
  // The bubble's area in this widget.
  QRect bubbleRect() const { return _bubble; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // Opens the link `link` (a text our pattern found) as Tapped.
  static void _onTap(const QString& link);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Geometry {
    QRect bubble;
    QRect text;
  };
  Geometry layoutFor(int width) const;

  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  CachedRichLabel* _text;
  ReactionBarW* _bar;
  QRect _bubble;
  // Each layout of the text is a whole document layout (colour emoji are decoded to be
  // measured), and a row asks for its height and then lays out at the same width: the text's
  // natural width is kept until the text changes, and the last geometry with its width. The text
  // is measured on a document of our own, laid out once per width asked: the label's own
  // measuring lays its document out twice per question and again for each setting it restores.
  std::unique_ptr<QTextDocument> _measure;
  mutable std::optional<int> _idealTextWidth;
  mutable std::optional<std::pair<int, Geometry>> _layout;
  QList<QString> _links;
  bool _refreshing = false;
};

}  // namespace tzm
