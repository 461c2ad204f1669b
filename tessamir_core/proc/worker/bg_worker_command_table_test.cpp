// Every command a real worker process takes, as one table: the reply record a readable command
// gets, the failure pattern an unreadable one gets (the records in order, the log line, the
// failed reply's fields, the MiscError's text), and the time limit of its handler.
#include <QRegularExpression>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/proc/worker/command_failure_table.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::kReplyLimit;
using test::run;

// What the seeded worker told at its start: the ids a readable command names.
struct Seeded {
  QList<qint64> channels;  // in the seed's order
  qint64 relay = -1;
  RelayPoolData pool = RelayPoolData::blank(QString());
  QString me;
};

// A handler's time limit: how long, and where the handler reads it. A limit that depends on the
// command names the command it is computed for.
struct Limit {
  std::optional<std::chrono::milliseconds> length;
  std::function<std::chrono::milliseconds()> used = nullptr;
  const char* note = "";
};
const Limit kNone{};

struct Row {
  const char* command;
  const char* reply;
  Limit limit;
  std::function<IsoEnvelope(const Seeded&)> readable;
  QVariantMap success = {};  // fields of the built handler's reply to the readable command
};

template <class Cmd>
IsoEnvelope envelope(const Cmd& cmd) {
  return IsoEnvelope::of(cmd);
}

// The rows in the order they run: a later row may rely on an earlier one (the profile saved
// before it is deleted); the reset ends the run.
QList<Row> commandTable() {
  const auto channel = [](const Seeded& s) { return s.channels.value(0, -1); };
  return {
      // Channels
      {"UpdateChannelLifecycleCmd",
       "UpdateChannelLifecycleResult",
       kNone,
       [=](const Seeded& s) {
         UpdateChannelLifecycleCmd c;
         c.channelDbid = channel(s);
         return envelope(c);
       },
       {{"success", true}, {"deletedCount", qint64(0)}}},
      {"ReloadChannelMessagesCmd",
       "ReloadChannelMessagesResult",
       kNone,
       [=](const Seeded& s) {
         ReloadChannelMessagesCmd c;
         c.channelDbid = channel(s);
         return envelope(c);
       },
       {{"success", true}}},
      {"ClearChannelMessagesCmd",
       "ClearChannelMessagesResult",
       {5s, [] { return std::chrono::milliseconds(kNoticeSentLimit); }, "per notice flush"},
       [](const Seeded& s) {
         ClearChannelMessagesCmd c;
         c.channelDbid = s.channels.value(1, -1);
         return envelope(c);
       },
       {{"success", true}}},
      {"UpdateChannelCmd",
       "UpdateChannelResult",
       {10s, [] { return BgWorkerOptions().channelChangeLimit; }},
       [=](const Seeded& s) {
         UpdateChannelCmd c;
         c.channelDbid = channel(s);
         c.changes = {{"name", "renamed"}};
         return envelope(c);
       },
       {{"success", true}}},
      {"AddChannelCmd",
       "AddChannelResult",
       {10s, [] { return BgWorkerOptions().channelChangeLimit; }},
       [](const Seeded&) {
         return envelope(AddChannelCmd::fromObject(ChannelData::blank({.name = "added"})));
       }},
      {"RemoveChannelCmd",
       "RemoveChannelResult",
       {5s, [] { return std::chrono::milliseconds(kNoticeSentLimit); }, "per notice flush"},
       [](const Seeded& s) {
         RemoveChannelCmd c;
         c.channelDbid = s.channels.value(2, -1);
         return envelope(c);
       },
       {{"success", true}}},
      {"GetChannelDetailsCmd",
       "GetChannelDetailsResult",
       kNone,
       [=](const Seeded& s) {
         GetChannelDetailsCmd c;
         c.channelDbid = channel(s);
         return envelope(c);
       },
       {{"success", true}}},
      {"SetActiveViewingChannelsCmd",
       "SetActiveViewingChannelsResult",
       kNone,
       [=](const Seeded& s) {
         SetActiveViewingChannelsCmd c;
         c.channelDbids = {channel(s)};
         return envelope(c);
       },
       {{"success", true}}},
      {"ViewChannelCmd",
       "ViewChannelResult",
       kNone,
       [=](const Seeded& s) {
         ViewChannelCmd c;
         c.channelDbid = channel(s);
         return envelope(c);
       },
       {{"success", true}}},
      {"SetDisplayAliasCmd",
       "SetDisplayAliasResult",
       kNone,
       [=](const Seeded& s) {
         SetDisplayAliasCmd c;
         c.channelDbid = channel(s);
         c.uuid = s.me;
         c.alias = "me";
         return envelope(c);
       },
       {{"success", false}}},  // a display alias is for other members only

      // Messages
      {"SendMsgCmd",
       "SendMsgResult",
       {30s, [] { return BgWorkerOptions().sendMsgLimit; }},
       [=](const Seeded& s) {
         SendMsgCmd c;
         c.data = SendMsgData::fromObject(channel(s), MsgData("row", MsgType::text, s.me));
         return envelope(c);
       },
       {{"success", true}}},
      {"SendReactionCmd",
       "SendReactionResult",
       {15s, [] { return BgWorkerOptions().reactionLimit; }},
       [=](const Seeded& s) {
         SendReactionCmd c;
         c.channelDbid = channel(s);
         c.targetTimestamp = 1'700'000'000'000;
         c.emoji = "👍";
         c.user = s.me;
         return envelope(c);
       },
       {{"success", true}}},
      {"GetPrevMessagesCmd", "GetPrevMessagesResult", kNone,
       [=](const Seeded& s) {
         GetPrevMessagesCmd c;
         c.channelDbid = channel(s);
         c.limit = 20;
         return envelope(c);
       }},
      {"GetRecentMessagesCmd", "GetRecentMessagesResult", kNone,
       [=](const Seeded& s) {
         GetRecentMessagesCmd c;
         c.channelDbid = channel(s);
         c.count = 20;
         return envelope(c);
       }},

      // Relays and pools (the seeded relay is left as it is: the rows after these send messages)
      {"AddRelayOnlyCmd", "AddRelayOnlyResult", kNone,
       [](const Seeded&) {
         AddRelayOnlyCmd c;
         c.relayMap = RelayData::blank("row", "127.0.0.1", 1, "").toMap();
         return envelope(c);
       }},
      {"AddRelayAddPoolsCmd", "AddRelayAddPoolsResult", kNone,
       [](const Seeded&) {
         AddRelayAddPoolsCmd c;
         c.relayMap = RelayData::blank("row", "127.0.0.1", 1, "").toMap();
         return envelope(c);
       }},
      {"AddRelayPoolCmd",
       "AddRelayPoolResult",
       kNone,
       [](const Seeded&) {
         AddRelayPoolCmd c;
         c.relayPool = RelayPoolData::blank("row pool");
         return envelope(c);
       },
       {{"success", true}}},
      {"UpdateRelayPoolCmd",
       "UpdateRelayPoolResult",
       kNone,
       [](const Seeded& s) {
         UpdateRelayPoolCmd c;
         c.relayPool = s.pool;
         return envelope(c);
       },
       {{"success", true}}},
      {"SetRelayActiveCmd",
       "SetRelayActiveResult",
       kNone,
       [](const Seeded& s) {
         SetRelayActiveCmd c;
         c.relayDbid = s.relay;
         c.isActive = true;
         return envelope(c);
       },
       {{"success", true}}},
      {"ConnectRelayCmd",
       "ConnectRelayResult",
       kNone,
       [](const Seeded& s) {
         ConnectRelayCmd c;
         c.relayDbid = s.relay;
         return envelope(c);
       },
       {{"success", true}}},
      {"DisconnectRelayCmd",
       "DisconnectRelayResult",
       kNone,
       [](const Seeded&) {
         DisconnectRelayCmd c;
         c.relayDbid = 999;  // no such relay
         return envelope(c);
       },
       {{"success", false}}},

      // Sharing
      {"ShareChannelCmd",
       "ShareChannelResult",
       kNone,
       [=](const Seeded& s) {
         ShareChannelCmd c;
         c.channelDbid = channel(s);
         c.inviteCode = "5b0c3a8e-7f5e-4a51-9a57-1c4d1f0a2b3c";
         c.expirationMinutes = 10;
         c.createdAt = QDateTime::currentDateTime();
         return envelope(c);
       },
       {{"success", true}}},
      {"GetSharedChannelCmd", "GetSharedChannelResult", kNone,
       [](const Seeded&) {
         GetSharedChannelCmd c;
         c.inviteCode = "5b0c3a8e-7f5e-4a51-9a57-1c4d1f0a2b3c";
         return envelope(c);
       }},
      // Answered by IsoSharePkgResult with id 0 (the UI context waits for it by type).
      {"SetSharedChannelConfirmationCmd", "IsoSharePkgResult", kNone,
       [](const Seeded&) { return envelope(SetSharedChannelConfirmationCmd()); }},

      // Settings, profiles and debug
      {"StoreSettingsCmd", "StoreSettingsResult", kNone,
       [](const Seeded&) {
         StoreSettingsCmd c;
         c.settings = {{"isFirstRun", false}};
         return envelope(c);
       }},
      {"StoreUserSettingsCmd",
       "StoreUserSettingsResult",
       kNone,
       [](const Seeded&) {
         StoreUserSettingsCmd c;
         c.userSettings = {{"defaultSortOrder", 1}};
         return envelope(c);
       },
       {{"success", true}}},
      {"SetDeveloperModeCmd",
       "SetDeveloperModeResult",
       kNone,
       [](const Seeded&) {
         SetDeveloperModeCmd c;
         c.isDeveloperMode = true;
         return envelope(c);
       },
       {{"success", true}}},
      {"SaveChatProfileCmd",
       "SaveChatProfileResult",
       kNone,
       [](const Seeded&) {
         ChatProfileData profile = ChatProfileData::blank();
         profile.id = "p-row";
         profile.name = "row";
         return envelope(SaveChatProfileCmd::fromObject(profile));
       },
       {{"success", true}}},
      {"GetChatProfilesCmd", "GetChatProfilesResult", kNone,
       [](const Seeded&) { return envelope(GetChatProfilesCmd()); }},
      {"DeleteChatProfileCmd",
       "DeleteChatProfileResult",
       kNone,
       [](const Seeded&) {
         DeleteChatProfileCmd c;
         c.profileId = "p-row";
         return envelope(c);
       },
       {{"success", true}}},
      {"DebugCmd",
       "DebugResult",
       kNone,
       [](const Seeded&) {
         DebugCmd c;
         c.command = {{"command", "test"}};
         return envelope(c);
       },
       {{"success", true}, {"text", "Test command executed"}}},

      // Attachments
      {"PrepareAttachmentsCmd", "PrepareAttachmentsResult", kNone,
       [=](const Seeded& s) {
         PrepareAttachmentsCmd c;
         c.channel = channel(s);
         c.packageId = "pkg-row";
         return envelope(c);
       }},
      {"RemovePreparedAttachmentCmd", "RemovePreparedAttachmentResult", kNone,
       [=](const Seeded& s) {
         RemovePreparedAttachmentCmd c;
         c.channel = channel(s);
         c.packageId = "pkg-row";
         c.sourcePath = "/nowhere/row.txt";
         return envelope(c);
       }},
      {"DisposePreparedPackageCmd", "DisposePreparedPackageResult", kNone,
       [=](const Seeded& s) {
         DisposePreparedPackageCmd c;
         c.channel = channel(s);
         c.packageId = "pkg-row";
         return envelope(c);
       }},
      {"SendAttachmentsCmd",
       "SendAttachmentsResult",
       {45s,
        [] {
          SendAttachmentsCmd c;
          c.files = {"/nowhere/a", "/nowhere/b", "/nowhere/c"};
          return AppActionsBG::attachmentSendLimit(c).limit;
        },
        "by size (30 s + 10 s per MiB + 5 s per entry, 30..600 s): three missing files"},
       [=](const Seeded& s) {
         SendAttachmentsCmd c;
         c.channel = channel(s);
         c.package = "pkg-row";
         c.ts = 1'700'000'000'000;
         return envelope(c);
       }},
      {"CancelAttachmentTransferCmd", "CancelAttachmentTransferResult", kNone,
       [=](const Seeded& s) {
         CancelAttachmentTransferCmd c;
         c.channel = channel(s);
         c.transferId = "t-row";
         return envelope(c);
       }},
      {"RetryAttachmentTransferCmd", "RetryAttachmentTransferResult", kNone,
       [=](const Seeded& s) {
         RetryAttachmentTransferCmd c;
         c.channel = channel(s);
         c.key = 1'700'000'000'000;
         return envelope(c);
       }},
      {"DeleteAttachmentMessageCmd", "DeleteAttachmentMessageResult", kNone,
       [=](const Seeded& s) {
         DeleteAttachmentMessageCmd c;
         c.channel = channel(s);
         c.key = 1'700'000'000'000;
         return envelope(c);
       }},
      {"LoadAttachmentsMetaCmd", "LoadAttachmentsMetaResult", kNone,
       [=](const Seeded& s) {
         LoadAttachmentsMetaCmd c;
         c.channel = channel(s);
         c.key = 1'700'000'000'000;
         return envelope(c);
       }},
      {"LoadAttachmentFileCmd", "LoadAttachmentFileResult", kNone,
       [=](const Seeded& s) {
         LoadAttachmentFileCmd c;
         c.channel = channel(s);
         c.file = "row.bin";
         return envelope(c);
       }},
      {"LoadAttachmentThumbnailCmd", "LoadAttachmentThumbnailResult", kNone,
       [=](const Seeded& s) {
         LoadAttachmentThumbnailCmd c;
         c.channel = channel(s);
         c.thumb = "row.thumb";
         return envelope(c);
       }},
      {"ExportAttachmentToTempCmd", "ExportAttachmentToTempResult", kNone,
       [=](const Seeded& s) {
         ExportAttachmentToTempCmd c;
         c.channel = channel(s);
         c.file = "row.bin";
         c.name = "row.txt";
         return envelope(c);
       }},

      // Last: the reset deletes every store.
      {"ResetAppCmd",
       "ResetAppResult",
       kNone,
       [](const Seeded&) { return envelope(ResetAppCmd()); },
       {{"success", true}}},
  };
}

// A value of the wrong kind for a field of type T: reading it fails.
template <class T>
QVariant wrongKind() {
  if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::optional<QString>>) {
    return QVariantList{};
  } else if constexpr (std::is_same_v<T, QStringList>) {
    return QVariantList{QVariantMap{}};
  } else {
    return QStringLiteral("x");
  }
}

// Every command type's payload with each field of the wrong kind; none for a command without
// fields (nothing in it can be unreadable).
QHash<QString, std::optional<QVariantMap>> unreadablePayloads() {
  QHash<QString, std::optional<QVariantMap>> out;
  IsoCommandTypes::forEach([&]<class R>() {
    QVariantMap payload;
    std::apply(
        [&](const auto&... field) {
          ((payload[QString::fromLatin1(field.key)] =
                wrongKind<std::remove_cvref_t<decltype(R().*(field.member))>>()),
           ...);
        },
        R::fields());
    out.insert(QString::fromLatin1(R::kTypeName),
               payload.isEmpty() ? std::nullopt : std::optional(payload));
  });
  return out;
}

class CommandTableWorkerTest : public test::SeededWorkerTest {
 protected:
  qint64 nextId = 1000;

  // What the worker sent for the command: the records with its id (and, for a reply that is
  // waited for by type, that record with id 0), in arrival order, and the log lines since it was
  // sent. Collected once the first answer came and a probe sent after it was answered: a
  // handler sends its failure records together, so all of them are in by then.
  struct Answer {
    QList<IsoEnvelope> records;
    QStringList logs;
  };
  Answer answer(IsoEnvelope command, const QString& idZeroReply) {
    command.id = ++nextId;
    const qsizetype from = host.receivedCount();
    host.send(command);
    const auto first = run(host.waitFor(
        [&](const IsoEnvelope& r) {
          return (r.id == command.id && !r.is<BgLogMessage>()) ||
                 (!idZeroReply.isEmpty() && r.type == idZeroReply && r.id == 0);
        },
        kReplyLimit, from));
    EXPECT_TRUE(first) << command.type.toStdString() << " was not answered";
    KnockKnockCmd probe;
    probe.id = ++nextId;
    EXPECT_TRUE(run(host.request(IsoEnvelope::of(probe), kReplyLimit)));
    Answer out;
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = from; i < got.size(); ++i) {
      if (got[i].is<BgLogMessage>()) {
        out.logs.append(got[i].as<BgLogMessage>().line);
      } else if (got[i].id == command.id ||
                 (!idZeroReply.isEmpty() && got[i].type == idZeroReply && got[i].id == 0)) {
        out.records.append(got[i]);
      }
    }
    return out;
  }

  // The failure pattern of the command's handler: the records in order, the failed reply's
  // fields, the MiscError's text and the log line (or none).
  static void expectPattern(const Row& row, const QVariantMap& command, const Answer& got,
                            const std::function<bool(const QString&)>& errorMatches) {
    const test::FailurePatternRow pattern = test::handlerFailurePatterns().value(row.command);
    QString order;
    for (const IsoEnvelope& r : got.records) order += r.is<MiscError>() ? "M" : "R";
    EXPECT_EQ(order, QString::fromLatin1(pattern.order));
    QString error;
    for (const IsoEnvelope& r : got.records) {
      if (!r.is<MiscError>()) continue;
      const QString text = r.as<MiscError>().error;
      const QString head = "[" + QString::fromLatin1(row.command) + "] ";
      EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
      error = text.mid(head.size());
    }
    for (const IsoEnvelope& r : got.records) {
      if (r.is<MiscError>()) continue;
      EXPECT_EQ(r.type, row.reply);
      if (r.type == "IsoSharePkgResult") {
        EXPECT_EQ(r.payload, IsoSharePkgResult().toMap());
        continue;
      }
      // Without a MiscError the error's text shows only where the reply carries it.
      if (error.isEmpty()) error = r.payload.value("error").toString();
      if (error.isEmpty() && r.is<DebugResult>()) error = r.payload.value("text").toString().mid(7);
      test::expectFailedForm(row.command, r, command, error);
    }
    const QString handler = QString::fromLatin1(pattern.handler);
    const QStringList full = got.logs.filter("[PBGi] " + handler + " error: ");
    const QStringList brief = got.logs.filter("[PBGi] " + handler + "() error: ");
    const QString log = QString::fromLatin1(pattern.log);
    EXPECT_EQ(full.size(), log == "L" ? 1 : 0);
    EXPECT_EQ(brief.size(), log == "S" ? 1 : 0);
    for (const QString& line : full + brief) {
      EXPECT_TRUE(line.startsWith("[ERROR]")) << line.toStdString();
      EXPECT_TRUE(errorMatches(line)) << line.toStdString();
    }
    if (!error.isEmpty()) EXPECT_TRUE(errorMatches(error)) << error.toStdString();
  }

  Seeded seededIds(const IsoInitResult& init) {
    Seeded s;
    for (const QVariantMap& map : init.channelList()) {
      s.channels.append(ChannelStateUI::fromMap(map).dbid);
    }
    s.me = init.myselfData().user->uuid;
    const auto at = run(host.waitFor(isType<IsoRelayState>, kReplyLimit));
    EXPECT_TRUE(at);
    if (!at) return s;
    const IsoRelayState state = host.received()[*at].as<IsoRelayState>();
    s.relay = RelayStateUI::fromMap(state.relays.value(0)).relayData->dbid;
    s.pool = *RelayPoolUI::fromMap(state.relayPools.value(0)).relayPoolData;
    return s;
  }
};

TEST_F(CommandTableWorkerTest, EveryCommandGetsItsReplyItsFailurePatternAndItsLimit) {
  const QList<Row> rows = commandTable();
  const auto unreadable = unreadablePayloads();

  // One row per command the handlers take; the table of failure patterns has them all.
  QSet<QString> listed;
  for (const Row& row : rows) listed.insert(row.command);
  QSet<QString> handled;
  IsoCommandTypes::forEach([&]<class R>() { handled.insert(QString::fromLatin1(R::kTypeName)); });
  handled -= QSet<QString>{"KnockKnockCmd", "CleanupTempAttachmentsCmd", "CloseCmd"};
  ASSERT_EQ(listed, handled);
  ASSERT_EQ(rows.size(), handled.size()) << "a command listed twice";
  for (const QString& type : handled) {
    EXPECT_TRUE(test::handlerFailurePatterns().contains(type)) << type.toStdString();
  }

  // The limits the handlers use are the table's.
  for (const Row& row : rows) {
    if (row.limit.used) {
      EXPECT_EQ(row.limit.used(), row.limit.length) << row.command << " " << row.limit.note;
    }
  }

  const Seeded seeded = seededIds(startAndInit());
  ASSERT_EQ(seeded.channels.size(), 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const QString idZeroReply =
        QString::fromLatin1(row.reply) == "IsoSharePkgResult" ? row.reply : QString();

    // Unreadable: the failure pattern, with the reading's error. Read before the readable
    // command runs, so the reset row's own failure comes before the reset.
    if (const std::optional<QVariantMap> payload = unreadable.value(row.command)) {
      const Answer got = answer({row.command, 0, *payload}, idZeroReply);
      // Nothing of the command was read: its failed reply holds only defaults.
      expectPattern(row, QVariantMap(), got,
                    [](const QString& text) { return text.contains("Field "); });
    }

    // Readable: the handler's reply.
    const IsoEnvelope good = row.readable(seeded);
    ASSERT_EQ(good.type, row.command);
    const Answer got = answer(good, idZeroReply);
    EXPECT_EQ(got.records.size(), 1) << "one reply and no MiscError";
    if (got.records.isEmpty()) continue;
    const IsoEnvelope& reply = got.records[0];
    EXPECT_EQ(reply.type, row.reply);
    for (auto it = row.success.cbegin(); it != row.success.cend(); ++it) {
      EXPECT_EQ(reply.payload.value(it.key()), it.value()) << it.key().toStdString();
    }
  }
}

}  // namespace
}  // namespace tzm
