// Zeroing key copies that outlive their use. Qt's containers share their buffers between copies,
// so a buffer is zeroed only by its sole holder: a copy held elsewhere is left to that holder,
// and static data (a literal) is never written.
#pragma once

#include <QByteArray>
#include <QString>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// True when the bytes were this holder's alone and are now zero.
bool wipeIfSole(QByteArray& bytes);
bool wipeIfSole(QString& text);
// The text under `key`, when the map and the text are this holder's alone.
bool wipeTextIfSole(OrderedVariantMap& map, const QString& key);

}  // namespace tzm
