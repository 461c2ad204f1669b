/*
 * Builds the accessibility tree of a PaintedItemsW. The factory gives a PaintedItemsAccessible to
 * widgets that have chosen a group role; that object makes an ItemAccessible for an index when
 * first asked and registers it with Qt, so later requests get the same one. Items store just the
 * widget and an index and ask the widget for names, state and geometry at each call. The
 * registered items are deleted along with their parent interface.
 */
#include "tessamir/widgetz/painted_items_accessible.h"

#include <QPointer>
#include <QWindow>

#include "tessamir/widgetz/painted_items_w.h"

namespace tzm {

namespace {

// One painted item: it has no object of its own.
class ItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ItemAccessible(PaintedItemsW* widget, int item) : _widget(widget), _item(item) {}

  // The guarded pointer turns null when the widget is destroyed, and the item count may shrink
  // below this index; an assistive tool can still hold the interface in both cases.
  bool isValid() const override { return _widget && _item < _widget->itemCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return _widget ? _widget->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return _widget ? QAccessible::queryAccessibleInterface(_widget) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return _widget->itemName(_item);
    if (kind == QAccessible::Description) return _widget->itemDescription(_item);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect at = _widget->itemRect(_item);
    // itemRect() is in the widget's coordinates, while accessibility rectangles are in screen
    // coordinates.
    return {_widget->mapToGlobal(at.topLeft()), at.size()};
  }
  QAccessible::Role role() const override {
    return isValid() ? _widget->itemRole(_item) : QAccessible::Button;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.focused = _widget->focusedItem() == _item;
    // No value means the item cannot be selected at all; false means it can be but is not now.
    if (const std::optional<bool> selected = _widget->itemSelected(_item)) {
      state.selectable = true;
      state.selected = *selected;
    }
    // An item scrolled out of its area lies outside the widget's visible region and is reported
    // invisible, though the widget itself is shown.
    state.invisible = !_widget->isVisible() ||
                      _widget->visibleRegion().intersected(_widget->itemRect(_item)).isEmpty();
    return state;
  }
  // Qt finds the press action only through this cast, not through the inheritance itself.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) _widget->activateItem(_item);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<PaintedItemsW> _widget;
  int _item;
};

QAccessibleInterface* itemsFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<PaintedItemsW*>(object);
  // Widgets without a group role get nullptr, which lets Qt go on to its other factories.
  if (widget && widget->itemsGroupRole()) return new PaintedItemsAccessible(widget);
  return nullptr;
}

}  // namespace

PaintedItemsAccessible::PaintedItemsAccessible(PaintedItemsW* widget)
    : QAccessibleWidget(widget, widget->itemsGroupRole().value_or(QAccessible::Grouping)) {}

PaintedItemsAccessible::~PaintedItemsAccessible() {
  // Items have no QObject whose destruction would drop them from Qt's cache, so they are removed
  // here by id.
  for (QAccessible::Id id : std::as_const(_children)) QAccessible::deleteAccessibleInterface(id);
}

void PaintedItemsAccessible::install() {
  // The static local runs its initialiser once, so many widgets calling this still install a
  // single factory.
  static const bool installed = [] {
    QAccessible::installFactory(itemsFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void PaintedItemsAccessible::notifyFocus(PaintedItemsW* widget, int item) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(widget, QAccessible::Focus);
  // The event is sent for the widget, and the child index points the tool to the item inside it.
  event.setChild(item);
  QAccessible::updateAccessibility(&event);
}

PaintedItemsW* PaintedItemsAccessible::items() const {
  return static_cast<PaintedItemsW*>(widget());
}

int PaintedItemsAccessible::childCount() const {
  return items()->itemCount();
}

QAccessibleInterface* PaintedItemsAccessible::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  // A cached entry outlives a drop in the item count: going from 5 items to 3 makes child(4)
  // return nullptr, and the same interface is returned once the count grows back.
  if (auto found = _children.constFind(index); found != _children.cend()) {
    return QAccessible::accessibleInterface(*found);
  }
  auto* made = new ItemAccessible(items(), index);
  _children.insert(index, QAccessible::registerAccessibleInterface(made));
  return made;
}

int PaintedItemsAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (auto it = _children.cbegin(); it != _children.cend(); ++it) {
    // Compares the interfaces themselves, so an item that was never asked for is not found and
    // gives -1.
    if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
  }
  return -1;
}

QAccessibleInterface* PaintedItemsAccessible::childAt(int x, int y) const {
  // A point on no item gives a negative index, which child() turns into nullptr.
  return child(items()->itemAt(items()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface* PaintedItemsAccessible::focusChild() const {
  const std::optional<int> focused = items()->focusedItem();
  return focused ? child(*focused) : nullptr;
}

}  // namespace tzm
