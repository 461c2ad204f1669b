// The attachment picker and the transfer progress sheet over the real worker, with a second
// worker through the loopback relays: three pictures picked by typing their paths into the file
// dialog, one carrying a GPS position in its EXIF data; the worker's thumbnails shown; Send
// reaches the peer, whose copy has no EXIF segment; the sheet follows the real progress pushes
// to "Send Complete" and closes itself 3 s later.
#include <QAbstractButton>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "testing/ui/kit_window.h"
#include "testing/ui/proc_main_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// A JPEG of `size` pixels; with `gps`, an EXIF segment whose GPS directory names a latitude.
QByteArray makeJpeg(QSize size, QColor color, bool gps) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  if (!gps) return bytes;
  // Little-endian TIFF: IFD0 at 8 with one entry (GPS directory at 26), the GPS directory with
  // GPSLatitudeRef "N".
  const QByteArray tiff = QByteArray::fromHex(
      "49492a0008000000"
      "0100" "2588" "0400" "01000000" "1a000000" "00000000"
      "0100" "0100" "0200" "02000000" "4e000000" "00000000");
  // The size 6 is passed because the two zero bytes belong to the header; built from the bare
  // literal, the array would end after "Exif".
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker: 6 header bytes and 44
  // TIFF bytes give 52, written high byte first as 0x00 0x34, unlike the little-endian TIFF
  // inside.
  const int length = static_cast<int>(payload.size()) + 2;
  QByteArray app1 = QByteArray::fromHex("ffe1");
  app1.append(static_cast<char>(length >> 8));
  app1.append(static_cast<char>(length & 0xff));
  app1.append(payload);
  // The segment goes right behind the two-byte start marker and the encoder's own segments follow
  // unchanged, so the picture still decodes.
  return bytes.left(2) + app1 + bytes.mid(2);
}

// The markers of the segments before the scan.
QList<int> jpegMarkers(const QByteArray& bytes) {
  QList<int> markers;
  // Starts past the two-byte start marker, which has no length field. Input shorter than 6 bytes
  // gives an empty list.
  qsizetype at = 2;
  while (at + 4 <= bytes.size() && static_cast<quint8>(bytes[at]) == 0xff) {
    const int marker = static_cast<quint8>(bytes[at + 1]);
    markers.append(marker);
    // Compressed data without length fields follows the scan header, so the walk by lengths has to
    // end here; 0xda itself is still listed.
    if (marker == 0xda) break;
    // The casts keep bytes from 0x80 up from turning negative where char is signed. A length of 52
    // at offset 2 leads to 2 + 2 + 52 = 56, the next marker.
    at += 2 + ((static_cast<quint8>(bytes[at + 2]) << 8) | static_cast<quint8>(bytes[at + 3]));
  }
  return markers;
}

// Holds both ends of a transfer: `ours` supplies the keys and data for the worker behind the UI,
// while `peer` is driven directly by requests. They share the two relays and have separate
// folders. The test fills in `win`, `chat` and the bridge as it goes, so the teardown has to cope
// with a test that stopped at any step.
class AttachmentPickerWorkerTest : public ProcMainTestBase {
 protected:
  // The relays start first because seeding writes their ports into both workers. A failed ASSERT
  // here skips the test body, but the destructor still runs.
  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    ASSERT_TRUE(ours.seed(port1, port2));
    ASSERT_TRUE(peer.seed(port1, port2));
    ConnectionStateUI::instance().resetForTesting();
  }
  // Takes things down from the UI inwards: the chat widget, its window, the worker, then the app
  // state. Closing the worker is asynchronous, so events are run until it reports done, for 60 s
  // at most, before the last reference held here is dropped. The peer's stderr is printed first,
  // while its host is still up.
  ~AttachmentPickerWorkerTest() override {
    if (HasFailure()) peer.printStderrTail("peer");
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
  template <class W>
  W* sheet() {
    // Null when no overlay is open, when its content is not a sheet container, or when the sheet
    // is of another type than W; callers assert on the result.
    auto* container = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    return container ? qobject_cast<W*>(container->child()) : nullptr;
  }

  // Declared before the workers and so destroyed after them, members being destroyed in reverse
  // order.
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;
  test::SeededWorker ours{tmp.filePath(QStringLiteral("ours"))};
  test::SeededWorker peer{tmp.filePath(QStringLiteral("peer"))};
  std::unique_ptr<testui::KitWindow> win;
  // The page is the widget's parent and may delete it first; the guarded pointer then reads null,
  // and the destructor's delete does nothing.
  QPointer<ChatWidgetState> chat;
};

TEST_F(AttachmentPickerWorkerTest, PickedPicturesReachThePeerWithoutTheirExifAndTheSheetFollows) {
  const QString lobby = test::kSeedChannelIds[0];
  const IsoInitResult peerInit = peer.startAndInit();
  // The peer has its own dbid for the lobby, so it is looked up by uuid; requests to the peer need
  // this number, not the one our side uses. -1 means the lobby was not listed.
  qint64 peerLobby = -1;
  for (const QVariantMap& map : peerInit.channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == lobby) peerLobby = c.dbid;
  }
  ASSERT_GE(peerLobby, 0);

  // The options are computed now and kept in the lambda, so starting the worker later does not
  // reach back into the fixture.
  AppState& state = AppState::create(
      {.createBridge = [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dir), o);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
  state.args.insert(QStringLiteral("dataDir"), ours.dataDir());
  ASSERT_TRUE(run(state.init()).value);
  ASSERT_FALSE(state.fatalError) << state.fatalError->toStdString();
  time.advance(0ms);
  proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  ASSERT_TRUE(proc);
  ASSERT_TRUE(waitReal([&] { return seenCount(QStringLiteral("UIRelaySyncDoneCmd")) >= 2; }));
  const auto channel = ConnectionStateUI::instance().getChannelByUuid(lobby);
  ASSERT_TRUE(channel);

  // The pictures, one with a GPS position.
  QDir().mkpath(tmp.filePath(QStringLiteral("pics")));
  QStringList names{"red.jpg", "green.jpg", "gps.jpg"};
  const QList<QByteArray> pictures{makeJpeg({320, 200}, Qt::red, false),
                                   makeJpeg({200, 320}, Qt::green, false),
                                   makeJpeg({640, 480}, Qt::blue, true)};
  // Proves the input really carries the segment; without this, the check at the end would also
  // pass if there had been nothing to strip.
  ASSERT_TRUE(jpegMarkers(pictures[2]).contains(0xe1));
  for (int i = 0; i < 3; ++i) {
    // The file is closed, and so flushed, at the end of each round, before the dialog or the
    // worker looks at it.
    QFile f(tmp.filePath(QStringLiteral("pics/") + names[i]));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pictures[i]);
  }

  // The chat column with its picker.
  win = std::make_unique<testui::KitWindow>();
  QWidget* page = win->pushPage();
  state.setColumnChannel(0, channel);
  auto col = state.chatColumns.at(0);
  col->controller = std::make_shared<ChatWidgetController>();
  chat = new ChatWidgetState({channel, col->dynNotify, col->controller, {}}, page);
  chat->setGeometry(0, 0, 500, 800);
  chat->show();
  chat->overlays()->_showOverlay(ChatOverlayType::attachmentPicker);
  time.advance(300ms);
  QPointer<AttachmentPickerSheetW> picker = sheet<AttachmentPickerSheetW>();
  ASSERT_TRUE(picker);

  // "Add Images", the paths typed into the dialog, Open.
  picker->addImagesButton()->click();
  testui::VirtualTime::deliverPostedEvents();
  QFileDialog* dialog = picker->openPicker();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(tmp.filePath(QStringLiteral("pics")));
  // "fileNameEdit" and "buttonBox" are object names inside Qt's own widget dialog; a native dialog
  // has no such children. Names in quotes, separated by spaces, are read as several files.
  dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
      ->setText(QStringLiteral("\"red.jpg\" \"green.jpg\" \"gps.jpg\""));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  testui::VirtualTime::deliverPostedEvents();
  ASSERT_EQ(picker->selection().size(), 3);

  // The worker's thumbnails.
  const auto allShown = [&] {
    // An empty selection would count as all shown; the size check above rules that out.
    for (const SelectedAttachment& s : picker->selection()) {
      if (picker->tileState(s.sourcePath) != QLatin1String("image")) return false;
    }
    return true;
  };
  ASSERT_TRUE(settle(allShown)) << picker->tileState(picker->selection()[0].sourcePath).toStdString();
  // The test leaves the options alone, so the missing EXIF data at the peer rests on this default.
  EXPECT_EQ(picker->exportOptions().stripMetadata, true);

  // Send: the message is shown at once; its progress sheet follows the pushes.
  const qsizetype before = channel->messagesLength();
  picker->sendButton()->click();
  ASSERT_EQ(channel->messagesLength(), before + 1);
  std::shared_ptr<MsgDataUI> message;
  for (const auto& m : *channel->messages()) {
    if (m->msgData.type == MsgType::attachment && m->me) message = m;
  }
  ASSERT_TRUE(message);
  const QString transferKey = message->msgData.content2.value_or(QString());
  ASSERT_FALSE(transferKey.isEmpty());
  chat->_showAttachmentProgressOverlay(message->attachments, transferKey, message);
  time.advance(300ms);
  QPointer<AttachmentProgressSheetW> progress = sheet<AttachmentProgressSheetW>();
  ASSERT_TRUE(progress);
  QStringList titles;
  // Waits on real events without advancing virtual time as settle() does, so the sheet's closing
  // delay is still whole when the advances below measure it. A title is noted when it changes, to
  // show in a failure how far the sheet got.
  ASSERT_TRUE(waitReal([&] {
    if (progress && (titles.isEmpty() || titles.last() != progress->titleLabel()->text())) {
      titles << progress->titleLabel()->text();
    }
    return progress && progress->view().allComplete;
  })) << titles.join(" / ").toStdString();
  EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Send Complete"));
  EXPECT_GE(seenCount(QStringLiteral("UIAttachmentProgressCmd")), 2)
      << titles.join(" / ").toStdString();
  // Brackets the 3 s delay: still there at 2900 ms, gone at 3300 ms. The guarded pointer turns
  // null when the sheet is destroyed, so merely hiding it would not pass.
  time.advance(2900ms);
  EXPECT_TRUE(progress);
  time.advance(400ms);
  EXPECT_FALSE(progress) << "closed 3 s after completion";

  // The peer's copies: the pictures, none with an EXIF segment left.
  const auto received = [&]() -> std::optional<UIAttachmentReceivedCmd> {
    for (const IsoEnvelope& r : peer.host.received()) {
      if (r.is<UIAttachmentReceivedCmd>()) return r.as<UIAttachmentReceivedCmd>();
    }
    return std::nullopt;
  };
  ASSERT_TRUE(test::eventually([&] { return received().has_value(); }, 60s));
  std::optional<MsgDataAttachments> list;
  ASSERT_TRUE(test::eventually(
      [&] {
        LoadAttachmentsMetaCmd meta;
        // The id follows the number of envelopes received so far, so it rises between tries as
        // more arrive: 503 after three.
        meta.id = 500 + static_cast<qint64>(peer.host.received().size());
        meta.channel = peerLobby;
        meta.key = received()->key;
        const auto reply = peer.request<LoadAttachmentsMetaResult>(meta);
        if (!reply.success || !reply.meta) return false;
        list = MsgDataAttachments::fromMap(*reply.meta);
        // The count is checked first because all_of is true for an empty list.
        return list->count() == 3 &&
               std::all_of(list->items.begin(), list->items.end(), [](const auto& item) {
                 return item->status == static_cast<qint64>(AttachmentStatus::complete);
               });
      },
      60s));
  for (const auto& item : list->items) {
    LoadAttachmentFileCmd file;
    // Starting at 900 keeps these ids clear of the ones above as long as fewer than 400 envelopes
    // had arrived then.
    file.id = 900 + static_cast<qint64>(peer.host.received().size());
    file.channel = peerLobby;
    file.file = item->fileCuid;
    const auto bytes = peer.request<LoadAttachmentFileResult>(file);
    ASSERT_TRUE(bytes.success) << item->originalName.toStdString();
    EXPECT_FALSE(jpegMarkers(bytes.bytes.value_or(QByteArray())).contains(0xe1)) << item->originalName.toStdString();
    // Catches an empty or damaged copy, which has no markers to find and would pass the EXIF
    // check.
    EXPECT_FALSE(QImage::fromData(bytes.bytes.value_or(QByteArray())).isNull()) << item->originalName.toStdString();
  }
}

}  // namespace
}  // namespace tzm
