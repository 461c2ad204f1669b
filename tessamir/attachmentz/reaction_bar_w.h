// The narrow strip at the edge of a bubble that opens the reaction popup: a bar of the given width
// and colour over the bubble's height, its two outer corners rounded (right for an own message,
// left for another's). It reacts on the press itself, not on the release.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

namespace tzm {

class ChannelStateUI;
class MsgDataUI;

class ReactionBarW : public QWidget {
  Q_OBJECT

 public:
  // What a press opens: (chat view model or none, the strip, the press on the screen, message).
  // The chat column above installs its reaction popup when the library loads
  // (ReactionMenuHelper::show); tests put their own and restore it.
  using ShowHook = std::function<void(const std::shared_ptr<ChannelStateUI>&, QWidget*, QPoint,
                                      const std::shared_ptr<MsgDataUI>&)>;
  static ShowHook& showHook();

  ReactionBarW(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel, bool me,
               QColor color, int width, double radius, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  const QColor& color() const { return _color; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  bool _me;
  QColor _color;
  double _radius;
};

}  // namespace tzm
