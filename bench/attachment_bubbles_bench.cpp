// A chat of attachment messages scrolled, in one process with an offscreen application:
//   scroll: a 500x800 window with the reversed list of 10,000 attachment messages (grids of one
//         to six pictures and columns of file rows, every picture with its thumbnail bytes as
//         the worker answers them, decoded at tile size), scrolled by a script one wheel notch
//         per frame from the newest message until a given message is on screen; each frame is
//         the scroll, the rows built and released, the thumbnails decoded and the window
//         painted; p50, p99 and max (target: p99 under 16 ms);
//   memory: the process's RSS after the scroll (target: under 200 MB), and its peak.
// No worker runs: the lists and thumbnails are on the messages, as after a first load. Quote the
// load average with the figures.
//
//   build/rel/bench/attachment_bubbles_bench [messages back, default 1000]
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/utilz/zlog.h"
#include "ui_bench_support.h"

using namespace tzm;
using bench::statusMiB;

namespace {

constexpr int kMessages = 10'000;
constexpr qint64 kStepMs = 5 * 60 * 1000;

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// Thumbnails as the worker makes them: JPEG, a few hundred pixels on the long side.
QList<QByteArray> thumbnails() {
  QList<QByteArray> out;
  for (int i = 0; i < 8; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, 320, 240);
    g.setColorAt(0, QColor::fromHsv(i * 45, 200, 230));
    g.setColorAt(1, QColor::fromHsv((i * 45 + 120) % 360, 160, 120));
    painter.fillRect(image.rect(), g);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    out << bytes;
  }
  return out;
}

std::shared_ptr<AttachmentMeta> attachment(int i, int k, bool picture, const QByteArray& thumb) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f-%1-%2").arg(i).arg(k);
  m->status = static_cast<qint64>(AttachmentStatus::complete);
  m->sizeBytes = 100'000 + i * 7 + k;
  if (picture) {
    m->originalName = QStringLiteral("photo_%1_%2.jpg").arg(i).arg(k);
    m->mimeType = QStringLiteral("image/jpeg");
    m->thumbCuid = QStringLiteral("t-%1-%2").arg(i).arg(k);
    // Copies of a few byte arrays: each tile still decodes its own.
    m->cachedThumbnail = QByteArray(thumb.constData(), thumb.size());
  } else {
    m->originalName =
        k % 2 ? QStringLiteral("report_%1.pdf").arg(i) : QStringLiteral("data_%1.zip").arg(i);
    m->mimeType = k % 2 ? QStringLiteral("application/pdf") : QStringLiteral("application/zip");
  }
  return m;
}

// Row 0 is the newest: grids of one to six pictures, and every fourth message two or three
// file rows; some with a text under them.
QList<std::shared_ptr<MsgDataUI>> attachmentRows(qint64 nowMs) {
  const QList<QByteArray> thumbs = thumbnails();
  QList<std::shared_ptr<MsgDataUI>> rows;
  rows.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    const bool files = i % 4 == 3;
    const int count = files ? 2 + i % 2 : 1 + i % 6;
    QList<std::shared_ptr<AttachmentMeta>> items;
    for (int k = 0; k < count; ++k) {
      items << attachment(i, k, !files, thumbs[(i + k) % thumbs.size()]);
    }
    MsgData data(i % 3 == 0 ? QStringLiteral("from the weekend") : QString(), MsgType::attachment,
                 i % 2 ? QStringLiteral("ana") : QStringLiteral("me"),
                 QDateTime::fromMSecsSinceEpoch(nowMs - i * kStepMs));
    data.logicalClock = kMessages - i;
    auto row = std::make_shared<MsgDataUI>(std::move(data));
    row->me = i % 2 == 0;
    row->attachments = std::make_shared<MsgDataAttachments>(items);
    rows.append(std::move(row));
  }
  return rows;
}

void benchScroll(DynamicMessagesNotify& notify, const std::shared_ptr<ChannelStateUI>& channel,
                 int rowsBack) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  QVariantMap options{
      {QString::fromLatin1(rowoptions::kChannelStateUI), QVariant::fromValue(channel)}};
  auto* list = new DynamicListWidget(&notify, {.reverse = true, .options = options}, &window);
  layout->addWidget(list);
  window.resize(500, 800);
  window.show();
  QApplication::processEvents();
  window.repaint();
  std::printf("RSS with the newest rows shown: %.1f MiB\n", statusMiB("VmRSS"));

  ListScrollController* scroll = list->controller();
  auto onScreen = [&] {
    QWidget* row = list->rowWidget(rowsBack);
    return row && row->mapTo(list->viewport(), QPoint(0, row->height())).y() >= 0;
  };
  std::vector<double> ms;
  QElapsedTimer timer;
  QElapsedTimer total;
  total.start();
  while (!onScreen()) {
    timer.restart();
    scroll->jumpTo(scroll->offset() + DynamicListWidget::kWheelNotchPx);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    window.repaint();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (scroll->offset() >= scroll->maxScrollExtent()) {
      std::fprintf(stderr, "the list ended before row %d\n", rowsBack);
      break;
    }
  }
  std::printf(
      "scroll back %d messages: %zu frames in %.1f s; frame p50 %.2f ms, p99 %.2f ms, max "
      "%.2f ms; %d rows built at the end\n",
      rowsBack, ms.size(), static_cast<double>(total.elapsed()) / 1000.0, percentile(ms, 0.5),
      percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), list->builtCount());
  std::printf("RSS after the scroll: %.1f MiB (peak %.1f MiB)\n", statusMiB("VmRSS"),
              statusMiB("VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rowsBack = argc > 1 ? std::atoi(argv[1]) : 1000;
  QTemporaryDir dir;
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
  QFontDatabase::addApplicationFont(QStringLiteral(TZM_APP_ASSETS "/fonts/NotoColorEmoji.ttf"));
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  AppState::create();
  std::printf("RSS at start: %.1f MiB\n", statusMiB("VmRSS"));
  {
    QHash<QString, std::shared_ptr<SomebodyStateUI>> others{
        {QStringLiteral("ana"),
         std::make_shared<SomebodyStateUI>(QStringLiteral("ana"), QStringLiteral("Ana"))}};
    auto channel = std::make_shared<ChannelStateUI>(1, SomebodyStateUI(QStringLiteral("me")),
                                                    QStringLiteral("pictures"), others, 1,
                                                    QStringLiteral("uuid"));
    DynamicMessagesNotify notify;
    notify.setList(std::make_shared<DynamicMessagesNotify::RowList>(
        attachmentRows(QDateTime::currentMSecsSinceEpoch())));
    std::printf("RSS with %d messages held: %.1f MiB\n", kMessages, statusMiB("VmRSS"));
    benchScroll(notify, channel, std::min(rowsBack, kMessages - 1));
  }
  AppState::destroy();
  return 0;
}
