// The intro wizard: its walk through the slides (progress, buttons, the technology slides joining
// once), what each way out gives as a dialog and as the embedded column view, and its pictures.
#include "tessamir/dialogs/intro_wizard_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_cover.h"
#include "tessamir/widgetz/kit_icons.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class IntroWizardDialogTest : public testui::ChannelViewsTest {
 protected:
  IntroWizardDialog* shown() const {
    for (auto* d : win->window->findChildren<IntroWizardDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // Opens the wizard as a dialog; the result lands in `*result` once show() completes.
  std::shared_ptr<std::optional<bool>> open() {
    auto result = std::make_shared<std::optional<bool>>();
    [](QWidget* context, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
      *out = co_await IntroWizardDialog::show(context);
    }(page, result);
    advance(400ms);
    return result;
  }
  void tap(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    testui::KitWindow::tap(button);
    advance(250ms);  // past the cross-fade
  }
  static QString title(const IntroWizardDialog* wizard) {
    auto* label = wizard->currentPage()->findChild<QLabel*>(QStringLiteral("intro-title"));
    return label ? label->text() : QString();
  }
};

TEST_F(IntroWizardDialogTest, WalksTheSlidesAndAddsTheTechnologySlidesOnce) {
  std::shared_ptr<std::optional<bool>> result = open();
  IntroWizardDialog* wizard = shown();
  ASSERT_NE(wizard, nullptr);
  // Full-screen over the window.
  EXPECT_EQ(wizard->size(), win->root->size());
  EXPECT_DOUBLE_EQ(wizard->progress(), 0.1);
  EXPECT_EQ(wizard->progressBar()->value(), 1);
  EXPECT_FALSE(wizard->previousButton()->isEnabled());
  EXPECT_EQ(wizard->closeButton(), nullptr);

  const QStringList concepts = {"Concepts of Tessamir", "No Accounts", "Contact List",
                                "Tessamir is FREE", "Learn More or Get Started"};
  QStringList seen{title(wizard)};
  for (int i = 1; i <= IntroWizardDialog::kDecisionIndex; ++i) {
    tap(wizard->nextButton());
    EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("intro_page_%1").arg(i));
    seen << title(wizard);
  }
  EXPECT_EQ(seen, concepts);
  // The decision page: its own two buttons and no forward button; "Next" does nothing there.
  EXPECT_DOUBLE_EQ(wizard->progress(), 0.5);
  EXPECT_FALSE(wizard->nextButton()->isVisible());
  EXPECT_FALSE(wizard->getStartedButton()->isVisible());
  ASSERT_NE(wizard->beginChattingButton(), nullptr);
  wizard->nextButton()->click();
  EXPECT_EQ(wizard->index(), 4);
  EXPECT_EQ(wizard->_pageCount(), 5);

  // To the technology, back to the decision page, and to the technology again: still ten pages.
  tap(wizard->learnMoreButton());
  EXPECT_EQ(wizard->index(), 5);
  EXPECT_EQ(title(wizard), QStringLiteral("Where are your messages?"));
  tap(wizard->previousButton());
  EXPECT_EQ(wizard->index(), 4);
  EXPECT_TRUE(wizard->showsTechnology());
  tap(wizard->learnMoreButton());
  EXPECT_EQ(wizard->index(), 5);
  EXPECT_EQ(wizard->_pageCount(), 10);
  QStringList tech{title(wizard)};
  while (wizard->nextButton()->isVisible()) {
    tap(wizard->nextButton());
    tech << title(wizard);
  }
  EXPECT_EQ(tech, (QStringList{"Where are your messages?", "Tessamir is special",
                               "Ephemeral Relays", "Hyper Local", "Chat Styles"}));
  EXPECT_EQ(wizard->index(), 9);
  EXPECT_DOUBLE_EQ(wizard->progress(), 1.0);
  EXPECT_TRUE(wizard->getStartedButton()->isVisible());
  wizard->nextButton()->click();
  EXPECT_EQ(wizard->index(), 9);
  EXPECT_FALSE(result->has_value());

  tap(wizard->getStartedButton());
  EXPECT_EQ(*result, std::optional<bool>(true));
  EXPECT_EQ(shown(), nullptr);
}

TEST_F(IntroWizardDialogTest, PagesCrossFadeIn200Ms) {
  open();
  IntroWizardDialog* wizard = shown();
  ASSERT_NE(wizard, nullptr);
  testui::KitWindow::tap(wizard->nextButton());
  advance(16ms);
  QList<PageCover*> covers = wizard->findChildren<PageCover*>();
  ASSERT_EQ(covers.size(), 1);
  EXPECT_GT(covers[0]->opacity(), 0.5);
  advance(250ms);
  EXPECT_TRUE(wizard->findChildren<PageCover*>().isEmpty());
}

// Every way out of the dialog, and that a tap beside it does nothing.
TEST_F(IntroWizardDialogTest, DialogResults) {
  const struct {
    const char* name;
    int nexts;  // taps on "Next" first
    bool tech;  // then "Learn more about the Tech"
    QPushButton* (IntroWizardDialog::*button)() const;
    bool result;
  } cases[] = {
      {"skip first", 0, false, &IntroWizardDialog::skipButton, false},
      {"skip on the decision page", 4, false, &IntroWizardDialog::skipButton, false},
      {"skip in the technology", 4, true, &IntroWizardDialog::skipButton, false},
      {"begin chatting", 4, false, &IntroWizardDialog::beginChattingButton, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<std::optional<bool>> result = open();
    IntroWizardDialog* wizard = shown();
    ASSERT_NE(wizard, nullptr);
    // The barrier is covered, and a tap on the wizard's own background closes nothing.
    testui::KitWindow::tap(wizard, QPoint(5, wizard->height() / 2));
    advance(100ms);
    ASSERT_EQ(shown(), wizard);
    for (int i = 0; i < c.nexts; ++i) tap(wizard->nextButton());
    if (c.tech) tap(wizard->learnMoreButton());
    tap((wizard->*c.button)());
    EXPECT_EQ(*result, std::optional<bool>(c.result));
    EXPECT_EQ(shown(), nullptr);
  }
  // Closed with no result (the page went): false.
  std::shared_ptr<std::optional<bool>> result = open();
  win->navigator->pop();
  advance(300ms);
  EXPECT_EQ(*result, std::optional<bool>(false));
}

// Embedded, every way out calls the host's close instead of closing a route.
TEST_F(IntroWizardDialogTest, EmbeddedCallsItsCloseCallback) {
  const struct {
    const char* name;
    QPushButton* (IntroWizardDialog::*button)() const;
    int nexts;
  } cases[] = {
      {"close", &IntroWizardDialog::closeButton, 0},
      {"skip", &IntroWizardDialog::skipButton, 2},
      {"begin chatting", &IntroWizardDialog::beginChattingButton, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int closes = 0;
    auto* wizard = new IntroWizardDialog(
        true, [&closes] { ++closes; }, page);
    wizard->setGeometry(0, 0, 420, 800);
    wizard->setVisible(true);
    advance(16ms);
    ASSERT_NE(wizard->closeButton(), nullptr);
    EXPECT_EQ(wizard->closeButton()->toolTip(), QStringLiteral("Close"));
    for (int i = 0; i < c.nexts; ++i) tap(wizard->nextButton());
    const int routes = static_cast<int>(win->navigator->routes().size());
    tap((wizard->*c.button)());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(static_cast<int>(win->navigator->routes().size()), routes);
    delete wizard;
  }
}

// The two buttons of the decision page show their container in every theme, by its fill or its
// outline (3:1 against the dialog), and their text on it (4.5:1), measured from the drawn pixels.
TEST_F(IntroWizardDialogTest, DecisionButtonsShowTheirContainerInEveryTheme) {
  TzmThemeApplier applier;
  for (const ThemeChoice& choice : testui::allThemeChoices()) {
    applier.apply(choice);
    advance(0ms);
    SCOPED_TRACE(testui::themeChoiceName(choice).toStdString());
    open();
    IntroWizardDialog* wizard = shown();
    ASSERT_NE(wizard, nullptr);
    for (int i = 0; i < IntroWizardDialog::kDecisionIndex; ++i) tap(wizard->nextButton());
    for (QPushButton* button : {wizard->beginChattingButton(), wizard->learnMoreButton()}) {
      ASSERT_TRUE(button && button->isVisible());
      const QImage shot = wizard->grab().toImage();
      const QPoint at = button->mapTo(wizard, QPoint(0, 0));
      // Left of the centred text; its left edge at mid-height; just above the button.
      const QColor fill = shot.pixelColor(at + QPoint(20, button->height() / 2));
      const QColor edge = shot.pixelColor(at + QPoint(0, button->height() / 2));
      const QColor around = shot.pixelColor(at + QPoint(button->width() / 2, -6));
      EXPECT_GE(std::max(contrastRatio(fill, around), contrastRatio(edge, around)), 3.0)
          << button->text().toStdString() << " " << fill.name().toStdString() << " edged "
          << edge.name().toStdString() << " on " << around.name().toStdString();
      double ink = 1;
      const QRect r(at, button->size());
      for (int y = r.top() + 4; y < r.bottom() - 4; ++y) {
        for (int x = r.left() + 30; x < r.right() - 30; ++x) {
          ink = std::max(ink, contrastRatio(shot.pixelColor(x, y), fill));
        }
      }
      EXPECT_GE(ink, 4.5) << button->text().toStdString();
    }
    tap(wizard->beginChattingButton());
    ASSERT_EQ(shown(), nullptr);
  }
  resetTheme();
}

// Pictures for people (TZM_GRABS=1): every page, as the dialog, in both themes.
TEST_F(IntroWizardDialogTest, GrabsOfEveryPageInBothThemes) {
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");
    open();
    IntroWizardDialog* wizard = shown();
    ASSERT_NE(wizard, nullptr);
    for (int i = 0; i < 10; ++i) {
      advance(250ms);
      testui::saveGrab(win->window, theme + QString::number(i));
      if (i == IntroWizardDialog::kDecisionIndex) {
        tap(wizard->learnMoreButton());
      } else if (i < 9) {
        tap(wizard->nextButton());
      }
    }
    tap(wizard->getStartedButton());
  }
  resetTheme();
}

}  // namespace
}  // namespace tzm
