/*
 * Presents the painted template grid to assistive tools as a list whose children are the tiles and
 * their buttons, all on one level. A child is known by a single number, the tile's index times
 * kControls plus the control's value, and ControlAccessible splits that number again to ask the
 * grid for names, places and states. TemplateGridAccessible makes children when they are first
 * asked for and owns their registrations until it is destroyed. install has to run before Qt first
 * looks up an interface for a grid, or the factory is not consulted.
 */
#include "tessamir/channelz/template_grid_accessible.h"

#include <QPointer>
#include <QWindow>

#include "tessamir/channelz/template_grid_w.h"

namespace tzm {

namespace {

using Control = TemplateGridW::Control;

// One tile or one of its buttons: painted, so it has no object of its own.
class ControlAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ControlAccessible(TemplateGridW* grid, int item) : _grid(grid), _item(item) {}

  // A client can hold this object after the grid is destroyed or has fewer tiles. The methods that
  // look up a tile check here first, since the index may be past the end.
  bool isValid() const override {
    return _grid && _item < _grid->tiles().size() * TemplateGridW::kControls;
  }
  QObject* object() const override { return nullptr; }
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
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return _grid->controlName(index(), control());
    if (kind == QAccessible::Description && control() == Control::tile) {
      return _grid->tiles().at(index()).subtitle.value_or(QString());
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Accessibility works in screen coordinates and the grid in its own; only the corner needs
  // mapping, as the size is the same in both.
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect at = _grid->controlRect(index(), control());
    return {_grid->mapToGlobal(at.topLeft()), at.size()};
  }
  QAccessible::Role role() const override {
    return control() == Control::tile ? QAccessible::ListItem : QAccessible::Button;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    const auto focused = _grid->focusedControl();
    state.focused = focused && focused->first == index() && focused->second == control();
    if (control() == Control::tile) {
      state.selectable = true;
      state.selected = _grid->tiles().at(index()).isSelected;
    }
    // The grid can be visible while this control is scrolled or clipped out of view, so its own
    // rectangle is tested against the region really shown.
    state.invisible =
        !_grid->isVisible() ||
        _grid->visibleRegion().intersected(_grid->controlRect(index(), control())).isEmpty();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters because of the two base classes: the action part lies at another address
    // than the object's start, and a void pointer would lose that difference.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // The tile may have gone between the client reading the action and asking for it; the request
    // is then ignored.
    if (name == pressAction() && isValid()) _grid->activate(index(), control());
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Were kControls 3, item 7 would be tile 2 and control 1. The tile itself has to be control 0,
  // as childAt relies on the bare product for it.
  int index() const { return _item / TemplateGridW::kControls; }
  Control control() const { return static_cast<Control>(_item % TemplateGridW::kControls); }

  // Turns null by itself when the grid is destroyed, which isValid, window and parent rely on.
  QPointer<TemplateGridW> _grid;
  int _item;
};

QAccessibleInterface* gridFactory(const QString&, QObject* object) {
  if (auto* grid = qobject_cast<TemplateGridW*>(object)) return new TemplateGridAccessible(grid);
  // Null tells Qt to go on to its other factories for objects that are not a grid.
  return nullptr;
}

}  // namespace

TemplateGridAccessible::TemplateGridAccessible(TemplateGridW* grid)
    : QAccessibleWidget(grid, QAccessible::List) {}

TemplateGridAccessible::~TemplateGridAccessible() {
  // The children have no QObject whose end would make Qt drop them, so their registrations are
  // removed here by id.
  for (QAccessible::Id id : std::as_const(_children)) QAccessible::deleteAccessibleInterface(id);
}

void TemplateGridAccessible::install() {
  // The static is initialised once, so repeated calls do not add the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(gridFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void TemplateGridAccessible::notifyFocus(TemplateGridW* grid, int item) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(grid, QAccessible::Focus);
  // Uses the same numbering as child(), through which Qt finds the interface that gained the
  // focus.
  event.setChild(item);
  QAccessible::updateAccessibility(&event);
}

TemplateGridW* TemplateGridAccessible::grid() const {
  return static_cast<TemplateGridW*>(widget());
}

int TemplateGridAccessible::childCount() const {
  return static_cast<int>(grid()->tiles().size()) * TemplateGridW::kControls;
}

QAccessibleInterface* TemplateGridAccessible::child(int index) const {
  // The range test comes before the lookup, so a number left in _children from a longer grid is
  // not handed out.
  if (index < 0 || index >= childCount()) return nullptr;
  if (auto found = _children.constFind(index); found != _children.cend()) {
    return QAccessible::accessibleInterface(*found);
  }
  auto* made = new ControlAccessible(grid(), index);
  // Registering gives the object to Qt, which deletes it by id. Keeping the id makes later calls
  // return the same object, so a client sees one identity per control.
  _children.insert(index, QAccessible::registerAccessibleInterface(made));
  return made;
}

// Compares pointers over the children made so far; one that child() has not created gives -1.
int TemplateGridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (auto it = _children.cbegin(); it != _children.cend(); ++it) {
    if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
  }
  return -1;
}

QAccessibleInterface* TemplateGridAccessible::childAt(int x, int y) const {
  const QPoint at = grid()->mapFromGlobal(QPoint(x, y));
  for (int i = 0; i < grid()->tiles().size(); ++i) {
    if (!grid()->tileRect(i).contains(at)) continue;
    // The buttons lie within the tile, so they are tried first; otherwise the tile would answer
    // for them. A point between tiles gives null.
    for (Control control : {Control::quickCreate, Control::customise}) {
      if (grid()->controlRect(i, control).contains(at)) {
        return child(i * TemplateGridW::kControls + static_cast<int>(control));
      }
    }
    return child(i * TemplateGridW::kControls);
  }
  return nullptr;
}

QAccessibleInterface* TemplateGridAccessible::focusChild() const {
  const auto focused = grid()->focusedControl();
  if (!focused) return nullptr;
  return child(focused->first * TemplateGridW::kControls + static_cast<int>(focused->second));
}

}  // namespace tzm
