// The scroll position of a DynamicListWidget, shared with whoever drives it (the chat column's
// paging): the offset from the list's start (the newest row in a reversed list), the extents the
// list reported, and jumps or animated moves within them.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <chrono>

class QVariantAnimation;

namespace tzm {

class ListScrollController : public QObject {
  Q_OBJECT

 public:
  explicit ListScrollController(QObject* parent = nullptr);

  double offset() const { return _offset; }
  double minScrollExtent() const { return 0; }
  // The furthest offset the content allows; an estimate while rows are still unbuilt.
  double maxScrollExtent() const { return _maxExtent; }
  double viewportDimension() const { return _viewport; }
  bool hasClients() const { return _attached; }

  // Moves at once / over `duration`, to a target kept within the extents.
  void jumpTo(double offset);
  void animateTo(double offset, std::chrono::milliseconds duration,
                 QEasingCurve curve = QEasingCurve::OutCubic);
  bool isAnimating() const;

  // For the list view.
  void attach(double maxExtent, double viewport);
  void detach() { _attached = false; }
  void setExtents(double maxExtent, double viewport);
  // Sets the offset as it is (also beyond the extents, while overscrolling).
  void setOffset(double offset);
  void stopAnimation();

 Q_SIGNALS:
  void offsetChanged(double offset);

 private:
  double _offset = 0;
  double _maxExtent = 0;
  double _viewport = 0;
  bool _attached = false;
  QVariantAnimation* _animation;
};

}  // namespace tzm
