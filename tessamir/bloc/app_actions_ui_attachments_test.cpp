/*
 * Runs AppActionsUI's attachment calls against a scripted worker and checks what the user would
 * see: attachment statuses, column rows, progress texts, alerts and log lines. A reply is either
 * queued on the fake before the call, or the request is held so that the state before the answer
 * can be checked, and then released or failed. The send test starts again from an empty store for
 * each case, while the retry, cancel and delete test carries one message through all its steps, so
 * their order matters there.
 */
#include <gtest/gtest.h>

#include "tessamir/bloc/app_actions_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::UiStoreTest;
using A = AppActionsUI;
using Outcome = A::SendAttachmentsOutcome;

using AttachmentActionsTest = UiStoreTest;

// Builds the list a loadAttachments answer carries. The real_ names and status 2 tell it apart
// from placeholders, which are named pending_ and have status 0.
std::shared_ptr<MsgDataAttachments> storedList(int n) {
  QList<std::shared_ptr<AttachmentMeta>> items;
  for (int i = 0; i < n; ++i) {
    auto meta = std::make_shared<AttachmentMeta>();
    meta->fileCuid = QStringLiteral("real_") + QString::number(i);
    meta->status = 2;
    items.append(meta);
  }
  return std::make_shared<MsgDataAttachments>(items);
}

// Gives the statuses in list order. A message without a list gives an empty result, which is what
// the noList case expects.
QList<qint64> statuses(const MsgDataUI& m) {
  QList<qint64> out;
  if (m.attachments) {
    for (const auto& a : m.attachments->items) out.append(a.get()->status);
  }
  return out;
}

TEST_F(AttachmentActionsTest, PlaceholdersNameTheirFiles) {
  const auto list = A::pendingAttachments({"IMG.JPG", "README", "a.tar.gz"});
  ASSERT_EQ(list->count(), 3);
  // The type follows from the name alone: upper-case JPG still gives image/jpeg, and README, which
  // has no extension, falls back to application/octet-stream.
  EXPECT_EQ(list->items[0]->fileCuid, "pending_0");
  EXPECT_EQ(list->items[0]->mimeType, "image/jpeg");
  EXPECT_EQ(list->items[1]->mimeType, "application/octet-stream");
  EXPECT_EQ(list->items[2]->originalName, "a.tar.gz");
  EXPECT_EQ(list->items[2]->status, 0);
}

// How a send ends: what the message holds afterwards and what the worker was asked.
TEST_F(AttachmentActionsTest, SendOutcomes) {
  // With noList the send succeeds but no loadAttachments answer is queued. With noKey the reply
  // says success but brings no message key, so the attachments end at status 3 although the
  // outcome's flag stays true.
  enum class Answer { stored, noList, noKey, failure, exception };
  const struct {
    Answer answer;
    QStringList names;
    // Null where the case does not check the progress text.
    const char* progress;
    QList<qint64> after;  // attachment statuses; empty: no list (the bubble loads it)
    const char* line;
  } cases[] = {
      {Answer::stored, {"a.png"}, "Preparing 1 file...", {2, 2}, "[AAUI] Updated message with 2"},
      {Answer::noList,
       {"a", "b", "c"},
       "Preparing 3 files...",
       {},
       "[AAUI] Could not load real attachments, reloading later"},
      {Answer::noKey, {"a"}, nullptr, {3}, "[AAUI] sendAttachments error: null"},
      {Answer::failure, {"a", "b"}, nullptr, {3, 3}, "[AAUI] sendAttachments error: too big"},
      {Answer::exception, {"a"}, nullptr, {3}, "[AAUI] sendAttachments exception: closed"},
  };
  for (const auto& k : cases) {
    // Every case uses channel 1 and column 0 again, so without the reset the previous case's
    // message would spoil the row count below.
    ConnectionStateUI::instance().resetForTesting();
    auto c = channel(1);
    auto col = column(0, c);
    advance(1000ms);
    const qint64 now = time.nowMs();
    // Holding the request stops the coroutine at the worker call, so the checks before the switch
    // see what was set up ahead of the answer.
    auto held = fake->hold("sendAttachments");
    auto done = start(A::sendAttachmentsOut(c, {"/tmp/x"}, k.names, QString("cap"),
                                            AttachmentExportOptions{}, std::nullopt));
    ASSERT_EQ(col->dynNotify->rowCount(), 1) << "on screen before the worker starts";
    const auto msg = col->dynNotify->rowAt(0);
    // The names set the number of placeholders, not the paths: the noList case has one path and
    // three names and gets three zeros.
    EXPECT_EQ(statuses(*msg), QList<qint64>(k.names.size(), 0));
    // The key joins the channel's uuid and the send time, so a send at 5000 gives the uuid
    // followed by _5000. It is kept in content2, which ties the message to its progress entry.
    const QString transferKey = c->uuid + "_" + QString::number(now);
    EXPECT_EQ(msg->msgData.content2, transferKey);
    if (k.progress) EXPECT_EQ(c->getAttachmentTransferProgress(transferKey)->message, k.progress);
    EXPECT_EQ(fake->lastArgs("sendAttachments")["ts"], now);

    switch (k.answer) {
      case Answer::stored:
        // Queued before the release, because the coroutine goes on to load the list as soon as it
        // has its answer. Two entries come back for one name, so {2, 2} shows that the whole list
        // was replaced.
        fake->answer("loadAttachments", storedList(2));
        held.release(Outcome(true, now, std::nullopt));
        break;
      case Answer::noList:
        held.release(Outcome(true, now, std::nullopt));
        break;
      case Answer::noKey:
        held.release(Outcome(true, std::nullopt, std::nullopt));
        break;
      case Answer::failure:
        held.release(Outcome(false, std::nullopt, QString("too big")));
        break;
      case Answer::exception:
        held.fail("closed");
        break;
    }
    // The release has run the coroutine to its end, also when the worker failed, so the value may
    // be read below.
    ASSERT_TRUE(done->done);
    // The worker's answer as it came; an exception gives a failure.
    EXPECT_EQ(std::get<0>(*done->value),
              k.answer != Answer::failure && k.answer != Answer::exception);
    EXPECT_EQ(statuses(*msg), k.after);
    EXPECT_TRUE(logged(k.line)) << k.line;
    EXPECT_TRUE(c->getAttachmentTransferProgress(transferKey)) << "the entry stays";
  }
}

TEST_F(AttachmentActionsTest, DeleteRetryCancel) {
  auto c = channel(1);
  auto col = column(0, c);
  auto msg = message("", kMe, 10, MsgType::attachment);
  msg->msgData.content2 = "tk";
  msg->attachments = A::pendingAttachments({"a"});
  c->addMessage(msg);
  // Stored under the message's own transfer key, so that the check after the first failed retry
  // can show the entry is gone.
  c->updateAttachmentTransferProgress("tk", 0, 1, 0, "x");
  A::notifyUI(c);

  // Retry: no list; a failure; a success that reloads the list.
  auto bare = message("", kMe, 11, MsgType::attachment);
  start(A::retryAttachmentTransfer(c, bare));
  EXPECT_TRUE(fake->requestsNamed("retryAttachmentTransfer").isEmpty());
  using Reply = std::tuple<bool, std::optional<QString>>;
  fake->answer("retryAttachmentTransfer", Reply(false, std::nullopt));
  start(A::retryAttachmentTransfer(c, msg));
  // A refusal without a text gives the plain alert "Retry failed"; an exception's text is added
  // after a colon, as with boom below.
  EXPECT_EQ(statuses(*msg), QList<qint64>{3});
  EXPECT_FALSE(c->getAttachmentTransferProgress("tk"));
  fake->answer("retryAttachmentTransfer", Reply(true, std::nullopt));
  // A retry that succeeds loads the list again, which takes the status from 3 to the stored
  // entry's 2.
  fake->answer("loadAttachments", storedList(1));
  start(A::retryAttachmentTransfer(c, msg));
  EXPECT_EQ(statuses(*msg), QList<qint64>{2});
  fake->fail("retryAttachmentTransfer", "boom");
  start(A::retryAttachmentTransfer(c, msg));
  EXPECT_EQ(statuses(*msg), QList<qint64>{3});

  // Cancel: an error text, an exception.
  fake->answer("cancelAttachmentTransfer", std::optional<QString>("no such transfer"));
  // The worker's own text is shown as it stands, while the exception in the next call gets "Cancel
  // failed" in front.
  start(A::cancelAttachmentTransfer(c, "tk"));
  fake->fail("cancelAttachmentTransfer", "closed");
  start(A::cancelAttachmentTransfer(c, "tk"));

  // Delete whose request fails: the message stays off the screen.
  fake->answer("deleteAttachmentMessage", Reply(false, std::nullopt));
  start(A::deleteAttachmentMessage(c, msg));
  EXPECT_EQ(col->dynNotify->rowCount(), 0);
  EXPECT_TRUE(msg->hidden);
  fake->fail("deleteAttachmentMessage", "closed");
  // The message is already hidden by now; a second delete still sends its request and reports the
  // failure.
  start(A::deleteAttachmentMessage(c, msg));

  // Eight calls leave seven alerts, since the successful retry shows none. Comparing the whole
  // list also checks their order.
  EXPECT_EQ(alerts(), (QStringList{"[ERR ] Unable to retry: missing attachment metadata",
                                   "[ERR ] Retry failed", "[ERR ] Retry failed: boom",
                                   "[ERR ] no such transfer", "[ERR ] Cancel failed: closed",
                                   "[ERR ] Remove failed", "[ERR ] Remove failed: closed"}));
  EXPECT_EQ(fake->lastArgs("deleteAttachmentMessage")["key"], 10);
}

}  // namespace
}  // namespace tzm
