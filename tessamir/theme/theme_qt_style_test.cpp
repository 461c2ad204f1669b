// The palette and style sheet a theme gives Qt's standard widgets.
#include "tessamir/theme/theme_qt_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "tessamir/theme/theme_factory.h"

namespace tzm {
namespace {

using R = ColorRole;

QString css(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// The declarations of one selector of the sheet.
QString rule(const QString& sheet, const QString& selector) {
  const QRegularExpression re(QRegularExpression::escape(selector) +
                              QStringLiteral(R"(\s*\{([^}]*)\})"));
  const QRegularExpressionMatch m = re.match(sheet);
  return m.hasMatch() ? m.captured(1) : QString();
}

TEST(ThemeQtStyle, PaletteFromTheRoles) {
  for (ThemeOptions option : kAllThemeOptions) {
    for (bool dark : {false, true}) {
      const TzmTheme t =
          dark ? ThemeFactory::getDarkTheme(option, false) : ThemeFactory::getTheme(option, false);
      const QPalette p = paletteFor(t);
      const std::string name = toString(option).toStdString() + (dark ? " dark" : " light");
      EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), t.scaffoldBackgroundColor) << name;
      EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), t.color(R::onSurface)) << name;
      EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), t.color(R::surface)) << name;
      EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), t.color(R::primary)) << name;
      EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), t.color(R::onPrimary))
          << name;
      EXPECT_EQ(p.color(QPalette::Active, QPalette::Button), buttonColorOf(t)) << name;
      EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Window), t.scaffoldBackgroundColor) << name;
      EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text).alpha(), 97) << name;  // 0.38
    }
  }
}

TEST(ThemeQtStyle, PressedButtonIsTheButtonUnderAPrimaryTint) {
  // Hacker sets no button colour: its buttons are filled with its primary, text on-primary.
  const TzmTheme hacker = ThemeFactory::getTheme(ThemeOptions::hacker, false);
  const QString sheet = styleSheetFor(hacker);
  EXPECT_TRUE(rule(sheet, "QPushButton").contains(QStringLiteral("background-color: ") +
                                                  css(hacker.color(R::primary))))
      << sheet.toStdString();

  // Retro's button colour is its primary: the tint over it leaves it as it is. White on its
  // orange does not read (3.3:1): the text takes the theme's dark on-surface.
  const TzmTheme retro = ThemeFactory::getTheme(ThemeOptions::retro, false);
  EXPECT_EQ(pressedButtonColor(retro), QColor(0xFF, 0x4D, 0x00));
  EXPECT_TRUE(rule(styleSheetFor(retro), "QPushButton").contains(css(retro.color(R::onSurface))));
}

// The theme's own colour where it reads; another of its roles where it does not, and a button
// colour that carries no readable text gives way to the tonal container.
TEST(ThemeQtStyle, TextsAndControlsTakeARoleThatReads) {
  for (ThemeOptions option : kAllThemeOptions) {
    for (bool dark : {false, true}) {
      const TzmTheme t =
          dark ? ThemeFactory::getDarkTheme(option, false) : ThemeFactory::getTheme(option, false);
      SCOPED_TRACE(toString(option).toStdString() + (dark ? " dark" : " light"));
      const QColor fill = buttonColorOf(t);
      EXPECT_GE(contrastRatio(buttonTextOf(t), fill), 4.5);
      if (t.buttonColor && fill != *t.buttonColor) EXPECT_EQ(fill, t.color(R::primaryContainer));
      // A filled button shows as one on the surface it sits on (Hacker's took a surface
      // container, and "Save" read as plain text).
      EXPECT_GE(contrastRatio(fill, t.color(R::surface)), 1.5);
      EXPECT_GE(contrastRatio(alphaBlend(mutedTextOf(t), t.scaffoldBackgroundColor),
                              t.scaffoldBackgroundColor),
                4.5);
      EXPECT_GE(contrastRatio(controlInkOn(t, t.color(R::primary), t.color(R::surface)),
                              t.color(R::surface)),
                3.0);
    }
  }
  // A colour that reads stays, whatever else would read better.
  const TzmTheme hacker = ThemeFactory::getDarkTheme(ThemeOptions::hacker, false);
  EXPECT_EQ(textInkOn(hacker, hacker.color(R::primary), hacker.color(R::surface)),
            hacker.color(R::primary));
  // Sky blue on white (1.7:1) gives way to the theme's text colour.
  const TzmTheme tesleaf = ThemeFactory::getTheme(ThemeOptions::tessamir, false);
  EXPECT_EQ(textInkOn(tesleaf, tesleaf.color(R::primary), tesleaf.color(R::surface)),
            tesleaf.color(R::onSurface));
  // Nothing reaches the ratio: the strongest of the candidates.
  const QColor grey(0x80, 0x80, 0x80);
  EXPECT_EQ(firstReadableOn(grey, 4.5, {QColor(0x90, 0x90, 0x90), QColor(0x10, 0x10, 0x10)}),
            QColor(0x10, 0x10, 0x10));
}

TEST(ThemeQtStyle, SheetCoversInputsListsAndToolTips) {
  const TzmTheme t = ThemeFactory::getDarkTheme(ThemeOptions::cyberpunk, false);
  const QString sheet = styleSheetFor(t);
  EXPECT_TRUE(rule(sheet, "QLineEdit, QTextEdit, QPlainTextEdit")
                  .contains(css(t.color(R::surfaceContainerHighest))));
  EXPECT_TRUE(rule(sheet, "QAbstractItemView").contains(css(t.color(R::surface))));
  EXPECT_TRUE(rule(sheet, "QAbstractItemView::item:selected")
                  .contains(css(t.color(R::secondaryContainer))));
  EXPECT_TRUE(rule(sheet, "QToolTip").contains(css(t.color(R::inverseSurface))));
  // The combo's arrow is a picture (a sheet's border trick draws a bar): a triangle pointing down,
  // in the fields' icon role, reading 3:1 on the field.
  const QRegularExpression arrowUrl(QStringLiteral(
      R"(QComboBox::down-arrow, QAbstractSpinBox::down-arrow \{ image: url\(([^)]+)\))"));
  const QRegularExpressionMatch match = arrowUrl.match(sheet);
  ASSERT_TRUE(match.hasMatch());
  const QImage arrow = QImage(match.captured(1)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(arrow.isNull());
  const auto inkWidth = [&arrow](int y) {
    int n = 0;
    for (int x = 0; x < arrow.width(); ++x) n += qAlpha(arrow.pixel(x, y)) > 128;
    return n;
  };
  EXPECT_GE(inkWidth(0), arrow.width() - 2);
  EXPECT_GT(inkWidth(arrow.height() / 2), 2);
  EXPECT_LT(inkWidth(arrow.height() / 2), inkWidth(0));
  EXPECT_LE(inkWidth(arrow.height() - 1), 4);
  const QColor ink = QColor::fromRgb(arrow.pixel(arrow.width() / 2, 1));
  EXPECT_GE(contrastRatio(ink, t.color(R::surfaceContainerHighest)), 3.0);
  // One sheet per theme: the same theme gives the same text.
  EXPECT_EQ(sheet, styleSheetFor(ThemeFactory::getDarkTheme(ThemeOptions::cyberpunk, false)));
}

}  // namespace
}  // namespace tzm
