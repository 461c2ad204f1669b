// Helpers shared by the record tests: bodies through a real registry, captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "stowbin/stowbin_testing.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const char* text) {
  const QByteArray b = QByteArray::fromHex(QByteArray(text));
  return Bytes(b.begin(), b.end());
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

}  // namespace tzm::test
