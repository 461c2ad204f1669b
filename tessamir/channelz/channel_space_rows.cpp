/*
 * Lays out, paints and hit-tests the rows by hand; the avatar is the one child widget. Painting,
 * height and tooltip of a chat-space row all go through the same chain: badgeRect sets the right
 * edge for nameRect, nameRect sets the width for linesFor, and linesFor cuts the name. A change to
 * one of these therefore moves all three uses together. Taps are armed on press and fired on
 * release inside the row, while the menu button fires on press. Callbacks are copied to locals
 * before they run, because they may replace the widget that holds them.
 */
#include "tessamir/channelz/channel_space_rows.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "tessamir/channelz/channel_sections.h"
#include "tessamir/channelz/channel_sort_keys.h"
#include "tessamir/widgetz/avatar_svg.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 8;
constexpr int kGap = 12;
constexpr int kDropdownPadX = 12;
constexpr int kDropdownPadY = 6;
constexpr int kBadge = 24;
constexpr int kDropdownBadge = 18;
constexpr int kHeaderHeight = 40;
constexpr int kDropdownHeaderHeight = 32;
constexpr int kGlyph = 20;

bool isDropdown(ChannelRowLook look) {
  return look == ChannelRowLook::dropdown;
}

}  // namespace

ChannelSpaceRowW::ChannelSpaceRowW(ChannelRowLook look, ChannelPtr channel, bool current,
                                   TapAction onTap, MenuAction onMenu, QWidget* parent)
    : QWidget(parent),
      _look(look),
      _channel(std::move(channel)),
      _current(current),
      _onTap(std::move(onTap)),
      _onMenu(std::move(onMenu)) {
  setObjectName(QStringLiteral("channel-row"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The name may wrap to a second line when the row gets narrower, so a layout has to ask for the
  // height again at each width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refreshAvatar();
}

// Name and badge are read from the chat space at each paint, but the avatar's tint is stored and
// has to be worked out again here. updateGeometry is needed as well as update: the new name may
// take another number of lines and so another row height.
void ChannelSpaceRowW::setChannel(ChannelPtr channel, bool current) {
  _channel = std::move(channel);
  _current = current;
  refreshAvatar();
  updateGeometry();
  update();
}

// The chat space's own avatar colour shows only while its pool is connected and `me` is set.
// Otherwise the dropdown takes a half-transparent grey role (alpha 150 of 255), and the list takes
// inversePrimary, or onPrimary if the theme leaves that colour invalid.
QColor ChannelSpaceRowW::tintFor(const ChannelStateUI& channel, ChannelRowLook look) {
  if (sortkeys::isConnected(channel) && channel.me) {
    return QColor::fromRgba(channel.me->avatarColorValue);
  }
  if (isDropdown(look)) {
    QColor muted = KitTheme::color(ColorRole::onSurfaceVariant);
    muted.setAlpha(150);
    return muted;
  }
  const QColor inverse = KitTheme::color(ColorRole::inversePrimary);
  return inverse.isValid() ? inverse : KitTheme::color(ColorRole::onPrimary);
}

void ChannelSpaceRowW::refreshAvatar() {
  const QColor tint = _channel ? tintFor(*_channel, _look) : QColor();
  // The avatar gets its tint at construction, so a new tint means a new widget and an equal one
  // keeps the old. The check on _avatar lets the first call through even when the tint is still
  // the default, invalid colour.
  if (_avatar && tint == _tint) return;
  _tint = tint;
  delete _avatar.data();
  const int size = isDropdown(_look) ? kDropdownAvatar : kAvatar;
  _avatar = new AvatarSVG(kAvatarAsset, _tint, Qt::transparent, size, this);
  // Without this the avatar would take the presses made on it, and that part of the row could not
  // be tapped.
  _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  _avatar->show();
  // A new child starts at the row's top left corner; no resize is due, so the placing code is
  // called directly. It ignores its event argument, which makes null fine.
  resizeEvent(nullptr);
}

QString ChannelSpaceRowW::badgeText() const {
  return _channel ? ChannelSorting::unreadBadgeText(_channel->newMsgCount) : QString();
}

QFont ChannelSpaceRowW::nameFont() const {
  const TzmTheme& theme = KitTheme::current();
  TextStyle style = isDropdown(_look) ? theme.textTheme.bodyMedium : theme.textTheme.bodyLarge;
  // The bold face of the current dropdown row is wider, so measuring and painting must both take
  // the font from here, or the cut would not match what is drawn.
  if (isDropdown(_look) && _current) style = KitLabels::bold(style);
  return theme.font(style);
}

QRect ChannelSpaceRowW::menuButtonRect() const {
  if (isDropdown(_look)) return {};
  return {width() - kPadX / 2 - kMenuButton, (height() - kMenuButton) / 2, kMenuButton,
          kMenuButton};
}

// Works from the right edge inwards. In a list row 300 wide the right edge is 300 - 8 - 40 - 4 =
// 248, so a round badge starts at 224. In the dropdown it is 288, or 260 on the current row, which
// keeps 28 free for the check mark. The top stays 0 because the height is not known here;
// paintEvent centres it.
QRect ChannelSpaceRowW::badgeRect(int width) const {
  const QString text = badgeText();
  if (text.isEmpty()) return {};
  const int diameter = isDropdown(_look) ? kDropdownBadge : kBadge;
  QFont font = KitLabels::pixelFont(isDropdown(_look) ? 10 : 12, true);
  // Wider than the circle only for what does not fit in it ("999+").
  const int textWidth = QFontMetrics(font).horizontalAdvance(text) + 8;
  const int badgeWidth = std::max(diameter, textWidth);
  const int right = isDropdown(_look) ? width - kDropdownPadX - (_current ? kGlyph + 8 : 0)
                                      : width - kPadX / 2 - kMenuButton - 4;
  return {right - badgeWidth, 0, badgeWidth, diameter};
}

// Only left and width count; top and height are 0. In a list row 300 wide the name starts at 16 +
// 40 + 12 = 68 and, with a round badge at 224, ends 8 before it at 216, which leaves 148. With no
// badge it runs to 248 and gets 180. The lower bound of 1 keeps the width positive in a very
// narrow row.
QRect ChannelSpaceRowW::nameRect(int width) const {
  const bool dropdown = isDropdown(_look);
  const int padX = dropdown ? kDropdownPadX : kPadX;
  const int left = padX + (dropdown ? kDropdownAvatar : kAvatar) + kGap;
  const QRect badge = badgeRect(width);
  int right = badge.isEmpty() ? (dropdown ? width - kDropdownPadX - (_current ? kGlyph + 8 : 0)
                                          : width - kPadX / 2 - kMenuButton - 4)
                              : badge.left() - 8;
  return {left, 0, std::max(1, right - left), 0};
}

QStringList ChannelSpaceRowW::linesFor(int width, bool* cut) const {
  if (!_channel) return {};
  // Two lines in the list, one in a column's dropdown; the last one cut with "…".
  return ElidedLabel::elidedLines(_channel->name(), nameFont(), nameRect(width).width(),
                                  isDropdown(_look) ? 1 : 2, cut);
}

bool ChannelSpaceRowW::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // A cut name shows whole on hover over its row.
  bool cut = false;
  // Lays the name out only to learn whether it is cut. With no chat space `cut` stays false, so
  // the name below is read only when there is one.
  linesFor(width(), &cut);
  const auto* help = static_cast<QHelpEvent*>(event);
  if (cut) {
    QToolTip::showText(help->globalPos(), _channel->name(), this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

QStringList ChannelSpaceRowW::nameLines() const {
  return linesFor(width());
}

int ChannelSpaceRowW::heightForWidth(int width) const {
  const bool dropdown = isDropdown(_look);
  if (dropdown) return dropdownRowHeight();
  // A row with no chat space has no lines but still gets the height of one. The avatar and the
  // menu button, 40 each, set the least height of 2 * 8 + 40 = 56; two lines of 24 make it 64.
  const int lines = std::max<qsizetype>(1, linesFor(width).size());
  const int text = lines * QFontMetrics(nameFont()).lineSpacing();
  const int padY = dropdown ? kDropdownPadY : kPadY;
  return 2 * padY +
         std::max({text, dropdown ? kDropdownAvatar : kAvatar, dropdown ? 0 : kMenuButton});
}

// Measured with the bold font for every row, so a row keeps its height when it becomes the current
// one. With a line of up to 28 the avatar decides: 2 * 6 + 28 = 40.
int ChannelSpaceRowW::dropdownRowHeight() {
  const TzmTheme& theme = KitTheme::current();
  const int line =
      QFontMetrics(theme.font(KitLabels::bold(theme.textTheme.bodyMedium))).lineSpacing();
  return 2 * kDropdownPadY + std::max(line, kDropdownAvatar);
}

QSize ChannelSpaceRowW::sizeHint() const {
  const int w = width() > 0 ? width() : 300;
  return {w, heightForWidth(w)};
}

void ChannelSpaceRowW::resizeEvent(QResizeEvent*) {
  if (!_avatar) return;
  const int padX = isDropdown(_look) ? kDropdownPadX : kPadX;
  _avatar->move(padX, (height() - _avatar->height()) / 2);
}

void ChannelSpaceRowW::paintEvent(QPaintEvent*) {
  if (!_channel) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TzmTheme& theme = KitTheme::current();
  const bool dropdown = isDropdown(_look);
  if (dropdown && _current) {
    QColor fill = theme.color(ColorRole::primaryContainer);
    fill.setAlpha(80);
    painter.fillRect(rect(), fill);
  }
  if (_pressed) painter.fillRect(rect(), theme.highlightColor);

  const QStringList lines = nameLines();
  const QFont font = nameFont();
  const int lineHeight = QFontMetrics(font).lineSpacing();
  const QRect name = nameRect(width());
  // Centres the lines as one block: two lines of 24 in a row 64 high start at 8, one line in a row
  // 56 high at 16.
  int y = (height() - lineHeight * static_cast<int>(lines.size())) / 2;
  painter.setFont(font);
  painter.setPen(theme.color(ColorRole::onSurface));
  for (const QString& line : lines) {
    painter.drawText(QRect(name.left(), y, name.width(), lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
  }

  QRect badge = badgeRect(width());
  if (!badge.isEmpty()) {
    badge.moveTop((height() - badge.height()) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ColorRole::secondary));
    // A radius of half the height draws a circle when the badge is as wide as high, and a pill
    // when its text made it wider.
    painter.drawRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    painter.setFont(KitLabels::pixelFont(dropdown ? 10 : 12, true));
    painter.setPen(theme.color(ColorRole::onSecondary));
    painter.drawText(badge, Qt::AlignCenter, badgeText());
  }
  if (dropdown && _current) {
    KitIcons::paintTinted(
        painter, KitIcons::glyph(MaterialGlyph::check),
        QRect(width() - kDropdownPadX - kGlyph, (height() - kGlyph) / 2, kGlyph, kGlyph),
        theme.color(ColorRole::primary));
  }
  if (!dropdown) {
    const QRect button = menuButtonRect();
    KitIcons::paintTinted(
        painter, KitIcons::glyph(MaterialGlyph::moreVert),
        QRect(button.center() - QPoint(kGlyph / 2, kGlyph / 2), QSize(kGlyph, kGlyph)),
        theme.color(ColorRole::onSurfaceVariant));
  }
}

void ChannelSpaceRowW::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  // The menu reacts on the press itself, and the press is not a tap on the row.
  if (menuButtonRect().contains(event->position().toPoint())) {
    // The release that follows finds _pressed false and so does not count as a tap.
    _pressed = false;
    auto onMenu = _onMenu;
    if (onMenu && _channel) onMenu(_channel, event->globalPosition().toPoint());
    return;
  }
  _pressed = true;
  update();
}

void ChannelSpaceRowW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The exchange clears the press whether or not the release lands inside, so dragging off the row
  // cancels the tap and ends the highlight.
  const bool tap = std::exchange(_pressed, false) && rect().contains(event->position().toPoint());
  update();
  if (!tap || !_channel) return;
  // The action may rebuild the list that holds this row.
  auto onTap = _onTap;
  ChannelPtr channel = _channel;
  if (onTap) onTap(channel);
}

ChannelSectionHeaderW::ChannelSectionHeaderW(ChannelRowLook look, QString title, MaterialGlyph icon,
                                             bool collapsible, bool expanded,
                                             std::function<void(const QString&)> onTap,
                                             QWidget* parent)
    : QWidget(parent),
      _look(look),
      _title(std::move(title)),
      _icon(icon),
      _collapsible(collapsible),
      _expanded(expanded),
      _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("channel-section-header"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The height depends on the look alone, which never changes here, so a repaint is enough.
void ChannelSectionHeaderW::setSection(QString title, MaterialGlyph icon, bool collapsible,
                                       bool expanded) {
  _title = std::move(title);
  _icon = icon;
  _collapsible = collapsible;
  _expanded = expanded;
  update();
}

int ChannelSectionHeaderW::heightFor(ChannelRowLook look) {
  return isDropdown(look) ? kDropdownHeaderHeight : kHeaderHeight;
}

QSize ChannelSectionHeaderW::sizeHint() const {
  return {width() > 0 ? width() : 300, heightFor(_look)};
}

void ChannelSectionHeaderW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TzmTheme& theme = KitTheme::current();
  const QColor primary = theme.color(ColorRole::primary);
  const bool dropdown = isDropdown(_look);
  if (dropdown) {
    QColor strip = primary;
    strip.setAlpha(20);
    painter.fillRect(rect(), strip);
  }
  // x moves right past each glyph drawn. In the list a collapsible header has its arrow at 16, its
  // icon at 44 and its title at 72; one that does not collapse has no arrow, so its icon is at 16
  // and its title at 44.
  int x = dropdown ? kDropdownPadX : kPadX;
  const int glyph = dropdown ? 16 : kGlyph;
  const int top = (height() - glyph) / 2;
  if (_collapsible) {
    KitIcons::paintTinted(
        painter, KitIcons::glyph(_expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore),
        QRect(x, top, glyph, glyph), theme.color(ColorRole::onSurfaceVariant));
    x += glyph + 8;
  }
  KitIcons::paintTinted(painter, KitIcons::glyph(_icon), QRect(x, top, glyph, glyph), primary);
  x += glyph + 8;
  TextStyle style =
      KitLabels::bold(dropdown ? theme.textTheme.bodyMedium : theme.textTheme.titleSmall, 600);
  painter.setFont(theme.font(style));
  painter.setPen(primary);
  // The width is held at 0 or more, as a header narrower than its glyphs would otherwise give a
  // negative one.
  const QRect text(x, 0, std::max(0, width() - x - kPadX), height());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(_title, Qt::ElideRight, text.width()));
}

void ChannelSectionHeaderW::mousePressEvent(QMouseEvent* event) {
  // A header that does not collapse leaves the press to QWidget, which ignores it, so it goes on
  // to the parent.
  if (!_collapsible || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  _pressed = true;
}

void ChannelSectionHeaderW::mouseReleaseEvent(QMouseEvent* event) {
  if (!_collapsible) return QWidget::mouseReleaseEvent(event);
  event->accept();
  const bool tap = std::exchange(_pressed, false) && rect().contains(event->position().toPoint());
  if (!tap) return;
  auto onTap = _onTap;
  // The callback gets the title by reference; a copy stays valid if the action calls setSection or
  // deletes this header.
  const QString title = _title;
  if (onTap) onTap(title);
}

}  // namespace tzm
