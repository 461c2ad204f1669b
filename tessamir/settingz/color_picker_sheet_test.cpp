// The colour picker sheet: the check mark's colour by luminance, Save's state, the colour Save
// returns after a shuffle, and which palette the grid shows in each theme mode.
#include "tessamir/settingz/color_picker_sheet.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/notify/app_notifier.h"
#include "tessamir/theme/theme_factory.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class ColorPickerTest : public testui::KitTest {
 protected:
  // Opens the sheet on the page; the answer lands in `answer` once it closes.
  ColorPickerSheetContent* open() {
    [](AppNotifier* n, QWidget* context,
       std::optional<std::optional<QColor>>* out) -> QCoro::Task<> {
      *out = co_await showColorPickerSheet(n, context);
    }(&notifier, page, &answer);
    advance(400ms);
    auto* content = page->window()->findChild<ColorPickerSheetContent*>();
    EXPECT_NE(content, nullptr);
    return content;
  }

  AppNotifier notifier;
  QWidget* page = win->pushPage();
  std::optional<std::optional<QColor>> answer;
};

TEST_F(ColorPickerTest, TheCheckMarkContrastsByRelativeLuminance) {
  const struct {
    QColor cell;
    QColor check;
  } rows[] = {
      {Qt::white, Qt::black},
      {Qt::black, Qt::white},
      {QColor(187, 187, 187), Qt::white},  // luminance just under 0.5
      {QColor(188, 188, 188), Qt::black},  // just over
      {QColor(0, 255, 0), Qt::black},      // green weighs most
      {QColor(0, 0, 255), Qt::white},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(_getContrastingColor(row.cell), row.check) << row.cell.name().toStdString();
  }

  // Drawn: a selected white cell carries a black mark at its centre, a black one a white mark.
  ColorGridW grid;
  for (int selected : {0, 1}) {
    grid.setColors({Qt::white, Qt::black}, selected);
    grid.resize(368, grid.heightForWidth(368));
    const QImage image = grid.grab().toImage();
    const QRect cell = grid.cellRect(selected);
    // Inside the border, the mark's stroke is the only drawing: far from the cell's own colour.
    bool found = false;
    for (int y = cell.top() + 4; y < cell.bottom() - 4 && !found; ++y) {
      for (int x = cell.left() + 4; x < cell.right() - 4 && !found; ++x) {
        const int lightness = image.pixelColor(x, y).lightness();
        found = selected == 0 ? lightness < 100 : lightness > 155;
      }
    }
    EXPECT_TRUE(found) << "cell " << selected;
    testui::saveGrab(&grid, QStringLiteral("grid%1").arg(selected));
  }
}

TEST_F(ColorPickerTest, SaveNeedsASelectionAndReturnsTheShownColourAfterAShuffle) {
  notifier.themeOption = ThemeOptions::hacker;
  notifier.themeMode = ThemeMode::dark;
  ColorPickerSheetContent* sheet = open();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->colors(), ThemeFactory::getColors128(ThemeOptions::hacker, Brightness::dark));
  EXPECT_FALSE(sheet->saveButton()->isEnabled());

  sheet->select(5);
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
  QTest::mouseClick(sheet->shuffleButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  EXPECT_FALSE(sheet->selectedIndex());

  // A tap on the seventh cell of the second row, as the grid now shows it.
  const QList<QColor> shown = sheet->colors();
  const QRect cell = sheet->grid()->cellRect(16 + 6);
  QTest::mouseClick(sheet->grid(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(sheet->selectedIndex(), 22);
  testui::saveGrab(win->window, QStringLiteral("selected"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  advance(400ms);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, shown[22]);
}

TEST_F(ColorPickerTest, TheModeChoosesThePaletteAndCancelAnswersNothing) {
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    answer.reset();
    notifier.themeOption = ThemeOptions::retro;
    notifier.themeMode = mode;
    ColorPickerSheetContent* sheet = open();
    ASSERT_TRUE(sheet);
    const Brightness brightness = mode == ThemeMode::light ? Brightness::light : Brightness::dark;
    EXPECT_EQ(sheet->colors(), ThemeFactory::getColors128(ThemeOptions::retro, brightness));
    EXPECT_EQ(sheet->colors().size(), 128);
    // A theme change while open leaves the cells as they were.
    notifier.themeOption = ThemeOptions::cyberpunk;
    EXPECT_EQ(sheet->colors(), ThemeFactory::getColors128(ThemeOptions::retro, brightness));
    sheet->select(3);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    advance(400ms);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
  }
  EXPECT_NE(ThemeFactory::getColors128(ThemeOptions::retro, Brightness::light),
            ThemeFactory::getColors128(ThemeOptions::retro, Brightness::dark));
}

}  // namespace
}  // namespace tzm
