// The fonts widget tests draw with: only what fonts.conf admits, with its aliases.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>

namespace {

TEST(UiTestFonts, OnlyTheAdmittedFamiliesExist) {
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans")));
  EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans Mono")));
  EXPECT_TRUE(families.contains(QStringLiteral("Open Sans")));
  EXPECT_TRUE(families.contains(QStringLiteral("Noto Color Emoji")));
  EXPECT_TRUE(families.contains(QStringLiteral("Material Icons")));
  // Qt lists generic names too ("Serif", "Monospace"): each must land on an admitted face
  // (Open Sans's weights are families of their own: "Open Sans Light").
  const QStringList admitted = {QStringLiteral("DejaVu Sans"), QStringLiteral("Open Sans"),
                                QStringLiteral("Noto Color Emoji"),
                                QStringLiteral("Material Icons")};
  for (const QString& family : families) {
    const QString drawnWith = QFontInfo(QFont(family)).family();
    EXPECT_TRUE(std::any_of(admitted.begin(), admitted.end(),
                            [&](const QString& a) { return drawnWith.startsWith(a); }))
        << family.toStdString() << " is drawn with " << drawnWith.toStdString();
  }
}

TEST(UiTestFonts, DefaultFontIsOpenSans) {
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Open Sans"));
}

TEST(UiTestFonts, CourierWithAMonospaceHintIsFixedPitch) {
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::Monospace);
  const QFontInfo info(courier);
  EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
  EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono"));
}

}  // namespace
