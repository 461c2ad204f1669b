// The theme applied to widgets: a sample page in every theme and brightness, and the running
// window following the theme notifier.
#include "tessamir/ui_utilz/tzm_theme_applier.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "tessamir/theme/styled_text.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "testing/ui/app_run_test.h"
#include "testing/ui/grabs.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using R = ColorRole;

QString nameOf(const ThemeChoice& choice) {
  return toString(choice.option).mid(QStringLiteral("ThemeOptions.").size()) +
         (choice.mode == ThemeMode::dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
         (choice.useThemeFont ? QStringLiteral("_font") : QString());
}

// What a colour looks like drawn over an opaque one.
QColor over(const QColor& color, const QColor& under) {
  return color.alpha() == 255 ? color : alphaBlend(color, under);
}

// An app bar as the UI kit paints one: background and title from the current theme, read when it
// paints, the title's shadow painted under it.
class SampleAppBar final : public QWidget {
 public:
  static constexpr QRect kTitle{16, 8, 300, 40};

  explicit SampleAppBar(QWidget* parent) : QWidget(parent) { setFixedHeight(56); }

  bool withShadow = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    const TzmTheme& theme = currentTheme();
    QPainter painter(this);
    painter.fillRect(rect(), theme.appBarTheme.backgroundColor);
    TextStyle title = theme.appBarTheme.titleTextStyle;
    if (!withShadow) title.shadow.reset();
    paintStyledText(painter, kTitle, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tessamir"),
                    title, theme.font(title));
  }
};

class SamplePage final : public QWidget {
 public:
  SamplePage() {
    setAutoFillBackground(true);
    appBar = new SampleAppBar(this);
    button = new QPushButton(QStringLiteral("Send"), this);
    pressed = new QPushButton(QStringLiteral("Pressed"), this);
    input = new QLineEdit(this);
    input->setPlaceholderText(QStringLiteral("Message"));
    list = new QListWidget(this);
    list->addItems({QStringLiteral("General"), QStringLiteral("Relays"), QStringLiteral("Notes")});
    list->setCurrentRow(1);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button);
    buttons->addWidget(pressed);
    buttons->addStretch();
    auto* content = new QVBoxLayout();
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);
    content->addLayout(buttons);
    content->addWidget(input);
    content->addWidget(list);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(appBar);
    page->addLayout(content);
    resize(420, 400);
  }

  QImage image() {
    pressed->setDown(true);
    return grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // A point of `widget` in page coordinates.
  QPoint at(QWidget* widget, QPoint point) const { return widget->mapTo(this, point); }

  SampleAppBar* appBar;
  QPushButton* button;
  QPushButton* pressed;
  QLineEdit* input;
  QListWidget* list;
};

int countOf(const QImage& image, const QRect& area, const QColor& color) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == color;
  return n;
}

class ThemeApplierTest : public ::testing::Test {
 protected:
  testui::VirtualTime time;
};

// Each theme and brightness on Qt's widgets and a painted app bar: the scaffold, a button and a
// pressed one (the button colour under primary at 0.12, no ripple), the input, the list, and the
// title in its colour over its painted shadow. The grabs are saved for people.
TEST_F(ThemeApplierTest, SamplePageInEveryThemeAndBrightness) {
  TzmThemeApplier applier;
  SamplePage page;
  page.show();
  for (ThemeOptions option : kAllThemeOptions) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      const ThemeChoice choice{option, mode, false};
      const QString name = nameOf(choice);
      SCOPED_TRACE(name.toStdString());
      applier.apply(choice);
      time.advance(0ms);
      const TzmTheme theme = TzmThemeApplier::themeFor(choice);
      ASSERT_EQ(currentTheme(), theme);
      ASSERT_EQ(CurrentTheme::instance().choice(), choice);
      EXPECT_EQ(QApplication::palette(), paletteFor(theme));
      EXPECT_EQ(qApp->styleSheet(), styleSheetFor(theme));

      const QImage image = page.image();
      testui::writeGrab(&page, name);
      const QColor scaffold = theme.scaffoldBackgroundColor;
      ASSERT_EQ(scaffold.alpha(), 255);
      const int contentTop = page.appBar->height();
      EXPECT_EQ(image.pixelColor(4, contentTop + 4), scaffold);
      EXPECT_EQ(image.pixelColor(page.width() - 4, page.height() - 4), scaffold);

      const QPoint buttonPoint(14, page.button->height() / 2);
      EXPECT_EQ(image.pixelColor(page.at(page.button, buttonPoint)),
                over(buttonColorOf(theme), scaffold));
      QColor tint = theme.color(R::primary);
      tint.setAlpha(31);  // 0.12
      EXPECT_EQ(image.pixelColor(page.at(page.pressed, buttonPoint)),
                alphaBlend(tint, over(buttonColorOf(theme), scaffold)));
      EXPECT_EQ(theme.highlightColor, tint);

      EXPECT_EQ(image.pixelColor(page.at(page.input, QPoint(page.input->width() - 6, 4))),
                over(theme.color(R::surfaceContainerHighest), scaffold));
      QWidget* viewport = page.list->viewport();
      EXPECT_EQ(image.pixelColor(
                    page.at(viewport, QPoint(viewport->width() - 4, viewport->height() - 4))),
                over(theme.color(R::surface), scaffold));

      const AppBarTheme& bar = theme.appBarTheme;
      const QColor barColor = over(bar.backgroundColor, scaffold);
      EXPECT_EQ(image.pixelColor(page.width() - 4, 4), barColor);
      const QRect title = SampleAppBar::kTitle;
      page.appBar->withShadow = false;
      const QImage plain = page.image();
      page.appBar->withShadow = true;
      EXPECT_GT(countOf(plain, title, over(bar.titleTextStyle.color, barColor)), 20);
      // The shadow shows around the letters exactly when the theme has one.
      EXPECT_EQ(plain != image, bar.titleTextStyle.shadow.has_value());
      if (bar.titleTextStyle.color.alpha() == 255) {
        EXPECT_EQ(countOf(image, title, bar.titleTextStyle.color),
                  countOf(plain, title, bar.titleTextStyle.color));
      }
    }
  }
}

TEST_F(ThemeApplierTest, ThemeFontIsFixedPitchAndGoesAgain) {
  const QFont appFont = QApplication::font();
  {
    TzmThemeApplier applier;
    // A window of its own, and one inside a shown window (it takes its font from the parent).
    QLineEdit input;
    QWidget parent;
    auto* child = new QLineEdit(&parent);
    parent.show();
    applier.apply({ThemeOptions::hacker, ThemeMode::dark, true});
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(input.font().family(), QStringLiteral("Courier"));
    EXPECT_TRUE(QFontInfo(input.font()).fixedPitch())
        << QFontInfo(input.font()).family().toStdString();
    EXPECT_TRUE(QFontInfo(child->font()).fixedPitch());
    applier.apply({ThemeOptions::hacker, ThemeMode::dark, false});
    EXPECT_EQ(QApplication::font(), appFont);
    EXPECT_FALSE(QFontInfo(child->font()).fixedPitch());
    // Hippie Blue never takes the theme font.
    applier.apply({ThemeOptions::hippieblue, ThemeMode::dark, true});
    EXPECT_EQ(QApplication::font(), appFont);
  }
  // Gone, the applier leaves the application as it found it.
  EXPECT_EQ(QApplication::font(), appFont);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(CurrentTheme::instance().choice(), ThemeChoice{});
}

TEST_F(ThemeApplierTest, SameChoiceAgainChangesNothing) {
  TzmThemeApplier applier;
  int changes = 0;
  QObject::connect(&CurrentTheme::instance(), &CurrentTheme::changed, qApp, [&] { ++changes; });
  const ThemeChoice choice{ThemeOptions::retro, ThemeMode::light, false};
  applier.apply(choice);
  applier.apply(choice);
  EXPECT_EQ(changes, 1);
  applier.apply({ThemeOptions::retro, ThemeMode::dark, false});
  EXPECT_EQ(changes, 2);
  QObject::disconnect(&CurrentTheme::instance(), &CurrentTheme::changed, qApp, nullptr);
}

// The app's own applier: the running window takes each theme the notifier is given.
class RunningWindowThemeTest : public AppRunTest {
 protected:
  // A pixel of the first working page's background (below its app bar and its content).
  QColor pageBackground() {
    time.advance(0ms);
    QWidget* page = navigator()->currentRoute()->widget();
    return page->grab().toImage().pixelColor(4, page->height() - 4);
  }
};

TEST_F(RunningWindowThemeTest, NotifierChangesRethemeTheRunningWindow) {
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  AppNotifier& notifier = *AppState::instance().appNotifier;
  const struct {
    std::function<void()> change;
    ThemeChoice shown;
  } steps[] = {
      {[] {}, {ThemeOptions::tessamir, ThemeMode::dark, false}},
      {[&] { notifier.updateTheme(ThemeOptions::hacker); },
       {ThemeOptions::hacker, ThemeMode::dark, true}},
      {[&] { notifier.updateThemeMode(ThemeMode::light); },
       {ThemeOptions::hacker, ThemeMode::light, true}},
      {[&] { notifier.updateTheme(ThemeOptions::cyberpunk); },
       {ThemeOptions::cyberpunk, ThemeMode::light, true}},
      {[&] { notifier.updateUseThemeFont(false); },
       {ThemeOptions::cyberpunk, ThemeMode::light, false}},
  };
  for (const auto& step : steps) {
    const QString name = nameOf(step.shown);
    SCOPED_TRACE(name.toStdString());
    step.change();
    const TzmTheme theme = TzmThemeApplier::themeFor(step.shown);
    EXPECT_EQ(CurrentTheme::instance().choice(), step.shown);
    EXPECT_EQ(pageBackground(), theme.scaffoldBackgroundColor);
    EXPECT_EQ(QFontInfo(navigator()->currentRoute()->widget()->font()).fixedPitch(),
              step.shown.useThemeFont);
    testui::writeGrab(window, name);
  }
}

}  // namespace
}  // namespace tzm
