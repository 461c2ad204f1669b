// The card of one relay in the relay lists, small or medium, laid out in a row or a column. Until
// the relays screens provide it, a stand-in that names it and the relay.
#pragma once

#include <memory>

#include "tessamir/widgetz/placeholder_w.h"
#include "tessamir_core/bloc/relay_state_ui.h"

namespace tzm {

enum class RelayCardSize { small, medium };

class RelayCard2W : public PlaceholderW {
  Q_OBJECT

 public:
  RelayCard2W(std::shared_ptr<RelayStateUI> relay, RelayCardSize size, bool vertical = false,
              QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("RelayCard2W ") + relay->relayData->name,
                     size == RelayCardSize::small ? 48 : 72, parent),
        _relay(std::move(relay)),
        _size(size),
        _vertical(vertical) {}

  const std::shared_ptr<RelayStateUI>& relay() const { return _relay; }
  RelayCardSize cardSize() const { return _size; }
  bool vertical() const { return _vertical; }

 private:
  std::shared_ptr<RelayStateUI> _relay;
  RelayCardSize _size;
  bool _vertical;
};

}  // namespace tzm
