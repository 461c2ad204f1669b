// The rows of the relay list page's three tabs: "LIST" (every relay by name, a small card each),
// "ONLINE" (medium cards, "Online" above the first row when it is connected and "Offline" above
// the first row that is not) and "POOLS" (each pool with its mode icon, its details and edit
// buttons, and a small card per relay of the pool). Headers follow from the rows themselves,
// never from the order in which the list view asks for them.
#pragma once

#include <functional>

#include "tessamir/ui_utilz/dynamic_list_notify_abstract.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/data/relay_mode.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

class RelayABCNotify : public DynamicListNotifyAbstract<RelayStateUI> {
 public:
  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override;
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) override;
};

class RelayOnlineNotify : public DynamicListNotifyAbstract<RelayStateUI> {
 public:
  // Whether the rows give some row the "Offline" header.
  bool offlineHeaderShown() const;
  // "Online", "Offline" or nothing, for row `index` of the current rows.
  QString headerFor(int index) const;

  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override;
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) override;
};

class RelayPoolNotify : public DynamicListNotifyAbstract<RelayPoolUI> {
 public:
  using RelayById = std::function<std::shared_ptr<RelayStateUI>(qint64 dbid)>;

  // Where a pool row finds its relays; none: the connection state store (its online, then
  // offline relays).
  RelayById relayById;

  static MaterialGlyph modeIcon(RelayMode mode);

  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override;
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) override;

  // Opens the pool's edit sheet.
  static void _showEditRelayPoolSheet(QWidget* context, const std::shared_ptr<RelayPoolUI>& pool);
};

}  // namespace tzm
