// The bottom sheet every editing form opens in: a surface card with rounded top corners, at most
// 400 wide and never taller than the space above the keyboard allows, sliding up over a dimming
// barrier.
//
//   QVariant saved = co_await StyledSheetContainer::show(this, new RelayEditForm(...));
//   // none when the barrier was tapped or the page went away
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "tessamir/ui_utilz/route.h"

namespace tzm {

class StyledSheetContainer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr int kTopRadius = 20;
  static constexpr int kChildInset = 10;
  static constexpr int kSideMargin = 16;
  // Below the app bar (56) and 20 more.
  static constexpr int kTopMargin = 76;
  static constexpr std::chrono::milliseconds kTransition{300};

  StyledSheetContainer(QWidget* child, std::optional<int> maxHeight = std::nullopt,
                       QWidget* parent = nullptr);

  // Opens `child` in a sheet for the page of `context`; the route's result.
  static RouteResult show(QWidget* context, QWidget* child);

  QWidget* child() const { return _child; }
  // The sheet's height at `width` with `available` height around it.
  int heightFor(int width, int available) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> _child;
  std::optional<int> _maxHeight;
};

}  // namespace tzm
