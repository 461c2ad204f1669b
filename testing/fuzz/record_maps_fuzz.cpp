// Feeds arbitrary JSON objects to the readers of the record maps another device sends in a share
// package: a channel, a relay and a relay pool. Each must give a record or one of its errors,
// never crash; and a record it reads must store in a box and read back the same, so nothing a
// peer sends can leave a record behind that corrupts or fails its box. The sender's texts reach
// the log only escaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"
#include "stowbin/stowbin_testing.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/data/secret_sealer.h"
#include "tessamir_core/utilz/json_text.h"

namespace {

using namespace tzm;

const stowbin::TypeRegistryImpl& registry() {
  static const auto* shared = [] {
    auto* r = new stowbin::TypeRegistryImpl();
    registerRecordAdapters(*r, std::make_shared<RecordSealing>(std::make_shared<SecretSealer>(
                                   QByteArray(SecretSealer::kKeyBytes, 'k'))));
    return r;
  }();
  return *shared;
}

// A box holds every integer as a double: from 2^53 on, the value read back is rounded.
QVariant asStored(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
      const qint64 i = v.toLongLong();
      constexpr qint64 kExact = qint64{1} << 53;
      if (i >= kExact || i <= -kExact)
        return i > 0 ? QStringLiteral("+inexact") : QStringLiteral("-inexact");
      return v;
    }
    case QMetaType::QVariantList: {
      QVariantList out;
      for (const QVariant& e : v.toList()) out.append(asStored(e));
      return out;
    }
    case QMetaType::QVariantMap: {
      QVariantMap out = v.toMap();
      for (auto it = out.begin(); it != out.end(); ++it) *it = asStored(*it);
      return out;
    }
    default:
      return v;
  }
}

// The box keeps every field but a relay's priority key, which lives only in packages; a relay
// stored without an alias gets a generated one when it is read.
template <class R>
bool sameAfterStoring(const R& record, const R& back) {
  QVariantMap sent = record.toMap();
  QVariantMap read = back.toMap();
  if constexpr (std::is_same_v<R, RelayData>) {
    sent.remove(QStringLiteral("priorityId"));
    read.remove(QStringLiteral("priorityId"));
    if (!record.alias) read.insert(QStringLiteral("alias"), QVariant());
  }
  return jsontext::encode(asStored(sent)) == jsontext::encode(asStored(read));
}

template <class R>
void readAndStore(const QVariantMap& map, R (*read)(const QVariantMap&)) {
  std::shared_ptr<R> record;
  try {
    record = std::make_shared<R>(read(map));
  } catch (const std::exception&) {
    return;
  }

  stowbin::BinaryWriterImpl writer(registry());
  writer.write(stowbin::Value(record));
  const auto span = writer.toBytes();
  const std::vector<std::uint8_t> stored(span.begin(), span.end());
  stowbin::BinaryReaderImpl reader(stored, registry());
  const std::shared_ptr<R> back = reader.read().template typed<R>();
  if (!back || reader.availableBytes() != 0) std::abort();
  if (!sameAfterStoring(*record, *back)) std::abort();
  // What this side writes, the other side reads.
  try {
    (void)read(jsontext::decodeObject(jsontext::encode(QVariant(record->toMap()))));
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QVariantMap map;
  try {
    map = jsontext::decodeObject(fuzz::bytesOf(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  const fuzz::LogLines log;
  readAndStore<ChannelData>(map, &ChannelData::fromSharedMap);
  readAndStore<RelayData>(map, &RelayData::fromMap);
  readAndStore<RelayPoolData>(map, &RelayPoolData::fromMap);
  // The sender's texts reach the log only escaped.
  if (log.anyForged()) std::abort();
  return 0;
}
