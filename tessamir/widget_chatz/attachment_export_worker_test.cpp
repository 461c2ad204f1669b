// The attachment screens over the real worker, with a second worker sending through the loopback
// relays: three received files (a picture, a PDF, a binary) ticked in "Export Attachments", and a
// picture of a received grid saved alone, all chosen in the real dialog, equal the sent files
// byte for byte; the bubbles show the worker's thumbnails and a text file's beginning; the
// worker's temporary folder is empty afterwards.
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
#include <QTest>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/attachment_export_content.h"
#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/attachmentz/chat_attachment_file_row_w.h"
#include "tessamir/attachmentz/chat_attachment_thumbnail_w.h"
#include "tessamir/attachmentz/chat_attachment_w.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "testing/ui/kit_window.h"
#include "testing/ui/proc_main_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

QByteArray pictureBytes() {
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(QColor(200, 90, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray randomBytes(int size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (char& c : bytes) c = static_cast<char>(random.bounded(256));
  return bytes;
}

class BulkExportWorkerTest : public ProcMainTestBase {
 protected:
  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    ASSERT_TRUE(ours.seed(port1, port2));
    ASSERT_TRUE(peer.seed(port1, port2));
    ConnectionStateUI::instance().resetForTesting();
  }
  ~BulkExportWorkerTest() override {
    if (HasFailure()) peer.printStderrTail("peer");
    for (QFileDialog* d : win ? win->window->findChildren<QFileDialog*>() : QList<QFileDialog*>()) {
      d->reject();
    }
    delete chat.data();
    win.reset();
    if (proc) {
      auto closed = start(proc->close());
      waitReal([&] { return closed->done; }, 60000);
      proc.reset();
    }
    if (AppState::exists()) AppState::destroy();
    ConnectionStateUI::instance().resetForTesting();
    test::run(peer.host.stop());
  }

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
    return waitReal(
        [&] {
          time.advance(16ms);
          return done();
        },
        limitMs);
  }
  AttachmentBulkExportSheetW* bulkSheet() const {
    auto* container = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    return container ? qobject_cast<AttachmentBulkExportSheetW*>(container->child()) : nullptr;
  }
  QFileDialog* openDialog() const {
    for (QFileDialog* d : win->window->findChildren<QFileDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }

  // Ours runs as the program does (app state, worker, the lobby open in a column); the peer's
  // worker runs beside it. Gives the lobby's dbid on the peer.
  qint64 startBoth() {
    const QString lobby = test::kSeedChannelIds[0];
    const IsoInitResult peerInit = peer.startAndInit();
    qint64 peerLobby = -1;
    for (const QVariantMap& map : peerInit.channelList()) {
      const ChannelStateUI c = ChannelStateUI::fromMap(map);
      if (c.uuid == lobby) peerLobby = c.dbid;
    }
    EXPECT_GE(peerLobby, 0);

    AppState& state = AppState::create(
        {.createBridge =
             [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
           co_return co_await ProcMain::create(std::move(dir), o);
         },
         .packageInfo = {},
         .documentsFolder = {},
         .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
    state.args.insert(QStringLiteral("dataDir"), ours.dataDir());
    EXPECT_TRUE(run(state.init()).value);
    EXPECT_FALSE(state.fatalError);
    time.advance(0ms);
    proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
    if (!proc) return -1;
    EXPECT_TRUE(waitReal([&] { return seenCount(QStringLiteral("UIRelaySyncDoneCmd")) >= 2; }));
    channel = ConnectionStateUI::instance().getChannelByUuid(lobby);
    if (!channel) return -1;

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
    return peerLobby;
  }
  // The peer sends the files (names, contents) as one attachment message, as they are.
  bool peerSends(qint64 peerLobby, const QStringList& names, const QList<QByteArray>& contents) {
    QDir().mkpath(tmp.filePath(QStringLiteral("sent")));
    SendAttachmentsCmd send;
    send.id = 300 + (++sends);
    send.channel = peerLobby;
    for (int i = 0; i < names.size(); ++i) {
      const QString path = tmp.filePath(QStringLiteral("sent/") + names[i]);
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) return false;
      f.write(contents[i]);
      send.files << path;
      send.names << names[i];
    }
    send.ts = QDateTime::currentMSecsSinceEpoch();
    send.transferId = test::kSeedChannelIds[0] + QStringLiteral("_") + QString::number(send.ts);
    send.mode = static_cast<qint64>(MediaImageExportMode::originalOnly);
    const auto sent = peer.request<SendAttachmentsResult>(send, 120s);
    EXPECT_TRUE(sent.success) << sent.error.value_or(QString()).toStdString();
    return sent.success;
  }

  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;
  test::SeededWorker ours{tmp.filePath(QStringLiteral("ours"))};
  test::SeededWorker peer{tmp.filePath(QStringLiteral("peer"))};
  std::unique_ptr<testui::KitWindow> win;
  QPointer<ChatWidgetState> chat;
  std::shared_ptr<ChannelStateUI> channel;
  int sends = 0;
};

TEST_F(BulkExportWorkerTest, ThreeReceivedFilesSavedIntoAChosenFolderEqualTheSentOnes) {
  const qint64 peerLobby = startBoth();
  ASSERT_GE(peerLobby, 0);
  ASSERT_TRUE(channel);

  // The peer sends three files as they are.
  const QStringList names{"sunset.png", "report.pdf", "data.bin"};
  const QList<QByteArray> contents{pictureBytes(), QByteArray("%PDF-1.4\n") + randomBytes(40000, 7),
                                   randomBytes(700000, 11)};
  ASSERT_TRUE(peerSends(peerLobby, names, contents));

  // Ours receives the message and, after a while, its three files.
  std::shared_ptr<MsgDataUI> message;
  ASSERT_TRUE(settle([&] {
    for (const auto& m : *channel->messages()) {
      if (m->msgData.type == MsgType::attachment && !m->me) message = m;
    }
    return message != nullptr;
  }));
  std::shared_ptr<MsgDataAttachments> list;
  ASSERT_TRUE(settle(
      [&] {
        proc->resetAttachmentMetaLoadBackoff(channel->dbid, message->timestampMs());
        list = run(proc->loadAttachments(channel->dbid, message->timestampMs()))
                   .value.value_or(nullptr);
        return list && list->count() == 3 &&
               std::all_of(list->items.begin(), list->items.end(), [](const auto& item) {
                 return item->status == static_cast<qint64>(AttachmentStatus::complete);
               });
      },
      180000));
  message->attachments.reset();

  // The reaction popup's share: the column loads the list and opens the sheet.
  chat->_openBulkExportSheetForMsg(message, channel);
  ASSERT_TRUE(settle([&] { return bulkSheet() != nullptr; }));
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
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  ASSERT_TRUE(settle([&] { return QDir(folder).entryList(QDir::Files).size() == 3; }));
  // Each under the name the message carries (the sender's worker renames pictures).
  for (int i = 0; i < 3; ++i) {
    const QString name = list->items[i]->originalName;
    QFile f(folder + QStringLiteral("/") + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_TRUE(f.readAll() == contents[i]) << name.toStdString();
  }
  EXPECT_EQ(list->items[1]->originalName, QStringLiteral("report.pdf"));
  EXPECT_TRUE(QDir(ours.dataDir() + QStringLiteral("/tmp")).entryList(QDir::Files).isEmpty());
  ASSERT_TRUE(settle([&] { return !sheet; }));
}

// The attachment bubble over the real worker: a received message of four pictures shows its grid
// with the worker's thumbnails, a tap shows the picture in the viewer, a single save through the
// column's chooser and the real folder dialog equals the sent file, a received text file shows
// its beginning, and no temporary copy is left.
TEST_F(BulkExportWorkerTest, ReceivedPicturesAndATextFileInTheirBubbles) {
  const qint64 peerLobby = startBoth();
  ASSERT_GE(peerLobby, 0);
  ASSERT_TRUE(channel);

  QStringList names;
  QList<QByteArray> pictures;
  const QList<QColor> colors{QColor(200, 90, 30), QColor(30, 140, 90), QColor(30, 90, 200),
                             QColor(150, 120, 210)};
  for (int i = 0; i < 4; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colors[i]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    names << QStringLiteral("picture%1.png").arg(i);
    pictures << bytes;
  }
  ASSERT_TRUE(peerSends(peerLobby, names, pictures));
  QByteArray notes = "Meeting notes\n\nAgenda: relays, exports.\n";
  notes += QByteArray(3000, 'z');
  ASSERT_TRUE(peerSends(peerLobby, {QStringLiteral("notes.txt")}, {notes}));

  // Both bubbles, complete, the pictures with the worker's thumbnails.
  ChatAttachmentW* grid = nullptr;
  ChatAttachmentW* rows = nullptr;
  ASSERT_TRUE(settle(
      [&] {
        grid = rows = nullptr;
        for (ChatAttachmentW* b : chat->findChildren<ChatAttachmentW*>()) {
          if (b->content() == bubblerules::BubbleContent::grid && b->tiles().size() == 4) grid = b;
          if (b->content() == bubblerules::BubbleContent::rows && b->rows().size() == 1) rows = b;
        }
        if (!grid || !rows) return false;
        const QList<ChatAttachmentThumbnailW*> tiles = grid->tiles();
        return std::all_of(tiles.begin(), tiles.end(),
                           [](ChatAttachmentThumbnailW* t) {
                             return t->imageKind() == QLatin1String("thumbnail");
                           }) &&
               rows->rows().first()->previewShown().startsWith(QLatin1String("Meeting notes"));
      },
      180000))
      << (grid ? grid->tiles().first()->imageKind().toStdString() : "no grid");
  EXPECT_EQ(grid->gridColumns(), 2);
  EXPECT_EQ(rows->rows().first()->previewShown().left(39),
            QStringLiteral("Meeting notes\n\nAgenda: relays, exports."));

  // A tap on the third tile: the viewer holds that picture.
  ChatAttachmentThumbnailW* third = grid->tiles()[2];
  const QString cuid = third->attachment()->fileCuid;
  QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
  AttachmentViewerW* viewer = nullptr;
  ASSERT_TRUE(settle([&] {
    viewer = win->window->findChild<AttachmentViewerW*>();
    return viewer && viewer->isHeld(cuid);
  }));
  EXPECT_EQ(viewer->currentIndex(), 2);
  EXPECT_FALSE(viewer->errorOf(cuid).has_value());
  viewer->_close();
  ASSERT_TRUE(settle([&] { return !win->window->findChild<AttachmentViewerW*>(); }));

  // The single export of the second picture, saved into a folder chosen in the real dialog.
  ChatAttachmentThumbnailW* second = grid->tiles()[1];
  QTest::mouseClick(second->exportButton(), Qt::LeftButton);
  ChatColumnOverlayAttachmentExport* card = nullptr;
  ASSERT_TRUE(settle([&] {
    card = qobject_cast<ChatColumnOverlayAttachmentExport*>(chat->overlays()->content());
    return card != nullptr;
  }));
  QTest::mouseClick(card->content()->saveTile(), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return openDialog() != nullptr; }));
  const QString folder = tmp.filePath(QStringLiteral("Single"));
  QDir().mkpath(folder);
  QFileDialog* dialog = openDialog();
  dialog->setDirectory(folder);
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  ASSERT_TRUE(settle([&] { return QDir(folder).entryList(QDir::Files).size() == 1; }));
  QFile saved(folder + QStringLiteral("/") + second->attachment()->originalName);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << second->attachment()->originalName.toStdString();
  EXPECT_TRUE(saved.readAll() == pictures[1]);
  ASSERT_TRUE(settle([&] { return !second->isExporting(); }));
  EXPECT_TRUE(QDir(ours.dataDir() + QStringLiteral("/tmp")).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tzm
