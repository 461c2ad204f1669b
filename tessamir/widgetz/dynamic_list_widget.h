// A scrolling list bound to a list notifier: one row per entry of the notifier's rows, each the
// view the notifier builds for it. Rows are built lazily (row 0 at the list's start: the newest
// end in a reversed list, where row 0 sits at the bottom and offset 0 shows it) for one viewport
// either side of the visible area (built from none, the rows in view first and the others at the
// next turn of the event loop); a row further than two viewports from it is released (its view
// deleted, its height remembered), so memory follows the viewport, not the length of the list. A
// row's view is reused for the same row object across changes and refreshed with its new index;
// views of rows that left are deleted later. A row view that changes its size is measured again.
// The list scrolls even when its content fits; pulled past either end (wheel or drag) it
// overscrolls, reports it and springs back. With the focus it also scrolls by key, in the
// direction shown (Up, PageUp and Home towards the top; in a reversed list the oldest rows), never
// past an end. It takes the focus only when its owner gives it a focus policy.
//
//   auto* list = new DynamicListWidget(notify, {.controller = chatScroll, .reverse = true});
#pragma once

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "tessamir/theme/less_bouncy_scroll_physics.h"
#include "tessamir/ui_utilz/dynamic_list_notifier.h"

class QVariantAnimation;

namespace tzm {

class ListScrollController;

class DynamicListWidget : public QWidget {
  Q_OBJECT

 public:
  // A wheel notch moves the list by this many logical pixels.
  static constexpr double kWheelNotchPx = 50;
  // Past an end, a pull moves the content by this share of the pointer's travel.
  static constexpr double kOverscrollFriction = 0.5;

  struct Options {
    ListScrollController* controller = nullptr;  // none: the list makes its own
    QMargins padding;                            // around the whole list
    QMargins rowPadding;                         // around each row
    QMargins listPadding;                        // inside the scrolling content
    bool reverse = false;
    QVariantMap options;  // handed to every genWidget
  };

  DynamicListWidget(DynamicListNotifier* notifier, Options options, QWidget* parent = nullptr);
  ~DynamicListWidget() override;

  // The notifier of the nearest list around `widget`, or none.
  static DynamicListNotifier* notifierOf(const QWidget* widget);

  DynamicListNotifier* notifier() const { return _notifier; }
  ListScrollController* controller() const { return _controller; }
  QWidget* viewport() const { return _viewport; }
  // Rows built at present: the rows from firstBuilt() on.
  int builtCount() const { return static_cast<int>(_slots.size()); }
  int firstBuilt() const { return _first; }
  // The view of row `index`, when built.
  QWidget* rowWidget(int index) const;
  bool isSpringing() const;
  // The map handed to genWidget and updateWidget from the next build of a row on; the caller
  // makes the notifier notify when every row should see it.
  const QVariantMap& rowOptions() const { return _options.options; }
  void setRowOptions(QVariantMap options) { _options.options = std::move(options); }

 Q_SIGNALS:
  // The person started moving the list (a wheel step, or the first move of a drag).
  void scrollStarted();
  // The offset went past an end by `overscroll` (negative: before the start).
  void overscrolled(double overscroll);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Slot {
    const void* key;
    QPointer<QWidget> widget;
    int height;  // with the row padding
  };

  void rebuild();
  // Builds the rows within one viewport of the visible area and releases those further than two.
  void ensureBuilt(bool releaseNow);
  int measure(QWidget* widget) const;
  // The view of row `index`: the one in `reusable` for its row, refreshed, else a new one.
  QWidget* viewFor(int index, int count, QHash<const void*, QPointer<QWidget>>& reusable);
  // Row `index` laid after the last slot; returns its height.
  int appendRow(int index, int count, QHash<const void*, QPointer<QWidget>>& reusable);
  // Row `_first - 1` laid before the first slot; returns its height.
  int prependRow(int count);
  // The height of row `index` when not built: as last measured, else the built rows' mean.
  double heightOf(int index) const;
  double meanHeight() const;
  // Deletes a slot's view, remembering its row's height; `now` when no event of the view can be
  // on the stack.
  void release(const Slot& slot, bool now);
  // Restarts the built rows at the row that covers content position `top`.
  void jumpWindow(double top);
  int rowWidth() const;
  double contentExtent() const;
  double maxExtent() const;
  void layoutRows();
  void updateExtents();
  void onOffsetChanged();
  // Moves by `delta` pixels of content, with friction past the ends; reports overscroll.
  void scrollBy(double delta);
  void springBack();
  void stopSpring();

  QPointer<DynamicListNotifier> _notifier;
  Options _options;
  ListScrollController* _controller;
  QWidget* _viewport;
  QList<Slot> _slots;
  // The row of the first slot, and its top in the content (after the list padding).
  int _first = 0;
  double _firstTop = 0;
  // Heights of rows measured before and released since, by row key.
  QHash<const void*, int> _heights;
  // Rows beyond the viewport are to be built at the next turn of the event loop.
  bool _aheadPending = false;
  double _measuredSum = 0;
  qint64 _measuredCount = 0;
  std::optional<double> _dragLastY;
  bool _dragMoved = false;
  LessBouncyScrollPhysics _physics;
  std::optional<SpringSimulation> _spring;
  QVariantAnimation* _springTicker;
};

}  // namespace tzm
