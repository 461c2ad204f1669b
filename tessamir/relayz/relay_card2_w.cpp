#include "tessamir/relayz/relay_card2_w.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widget_chatz/chat_tools_widget.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_popup_menu.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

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
  const TzmTheme& theme = KitTheme::current();
  _titleFont = theme.font(theme.textTheme.titleLarge);
  TextStyle text = theme.textTheme.bodyMedium;
  text.fontSize = _config.fontSize;
  text.fontWeight = 500;
  _headerFont = theme.font(text);
  text.fontSize = _config.fontSize * 0.9;
  text.fontWeight = 400;
  _detailFont = theme.font(text);

  const RelayData& data = *_relay->relayData;
  _textRows = {
      {QStringLiteral("alias"), MaterialGlyph::person, data.alias.value_or(QString()), {}},
      {QStringLiteral("lastConnected"), MaterialGlyph::accessTime, lastConnectedText(*_relay), {}}};
  if (const auto status = statusText(_relay->connState, data.isActive)) {
    _textRows.append(
        {QStringLiteral("status"), MaterialGlyph::errorOutline, *status, ColorRole::tertiary});
  }
  _statsRows = {{QStringLiteral("endpoint"), MaterialGlyph::dns, _endpoint, {}},
                {QStringLiteral("channels"),
                 MaterialGlyph::message,
                 QStringLiteral("channels: ") + QString::number(_channelCount),
                 {}},
                {QStringLiteral("userCUID"), MaterialGlyph::person, _userCUID, {}}};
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
      return kNoChatSpaceStatus;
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
  };
}

// ---- geometry and painting

QString RelayCard2W::rowText(QStringView row) const {
  for (const QList<DetailRow>* rows : {&_textRows, &_statsRows}) {
    for (const DetailRow& r : *rows) {
      if (r.name == row) return r.text;
    }
  }
  return {};
}

int RelayCard2W::detailRowHeight() const {
  return std::max(qRound(_config.iconSize * 0.4), QFontMetrics(_detailFont).height());
}

int RelayCard2W::columnHeight(const QList<DetailRow>& rows) const {
  if (rows.isEmpty()) return 0;
  return static_cast<int>(rows.size()) * detailRowHeight() +
         static_cast<int>(rows.size() - 1) * (_config.spacing / 2);
}

int RelayCard2W::titleHeight() const {
  return std::max(_config.iconSize, QFontMetrics(_titleFont).height());
}

int RelayCard2W::tileHeaderHeight() const {
  return _size == RelayCardSize::small ? 36 : 48;
}

int RelayCard2W::tileInset() const {
  return _size == RelayCardSize::small ? 4 : 8;
}

QRect RelayCard2W::tileHeaderRect() const {
  if (_wide) return {};
  const int p = _config.padding;
  return {p, p, std::max(0, width() - 2 * p), tileHeaderHeight()};
}

void RelayCard2W::setExpanded(bool expanded) {
  if (_expanded == expanded) return;
  _expanded = expanded;
  updateGeometry();
  update();
}

void RelayCard2W::arrange(int width) {
  const bool wide = _layout == RelayCardLayout::automatic && wideFor(width);
  if (wide == _wide) return;
  _wide = wide;
  setMouseTracking(!_wide);
  if (_wide) unsetCursor();
  updateGeometry();
}

int RelayCard2W::heightForWidth(int width) const {
  const bool wide = _layout == RelayCardLayout::automatic && wideFor(width);
  const int s = _config.spacing / 2;
  int inner;
  if (wide) {
    inner = titleHeight() + s + std::max(columnHeight(_textRows), columnHeight(_statsRows));
  } else {
    inner = tileHeaderHeight();
    if (_expanded) inner += columnHeight(_textRows) + s + columnHeight(_statsRows) + tileInset();
  }
  return inner + 2 * _config.padding;
}

QSize RelayCard2W::sizeHint() const {
  const QFontMetrics detail(_detailFont);
  const auto columnWidth = [&](const QList<DetailRow>& rows) {
    int w = 0;
    for (const DetailRow& r : rows) w = std::max(w, detail.horizontalAdvance(r.text));
    return qRound(_config.iconSize * 0.4) + 6 + w;
  };
  const int columns = columnWidth(_textRows) + kColumnGap + columnWidth(_statsRows);
  const int title = _config.iconSize + _config.spacing +
                    QFontMetrics(_titleFont).horizontalAdvance(_relay->relayData->name);
  const int w = std::max(columns, title) + 2 * _config.padding;
  return {w, heightForWidth(_wide ? QWIDGETSIZE_MAX : 0)};
}

QSize RelayCard2W::minimumSizeHint() const {
  return {2 * _config.padding, tileHeaderHeight() + 2 * _config.padding};
}

void RelayCard2W::resizeEvent(QResizeEvent*) {
  arrange(width());
}

void RelayCard2W::paintColumn(QPainter& painter, const QList<DetailRow>& rows, int left, int top,
                              int width) const {
  const TzmTheme& theme = KitTheme::current();
  const int rowHeight = detailRowHeight();
  const int icon = qRound(_config.iconSize * 0.4);
  const QFontMetrics metrics(_detailFont);
  const int textLeft = left + icon + 6;
  const int textWidth = std::max(0, left + width - textLeft);
  painter.setFont(_detailFont);
  for (const DetailRow& row : rows) {
    const QColor ink =
        row.color ? theme.color(*row.color) : theme.color(ColorRole::onSurfaceVariant);
    KitIcons::paintTinted(painter, KitIcons::glyph(row.glyph),
                          QRect(left, top + (rowHeight - icon) / 2, icon, icon), ink);
    painter.setPen(row.color ? theme.color(*row.color) : theme.color(ColorRole::onSurface));
    painter.drawText(QRect(textLeft, top, textWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(row.text, Qt::ElideRight, textWidth));
    top += rowHeight + _config.spacing / 2;
  }
}

void RelayCard2W::paintWide(QPainter& painter, const QRect& inner) const {
  const TzmTheme& theme = KitTheme::current();
  const RelayStatusIcon status = RelayStatusIcon::of(_relay->connState);
  const int title = titleHeight();
  const int icon = _config.iconSize;
  KitIcons::paintTinted(painter, KitIcons::glyph(status.glyph),
                        QRect(inner.left(), inner.top() + (title - icon) / 2, icon, icon),
                        theme.color(status.color));
  const int nameLeft = inner.left() + icon + _config.spacing;
  const int nameWidth = std::max(0, inner.right() + 1 - nameLeft);
  painter.setFont(_titleFont);
  painter.setPen(theme.color(ColorRole::onSurface));
  painter.drawText(
      QRect(nameLeft, inner.top(), nameWidth, title), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(_titleFont).elidedText(_relay->relayData->name, Qt::ElideRight, nameWidth));
  const int top = inner.top() + title + _config.spacing / 2;
  const int columnWidth = std::max(0, (inner.width() - kColumnGap) / 2);
  paintColumn(painter, _textRows, inner.left(), top, columnWidth);
  paintColumn(painter, _statsRows, inner.left() + columnWidth + kColumnGap, top, columnWidth);
}

void RelayCard2W::paintTile(QPainter& painter, const QRect& inner) const {
  const TzmTheme& theme = KitTheme::current();
  const RelayStatusIcon status = RelayStatusIcon::of(_relay->connState);
  const int inset = tileInset();
  const int header = tileHeaderHeight();
  const int icon = qRound(_config.iconSize * 0.6);
  constexpr int kArrow = 20;
  int left = inner.left() + inset;
  const int right = inner.right() + 1 - inset;
  KitIcons::paintTinted(painter, KitIcons::glyph(status.glyph),
                        QRect(left, inner.top() + (header - icon) / 2, icon, icon),
                        theme.color(status.color));
  KitIcons::paintTinted(
      painter, KitIcons::glyph(_expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore),
      QRect(right - kArrow, inner.top() + (header - kArrow) / 2, kArrow, kArrow),
      theme.color(ColorRole::onSurfaceVariant));
  left += icon + _config.spacing;
  const int nameWidth = std::max(0, right - kArrow - _config.spacing - left);
  painter.setFont(_headerFont);
  painter.setPen(theme.color(ColorRole::onSurface));
  painter.drawText(
      QRect(left, inner.top(), nameWidth, header), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(_headerFont).elidedText(_relay->relayData->name, Qt::ElideRight, nameWidth));
  if (!_expanded) return;
  const int bodyLeft = inner.left() + inset;
  const int bodyWidth = std::max(0, inner.width() - 2 * inset);
  int top = inner.top() + header;
  paintColumn(painter, _textRows, bodyLeft, top, bodyWidth);
  top += columnHeight(_textRows) + _config.spacing / 2;
  paintColumn(painter, _statsRows, bodyLeft, top, bodyWidth);
}

void RelayCard2W::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerLow));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  const int p = _config.padding;
  const QRect inner = rect().adjusted(p, p, -p, -p);
  if (_wide) {
    paintWide(painter, inner);
  } else {
    paintTile(painter, inner);
  }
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

void RelayCard2W::mouseMoveEvent(QMouseEvent* event) {
  // The tile's title row is the part that reacts to a click.
  if (tileHeaderRect().contains(event->position().toPoint())) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void RelayCard2W::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  _holdTimer.reset();
  if (std::exchange(_held, false)) return;
  // A short press on the tile's title row opens or closes the tile.
  if (tileHeaderRect().contains(event->position().toPoint())) {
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
      _relay->relayData->isActive ? MaterialGlyph::close : MaterialGlyph::check};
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
    // Asked all the same, in case a chat space joined since the relay last tried.
    if (_relay->connState == RelayConnectionStatus::fatal_error_no_channels) {
      GlobalUIAlert::showInfo(kNoChatSpaceConnect);
    }
  } else if (value == QLatin1String("disconnect")) {
    logLine("Disconnect");
    AppActionsUI::disconnectRelay(data.dbid);
  } else if (value == QLatin1String("disable")) {
    logLine("Disable");
    AppActionsUI::setRelayActive(data.dbid, false);
  } else if (value == QLatin1String("enable")) {
    logLine("Enable");
    AppActionsUI::setRelayActive(data.dbid, true);
  }
}

}  // namespace tzm
