// The details view: its texts (dates on the UI clock in local time, key derivation, rotation,
// durations), the one details request per opening and what its reply writes, the sections in
// both orders, the invites newest first with their copy button, the members, and replies that
// come late, fail or never come.
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/invite_list_w.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Details = ChannelDetailsContent;
using testui::FakeWorkerBridge;

// Runs with TZ set to a zone, and puts the old one back.
class LocalZone {
 public:
  explicit LocalZone(const char* zone)
      : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~LocalZone() {
    if (_had) {
      qputenv("TZ", _old);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }

 private:
  QByteArray _old;
  bool _had;
};

QDateTime local(int y, int mo, int d, int h, int mi) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

TEST(ChannelDetailsTexts, DateTimesReadInLocalTimeOnTwelveHourClock) {
  LocalZone berlin("Europe/Berlin");
  struct Case {
    QDateTime time;
    QDateTime now;
    const char* shown;
  };
  const Case cases[] = {
      {local(2026, 3, 2, 9, 5), local(2026, 3, 2, 18, 0), "Today 9:05 AM"},
      // Yesterday across 1 March, in a leap year and a common one.
      {local(2024, 2, 29, 9, 5), local(2024, 3, 1, 8, 0), "Yesterday 9:05 AM"},
      {local(2026, 2, 28, 23, 59), local(2026, 3, 1, 0, 10), "Yesterday 11:59 PM"},
      {local(2024, 2, 28, 9, 5), local(2024, 3, 1, 8, 0), "2/28/2024 9:05 AM"},
      {local(2026, 3, 2, 15, 7), local(2026, 4, 10, 12, 0), "3/2/2026 3:07 PM"},
      // Midnight and noon on a 12-hour clock.
      {local(2026, 3, 2, 0, 5), local(2026, 3, 2, 18, 0), "Today 12:05 AM"},
      {local(2026, 3, 2, 12, 5), local(2026, 3, 2, 18, 0), "Today 12:05 PM"},
      {local(2026, 3, 2, 23, 59), local(2026, 3, 2, 23, 59), "Today 11:59 PM"},
      // Across the change to summer time (29 March 2026, 02:00 -> 03:00) and back (25 October).
      {local(2026, 3, 28, 23, 30), local(2026, 3, 29, 10, 0), "Yesterday 11:30 PM"},
      {local(2026, 3, 29, 3, 15), local(2026, 3, 29, 10, 0), "Today 3:15 AM"},
      {local(2026, 10, 25, 1, 30), local(2026, 10, 26, 0, 30), "Yesterday 1:30 AM"},
      // A UTC time is shown in local time: 08:00 UTC is 10:00 in Berlin's summer.
      {QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC), local(2026, 6, 1, 12, 0),
       "Today 10:00 AM"},
      {QDateTime(QDate(2026, 6, 1), QTime(23, 30), Qt::UTC), local(2026, 6, 2, 12, 0),
       "Today 1:30 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Details::_formatDateTime(c.time, c.now), QString::fromLatin1(c.shown))
        << c.time.toString(Qt::ISODate).toStdString();
  }
}

TEST(ChannelDetailsTexts, KeyDerivationRotationAndDurations) {
  const char* kdf[] = {"HKDF-SHA-256",     "HKDF-SHA-256", "HKDF-SHA-384", "HKDF-SHA-512",
                       "HKDF-Blake2b-512", "HKDF-SHA-256", "HKDF-SHA-256", "HKDF-SHA-256"};
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(Details::_kdfLabel(i), QString::fromLatin1(kdf[i])) << i;
  EXPECT_EQ(Details::keyRotationText(0), QStringLiteral("Every message"));
  EXPECT_EQ(Details::keyRotationText(50), QStringLiteral("Every 50 messages"));
  const std::pair<qint64, const char*> durations[] = {
      {45, "45m"}, {60, "1h"}, {90, "1h 30m"}, {1500, "25h"}};
  for (const auto& [minutes, text] : durations) {
    ChannelShareInviteData invite;
    invite.expirationMinutes = minutes;
    EXPECT_EQ(invite.durationString(), QString::fromLatin1(text)) << minutes;
  }
  EXPECT_EQ(Details::imageFormatText(7), QStringLiteral("Compatible: JPG only"));
  EXPECT_EQ(Details::resizeText(-1), QStringLiteral("Original size"));
  EXPECT_EQ(Details::shareTypeText(ShareType::dummy), QStringLiteral("Unknown"));
}

class ChannelDetailsTest : public testui::ChannelViewsTest {
 protected:
  ChannelDetailsTest() {
    c = channel(7, {"u-zed", "u-bob", "u-amy"});
    c->othersMap["u-zed"]->alias2 = QStringLiteral("zed");
    c->othersMap["u-bob"]->alias = QStringLiteral("Bob");
    c->othersMap["u-amy"]->alias = QStringLiteral("amy");
    c->me->alias = QStringLiteral("Zoe (me)");
    c->ccc = std::make_shared<CCCData>();
    c->notifyAllowed = true;
    c->notifyEnabled = true;
    c->notifyAlias = QStringLiteral("ping");
    c->tags = QStringLiteral("Work,Friends");
  }

  static QVariantMap inviteMap(const QString& code, qint64 createdMs, qint64 minutes = 90,
                               int type = 1) {
    return {{"channelDbid", 7},
            {"uuid", code},
            {"shareType", type},
            {"expirationMinutes", minutes},
            {"createdAt", createdMs}};
  }
  GetChannelDetailsResult reply(QList<QVariantMap> invites,
                                std::optional<QVariantMap> media = std::nullopt) {
    GetChannelDetailsResult r;
    r.success = true;
    r.shareInvites = std::move(invites);
    r.media = std::move(media);
    return r;
  }
  Details* open(ChannelDetailsConfig config = {}) {
    auto* view = new Details(c, config, page);
    view->resize(380, 900);
    view->show();
    advance(0ms);
    return view;
  }

  std::shared_ptr<ChannelStateUI> c;
};

TEST_F(ChannelDetailsTest, OneRequestWritesInvitesAndMediaIntoTheViewModel) {
  const qint64 now = time.nowMs();
  fake->answer(
      "getChannelDetails",
      reply(
          {inviteMap("older-code", now - 7200000), inviteMap("newer-code", now - 60000)},
          QVariantMap{{"imageExportMode", 2}, {"stripMetadata", false}, {"imageResizeOption", 3}}));
  Details* view = open({.detailsExpanded = true, .membersExpanded = true});
  EXPECT_EQ(asked("getChannelDetails"), 1);
  EXPECT_EQ(fake->requests.last().args.value("channelDbid").toLongLong(), 7);
  EXPECT_FALSE(view->isLoading());
  ASSERT_EQ(c->shareInvites().size(), 2);
  ASSERT_TRUE(c->media);
  EXPECT_EQ(c->media->imageResizeOption, 3);
  EXPECT_EQ(view->sectionOrder(),
            (QStringList{"details", "encryption", "invites", "media", "members"}));
  EXPECT_EQ(view->headerText("invites"), QStringLiteral("Share Invites (2)"));

  // Rows as read from the view model; the uuid shows as its fingerprint only.
  EXPECT_EQ(view->rowValue("Name"), QStringLiteral("chat 7"));
  EXPECT_EQ(view->rowValue("Alias"), std::nullopt);
  EXPECT_EQ(view->rowValue("Notifications"), QStringLiteral("Enabled"));
  EXPECT_EQ(view->rowValue("Notify Alias"), QStringLiteral("ping"));
  EXPECT_EQ(view->rowValue("UUID"), Zlog::fingerprint(c->uuid));
  EXPECT_EQ(view->rowValue("Members"), QStringLiteral("4"));
  EXPECT_EQ(view->rowValue("Connected"), QStringLiteral("No"));
  EXPECT_EQ(view->rowValue("Last Seen"), QString());
  EXPECT_EQ(view->rowValue("Tags"), QStringLiteral("Work, Friends"));
  EXPECT_EQ(view->rowValue("Algorithm"), std::nullopt);  // closed until tapped

  // Oneself first, the others by display name, case-insensitively.
  EXPECT_EQ(view->headerText("members"), QStringLiteral("Members (4)"));
  EXPECT_EQ(view->memberNames(), (QStringList{"Zoe (me)", "amy", "Bob", "zed"}));

  // Invites newest first; the copy button copies the link and says so for 2 s.
  view->toggleSection("invites");
  EXPECT_EQ(view->inviteCodes(), (QStringList{"newer-code", "older-code"}));
  auto* card = view->findChild<InviteListW*>(QStringLiteral("invites"));
  ASSERT_NE(card, nullptr);
  const QPoint button = card->copyButtonRect(0).center();
  QHelpEvent help(QEvent::ToolTip, button, card->mapToGlobal(button));
  QApplication::sendEvent(card, &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Copy to clipboard"));
  // A press that slides off the button copies nothing; the second card's button copies its own.
  QTest::mousePress(card, Qt::LeftButton, {}, button);
  QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(4, card->cardRect(0).bottom() - 4));
  EXPECT_NE(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=newer-code"));
  QTest::mousePress(card, Qt::LeftButton, {}, button);
  QTest::mouseRelease(card, Qt::LeftButton, {}, card->copyButtonRect(1).center());
  EXPECT_NE(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=older-code"));
  QTest::mouseClick(card, Qt::LeftButton, {}, card->copyButtonRect(1).center());
  EXPECT_EQ(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=older-code"));
  QTest::mouseClick(card, Qt::LeftButton, {}, button);
  EXPECT_EQ(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=newer-code"));
  EXPECT_TRUE(alerts().join('\n').contains(QStringLiteral("Invite code copied")));
  // The keyboard reaches every button: Tab walks them, Space copies the one it is on.
  QGuiApplication::clipboard()->clear();
  card->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(card->focusedCard(), 0);
  QTest::keyClick(card, Qt::Key_Space);
  EXPECT_EQ(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=newer-code"));
  QTest::keyClick(card, Qt::Key_Tab);
  EXPECT_EQ(card->focusedCard(), 1);
  QTest::keyClick(card, Qt::Key_Return);
  EXPECT_EQ(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=older-code"));

  view->toggleSection("encryption");
  view->toggleSection("media");
  EXPECT_EQ(view->rowValue("Algorithm"), CCCData::comboLabel(5));
  EXPECT_EQ(view->rowValue("Key Rotation"), QStringLiteral("Every 50 messages"));
  EXPECT_EQ(view->rowValue("Padding"), QStringLiteral("256-byte blocks (min 32 bytes)"));
  EXPECT_EQ(view->rowValue("Image Format"), QStringLiteral("Original only"));
  EXPECT_EQ(view->rowValue("Strip Metadata"), QStringLiteral("No"));
  testui::saveGrab(win->window, QStringLiteral("open"));

  // Rebuilds never ask again.
  view->toggleUuids();
  EXPECT_EQ(asked("getChannelDetails"), 1);
}

TEST_F(ChannelDetailsTest, MembersFirstPlaintextAndNoInvitesAfterLoading) {
  c->ccc->combo = 0;
  FakeWorkerBridge::Held held = fake->hold("getChannelDetails");
  Details* view = open({.membersFirst = true});
  EXPECT_TRUE(view->isLoading());
  // While loading the invites card is there with its loading line.
  EXPECT_EQ(view->sectionOrder(), (QStringList{"members", "details", "encryption", "invites"}));
  held.release(reply({}));
  advance(0ms);
  EXPECT_FALSE(view->isLoading());
  EXPECT_EQ(view->sectionOrder(), (QStringList{"members", "details", "encryption"}));
  view->toggleSection("encryption");
  EXPECT_EQ(view->rowValue("Status"), QStringLiteral("No encryption — messages sent in plaintext"));
  EXPECT_EQ(view->rowValue("Algorithm"), std::nullopt);
  auto* badge = view->findChild<QLabel*>(QStringLiteral("badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), QStringLiteral("Disabled"));
}

TEST_F(ChannelDetailsTest, LateFailedAndParallelRepliesChangeOnlyWhatTheyMay) {
  const qint64 now = time.nowMs();
  // A reply after the view closed is ignored, and touches nothing gone.
  {
    FakeWorkerBridge::Held held = fake->hold("getChannelDetails");
    delete open();
    held.release(reply({inviteMap("late", now)}));
    advance(0ms);
    EXPECT_TRUE(c->shareInvites().isEmpty());
  }
  // A failed or thrown request ends the loading line and keeps the view model.
  c->_shareInvites =
      QList<std::shared_ptr<ChannelShareInviteData>>{std::make_shared<ChannelShareInviteData>(
          ChannelShareInviteData::fromMap(inviteMap("kept", now)))};
  fake->answer("getChannelDetails", GetChannelDetailsResult());  // ok flag false
  Details* failed = open();
  EXPECT_FALSE(failed->isLoading());
  fake->fail("getChannelDetails", QStringLiteral("[GetChannelDetailsCmd] gone"));
  Details* thrown = open();
  EXPECT_FALSE(thrown->isLoading());
  FakeWorkerBridge::Held heldThenFailed = fake->hold("getChannelDetails");
  Details* held = open();
  EXPECT_TRUE(held->isLoading());
  heldThenFailed.fail(QStringLiteral("worker ended"));
  advance(0ms);
  EXPECT_FALSE(held->isLoading());
  EXPECT_EQ(c->shareInvites().size(), 1);
  EXPECT_TRUE(alerts().isEmpty());

  // Two views open at once both finish.
  FakeWorkerBridge::Held first = fake->hold("getChannelDetails");
  FakeWorkerBridge::Held second = fake->hold("getChannelDetails");
  Details* a = open();
  Details* b = open();
  second.release(reply({inviteMap("b", now)}));
  first.release(reply({inviteMap("a", now)}));
  advance(0ms);
  EXPECT_FALSE(a->isLoading());
  EXPECT_FALSE(b->isLoading());
  EXPECT_EQ(a->headerText("invites"), QStringLiteral("Share Invites (1)"));
}

// A code longer than two lines of its column ends in "…" there and shows whole in a tooltip over
// it; a code that fits has none (the copy button keeps its own).
TEST_F(ChannelDetailsTest, ALongInviteCodeIsCutWithAnEllipsisAndShownWholeOnHover) {
  const QString longCode = QString(QStringLiteral("Zq7x")).repeated(60);
  const InviteListW::Fact fact{QStringLiteral("Created"), QStringLiteral("Today 8:58 AM")};
  auto* list = new InviteListW(
      {{longCode, {fact, fact, fact}}, {QStringLiteral("short"), {fact, fact, fact}}}, QIcon(), {},
      page);
  list->setGeometry(0, 0, 320, list->heightForWidth(320));
  list->show();
  advance(0ms);
  const auto tipAt = [&](int card) {
    QToolTip::hideText();
    const QRect rect = list->cardRect(card);
    const QPoint over(rect.left() + 40, rect.top() + 30);  // on the code, left of the button
    QHelpEvent help(QEvent::ToolTip, over, list->mapToGlobal(over));
    QApplication::sendEvent(list, &help);
    return help.isAccepted() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(0), longCode);
  EXPECT_EQ(tipAt(1), QString());
  // Two lines of code at most: the long card is no taller than a short one by more than a line.
  EXPECT_LE(list->cardRect(0).height() - list->cardRect(1).height(),
            QFontMetrics(list->font()).lineSpacing() * 2);
}

TEST_F(ChannelDetailsTest, PopupShowsTheDisplayNameAndClosesAsADialog) {
  c->alias = QStringLiteral("My alias");
  fake->answerAlways("getChannelDetails", reply({}));
  showChannelDetailsPopup(c, page);
  advance(300ms);
  auto* popup = win->window->findChild<ChannelDetailsPopupContent*>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->headerName(), QStringLiteral("My alias"));
  EXPECT_FALSE(popup->somebodyFirst());
  EXPECT_TRUE(popup->somebodyExpanded());
  EXPECT_TRUE(popup->detailsExpanded());
  EXPECT_EQ(popup->content()->sectionOrder().last(), QStringLiteral("members"));
  EXPECT_LE(popup->width(), 400);
  EXPECT_EQ(asked("getChannelDetails"), 1);
  popup->closePopup();
  advance(300ms);
  EXPECT_EQ(win->window->findChild<ChannelDetailsPopupContent*>(), nullptr);
}

}  // namespace
}  // namespace tzm
