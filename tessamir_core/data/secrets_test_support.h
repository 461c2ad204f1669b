// What the secrets-at-rest tests share: fixed records with distinctive secrets, box files, and a
// way to read them back from a new process.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "stowbin/stowbin_testing.h"
#include "tessamir_core/data/channel_data.h"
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

// The writer of ratchet states before channels were sealed: keys sealed and bound to
// channel + "_" + sender, the channel in plain text (and states keyed by that text in their box).
class LegacyRatchetStateAdapter final : public stowbin::TypeAdapter<RatchetState> {
 public:
  explicit LegacyRatchetStateAdapter(std::shared_ptr<const SecretSealer> sealer)
      : stowbin::TypeAdapter<RatchetState>(RatchetState::kTypeId), _sealer(std::move(sealer)) {}
  std::shared_ptr<RatchetState> read(stowbin::BinaryReader&) override {
    throw std::logic_error("writes only");
  }
  void write(stowbin::BinaryWriter& writer, const RatchetState& s) override {
    auto seal = [&](const QByteArray& key, const QString& field) {
      return stowbin::Value(
          toStdString(_sealer->seal(key, {RatchetState::kTypeId, field, s.stowbinKey()})));
    };
    RatchetState::schema().write(writer, s, [&](int number, stowbin::Value value) {
      switch (number) {
        case 0:
          return seal(s.rootKey, QStringLiteral("rootKey"));
        case 1:
          return seal(s.chainKey, QStringLiteral("chainKey"));
        case 8:
          return s.dhPrivateKey ? seal(*s.dhPrivateKey, QStringLiteral("dhPrivateKey"))
                                : stowbin::Value();
        case 5: {
          stowbin::ValueMap sealed;
          for (const auto& [counter, key] : s.checkpoints) {
            sealed.set(stowbin::Value(static_cast<std::int64_t>(counter)),
                       seal(key, "checkpoints[" + QString::number(counter) + "]"));
          }
          return stowbin::Value(std::move(sealed));
        }
        default:
          return value;
      }
    });
  }

 private:
  std::shared_ptr<const SecretSealer> _sealer;
};

// The writers of a data directory from before channels, invite codes and ratchet channels were
// sealed: channels and invites in plain form, relays and ratchet keys sealed under `sealer`.
inline void registerLegacyAdapters(stowbin::TypeRegistryImpl& registry,
                                   const std::shared_ptr<const SecretSealer>& sealer) {
  auto sealing = std::make_shared<RecordSealing>(sealer);
  registry.registerAdapter<SomebodyData>(
      std::make_shared<RecordAdapter<SomebodyData>>(SomebodyData::kTypeId));
  registry.registerAdapter<ChannelData>(
      std::make_shared<RecordAdapter<ChannelData>>(ChannelData::kTypeId));
  registry.registerAdapter<CCCData>(std::make_shared<RecordAdapter<CCCData>>(CCCData::kTypeId));
  registry.registerAdapter<MediaSettingsData>(
      std::make_shared<RecordAdapter<MediaSettingsData>>(MediaSettingsData::kTypeId));
  registry.registerAdapter<ChannelShareInviteData>(
      std::make_shared<RecordAdapter<ChannelShareInviteData>>(ChannelShareInviteData::kTypeId));
  registry.registerAdapter<EnumValue<ShareType>>(
      std::make_shared<EnumAdapter<ShareType>>(record_type_id::kShareType));
  registry.registerAdapter<RelayData>(
      std::make_shared<RelayDataAdapter>(RelayData::kTypeId, sealing));
  registry.registerAdapter<RatchetState>(std::make_shared<LegacyRatchetStateAdapter>(sealer));
}

struct LegacyRegistry {
  explicit LegacyRegistry(const std::shared_ptr<const SecretSealer>& sealer) {
    registerLegacyAdapters(registry, sealer);
  }
  stowbin::TypeRegistryImpl registry;
};

// One box's file through the engine's file backend and key index, the way a box drives them
// (the box objects themselves are not here yet): puts append frames, compact rewrites the live
// ones. A lazy box decodes values when they are read, an in-memory one when it opens.
class BoxFile {
 public:
  BoxFile(const QString& home, const std::string& name, const stowbin::TypeRegistryImpl& registry,
          bool lazy)
      : _box(name), _keystore(&_box) {
    _backend = stowbin::BackendManager::select().open(name, home.toStdString());
    _backend->initialize(registry, _keystore, lazy);
  }
  ~BoxFile() { _backend->close(); }

  void put(stowbin::Key key, stowbin::Value value) {
    std::vector<stowbin::FramePtr> batch{
        std::make_shared<stowbin::Frame>(std::move(key), std::move(value))};
    if (!_keystore.beginTransaction(batch)) return;
    _backend->writeFrames(batch);
    _keystore.commitTransaction();
  }
  stowbin::Value get(const stowbin::Key& key) {
    const stowbin::FramePtr frame = _keystore.get(key);
    if (!frame) return {};
    return frame->lazy ? _backend->readValue(*frame) : frame->value.value_or(stowbin::Value());
  }
  std::vector<stowbin::Key> keys() const {
    return {_keystore.getKeys().begin(), _keystore.getKeys().end()};
  }
  void compact() {
    _backend->setCompactionFlag();
    _backend->compact({_keystore.frames().begin(), _keystore.frames().end()});
  }
  QByteArray fileBytes() const {
    QFile f(QString::fromStdString(_backend->dataFile().string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  stowbin::test::FakeBox _box;
  stowbin::Keystore _keystore;
  std::unique_ptr<stowbin::StorageBackendVm> _backend;
};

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
