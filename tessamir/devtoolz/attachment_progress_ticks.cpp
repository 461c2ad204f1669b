/*
 * Computes what a simulated transfer shows at a given tick, purely from the flow, the list's
 * totals and the tick number. No state is kept between calls, so ticks can be asked for in any
 * order and give the same answer each time. testProgressTick() picks the flow's function, which
 * finds the phase the tick falls in, turns the position inside it into a fraction and derives both
 * bytes and percentage from that.
 */
#include "tessamir/devtoolz/attachment_progress_ticks.h"

#include <algorithm>

#include "tessamir/devtoolz/test_attachment_lists.h"

namespace tzm {

namespace {

// Names ending in Ticks are phase lengths, those ending in End are the last tick of a phase.
// Sending ends at 30 + 50 = 80, so kNotifyEnd has to stay above that.
constexpr int kEncryptTicks = 30;
constexpr int kSendTicks = 50;
constexpr int kNotifyEnd = 85;
constexpr int kUploadCompleteEnd = 90;
constexpr int kReceiveTicks = 60;
constexpr int kDownloadCompleteEnd = 70;
constexpr int kFailTick = 41;

// A fraction num/den; shares and percentages are rounded half up from the exact value, so a
// tick's numbers never depend on how a double happens to round.
struct Fraction {
  qint64 num;
  qint64 den;

  // Adding half the divisor first makes the integer division round half up: 3/200 of 100 is 1.5
  // and gives (600 + 200) / 400 = 2. This holds for values that are not negative, and 2 * total *
  // num must fit in qint64.
  qint64 of(qint64 total) const { return (2 * total * num + den) / (2 * den); }
  QString percent() const { return QString::number(of(100)) + QStringLiteral("%"); }
};

int statusIndex(AttachmentStatus s) {
  return static_cast<int>(s);
}

AttachmentTransferProgress entry(qint64 done, qint64 total, AttachmentStatus status,
                                 const QString& text) {
  return AttachmentTransferProgress{
      .bytesDone = done, .totalBytes = total, .status = statusIndex(status), .message = text};
}

qint64 orFallback(qint64 total) {
  // Keeps a list without sizes from producing a progress entry whose total is zero.
  return total < 1 ? kFallbackTotalBytes : total;
}

TestProgressTick uploadTick(const MsgDataAttachments& list, int t) {
  const qint64 plainTotal = orFallback(list.totalBytes());
  // Encrypting counts plain bytes and sending counts encrypted ones, so the total can change at
  // tick 31. Without encrypted sizes both phases use the plain total or its fallback.
  const qint64 transferTotal =
      list.totalEncryptedBytes() > 0 ? list.totalEncryptedBytes() : plainTotal;
  const qint64 n = list.count();
  TestProgressTick tick;
  if (t <= kEncryptTicks) {
    const Fraction f{t, kEncryptTicks};
    // floor(n x f) + 1, at most n
    const qint64 k = std::min<qint64>(n, n * t / kEncryptTicks + 1);
    tick.entry = entry(f.of(plainTotal), plainTotal, AttachmentStatus::pending,
                       QStringLiteral("Encrypting %1/%2...").arg(k).arg(n));
    tick.status = QStringLiteral("Encrypting ") + f.percent();
  } else if (t <= kEncryptTicks + kSendTicks) {
    // Sending counts from its own start, so the bytes drop back at tick 31, to 1/50 of the total.
    const Fraction f{t - kEncryptTicks, kSendTicks};
    tick.entry = entry(f.of(transferTotal), transferTotal, AttachmentStatus::transferring,
                       QStringLiteral("Sending..."));
    tick.status = QStringLiteral("Uploading ") + f.percent();
  } else if (t <= kNotifyEnd) {
    tick.entry = entry(transferTotal, transferTotal, AttachmentStatus::transferring,
                       QStringLiteral("Sent, sending notification..."));
    tick.status = QStringLiteral("Upload complete");
  } else if (t <= kUploadCompleteEnd) {
    tick.entry = entry(transferTotal, transferTotal, AttachmentStatus::complete,
                       QStringLiteral("Transfer complete"));
    tick.status = QStringLiteral("Transfer complete");
  } else {
    tick.finished = true;
    tick.status = QStringLiteral("Done (auto-close in 3s)");
  }
  return tick;
}

TestProgressTick downloadTick(const MsgDataAttachments& list, int t) {
  // Plain sizes are not consulted here: a list without encrypted ones gets the fallback.
  const qint64 total = orFallback(list.totalEncryptedBytes());
  TestProgressTick tick;
  if (t <= kReceiveTicks) {
    const Fraction f{t, kReceiveTicks};
    tick.entry =
        entry(f.of(total), total, AttachmentStatus::transferring, QStringLiteral("Receiving..."));
    tick.status = QStringLiteral("Downloading ") + f.percent();
  } else if (t <= kDownloadCompleteEnd) {
    tick.entry =
        entry(total, total, AttachmentStatus::complete, QStringLiteral("Receive complete"));
    tick.status = QStringLiteral("Download complete");
  } else {
    tick.finished = true;
    tick.status = QStringLiteral("Done");
  }
  // The finishing tick has no entry, so it leaves the direction unset as well.
  if (tick.entry) {
    tick.entry->isDownload = true;
    tick.isDownload = true;
  }
  return tick;
}

TestProgressTick failureTick(const MsgDataAttachments& list, int t) {
  const qint64 total = orFallback(list.totalEncryptedBytes());
  TestProgressTick tick;
  if (t < kFailTick) {
    // 0.6 x t / 40
    const Fraction f{3 * t, 200};
    tick.entry =
        entry(f.of(total), total, AttachmentStatus::transferring, QStringLiteral("Sending..."));
    tick.status = QStringLiteral("Uploading ") + f.percent();
  } else if (t == kFailTick) {
    tick.entry = entry(0, total, AttachmentStatus::error, QStringLiteral("Send failed"));
    tick.failItems = true;
    tick.status = QStringLiteral("Failed at 60%");
  } else {
    // No status is set, so the failure line stays on the page after the flow ends.
    tick.finished = true;
  }
  return tick;
}

}  // namespace

TestProgressTick testProgressTick(TestProgressFlow flow, const MsgDataAttachments& list, int t) {
  switch (flow) {
    case TestProgressFlow::upload:
      return uploadTick(list, t);
    case TestProgressFlow::download:
      return downloadTick(list, t);
    case TestProgressFlow::failure:
      return failureTick(list, t);
  }
  // Reached only by a value outside the enumerators; the empty tick changes nothing and does not
  // finish the flow.
  return {};
}

}  // namespace tzm
