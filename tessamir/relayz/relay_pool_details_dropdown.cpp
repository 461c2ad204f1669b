// The chat-space edit form's collapsible "Relay Pool" panel.
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_details_parts.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

using namespace pooldetails;

// Builds only the header and a hidden divider; the details come with toggle(). The online state is
// read here once and colours the server and cloud icons, and opening or closing the panel does not
// refresh them.
RelayPoolDetailsDropdown::RelayPoolDetailsDropdown(RelayPoolUI pool, QWidget* parent)
    : QWidget(parent), _pool(std::move(pool)) {
  setObjectName(QStringLiteral("relayPoolDropdown"));
  const TzmTheme& theme = KitTheme::current();
  const bool online = isRelayPoolOnline(_pool);
  auto* layout = new QVBoxLayout(this);
  // Children paint over their parent, so a 1 px margin keeps them off the border line that
  // paintEvent draws around the whole panel.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  _header = new QWidget(this);
  _header->setObjectName(QStringLiteral("header"));
  _header->setCursor(Qt::PointingHandCursor);
  auto* header = new QHBoxLayout(_header);
  header->setContentsMargins(12, 10, 12, 10);
  header->setSpacing(12);
  _arrow =
      glyphLabel(_header, MaterialGlyph::expandMore, 24, theme.color(ColorRole::onSurfaceVariant));
  _arrow->setObjectName(QStringLiteral("arrow"));
  header->addWidget(_arrow);
  QLabel* server =
      glyphLabel(_header, MaterialGlyph::dns, 24,
                 theme.color(online ? ColorRole::primary : ColorRole::onSurfaceVariant));
  server->setObjectName(QStringLiteral("serverIcon"));
  header->addWidget(server);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  TextStyle caption = theme.textTheme.bodyMedium;
  caption.fontSize = 12;
  texts->addWidget(plainLabel(QStringLiteral("Relay Pool"), _header, caption,
                              theme.color(ColorRole::onSurfaceVariant)));
  auto* name = new ElidedLabel(_pool.relayPoolData->name, _header);
  name->setObjectName(QStringLiteral("name"));
  TextStyle nameStyle = theme.textTheme.bodyLarge;
  nameStyle.fontWeight = 500;
  name->setFont(theme.font(nameStyle));
  name->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
  texts->addWidget(name);
  header->addLayout(texts, 1);
  QLabel* cloud =
      glyphLabel(_header, online ? MaterialGlyph::cloudDone : MaterialGlyph::cloudOff, 24,
                 theme.color(online ? ColorRole::primary : ColorRole::onSurfaceVariant));
  cloud->setObjectName(QStringLiteral("cloudIcon"));
  header->addWidget(cloud);
  layout->addWidget(_header);

  _divider = new QWidget(this);
  _divider->setFixedHeight(1);
  _divider->setStyleSheet(
      QStringLiteral("background: %1;").arg(cssRgba(theme.color(ColorRole::outlineVariant))));
  // A hidden widget takes no room in the layout, so the collapsed panel is exactly the header plus
  // the margins.
  _divider->setVisible(false);
  layout->addWidget(_divider);
}

// The flag drives arrow, divider and details together. Afterwards _content is set when the panel
// is open and null when it is closed.
void RelayPoolDetailsDropdown::toggle() {
  _expanded = !_expanded;
  _arrow->setPixmap(
      KitIcons::tinted(_expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 24,
                       KitTheme::color(ColorRole::onSurfaceVariant)));
  // Kept in step with the pixmap set above, so the property still tells which arrow is shown.
  _arrow->setProperty(
      "glyph", static_cast<int>(_expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore));
  _divider->setVisible(_expanded);
  if (_expanded) {
    // Built anew on every opening: it shows the registry as it is now.
    auto* padded = new QWidget(this);
    padded->setObjectName(QStringLiteral("details"));
    auto* pad = new QVBoxLayout(padded);
    pad->setContentsMargins(12, 12, 12, 12);
    // The pool is copied, not moved, since the next opening needs it again.
    _content = new RelayPoolDetailsContent(_pool, padded);
    pad->addWidget(_content);
    layout()->addWidget(padded);
  } else if (_content) {
    // The padding wrapper is not stored, but it is the parent of the content; deleting it deletes
    // the content too.
    QWidget* padded = _content->parentWidget();
    layout()->removeWidget(padded);
    // Taking the wrapper out of the layout and hiding it closes the panel now, while the deletion
    // waits for the event loop.
    padded->hide();
    padded->deleteLater();
    // Must be cleared here, or content() would return a widget about to be deleted.
    _content = nullptr;
  }
}

void RelayPoolDetailsDropdown::mouseReleaseEvent(QMouseEvent* event) {
  // The header's geometry and the event position are both in this widget's coordinates, so they
  // compare directly. A left release below the header, within the open details, changes nothing,
  // and neither does another button.
  if (event->button() == Qt::LeftButton &&
      _header->geometry().contains(event->position().toPoint())) {
    toggle();
  }
}

void RelayPoolDetailsDropdown::paintEvent(QPaintEvent*) {
  paintBorder(this, 12);
}

}  // namespace tzm
