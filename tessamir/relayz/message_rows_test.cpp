// The message rows: day dividers, header runs, bodies by kind, chips, marks, details toggling and
// rows that remove themselves; the relay tabs' rows.
#include "tessamir/widget_chatz/message_rows.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/relayz/relay_notifiers.h"
#include "tessamir/theme/theme_options.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widget_chatz/alias_response_widget.h"
#include "tessamir/widget_chatz/chat_column_opener.h"
#include "tessamir/widget_chatz/chat_rows_test_support.h"
#include "tessamir/widget_chatz/date_divider_widget.h"
#include "tessamir/widget_chatz/reaction_notification_widget.h"
#include "tessamir/widget_chatz/text_widget.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::message;
using Rows = MessageRows::RowList;

// Builds a local time, noon unless told otherwise, so the tests control both the calendar day and
// the hour.
QDateTime at(int y, int m, int d, int h = 12, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min));
}

// The chat view's message rows, counting runs of the new-item callback.
class RowsNotify final : public DynamicMessagesNotify {
 public:
  int callbacks = 0;

  // The tests compare the counter before and after a step, so runs caused by the first setList()
  // do not matter.
  RowsNotify() {
    callback = [this] { ++callbacks; };
  }
  // Wraps the rows in a new list object at each call, while the message pointers in it may be the
  // same as before.
  void set(Rows rows) { setList(std::make_shared<Rows>(std::move(rows))); }
};

// A chat column as far as rows see it.
class TestColumn : public QWidget, public ChatColumnOpener {
 public:
  using QWidget::QWidget;
  // Records the call instead of opening anything. A null `somebody` is what a tap on the own name
  // passes.
  void showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                             const std::shared_ptr<SomebodyStateUI>& somebody,
                             bool showAliasOptions) override {
    calls.append({channel, somebody, showAliasOptions});
  }
  // Holds shared pointers, so a recorded call can be compared by identity after the row is gone.
  struct Call {
    std::shared_ptr<ChannelStateUI> channel;
    std::shared_ptr<SomebodyStateUI> somebody;
    bool showAliasOptions;
  };
  QList<Call> calls;
};

// Rows run from newest to oldest, and the label map is keyed by row index. Reaction and
// alias-response rows do not count: row 2 is the oldest of its day, yet TODAY stands on row 1, and
// 8 March, which has only row 7, gets no divider.
TEST(MessageRowsTest, DividersLabelEachDaysOldestShownMessage) {
  const QDateTime now = at(2026, 3, 11, 12);
  auto text = [](QDateTime t) { return message(MsgType::text, QStringLiteral("x"), false, t); };
  Rows rows{
      text(at(2026, 3, 11, 11)),  // 0 today
      text(at(2026, 3, 11, 9)),   // 1 today, oldest
      message(MsgType::reaction, QStringLiteral("r"), false, at(2026, 3, 11, 8)),  // 2
      text(at(2026, 3, 10, 20)),                                                   // 3 yesterday
      message(MsgType::alias, QStringLiteral("Ana"), false, at(2026, 3, 10, 8)),   // 4 oldest
      message(MsgType::decrypt_error, QStringLiteral("e"), false, at(2026, 3, 9, 23)),   // 5
      message(MsgType::emoji_large, QStringLiteral("e"), false, at(2026, 3, 9, 10)),     // 6
      message(MsgType::alias_response, QStringLiteral("a"), false, at(2026, 3, 8, 10)),  // 7
      text(at(2024, 3, 7, 10)),                                                          // 8
  };
  using Labels = QHash<int, QString>;
  // The day of `now` and the one before get words, other days a short date. The year is added only
  // when it differs from the year of `now`, as in row 8 against row 6.
  EXPECT_EQ(MessageRows::dividers(rows, now), (Labels{{1, QStringLiteral("TODAY")},
                                                      {4, QStringLiteral("YESTERDAY")},
                                                      {6, QStringLiteral("Mar 9")},
                                                      {8, QStringLiteral("Mar 7, 2024")}}));
  // A hidden oldest row hands the divider to the next older shown row of its day.
  rows[1]->hidden = true;
  // With row 4 (08:00) hidden, YESTERDAY moves to row 3 (20:00), the one shown row left on that
  // day.
  rows[4]->hidden = true;
  EXPECT_EQ(MessageRows::dividers(rows, now), (Labels{{0, QStringLiteral("TODAY")},
                                                      {3, QStringLiteral("YESTERDAY")},
                                                      {6, QStringLiteral("Mar 9")},
                                                      {8, QStringLiteral("Mar 7, 2024")}}));
  // Month and day are padded to two digits, so 7 March gives "03-07".
  EXPECT_EQ(MessageRows::_isoDateKey(at(2025, 3, 7)), QStringLiteral("2025-03-07"));
}

TEST(MessageRowsTest, YesterdayIsTakenADayOfSecondsBackSoAShortDayShowsItsDate) {
  // A null result means the variable was not set, which differs from set but empty; the restore
  // below depends on that difference.
  const QByteArray oldTz = qgetenv("TZ");
  // The zone has to be in force before the times below are built, because they are local times.
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
  // 29 March 2026 had 23 hours in Berlin: 86,400 s before 00:30 on the 30th is the 28th.
  const QDateTime now = at(2026, 3, 30, 0, 30);
  const Rows rows{message(MsgType::text, QStringLiteral("x"), false, at(2026, 3, 29, 12)),
                  message(MsgType::text, QStringLiteral("x"), false, at(2026, 3, 28, 12))};
  // Computed while the Berlin zone is still set; the checks can wait until the old zone is back,
  // since they only read finished strings.
  const QHash<int, QString> labels = MessageRows::dividers(rows, now);
  if (oldTz.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", oldTz);
  }
  ::tzset();
  // 00:30 on the 30th is 22:30 UTC on the 29th. A day of seconds earlier is 22:30 UTC on the 28th,
  // which is 23:30 in Berlin before the clocks changed, so the 28th is called YESTERDAY and the
  // 29th shows its date.
  EXPECT_EQ(labels.value(0), QStringLiteral("Mar 29"));
  EXPECT_EQ(labels.value(1), QStringLiteral("YESTERDAY"));
}

TEST(MessageRowsTest, TheNameStandsOnTheOldestOfEachRun) {
  auto ana = [] { return message(MsgType::text, QStringLiteral("x")); };
  const Rows three{ana(), ana(), ana()};
  QList<bool> shown;
  // The highest index is the oldest message, so in a run of three only index 2 shows the name.
  for (int i = 0; i < 3; ++i) shown.append(MessageRows::headerShown(three, i, 3));
  EXPECT_EQ(shown, (QList<bool>{false, false, true}));

  // The own alias row at index 2 breaks the run. Index 1 is then the oldest of the newer part and
  // index 3 the oldest of the other, so both show a name.
  const Rows split{ana(), ana(), message(MsgType::alias, QStringLiteral("Me2"), true), ana()};
  shown.clear();
  for (int i = 0; i < 4; ++i) shown.append(MessageRows::headerShown(split, i, 4));
  EXPECT_EQ(shown, (QList<bool>{false, true, false, true}));
  // A decrypt error never shows a name; another sender starts a run.
  const Rows mixed{message(MsgType::decrypt_error, QStringLiteral("e")),
                   message(MsgType::text, QStringLiteral("x"), false, QDateTime(), std::nullopt,
                           testui::kBoUuid),
                   ana()};
  EXPECT_FALSE(MessageRows::headerShown(mixed, 0, 3));
  // Index 2 is older but has another sender, so index 1 ends its own run.
  EXPECT_TRUE(MessageRows::headerShown(mixed, 1, 3));
}

// Hosts a DynamicListWidget over a RowsNotify in a test column and checks the row widgets it
// builds. Time is virtual, so notices end only when a test advances it, and removals are counted
// from the log.
class MessageRowsWidgetTest : public testui::KitTest {
 protected:
  MessageRowsWidgetTest() { Zlog::setLog(Zlog::logSystemConsole()); }
  // Puts the normal log back and empties the kept lines, so counts from one test do not carry over
  // into the next.
  ~MessageRowsWidgetTest() override {
    Zlog::setLog(Zlog::logNormal());
    Zlog::clearLogList();
  }
  // Each call makes a new page, column and list over the same `notify`, so a second call shows the
  // same messages through fresh row widgets. Tests delete the old list first, so that only one
  // view is attached to the notifier.
  DynamicListWidget* open(QVariantMap options = {}) {
    QWidget* page = win->pushPage(QString(), KitTheme::color(ColorRole::surface));
    column = new TestColumn(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list sits inside the column, as in a chat, and name taps in its rows end in the column's
    // alias-setup call.
    layout->addWidget(column);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    list = new DynamicListWidget(&notify, {.reverse = true, .options = options}, column);
    inner->addWidget(list);
    // Delivers the posted events so that the rows exist when the caller asks for them.
    testui::VirtualTime::deliverPostedEvents();
    return list;
  }
  // The chat view model travels in the options. Without it the rows show no reaction chips and a
  // name tap is only logged.
  QVariantMap withChat() {
    return {{QString::fromLatin1(rowoptions::kChannelStateUI), QVariant::fromValue(chat)}};
  }
  // The cast is unchecked, so this holds only for lists whose row widgets are MessageRowW. It can
  // give null for a row that has no widget.
  MessageRowW* row(int index) const { return static_cast<MessageRowW*>(list->rowWidget(index)); }
  // Matches by substring, so `text` must be specific enough to occur only in the lines meant.
  static int logCount(const QString& text) {
    return static_cast<int>(Zlog::logList().filter(text).size());
  }
  // Rows the notifier removed (notices that ended).
  static int removed() { return logCount(QStringLiteral("[DNM] removeItem result: true")); }
  // Sends both events straight to `w` with `p` in its own coordinates, whichever child lies at
  // that point, so the widget itself decides what was hit. The release reports no button as still
  // held, as a real one does.
  static void click(QWidget* w, QPoint p) {
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }

  std::shared_ptr<ChannelStateUI> chat = testui::channel();
  RowsNotify notify;
  TestColumn* column = nullptr;
  DynamicListWidget* list = nullptr;
};

TEST_F(MessageRowsWidgetTest, EachKindGetsItsBodyAndUnknownKindsAreLoggedAtEachBuild) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  // The last kind, typing, is the one without a handler. dummy has no body either, yet it is
  // handled: the log count below stays at 1.
  const struct {
    MsgType type;
    const char* body;  // class name, or none
  } cases[] = {
      {MsgType::dummy, nullptr},
      {MsgType::text, "tzm::TextWidget"},
      {MsgType::emoji_large, "tzm::EmojiLargeWidget"},
      {MsgType::alias, "tzm::AliasChangedWidget"},
      {MsgType::leave, "tzm::ChatLeaveChannelW"},
      {MsgType::deleted, "tzm::ChatDeletedChannelW"},
      {MsgType::decrypt_error, "tzm::ChatDecryptErrorW"},
      {MsgType::alias_response, "tzm::AliasResponseWidget"},
      {MsgType::reaction, "tzm::ReactionNotificationWidget"},
      {MsgType::attachment, "tzm::ChatAttachmentW"},
      {MsgType::typing, nullptr},
  };
  Rows rows;
  for (const auto& c : cases)
    rows.append(message(c.type, QStringLiteral("secret words"), false, now));
  // This is the typing row. Its secret text and the line break in the sender's name let the test
  // check that the log line carries neither the text nor a break.
  rows.last()->sender =
      std::make_shared<SomebodyStateUI>(QStringLiteral("u"), QStringLiteral("Eve\nline"));
  notify.set(rows);
  open(withChat());
  // All rows have to be built, or row(i) below would have no widget to look at.
  ASSERT_EQ(list->builtCount(), static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    QWidget* body = row(i)->body();
    // A null body is compared as an empty class name, so a kind that wrongly gets a body fails
    // with that body's name in the output.
    EXPECT_EQ(body ? QString::fromLatin1(body->metaObject()->className()) : QString(),
              QString::fromLatin1(cases[i].body ? cases[i].body : ""));
  }
  const QString unknown = QStringLiteral("[DNM] Unhandled MsgType in DynamicMessagesNotify: ");
  EXPECT_EQ(logCount(unknown), 1);
  const QString line = Zlog::logList().filter(unknown).first();
  EXPECT_FALSE(line.contains(QStringLiteral("secret")));
  EXPECT_FALSE(line.contains(QLatin1Char('\n')));
  // Built again (a new list view), logged again.
  delete list;
  // The same rows in a new view are logged once more, so the count follows the builds and not the
  // messages.
  open(withChat());
  EXPECT_EQ(logCount(unknown), 2);
}

TEST_F(MessageRowsWidgetTest, MarksNamesChipsAndDividersStackOnTheSendersSide) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto failed = message(MsgType::text, QStringLiteral("failed"), true, now);
  // Failed and waiting both have `isSent` false; `sendFailed` decides, so the failed mark takes
  // precedence.
  failed->sendFailed = true;
  failed->isSent = false;
  auto waiting = message(MsgType::text, QStringLiteral("waiting"), true, now);
  waiting->isSent = false;
  auto other = message(MsgType::text, QStringLiteral("<b>x</b>"), false, now);
  other->sender = chat->othersMap.value(testui::kAnaUuid);
  other->reactions.insert(QStringLiteral("\U0001F44D"), {testui::kOwnUuid});
  notify.set({failed, waiting, other});
  open(withChat());
  EXPECT_EQ(row(0)->statusMark()->property("mark").toString(), QStringLiteral("failed"));
  EXPECT_EQ(row(1)->statusMark()->property("mark").toString(), QStringLiteral("waiting"));
  EXPECT_EQ(row(2)->statusMark(), nullptr);
  // right() is the last pixel inside the widget, so a margin of 20 gives width - 21: in a row 500
  // wide, the mark reaches pixel 479.
  EXPECT_GE(row(0)->statusMark()->geometry().right(), row(0)->width() - 21);

  ASSERT_NE(row(2)->nameView(), nullptr);
  EXPECT_TRUE(row(2)->nameView()->isVisible());
  // The name keeps the same distance of 20 from the left edge, the other sender's side.
  EXPECT_EQ(row(2)->nameView()->geometry().left(), 20);
  EXPECT_FALSE(row(2)->nameView()->text().contains(QStringLiteral("<b>x")));
  ASSERT_NE(row(2)->reactionStrip(), nullptr);
  // bubbleRect() is in the body's coordinates, so it is moved by the body's position to compare it
  // with other parts of the row.
  const QRect bubble =
      static_cast<TextWidget*>(row(2)->body())->bubbleRect().translated(row(2)->body()->pos());
  // The strip overlaps the body by 10 px. For a body from 0 with height 40, bottom() is 39 and the
  // strip starts at 30.
  EXPECT_EQ(row(2)->reactionStrip()->geometry().top(),
            row(2)->body()->geometry().bottom() + 1 - 10);
  // The overlap must reach the bubble itself and not just the empty space below it.
  EXPECT_LT(row(2)->reactionStrip()->geometry().top(), bubble.bottom());
  EXPECT_EQ(row(2)->reactionStrip()->geometry().left(), 0);
  // Index 2 is the oldest message of the day, so it carries the divider for all three.
  auto* divider = qobject_cast<DateDividerWidget*>(row(2)->divider());
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->label(), QStringLiteral("TODAY"));

  // Without a chat view model there are no chips.
  delete list;
  open();
  EXPECT_EQ(row(2)->reactionStrip(), nullptr);
}

TEST_F(MessageRowsWidgetTest, RowsKeepTheirViewsAcrossSetListAndDividersFollowTheUiClock) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto older = message(MsgType::text, QStringLiteral("a"), false, now);
  notify.set({older});
  open(withChat());
  // A QPointer turns null if the widget is deleted, so the later comparison also proves that the
  // row was kept and not rebuilt at the same address.
  QPointer<MessageRowW> kept = row(0);
  EXPECT_EQ(notify.dividerLabels, (QHash<int, QString>{{0, QStringLiteral("TODAY")}}));
  // A day later a fresh sorted list (a new list object, the same message) comes in.
  advance(24h);
  auto newer = message(MsgType::text, QStringLiteral("b"), false,
                       QDateTime::fromMSecsSinceEpoch(time.nowMs()));
  const int callbacks = notify.callbacks;
  // The older message moves from index 0 to 1, and its widget has to follow the message, not the
  // index.
  notify.set({newer, older});
  testui::VirtualTime::deliverPostedEvents();
  // One new item means one run of the callback, although the whole list was replaced.
  EXPECT_EQ(notify.callbacks, callbacks + 1);
  EXPECT_EQ(notify.dividerLabels,
            (QHash<int, QString>{{0, QStringLiteral("TODAY")}, {1, QStringLiteral("YESTERDAY")}}));
  // The same widget now stands at the new index, with its divider text and name updated in place.
  EXPECT_EQ(row(1), kept.data());
  ASSERT_NE(kept->divider(), nullptr);
  EXPECT_EQ(static_cast<DateDividerWidget*>(kept->divider())->label(), QStringLiteral("YESTERDAY"));
  // The newer message is the newest of its sender's run now: the name moved to the older one.
  EXPECT_TRUE(kept->nameView() && kept->nameView()->isVisible());
  EXPECT_TRUE(!row(0)->nameView() || !row(0)->nameView()->isVisible());
}

TEST_F(MessageRowsWidgetTest, ATapOnAPartTogglesDetailsInPlaceWithoutTheCallback) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto m = message(MsgType::text, QStringLiteral("hello"), true, now);
  // Shows up as "#42" in the details checked below.
  m->msgData.ingestOrderLocal = 42;
  notify.set({m});
  open(withChat());
  QPointer<MessageRowW> w = row(0);
  auto* text = static_cast<TextWidget*>(w->body());
  const int callbacks = notify.callbacks;
  // Beside the bubble: nothing.
  click(w, QPoint(5, text->geometry().center().y()));
  EXPECT_FALSE(m->detailsOpen);
  // On the bubble's padding: details open, same row widget, no new-item callback.
  const QPoint onBubble =
      text->bubbleRect().topLeft() + QPoint(w->body()->x() + 4, w->body()->y() + 3);
  click(w, onBubble);
  EXPECT_TRUE(m->detailsOpen);
  EXPECT_EQ(row(0), w.data());
  ASSERT_NE(w->details(), nullptr);
  // Collects the label texts in child order, so the check below fixes their order as well as their
  // wording.
  const QStringList texts = [&] {
    QStringList out;
    for (QLabel* l : w->details()->findChildren<QLabel*>()) out.append(l->text());
    return out;
  }();
  EXPECT_EQ(
      texts,
      (QStringList{
          QStringLiteral("Just now"),
          QDateTime::fromMSecsSinceEpoch(time.nowMs()).toString(QStringLiteral("M/d/yyyy HH:mm")),
          QStringLiteral("#42")}));
  // The callback is for new items; toggling details must not look like one.
  EXPECT_EQ(notify.callbacks, callbacks);
  click(w, onBubble);
  EXPECT_FALSE(m->detailsOpen);
  // The flag changes at once, but the old details view is gone only after the posted events have
  // run.
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_EQ(w->details(), nullptr);
  // "showDetails" shows them under every row.
  QVariantMap all = withChat();
  // The message's own `detailsOpen` is false again by now, so details in the new list can come
  // only from this option.
  all.insert(QString::fromLatin1(rowoptions::kShowDetails), true);
  delete list;
  open(all);
  EXPECT_NE(row(0)->details(), nullptr);
}

TEST_F(MessageRowsWidgetTest, NameTapsOpenTheColumnsAliasSetup) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto own = message(MsgType::text, QStringLiteral("a"), true, now);
  auto ana = message(MsgType::text, QStringLiteral("b"), false, now);
  ana->sender = chat->othersMap.value(testui::kAnaUuid);
  notify.set({own, ana});
  open(withChat());
  // Calls the handler directly, so the test does not depend on where the name is drawn or whether
  // it is shown.
  row(0)->_onNameTap();
  row(1)->_onNameTap();
  ASSERT_EQ(column->calls.size(), 2);
  EXPECT_EQ(column->calls[0].channel, chat);
  // The own name passes no person, while another sender's name passes that sender's object.
  EXPECT_EQ(column->calls[0].somebody, nullptr);
  EXPECT_EQ(column->calls[1].somebody, ana->sender);
  EXPECT_FALSE(column->calls[1].showAliasOptions);
  // Without a chat view model: only logged.
  delete list;
  open();
  row(1)->_onNameTap();
  // open() made a new column, so its record starts empty and the earlier two calls are not in it.
  EXPECT_TRUE(column->calls.isEmpty());
  EXPECT_EQ(
      logCount(QStringLiteral("[DNM] ChatWidgetState or channel not found for own alias tap")), 1);
}

TEST_F(MessageRowsWidgetTest, AnAliasShareRowGoesOnceAtEightSeconds) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto share = message(MsgType::alias_response, QStringLiteral("Ana"), false, now);
  // The text message stays behind, so the row count goes from 2 to 1 and the list does not become
  // empty.
  notify.set({share, message(MsgType::text, QStringLiteral("x"), false, now)});
  open(withChat());
  // 7.9 s is just short of the limit and the next step reaches 8.1 s, so the two checks enclose
  // the eight seconds.
  advance(7900ms);
  EXPECT_EQ(removed(), 0);
  advance(200ms);
  EXPECT_EQ(removed(), 1);
  EXPECT_EQ(notify.rowCount(), 1);
  // The message keeps the flag, so another view of it would not bring the notice back.
  EXPECT_TRUE(share->hidden);
  // Well past a second full period, which would show a timer that fires again.
  advance(10s);
  EXPECT_EQ(removed(), 1);
}

TEST_F(MessageRowsWidgetTest, AReactionRowGoesOnceAtThreeSecondsWhileMessagesArrive) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto reaction = message(MsgType::reaction, QStringLiteral("\U0001F389"), false, now);
  notify.set({reaction});
  open(withChat());
  QPointer<QWidget> notice = row(0)->body();
  ASSERT_TRUE(qobject_cast<ReactionNotificationWidget*>(notice));
  // Each new message goes in at index 0, so the reaction slides to i + 1. The body must stay the
  // same object, because a rebuilt one could start its three seconds anew.
  for (int i = 0; i < 5; ++i) {
    advance(500ms);
    notify.addItem(message(MsgType::text, QStringLiteral("m%1").arg(i), false, now));
    EXPECT_EQ(static_cast<MessageRowW*>(list->rowWidget(i + 1))->body(), notice.data());
  }
  // Five steps of 500 ms make 2.5 s; the 600 ms below bring it to 3.1 s, just past the limit.
  EXPECT_EQ(removed(), 0);
  advance(600ms);
  EXPECT_EQ(removed(), 1);
  EXPECT_EQ(notify.rowCount(), 5);
  advance(5s);
  EXPECT_EQ(removed(), 1);
  // Removing the row also destroyed its view, so nothing is left to act later.
  EXPECT_TRUE(notice.isNull());
}

TEST_F(MessageRowsWidgetTest, AnAliasShareRowScrolledFarAwayIsHiddenForGood) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  auto share = message(MsgType::alias_response, QStringLiteral("Ana"), false, now);
  Rows rows{share};
  // Enough rows to let the list scroll 8000 px away from the newest end.
  for (int i = 0; i < 300; ++i)
    rows.append(message(MsgType::text, QStringLiteral("m"), false, now));
  notify.set(rows);
  open(withChat());
  QPointer<QWidget> first = list->rowWidget(0);
  // Less than the eight seconds the notice would live, so what follows is due to the scrolling and
  // not to its timer.
  advance(5s);
  list->controller()->jumpTo(8000);  // rows near the newest end are released
  EXPECT_TRUE(first.isNull());
  // Losing its view ends the notice: the flag is set as the widget is released.
  EXPECT_TRUE(share->hidden);
  list->controller()->jumpTo(0);
  ASSERT_NE(row(0), nullptr);
  // The message still has a row after scrolling back, but one that takes no space.
  EXPECT_EQ(row(0)->height(), 0);
  advance(10s);
  // The total is now 15 s and the notifier has removed nothing; the notice ended through its flag
  // alone.
  EXPECT_EQ(removed(), 0);
}

// Only the id, the name and the status differ between relays here; the other values are the same
// for each and no check depends on them.
std::shared_ptr<RelayStateUI> relay(qint64 dbid, const QString& name, RelayConnectionStatus s) {
  return std::make_shared<RelayStateUI>(
      std::make_shared<RelayData>(dbid, name, QStringLiteral("h"), 1, QString(), 60, QString()), s);
}

// Every row kind through the row builder, in each theme and mode: built in every run, saved as
// pictures for people with TZM_GRABS=1.
TEST_F(MessageRowsWidgetTest, GrabsOfEveryRowKindInEveryTheme) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(time.nowMs());
  const QDateTime yesterday = now.addDays(-1);
  // 400 days back always falls in an earlier calendar year, so this divider shows the form with a
  // year.
  const QDateTime earlier = now.addDays(-400);
  auto text = [](const QString& t, bool me, QDateTime when) {
    return message(MsgType::text, t, me, when);
  };
  // Fresh rows per picture: a notice whose view went away stays hidden.
  auto makeRows = [&] {
    auto failed = text(QStringLiteral("Failed to send"), true, now);
    failed->sendFailed = true;
    failed->isSent = false;
    auto waiting = text(QStringLiteral("Waiting to be sent"), true, now);
    waiting->isSent = false;
    auto own = text(QStringLiteral("Own text, see example.com/a 1\u20E3"), true, now);
    own->msgData.ingestOrderLocal = 42;
    own->detailsOpen = true;
    own->reactions.insert(QStringLiteral("\U0001F44D"), {testui::kOwnUuid, testui::kAnaUuid});
    auto other = text(QStringLiteral("Another's text \u2764\uFE0F with a longer line that wraps "
                                     "across the bubble to show its width"),
                      false, now);
    other->reactions.insert(QStringLiteral("\U0001F525"), {testui::kBoUuid});
    // Shows in the pictures how markup inside a message is drawn.
    auto other2 = text(QStringLiteral("<b>x</b><img src=file:///x.png>"), false, now);
    auto bo = message(MsgType::text, QStringLiteral("Bo here"), false, yesterday, std::nullopt,
                      testui::kBoUuid);
    Rows rows{
        failed,
        waiting,
        own,
        other,
        other2,
        message(MsgType::reaction, QStringLiteral("\U0001F389"), false, now),
        message(MsgType::emoji_large, QStringLiteral("\U0001F389"), true, now),
        message(MsgType::alias_response, QStringLiteral("Bo"), false, now),
        message(MsgType::decrypt_error, QStringLiteral("Message could not be decrypted"), false,
                now, QStringLiteral("diag")),
        message(MsgType::attachment, QStringLiteral("photo.png"), false, yesterday),
        bo,
        message(MsgType::alias, QStringLiteral("Ana"), false, yesterday, QStringLiteral("A")),
        message(MsgType::leave, QString(), false, earlier),
        message(MsgType::deleted, QString(), false, earlier),
    };
    const auto me = std::make_shared<SomebodyStateUI>(testui::kOwnUuid, QStringLiteral("Me"));
    // Own rows share one sender object and the rest are looked up by user id, so names come from
    // the chat's view model.
    for (const auto& r : rows) r->sender = r->me ? me : chat->othersMap.value(r->msgData.userUuid);
    return rows;
  };
  for (ThemeOptions option : kAllThemeOptions) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      const ThemeChoice choice{.option = option, .mode = mode};
      // Set before the rows and the page are made, because the palette below reads its colour from
      // the current theme at that moment.
      CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
      notify.set(makeRows());
      // Has no parent, so it is deleted by hand at the end of each round, and the list goes with
      // it.
      auto* page = new QWidget();
      page->setAutoFillBackground(true);
      QPalette pal = page->palette();
      pal.setColor(QPalette::Window, KitTheme::color(ColorRole::surface));
      page->setPalette(pal);
      auto* layout = new QVBoxLayout(page);
      layout->setContentsMargins(0, 0, 0, 0);
      list = new DynamicListWidget(&notify, {.reverse = true, .options = withChat()}, page);
      layout->addWidget(list);
      page->resize(500, 1500);
      page->show();
      // Gives the view time to settle, yet stays far below the three seconds after which the
      // reaction row would vanish from the picture.
      advance(300ms);
      testui::writeGrab(page, toString(option) + QLatin1Char('_') + toString(mode));
      delete page;
      // The list died with the page, so the pointer is cleared rather than left dangling.
      list = nullptr;
    }
  }
}

// The relay tabs' rows in each mode: built in every run, saved with TZM_GRABS=1.
TEST_F(MessageRowsWidgetTest, GrabsOfTheRelayTabsInEachMode) {
  const RelayOnlineNotify::RowList relays{
      relay(1, QStringLiteral("Alpha"), RelayConnectionStatus::connected),
      relay(2, QStringLiteral("Bravo"), RelayConnectionStatus::disconnected),
      relay(3, QStringLiteral("Charlie"), RelayConnectionStatus::error_connect)};
  RelayOnlineNotify online;
  online.setList(std::make_shared<RelayOnlineNotify::RowList>(relays));
  RelayPoolNotify pools;
  // Ids start at 1 and the list at 0, so id 1 gives relays.at(0). An id outside 1 to 3 gives null
  // instead of reading past the list.
  pools.relayById = [&](qint64 dbid) {
    return dbid >= 1 && dbid <= 3 ? relays.at(dbid - 1) : nullptr;
  };
  RelayPoolNotify::RowList poolRows;
  // One pool for each mode value from 0 to 5, so every mode icon appears in the picture.
  for (int m = 0; m < 6; ++m) {
    auto data = std::make_shared<RelayPoolData>(m + 1, QStringLiteral("Pool %1").arg(m),
                                                static_cast<RelayMode>(m));
    data->relayDbIdList = {1, 2};
    poolRows.append(std::make_shared<RelayPoolUI>(data));
  }
  pools.setList(std::make_shared<RelayPoolNotify::RowList>(poolRows));
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const ThemeChoice choice{.mode = mode};
    CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, KitTheme::color(ColorRole::surface));
    page->setPalette(pal);
    auto* layout = new QHBoxLayout(page);
    // Both tabs stand side by side in one picture, each list with its own notifier.
    layout->addWidget(new DynamicListWidget(&online, {}, page));
    layout->addWidget(new DynamicListWidget(&pools, {}, page));
    page->resize(800, 1000);
    page->show();
    advance(100ms);
    testui::writeGrab(page, toString(mode));
    delete page;
  }
}

// ---- relay tabs

template <typename N>
QStringList headers(N& notify, QList<int> order) {
  // Builds the rows in the order given but stores each header at its row's index, so results from
  // different orders can be compared directly. An index may repeat; the last build counts. A row
  // without a header label gives an empty string.
  QStringList out(notify.rowCount());
  for (int i : order) {
    // The row is built without a parent, so the test owns it and frees it after reading the label.
    std::unique_ptr<QWidget> w(notify.genWidget(nullptr, i, {}, notify.rowCount()));
    auto* label = w->template findChild<QLabel*>(QStringLiteral("header"));
    out[i] = label ? label->text() : QString();
  }
  return out;
}

TEST_F(MessageRowsWidgetTest, OnlineTabHeadersFollowTheRowsWhateverTheBuildOrder) {
  RelayOnlineNotify online;
  online.setList(std::make_shared<RelayOnlineNotify::RowList>(RelayOnlineNotify::RowList{
      relay(1, QStringLiteral("A"), RelayConnectionStatus::connected),
      relay(2, QStringLiteral("B"), RelayConnectionStatus::disconnected),
      relay(3, QStringLiteral("C"), RelayConnectionStatus::error_connect)}));
  // A relay with a connect error belongs to the offline group, and only the first row of a group
  // has a header, so the third entry is empty.
  const QStringList expected{QStringLiteral("Online"), QStringLiteral("Offline"), QString()};
  EXPECT_EQ(headers(online, {0, 1, 2}), expected);
  // Built from the end, row 2 must not claim the header just because it was made first; the header
  // has to come from the neighbouring rows.
  EXPECT_EQ(headers(online, {2, 1, 0}), expected);
  EXPECT_EQ(headers(online, {1, 2, 0, 1}), expected);
  EXPECT_TRUE(online.offlineHeaderShown());
  online.setList(std::make_shared<RelayOnlineNotify::RowList>(RelayOnlineNotify::RowList{
      relay(2, QStringLiteral("B"), RelayConnectionStatus::disconnected),
      relay(3, QStringLiteral("C"), RelayConnectionStatus::error_connect)}));
  // With the online relay gone, the offline header moves up to index 0.
  EXPECT_EQ(headers(online, {1, 0}), (QStringList{QStringLiteral("Offline"), QString()}));

  RelayABCNotify abc;
  // Uses the very list of the other notifier, since both tabs show the same kind of row.
  abc.setList(online.llist);
  std::unique_ptr<QWidget> card(abc.genWidget(nullptr, 0, {}, 2));
  ASSERT_NE(card->findChild<RelayCard2W*>(), nullptr);
  EXPECT_EQ(card->findChild<RelayCard2W*>()->cardSize(), RelayCardSize::small);
}

TEST_F(MessageRowsWidgetTest, PoolRowsShowModeRelaysAndRunTheListsActions) {
  const QHash<qint64, std::shared_ptr<RelayStateUI>> relays{
      {1, relay(1, QStringLiteral("A"), RelayConnectionStatus::connected)}};
  RelayPoolNotify pools;
  // value() gives a null pointer for an id it does not have, such as 99 below.
  pools.relayById = [&](qint64 dbid) { return relays.value(dbid); };
  auto data = std::make_shared<RelayPoolData>(5, QStringLiteral("Pool"), RelayMode::split);
  data->relayDbIdList = {1, 99};
  auto pool = std::make_shared<RelayPoolUI>(data);
  pools.setList(std::make_shared<RelayPoolNotify::RowList>(RelayPoolNotify::RowList{pool}));
  // Declared before the options, as the two actions write to them by reference.
  std::shared_ptr<RelayPoolUI> viewed, edited;
  // The actions are wrapped as PoolAction because a QVariant is read back by its exact type, which
  // a bare lambda would not match.
  const QVariantMap options{
      {QString::fromLatin1(rowoptions::kOnShowPoolDetails),
       QVariant::fromValue(rowoptions::PoolAction([&](const auto& p) { viewed = p; }))},
      {QString::fromLatin1(rowoptions::kOnShowEditPool),
       QVariant::fromValue(rowoptions::PoolAction([&](const auto& p) { edited = p; }))}};
  std::unique_ptr<QWidget> w(pools.genWidget(nullptr, 0, options, 1));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Pool"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("mode"))->property("glyph").toInt(),
            static_cast<int>(MaterialGlyph::callSplit));
  const QList<RelayCard2W*> cards = w->findChildren<RelayCard2W*>();
  ASSERT_EQ(cards.size(), 1);  // dbid 99 matches nothing: an empty line
  EXPECT_EQ(cards.first()->cardLayout(), RelayCardLayout::vertical);
  // Clicks every button without telling them apart. Since each action fills its own variable, the
  // checks below show that both were reached.
  for (QToolButton* b : w->findChildren<QToolButton*>()) b->click();
  EXPECT_EQ(viewed, pool);
  EXPECT_EQ(edited, pool);
  // Indexed by the numeric value of RelayMode, so a reordered enum would fail here; index 3 is the
  // split icon checked above.
  const MaterialGlyph modes[] = {
      MaterialGlyph::radioButtonChecked, MaterialGlyph::filterList,  MaterialGlyph::layers,
      MaterialGlyph::callSplit,          MaterialGlyph::cloudUpload, MaterialGlyph::shuffle};
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(RelayPoolNotify::modeIcon(static_cast<RelayMode>(m)), modes[m]);
    // The icon must also exist as a picture, not just as a name in the table.
    EXPECT_FALSE(KitIcons::glyph(modes[m]).isNull());
  }
}

}  // namespace
}  // namespace tzm
