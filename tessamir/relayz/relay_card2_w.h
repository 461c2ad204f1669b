// One relay as a card: name, alias, last connection, status, endpoint, chat-space count and the
// relay-side user id. Built from a RelayStateUI and holding no state of its own beyond the tile's
// expansion: the containing list rebuilds it when the relay changes. A long press opens a menu
// that connects, disconnects, enables or disables the relay; the requests are not awaited.
// Painted as one widget, without a child per text: a list of a thousand relays builds in
// milliseconds.
//
// Layout `automatic` picks the wide arrangement from 400 px of width up (a width not yet given
// counts as unbounded, so wide), else the collapsible tile of layout `vertical`.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/relay_state_ui.h"

namespace tzm {

enum class RelayCardSize { small, medium };
enum class RelayCardLayout { vertical, automatic };

// The numbers of one card size, in logical pixels.
struct RelayCardSizeConfig {
  int iconSize;
  int padding;
  int fontSize;
  int spacing;

  static RelayCardSizeConfig of(RelayCardSize size);
};

// The connection icon of a relay status (the card's and the pool details' rows).
struct RelayStatusIcon {
  MaterialGlyph glyph;
  ColorRole color;

  static RelayStatusIcon of(RelayConnectionStatus status);
};

class RelayCard2W : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFrom = 400;
  static constexpr int kRadius = 8;
  static constexpr int kColumnGap = 10;
  static constexpr int kMenuItemHeight = 48;
  static constexpr auto kLongPress = std::chrono::milliseconds(500);
  // A relay stays unconnected while no chat space uses its pool: the status line says why, and
  // "Connect" what it takes.
  static inline const QString kNoChatSpaceStatus =
      QStringLiteral("No chat space uses this relay yet");
  static inline const QString kNoChatSpaceConnect =
      QStringLiteral("This relay connects once a chat space uses its pool");

  struct MenuEntry {
    QString label;
    QString value;
    bool enabled;
  };

  RelayCard2W(std::shared_ptr<RelayStateUI> relay, RelayCardSize size,
              RelayCardLayout layout = RelayCardLayout::automatic, QWidget* parent = nullptr);

  const std::shared_ptr<RelayStateUI>& relay() const { return _relay; }
  RelayCardSize cardSize() const { return _size; }
  RelayCardLayout cardLayout() const { return _layout; }
  const QString& endpoint() const { return _endpoint; }
  qsizetype channelCount() const { return _channelCount; }

  // Whether a width selects the wide arrangement; QWIDGETSIZE_MAX (or more) is unbounded.
  static bool wideFor(int availableWidth);
  // The arrangement in force.
  bool isWide() const { return _wide; }
  // The vertical tile's body (text and statistics columns) is shown.
  bool isExpanded() const { return _expanded; }
  void setExpanded(bool expanded);

  // The status line; none when the row is left out.
  static std::optional<QString> statusText(RelayConnectionStatus status, bool isActive);
  // "never connected", the relative time when connected, else the full date and time.
  static QString lastConnectedText(const RelayStateUI& relay);
  static QList<MenuEntry> menuEntries(const RelayStateUI& relay);

  // The full text of a detail row ("alias", "lastConnected", "status", "endpoint", "channels",
  // "userCUID"); empty when the card has no such row.
  QString rowText(QStringView row) const;
  MaterialGlyph connectionGlyph() const { return RelayStatusIcon::of(_relay->connState).glyph; }
  // Where the tile's title row lies; empty in the wide arrangement.
  QRect tileHeaderRect() const;

  // Opens the menu at `pos` (in this card), as a long press there does.
  RouteResult openMenu(QPointF pos);
  // What a chosen entry does; an unknown value does nothing.
  void _handleMenuAction(const QString& value);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct DetailRow {
    QString name;
    MaterialGlyph glyph;
    QString text;
    std::optional<ColorRole> color;  // none: the usual ink
  };

  void arrange(int width);
  int detailRowHeight() const;
  int columnHeight(const QList<DetailRow>& rows) const;
  int titleHeight() const;
  int tileHeaderHeight() const;
  int tileInset() const;
  // Draws `rows` downwards from `top` between `left` and `left + width`.
  void paintColumn(QPainter& painter, const QList<DetailRow>& rows, int left, int top,
                   int width) const;
  void paintWide(QPainter& painter, const QRect& inner) const;
  void paintTile(QPainter& painter, const QRect& inner) const;

  std::shared_ptr<RelayStateUI> _relay;
  RelayCardSize _size;
  RelayCardLayout _layout;
  RelayCardSizeConfig _config;
  QString _endpoint;
  QString _userCUID;
  qsizetype _channelCount;
  QList<DetailRow> _textRows;
  QList<DetailRow> _statsRows;
  QFont _titleFont;   // the wide arrangement's name
  QFont _headerFont;  // the tile's name
  QFont _detailFont;
  bool _wide = true;
  bool _expanded = false;
  UiTimerPtr _holdTimer;
  QPointF _pressPos;
  bool _held = false;
};

}  // namespace tzm
