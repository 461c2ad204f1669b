// The view models the worker sends to the UI: their map forms, the display order of messages
// and its deferred merge, members, transfer progress, avatar colours and mood labels.
#include <gmock/gmock.h>

#include <QDateTime>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

// The body stays "hello" so that the text-form check can look for it. The ms argument becomes the
// message time, which the later removal and lookup tests use as their key, so they pass small
// distinct values such as 1, 2 and 3.
MsgData msg(QString user = "u1", qint64 ms = 1'700'000'000'000, MsgType type = MsgType::text) {
  return MsgData("hello", type, std::move(user), QDateTime::fromMSecsSinceEpoch(ms));
}

// The table in TheComparisonOnATable fills this by position, so the field order matters: {9, 1, 1,
// {}} is sequence 9 of relay 1 with clock 1 and no local number. An unset field stands for a
// message that lacks that piece of ordering data.
struct OrderMeta {
  std::optional<qint64> relaySeq, relayDbid, lc, local;
  QString user = "u";
};
MsgData ordered(const OrderMeta& m) {
  // The argument order differs from the field order above: the local number goes first, then the
  // relay sequence and the relay dbid.
  MsgData d = msg(m.user).withOrderingMetadata(m.local, m.relaySeq, m.relayDbid);
  d.logicalClock = m.lc;
  return d;
}

TEST(AvatarColour, HuesGiveTheirColours) {
  struct Case {
    int hue;
    quint32 argb;
  };
  // Expected values follow from a high channel of 0xD9 (217) and a low one of 0x77 (119). Hue 30
  // puts green halfway, at 168 or 0xA8. Hue 359 lies one degree short of pure red, so blue is 119
  // + 98/60, about 120.6, and rounds to 0x79.
  for (const Case& c : {Case{0, 0xFFD97777}, Case{30, 0xFFD9A877}, Case{120, 0xFF77D977},
                        Case{240, 0xFF7777D9}, Case{359, 0xFFD97779}}) {
    EXPECT_EQ(SomebodyStateUI::_hsvToArgb(c.hue), c.argb) << "hue " << c.hue;
  }
  for (int i = 0; i < 50; ++i) {
    // The call takes no hue, so the loop checks what must hold for whichever colour comes back:
    // the top byte, alpha, is 0xFF.
    const quint32 v = SomebodyStateUI::generateAvatarColorValue();
    EXPECT_EQ(v >> 24, 0xFFu);
  }
}

TEST(ChannelStyle, TheTwelveMoodLabelsInOrder) {
  EXPECT_EQ(ChannelStyleUI().styleData.moodLabels,
            (QStringList{"bro!!!", "bro!", "bro.", "broooohu", "braa", "bro", "brozzz", "broooho",
                         "braah!", "brooh!!!", "b-ro...", "bbbrrroo"}));
}

TEST(MsgDataUIMap, OnlyWhatIsSetCrossesAndComesBack) {
  MsgDataUI plain(msg());
  // QVariantMap sorts its keys, so the expected lists are alphabetical whatever order toMap fills
  // them in. "me" is written even when false, while empty reactions and an unset sendFailed are
  // left out.
  EXPECT_EQ(plain.toMap().keys(), (QStringList{"me", "msgData"}));

  MsgDataUI full(msg().withOrderingMetadata(4, 9, 2));
  full.me = true;
  full.sendFailed = true;
  full.reactions.insert("👍", {"u1", "u2"});
  const QVariantMap map = full.toMap();
  EXPECT_EQ(map.keys(), (QStringList{"me", "msgData", "reactions", "sendFailed"}));
  const MsgDataUI back = MsgDataUI::fromMap(map);
  EXPECT_EQ(back.msgData, full.msgData);
  EXPECT_TRUE(back.me);
  EXPECT_TRUE(back.sendFailed);
  // The map has no key for isSent, so the true comes from fromMap's own default.
  EXPECT_TRUE(back.isSent);
  EXPECT_EQ(back.reactions, full.reactions);
  EXPECT_EQ(back.toMap(), map);

  // Both a missing message and one of the wrong type must throw, as a view model without its
  // message has nothing to fall back on.
  EXPECT_THROW(MsgDataUI::fromMap({{"me", true}}), RecordTypeError);
  EXPECT_THROW(MsgDataUI::fromMap({{"msgData", 3}}), RecordTypeError);
}

TEST(MsgDataUIMap, HeaderAndAliasRules) {
  for (MsgType t : {MsgType::alias_response, MsgType::system, MsgType::decrypt_error,
                    MsgType::alias, MsgType::reaction}) {
    EXPECT_FALSE(MsgDataUI(msg("u", 1, t)).showHeader()) << msgTypeName(t).toStdString();
  }
  EXPECT_TRUE(MsgDataUI(msg()).showHeader());

  MsgDataUI m(msg("sender-uuid"));
  // The name is resolved in steps: without a linked sender, or with one that has no alias, the
  // user id of the message shows. Then alias replaces it, and alias2 wins over alias.
  EXPECT_EQ(m.alias(), "sender-uuid");
  m.sender = std::make_shared<SomebodyStateUI>("sender-uuid");
  EXPECT_EQ(m.alias(), "sender-uuid");
  m.sender->alias = "Bob";
  EXPECT_EQ(m.alias(), "Bob");
  m.sender->alias2 = "Robert";
  EXPECT_EQ(m.alias(), "Robert");
  EXPECT_FALSE(m.toString().contains("hello")) << "no message content in the text form";
}

// Around midnights and both clock changes of a zone (Berlin, 2026: 29 March 02:00 -> 03:00,
// 25 October 03:00 -> 02:00), asked in an order that leaves days and comes back to them: each
// thread keeps the bounds of the day it worked out last.
TEST(MsgDataUI, DayKeysAreTheLocalDays) {
  // Held to the end of the test, because the expected date from Qt is read in local time and has
  // to use the same zone as the day key.
  const test::LocalZone zone("Europe/Berlin");
  const qint64 springMidnight = 1774738800000;  // 29 March 00:00 CET
  const qint64 springChange = 1774746000000;    // 29 March 03:00 CEST
  // Only 23 hours after springMidnight (82,800,000 ms), so bounds worked out as midnight plus 24
  // hours would put the first hour of 30 March into the 29th.
  const qint64 nextMidnight = 1774821600000;    // 30 March 00:00 CEST
  const qint64 autumnMidnight = 1792879200000;  // 25 October 00:00 CEST
  const qint64 secondHalfPast = 1792891800000;  // 25 October, the second 02:30 (CET)
  // This day lasts 25 hours (90,000,000 ms from autumnMidnight). The second 02:30 is therefore 3.5
  // hours after midnight, and the entry 3,600,000 ms before it is the first 02:30, with the same
  // wall time in CEST.
  const qint64 afterAutumn = 1792969200000;     // 26 October 00:00 CET
  const qint64 instants[] = {
      springChange,        springChange - 1,     springMidnight - 1,  springMidnight,
      nextMidnight - 1,    springChange + 3600,  nextMidnight,        springMidnight - 1,
      autumnMidnight,      secondHalfPast,       autumnMidnight - 1,  secondHalfPast - 3600000,
      afterAutumn - 1,     afterAutumn,          secondHalfPast,      -1,
      0,                   1700000000123,
  };
  for (const qint64 ms : instants) {
    SCOPED_TRACE(ms);
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    const MsgDataUI msg(MsgData(QStringLiteral("x"), MsgType::text, QStringLiteral("u"),
                                QDateTime::fromMSecsSinceEpoch(ms)));
    // The key is the date written as a decimal number: 29 March 2026 gives 2026 * 10000 + 3 * 100
    // + 29 = 20260329. Such keys sort in date order.
    EXPECT_EQ(msg.dayKey(), day.year() * 10000 + day.month() * 100 + day.day());
  }
}

TEST(RelayAndPoolMaps, RoundTripAndDefaults) {
  auto relay = std::make_shared<RelayData>(RelayData::blank("home", "127.0.0.1", 4000, "tok"));
  relay->dbid = 5;
  RelayStateUI r(relay, RelayConnectionStatus::error_connect, "refused");
  const RelayStateUI back = RelayStateUI::fromMap(r.toMap());
  EXPECT_EQ(back.toMap(), r.toMap());
  EXPECT_EQ(back.connState, RelayConnectionStatus::error_connect);
  EXPECT_EQ(back.lastError, "refused");
  EXPECT_FALSE(r.toString().contains("tok")) << "no access token in the text form";

  // The relay record alone is enough: a missing state reads as disconnected and a missing error as
  // empty text. Without the record there is nothing to show, so the empty map throws.
  const RelayStateUI bare = RelayStateUI::fromMap({{"relayData", relay->toMap()}});
  EXPECT_EQ(bare.connState, RelayConnectionStatus::disconnected);
  EXPECT_EQ(bare.lastError, "");
  EXPECT_THROW(RelayStateUI::fromMap({}), RecordTypeError);

  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"));
  pool->dbid = 3;
  const RelayPoolUI p(pool, true);
  EXPECT_EQ(RelayPoolUI::fromMap(p.toMap()).toMap(), p.toMap());
  EXPECT_FALSE(RelayPoolUI::fromMap({{"relayPoolData", pool->toMap()}}).isConnected);
  EXPECT_THROW(RelayPoolUI::fromMap({{"isConnected", true}}), RecordTypeError);
}

TEST(SomebodyMap, AvatarIsAlwaysEmptyAndAMissingUuidIsNamed) {
  SomebodyStateUI s("u1", "Al", std::nullopt);
  const QVariantMap map = s.toMap();
  // value() returns a null QVariant for an absent key too, so the presence of the key has to be
  // asserted before its null value means anything.
  ASSERT_TRUE(map.contains("avatar"));
  EXPECT_TRUE(map.value("avatar").isNull());
  EXPECT_EQ(SomebodyStateUI::fromMap(map).toMap(), map);
  // Unlike the relay maps, an empty map does not throw here; a fixed placeholder takes the place
  // of the uuid.
  EXPECT_EQ(SomebodyStateUI::fromMap({}).uuid, SomebodyStateUI::kMissingUuid);
  EXPECT_FALSE(SomebodyStateUI("u", "").hasAlias());
  // A single space counts as an alias here, whereas ChannelStateUI::name() passes over an alias
  // made of spaces.
  EXPECT_TRUE(SomebodyStateUI("u", " ").hasAlias());
}

// Fills the optional settings with values that can be told from defaults, so a field lost in the
// round trip shows up. The pool dbid 4 matches the pool that the test attaches, and the 123 ms in
// lastSeenDate shows whether milliseconds survive.
std::shared_ptr<ChannelData> fullChannel() {
  auto c = std::make_shared<ChannelData>(ChannelData::blank({.isAdmin = true,
                                                             .name = "chat",
                                                             .notifyAlias = "n",
                                                             .notifyEnable = true,
                                                             .relayPoolDbid = 4,
                                                             .tags = "work, Starred "}));
  c->dbid = 9;
  c->alias = "my chat";
  c->newMsgCount = 3;
  c->lastSeenDate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
  c->msgLifecycleDays = 7;
  c->media = std::make_shared<MediaSettingsData>();
  auto other = std::make_shared<SomebodyData>(SomebodyData::blank());
  other->alias = "Bo";
  c->others = {other};
  auto live = std::make_shared<ChannelShareInviteData>();
  live->uuid = "live";
  live->createdAt = QDateTime::currentDateTime();
  live->expirationMinutes = 60;
  auto old = std::make_shared<ChannelShareInviteData>();
  old->uuid = "old";
  // Created two days ago with a life of 60 minutes, so it ran out about 47 hours ago, while the
  // other invite has an hour left. The expired one goes first in the list, so keeping just the
  // first entry would fail the test.
  old->createdAt = QDateTime::currentDateTime().addDays(-2);
  old->expirationMinutes = 60;
  c->shareInvites = QList<std::shared_ptr<ChannelShareInviteData>>{old, live};
  return c;
}

TEST(ChannelStateUIMap, TheSettingsRoundTripAndNothingElseCrosses) {
  const auto data = fullChannel();
  ChannelStateUI ui = ChannelStateUI::fromChannelData(*data);
  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"));
  pool->dbid = 4;
  ui.relayPoolUI = std::make_shared<RelayPoolUI>(pool, true);
  ui.totalMsgCount = 12;
  ASSERT_EQ(ui.shareInvites().size(), 1) << "expired invites are dropped";
  EXPECT_EQ(ui.shareInvites()[0]->uuid, "live");
  ui.addMessage(std::make_shared<MsgDataUI>(msg()));

  const QVariantMap map = ui.toMap();
  // A field added to or dropped from toMap changes this count and has to be matched here. The
  // message and the live invite were put into ui to show that neither crosses: both lists are
  // empty in the copy.
  EXPECT_EQ(map.size(), 22);
  const ChannelStateUI back = ChannelStateUI::fromMap(map);
  EXPECT_EQ(back.toMap(), map);
  EXPECT_EQ(back.name(), "my chat");
  EXPECT_TRUE(back.isStarred());
  EXPECT_EQ(back.othersMap.size(), 1);
  EXPECT_EQ(back.messagesLength(), 0);
  EXPECT_TRUE(back.shareInvites().isEmpty());
  EXPECT_FALSE(ui.toString().contains(data->uuid)) << "no channel uuid in the text form";

  QVariantMap lean = map;
  lean.remove("isReadOnly");
  lean.remove("name");
  lean.remove("media");
  const ChannelStateUI defaults = ChannelStateUI::fromMap(lean);
  EXPECT_FALSE(defaults.isReadOnly);
  // Reads the stored field and not name(), because the alias "my chat" is still in the map and
  // name() would return it, hiding the placeholder.
  EXPECT_EQ(defaults._name, ChannelStateUI::kMissingName);
  EXPECT_EQ(defaults.media, nullptr);

  for (const char* required :
       {"me", "notifyAllowed", "notifyEnabled", "shareEnabled", "isAdmin", "creationDate"}) {
    // A fresh copy on each pass leaves exactly one key missing, so a throw can be put down to that
    // key.
    QVariantMap missing = map;
    missing.remove(required);
    EXPECT_THROW(ChannelStateUI::fromMap(missing), RecordTypeError) << required;
  }
  QVariantMap wrong = map;
  // A key that is present with the wrong type throws too, instead of being treated as absent.
  wrong["dbid"] = "nine";
  EXPECT_THROW(ChannelStateUI::fromMap(wrong), RecordTypeError);
}

TEST(MessageOrder, TheComparisonOnATable) {
  struct Case {
    const char* what;
    OrderMeta a, b;
    int sign;  // negative: a first
  };
  // Rows 1 and 3 differ just in the relay: with both on relay 1, sequence 9 beats 5 despite clocks
  // 1 and 50; on relays 1 and 2 the sequences can't be compared, so clock 50 wins. Equal sequences
  // on one relay end in a tie without a look at the clocks. A clock held by one side alone is
  // ignored, so local number 2 beats 1.
  const Case cases[] = {
      {"same relay: sequence decides over clocks", {9, 1, 1, {}}, {5, 1, 50, {}}, -1},
      {"same relay, equal sequences", {5, 1, 1, {}}, {5, 1, 9, {}}, 0},
      {"different relays: clocks decide", {9, 1, 1, {}}, {5, 2, 50, {}}, 1},
      {"sequence 0 does not count", {0, 1, 3, {}}, {5, 1, 2, {}}, -1},
      {"equal clocks: higher sender first", {{}, {}, 4, {}, "b"}, {{}, {}, 4, {}, "a"}, -1},
      {"local sequence, higher first", {{}, {}, {}, 2}, {{}, {}, {}, 7}, 1},
      {"a clock on one side only falls to local", {{}, {}, 5, 1}, {{}, {}, {}, 2}, 1},
      {"nothing to compare", {}, {}, 0},
  };
  for (const Case& c : cases) {
    const int got = ChannelStateUI::_compareMessagesByOrder(ordered(c.a), ordered(c.b));
    // Reduces the result to -1, 0 or 1, since the size of the number is not part of the contract.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.what;
  }
  EXPECT_TRUE(ChannelStateUI::_isRelaySeqNewer(9, 5));
  EXPECT_FALSE(ChannelStateUI::_isRelaySeqNewer(5, 9));
  EXPECT_FALSE(ChannelStateUI::_isRelaySeqNewer(5, 5));
}

// Gives the display order as local numbers, and reading messages() also brings in what is waiting
// to be merged. Every message needs a local number, because dereferencing an empty optional is
// undefined; addMessage supplies one where it is missing.
QList<qint64> order(ChannelStateUI& ui) {
  QList<qint64> out;
  for (const auto& m : *ui.messages()) out.append(*m->msgData.ingestOrderLocal);
  return out;
}

ChannelStateUI emptyChannel() {
  return ChannelStateUI(1, SomebodyStateUI("me"), "c", {}, 1, "uuid");
}

// Newer messages merged into the last sorted list land where a full sort of the queue puts them,
// ties included (the later added first).
TEST(MessageOrder, NewerMessagesMergeAsAFullSortWouldPlaceThem) {
  ChannelStateUI merged = emptyChannel();
  ChannelStateUI sorted = emptyChannel();
  QList<std::shared_ptr<MsgDataUI>> all;
  // 37 and 50 share no factor, so the clocks go through 0 to 49 in each run of 50 messages and
  // every value comes up six times. No relay sequence is set, which leaves the order to clocks and
  // senders.
  for (int i = 0; i < 300; ++i) {
    // Clocks that repeat, and equal senders, make ties.
    auto m = std::make_shared<MsgDataUI>(
        ordered({.lc = (i * 37) % 50, .local = i + 1, .user = i % 3 == 0 ? "a" : "b"}));
    all.append(m);
    merged.addMessage(m);
    // At i = 7 the list is not read, so messages 7 and 8 are both waiting at the read for i = 8.
    if (i % 7 != 0) (void)merged.messages();  // sometimes two or more arrive between sorts
  }
  for (const auto& m : all) sorted.addMessage(m);
  const auto before = merged.messages();
  // Both channels hold the same shared pointers and the list comparison goes by pointer, so two
  // tied messages that changed places would be noticed.
  EXPECT_EQ(*before, *sorted.messages());
  // Newer than every listed one: in front of the list the views hold, no copy.
  merged.addMessage(std::make_shared<MsgDataUI>(ordered({.lc = 99, .local = 999})));
  // Clock 99 is above the highest one listed, 49. The pointers are equal, so a holder of the
  // earlier list sees the new message through it.
  EXPECT_EQ(merged.messages(), before);
  EXPECT_EQ(before->at(0)->msgData.logicalClock, 99);
  EXPECT_EQ(before->size(), 301);
  // Older than the front: merged into a new list object, the views' list left as it was.
  merged.addMessage(std::make_shared<MsgDataUI>(ordered({.lc = 1, .local = 1000})));
  const auto remerged = merged.messages();
  // Clock 1 belongs deep inside the list. Whoever still holds the earlier list keeps its 301 rows
  // and must call messages() again to get the 302.
  EXPECT_NE(remerged, before);
  EXPECT_EQ(before->size(), 301);
  EXPECT_EQ(remerged->size(), 302);
  EXPECT_EQ(remerged->at(0)->msgData.logicalClock, 99);
}

TEST(MessageOrder, LocalSequencesAndTheDeferredMerge) {
  ChannelStateUI ui = emptyChannel();
  auto seven = std::make_shared<MsgDataUI>(msg().withOrderingMetadata(7));
  ui.addMessage(std::make_shared<MsgDataUI>(msg("u", 1)));  // gets 1
  ui.addMessage(seven);                                     // raises the counter to 7
  ui.addMessage(std::make_shared<MsgDataUI>(msg("u", 2)));  // gets 8
  EXPECT_EQ(order(ui), (QList<qint64>{8, 7, 1}));

  auto before = ui.messages().get();
  // Deferral nests: two calls with true need two with false before the waiting messages are
  // merged.
  ui.deferDirty(true);
  ui.deferDirty(true);
  ui.addMessage(std::make_shared<MsgDataUI>(msg("u", 3)));                          // 9, newer
  // A local number of 0 is kept as given and sorts last, unlike a relay sequence of 0, which
  // counts as absent.
  ui.addAllMessages({std::make_shared<MsgDataUI>(msg().withOrderingMetadata(0))});  // older
  EXPECT_EQ(order(ui), (QList<qint64>{8, 7, 1})) << "unchanged while deferred";
  ui.deferDirty(false);
  EXPECT_EQ(order(ui), (QList<qint64>{8, 7, 1})) << "still deferred at depth 1";
  ui.deferDirty(false);
  EXPECT_EQ(order(ui), (QList<qint64>{9, 8, 7, 1, 0}));
  EXPECT_EQ(ui.messagesLength(), 5);
  ui.deferDirty(false);  // unmatched: logged, nothing changes
  EXPECT_EQ(ui.messagesLength(), 5);

  before = ui.messages().get();
  EXPECT_FALSE(ui.removeMessageByTimestamp(42));
  EXPECT_EQ(ui.messages().get(), before) << "the cache stays valid";
  // Time 3 belongs to the message that was given number 9, so that one goes. In the same way key 2
  // below finds the message with number 8.
  EXPECT_TRUE(ui.removeMessageByTimestamp(3));
  EXPECT_EQ(order(ui), (QList<qint64>{8, 7, 1, 0}));
  EXPECT_EQ(ui.findMessageByAttachmentKey(2)->msgData.ingestOrderLocal, 8);
  EXPECT_EQ(ui.findMessageByAttachmentKey(99), nullptr);

  ui.clearMessages();
  EXPECT_TRUE(ui.messagesIsEmpty());
  ui.addMessage(std::make_shared<MsgDataUI>(msg("u", 5)));
  EXPECT_EQ(order(ui), QList<qint64>{1}) << "the counter starts again";
}

TEST(ChannelMembers, AddUpdateAndRelink) {
  ChannelStateUI ui = emptyChannel();
  auto fromBob = std::make_shared<MsgDataUI>(msg("bob"));
  auto mine = std::make_shared<MsgDataUI>(msg("me"));
  mine->me = true;
  ui.addMessage(fromBob);
  ui.addMessage(mine);

  EXPECT_EQ(ui.updateOrAddSomebody("me", "x"), ui.me) << "the own uuid changes nothing";
  EXPECT_FALSE(ui.me->alias);
  const auto bob = ui.updateOrAddSomebody("bob", "Bob");
  // The message was added before Bob was a member; adding him links the messages already in the
  // channel to the new member object.
  EXPECT_EQ(fromBob->sender, bob);
  ui.updateSomebody("bob", "Bobby");
  EXPECT_EQ(fromBob->alias(), "Bobby");
  ui.updateSomebody("nobody", "x");  // logged only
  // updateSomebody changes existing members only, so an unknown uuid adds nobody.
  EXPECT_EQ(ui.othersMap.size(), 1);
  ui.setMe(SomebodyStateUI("me", "Me"));
  // setMe puts a new object in place of the old one, so messages marked as own have to be pointed
  // at it, or they would go on showing the old alias.
  EXPECT_EQ(mine->sender, ui.me);
  EXPECT_EQ(mine->alias(), "Me");
}

TEST(ChannelGetters, StarredAndTransferProgress) {
  ChannelStateUI ui = emptyChannel();
  for (const auto& [tags, starred] : std::initializer_list<std::pair<std::optional<QString>, bool>>{
           {std::nullopt, false}, {"work, Starred ", true}, {"star,red", false}}) {
    ui.tags = tags;
    EXPECT_EQ(ui.isStarred(), starred) << tags.value_or("none").toStdString();
  }
  ui.alias = "  ";
  EXPECT_EQ(ui.name(), "c");

  ui.updateAttachmentTransferProgress("k", 1, 10, 1, "Receiving", true);
  // This call leaves out the direction, and the true from the first call must outlast it while the
  // status moves on to 2.
  ui.updateAttachmentTransferProgress("k", 10, 10, 2, "Transfer complete");
  ASSERT_TRUE(ui.getAttachmentTransferProgress("k"));
  EXPECT_TRUE(ui.getAttachmentTransferProgress("k")->isDownload);
  EXPECT_EQ(ui.getAttachmentTransferProgress("k")->status, 2);
  EXPECT_FALSE(ui.getAttachmentTransferProgress(""));
  ui.clearAttachmentTransferProgress("k");
  EXPECT_FALSE(ui.getAttachmentTransferProgress("k"));
}

}  // namespace
}  // namespace tzm
