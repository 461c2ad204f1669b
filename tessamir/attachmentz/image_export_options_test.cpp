// The image export options: what the card shows for each triple, the starting values with stored
// indexes out of range, and a change in a picker stored as the user's default only.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Mode = MediaImageExportMode;
using Resize = MediaImageResizeOption;

class ImageExportOptionsTest : public testui::UiStoreTest {};

// Each row is loaded twice, once as the chat space's record and once as the user's, because both
// sources have to pass the same range checks.
TEST_F(ImageExportOptionsTest, StoredIndexesOutOfRangeLoadAsTheFirstValues) {
  struct Row {
    qint64 mode, resize;
    bool strip;
    Mode wantMode;
    Resize wantResize;
  };
  // In the first two rows, 7 and 5 lie above the limits of 2 and 4, and -1 lies below both, so the
  // first enumerators are expected. The third row holds the two highest valid indexes, which
  // catches a check that stops one short. The strip flag has no range and comes through as stored.
  for (const Row& r : {Row{7, -1, false, Mode::compatibleJpgOnly, Resize::original},
                       Row{-1, 5, true, Mode::compatibleJpgOnly, Resize::original},
                       Row{2, 4, true, Mode::originalOnly, Resize::fit720},
                       Row{1, 2, false, Mode::hybridOriginalPlusJpg, Resize::fit1280}}) {
    const MediaExportSettings fromChannel =
        loadMediaExportSettings(std::make_shared<MediaSettingsData>(r.mode, r.strip, r.resize));
    EXPECT_EQ(fromChannel.imageExportMode, r.wantMode) << r.mode;
    EXPECT_EQ(fromChannel.imageResizeOption, r.wantResize) << r.resize;
    EXPECT_EQ(fromChannel.stripMetadata, r.strip);
    // Without a chat space's settings: the user's.
    state().settingsState.userSettings.mediaSettings =
        std::make_shared<MediaSettingsData>(r.mode, r.strip, r.resize);
    EXPECT_EQ(loadMediaExportSettings().imageExportMode, r.wantMode);
    EXPECT_EQ(loadMediaExportSettings().imageResizeOption, r.wantResize);
  }
}

// Each row gives a triple and the HEIC/HEIF flag with the subtitle and warnings they must produce.
// The names are the same throughout, so the second row, with nothing to strip or resize, shows
// that names alone raise no warning, and the last one fixes the order of the two warnings.
TEST_F(ImageExportOptionsTest, TheCardsSummaryAndWarningsFollowTheTriple) {
  const QString native = ImageExportOptionsCardW::kUnchangedWarning + "a.gif, c.svg";
  const QString heic = ImageExportOptionsCardW::kHeicWarning;
  struct Row {
    Mode mode;
    bool strip;
    Resize resize;
    bool heic;
    QString summary;
    QStringList warnings;
  };
  const QList<Row> rows = {
      {Mode::compatibleJpgOnly, true, Resize::original, false, "Strip metadata", {native}},
      {Mode::compatibleJpgOnly, false, Resize::original, false, "No changes", {}},
      {Mode::compatibleJpgOnly,
       true,
       Resize::fit1280,
       false,
       QStringLiteral("Strip metadata \u00b7 Medium (max 1280px)"),
       {native}},
      {Mode::compatibleJpgOnly, false, Resize::fit720, false, "Tiny (max 720px)", {native}},
      {Mode::hybridOriginalPlusJpg,
       false,
       Resize::original,
       true,
       "Hybrid: Original + JPG",
       {heic}},
      {Mode::originalOnly, true, Resize::fit2048, true, "Original only", {heic, native}},
  };
  for (const Row& r : rows) {
    // The handlers are left empty: expanding the row and refreshing the controls must work without
    // any.
    ImageExportOptionsCardW card(r.mode, r.strip, r.resize, {}, true, r.heic);
    // Only what cannot be converted is warned about.
    EXPECT_TRUE(card.warnings().filter(ImageExportOptionsCardW::kUnchangedWarning).isEmpty());
    card.setUnchangedNames({"a.gif", "c.svg"});
    EXPECT_EQ(card.summary(), r.summary);
    EXPECT_EQ(card.warnings(), r.warnings) << r.summary.toStdString();
    EXPECT_FALSE(card.isExpanded()) << "collapsed at first";
    // The body has to be expanded before the visibility check, since a control inside a hidden
    // parent does not count as visible.
    card.setExpanded(true);
    // isVisibleTo asks whether the list would show if the card did. The card itself is never shown
    // here, so isVisible would be false in every row.
    EXPECT_EQ(card.exportModeList()->isVisibleTo(&card), r.heic);
    EXPECT_EQ(card.exportModeList()->currentText(), mediaImageExportModeLabel(r.mode));
    EXPECT_EQ(card.resizeList()->currentText(), mediaImageResizeOptionLabel(r.resize));
    EXPECT_EQ(card.stripBox()->isChecked(), r.strip);
  }
  // Not collapsible: no row to expand, the options shown at once.
  ImageExportOptionsCardW open(Mode::compatibleJpgOnly, true, Resize::original, {}, false, true);
  EXPECT_EQ(open.expandRow(), nullptr);
  EXPECT_TRUE(open.resizeList()->isVisibleTo(&open));
  EXPECT_TRUE(open.exportModeList()->isVisibleTo(&open));
}

TEST_F(ImageExportOptionsTest, APickersChangeBecomesTheUsersDefaultAndLeavesTheChatSpaceAsItWas) {
  auto c = channel(1);
  // Mode 0, strip off and resize 4, against 1, on and 0 in the user's record below. The two differ
  // in all three fields, so the checks can tell which one the picker started from.
  auto media = std::make_shared<MediaSettingsData>(0, false, 4);  // fit720
  c->media = media;
  state().settingsState.userSettings.mediaSettings =
      std::make_shared<MediaSettingsData>(1, true, 0);
  auto* picker = new AttachmentPickerSheetW(c, {}, {}, {});
  // Deletes the picker at the end of the test, also when the ASSERT below leaves it early.
  std::unique_ptr<AttachmentPickerSheetW> owned(picker);
  picker->_addFilePickerResults({{QStringLiteral("/p/a.jpg"), QStringLiteral("a.jpg"), 10}},
                                AttachmentPickerMode::images);
  ImageExportOptionsCardW* card = picker->optionsCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(picker->exportOptions().resizeOption, Resize::fit720) << "starts from the chat space";
  EXPECT_EQ(card->summary(), QStringLiteral("Tiny (max 720px)"));

  card->setExpanded(true);
  // Emits the signal with index 3 without moving the list's own selection. The new summary
  // therefore proves that the choice went through the handler to the picker and came back to the
  // card.
  card->resizeList()->activated(static_cast<int>(Resize::fit1024));
  EXPECT_EQ(picker->exportOptions().resizeOption, Resize::fit1024);
  EXPECT_EQ(card->summary(), QStringLiteral("Small (max 1024px)"));
  const QVariantMap stored = fake->lastArgs("storeUserSettings").value("userSettings").toMap();
  // One key, so storing the media settings sends none of the other user settings along.
  EXPECT_EQ(stored.keys(), QStringList{"mediaSettings"});
  const QVariantMap m = stored.value("mediaSettings").toMap();
  EXPECT_EQ(m.value("imageExportMode").toLongLong(), 0);
  EXPECT_EQ(m.value("stripMetadata").toBool(), false);
  // fit1024 is the fourth option, counted from 0. The mode 0 and strip false checked above come
  // from the chat space's record, which shows that the whole triple is sent and not just the
  // changed field.
  EXPECT_EQ(m.value("imageResizeOption").toLongLong(), 3);
  const auto user = state().settingsState.userSettings.mediaSettings;
  EXPECT_EQ(user->imageResizeOption, 3);
  EXPECT_EQ(user->stripMetadata, false) << "the picker's whole triple";
  // Compares pointers: the chat space still holds the same object. The next check covers its
  // content.
  EXPECT_EQ(c->media, media);
  EXPECT_EQ(media->imageResizeOption, 4) << "the chat space's settings are never written";

  // The box was off, so this really changes it and emits toggled, as a click would.
  card->stripBox()->setChecked(true);
  EXPECT_TRUE(picker->exportOptions().stripMetadata);
  // One request for each of the two changes. If refreshing the card were reported as a change too,
  // there would be more.
  EXPECT_EQ(fake->requestsNamed("storeUserSettings").size(), 2);
  EXPECT_EQ(card->summary(), QStringLiteral("Strip metadata \u00b7 Small (max 1024px)"));
}

}  // namespace
}  // namespace tzm
