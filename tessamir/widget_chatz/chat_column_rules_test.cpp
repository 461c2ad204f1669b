// The chat column's rules as tables: which texts go out as large emoji, the mood labels, where
// the chat-space menu opens and what the messages sheet accepts and reports.
#include <gmock/gmock.h>

#include <stdexcept>

#include "tessamir/widget_chatz/chat_widget_emoji.h"
#include "tessamir/widget_chatz/messages_sheet_rules.h"
#include "tessamir/widget_chatz/mood_label_strings.h"
#include "tessamir_core/view_models/channel_style_ui.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

// Each code point is turned into UTF-16 on its own, so one above 0xFFFF adds two QChars:
// u({0x1F600}) has a size() of 2. Spelling texts as code points keeps joiners and variation
// selectors visible in the tables.
QString u(std::initializer_list<char32_t> codes) {
  QString out;
  for (char32_t c : codes) out += QString::fromUcs4(&c, 1);
  return out;
}

TEST(ChatColumnRules, EmojiOnlyTexts) {
  const QString grin = u({0x1F600});
  struct Case {
    const char* name;
    QString text;
    bool emojiOnly;
  };
  // What counts is the emoji as drawn, not its code points. Three skin-toned thumbs are six code
  // points and twelve QChars and still pass, while four plain grins fail. Blanks and line breaks
  // around or between emoji don't count, but a text made only of them fails like the empty one.
  const Case cases[] = {
      {"one", grin, true},
      {"three", grin + grin + grin, true},
      {"four", grin + grin + grin + grin, false},
      {"two with a blank between", grin + u' ' + grin, true},
      {"blanks around", u' ' + grin + u' ', true},
      {"followed by a letter", grin + u'a', false},
      {"star outside the ranges", u({0x2B50}), false},
      {"skin tone counts once", u({0x1F44D, 0x1F3FD}), true},
      {"skin-toned three", u({0x1F44D, 0x1F3FD, 0x1F44D, 0x1F3FD, 0x1F44D, 0x1F3FD}), true},
      {"family joined by ZWJ", u({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), true},
      {"regional-indicator flag", u({0x1F1E9, 0x1F1EA}), true},
      {"keycap", u({'1', 0xFE0F, 0x20E3}), true},
      {"final line break trimmed", grin + u'\n', true},
      {"copyright sign", u({0x00A9}), false},
      {"tag-sequence flag", u({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F}),
       false},
      {"empty", QString(), false},
      {"blanks only", QStringLiteral("   "), false},
      {"line break inside", grin + u'\n' + grin, true},
  };
  // The row's name is streamed into the failure, since the emoji texts themselves are hard to tell
  // apart in a log.
  for (const Case& c : cases) {
    EXPECT_EQ(ChatWidgetEmoji::_isEmojiOnly(c.text), c.emojiOnly) << c.name;
  }
}

TEST(ChatColumnRules, EmojiPatternIsValidAndAnchored) {
  const QRegularExpression& regex = ChatWidgetEmoji::_emojiGraphemeRegex();
  // An assertion and not an expectation: an invalid pattern matches nothing, so the three negative
  // checks below would pass for the wrong reason.
  ASSERT_TRUE(regex.isValid()) << regex.errorString().toStdString();
  const QString grin = u({0x1F600});
  EXPECT_TRUE(regex.match(grin).hasMatch());
  // "$" would have let these through.
  EXPECT_FALSE(regex.match(grin + u'\n').hasMatch());
  // The pattern has to cover exactly one grapheme from start to end. Counting up to three is left
  // to _isEmojiOnly, which accepts this same pair.
  EXPECT_FALSE(regex.match(grin + grin).hasMatch());
  EXPECT_FALSE(regex.match(u'a' + grin).hasMatch());
}

TEST(ChatColumnRules, MoodLabels) {
  // The labels come from a default-constructed ChannelStyleData, so this test also pins the
  // default texts, their emoji and their order.
  const MoodLabelStrings defaults = MoodLabelStrings::fromStringList(ChannelStyleData().moodLabels);
  const QList<std::pair<QString, QString>> all = defaults.getAllMoodLabels();
  ASSERT_EQ(all.size(), 12);
  EXPECT_EQ(all.at(0), std::make_pair(QStringLiteral("bro!!!"), u({0x1F929})));
  EXPECT_EQ(defaults.getMoodLabel(3), std::make_pair(QStringLiteral("broooohu"), u({0x1F60E})));
  EXPECT_EQ(all.at(11), std::make_pair(QStringLiteral("bbbrrroo"), u({0x1F614})));
  // Splitting the labels into pairs must lose nothing: the strings read in come back out unchanged
  // and in the same order.
  EXPECT_EQ(defaults.alllabels(), ChannelStyleData().moodLabels);

  // The first index outside on either side, as 0 to 11 are valid. ADD_FAILURE is reached only when
  // the call returns instead of throwing.
  for (int bad : {-1, 12}) {
    try {
      (void)defaults.getMoodLabel(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Index out of range for mood labels");
    }
  }
  // One label short, so the length check has to refuse the list before any label can be asked for.
  QStringList eleven = ChannelStyleData().moodLabels;
  eleven.removeLast();
  try {
    (void)MoodLabelStrings::fromStringList(eleven);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "labels must have exactly 12 elements");
  }
}

TEST(ChatColumnRules, MessagesSheetOpensOnItsChoice) {
  struct Case {
    std::optional<qint64> lifecycle;
    bool custom;
    QString field;
  };
  // 14 days open as a custom choice with the digits already in the field. 30 days and no lifecycle
  // both leave the field empty, so only selectedDays tells these two apart, and it has to be the
  // value passed in.
  const Case cases[] = {{14, true, "14"}, {30, false, ""}, {std::nullopt, false, ""}};
  for (const Case& c : cases) {
    const MessagesSheetRules::Choice choice = MessagesSheetRules::opening(c.lifecycle);
    EXPECT_EQ(choice.isCustom, c.custom) << c.field.toStdString();
    EXPECT_EQ(choice.customText, c.field);
    EXPECT_EQ(choice.selectedDays, c.lifecycle);
  }
}

TEST(ChatColumnRules, CustomDaysAreAsciiDigitsWithinAnInt) {
  struct Case {
    QString text;
    std::optional<qint64> days;
  };
  // 2147483647 is the largest 32-bit int and passes; one more gives no value. Leading zeros are
  // dropped, as "0042" gives 42, but zero itself is refused. Blanks aren't trimmed, and a sign or
  // a digit outside ASCII refuses the whole text.
  const Case cases[] = {
      {"5", 5},
      {"0042", 42},
      {"2147483647", 2147483647},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"99999999999", std::nullopt},  // never sent wrapped
      {"2147483648", std::nullopt},
      {"-3", std::nullopt},
      {" 7", std::nullopt},
      {QString::fromUcs4(U"٣"), std::nullopt},  // an Arabic-Indic three
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessagesSheetRules::parseDays(c.text), c.days) << c.text.toStdString();
  }
}

TEST(ChatColumnRules, MessagesSheetTexts) {
  struct Case {
    std::optional<qint64> days;
    qint64 deleted;
    const char* text;
  };
  // A missing lifecycle wins over the count: 5 deleted messages still report it as disabled. With
  // days set, a count of 0 or -1 gives the text about the future, and a positive count reports the
  // deletion. Only the count has a singular form; "1 days" is the expected text.
  const Case cases[] = {
      {std::nullopt, 5, "Message lifecycle disabled"},
      {1, 0, "Messages will auto-delete after 1 days"},
      {7, -1, "Messages will auto-delete after 7 days"},
      {1, 1, "1 message deleted according to lifecycle"},
      {30, 42, "42 messages deleted according to lifecycle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessagesSheetRules::lifecycleSavedText(c.days, c.deleted), QString::fromUtf8(c.text));
  }
  // The ratchet and queued-out counts aren't set here but are expected as 0 in the text, so the
  // check also relies on the defaults of the result type.
  ClearChannelMessagesResult r;
  r.success = true;
  r.deletedMessages = 12;
  r.deletedReactions = 3;
  r.deletedAttachmentMeta = 1;
  r.deletedAttachmentFiles = 1;
  r.deletedPendingIncoming = 2;
  EXPECT_EQ(MessagesSheetRules::purgeText(r, false),
            QStringLiteral("Purged locally: 12 msgs, 3 reactions, 1 attach-meta, 1 attach-files, "
                           "0 ratchet, 0 queued-out, 2 pending-in"));
  // The flag changes only the words before the colon; the counts and their order stay the same.
  EXPECT_EQ(MessagesSheetRules::purgeText(r, true),
            QStringLiteral("Purged for all participants: 12 msgs, 3 reactions, 1 attach-meta, "
                           "1 attach-files, 0 ratchet, 0 queued-out, 2 pending-in"));
}

}  // namespace
}  // namespace tzm
