// The chat-space creation wizard offscreen over a scripted worker that answers at once:
//   grid: the wizard made at 600 x 800 in developer mode and moved to its grid, until the 100
//         user profiles and 21 templates are tiles and the window is painted (target: under
//         80 ms); median and max over fresh wizards;
//   frames: the grid and a template's overview swapped back and forth, each change followed by
//         its 200 ms cross-fade painted frame by frame; every frame's time, the one that builds
//         the new page included (target: p99 under 16 ms).
// Quote the load average with the figures.
//
//   build/bench/bench/channel_wizard_bench [rounds, default 10]
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "testing/ui/fake_worker_bridge.h"
#include "ui_bench_support.h"

using namespace tzm;

namespace {

constexpr int kProfiles = 100;
constexpr int kTiles = kProfiles + 21;
constexpr int kTimeoutMs = 10'000;
constexpr int kFrameMs = 16;

QList<ChatProfileData> userProfiles() {
  QList<ChatProfileData> out;
  for (int i = 0; i < kProfiles; ++i) {
    ChatProfileData p = ChatProfileData::blank();
    p.id = QStringLiteral("user_") + QString::number(1000 + i);
    p.name = QStringLiteral("Profile ") + QString::number(i);
    out << p;
  }
  return out;
}

double percentile(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// One frame: events delivered, then the window painted; its milliseconds.
double frame(QWidget* window, const std::function<void()>& before = {}) {
  QElapsedTimer t;
  t.start();
  if (before) before();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents(QEventLoop::AllEvents);
  window->repaint();
  return bench::sinceMs(t);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  AppState& state = AppState::create();
  auto fake = std::make_shared<testui::FakeWorkerBridge>();
  fake->answerAlways("getUserChatProfiles", userProfiles());
  state.proc = fake;
  state.settingsState.isDeveloperMode = true;
  auto pool = std::make_shared<RelayPoolData>(1, QStringLiteral("Home"), RelayMode::multi);
  pool->relayDbIdList = {1, 2, 3};
  ConnectionStateUI::instance().addRelayPool(RelayPoolUI(pool));

  std::vector<double> grids;
  std::vector<double> frames;
  std::vector<double> changes;  // the frames that swap the page, a share of `frames`
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    auto* wizard = new ChannelCreationWizardDialog(true);
    wizard->resize(600, 800);
    wizard->QWidget::show();
    wizard->_goToNext();
    while (!wizard->templateGrid() || wizard->templateGrid()->tiles().size() < kTiles) {
      if (timer.elapsed() > kTimeoutMs) {
        std::fprintf(stderr, "round %d: the grid never held %d tiles\n", r, kTiles);
        return 1;
      }
      QApplication::processEvents(QEventLoop::AllEvents);
    }
    wizard->repaint();
    grids.push_back(bench::sinceMs(timer));

    // Grid and overview in turn, each cross-fade painted through to its end.
    const ChannelTemplate chosen = wizard->_templates.first();
    for (int change = 0; change < 10; ++change) {
      frames.push_back(frame(wizard, [&] {
        if (wizard->_currentPage == 1) {
          wizard->_onTemplateSelected(chosen);
        } else {
          wizard->_goToPrevious();
        }
      }));
      changes.push_back(frames.back());
      QElapsedTimer fade;
      fade.start();
      while (fade.elapsed() < ChannelCreationWizardDialog::kCrossFade.count() + kFrameMs) {
        QThread::msleep(kFrameMs);
        frames.push_back(frame(wizard));
      }
    }
    delete wizard;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::printf(
      "grid with %d tiles painted: median %.1f ms, max %.1f ms over %zu wizards "
      "(target 80 ms)\n",
      kTiles, bench::median(grids), *std::max_element(grids.begin(), grids.end()), grids.size());
  std::printf(
      "page changes through the cross-fade: p50 %.2f ms, p99 %.2f ms, max %.2f ms over "
      "%zu frames (target p99 16 ms)\n",
      percentile(frames, 0.5), percentile(frames, 0.99),
      *std::max_element(frames.begin(), frames.end()), frames.size());
  std::printf("  of which the page swaps: p50 %.2f ms, max %.2f ms over %zu\n",
              percentile(changes, 0.5), *std::max_element(changes.begin(), changes.end()),
              changes.size());
  AppState::destroy();
  return 0;
}
