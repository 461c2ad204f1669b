// The pool editor's rules for a pool's relay order, apart from its views: the drop of a dragged
// row, whether the edited order differs from the pool's own, and the records a save sends.
#pragma once

#include <QList>
#include <QString>

#include "tessamir_core/data/relay_pool_data.h"

namespace tzm::poolorder {

// Moves the dbid at `from` to the drop index `to` (an index into the list before the move, as a
// reorderable list reports it: past the row itself counts one less).
QList<qint64> moved(QList<qint64> relays, int from, int to);

// The order a pool has now: its relay-id priority list whenever it has mode data with such a
// list (even an empty one), else its relay list.
QList<qint64> currentOrder(const RelayPoolData& pool);

// The order shown for editing: a non-empty priority list, else the relay list.
QList<qint64> editOrder(const RelayPoolData& pool);

// A new pool: dbid -1, a fresh uuid, the relays as both lists.
RelayPoolData newPool(const QString& name, RelayMode mode, const QList<qint64>& relays);

// The edited copy of `pool` (same dbid, uuid, channels). A changed order gets new mode data with
// the relays as its priority list and the pool's priority keys carried over; an unchanged one
// keeps the pool's mode data as it is.
RelayPoolData updatedPool(const RelayPoolData& pool, const QString& name, RelayMode mode,
                          const QList<qint64>& relays);

}  // namespace tzm::poolorder
