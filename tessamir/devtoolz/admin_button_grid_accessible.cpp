/*
 * Presents the grid's painted buttons to assistive tools as accessible objects, though they are
 * neither widgets nor QObjects. A factory gives Qt one interface for the grid; that interface
 * makes a button's child when first asked for it, registers it with Qt and keeps its id by index.
 * A child holds just a guarded pointer and an index, so it reads label, place and focus from the
 * grid at each call and passes a press on to activate().
 */
#include "tessamir/devtoolz/admin_button_grid_accessible.h"

#include <QPointer>
#include <QWindow>

#include "tessamir/devtoolz/admin_button_grid_w.h"

namespace tzm {

namespace {

// One painted button: it has no object of its own.
class ButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ButtonAccessible(AdminButtonGridW* grid, int index) : _grid(grid), _index(index) {}

  bool isValid() const override { return _grid && _index < _grid->buttons().size(); }
  QObject* object() const override { return nullptr; }
  // The grid may have no native window of its own, so the handle is that of its top-level window.
  QWindow* window() const override { return _grid ? _grid->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return _grid ? QAccessible::queryAccessibleInterface(_grid) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    return isValid() && kind == QAccessible::Name ? _grid->buttons().at(_index).label : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect at = _grid->buttonRect(_index);
    return {_grid->mapToGlobal(at.topLeft()), at.size()};
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    // An empty optional equals no index, so no button reports focus while the grid has none.
    state.focused = _grid->focusedButton() == _index;
    // A button scrolled out of view or clipped away counts as invisible even while the grid itself
    // is shown.
    state.invisible = !_grid->isVisible() ||
                      _grid->visibleRegion().intersected(_grid->buttonRect(_index)).isEmpty();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must come before the pointer turns into void*, since the action base lies at
    // another address than the first base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) _grid->activate(_index);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Turns null when the grid is destroyed, so a child that outlives it reports itself invalid.
  QPointer<AdminButtonGridW> _grid;
  int _index;
};

QAccessibleInterface* gridFactory(const QString&, QObject* object) {
  if (auto* grid = qobject_cast<AdminButtonGridW*>(object)) {
    return new AdminButtonGridAccessible(grid);
  }
  // Null tells Qt to go on to its other factories for this object.
  return nullptr;
}

}  // namespace

AdminButtonGridAccessible::AdminButtonGridAccessible(AdminButtonGridW* grid)
    : QAccessibleWidget(grid, QAccessible::Grouping) {}

AdminButtonGridAccessible::~AdminButtonGridAccessible() {
  // Registered interfaces belong to Qt's cache, so they are removed by id and not with delete.
  for (QAccessible::Id id : std::as_const(_children)) QAccessible::deleteAccessibleInterface(id);
}

void AdminButtonGridAccessible::install() {
  static const bool installed = [] {
    // Runs in the initialiser of a local static, so repeated calls add the factory once.
    QAccessible::installFactory(gridFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void AdminButtonGridAccessible::notifyFocus(AdminButtonGridW* grid, int index) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(grid, QAccessible::Focus);
  // The button has no object to name, so the event carries the grid and a child index, which Qt
  // resolves through child().
  event.setChild(index);
  QAccessible::updateAccessibility(&event);
}

AdminButtonGridW* AdminButtonGridAccessible::grid() const {
  return static_cast<AdminButtonGridW*>(widget());
}

int AdminButtonGridAccessible::childCount() const {
  return static_cast<int>(grid()->buttons().size());
}

QAccessibleInterface* AdminButtonGridAccessible::child(int index) const {
  // Also takes the -1 that stands for no button, so childAt() can pass its result on unchecked.
  if (index < 0 || index >= childCount()) return nullptr;
  if (auto found = _children.constFind(index); found != _children.cend()) {
    return QAccessible::accessibleInterface(*found);
  }
  auto* made = new ButtonAccessible(grid(), index);
  _children.insert(index, QAccessible::registerAccessibleInterface(made));
  return made;
}

int AdminButtonGridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // Searches the children made so far; an interface that child() never handed out gives -1.
  for (auto it = _children.cbegin(); it != _children.cend(); ++it) {
    if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
  }
  return -1;
}

QAccessibleInterface* AdminButtonGridAccessible::childAt(int x, int y) const {
  return child(grid()->indexAt(grid()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface* AdminButtonGridAccessible::focusChild() const {
  const std::optional<int> focused = grid()->focusedButton();
  return focused ? child(*focused) : nullptr;
}

}  // namespace tzm
