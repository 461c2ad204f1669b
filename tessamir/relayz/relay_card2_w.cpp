#include "tessamir/relayz/relay_card2_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widget_chatz/chat_tools_widget.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_popup_menu.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

void styleLabel(QLabel* label, double pixelSize, int weight, const QColor& color) {
  TextStyle style = KitTheme::current().textTheme.bodyMedium;
  style.fontSize = pixelSize;
  style.fontWeight = weight;
  label->setFont(KitTheme::current().font(style));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
}

}  // namespace

RelayCardSizeConfig RelayCardSizeConfig::of(RelayCardSize size) {
  if (size == RelayCardSize::small) return {30, 2, 12, 10};
  return {35, 6, 14, 12};
}

RelayStatusIcon RelayStatusIcon::of(RelayConnectionStatus status) {
  switch (status) {
    case RelayConnectionStatus::connected:
      return {MaterialGlyph::settingsInputAntenna, ColorRole::primary};
    case RelayConnectionStatus::fatal_error_auth:
    case RelayConnectionStatus::fatal_error_no_channels:
    case RelayConnectionStatus::unknown:
      return {MaterialGlyph::error, ColorRole::error};
    default:
      return {MaterialGlyph::settingsInputAntenna, ColorRole::onSurfaceVariant};
  }
}

RelayCard2W::RelayCard2W(std::shared_ptr<RelayStateUI> relay, RelayCardSize size,
                         RelayCardLayout layout, QWidget* parent)
    : QWidget(parent),
      _relay(std::move(relay)),
      _size(size),
      _layout(layout),
      _config(RelayCardSizeConfig::of(size)),
      _endpoint(_relay->relayData->toStringShort()),
      _userCUID(_relay->relayData->userCUID),
      _channelCount(_relay->channels.size()) {
  setObjectName(QStringLiteral("relayCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (_layout == RelayCardLayout::automatic) _wideView = buildWide();
  _tileView = buildTile();
  arrange(QWIDGETSIZE_MAX);
}

bool RelayCard2W::wideFor(int availableWidth) {
  return availableWidth >= kWideFrom;
}

std::optional<QString> RelayCard2W::statusText(RelayConnectionStatus status, bool isActive) {
  switch (status) {
    case RelayConnectionStatus::disconnected:
      return QStringLiteral("disconnected");
    case RelayConnectionStatus::connecting:
    case RelayConnectionStatus::error_connect:
      return QStringLiteral("connecting...");
    case RelayConnectionStatus::fatal_error_auth:
      return QStringLiteral("authentication error");
    case RelayConnectionStatus::fatal_error_no_channels:
      return QStringLiteral("no channels available");
    case RelayConnectionStatus::unknown:
      return QStringLiteral("unknown error");
    case RelayConnectionStatus::connected:
    case RelayConnectionStatus::disconnecting:
    case RelayConnectionStatus::not_active:
      break;
  }
  if (!isActive) return QStringLiteral("disabled");
  return std::nullopt;
}

QString RelayCard2W::lastConnectedText(const RelayStateUI& relay) {
  const std::optional<QDateTime>& last = relay.relayData->lastConnected;
  if (!last) return QStringLiteral("never connected");
  return relay.connState == RelayConnectionStatus::connected
             ? ChatToolsWidget::getSmartTimestamp(*last)
             : ChatToolsWidget::getFullTimestamp(*last);
}

QList<RelayCard2W::MenuEntry> RelayCard2W::menuEntries(const RelayStateUI& relay) {
  const bool active = relay.relayData->isActive;
  const bool connected = relay.connState == RelayConnectionStatus::connected;
  return {
      {QStringLiteral("Connect"), QStringLiteral("connect"), !connected && active},
      {QStringLiteral("Disconnect"), QStringLiteral("disconnect"), connected && active},
      active ? MenuEntry{QStringLiteral("Disable"), QStringLiteral("disable"), true}
             : MenuEntry{QStringLiteral("Enable"), QStringLiteral("enable"), true},
      {QStringLiteral("Edit"), QStringLiteral("edit"), true},
  };
}

// ---- views

QLabel* RelayCard2W::iconLabel(QWidget* parent, MaterialGlyph glyph, int size,
                               const QColor& color) {
  auto* icon = new QLabel(parent);
  icon->setFixedSize(size, size);
  icon->setPixmap(KitIcons::tinted(glyph, size, color));
  icon->setProperty("glyph", static_cast<int>(glyph));
  return icon;
}

QWidget* RelayCard2W::detailRow(QWidget* parent, MaterialGlyph glyph, const QString& text,
                                std::optional<QColor> color, const QString& name) {
  const TzmTheme& theme = KitTheme::current();
  const QColor ink = color.value_or(theme.color(ColorRole::onSurfaceVariant));
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(iconLabel(row, glyph, qRound(_config.iconSize * 0.4), ink));
  auto* label = new ElidedLabel(text, row);
  label->setObjectName(QStringLiteral("text"));
  styleLabel(label, _config.fontSize * 0.9, 400, color.value_or(theme.color(ColorRole::onSurface)));
  layout->addWidget(label, 1);
  return row;
}

QWidget* RelayCard2W::textColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("textColumn"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(_config.spacing / 2);
  const RelayData& data = *_relay->relayData;
  layout->addWidget(detailRow(column, MaterialGlyph::person, data.alias.value_or(QString()), {},
                              QStringLiteral("alias")));
  layout->addWidget(detailRow(column, MaterialGlyph::accessTime, lastConnectedText(*_relay), {},
                              QStringLiteral("lastConnected")));
  if (const auto status = statusText(_relay->connState, data.isActive)) {
    layout->addWidget(detailRow(column, MaterialGlyph::errorOutline, *status,
                                KitTheme::color(ColorRole::tertiary), QStringLiteral("status")));
  }
  layout->addStretch(1);
  return column;
}

QWidget* RelayCard2W::statsColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("statsColumn"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(_config.spacing / 2);
  layout->addWidget(
      detailRow(column, MaterialGlyph::dns, _endpoint, {}, QStringLiteral("endpoint")));
  layout->addWidget(detailRow(column, MaterialGlyph::message,
                              QStringLiteral("channels: ") + QString::number(_channelCount), {},
                              QStringLiteral("channels")));
  layout->addWidget(
      detailRow(column, MaterialGlyph::person, _userCUID, {}, QStringLiteral("userCUID")));
  layout->addStretch(1);
  return column;
}

QWidget* RelayCard2W::buildWide() {
  const TzmTheme& theme = KitTheme::current();
  const RelayStatusIcon icon = RelayStatusIcon::of(_relay->connState);
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("wide"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(_config.spacing / 2);
  auto* title = new QHBoxLayout();
  title->setSpacing(_config.spacing);
  QLabel* connection = iconLabel(view, icon.glyph, _config.iconSize, theme.color(icon.color));
  connection->setObjectName(QStringLiteral("connectionIcon"));
  title->addWidget(connection);
  auto* name = new ElidedLabel(_relay->relayData->name, view);
  name->setObjectName(QStringLiteral("name"));
  TextStyle large = theme.textTheme.titleLarge;
  name->setFont(theme.font(large));
  name->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
  title->addWidget(name, 1);
  layout->addLayout(title);
  auto* columns = new QHBoxLayout();
  columns->setSpacing(kColumnGap);
  columns->addWidget(textColumn(view), 1);
  columns->addWidget(statsColumn(view), 1);
  layout->addLayout(columns);
  return view;
}

QWidget* RelayCard2W::buildTile() {
  const TzmTheme& theme = KitTheme::current();
  const RelayStatusIcon icon = RelayStatusIcon::of(_relay->connState);
  const bool dense = _size == RelayCardSize::small;
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("tile"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _tileHeader = new QWidget(view);
  _tileHeader->setObjectName(QStringLiteral("tileHeader"));
  _tileHeader->setCursor(Qt::PointingHandCursor);
  _tileHeader->setFixedHeight(dense ? 36 : 48);
  auto* header = new QHBoxLayout(_tileHeader);
  header->setContentsMargins(dense ? 4 : 8, 0, dense ? 4 : 8, 0);
  header->setSpacing(_config.spacing);
  QLabel* connection =
      iconLabel(_tileHeader, icon.glyph, qRound(_config.iconSize * 0.6), theme.color(icon.color));
  connection->setObjectName(QStringLiteral("connectionIcon"));
  header->addWidget(connection);
  auto* name = new ElidedLabel(_relay->relayData->name, _tileHeader);
  name->setObjectName(QStringLiteral("name"));
  styleLabel(name, _config.fontSize, 500, theme.color(ColorRole::onSurface));
  header->addWidget(name, 1);
  auto* arrow = iconLabel(_tileHeader, MaterialGlyph::expandMore, 20,
                          theme.color(ColorRole::onSurfaceVariant));
  arrow->setObjectName(QStringLiteral("arrow"));
  header->addWidget(arrow);
  layout->addWidget(_tileHeader);

  _tileBody = new QWidget(view);
  _tileBody->setObjectName(QStringLiteral("tileBody"));
  auto* body = new QVBoxLayout(_tileBody);
  body->setContentsMargins(dense ? 4 : 8, 0, dense ? 4 : 8, dense ? 4 : 8);
  body->setSpacing(_config.spacing / 2);
  body->addWidget(textColumn(_tileBody));
  body->addWidget(statsColumn(_tileBody));
  _tileBody->setVisible(false);
  layout->addWidget(_tileBody);
  return view;
}

void RelayCard2W::setExpanded(bool expanded) {
  if (_expanded == expanded) return;
  _expanded = expanded;
  _tileBody->setVisible(expanded);
  if (auto* arrow = _tileHeader->findChild<QLabel*>(QStringLiteral("arrow"))) {
    arrow->setPixmap(
        KitIcons::tinted(expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 20,
                         KitTheme::color(ColorRole::onSurfaceVariant)));
  }
  updateGeometry();
  arrange(width());
}

void RelayCard2W::arrange(int width) {
  _wide = _layout == RelayCardLayout::automatic && wideFor(width);
  if (_wideView) _wideView->setVisible(_wide);
  _tileView->setVisible(!_wide);
  if (width >= QWIDGETSIZE_MAX) return;  // no width given yet
  QWidget* shown = _wide ? _wideView : _tileView;
  const int p = _config.padding;
  const int inner = std::max(0, width - 2 * p);
  const int h = shown->layout()->hasHeightForWidth() ? shown->layout()->heightForWidth(inner)
                                                     : shown->sizeHint().height();
  shown->setGeometry(p, p, inner, h);
}

int RelayCard2W::heightForWidth(int width) const {
  const bool wide = _layout == RelayCardLayout::automatic && wideFor(width);
  const QWidget* shown = wide ? _wideView : _tileView;
  const int inner = std::max(0, width - 2 * _config.padding);
  QLayout* layout = shown->layout();
  // Hidden children do not count in a layout's size, so the tile's height follows its expansion.
  const int h =
      layout->hasHeightForWidth() ? layout->heightForWidth(inner) : layout->sizeHint().height();
  return h + 2 * _config.padding;
}

QSize RelayCard2W::sizeHint() const {
  const QWidget* shown = _wide ? _wideView : _tileView;
  const QSize inner = shown->layout()->sizeHint();
  return {inner.width() + 2 * _config.padding, inner.height() + 2 * _config.padding};
}

QSize RelayCard2W::minimumSizeHint() const {
  return {2 * _config.padding, _tileHeader->height() + 2 * _config.padding};
}

void RelayCard2W::resizeEvent(QResizeEvent*) {
  arrange(width());
}

void RelayCard2W::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerLow));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// ---- long press and menu

void RelayCard2W::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  _pressPos = event->position();
  _held = false;
  _holdTimer = UiRuntime::timers().start(kLongPress, UiTimers::once, [this] {
    _held = true;
    _holdTimer.reset();
    openMenu(_pressPos);
  });
  event->accept();
}

void RelayCard2W::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  _holdTimer.reset();
  if (std::exchange(_held, false)) return;
  // A short press on the tile's title row opens or closes the tile.
  if (!_wide && _tileHeader->isVisible() &&
      _tileHeader->rect().contains(_tileHeader->mapFrom(this, event->position().toPoint()))) {
    setExpanded(!_expanded);
  }
}

RouteResult RelayCard2W::openMenu(QPointF pos) {
  // The kit's menu gives the medium haptic pulse as it opens.
  QPointF tap = pos;
  if (Navigator* navigator = Navigator::of(this)) {
    tap = navigator->overlays()->area()->mapFromGlobal(mapToGlobal(pos));
  }
  QList<StyledMenuItem> items;
  const QList<MenuEntry> entries = menuEntries(*_relay);
  const MaterialGlyph icons[] = {
      MaterialGlyph::settingsInputAntenna, MaterialGlyph::cloudOff,
      _relay->relayData->isActive ? MaterialGlyph::close : MaterialGlyph::check,
      MaterialGlyph::edit};
  QPointer<RelayCard2W> self(this);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries.at(i);
    items.append({.icon = KitIcons::glyph(icons[i]),
                  .label = entry.label,
                  .action =
                      [self, value = entry.value] {
                        if (self) self->_handleMenuAction(value);
                      },
                  .enabled = entry.enabled,
                  .height = kMenuItemHeight});
  }
  return StyledPopupMenu::show(this, std::move(items), tap);
}

void RelayCard2W::_handleMenuAction(const QString& value) {
  const RelayData& data = *_relay->relayData;
  // The name comes from the relay or from a peer's share package: escaped for the log.
  const QString name = peerTextForLog(data.name);
  auto logLine = [&](const char* verb) {
    Zlog::log()->info(QString::fromLatin1(verb) + QLatin1Char(' ') + name +
                      QStringLiteral(" (UI)"));
  };
  if (value == QLatin1String("connect")) {
    logLine("Connect");
    AppActionsUI::connectRelay(data.dbid);
  } else if (value == QLatin1String("disconnect")) {
    logLine("Disconnect");
    AppActionsUI::disconnectRelay(data.dbid);
  } else if (value == QLatin1String("disable")) {
    logLine("Disable");
    AppActionsUI::setRelayActive(data.dbid, false);
  } else if (value == QLatin1String("enable")) {
    logLine("Enable");
    AppActionsUI::setRelayActive(data.dbid, true);
  } else if (value == QLatin1String("edit")) {
    // There is no relay editor: the entry only leaves its trace.
    logLine("Edit");
  }
}

}  // namespace tzm
