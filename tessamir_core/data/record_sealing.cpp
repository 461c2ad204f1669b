/*
 * Tracks, per record type, the owners read with a plain secret; the sealed write of such an owner
 * makes one compaction of that type due.
 */
#include "tessamir_core/data/record_sealing.h"

#include <stdexcept>

#include "tessamir_core/utilz/record_value.h"

namespace tzm {

RecordSealing::RecordSealing(std::shared_ptr<const SecretSealer> sealer)
    : _sealer(std::move(sealer)) {
  if (!_sealer) throw std::invalid_argument("record sealing needs a sealer");
}

void RecordSealing::notePlainRead(int typeId, const QString& owner) {
  _plain[typeId].insert(owner);
}

void RecordSealing::noteSealedWrite(int typeId, const QString& owner) {
  auto it = _plain.find(typeId);
  // remove() is true only for a noted owner, so writing a record never read in plain form asks for
  // no compaction.
  if (it != _plain.end() && it->second.remove(owner)) _compactionDue.insert(typeId);
}

QStringList RecordSealing::plainOwners(int typeId) const {
  auto it = _plain.find(typeId);
  if (it == _plain.end()) return {};
  QStringList owners(it->second.begin(), it->second.end());
  owners.sort();
  return owners;
}

bool RecordSealing::takeCompactionDue(int typeId) {
  return _compactionDue.erase(typeId) > 0;
}

std::optional<QString> idSealOwner(const std::map<int, stowbin::Value>& table, int number) {
  auto it = table.find(number);
  // Doubles count too, since the boxes hold whole numbers as doubles: 4.0 gives "4", while
  // toInteger throws on 4.5 and the result is none.
  if (it == table.end() || !(it->second.is<std::int64_t>() || it->second.is<double>())) {
    return std::nullopt;
  }
  try {
    return QString::number(detail::toInteger(it->second, "id"));
  } catch (const RecordTypeError&) {
    return std::nullopt;
  }
}

}  // namespace tzm
