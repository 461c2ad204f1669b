/*
 * Generates made-up chat messages: random sentences of three lengths, given text, or a large
 * emoji. Every random choice goes through MockRandom::next, which a caller can script with its own
 * source to get repeatable output. The chosen content then passes through one helper that wraps it
 * as a message already sent by the given user.
 */
#include "tessamir/bloc/msg_mocks.h"

#include <QDateTime>
#include <QRandomGenerator>

#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/view_models/msg_data_ui.h"
#include "tessamir_core/view_models/somebody_state_ui.h"

namespace tzm {
namespace {

// A local static is built on first use, so it is ready whatever order the program's globals are
// initialised in. The reference lets set() replace the same object that next() reads.
MockRandom::Source& source() {
  static MockRandom::Source s;
  return s;
}

// The bound comes from the array's own size, so the index stays in range if a list's length
// changes.
template <size_t N>
const QString& pick(const std::array<QString, N>& list) {
  return list[size_t(MockRandom::next(int(N)))];
}

// Without a user the message still forms, with an empty sender uuid and a null sender. The time
// comes from the UI clock rather than the system directly, so a replaced clock also decides the
// message's timestamp.
std::shared_ptr<MsgDataUI> ownMessage(const std::shared_ptr<SomebodyStateUI>& me,
                                      const QString& content, MsgType type) {
  MsgData data(content, type, me ? me->uuid : QString(),
               QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()).toLocalTime());
  auto message = std::make_shared<MsgDataUI>(std::move(data));
  message->me = true;
  message->sender = me;
  // Marked as delivered from the start, since nothing will send this message and report back.
  message->isSent = true;
  message->sendFailed = false;
  return message;
}

}  // namespace

// Returns a value from 0 to bound - 1. A bound of 1 or less gives 0 without consulting the source,
// so it uses up no scripted value. Scripted values are clamped, not wrapped: with bound 10, 15
// becomes 9 and -3 becomes 0.
int MockRandom::next(int bound) {
  if (bound <= 1) return 0;
  if (source()) return qBound(0, source()(bound), bound - 1);
  return int(QRandomGenerator::global()->bounded(bound));
}

// Stays in force for all later draws. Setting an empty source goes back to Qt's global generator.
void MockRandom::set(Source s) {
  source() = std::move(s);
}

// The array size is part of the type: a missing entry would compile and leave an empty name at the
// end, an extra one would not compile.
const std::array<QString, 20> UserMock::usersStr = {
    QStringLiteral("Alice"),  QStringLiteral("Bruno"), QStringLiteral("Clara"),
    QStringLiteral("Dmitri"), QStringLiteral("Elena"), QStringLiteral("Felix"),
    QStringLiteral("Greta"),  QStringLiteral("Hugo"),  QStringLiteral("Ines"),
    QStringLiteral("Jonas"),  QStringLiteral("Kira"),  QStringLiteral("Leon"),
    QStringLiteral("Mira"),   QStringLiteral("Nadia"), QStringLiteral("Oskar"),
    QStringLiteral("Petra"),  QStringLiteral("Quinn"), QStringLiteral("Rosa"),
    QStringLiteral("Stefan"), QStringLiteral("Tomas"),
};

const std::array<QString, 20> MsgTextMock::fillers = {
    QStringLiteral("yo"),     QStringLiteral("hey"),     QStringLiteral("dude"),
    QStringLiteral("bro"),    QStringLiteral("boss"),    QStringLiteral("mate"),
    QStringLiteral("pal"),    QStringLiteral("buddy"),   QStringLiteral("chief"),
    QStringLiteral("friend"), QStringLiteral("sis"),     QStringLiteral("champ"),
    QStringLiteral("folks"),  QStringLiteral("man"),     QStringLiteral("sir"),
    QStringLiteral("madam"),  QStringLiteral("captain"), QStringLiteral("partner"),
    QStringLiteral("dear"),   QStringLiteral("team"),
};
const std::array<QString, 20> MsgTextMock::adjectives = {
    QStringLiteral("happy"),    QStringLiteral("tired"),    QStringLiteral("curious"),
    QStringLiteral("quiet"),    QStringLiteral("hungry"),   QStringLiteral("sleepy"),
    QStringLiteral("brave"),    QStringLiteral("calm"),     QStringLiteral("noisy"),
    QStringLiteral("lucky"),    QStringLiteral("grumpy"),   QStringLiteral("clever"),
    QStringLiteral("shy"),      QStringLiteral("proud"),    QStringLiteral("lazy"),
    QStringLiteral("busy"),     QStringLiteral("gentle"),   QStringLiteral("bold"),
    QStringLiteral("cheerful"), QStringLiteral("restless"),
};
const std::array<QString, 20> MsgTextMock::nouns = {
    QStringLiteral("dog"),      QStringLiteral("book"),   QStringLiteral("computer"),
    QStringLiteral("cake"),     QStringLiteral("cat"),    QStringLiteral("lamp"),
    QStringLiteral("bike"),     QStringLiteral("garden"), QStringLiteral("phone"),
    QStringLiteral("chair"),    QStringLiteral("guitar"), QStringLiteral("kettle"),
    QStringLiteral("window"),   QStringLiteral("car"),    QStringLiteral("sandwich"),
    QStringLiteral("plant"),    QStringLiteral("clock"),  QStringLiteral("pillow"),
    QStringLiteral("umbrella"), QStringLiteral("camera"),
};
// Singular and plural forms are mixed and drawn without regard to the noun, so sentences such as
// "dog are happy" are expected.
const std::array<QString, 20> MsgTextMock::verbs = {
    QStringLiteral("is"),      QStringLiteral("are"),      QStringLiteral("will be"),
    QStringLiteral("seems"),   QStringLiteral("seem"),     QStringLiteral("smells"),
    QStringLiteral("smell"),   QStringLiteral("looks"),    QStringLiteral("look"),
    QStringLiteral("feels"),   QStringLiteral("feel"),     QStringLiteral("sounds"),
    QStringLiteral("sound"),   QStringLiteral("was"),      QStringLiteral("were"),
    QStringLiteral("becomes"), QStringLiteral("become"),   QStringLiteral("appears"),
    QStringLiteral("appear"),  QStringLiteral("has been"),
};

// Takes five draws with bound 20: filler, user, noun, verb, adjective. Five zeros give "yo,
// Alice's dog is happy." Separate statements fix the order; joined in one expression, the draws
// could run in any order and break scripted output.
QString MsgTextMock::genFakeMsgSmall() {
  // Drawn in reading order, so a scripted source reads like the sentence.
  QString text = pick(fillers);
  text += QStringLiteral(", ") + pick(UserMock::usersStr);
  text += QStringLiteral("'s ") + pick(nouns);
  text += QLatin1Char(' ') + pick(verbs);
  text += QLatin1Char(' ') + pick(adjectives) + QLatin1Char('.');
  return text;
}

// The loop includes n, so it writes n + 1 sentences, each followed by two spaces, the last one
// too. Medium passes 4 and gets 5 sentences (25 draws); large passes 8 and gets 9 (45 draws).
QString MsgTextMock::_genFakeMsg(int n) {
  QString text;
  for (int i = 0; i <= n; ++i) text += genFakeMsgSmall() + QStringLiteral("  ");
  return text;
}

QString MsgTextMock::genFakeMsgMedium() {
  return _genFakeMsg(4);
}

QString MsgTextMock::genFakeMsgLarge() {
  return _genFakeMsg(8);
}

// The first draw picks the length, the following ones the words. Of ten values, 0 and 2 give a
// small text, 3, 5, 7 and 9 a medium one, and the remaining 1, 4, 6 and 8 a large one: 20, 40 and
// 40 percent.
QString MsgTextMock::_genFakeMsgRandSmall() {
  switch (MockRandom::next(10)) {
    case 0:
    case 2:
      return genFakeMsgSmall();
    case 3:
    case 5:
    case 7:
    case 9:
      return genFakeMsgMedium();
    default:
      return genFakeMsgLarge();
  }
}

std::shared_ptr<MsgDataUI> MsgTextMock::genMsgData(const std::shared_ptr<SomebodyStateUI>& me) {
  return ownMessage(me, _genFakeMsgRandSmall(), MsgType::text);
}

// Uses the text as given and draws nothing, so it does not advance a scripted source.
std::shared_ptr<MsgDataUI> MsgTextMock::genMsgText(const std::shared_ptr<SomebodyStateUI>& me,
                                                   const QString& text) {
  return ownMessage(me, text, MsgType::text);
}

// Repeated entries are weights: an emoji listed several times comes up that much more often.
// Removing duplicates changes the odds and shifts the index that a scripted draw lands on.
const QStringList MsgEmojiMock::emojis = {
    QStringLiteral("😀"),       QStringLiteral("😂"),       QStringLiteral("🥰"),
    QStringLiteral("😎"),       QStringLiteral("🤩"),    QStringLiteral("😴"),
    QStringLiteral("🥳"),    QStringLiteral("🤔"),    QStringLiteral("🤗"),
    QStringLiteral("🦄"),    QStringLiteral("🐶"),       QStringLiteral("🐱"),
    QStringLiteral("🦁"),    QStringLiteral("🐼"),       QStringLiteral("🌈"),
    QStringLiteral("⭐"),       QStringLiteral("🎉"),       QStringLiteral("🎨"),
    QStringLiteral("🎸"),       QStringLiteral("🚀"),       QStringLiteral("💯"),
    QStringLiteral("💯"),       QStringLiteral("💯"),       QStringLiteral("💯"),
    QStringLiteral("💯"),       QStringLiteral("💯"),       QStringLiteral("💯"),
    QStringLiteral("💯"),       QStringLiteral("💯"),       QStringLiteral("💯"),
    QStringLiteral("🍕"),       QStringLiteral("🍔"),       QStringLiteral("🍣"),
    QStringLiteral("🍩"),       QStringLiteral("☕"),       QStringLiteral("🍺"),
    QStringLiteral("🌍"),       QStringLiteral("🌞"),       QStringLiteral("🌜"),
    QStringLiteral("🔥"),       QStringLiteral("💧"),       QStringLiteral("🌪️"),
    QStringLiteral("🌻"),       QStringLiteral("🌲"),       QStringLiteral("🌳"),
    QStringLiteral("💡"),       QStringLiteral("📱"),       QStringLiteral("💻"),
    QStringLiteral("🖥️"), QStringLiteral("💯"),       QStringLiteral("⚽"),
    QStringLiteral("🏀"),       QStringLiteral("🏆"),       QStringLiteral("🎯"),
    QStringLiteral("🎲"),       QStringLiteral("🎮"),       QStringLiteral("📚"),
    QStringLiteral("🎵"),       QStringLiteral("🎤"),       QStringLiteral("🎧"),
    QStringLiteral("🚗"),       QStringLiteral("✈️"),  QStringLiteral("🚀"),
    QStringLiteral("🏝️"), QStringLiteral("🏔️"), QStringLiteral("🏕️"),
    QStringLiteral("🛤️"), QStringLiteral("🌋"),       QStringLiteral("🏜️"),
    QStringLiteral("🏖️"), QStringLiteral("🧩"),    QStringLiteral("🎭"),
    QStringLiteral("🎬"),       QStringLiteral("📸"),    QStringLiteral("📺"),
    QStringLiteral("📡"),       QStringLiteral("💎"),       QStringLiteral("🔑"),
    QStringLiteral("🛡️"), QStringLiteral("⚔️"),
};

// Takes a single draw over the list's current size, which must not be empty: next() would return 0
// and at() would have no such entry. The separate message type sets it apart from a text that
// merely contains an emoji.
std::shared_ptr<MsgDataUI> MsgEmojiMock::genMsgData(const std::shared_ptr<SomebodyStateUI>& me) {
  return ownMessage(me, emojis.at(MockRandom::next(int(emojis.size()))), MsgType::emoji_large);
}

}  // namespace tzm
