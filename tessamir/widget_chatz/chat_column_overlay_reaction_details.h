// The content of a chat column's reaction-details card: "<emoji> Reactions", a close button and
// the names of who reacted (or "No reactions yet"). As narrow as its content, at most 90% of the
// window's width and never above 400; the names scroll past 85% of the window's height. The
// column hosts it as a centred popup.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace tzm {

class ChatColumnOverlayReactionDetails : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr double kWidthShare = 0.9;
  static constexpr double kHeightShare = 0.85;
  // Room around the card for its shadow, inside this widget.
  static constexpr int kShadowRoom = 8;

  ChatColumnOverlayReactionDetails(QString emoji, QStringList names, std::function<void()> onClose,
                                   QWidget* parent = nullptr);

  // The widest the card may be in a window `windowWidth` wide.
  static int maxWidthFor(int windowWidth);

  QLabel* titleView() const { return _title; }
  QToolButton* closeButton() const { return _close; }
  QList<QLabel*> nameViews() const { return _nameViews; }
  QLabel* emptyView() const { return _empty; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fitWindow();

  QLabel* _title;
  QToolButton* _close;
  QScrollArea* _area = nullptr;
  QList<QLabel*> _nameViews;
  QLabel* _empty = nullptr;
};

}  // namespace tzm
