// The texts the rows compute: time texts, order numbers, links and what they open, the wavy line.
#include <gmock/gmock.h>

#include "tessamir/widget_chatz/chat_links.h"
#include "tessamir/widget_chatz/chat_msg_details_widget.h"
#include "tessamir/widget_chatz/chat_rows_test_support.h"
#include "tessamir/widget_chatz/chat_tools_widget.h"
#include "tessamir/widget_chatz/date_divider_widget.h"
#include "tessamir/widget_chatz/text_widget.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using testui::message;

// `now` is fixed, so the real clock plays no part, and the cases sit on or near the borders
// between units. Division drops the rest: 90 minutes give 1 hour, 29 days give 29 / 7 = 4 weeks
// and 364 days give 364 / 30 = 12 months.
TEST(ChatToolsWidgetTest, SmartTimestampsCountWholeUnitsBack) {
  const QDateTime now(QDate(2026, 3, 7), QTime(9, 5));
  const struct {
    qint64 secondsAgo;
    const char* text;
  } cases[] = {
      {59, "Just now"},
      {60, "1 min ago"},
      {90 * 60, "1 hour ago"},
      {2 * 3600, "2 hours ago"},
      {23 * 3600 + 59 * 60, "23 hours ago"},
      {24 * 3600, "1 day ago"},
      {7 * 86400, "1 week ago"},
      {29 * 86400, "4 weeks ago"},
      {30 * 86400, "1 month ago"},
      {59 * 86400, "1 month ago"},
      {364 * 86400, "12 months ago"},
      {365 * 86400, "1 year ago"},
      {730 * 86400, "2 years ago"},
      {-5 * 60, "Just now"},  // in the future
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChatToolsWidget::getSmartTimestamp(now.addSecs(-c.secondsAgo), now),
              QString::fromUtf8(c.text))
        << c.secondsAgo << " s";
  }
}

// Month and day carry no leading zero, while hour and minute do. An order number that is absent or
// 0 gives "#-", as valid numbers start at 1.
TEST(ChatToolsWidgetTest, FullTimestampsAndOrderNumbers) {
  EXPECT_EQ(ChatToolsWidget::getFullTimestamp(QDateTime(QDate(2026, 3, 7), QTime(9, 5))),
            QStringLiteral("3/7/2026 09:05"));
  EXPECT_EQ(ChatToolsWidget::getFullTimestamp(QDateTime(QDate(2027, 1, 1), QTime(0, 0))),
            QStringLiteral("1/1/2027 00:00"));
  EXPECT_EQ(ChatToolsWidget::getFullTimestamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59))),
            QStringLiteral("12/31/2026 23:59"));

  auto m = message(MsgType::text, QStringLiteral("x"));
  EXPECT_EQ(ChatMsgDetailsWidget::_displaySequence(*m), QStringLiteral("#-"));
  m->msgData.ingestOrderLocal = 0;
  EXPECT_EQ(ChatMsgDetailsWidget::_displaySequence(*m), QStringLiteral("#-"));
  m->msgData.ingestOrderLocal = 42;
  EXPECT_EQ(ChatMsgDetailsWidget::_displaySequence(*m), QStringLiteral("#42"));
}

// One wave is two arcs of 8 each, so a width of 40 takes three whole waves: six arcs, the last
// ending at 48.
TEST(DateDividerWidgetTest, TheWavyLineRepeatsEverySixteenAndMayEndPastTheWidth) {
  const QPainterPath path = _WavyLinePainter::path(40);
  // A start and six arcs (Qt keeps each quadratic curve as a cubic: two controls and an end).
  ASSERT_EQ(path.elementCount(), 1 + 6 * 3);
  EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 8));
  QList<QPointF> ends;
  // Element 0 is the start and 1 and 2 are the first curve's controls, so the ends lie at 3, 6, 9
  // and so on.
  for (int i = 3; i < path.elementCount(); i += 3) ends.append(path.elementAt(i));
  EXPECT_EQ(ends, (QList<QPointF>{{8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {48, 8}}));
  // The first arc rises above the middle, the second dips below it.
  EXPECT_LT(path.elementAt(1).y, 8);
  // Element 4 is the first control of the second arc; y grows downwards, so a larger y lies lower.
  EXPECT_GT(path.elementAt(4).y, 8);
  EXPECT_NEAR(path.boundingRect().top(), 8 - 5, 1e-6);  // a quadratic peaks halfway to its control
  // Width 0 leaves only the start point.
  EXPECT_EQ(_WavyLinePainter::path(0).elementCount(), 1);
}

// Each text, the links found in it, and what a tap on each reaches the URL layer with.
TEST(ChatLinksTest, OnlyUrlsWeBuildReachTheUrlLayer) {
  // Installs itself as the launcher here and uninstalls when the test ends, so it has to live
  // through the taps below.
  testui::RecordingUrlLauncher launcher;
  const struct {
    const char* text;
    QStringList links;
    QStringList opened;
  } cases[] = {
      {"see example.com/a?b=1 now", {"example.com/a?b=1"}, {"https://example.com/a?b=1"}},
      {"me@ex.com", {"me@ex.com"}, {"mailto:me@ex.com"}},
      {"write to me@ex.com, or see www.ex.com.",
       {"me@ex.com", "www.ex.com"},
       {"mailto:me@ex.com", "https://www.ex.com"}},
      {"http://Example.org:8080/p q", {"http://Example.org:8080/p"}, {"http://example.org:8080/p"}},
      {"javascript:alert(1)", {}, {}},
      {"file:///x.txt", {}, {}},
      {"ftp://a.bc", {}, {}},
      {"tzm://host.com/x", {}, {}},
      {"no address here, v1.2 or a.b", {}, {}},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    QStringList found;
    // One launcher serves all the cases, so its record is emptied before each.
    launcher.launched.clear();
    for (const ChatLinks::Match& m : ChatLinks::find(text)) {
      found.append(m.text);
      EXPECT_EQ(text.mid(m.start, m.length), m.text);
      TextWidget::_onTap(m.text);
    }
    QStringList opened;
    for (const QUrl& url : launcher.launched) opened.append(url.toString());
    EXPECT_EQ(found, c.links) << c.text;
    EXPECT_EQ(opened, c.opened) << c.text;
  }
}

TEST(ChatLinksTest, TheUrlLayerRefusesEveryOtherKindAndLogsShowNoPath) {
  testui::RecordingUrlLauncher launcher;
  for (const char* url : {"file:///x.txt", "tzm:open", "javascript:alert(1)", "/relative",
                          "https://", "mailto:", "ftp://a.bc"}) {
    // The recorder accepts any URL, so a refusal here comes from launch() before _launch() is
    // reached.
    EXPECT_FALSE(UrlLauncher::instance().launch(QUrl(QString::fromUtf8(url)))) << url;
  }
  EXPECT_TRUE(launcher.launched.isEmpty());

  Zlog::setLog(Zlog::logSystemConsole());
  TextWidget::_onTap(QStringLiteral("example.com/secret?token=1"));
  TextWidget::_onTap(QStringLiteral("someone@ex.com"));
  // The lines are read before the normal log is put back and the list cleared; the log is static,
  // so later tests would otherwise see this state.
  const QString lines = Zlog::logList().join(QLatin1Char('\n'));
  Zlog::setLog(Zlog::logNormal());
  Zlog::clearLogList();
  EXPECT_THAT(lines.toStdString(), ::testing::HasSubstr("Tapped URL: https://example.com"));
  EXPECT_THAT(lines.toStdString(), ::testing::HasSubstr("Tapped URL: mailto:ex.com"));
  EXPECT_THAT(lines.toStdString(), ::testing::Not(::testing::HasSubstr("secret")));
  EXPECT_THAT(lines.toStdString(), ::testing::Not(::testing::HasSubstr("someone")));
}

// "1" alone is a word but forms one emoji with U+20E3, the heart needs U+FE0F to count as emoji,
// and the thumb stays in one piece with its skin tone.
TEST(EmojiTextTest, EmojiGraphemesAreCutFromWordsAndMarkupIsEscaped) {
  const QList<EmojiText::Piece> pieces =
      EmojiText::split(QStringLiteral("a 1\u20E3 and \u2764\uFE0F \U0001F44D\U0001F3FD <b>"));
  QStringList emoji;
  for (const EmojiText::Piece& p : pieces) {
    if (p.emoji) emoji.append(p.text);
  }
  EXPECT_EQ(emoji, (QStringList{QStringLiteral("1\u20E3"), QStringLiteral("\u2764\uFE0F"),
                                QStringLiteral("\U0001F44D\U0001F3FD")}));
  // Text symbols without emoji presentation stay words.
  for (const char* plain : {"a", "1", "\u00A9", "\u2764", "#"}) {
    EXPECT_FALSE(EmojiText::isEmojiGrapheme(QString::fromUtf8(plain))) << plain;
  }
  // The typed "&amp;" becomes "&amp;amp;", so a rich-text label shows the five characters as typed
  // and not a bare ampersand.
  const QString html = EmojiText::toRichText(QStringLiteral("<b>x</b>&amp;"), QFont());
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;amp;")));
}

}  // namespace
}  // namespace tzm
