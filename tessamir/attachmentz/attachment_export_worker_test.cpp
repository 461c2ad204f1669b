// The bulk export over the real worker, with a second worker sending through the loopback relays:
// three received files (a picture, a PDF, a binary) ticked in "Export Attachments", saved into a
// folder chosen in the real dialog, equal the sent files byte for byte, and the worker's
// temporary folder is empty afterwards.
#include <QAbstractButton>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/proc_main_test_support.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "testing/ui/kit_window.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Encodes a one-colour 320 x 200 image as PNG in memory. The QBuffer writes straight into `bytes`,
// so the array is complete once save() returns.
QByteArray pictureBytes() {
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(QColor(200, 90, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Bytes that look random but repeat on every run, because the generator starts from the given
// seed. The array may start uninitialized since the loop writes each byte, and bounded(256) yields
// 0 to 255, the full range of a byte.
QByteArray randomBytes(int size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (char& c : bytes) c = static_cast<char>(random.bounded(256));
  return bytes;
}

// Runs the app's own worker (`ours`) and a sending worker (`peer`) against two local relays.
// `win`, `chat` and `proc` are filled in by the test as it goes, so the teardown has to cope with
// any of them still being null after an early failure.
class BulkExportWorkerTest : public ProcMainTestBase {
 protected:
  // The relays start first because both workers are seeded with their ports. ConnectionStateUI is
  // a process-wide singleton, so it is reset here and again in the destructor to keep channels
  // from leaking between tests.
  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    ASSERT_TRUE(ours.seed(port1, port2));
    ASSERT_TRUE(peer.seed(port1, port2));
    ConnectionStateUI::instance().resetForTesting();
  }
  // Takes things down from the UI inwards: dialogs, chat, window, then the worker they talk to,
  // then the app state, and the peer at the end. Turning this round would leave widgets alive over
  // a worker or state that is already gone.
  ~BulkExportWorkerTest() override {
    if (HasFailure()) peer.printStderrTail("peer");
    // A failed check can leave the folder dialog open; rejecting it ends the choice before its
    // parents are deleted. With no window yet the list is empty.
    for (QFileDialog* d : win ? win->window->findChildren<QFileDialog*>() : QList<QFileDialog*>()) {
      d->reject();
    }
    // The chat is a child of the window's page, so it is deleted ahead of the window. If the page
    // took it already, the QPointer is null and the delete does nothing.
    delete chat.data();
    win.reset();
    if (proc) {
      // Closing is asynchronous and needs real events, so the coroutine is started and polled for
      // up to 60 seconds before the last reference held here is dropped.
      auto closed = start(proc->close());
      waitReal([&] { return closed->done; }, 60000);
      proc.reset();
    }
    if (AppState::exists()) AppState::destroy();
    ConnectionStateUI::instance().resetForTesting();
    test::run(peer.host.stop());
  }

  // Starts the worker program named at build time, with the key folder of `ours`, so that it can
  // work with the data seeded for it.
  ProcMainOptions options() {
    ProcMainOptions o;
    o.program = QStringLiteral(TZM_WORKER_PROGRAM);
    o.testKeyFolder = ours.keyFolder();
    o.ui = std::make_shared<ProcMainUi>();
    o.onRecord = recorder();
    return o;
  }
  // Real events until `done`, virtual time moving by frames so the UI's timers run too.
  bool settle(const std::function<bool()>& done, int limitMs = kRealLimitMs) {
    // The limit counts real milliseconds while each poll moves virtual time by 16 ms, so the two
    // clocks are not in step.
    return waitReal(
        [&] {
          time.advance(16ms);
          return done();
        },
        limitMs);
  }
  // Null at each stage that does not fit: no overlay content, content that is no sheet container,
  // or a container holding another sheet. That lets settle() poll it while the sheet is still
  // loading. `chat` must be set.
  AttachmentBulkExportSheetW* bulkSheet() const {
    auto* container = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    return container ? qobject_cast<AttachmentBulkExportSheetW*>(container->child()) : nullptr;
  }
  // Counts a dialog only while it is visible, since a closed one can remain a child of the window
  // until it is deleted.
  QFileDialog* openDialog() const {
    for (QFileDialog* d : win->window->findChildren<QFileDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }

  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;
  // The base class owns `tmp`, so it exists by the time these two take their folders from it. They
  // are declared after the relays and are therefore destroyed before them.
  test::SeededWorker ours{tmp.filePath(QStringLiteral("ours"))};
  test::SeededWorker peer{tmp.filePath(QStringLiteral("peer"))};
  std::unique_ptr<testui::KitWindow> win;
  QPointer<ChatWidgetState> chat;
};

TEST_F(BulkExportWorkerTest, ThreeReceivedFilesSavedIntoAChosenFolderEqualTheSentOnes) {
  const QString lobby = test::kSeedChannelIds[0];
  const IsoInitResult peerInit = peer.startAndInit();
  // A dbid belongs to one worker's database, so the peer's own number for the lobby is looked up
  // through the uuid both sides share. The -1 stays when the lobby is missing, and the check below
  // stops the test there.
  qint64 peerLobby = -1;
  for (const QVariantMap& map : peerInit.channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == lobby) peerLobby = c.dbid;
  }
  ASSERT_GE(peerLobby, 0);

  AppState& state = AppState::create(
      {.createBridge = [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dir), o);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
  // Has to be in place before init() runs, so that the app starts on the folder seeded for `ours`.
  state.args.insert(QStringLiteral("dataDir"), ours.dataDir());
  ASSERT_TRUE(run(state.init()).value);
  ASSERT_FALSE(state.fatalError) << state.fatalError->toStdString();
  time.advance(0ms);
  // The test needs ProcMain's own calls, which the bridge interface of the state may not offer.
  // Setting `proc` also hands the worker to the destructor for closing.
  proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  ASSERT_TRUE(proc);
  // Waits for two sync records, matching the two relays, so the channels are looked up only after
  // the start-up sync.
  ASSERT_TRUE(waitReal([&] { return seenCount(QStringLiteral("UIRelaySyncDoneCmd")) >= 2; }));
  const auto channel = ConnectionStateUI::instance().getChannelByUuid(lobby);
  ASSERT_TRUE(channel);

  // The chat open in a column, as a person reading it.
  win = std::make_unique<testui::KitWindow>();
  QWidget* page = win->pushPage();
  state.setColumnChannel(0, channel);
  auto col = state.chatColumns.at(0);
  col->controller = std::make_shared<ChatWidgetController>();
  chat = new ChatWidgetState({channel, col->dynNotify, col->controller, {}}, page);
  chat->setGeometry(0, 0, 500, 800);
  chat->show();
  AppActionsUI::syncActiveViewingChannels();

  // The peer sends three files as they are.
  const QStringList names{"sunset.png", "report.pdf", "data.bin"};
  // The PDF is a 9-byte header followed by 40000 random bytes, 40009 in all. Different seeds keep
  // the two random bodies unlike each other, so swapped files would fail the comparison.
  const QList<QByteArray> contents{pictureBytes(), QByteArray("%PDF-1.4\n") + randomBytes(40000, 7),
                                   randomBytes(700000, 11)};
  QDir().mkpath(tmp.filePath(QStringLiteral("sent")));
  SendAttachmentsCmd send;
  send.id = 300;
  send.channel = peerLobby;
  // `files` and `names` are parallel lists, matched by index. Each QFile closes at the end of its
  // round, so the contents are on disk before the peer is asked to read them.
  for (int i = 0; i < 3; ++i) {
    const QString path = tmp.filePath(QStringLiteral("sent/") + names[i]);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents[i]);
    send.files << path;
    send.names << names[i];
  }
  send.ts = QDateTime::currentMSecsSinceEpoch();
  send.transferId = lobby + QStringLiteral("_") + QString::number(send.ts);
  // The comparison at the end is byte for byte, so the picture must travel as the original and not
  // as a converted JPG.
  send.mode = static_cast<qint64>(MediaImageExportMode::originalOnly);
  const auto sent = peer.request<SendAttachmentsResult>(send, 120s);
  ASSERT_TRUE(sent.success) << sent.error.value_or(QString()).toStdString();

  // Ours receives the message and, after a while, its three files.
  std::shared_ptr<MsgDataUI> message;
  // The lobby may hold other messages, so only an attachment message that is not our own counts.
  ASSERT_TRUE(settle([&] {
    for (const auto& m : *channel->messages()) {
      if (m->msgData.type == MsgType::attachment && !m->me) message = m;
    }
    return message != nullptr;
  }));
  std::shared_ptr<MsgDataAttachments> list;
  ASSERT_TRUE(settle(
      [&] {
        // Each poll clears the load backoff first; otherwise an early attempt, made before the
        // files arrived, could hold back the later ones.
        proc->resetAttachmentMetaLoadBackoff(channel->dbid, message->timestampMs());
        list = run(proc->loadAttachments(channel->dbid, message->timestampMs()))
                   .value.value_or(nullptr);
        // Three entries are not enough: the list can be there while its files are still on the
        // way, so each must also be complete. The limit is 180000 ms, three minutes.
        return list && list->count() == 3 &&
               std::all_of(list->items.begin(), list->items.end(), [](const auto& item) {
                 return item->status == static_cast<qint64>(AttachmentStatus::complete);
               });
      },
      180000));
  // Drops the list held by the message, so the share below has to load it again instead of finding
  // it ready.
  message->attachments.reset();

  // The reaction popup's share: the column loads the list and opens the sheet.
  chat->_openBulkExportSheetForMsg(message, channel);
  ASSERT_TRUE(settle([&] { return bulkSheet() != nullptr; }));
  // A QPointer turns null when the sheet is deleted, which is what the last check waits for.
  QPointer<AttachmentBulkExportSheetW> sheet = bulkSheet();
  EXPECT_EQ(sheet->selectedAttachments().size(), 3);
  // The picture's thumbnail comes from the worker.
  ASSERT_TRUE(settle([&] { return sheet->row(0)->leadingKind() == QLatin1String("thumbnail"); }))
      << sheet->row(0)->leadingKind().toStdString();
  EXPECT_EQ(sheet->row(1)->badgeText(), QStringLiteral("PDF"));

  // Save, the folder chosen in the real dialog.
  const QString folder = tmp.filePath(QStringLiteral("Downloads"));
  QDir().mkpath(folder);
  sheet->saveButton()->click();
  ASSERT_TRUE(settle([&] { return openDialog() != nullptr; }));
  EXPECT_TRUE(sheet->isBusy());
  QFileDialog* dialog = openDialog();
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  dialog->setDirectory(folder);
  // Qt's own file dialog gives its button box this object name. The button is then found by its
  // role, which does not depend on the label's language.
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  ASSERT_TRUE(settle([&] { return QDir(folder).entryList(QDir::Files).size() == 3; }));
  // Each under the name the message carries (the sender's worker renames pictures).
  for (int i = 0; i < 3; ++i) {
    // Names come from the received list while contents come from what was sent, so this also
    // relies on the list keeping the order of sending.
    const QString name = list->items[i]->originalName;
    QFile f(folder + QStringLiteral("/") + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not up to 700000
    // bytes.
    EXPECT_TRUE(f.readAll() == contents[i]) << name.toStdString();
  }
  EXPECT_EQ(list->items[1]->originalName, QStringLiteral("report.pdf"));
  EXPECT_TRUE(QDir(ours.dataDir() + QStringLiteral("/tmp")).entryList(QDir::Files).isEmpty());
  ASSERT_TRUE(settle([&] { return !sheet; }));
}

}  // namespace
}  // namespace tzm
