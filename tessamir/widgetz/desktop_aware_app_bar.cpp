/*
 * Lays out a bar with a centred title, actions at the right edge and a back arrow that appears
 * when the bar's route has another beneath it. Showing the bar subscribes it to the navigator's
 * history; each change then runs refreshLeading(), which updates the arrow and places the children
 * again. The background and the arrow read the theme at every paint, while the title's palette is
 * set by inkForeground() at construction and again on each theme change.
 */
#include "tessamir/widgetz/desktop_aware_app_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

QColor appBarBackground(const TzmTheme& theme) {
  return theme.appBarTheme.backgroundColor.isValid() ? theme.appBarTheme.backgroundColor
                                                     : theme.color(ColorRole::surface);
}

// Takes no arguments so that it can be handed to KitIcons::inked() as a function; each call reads
// the current theme.
QColor appBarIconColor() {
  const TzmTheme& theme = KitTheme::current();
  const QColor wanted = theme.appBarTheme.iconColor.isValid() ? theme.appBarTheme.iconColor
                                                              : theme.color(ColorRole::onSurface);
  return controlInkOn(theme, wanted, appBarBackground(theme));
}

// An arrow-back icon button without padding.
class BackButton final : public QWidget {
 public:
  explicit BackButton(std::function<void()> pressed, QWidget* parent)
      : QWidget(parent), _pressed(std::move(pressed)) {
    setFixedSize(24, 24);
    setAccessibleName(QStringLiteral("Back"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    KitIcons::paintTinted(painter, KitIcons::arrowBack(), rect(), appBarIconColor());
  }
  // Accepting the press keeps it from the parent and makes this widget receive the release.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (rect().contains(e->position().toPoint()) && _pressed) _pressed();
  }

 private:
  std::function<void()> _pressed;
};

}  // namespace

QIcon DesktopAwareAppBar::actionIcon(MaterialGlyph glyph) {
  return KitIcons::inked(glyph, appBarIconColor);
}

// The button is created without a parent: the caller owns it until it is given one, as the bar's
// constructor does for its actions.
QToolButton* DesktopAwareAppBar::actionButton(MaterialGlyph glyph, const QString& tip) {
  auto* button = new QToolButton();
  button->setIcon(actionIcon(glyph));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

DesktopAwareAppBar::DesktopAwareAppBar(QWidget* title, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), _title(title) {
  // Reparenting hands the title and the actions to the bar, which deletes them with itself. The
  // title may be null, but each action is dereferenced and must not be.
  if (_title) _title->setParent(this);
  for (QWidget* action : actions) {
    action->setParent(this);
    _actions << action;
  }
  _back = new BackButton(
      [this] {
        // The route is looked up at each press, not kept. pop() names no route, so the checks come
        // first: this bar's route must be the current one and the navigator able to pop.
        Route* route = routeOf(this);
        if (route && route->isCurrent() && route->navigator()->canPop()) route->navigator()->pop();
      },
      this);
  _back->hide();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  inkForeground();
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this,
          &DesktopAwareAppBar::inkForeground);
}

void DesktopAwareAppBar::inkForeground() {
  const TzmTheme& theme = KitTheme::current();
  const QColor title = theme.appBarTheme.titleTextStyle.color.isValid()
                           ? theme.appBarTheme.titleTextStyle.color
                           : theme.color(ColorRole::onSurface);
  const QColor ink = textInkOn(theme, title, appBarBackground(theme));
  // On the title itself: the style sheet's polish gives each child a palette of its own, which
  // the bar's would not reach.
  if (!_title) return;
  QPalette p = _title->palette();
  // The Disabled group is left alone, so a disabled title keeps its own colours.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, ink);
    p.setColor(group, QPalette::Text, ink);
  }
  _title->setPalette(p);
}

QSize DesktopAwareAppBar::sizeHint() const {
  return QSize(400, kHeight);
}

QWidget* DesktopAwareAppBar::backButton() const {
  // isVisibleTo() tells whether the arrow would show once the bar does, so the answer also holds
  // before the bar is on screen, when isVisible() would be false.
  return _back->isVisibleTo(this) ? _back : nullptr;
}

int DesktopAwareAppBar::leadingWidth() const {
  return _back->isVisibleTo(this) ? kBackLeadingWidth : kDefaultLeadingWidth;
}

bool DesktopAwareAppBar::routeCanPop() const {
  // A route that cannot be found counts as not poppable.
  Route* route = routeOf(this);
  if (!route) return false;
  // Index 0 is the bottom of the history and -1 means the route is not in it; both count as not
  // poppable.
  return route->navigator()->routes().indexOf(route) > 0;
}

void DesktopAwareAppBar::refreshLeading() {
  // Visibility comes first, because placeChildren() reads leadingWidth(), which depends on it.
  _back->setVisible(routeCanPop());
  placeChildren();
}

void DesktopAwareAppBar::showEvent(QShowEvent*) {
  // A page is shown in the middle of a navigation that may still remove the routes beneath it:
  // the arrow follows the history, or it would stay without a route to go back to.
  if (Navigator* navigator = Navigator::of(this)) {
    // The event arrives at every show; without the unique connection, each one would add another
    // call per history change.
    connect(navigator, &Navigator::historyChanged, this, &DesktopAwareAppBar::refreshLeading,
            Qt::UniqueConnection);
  }
  refreshLeading();
}

void DesktopAwareAppBar::resizeEvent(QResizeEvent*) {
  placeChildren();
}

void DesktopAwareAppBar::placeChildren() {
  _back->move(kBackInset, (height() - _back->height()) / 2);
  int right = width();
  // Walks from the last action inwards: in a bar 400 wide with two actions of 40, the last lands
  // at 360 and the first at 320, where `right` then stays.
  for (auto it = _actions.rbegin(); it != _actions.rend(); ++it) {
    if (!*it) continue;
    const QSize size = (*it)->sizeHint();
    right -= size.width();
    (*it)->setGeometry(right, (height() - size.height()) / 2, size.width(), size.height());
  }
  // The room is twice the narrower side, so the title stays centred without reaching either
  // neighbour. With width 400, `right` at 320 and a leading width of 60, the sides are 140 and
  // 120: the title gets at most 240, from 80 to 320. In a bar too narrow for this the room is 0.
  if (_title) {
    // Centred in the bar, between the leading area and the actions.
    const int room = std::max(0, 2 * std::min(width() / 2 - leadingWidth(), right - width() / 2));
    const QSize size = _title->sizeHint().boundedTo(QSize(room, height()));
    _title->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
  }
}

void DesktopAwareAppBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), appBarBackground(KitTheme::current()));
}

}  // namespace tzm
