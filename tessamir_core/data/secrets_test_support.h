// What the secrets-at-rest tests share: fixed records with distinctive secrets, and a frame file
// standing in for a box file until the boxes land (the same frames a box appends).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/binary_writer_impl.h"
#include "tessamir_core/data/relay_test_support.h"

namespace tzm::test {

inline const QByteArray kRestartToken = "relay-token-5e1f0c9a";

inline RelayData restartRelay() {
  RelayData r(2, "relay", "relay.example", 8443, QString::fromLatin1(kRestartToken), 60, "cuid");
  r.alias = QStringLiteral("Teal Otter");
  r.lastConnected = QDateTime::fromMSecsSinceEpoch(1700000000000);
  return r;
}

// Each key one distinctive byte repeated.
inline RatchetState restartState() {
  RatchetState s(ByteValues(32, '\xa1'), ByteValues(32, '\xb2'), "chan", "me");
  s.checkpoints.insert(0, ByteValues(32, '\xc3'));
  s.checkpoints.insert(500, ByteValues(32, '\xd4'));
  s.dhPrivateKey = ByteValues(32, '\xe5');
  s.dhPublicKey = ByteValues(32, '\x16');
  s.asymmetricRatchetPublicKeys.insert(500, ByteValues(32, '\x27'));
  s.lastSentCounter = 501;
  return s;
}

inline QList<QByteArray> restartSecrets() {
  return {kRestartToken,          QByteArray(32, '\xa1'), QByteArray(32, '\xb2'),
          QByteArray(32, '\xc3'), QByteArray(32, '\xd4'), QByteArray(32, '\xe5')};
}

// The frames a box would append for these entries.
inline QByteArray framesOf(const stowbin::TypeRegistryImpl& registry,
                           const std::vector<std::pair<stowbin::Key, stowbin::Value>>& entries) {
  stowbin::BinaryWriterImpl writer(registry);
  for (const auto& [key, value] : entries) writer.writeFrame(stowbin::Frame(key, value));
  const auto bytes = writer.toBytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

inline std::vector<stowbin::Frame> readFrames(const stowbin::TypeRegistryImpl& registry,
                                              const QByteArray& bytes) {
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
  stowbin::BinaryReaderImpl reader(span, registry);
  std::vector<stowbin::Frame> frames;
  while (reader.availableBytes() > 0) {
    auto frame = reader.readFrame(false, static_cast<std::int64_t>(reader.offset()));
    if (!frame) break;
    frames.push_back(std::move(*frame));
  }
  return frames;
}

// Whether the secret appears in the bytes as itself or, for keys, as the plain list of integers
// a writer without sealing stores.
inline bool holdsSecret(const stowbin::TypeRegistryImpl& registry, const QByteArray& bytes,
                        const QByteArray& secret) {
  if (bytes.contains(secret.left(16))) return true;
  const Bytes asList = storedBytes(registry, FieldCodec<ByteValues>::toValue(ByteValues(secret)));
  return bytes.contains(QByteArray(reinterpret_cast<const char*>(asList.data()) + 5, 8 * 4));
}

// Runs one test of this binary in a new process, with the environment variable set; the new
// process reads back what this one wrote. True when that test passed.
inline bool runInNewProcess(const char* testName, const char* envName, const QString& envValue,
                            QString* output) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(envName), envValue);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + QString::fromLatin1(testName)});
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
  }
  *output = QString::fromLocal8Bit(child.readAll());
  return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
         output->contains(QStringLiteral("[  PASSED  ] 1 test"));
}

}  // namespace tzm::test
