// What the fuzz targets over Qt code share: the application object their coroutines need, and
// the fuzzer's bytes as Qt's byte array.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

namespace tzm::fuzz {

// Once per process, from LLVMFuzzerInitialize: QCoro's waits run an event loop, which needs it.
inline void startApplication(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace tzm::fuzz
