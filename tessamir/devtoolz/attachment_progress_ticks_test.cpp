// The progress test page's made-up transfers, tick by tick, over its three lists.
#include "tessamir/devtoolz/attachment_progress_ticks.h"

#include <gtest/gtest.h>

#include "tessamir/devtoolz/test_attachment_lists.h"

namespace tzm {
namespace {

using S = AttachmentStatus;
using F = TestProgressFlow;

// Pins the totals from which the tick tests' expected bytes are worked out, so a changed list
// shows up here first. The encrypted totals exceed the plain ones by 144 bytes for three items and
// 192 for four, 48 an item.
TEST(TestAttachmentLists, TotalsAsListed) {
  const auto real = realSizeTestAttachments();
  const auto mixed = mixedTestAttachments();
  const auto zero = zeroSizeTestAttachments();
  EXPECT_EQ(real->totalBytes(), 31'457'280);
  EXPECT_EQ(real->totalEncryptedBytes(), 31'457'424);
  EXPECT_EQ(mixed->totalBytes(), 40'370'176);
  EXPECT_EQ(mixed->totalEncryptedBytes(), 40'370'368);
  EXPECT_EQ(zero->totalBytes(), 0);
  EXPECT_EQ(zero->totalEncryptedBytes(), 0);
  for (const auto& list : {real, mixed, zero}) {
    for (const auto& item : list->items) EXPECT_EQ(item->status, qint64(S::pending));
  }
  EXPECT_EQ(mixed->items[2]->originalName, QStringLiteral("notes.txt"));
  EXPECT_FALSE(zero->items[0]->encryptedSizeBytes);
  // Each call is a list of its own: a flow's changes stay in it.
  EXPECT_NE(realSizeTestAttachments()->items[0], real->items[0]);
}

// Samples ticks at the edges and in the middle of phases. Finishing ticks cannot be rows here,
// because each row needs an entry; the next test covers them.
TEST(AttachmentProgressTicks, EachFlowTickByTick) {
  struct Row {
    const char* list;
    F flow;
    int t;
    qint64 done, total;
    S status;
    const char* text;
    const char* pageStatus;
  };
  // Bytes are the exact share rounded half up. Tick 31 of an upload is 1/50 of the total:
  // 629,148.48 becomes 629,148 for the real list, while 629,145.6 becomes 629,146 for the zero
  // one. Mixed tick 8 is 8/30 of 40,370,176, or 10,765,380 after rounding, and its item number is
  // 4 * 8 / 30 + 1 = 2.
  const QList<Row> rows = {
      // upload, real sizes: plain bytes while encrypting, then the encrypted total
      {"real", F::upload, 1, 1'048'576, 31'457'280, S::pending, "Encrypting 1/3...",
       "Encrypting 3%"},
      {"real", F::upload, 10, 10'485'760, 31'457'280, S::pending, "Encrypting 2/3...",
       "Encrypting 33%"},
      {"real", F::upload, 30, 31'457'280, 31'457'280, S::pending, "Encrypting 3/3...",
       "Encrypting 100%"},
      {"real", F::upload, 31, 629'148, 31'457'424, S::transferring, "Sending...", "Uploading 2%"},
      {"real", F::upload, 80, 31'457'424, 31'457'424, S::transferring, "Sending...",
       "Uploading 100%"},
      {"real", F::upload, 81, 31'457'424, 31'457'424, S::transferring,
       "Sent, sending notification...", "Upload complete"},
      {"real", F::upload, 86, 31'457'424, 31'457'424, S::complete, "Transfer complete",
       "Transfer complete"},
      // upload, zero sizes: both totals fall back; k still counts 1 to 3 of 3
      {"zero", F::upload, 1, 1'048'576, 31'457'280, S::pending, "Encrypting 1/3...",
       "Encrypting 3%"},
      {"zero", F::upload, 9, 9'437'184, 31'457'280, S::pending, "Encrypting 1/3...",
       "Encrypting 30%"},
      {"zero", F::upload, 10, 10'485'760, 31'457'280, S::pending, "Encrypting 2/3...",
       "Encrypting 33%"},
      {"zero", F::upload, 20, 20'971'520, 31'457'280, S::pending, "Encrypting 3/3...",
       "Encrypting 67%"},
      {"zero", F::upload, 31, 629'146, 31'457'280, S::transferring, "Sending...", "Uploading 2%"},
      // upload, mixed: n = 4
      {"mixed", F::upload, 8, 10'765'380, 40'370'176, S::pending, "Encrypting 2/4...",
       "Encrypting 27%"},
      {"mixed", F::upload, 55, 20'185'184, 40'370'368, S::transferring, "Sending...",
       "Uploading 50%"},
      // download: the encrypted total
      {"real", F::download, 1, 524'290, 31'457'424, S::transferring, "Receiving...",
       "Downloading 2%"},
      {"real", F::download, 30, 15'728'712, 31'457'424, S::transferring, "Receiving...",
       "Downloading 50%"},
      {"real", F::download, 61, 31'457'424, 31'457'424, S::complete, "Receive complete",
       "Download complete"},
      {"zero", F::download, 60, 31'457'280, 31'457'280, S::transferring, "Receiving...",
       "Downloading 100%"},
      // failure: up to 60 %, then nothing done and the error
      {"real", F::failure, 1, 471'861, 31'457'424, S::transferring, "Sending...", "Uploading 2%"},
      {"real", F::failure, 40, 18'874'454, 31'457'424, S::transferring, "Sending...",
       "Uploading 60%"},
      {"real", F::failure, 41, 0, 31'457'424, S::error, "Send failed", "Failed at 60%"},
  };
  // Built once for all rows, which is sound because computing a tick only reads the list's totals
  // and count. The order must match the indexes used in listNamed.
  const std::shared_ptr<MsgDataAttachments> lists[] = {
      realSizeTestAttachments(), zeroSizeTestAttachments(), mixedTestAttachments()};
  const auto listNamed = [&](const char* name) {
    const QString n = QString::fromLatin1(name);
    // Any name but the first two selects the mixed list, so a further list needs a branch of its
    // own.
    return n == QLatin1String("real") ? lists[0] : n == QLatin1String("zero") ? lists[1] : lists[2];
  };
  for (const Row& r : rows) {
    // The rows share one set of checks, so this is what tells which row failed; the flow prints as
    // its number, 0 for upload, 1 for download and 2 for failure.
    SCOPED_TRACE(testing::Message() << r.list << " flow " << int(r.flow) << " tick " << r.t);
    const TestProgressTick tick = testProgressTick(r.flow, *listNamed(r.list), r.t);
    // Has to be an ASSERT, since the lines below dereference the entry. A failure here ends the
    // whole test, with the remaining rows unchecked.
    ASSERT_TRUE(tick.entry);
    EXPECT_EQ(tick.entry->bytesDone, r.done);
    EXPECT_EQ(tick.entry->totalBytes, r.total);
    EXPECT_EQ(tick.entry->status, int(r.status));
    EXPECT_EQ(tick.entry->message, QString::fromUtf8(r.text));
    // The left side is an optional, so a tick without a status line fails here too.
    EXPECT_EQ(tick.status, QString::fromUtf8(r.pageStatus));
    // Uploads and failures leave the direction unset, which counts as not a download.
    EXPECT_EQ(tick.isDownload.value_or(false), r.flow == F::download);
    // Items fail on that single tick; the sending ticks before it must leave them alone.
    EXPECT_EQ(tick.failItems, r.t == 41 && r.flow == F::failure);
    EXPECT_FALSE(tick.finished);
  }
}

// Checks both sides of each end, so a flow that finishes a tick early or late is caught.
TEST(AttachmentProgressTicks, EachFlowEndsOnItsLastTick) {
  const auto list = realSizeTestAttachments();
  const struct {
    F flow;
    int end;
    std::optional<QString> status;
  } ends[] = {{F::upload, 91, QStringLiteral("Done (auto-close in 3s)")},
              {F::download, 71, QStringLiteral("Done")},
              {F::failure, 42, std::nullopt}};
  for (const auto& e : ends) {
    SCOPED_TRACE(int(e.flow));
    // Ticks 90, 70 and 41 are the last ones that still carry an entry.
    EXPECT_FALSE(testProgressTick(e.flow, *list, e.end - 1).finished);
    const TestProgressTick last = testProgressTick(e.flow, *list, e.end);
    EXPECT_TRUE(last.finished);
    EXPECT_FALSE(last.entry) << "the entry stays as the last tick left it";
    // Two empty optionals compare equal, so for the failure flow this demands no status at all; an
    // empty string would not pass.
    EXPECT_EQ(last.status, e.status);
  }
}

}  // namespace
}  // namespace tzm
