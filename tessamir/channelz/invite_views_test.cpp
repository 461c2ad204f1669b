// The invite loading dialog's outcomes and the confirmation page over the scripted worker in
// virtual time: what a join sends, a join the worker answers with nothing, failed requests, the
// decline question, the busy state, the embedded result, the width, the log lines, and pictures
// of both views in both themes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "tessamir/widgetz/switch_w.h"
#include "testing/ui/channel_views_test_support.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::FakeWorkerBridge;

const QString kCode = QStringLiteral("5e1f0c3a-1111-4222-8333-944455556666");

// The loader stays suspended until the test sets the shot, so the loading view can be inspected
// first; the captured copy and the test's own shot share one state.
InviteLoader answering(OneShot<SharePkgResult> shot) {
  return [shot]() -> QCoro::Task<SharePkgResult> { co_return co_await shot; };
}

class InviteViewsTest : public testui::ChannelViewsTest {
 protected:
  _InviteLoadingDialog* dialog() const { return win->root->findChild<_InviteLoadingDialog*>(); }
  // The chat space a package offers, not stored here.
  static std::shared_ptr<ChannelStateUI> offered(const QString& name = "Book club") {
    auto c = std::make_shared<ChannelStateUI>(-1, SomebodyStateUI("pkg-me", "Ann"), name,
                                              QHash<QString, std::shared_ptr<SomebodyStateUI>>{},
                                              -1, QStringLiteral("pkg-channel-uuid"));
    c->notifyAllowed = true;
    c->notifyAlias = QStringLiteral("Book club");
    return c;
  }
  // Pushed as a page; the route's result.
  RouteResult push(std::shared_ptr<ChannelStateUI> c) {
    RouteResult result = win->navigator->push(std::make_unique<PageRoute>(
        QString(), QVariant(), [c] { return new InviteConfirmationPage(c, false); }));
    advance(0ms);
    return result;
  }
  // Null when the widget on top is of another class, so comparing it with a known page proves that
  // page is still the current route.
  InviteConfirmationPage* shownPage() const {
    return qobject_cast<InviteConfirmationPage*>(win->navigator->currentRoute()->widget());
  }
  void tap(QWidget* w) {
    testui::KitWindow::tap(w);
    advance(0ms);
  }
  NoYesDialogW* question() const { return win->root->findChild<NoYesDialogW*>(); }
  QVariantMap lastAccept() const { return fake->lastArgs("setSharedChannelAccepted"); }
};

// Each way the loader ends, as the dialog shows it and as it closes.
TEST_F(InviteViewsTest, LoadingOutcomes) {
  enum class Ends { result, throws };
  const struct {
    const char* name;
    Ends ends;
    SharePkgResult result;
    QString shown;  // empty: closed at once
    std::optional<InviteLoadingResult> closedWith;
  } cases[] = {
      {"success", Ends::result, SharePkgResult::success, {}, InviteLoadingResult::success},
      {"someDuplicates",
       Ends::result,
       SharePkgResult::someDuplicates,
       {},
       InviteLoadingResult::success},
      {"sameUUID", Ends::result, SharePkgResult::sameUUID, kInviteAlreadyMember,
       InviteLoadingResult::error},
      {"error", Ends::result, SharePkgResult::error, kInviteFailed, InviteLoadingResult::error},
      {"thrown",
       Ends::throws,
       {},
       QStringLiteral("Error loading invite: relay down"),
       InviteLoadingResult::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneShot<SharePkgResult> shot;
    InviteLoader loader = c.ends == Ends::throws
                              ? InviteLoader([]() -> QCoro::Task<SharePkgResult> {
                                  throw std::runtime_error("relay down");
                                  // Never reached, but it makes the lambda a coroutine, so the
                                  // exception travels through the awaited task.
                                  co_return SharePkgResult::error;
                                })
                              : answering(shot);
    auto ended = start(showInviteLoadingDialog(page, loader));
    advance(400ms);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->findChild<QLabel*>("title")->text(), QStringLiteral("Joining Chat Space"));
    // A throwing loader has already failed by now, so only the waiting ones still show the loading
    // view.
    if (c.ends == Ends::result) {
      EXPECT_TRUE(dialog()->_isLoading);
      EXPECT_EQ(dialog()->shownText()->text(), QStringLiteral("Fetching chat space details..."));
      EXPECT_TRUE(dialog()->findChild<StretchedDots*>());
      EXPECT_EQ(dialog()->button()->text(), QStringLiteral("Cancel"));
      shot.set(c.result);
      advance(0ms);
    }
    // With no text expected the dialog must close by itself; otherwise it waits for OK.
    if (!c.shown.isEmpty()) {
      ASSERT_TRUE(dialog());
      EXPECT_TRUE(dialog()->_hasError);
      EXPECT_EQ(dialog()->shownText()->text(), c.shown);
      EXPECT_EQ(dialog()->button()->text(), QStringLiteral("OK"));
      EXPECT_TRUE(dialog()->findChild<QLabel*>("error-icon"));
      tap(dialog()->button());
    }
    advance(400ms);
    ASSERT_TRUE(ended->done);
    // Two levels: the outer value is the finished task's, the inner one is empty when the dialog
    // went without an outcome.
    ASSERT_TRUE(ended->value && *ended->value);
    const InviteLoadingData data = **ended->value;
    EXPECT_EQ(data.result, c.closedWith);
    EXPECT_EQ(data.message.value_or(QString()), c.shown);
    EXPECT_FALSE(dialog());
  }
}

// The callers' loader: the worker's reply within 16 s on the UI timers, or the time-out text.
TEST_F(InviteViewsTest, TheLoaderGivesUpAt16Seconds) {
  // The worker's reply is kept back until release, so only the loader's own limit can end the
  // wait.
  FakeWorkerBridge::Held held = fake->hold("getSharedChannel");
  auto offeredSlot = std::make_shared<std::shared_ptr<ChannelStateUI>>();
  auto ended = start(showInviteLoadingDialog(page, sharedChannelLoader(kCode, offeredSlot)));
  // 15.9 s is just inside the 16 s limit; the next step brings the total to 16.1 s, just past it.
  advance(15'900ms);
  EXPECT_TRUE(dialog()->_isLoading);
  advance(200ms);
  EXPECT_EQ(dialog()->shownText()->text(), kInviteTimedOut);
  // fetch is still running and now fills its slot, but the loader has already thrown and nobody
  // waits on it.
  held.release(SharedChannelAnswer{SharePkgResult::success, offered(), {}});
  advance(0ms);
  EXPECT_EQ(dialog()->shownText()->text(), kInviteTimedOut) << "the late answer is dropped";
  tap(dialog()->button());
  advance(400ms);
  EXPECT_EQ((*ended->value)->message, kInviteTimedOut);

  // In time: the chat space is kept for the page.
  auto c = offered();
  // someDuplicates counts as success, so the dialog closes without a tap and the offered chat
  // space is delivered.
  fake->answer("getSharedChannel", SharedChannelAnswer{SharePkgResult::someDuplicates, c, {}});
  ended = start(showInviteLoadingDialog(page, sharedChannelLoader(kCode, offeredSlot)));
  advance(400ms);
  EXPECT_EQ((*ended->value)->result, InviteLoadingResult::success);
  EXPECT_EQ(*offeredSlot, c);

  // A failure the worker put in words is shown as it said it; without words, the fixed text.
  for (const QString& problem :
       {QStringLiteral("No chat space was found for this invite code on the share relay \"S\" "
                       "(h:1): the invite may have expired or been withdrawn; ask for a new "
                       "invite."),
        QString()}) {
    // Words make the loader throw InviteLoadRefused; an empty problem lets it return
    // SharePkgResult::error, which _loadInvite maps to kInviteFailed.
    fake->answer("getSharedChannel", SharedChannelAnswer{SharePkgResult::error, nullptr, problem});
    ended = start(showInviteLoadingDialog(page, sharedChannelLoader(kCode, offeredSlot)));
    advance(400ms);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->shownText()->text(), problem.isEmpty() ? kInviteFailed : problem);
    tap(dialog()->button());
    advance(400ms);
    EXPECT_EQ((*ended->value)->result, InviteLoadingResult::error);
  }
}

TEST_F(InviteViewsTest, CancelClosesAtOnceAndDropsTheLateOutcome) {
  // Counted before the push, so the final comparison shows the dialog's route gone and nothing
  // else popped.
  const qsizetype routes = win->navigator->routes().size();
  OneShot<SharePkgResult> shot;
  auto ended = start(showInviteLoadingDialog(page, answering(shot)));
  advance(400ms);
  tap(dialog()->button());
  advance(400ms);
  ASSERT_TRUE(ended->done);
  EXPECT_EQ((*ended->value)->result, InviteLoadingResult::cancelled);
  EXPECT_FALSE((*ended->value)->message);
  // The loader only now returns success; _loadInvite finds the dialog gone or its slot filled and
  // stops, so the cancelled outcome stands.
  shot.set(SharePkgResult::success);
  advance(400ms);
  EXPECT_FALSE(dialog());
  EXPECT_EQ(win->navigator->routes().size(), routes);
}

TEST_F(InviteViewsTest, PageShowsTheInviteFormAndJoinSendsItsValues) {
  // The markup in the name is there to see that it is shown and logged as typed, not rendered.
  auto c = offered(QStringLiteral("Book <b>club</b>"));
  RouteResult result = push(c);
  InviteConfirmationPage* p = shownPage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->findChild<QLabel*>("title")->text(), QStringLiteral("Join Chat Space"));
  EXPECT_FALSE(p->findChild<QWidget*>(QStringLiteral("back")));
  ChannelEditForm* form = p->form();
  ASSERT_TRUE(form);
  // The form leaves out the name field, the share switch and the tag chips when it is used for an
  // invite.
  EXPECT_FALSE(form->nameInput());
  EXPECT_FALSE(form->shareSwitch());
  EXPECT_TRUE(form->tagChips().isEmpty());
  ASSERT_TRUE(form->notificationAliasInput());
  EXPECT_EQ(p->joinButton()->label(), QStringLiteral("Join Chat Space"));
  EXPECT_EQ(p->declineButton()->label(), QStringLiteral("Decline Invite"));
  QStringList texts;
  for (QLabel* l : p->findChildren<QLabel*>()) {
    texts << l->text();
    // QLabel guesses the format by default and would draw this text as rich text, so each label
    // holding the name must be set to plain.
    if (l->text().contains(QStringLiteral("<b>"))) EXPECT_EQ(l->textFormat(), Qt::PlainText);
  }
  EXPECT_TRUE(texts.contains(c->name()));
  EXPECT_TRUE(texts.contains("Chat Space Settings"));
  EXPECT_TRUE(texts.contains(
      "Review the chat space details below and customize your settings before joining."));
  EXPECT_TRUE(texts.contains("Declining will remove this chat space from your device."));

  // Blanks are sent as none, once the form's own check has cleared them; the push switch as it
  // stands.
  form->aliasInput()->setText(QStringLiteral("   "));
  form->notificationAliasInput()->setText(QString());
  // This tap is refused and sends nothing, but it empties the blank alias; the next tap finds a
  // valid form and sends.
  tap(p->joinButton());
  EXPECT_EQ(asked("setSharedChannelAccepted"), 0);
  EXPECT_EQ(form->aliasInput()->text(), QString());
  // Holding the reply freezes the page in its busy state, so the checks below can see it before
  // anything ends.
  FakeWorkerBridge::Held held = fake->hold("setSharedChannelAccepted");
  tap(p->joinButton());
  EXPECT_TRUE(p->isProcessing());
  EXPECT_FALSE(p->content()->isEnabled());
  EXPECT_FALSE(p->joinButton()->isEnabled());
  EXPECT_FALSE(p->declineButton()->isEnabled());
  EXPECT_TRUE(p->joinButton()->isProcessing());
  EXPECT_EQ(p->joinButton()->findChild<QLabel*>("joining-label")->text(),
            QStringLiteral("Joining..."));
  tap(p->joinButton());  // busy: no second request
  EXPECT_EQ(asked("setSharedChannelAccepted"), 1);
  QVariantMap sent = lastAccept();
  EXPECT_EQ(sent["accept"], true);
  // operator[] yields a null QVariant for an absent key, so this passes whether the alias was sent
  // as null or left out.
  EXPECT_TRUE(sent["channelAlias"].isNull());
  EXPECT_TRUE(sent["notifyAlias"].isNull());
  EXPECT_EQ(sent["notifyEnabled"], false);
  EXPECT_FALSE(result.isSet());
  held.release(true);
  advance(0ms);
  ASSERT_TRUE(result.isSet());
  EXPECT_EQ(result.value()->toInt(), static_cast<int>(InviteConfirmationResult::joined));
  EXPECT_TRUE(logged(
      QStringLiteral("[InviteConfirmationPage] User tapped Join for channel: Book <b>club</b>")));

  // Typed values go as typed, trimmed; the notification alias as the worker's flag.
  push(offered());
  // The first page ended with its join; p must point at the new one before it is used again.
  p = shownPage();
  p->form()->aliasInput()->setText(QStringLiteral(" Bobby "));
  p->form()->notificationAliasInput()->setText(QStringLiteral(" Bee "));
  p->form()->pushSwitch()->setEnabled(true);
  // Clicked only when off, because a click on a switch that is on would turn it off.
  if (!p->form()->pushSwitch()->isChecked()) p->form()->pushSwitch()->click();
  const bool pushOn = p->form()->pushNotificationsEnabled();
  fake->answer("setSharedChannelAccepted", true);
  tap(p->joinButton());
  sent = lastAccept();
  EXPECT_EQ(sent["channelAlias"], QStringLiteral("Bobby"));
  EXPECT_EQ(sent["notifyAlias"], true);
  EXPECT_EQ(sent["notifyEnabled"], pushOn);
}

// A join is reported only when the worker's merged answer held the chat space; a failed request
// gives the page back with the error.
TEST_F(InviteViewsTest, JoinFailuresKeepThePage) {
  RouteResult result = push(offered());
  InviteConfirmationPage* p = shownPage();
  // Both rows run on the same page, so the second also shows that a join can be tried again after
  // a failure.
  const struct {
    const char* name;
    std::optional<QString> failure;  // none: answered by an empty result
    QString alert;
  } cases[] = {
      {"nothing pending", std::nullopt,
       QStringLiteral("Failed to join chat space: the invite is no longer pending")},
      {"worker gone", QStringLiteral("Background service closed"),
       QStringLiteral("Failed to join chat space: Background service closed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row without earlier alerts, so a match comes from this attempt.
    GlobalUIAlert::clearAlertList();
    if (c.failure) {
      fake->fail("setSharedChannelAccepted", *c.failure);
    } else {
      // false is a reply, not a failed request: the worker answered but no chat space was joined,
      // and the page must still report an error.
      fake->answer("setSharedChannelAccepted", false);
    }
    tap(p->joinButton());
    advance(0ms);
    EXPECT_EQ(shownPage(), p);
    EXPECT_FALSE(result.isSet());
    EXPECT_FALSE(p->isProcessing());
    EXPECT_TRUE(p->content()->isEnabled());
    EXPECT_TRUE(p->joinButton()->isEnabled());
    EXPECT_EQ(alerts().join('\n').contains(c.alert), true) << alerts().join('\n').toStdString();
  }

  // An invalid form sends nothing.
  p->form()->aliasInput()->setText(QStringLiteral("ab"));
  // The rows above have already sent requests, so the count is compared with its value before the
  // tap, not with zero.
  const int before = asked("setSharedChannelAccepted");
  tap(p->joinButton());
  EXPECT_EQ(asked("setSharedChannelAccepted"), before);
  EXPECT_FALSE(p->isProcessing());
  EXPECT_TRUE(alerts().join('\n').contains("Please fix the form errors before joining"));
}

TEST_F(InviteViewsTest, DeclineAsksFirst) {
  // The line break in the name is kept in the question but must be escaped in the log line.
  RouteResult result = push(offered(QStringLiteral("Night\nowls")));
  InviteConfirmationPage* p = shownPage();
  tap(p->declineButton());
  advance(400ms);
  ASSERT_TRUE(question());
  EXPECT_EQ(question()->titleView()->text(), QStringLiteral("Decline Invite?"));
  EXPECT_EQ(question()->messageView()->text(),
            QStringLiteral("Are you sure you want to decline this invite? The chat space "
                           "\"Night\nowls\" will be removed from your device."));
  EXPECT_EQ(question()->noButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(question()->yesButton()->text(), QStringLiteral("Decline"));
  tap(question()->noButton());
  advance(400ms);
  EXPECT_EQ(asked("setSharedChannelAccepted"), 0);
  EXPECT_EQ(shownPage(), p);
  EXPECT_FALSE(p->isProcessing());
  EXPECT_TRUE(logged(QStringLiteral(
      "[InviteConfirmationPage] User tapped Decline for channel: Night\\u000aowls")));

  // A failed decline gives the page back.
  fake->fail("setSharedChannelAccepted", QStringLiteral("Background service closed"));
  tap(p->declineButton());
  advance(400ms);
  tap(question()->yesButton());
  advance(400ms);
  EXPECT_EQ(shownPage(), p);
  EXPECT_FALSE(p->isProcessing());
  EXPECT_TRUE(alerts().join('\n').contains("Background service closed"));

  // The third attempt on the same page and the same route result, which is still unset after a
  // refusal and a failure.
  FakeWorkerBridge::Held held = fake->hold("setSharedChannelAccepted");
  tap(p->declineButton());
  advance(400ms);
  tap(question()->yesButton());
  advance(400ms);
  EXPECT_TRUE(p->isProcessing());
  EXPECT_EQ(lastAccept()["accept"], false);
  // A decline carries none of the form's settings; an absent key reads as null here too.
  EXPECT_TRUE(lastAccept()["channelAlias"].isNull());
  EXPECT_TRUE(lastAccept()["notifyEnabled"].isNull());
  // false is the normal reply to a decline, though the same reply to a join counts as a failure.
  held.release(false);
  advance(0ms);
  ASSERT_TRUE(result.isSet());
  EXPECT_EQ(result.value()->toInt(), static_cast<int>(InviteConfirmationResult::declined));
}

TEST_F(InviteViewsTest, EmbeddedHandsTheResultOverAndWidthFollowsTheScreen) {
  // The column is capped at 500 in an 800 wide window and uncapped in a 500 wide one.
  win->window->resize(800, 800);
  // Filled by reference from the page's callback, so it has to exist for as long as the page can
  // report.
  QList<InviteConfirmationResult> results;
  auto* p = new InviteConfirmationPage(
      offered(), true, [&](InviteConfirmationResult r) { results << r; }, page);
  p->resize(800, 760);
  p->show();
  advance(0ms);
  EXPECT_EQ(p->findChild<QWidget*>("column")->maximumWidth(), 500);
  fake->answer("setSharedChannelAccepted", true);
  tap(p->joinButton());
  EXPECT_EQ(results, QList<InviteConfirmationResult>{InviteConfirmationResult::joined});
  EXPECT_EQ(qobject_cast<InviteConfirmationPage*>(p), p) << "still shown";
  EXPECT_TRUE(p->isVisible());

  win->window->resize(500, 800);
  p->resize(500, 760);
  advance(0ms);
  // QWIDGETSIZE_MAX is Qt's value for no maximum.
  EXPECT_EQ(p->findChild<QWidget*>("column")->maximumWidth(), QWIDGETSIZE_MAX);
}

TEST_F(InviteViewsTest, GrabsInBothThemes) {
  // Applying a theme changes the look of the whole application, so the palette is kept and put
  // back at the end for the tests that follow.
  const QPalette palette = QApplication::palette();
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    const QString theme = mode == ThemeMode::light ? "light_" : "dark_";
    // Pushed after the theme is applied, since the surface colour is read here and passed along as
    // a value.
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    OneShot<SharePkgResult> shot;
    start(showInviteLoadingDialog(page, answering(shot)));
    advance(400ms);
    testui::saveGrab(win->window, theme + "loading");
    // The first picture needs a loader still waiting; the error is set only afterwards to get the
    // second.
    shot.set(SharePkgResult::error);
    advance(400ms);
    testui::saveGrab(win->window, theme + "failed");
    // The failed dialog waits for OK and must go before the invite page is pushed, or it would
    // still be open then.
    tap(dialog()->button());
    advance(400ms);

    push(offered());
    testui::saveGrab(win->window, theme + "page_idle");
    // An unanswered request keeps the join button busy for the picture; releasing it ends the page
    // before the next theme.
    FakeWorkerBridge::Held held = fake->hold("setSharedChannelAccepted");
    tap(shownPage()->joinButton());
    advance(300ms);
    testui::saveGrab(win->window, theme + "page_joining");
    held.release(true);
    advance(400ms);
  }
  applier.apply(ThemeChoice{});
  QApplication::setPalette(palette);
}

}  // namespace
}  // namespace tzm
