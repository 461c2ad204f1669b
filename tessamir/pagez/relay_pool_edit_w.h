// The sheet that edits a relay pool (or makes one). Until the relays screens provide it, a
// stand-in that names it and the pool.
#pragma once

#include <memory>

#include "tessamir/widgetz/placeholder_w.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

class RelayPoolEditW : public PlaceholderW {
  Q_OBJECT

 public:
  RelayPoolEditW(std::shared_ptr<RelayPoolUI> pool, bool editMode, QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("RelayPoolEditW ") + pool->relayPoolData->name, 200, parent),
        _pool(std::move(pool)),
        _editMode(editMode) {}

  bool editMode() const { return _editMode; }

 private:
  std::shared_ptr<RelayPoolUI> _pool;
  bool _editMode;
};

}  // namespace tzm
