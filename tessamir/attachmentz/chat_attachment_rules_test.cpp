// What the attachment bubble and its file rows derive: the grid's columns and tile edge, the
// content a bubble shows, the message-text rule, the text preview and which received files may
// go to the default program.
#include <gtest/gtest.h>

#include "tessamir/attachmentz/attachment_bubble_rules.h"
#include "tessamir/attachmentz/attachment_file_rules.h"
#include "tessamir_core/data/attachment_records.h"

namespace tzm {
namespace {

using namespace bubblerules;
using Progress = std::optional<AttachmentTransferProgress>;

std::shared_ptr<AttachmentMeta> item(const QString& name, const QString& mime,
                                     AttachmentStatus status) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("c-") + name;
  m->originalName = name;
  m->mimeType = mime;
  m->status = static_cast<qint64>(status);
  return m;
}

// The list holds the same shared records as the caller, so a status changed later through the
// caller's pointer is seen in the list as well.
MsgDataAttachments list(QList<std::shared_ptr<AttachmentMeta>> items) {
  return MsgDataAttachments(std::move(items));
}

// The edges fit a gap of 8 between tiles, rounded down: for two columns (300 - 8) / 2 = 146, for
// three (300 - 16) / 3 = 94. Three images stay at two columns; the third column starts at five.
TEST(BubbleRulesTest, GridColumnsAndTileEdge) {
  const struct {
    int images;
    int columns;
    int edgeAt300;
  } cases[] = {{1, 1, 300}, {2, 2, 146}, {3, 2, 146}, {4, 2, 146}, {5, 3, 94}, {6, 3, 94}};
  for (const auto& c : cases) {
    EXPECT_EQ(gridColumns(c.images), c.columns) << c.images;
    EXPECT_EQ(tileEdge(300, gridColumns(c.images)), c.edgeAt300) << c.images;
  }
}

// The steps build on each other: the status of b changes midway and the same list is used again
// further down.
TEST(BubbleRulesTest, ContentChoiceAndProgress) {
  const auto jpg = QStringLiteral("image/jpeg");
  auto a = item("a.jpg", jpg, AttachmentStatus::error);
  auto b = item("b.jpg", jpg, AttachmentStatus::transferring);
  MsgDataAttachments both = list({a, b});
  // A failure while another still moves is no failure yet.
  EXPECT_EQ(contentFor(false, false, &both, {}), BubbleContent::progress);
  EXPECT_FALSE(hasFailedTransfer(&both));
  // Changes the record inside the list. Now nothing moves any more, so the error of a counts as a
  // failed transfer, while the content stays progress.
  b->status = static_cast<qint64>(AttachmentStatus::complete);
  EXPECT_EQ(contentFor(false, false, &both, {}), BubbleContent::progress);
  EXPECT_TRUE(hasFailedTransfer(&both));
  // Without a transfer record the share comes from the statuses: one of two is complete, and the
  // failed one does not count as done.
  EXPECT_DOUBLE_EQ(overallProgress(&both, {}), 0.5);

  // A record saying complete wins over pending attachments.
  MsgDataAttachments pending = list({item("p.pdf", "application/pdf", AttachmentStatus::pending)});
  AttachmentTransferProgress done{10, 10, AttachmentTransferProgress::complete, {}, false};
  EXPECT_EQ(contentFor(false, false, &pending, done), BubbleContent::rows);
  EXPECT_EQ(contentFor(false, false, &pending, {}), BubbleContent::progress);

  // Nothing to divide by: no value, so the ring runs without one.
  AttachmentTransferProgress empty{5, 0, AttachmentTransferProgress::inProgress, {}, false};
  // A total of 0 must give 0.0 and not a division by zero, even though 5 are reported as done.
  EXPECT_DOUBLE_EQ(overallProgress(&pending, empty), 0.0);
  AttachmentTransferProgress half{5, 10, AttachmentTransferProgress::inProgress, "Sending...",
                                  false};
  // The record's 5 of 10 counts here, although the only attachment is still pending.
  EXPECT_DOUBLE_EQ(overallProgress(&pending, half), 0.5);
  // A caption in the record goes before the file count, which is used when there is no record.
  EXPECT_EQ(progressCaption(&pending, half), QStringLiteral("Sending..."));

  MsgDataAttachments two = list({item("x.txt", "text/plain", AttachmentStatus::pending),
                                 item("y.txt", "text/plain", AttachmentStatus::pending)});
  // The count takes the plural for two files and the singular for one.
  EXPECT_EQ(progressCaption(&two, {}), QStringLiteral("2 files"));
  EXPECT_EQ(progressCaption(&pending, {}), QStringLiteral("1 file"));

  MsgDataAttachments none;
  // Loading is decided before the list is looked at, so an empty list does not show as "No
  // attachments" too early.
  EXPECT_EQ(contentFor(true, false, &none, {}), BubbleContent::loading);
  EXPECT_EQ(contentFor(false, false, &none, {}), BubbleContent::emptyList);
  // No list at all is a failed load, while an empty list is a valid answer with nothing in it.
  EXPECT_EQ(contentFor(false, false, nullptr, {}), BubbleContent::failed);
  // The failure flag wins even when a list with attachments is there.
  EXPECT_EQ(contentFor(false, true, &both, {}), BubbleContent::failed);
  MsgDataAttachments images = list({item("i.png", "image/png", AttachmentStatus::complete)});
  // A grid needs images alone; the one PDF in the next list turns the whole bubble into rows.
  EXPECT_EQ(contentFor(false, false, &images, {}), BubbleContent::grid);
  MsgDataAttachments mixed = list({item("i.png", "image/png", AttachmentStatus::complete),
                                   item("d.pdf", "application/pdf", AttachmentStatus::complete)});
  EXPECT_EQ(contentFor(false, false, &mixed, {}), BubbleContent::rows);
}

// A text is hidden when it merely repeats the file's name or looks like a name made by the image
// picker, even if the attachment is called something else. With no list or an empty one there is
// nothing to compare, so the text is shown.
TEST(BubbleRulesTest, MessageTextRule) {
  MsgDataAttachments photo = list({item("beach.jpg", "image/jpeg", AttachmentStatus::complete)});
  MsgDataAttachments empty;
  const struct {
    const char* text;
    const MsgDataAttachments* list;
    bool shown;
  } cases[] = {
      {"beach.jpg", &photo, false},
      {"image_picker_1700000000.jpg", &photo, false},
      {"", &photo, false},
      {"look at this", &photo, true},
      {"look at this", nullptr, true},
      {"look at this", &empty, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasMessageText(QString::fromUtf8(c.text), c.list), c.shown) << c.text;
  }
}

TEST(FileRulesTest, PreviewOfTheFilesBeginning) {
  // A three-byte character across the 32,768-byte limit: its cut start is replaced.
  QByteArray big(32'767, 'a');
  big += "\xE2\x82\xAC";  // €
  // Fills up to 100,000 bytes, so the result also proves that nothing past the limit is decoded.
  big += QByteArray(100'000 - big.size(), 'b');
  const QString decoded = filerules::decodePreviewBytes(big);
  EXPECT_EQ(decoded.size(), 32'768);
  EXPECT_EQ(decoded.back(), QChar::ReplacementCharacter);

  const QString long500 = QString(500, QLatin1Char('x'));
  // 500 characters are cut to 320 and three dots are added, 323 in total.
  EXPECT_EQ(filerules::textPreview(long500.toUtf8()), QString(320, 'x') + QStringLiteral("..."));
  // Whitespace alone leaves an empty preview, as the text is trimmed at both ends.
  EXPECT_EQ(filerules::textPreview("  \n\t  "), QString());
  EXPECT_EQ(filerules::textPreview("  Meeting notes\n"), QStringLiteral("Meeting notes"));
  // A sequence broken off at the end of a short file is replaced in the same way as one cut by the
  // limit.
  EXPECT_EQ(filerules::textPreview("caf\xC3"), QStringLiteral("caf") + QChar::ReplacementCharacter);
}

// Name and MIME type must both pass: run.sh is refused despite text/plain, and README is refused
// for its executable type but opens as text/plain.
TEST(FileRulesTest, OnlyHarmlessFilesGoToTheDefaultProgram) {
  // The last extension decides, so photo.jpg.exe is refused. Upper case, a trailing dot or space
  // as in "tool.exe. ", and a parameter after the MIME type must not change the verdict.
  const struct {
    const char* name;
    const char* mime;
    bool opens;
  } cases[] = {
      {"report.pdf", "application/pdf", true},
      {"notes.txt", "text/plain", true},
      {"photo.jpg", "image/jpeg", true},
      {"run.sh", "text/plain", false},
      {"a.desktop", "text/plain", false},
      {"SETUP.EXE", "application/octet-stream", false},
      {"x.js", "text/plain", false},
      {"photo.jpg.exe", "image/jpeg", false},
      {"invoice.pdf.lnk", "application/pdf", false},
      {"tool.exe. ", "application/octet-stream", false},
      {"Script.PS1", "text/plain", false},
      {"app.AppImage", "application/octet-stream", false},
      {"README", "application/x-executable", false},
      {"README", "text/plain", true},
      {"payload", "application/x-sh; charset=utf-8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        filerules::mayOpenWithDefaultProgram(QString::fromUtf8(c.name), QString::fromUtf8(c.mime)),
        c.opens)
        << c.name << " " << c.mime;
  }
}

}  // namespace
}  // namespace tzm
