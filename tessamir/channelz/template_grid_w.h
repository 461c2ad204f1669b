// The wizard's templates and chat profiles as one painted grid of square tiles, two per row. Each
// tile shows an icon, a title (two lines at most) and an optional subtitle, with a "Quick create"
// button at its bottom left and a "Customise profile" button at its bottom right; a tap anywhere
// else chooses it, and the selected look fades in and out. One widget painting only the tiles in
// view keeps a hundred profiles as quick to open as six templates. The keyboard walks each tile
// and its two buttons with Tab and Shift+Tab and uses the one it is on with Space or Enter.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/painted_items_w.h"

namespace tzm {

class AnimationController;

class TemplateGridW final : public PaintedItemsW {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSelectDuration{200};
  static constexpr int kIconSize = 48;

  struct Tile {
    QString title;
    MaterialGlyph icon;
    std::optional<QString> subtitle;
    bool isSelected = false;
    std::function<void()> onTap;
    std::function<void()> onCustomise;
    std::function<void()> onQuickCreate;
    // What the tile stands for beyond its title (a user profile's id).
    QVariant key;
  };
  // The three things of a tile one can use, in the order Tab reaches them.
  enum class Control { tile, quickCreate, customise };
  static constexpr int kControls = 3;

  explicit TemplateGridW(QList<Tile> tiles, QWidget* parent = nullptr);
  ~TemplateGridW() override;

  const QList<Tile>& tiles() const { return _tiles; }
  // The first tile titled `title`; -1 when there is none.
  int indexOf(const QString& title) const;
  // Restyles a tile for a new choice, animating when its selection changes.
  void setSelected(int index, bool selected);
  // 0 for the plain look, 1 for the selected one.
  double selectedShare(int index) const;
  // Where tile `index` (its shadow included) or one of its controls lies; Control::tile is the
  // whole tile.
  QRect tileRect(int index) const;
  QRect controlRect(int index, Control control) const;
  // A tile's title as drawn at the current width: cut with an ellipsis after two lines.
  QString shownTitle(int index) const;
  // The accessible name of a tile's control: its title, or its button's text.
  QString controlName(int index, Control control) const;
  // The control the keyboard is on; nullopt when the grid has no focus.
  std::optional<std::pair<int, Control>> focusedControl() const;
  // Uses a tile's control as a click would.
  void activate(int index, Control control);

  // Items are tile index times kControls plus the control.
  int itemCount() const override { return static_cast<int>(_tiles.size()) * kControls; }
  int itemAt(QPoint pos) const override;
  QRect itemRect(int item) const override;
  void activateItem(int item) override;
  QString itemName(int item) const override;
  QString itemDescription(int item) const override;
  QAccessible::Role itemRole(int item) const override;
  std::optional<bool> itemSelected(int item) const override;
  QString itemToolTip(int item) const override;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QRect itemDirtyRect(int item) const override;
  QRect itemScrollRect(int item) const override;
  // Only the buttons show a hover.
  bool itemShowsHover(int item) const override { return item % kControls != 0; }
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Fonts;
  static int item(int index, Control control) {
    return index * kControls + static_cast<int>(control);
  }
  static Control controlOf(int item) { return static_cast<Control>(item % kControls); }
  int columnWidth(int width) const;
  void paintTile(QPainter& painter, int index) const;
  const QString& shownTitle(int index, int textWidth) const;

  QList<Tile> _tiles;
  std::shared_ptr<const Fonts> _fonts;
  QHash<int, AnimationController*> _select;
  mutable QHash<int, QString> _titles;
  mutable int _titlesWidth = -1;
};

}  // namespace tzm
