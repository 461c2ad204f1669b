// The message mocks with a scripted random source, and the relay simulator over a scripted worker
// in virtual time: the loop's start, stop and waits, bursts in order and their gaps, and which
// sending path a chat space gets.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <deque>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/msg_mocks.h"
#include "tessamir/bloc/relay_simulator_ui.h"
#include "tessamir/devtoolz/test_actions.h"
#include "tessamir_core/iso_records/iso_message_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Draws the given numbers in order, then zeros; records each bound asked for.
class ScriptedRandom {
 public:
  // The source handed to MockRandom captures `this` and replaces whatever was set before, so a
  // ScriptedRandom has to outlive the draws made through it and two of them must not overlap: the
  // end of either one clears the source for both.
  explicit ScriptedRandom(std::deque<int> draws = {}) : _draws(std::move(draws)) {
    MockRandom::set([this](int bound) {
      bounds.push_back(bound);
      // A script may be shorter than the number of draws: 0 is a valid index for a list of any
      // length, so a test scripts just the draws it cares about.
      if (_draws.empty()) return 0;
      const int v = _draws.front();
      _draws.pop_front();
      return v;
    });
  }
  // Setting an empty function drops the captured `this` before the object is gone, and later draws
  // come from the system's generator again.
  ~ScriptedRandom() { MockRandom::set({}); }
  void push(std::initializer_list<int> draws) { _draws.insert(_draws.end(), draws); }
  std::vector<int> bounds;

 private:
  std::deque<int> _draws;
};

// Counts a full stop followed by two spaces, the ending of each sentence in medium and large
// texts. A small sentence ends in a bare full stop and so counts as 0.
int sentences(const QString& text) {
  return int(text.count(QStringLiteral(".  ")));
}

TEST(MsgMocks, ListsAndTheSmallSentenceFollowTheirPattern) {
  // The names start with A to T in list order, which the [A-T] of the pattern below relies on.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(UserMock::usersStr[i].at(0), QChar('A' + i));
  {
    ScriptedRandom zeros;
    EXPECT_EQ(MsgTextMock::genFakeMsgSmall(), QStringLiteral("yo, Alice's dog is happy."));
    // One draw for each of the five lists the sentence is put together from, each bounded by the
    // list's length of 20.
    EXPECT_EQ(zeros.bounds, (std::vector<int>{20, 20, 20, 20, 20}));
  }
  {
    // Index 19 is the last entry of each list, so with the zeros above both ends of the range are
    // covered.
    ScriptedRandom last({19, 19, 19, 19, 19});
    EXPECT_EQ(MsgTextMock::genFakeMsgSmall(),
              MsgTextMock::fillers[19] + ", " + UserMock::usersStr[19] + "'s " +
                  MsgTextMock::nouns[19] + " " + MsgTextMock::verbs[19] + " " +
                  MsgTextMock::adjectives[19] + ".");
  }
  // The system's generator: every sentence reads as the pattern.
  static const QRegularExpression small(QRegularExpression::anchoredPattern(
      QStringLiteral("[a-z]+, [A-T][a-z]+'s [a-z]+ [a-z ]+ [a-z]+\\.")));
  for (int i = 0; i < 200; ++i) {
    const QString s = MsgTextMock::genFakeMsgSmall();
    EXPECT_TRUE(small.match(s).hasMatch()) << s.toStdString();
  }
  const QString medium = MsgTextMock::genFakeMsgMedium();
  const QString large = MsgTextMock::genFakeMsgLarge();
  EXPECT_EQ(sentences(medium), 5);
  EXPECT_EQ(sentences(large), 9);
  EXPECT_TRUE(medium.endsWith(QStringLiteral(".  ")) && large.endsWith(QStringLiteral(".  ")));
}

TEST(MsgMocks, TheSizeDrawGivesSmallMediumOrLargeByItsNumber) {
  // Indexed by the draw, each value is the number of sentences due: 0 and 2 give a small text (1),
  // 3, 5, 7 and 9 a medium one (5), and 1, 4, 6 and 8 a large one (9).
  const int expected[10] = {1, 9, 1, 5, 9, 5, 9, 5, 9, 5};
  for (int r = 0; r < 10; ++r) {
    ScriptedRandom draw({r});
    const QString text = MsgTextMock::_genFakeMsgRandSmall();
    EXPECT_EQ(draw.bounds.front(), 10);
    // sentences() would give 0 for a small text, so that case is judged by its final full stop
    // instead: 1 when it is there, and -1, which matches no expected value, when it is not.
    EXPECT_EQ(expected[r] == 1 ? (text.endsWith('.') ? 1 : -1) : sentences(text), expected[r])
        << "r = " << r << ": " << text.toStdString();
  }
}

class MsgMocksUi : public testui::UiStoreTest {};

TEST_F(MsgMocksUi, EmojiListHoldsEightyEntriesEachDrawnInColour) {
  const QStringList& list = MsgEmojiMock::emojis;
  ASSERT_EQ(list.size(), 80);
  EXPECT_EQ(list.count(QStringLiteral("💯")), 11);
  EXPECT_EQ(list.count(QStringLiteral("🚀")), 2);
  EXPECT_EQ(list.first(), QStringLiteral("😀"));
  EXPECT_EQ(list.last(), QStringLiteral("⚔️"));

  // A colour glyph ignores the pen: drawn black and red, the pictures match and are not blank.
  QFont font;
  // The colour font comes first and the default family is the fallback. A monochrome glyph from
  // the fallback would follow the pen and fail the black and red comparison below.
  font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
  font.setPixelSize(40);
  const auto draw = [&](const QString& emoji, const QColor& pen) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(pen);
    p.drawText(image.rect(), Qt::AlignCenter, emoji);
    return image;
  };
  for (const QString& emoji : list) {
    const QImage black = draw(emoji, Qt::black);
    QImage blank(black.size(), black.format());
    blank.fill(Qt::white);
    EXPECT_NE(black, blank) << emoji.toStdString();
    EXPECT_EQ(black, draw(emoji, Qt::red)) << emoji.toStdString();
  }

  auto me = std::make_shared<SomebodyStateUI>(QStringLiteral("me-1"), QStringLiteral("Me"));
  // Draw 20 picks the entry at index 20 of the 80, which is the 💯 expected below.
  ScriptedRandom pick({20});
  const std::shared_ptr<MsgDataUI> m = MsgEmojiMock::genMsgData(me);
  EXPECT_EQ(pick.bounds.front(), 80);
  EXPECT_EQ(m->msgData.content, QStringLiteral("💯"));
  EXPECT_EQ(m->msgData.type, MsgType::emoji_large);
  EXPECT_EQ(m->msgData.userUuid, QStringLiteral("me-1"));
  // The clock moves only through advance(), so the timestamp can be compared exactly.
  EXPECT_EQ(m->msgData.timestampMs, time.nowMs());
  EXPECT_TRUE(m->me && m->isSent && !m->sendFailed);
  EXPECT_EQ(m->sender, me);
}

class RelaySimulatorTest : public testui::UiStoreTest {
 protected:
  RelaySimulatorUI& sim() { return *state().relaySimulator; }
  // The texts sent through sendMessage, with their chat spaces.
  QList<std::pair<qint64, QString>> sent() const {
    QList<std::pair<qint64, QString>> out;
    // Reads plain sendMessage requests only. What goes out through sendMessageWithAck does not
    // show up here and is checked by its own request name.
    for (const auto& r : fake->requestsNamed("sendMessage")) {
      const SendMsgData d = SendMsgData::fromMap(r.args["data"].toMap());
      out.append({d.channelDbid, d.msgData().content});
    }
    return out;
  }
};

TEST_F(RelaySimulatorTest, StartWithoutChatSpacesOnlyLogs) {
  sim().start();
  EXPECT_FALSE(sim().running);
  EXPECT_EQ(sim().loops(), 0);
  EXPECT_TRUE(logged("[RelaySimulatorUI] no channels to simulate"));
  // Waits are drawn below 8 and counted in seconds, so 10 s would outlast the longest first wait
  // of a loop that had started after all.
  advance(10s);
  EXPECT_TRUE(fake->requests.isEmpty());
}

TEST_F(RelaySimulatorTest, TheToggleTwiceAlertsBothWaysAndTheLoopEndsAfterItsWait) {
  auto c = channel(1);
  // Every wait 3 s, every message "yo, Alice's dog is happy.".
  MockRandom::set([](int bound) { return bound == 8 ? 3 : 0; });
  TestActions::toggleSimulator(c);
  EXPECT_TRUE(state().simulatorRunning);
  EXPECT_TRUE(sim().running && sim().randomised);
  EXPECT_EQ(sim().channels, QList<std::shared_ptr<ChannelStateUI>>{c});
  EXPECT_TRUE(logged("[RelaySimulatorUI] initialized with 1 channels"));
  EXPECT_TRUE(logged("[LOOP] waiting 5 seconds..."));
  // One millisecond short of the 3 s wait and then the last one: the loop waits before its first
  // message and sends right at the end of the wait.
  advance(2999ms);
  EXPECT_TRUE(sent().isEmpty());
  advance(1ms);
  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent()[0], std::make_pair(qint64(1), QStringLiteral("yo, Alice's dog is happy.")));

  // The first message went out at 3 s and the next wait runs until 6 s. The toggle at 4 s falls
  // inside it, so the loop still counts until 2 s later, when it sends once more and ends.
  advance(1s);
  TestActions::toggleSimulator(c);
  EXPECT_FALSE(state().simulatorRunning);
  EXPECT_EQ(alerts(),
            (QStringList{"[OK  ] Simulator mode enabled", "[WARN] Simulator mode disabled"}));
  EXPECT_EQ(sim().loops(), 1) << "still in its wait";
  advance(2s);
  EXPECT_EQ(sent().size(), 2) << "the current wait ends with its send";
  EXPECT_EQ(sim().loops(), 0);
  advance(20s);
  EXPECT_EQ(sent().size(), 2);
  MockRandom::set({});
}

TEST_F(RelaySimulatorTest, RandomWaitsOfZeroSendBackToBackAndAStopThenStartKeepsOneLoop) {
  auto c = channel(1);
  // The first two waits 0 s, then 7 s; every message "yo, Alice's dog is happy.".
  int waits = 0;
  // A bound of 8 marks a draw for a wait, and other bounds belong to the message text. The counter
  // yields 0, 0 and then 7, so two messages leave at once and the third is held for 7 s.
  MockRandom::set([&](int bound) { return bound == 8 ? (waits++ < 2 ? 0 : 7) : 0; });
  sim().init({c});
  sim().start();
  advance(0ms);
  EXPECT_EQ(sent().size(), 2) << "two messages at once";
  sim().stop();
  // The stopped loop is still in its 7 s wait here. Starting again must take up that loop, since a
  // second one beside it would double the messages.
  sim().start();
  EXPECT_EQ(sim().loops(), 1);
  sim().stop();
  advance(7s);
  EXPECT_EQ(sent().size(), 3);
  EXPECT_EQ(sim().loops(), 0);
  // The source captures the local `waits` by reference, so it has to be cleared before the test
  // returns.
  MockRandom::set({});
}

TEST_F(RelaySimulatorTest, ABurstSendsNumberedMessagesInOrderToTheFirstChatSpaceTenMsApart) {
  auto first = channel(1);
  auto second = channel(2);
  sim().init({first, second});
  auto done = start(sim().burst(11));
  advance(0ms);
  EXPECT_EQ(sent().size(), 1);
  advance(9ms);
  EXPECT_EQ(sent().size(), 1);
  advance(1ms);
  EXPECT_EQ(sent().size(), 2);
  // Eleven messages have ten gaps of 10 ms, 100 ms in all. With 10 ms already run, 200 ms more is
  // ample.
  advance(200ms);
  EXPECT_TRUE(done->done);
  const auto all = sent();
  ASSERT_EQ(all.size(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(all[i].first, 1);
    EXPECT_EQ(all[i].second, QStringLiteral("Burst message #") + QString::number(i + 1) +
                                 "\nTZM TZM TZM TZM TZM TZM\nTZM TZM TZM TZM TZM TZM");
  }
  EXPECT_TRUE(first->messagesIsEmpty()) << "a chat space never opened keeps its view model";
  EXPECT_TRUE(fake->requestsNamed("sendMessageWithAck").isEmpty());
}

TEST_F(RelaySimulatorTest, AViewedChatSpaceSendsThroughTheOpenViewAndFailuresOnlyLog) {
  auto viewed = channel(1);
  // This message is all that sets the chat space apart from the unopened ones in the other tests,
  // and it moves the send from sendMessage to sendMessageWithAck.
  viewed->addMessage(message("earlier", "u1", 1000));
  sim().init({viewed});
  // With no chat space given, the message goes to the one passed to init().
  auto done = start(sim()._sendOneMsgRando({}, QStringLiteral("hello")));
  advance(0ms);
  EXPECT_TRUE(done->done);
  EXPECT_TRUE(fake->requestsNamed("sendMessage").isEmpty());
  ASSERT_EQ(fake->requestsNamed("sendMessageWithAck").size(), 1);
  EXPECT_EQ(viewed->messagesLength(), 2);
  // The view model keeps the newest message first, ahead of "earlier".
  EXPECT_EQ(viewed->messages()->first()->msgData.content, QStringLiteral("hello"));
  EXPECT_TRUE(viewed->messages()->first()->me);

  auto quiet = channel(2);
  fake->fail("sendMessage", "[SendMsgCmd] store closed");
  auto failed = start(sim()._sendOneMsgRando(quiet, QStringLiteral("x")));
  advance(0ms);
  // The failure is caught inside the send: the task finishes without an error, and the log alone
  // tells of it.
  EXPECT_TRUE(failed->done && failed->error.isEmpty());
  EXPECT_TRUE(logged("[LOOP] ERR:\n"));

  sim().init({});
  auto none = start(sim().burst(3));
  advance(0ms);
  EXPECT_TRUE(none->done);
  // The one request is the failed send to `quiet`, which the fake records too. The burst over an
  // empty list adds none.
  EXPECT_EQ(fake->requestsNamed("sendMessage").size(), 1);
}

TEST_F(RelaySimulatorTest, ABurstStopsWhenTheAppStateGoesAway) {
  auto c = channel(1);
  sim().init({c});
  auto done = start(sim().burst(1001));
  advance(50ms);
  const qsizetype before = fake->requestsNamed("sendMessage").size();
  // This reference keeps the simulator alive through dispose() and the rest of the test, whatever
  // the app state does with its own.
  std::shared_ptr<RelaySimulatorUI> keep = state().relaySimulator;
  keep->dispose();
  advance(1s);
  EXPECT_TRUE(done->done);
  // One message may already be on its way when dispose() comes. The full burst would need about 10
  // s, so being done after little more than 1 s shows that it was cut short.
  EXPECT_LE(fake->requestsNamed("sendMessage").size(), before + 1);
}

}  // namespace
}  // namespace tzm
