// Secrets at rest over a whole session of two members: channels made, one shared, messages sent
// both ways, restarts and compactions. No file of either data directory, and no log line, holds
// a channel uuid, the invite code, a relay token or key bytes in plain form.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "tessamir_core/data/secrets_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"

namespace tzm::pipeline_test {
namespace {

const QString kInviteCode = QStringLiteral("6b1e9f3a-0c4d-4e8b-a27f-5d3c9e1b8a60");

struct Secret {
  QString what;
  QByteArray bytes;
  bool isKey = false;  // also looked for as the plain list of integers a box would hold
};

class SecretsAtRestScanTest : public PipelineTest {
 protected:
  // Everything secret the members hold now: texts, and the key material of every ratchet state.
  QList<Secret> secrets() {
    QList<Secret> out{{"channel uuid", kChannelUuid.toUtf8()},
                      {"second channel uuid", kChannel2Uuid.toUtf8()},
                      {"invite code", kInviteCode.toUtf8()},
                      {"relay token", test::kRestartToken}};
    for (Member* m : {&alice, &bob}) {
      for (const QString& channel : {kChannelUuid, kChannel2Uuid}) {
        for (const auto& s : run(m->store->ratchetStateManager->listForChannel(channel))) {
          out.append({"root key", s->rootKey, true});
          out.append({"chain key", s->chainKey, true});
          for (const auto& [counter, key] : s->checkpoints) out.append({"checkpoint", key, true});
          if (s->dhPrivateKey) out.append({"X25519 private key", *s->dhPrivateKey, true});
        }
      }
      QDirIterator keys(m->dir.path() + "/keys", QDir::Files);
      while (keys.hasNext()) {
        QFile f(keys.next());
        if (f.open(QIODevice::ReadOnly)) out.append({"data key", f.readAll(), true});
      }
    }
    return out;
  }

  // Every file of both data directories and every log line, looked through for each secret.
  void scan(const char* when) {
    const QList<Secret> all = secrets();
    ASSERT_GT(all.size(), 12) << when;
    int files = 0;
    for (Member* m : {&alice, &bob}) {
      QDirIterator it(m->dir.path() + "/data", QDir::Files | QDir::Hidden,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        for (const Secret& s : all) {
          const bool found =
              s.isKey ? test::holdsSecret(*m->db, bytes, s.bytes)
                      : bytes.contains(s.bytes) ||
                            bytes.contains(QByteArray(
                                reinterpret_cast<const char*>(QString::fromUtf8(s.bytes).utf16()),
                                s.bytes.size() * 2));
          EXPECT_FALSE(found) << when << ": " << s.what.toStdString() << " in "
                              << f.fileName().toStdString();
        }
      }
    }
    EXPECT_GT(files, 20) << when;
    const QString lines = logText();
    for (const Secret& s : all) {
      EXPECT_FALSE(lines.contains(QString::fromLatin1(s.bytes.toHex())) ||
                   (!s.isKey && lines.contains(QString::fromUtf8(s.bytes))))
          << when << ": " << s.what.toStdString() << " in a log line";
    }
  }

  void compactEveryOpenBox(Member& m) {
    run(m.store->ratchetStateManager->open());
    for (const QString& file : QDir(m.dir.path() + "/data").entryList({"*.stowbin"})) {
      const auto box = m.db->getBoxWithoutCheckInternal(file.chopped(8).toStdString());
      if (box && box->isOpen()) box->compact();
    }
  }

  void exchange(int fromAlice, int fromBob) {
    for (int i = 0; i < fromAlice; ++i) {
      ASSERT_EQ(bob.receive(alice.send(QStringLiteral("to bob %1").arg(i))), true);
    }
    for (int i = 0; i < fromBob; ++i) {
      ASSERT_EQ(alice.receive(bob.send(QStringLiteral("to alice %1").arg(i))), true);
    }
  }

  Member alice;
  Member bob;
};

TEST_F(SecretsAtRestScanTest, NoFileNorLogLineHoldsASecretAcrossRestartsAndCompactions) {
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  // A second channel, a relay with its token, and an invite for the first channel.
  const auto second = alice.ensureChannel(kChannel2Uuid, QStringLiteral("second"));
  ASSERT_TRUE(second);
  ASSERT_TRUE(run(alice.store->addRelay(std::make_shared<RelayData>(
      RelayData::blank("relay", "relay.example", 443, QString::fromLatin1(test::kRestartToken))))));
  auto invite = std::make_shared<ChannelShareInviteData>();
  invite->channelDbid = alice.channel->dbid;
  invite->uuid = kInviteCode;
  invite->shareType = ShareType::singlePerson;
  invite->expirationMinutes = 60;
  invite->createdAt = QDateTime::currentDateTime();
  alice.channel->shareInvites = QList<std::shared_ptr<ChannelShareInviteData>>{invite};
  ASSERT_TRUE(run(alice.store->storeChannel(alice.channel)));

  // Across an asymmetric step of the ratchet (every 50 messages), both ways.
  exchange(55, 3);
  const std::size_t sent = alice.net.sent.size();
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("elsewhere"), false, second));
  ASSERT_TRUE(waitUntil([&] { return alice.net.sent.size() > sent; }));
  scan("after the session");

  ASSERT_NO_FATAL_FAILURE(alice.restart());
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  exchange(2, 2);
  ASSERT_TRUE(alice.store->channels().value(alice.channel->dbid)->shareInvites);
  EXPECT_EQ((*alice.store->channels().value(alice.channel->dbid)->shareInvites)[0]->uuid,
            kInviteCode);
  scan("after a restart");

  compactEveryOpenBox(alice);
  compactEveryOpenBox(bob);
  scan("after a compaction");

  ASSERT_NO_FATAL_FAILURE(alice.restart());
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  exchange(1, 1);
  scan("after a restart of the compacted directories");
}

}  // namespace
}  // namespace tzm::pipeline_test
