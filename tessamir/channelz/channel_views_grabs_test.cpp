// Pictures of the chat-space views in the light and the dark theme, for people (saved with
// TZM_GRABS=1): the details in both orders, encrypted and in plaintext; the share sheet idle,
// too short and busy; the tags selector; the edit sheet of an administrator and of a member.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>

#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/channelz/invite_list_w.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/snap_wheel_w.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::FakeWorkerBridge;

// Adds nothing to the base fixture; TEST_F names the suite after this class, so the pictures can
// be filtered in or out by that name.
class ChannelViewsGrabsTest : public testui::ChannelViewsTest {};

// One chat space goes through every view, once per theme. Apart from the check that the share
// sheet exists, the outcome is judged by eye from the pictures.
TEST_F(ChannelViewsGrabsTest, EveryViewInBothThemes) {
  // Palette, font and style sheet belong to the whole application, so they are kept here and put
  // back at the end for tests that run later in the process.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  auto c = channel(3, {"u-ann", "u-bo"});
  c->shareEnabled = true;
  c->alias = QStringLiteral("Weekend plans");
  // Must exist before the loop below, which writes its combo.
  c->ccc = std::make_shared<CCCData>();
  c->media = std::make_shared<MediaSettingsData>(1, true, 2);
  c->tags = QStringLiteral("Friends,Starred");
  c->notifyAllowed = true;
  c->shareEnabled = true;
  channel(4)->tags = QStringLiteral("hiking,Work");
  GetChannelDetailsResult details;
  details.success = true;
  for (int i = 0; i < 2; ++i) {
    // The optional starts empty, so the first pass appends to a fresh list and the second to the
    // stored one. Pass 0 gives 90 minutes created one hour ago, pass 1 gives 180 minutes created
    // two hours ago: counted from creation, 30 and 60 minutes remain.
    details.shareInvites =
        details.shareInvites.value_or(QList<QVariantMap>())
        << QVariantMap{{"channelDbid", 3},
                       {"uuid", QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca42%1").arg(i)},
                       {"shareType", 1 + i},
                       {"expirationMinutes", 90 * (i + 1)},
                       {"createdAt", time.nowMs() - 3600000 * (i + 1)}};
  }
  fake->answerAlways("getChannelDetails", details);
  fake->answerAlways("updateChannel", true);

  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    // Pushed after the theme is applied, because the surface colour is looked up at this call.
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    for (bool membersFirst : {false, true}) {
      // Order and encryption change together, giving two pictures instead of four. The value is
      // set before the popup is built from the chat space.
      c->ccc->combo = membersFirst ? 0 : 5;
      auto* popup = new ChannelDetailsPopupContent(c, membersFirst, true, true, {});
      pushModalFor(page, popup, {.kind = RouteKind::dialog});
      advance(300ms);
      popup->content()->toggleSection(QStringLiteral("encryption"));
      if (!membersFirst) popup->content()->toggleSection(QStringLiteral("invites"));
      advance(16ms);
      testui::saveGrab(win->window, theme + (membersFirst ? "details_members_first_plaintext"
                                                          : "details_encrypted"));
      if (auto* invites = popup->findChild<InviteListW*>(); invites && !membersFirst) {
        // The invite cards, scrolled into view, the second card's button under the pointer.
        for (QWidget* up = invites->parentWidget(); up; up = up->parentWidget()) {
          // The walk goes on to the top, so with nested scroll areas each one brings the list into
          // view.
          if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(invites);
        }
        // Sent straight to the widget with no button held, so the real pointer plays no part.
        QMouseEvent hover(QEvent::MouseMove, QPointF(invites->copyButtonRect(1).center()),
                          invites->mapToGlobal(QPointF(invites->copyButtonRect(1).center())),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(invites, &hover);
        advance(16ms);
        testui::saveGrab(win->window, theme + "details_invites");
      }
      closeModalOf(popup);
      advance(300ms);
    }

    RouteResult shared = sheet(new ChannelShareW(c));
    auto* share = win->window->findChild<ChannelShareW*>();
    ASSERT_NE(share, nullptr);
    testui::saveGrab(win->window, theme + "share_idle");
    share->hoursWheel()->settleAt(0);
    advance(16ms);
    testui::saveGrab(win->window, theme + "share_too_short");
    share->minutesWheel()->settleAt(2);
    // Held before sharing starts; an immediate reply could end the busy state before it is
    // grabbed.
    FakeWorkerBridge::Held held = fake->hold("shareChannel");
    share->_handleShareChannel();
    advance(16ms);
    testui::saveGrab(win->window, theme + "share_busy");
    // Answers the pending call, as a failure, before the sheet is closed.
    held.release(std::tuple<bool, QString>{false, QStringLiteral("no relay")});
    advance(16ms);
    closeModalOf(share);
    advance(400ms);

    sheet(new ChannelTagsSelectorW(c, store().channelStates));
    testui::saveGrab(win->window, theme + "tags");
    closeModalOf(win->window->findChild<ChannelTagsSelectorW*>());
    advance(400ms);

    for (bool admin : {true, false}) {
      // Set before the sheet is constructed, so that each one is built for the intended role.
      c->isAdmin = admin;
      sheet(new ChannelEditW(c));
      advance(16ms);
      testui::saveGrab(win->window, theme + (admin ? "edit_admin" : "edit_member"));
      closeModalOf(win->window->findChild<ChannelEditW*>());
      advance(400ms);
    }
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
