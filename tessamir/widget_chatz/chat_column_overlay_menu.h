// The chat-space menu of a chat column: the menu's card placed at the tap, kept 8 from the
// column's edges (opening above the tap when it would not fit below), with every entry's action
// given by the column.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/widget_chatz/channel_menu_popup.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"

namespace tzm {

class StyledPopupMenuContent;

class ChatColumnOverlayMenu : public QWidget, public ChatOverlayPlaced {
  Q_OBJECT

 public:
  static constexpr int kWidth = 200;
  static constexpr int kItemHeight = 48;

  // `menuPosition` is global; the entries' actions are the column's.
  ChatColumnOverlayMenu(std::optional<QPoint> menuPosition,
                        const std::shared_ptr<ChannelStateUI>& channel, QWidget* column,
                        std::function<void()> close, ChannelMenuCallbacks callbacks,
                        QWidget* parent = nullptr);

  // The menu's top-left corner for a tap at `tap` (column coordinates) in a column of `column`
  // with `itemCount` entries.
  static QPoint placement(QPoint tap, QSize column, int itemCount);

  QRect placementIn(const QWidget* column) const override;
  StyledPopupMenuContent* menu() const { return _menu; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<QPoint> _menuPosition;
  StyledPopupMenuContent* _menu;
  int _itemCount;
};

}  // namespace tzm
