// The chat-space views under load, in one process with an offscreen application:
//   details: the details popup of a chat space with 1,000 members and 200 open invites, from the
//         details reply to the window painted, members and invites open (target: under 50 ms);
//   tags: the tags selector over 10,000 chat spaces using 2,000 distinct tags, from its making
//         to the window painted (target: under 50 ms).
// Median and max of the rounds; quote the load average with the figures.
//
//   build/rel/bench/channel_views_bench [rounds, default 20]
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/iso_records/iso_channel_records.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/fake_worker_bridge.h"

using namespace tzm;

namespace {

// Times two views inside one shown main window, each round putting a new widget in as the central
// widget and painting it with grab(). The details rounds share one chat space and one prepared
// reply, which the fake bridge holds back until the timer runs. The tags rounds have no reply to
// wait for, so there the timer also covers making the widget. Every round then checks what the
// view holds, and the program ends with an error if it is incomplete, so a view that failed to
// fill cannot pass as a fast one.
constexpr int kMembers = 1'000;
constexpr int kInvites = 200;
constexpr int kChannels = 10'000;
constexpr int kTags = 2'000;

std::shared_ptr<ChannelStateUI> bigChannel() {
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others;
  // One short of kMembers, because the chat space's own "me" is the remaining member.
  for (int i = 0; i < kMembers - 1; ++i) {
    const QString uuid = QStringLiteral("member-%1").arg(i);
    // 7919 shares no factor with 1,000, so the names are all different but out of step with the
    // uuids: member-1 is "Member 919" and member-2 is "Member 838".
    others.insert(uuid, std::make_shared<SomebodyStateUI>(
                            uuid, QStringLiteral("Member %1").arg((i * 7919) % kMembers)));
  }
  ChannelStateUINamed named;
  named.ccc = std::make_shared<CCCData>();
  named.media = std::make_shared<MediaSettingsData>();
  named.tags = QStringLiteral("Work,Friends");
  return std::make_shared<ChannelStateUI>(
      1, SomebodyStateUI(QStringLiteral("me"), QStringLiteral("Me")), QStringLiteral("Big"), others,
      1, QStringLiteral("uuid-big"), named);
}

GetChannelDetailsResult detailsReply(qint64 nowMs) {
  GetChannelDetailsResult reply;
  reply.success = true;
  QList<QVariantMap> invites;
  for (int i = 0; i < kInvites; ++i) {
    // Each invite is made a minute earlier than the one before and lasts a minute longer, so all
    // of them run out 60 minutes after nowMs: invite 199 is 199 minutes old with a lifetime of
    // 259. The zero-padded index keeps the uuids distinct and of equal length.
    invites << QVariantMap{
        {"channelDbid", 1},
        {"uuid", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
        {"shareType", 1 + i % 2},
        {"expirationMinutes", 60 + i},
        {"createdAt", nowMs - i * 60000LL}};
  }
  reply.shareInvites = invites;
  reply.media = MediaSettingsData().toMap();
  return reply;
}

QList<std::shared_ptr<ChannelStateUI>> manyChannels() {
  std::mt19937 random(11);
  QList<std::shared_ptr<ChannelStateUI>> channels;
  channels.reserve(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    ChannelStateUINamed named;
    QStringList tags;
    for (int t = 0; t < 3; ++t) tags << QStringLiteral("tag%1").arg(random() % kTags);
    named.tags = tags.join(QLatin1Char(','));
    channels << std::make_shared<ChannelStateUI>(
        i, SomebodyStateUI(QStringLiteral("me")), QStringLiteral("c%1").arg(i),
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1, QStringLiteral("u%1").arg(i), named);
  }
  return channels;
}

void report(const char* what, std::vector<double> ms) {
  std::printf("%-8s median %7.2f ms  max %7.2f ms  (%zu rounds)\n", what, bench::median(ms),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  Zlog::setLog(Zlog::logOff());
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  AppState::create();
  auto fake = std::make_shared<testui::FakeWorkerBridge>();
  // Must follow create(), which sets up the instance, and come before any view is made. The local
  // pointer is kept to script the replies.
  AppState::instance().proc = fake;

  QMainWindow window;
  window.resize(500, 800);
  window.show();
  // Handles the window's first show here, so that it does not fall into the first round.
  QApplication::processEvents();

  const auto channel = bigChannel();
  const GetChannelDetailsResult reply = detailsReply(QDateTime::currentMSecsSinceEpoch());
  std::vector<double> details;
  for (int r = 0; r < rounds; ++r) {
    // The chat space is reused, so invites left on it by the previous round are dropped and each
    // round starts without them.
    channel->_shareInvites.reset();
    // Has to be in place before the popup is made, so that its request is held instead of answered
    // outside the timed span.
    testui::FakeWorkerBridge::Held held = fake->hold(QStringLiteral("getChannelDetails"));
    auto* popup = new ChannelDetailsPopupContent(channel, false, true, true, {});
    // The window takes ownership and disposes of the widget it replaces, so the popups are not
    // deleted here.
    window.setCentralWidget(popup);
    QApplication::processEvents();
    // The invites open as soon as they are there.
    popup->content()->toggleSection(QStringLiteral("invites"));
    QElapsedTimer timer;
    timer.start();
    held.release(reply);
    QApplication::processEvents();
    // Renders the whole window at once, which puts the painting inside the measured time; the
    // picture itself is not used.
    window.grab();
    details.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (popup->content()->inviteCodes().size() != kInvites ||
        popup->content()->memberNames().size() != kMembers) {
      std::fprintf(stderr, "details incomplete\n");
      return 1;
    }
  }
  report("details", details);

  const auto channels = manyChannels();
  std::vector<double> tags;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    auto* selector = new ChannelTagsSelectorW(channels.first(), channels, std::nullopt, [] {});
    window.setCentralWidget(selector);
    QApplication::processEvents();
    window.grab();
    tags.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    // The 30,000 draws use each of the 2,000 tag names about 15 times on average, so hardly any
    // name should be absent. The slack of 10 allows for a few that were never drawn.
    if (selector->createdTags().size() < kTags - 10) {
      std::fprintf(stderr, "tags incomplete: %lld\n",
                   static_cast<long long>(selector->createdTags().size()));
      return 1;
    }
  }
  report("tags", tags);
  // Takes the last selector out of the window before AppState goes, as the window itself lives
  // until main returns.
  window.setCentralWidget(new QWidget());
  AppState::destroy();
  return 0;
}
