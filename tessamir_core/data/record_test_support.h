// Helpers shared by the record tests: every record's adapter in a real registry, bodies through
// it, captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <ctime>
#include <vector>

#include "stowbin/stowbin_testing.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const char* text) {
  const QByteArray b = QByteArray::fromHex(QByteArray(text));
  return Bytes(b.begin(), b.end());
}

inline std::shared_ptr<const SecretSealer> testSealer(char fill = 'k') {
  return std::make_shared<SecretSealer>(QByteArray(SecretSealer::kKeyBytes, fill));
}
inline std::shared_ptr<RecordSealing> testSealing(char fill = 'k') {
  return std::make_shared<RecordSealing>(testSealer(fill));
}

// The bytes a value takes in a box (type code included).
inline Bytes storedBytes(const stowbin::TypeRegistryImpl& registry, const stowbin::Value& value) {
  stowbin::BinaryWriterImpl writer(registry);
  writer.write(value);
  auto b = writer.toBytes();
  return Bytes(b.begin(), b.end());
}

inline stowbin::Value readStored(const stowbin::TypeRegistryImpl& registry, const Bytes& bytes) {
  stowbin::BinaryReaderImpl reader(bytes, registry);
  stowbin::Value v = reader.read();
  EXPECT_EQ(reader.availableBytes(), 0u);
  return v;
}

// A registry with every record's adapter, as the main store registers them, sealing secrets
// under the given data key.
struct SealedRegistry {
  explicit SealedRegistry(std::shared_ptr<const SecretSealer> sealer = testSealer())
      : sealing(std::make_shared<RecordSealing>(std::move(sealer))) {
    registerRecordAdapters(registry, sealing);
  }
  template <class R>
  Bytes stored(const R& record) const {
    return storedBytes(registry, stowbin::Value(std::make_shared<R>(record)));
  }
  template <class R>
  std::shared_ptr<R> read(const Bytes& bytes) const {
    return readStored(registry, bytes).typed<R>();
  }

  std::shared_ptr<RecordSealing> sealing;
  stowbin::TypeRegistryImpl registry;
};

// One such registry for the tests that do not look at sealing.
inline const stowbin::TypeRegistryImpl& recordRegistry() {
  static const SealedRegistry shared;
  return shared.registry;
}

// Routes Zlog::log() into the log list for the lifetime of the object.
class CapturedZlog {
 public:
  CapturedZlog() : _previous(Zlog::log()) {
    Zlog::clearLogList();
    Zlog::setLog(std::make_shared<Logger>(std::make_shared<DeviceLogFilter>(),
                                          std::make_shared<PrettyPrinter>(false, false),
                                          std::make_shared<ConsoleOutputFix>()));
  }
  ~CapturedZlog() {
    Zlog::setLog(_previous);
    Zlog::clearLogList();
  }
  QStringList lines() const { return Zlog::logList(); }

 private:
  LoggerPtr _previous;
};

// Runs with TZ set to a zone (local date-times follow it), and puts the old one back.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    ::tzset();
  }
  ~LocalZone() {
    if (_had) {
      qputenv("TZ", _old);
    } else {
      qunsetenv("TZ");
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  QByteArray _old;
  bool _had;
};

}  // namespace tzm::test
