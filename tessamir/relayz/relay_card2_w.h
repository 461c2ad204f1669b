// One relay as a card: name, alias, last connection, status, endpoint, chat-space count and the
// relay-side user id. Built from a RelayStateUI and holding no state of its own beyond the tile's
// expansion: the containing list rebuilds it when the relay changes. A long press opens a menu
// that connects, disconnects, enables or disables the relay; the requests are not awaited.
//
// Layout `automatic` picks the wide arrangement from 400 px of width up (a width not yet given
// counts as unbounded, so wide), else the collapsible tile of layout `vertical`.
#pragma once

#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/relay_state_ui.h"

class QLabel;
class QVBoxLayout;

namespace tzm {

class ElidedLabel;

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
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* buildWide();
  QWidget* buildTile();
  QWidget* textColumn(QWidget* parent);
  QWidget* statsColumn(QWidget* parent);
  QWidget* detailRow(QWidget* parent, MaterialGlyph glyph, const QString& text,
                     std::optional<QColor> color, const QString& name);
  QLabel* iconLabel(QWidget* parent, MaterialGlyph glyph, int size, const QColor& color);
  void arrange(int width);

  std::shared_ptr<RelayStateUI> _relay;
  RelayCardSize _size;
  RelayCardLayout _layout;
  RelayCardSizeConfig _config;
  QString _endpoint;
  QString _userCUID;
  qsizetype _channelCount;
  bool _wide = true;
  bool _expanded = false;
  QWidget* _wideView = nullptr;
  QWidget* _tileView = nullptr;
  QWidget* _tileHeader = nullptr;
  QWidget* _tileBody = nullptr;
  UiTimerPtr _holdTimer;
  QPointF _pressPos;
  bool _held = false;
};

}  // namespace tzm
