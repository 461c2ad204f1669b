// What the adapters of records with secrets share: the sealer, and a note of every secret that was
// read in plain form (stored before sealing existed). Such a record is sealed at its next write;
// the store then compacts the record's box, so the plain copy leaves the file too:
//
//   box.put(key, record);                                    // the adapter seals
//   if (sealing->takeCompactionDue(RelayData::kTypeId)) box.compact();
//
// At start the store may rewrite at once what plainOwners() lists, instead of waiting for the
// next change of each record. Used on the worker's thread only.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/secret_sealer.h"

namespace tzm {

class RecordSealing {
 public:
  explicit RecordSealing(std::shared_ptr<const SecretSealer> sealer);

  const SecretSealer& sealer() const { return *_sealer; }

  // Called by the adapters: a record of the type, under the owner key, read with a plain secret;
  // and a record sealed and written.
  void notePlainRead(int typeId, const QString& owner);
  void noteSealedWrite(int typeId, const QString& owner);

  // The owners whose latest stored form read still holds a plain secret.
  QStringList plainOwners(int typeId) const;
  // True once after a record read in plain form was written sealed: its box still holds the
  // plain frame until it is compacted.
  bool takeCompactionDue(int typeId);

 private:
  std::shared_ptr<const SecretSealer> _sealer;
  std::map<int, QSet<QString>> _plain;
  std::set<int> _compactionDue;
};

// The owner a record keyed by its local id binds its sealed values to: that id's decimal text, read
// from the body's entries before the fields take them; none when the entry is absent or not a
// whole number (the field's own rule then reports it).
[[nodiscard]] std::optional<QString> idSealOwner(const std::map<int, stowbin::Value>& table,
                                                 int number);

}  // namespace tzm
