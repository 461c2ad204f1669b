// Made-up message contents for the relay simulator: names, small sentences, longer texts and
// large emoji, every choice drawn from one random source that tests replace.
//
//   MockRandom::set([](int bound) { return 0; });   // every draw picks the first entry
//   std::shared_ptr<MsgDataUI> m = MsgTextMock::genMsgData(channel->me);
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace tzm {

class MsgDataUI;
class SomebodyStateUI;

// The simulator's one source of chance: a whole number from 0 to bound - 1.
class MockRandom {
 public:
  using Source = std::function<int(int bound)>;

  static int next(int bound);
  // An empty source restores the system's generator.
  static void set(Source source);
};

class UserMock {
 public:
  // One given name for each initial from A to T, in order.
  static const std::array<QString, 20> usersStr;
};

class MsgTextMock {
 public:
  static const std::array<QString, 20> fillers;
  static const std::array<QString, 20> adjectives;
  static const std::array<QString, 20> nouns;
  static const std::array<QString, 20> verbs;

  // "yo, Alice's dog is happy."
  static QString genFakeMsgSmall();
  // Five sentences, each followed by two blanks.
  static QString genFakeMsgMedium();
  // Nine sentences, each followed by two blanks.
  static QString genFakeMsgLarge();
  // Small, medium or large at odds 2 : 4 : 4.
  static QString _genFakeMsgRandSmall();
  // n + 1 sentences.
  static QString _genFakeMsg(int n);

  // A sent own text message of random size from `me`, dated now.
  static std::shared_ptr<MsgDataUI> genMsgData(const std::shared_ptr<SomebodyStateUI>& me);
  // A sent own text message with exactly `text`.
  static std::shared_ptr<MsgDataUI> genMsgText(const std::shared_ptr<SomebodyStateUI>& me,
                                               const QString& text);
};

class MsgEmojiMock {
 public:
  // 80 entries; repeats weight the draw.
  static const QStringList emojis;

  // A sent own large-emoji message with one emoji of the list.
  static std::shared_ptr<MsgDataUI> genMsgData(const std::shared_ptr<SomebodyStateUI>& me);
};

}  // namespace tzm
