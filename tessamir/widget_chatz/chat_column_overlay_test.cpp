// The column's overlay layer on its own: the barrier's dimming at rest and mid-fade in both
// brightnesses, which kinds a tap outside closes, the close's single reset and its drop by a
// re-open, where the menu opens, and the mood sheet appending to a composer.
#include <gmock/gmock.h>

#include <QLabel>
#include <QTest>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"
#include "tessamir/widget_chatz/chat_column_overlay_mood.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "tessamir_core/view_models/channel_style_ui.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// A content of a given size per frame, so taps can land beside it.
class BoxW final : public QWidget {
 public:
  explicit BoxW(QSize size) : _size(size) { setAutoFillBackground(true); }
  QSize sizeHint() const override { return _size; }

 private:
  QSize _size;
};

class ChatColumnOverlayTest : public testui::KitTest {
 protected:
  ChatColumnOverlayTest() {
    win->window->resize(400, 800);
    column = win->pushPage();
    layer = new ChatColumnOverlayLayer(column, [this](const ChatOverlayState& s) -> QWidget* {
      ++built;
      if (s.kind == ChatOverlayType::channelMenu) {
        return new ChatColumnOverlayMenu(
            s.menuPosition, nullptr, column, [this] { layer->_hideOverlay(); }, menuCallbacks);
      }
      if (s.kind == ChatOverlayType::moodSelector) {
        return new ChatColumnOverlayMood(
            labels, [this](const QString& l, const QString& e) { chosen += l + e; },
            [this] { layer->_hideOverlay(); });
      }
      return new BoxW({200, 120});
    });
    layer->onReset = [this] { ++resets; };
    testui::VirtualTime::deliverPostedEvents();
  }

  void useTheme(ThemeMode mode) {
    ThemeChoice choice;
    choice.mode = mode;
    CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
  }
  int grey(QPoint at) const { return qRed(win->grab().pixel(at)); }

  QWidget* column;
  ChatColumnOverlayLayer* layer;
  ChannelMenuCallbacks menuCallbacks;
  QStringList labels = ChannelStyleData().moodLabels;
  QString chosen;
  int built = 0;
  int resets = 0;
};

TEST_F(ChatColumnOverlayTest, BarrierDimsWhiteAt54LightAnd32DarkAtRestAndMidFade) {
  struct Case {
    ThemeMode mode;
    double alpha;
  };
  for (const Case& c : {Case{ThemeMode::light, 0.54}, Case{ThemeMode::dark, 0.32}}) {
    useTheme(c.mode);
    layer->_showOverlay(ChatOverlayType::deleteConfirm);
    advance(125ms);
    const double fade = layer->fadeValue();
    EXPECT_GT(fade, 0.5);  // ease-out: past half way at half time
    EXPECT_LT(fade, 1.0);
    EXPECT_NEAR(grey({5, 5}), 255 * (1 - c.alpha * fade), 2);
    advance(125ms);
    EXPECT_NEAR(grey({5, 5}), 255 * (1 - c.alpha), 2);
    testui::saveGrab(win->window,
                     c.mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark"));
    layer->_hideOverlay();
    advance(250ms);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_EQ(grey({5, 5}), 255);
  }
}

TEST_F(ChatColumnOverlayTest, ATapOutsideClosesEveryKindButTheLockedAliasCardAndAFullPicker) {
  for (int k = 1; k < kChatOverlayTypeCount; ++k) {
    const auto kind = static_cast<ChatOverlayType>(k);
    for (bool locked : {false, true}) {
      if (locked && kind != ChatOverlayType::aliasSelector &&
          kind != ChatOverlayType::attachmentPicker) {
        continue;
      }
      layer->_showOverlay(kind, QPoint(200, 100));
      layer->state().aliasCannotClose = locked;
      layer->state().pickerHasContent = locked;
      advance(250ms);
      // Above a sheet's area, beside a popup, off the menu.
      win->tapAt({5, 5});
      advance(250ms);
      EXPECT_EQ(layer->isOpen(), locked) << k << " locked " << locked;
      if (locked) {
        // Its own controls are not bound by the rule.
        layer->_hideOverlay();
        advance(250ms);
        EXPECT_FALSE(layer->isOpen());
      }
    }
  }
  // A sheet's area beside the sheet is outside it too; the sheet itself is not.
  layer->_showOverlay(ChatOverlayType::messages);
  advance(250ms);
  QWidget* sheet = layer->content();
  ASSERT_NE(sheet, nullptr);
  win->tapAt(sheet->mapTo(win->window, sheet->rect().center()));
  advance(250ms);
  EXPECT_TRUE(layer->isOpen());
  win->tapAt({5, sheet->mapTo(win->window, QPoint(0, 0)).y() - 10});
  advance(250ms);
  EXPECT_FALSE(layer->isOpen());
}

TEST_F(ChatColumnOverlayTest, ACloseResetsOnceAndAReopenDropsIt) {
  layer->_showOverlay(ChatOverlayType::channelDetails, std::nullopt, true);
  advance(250ms);
  layer->_hideOverlay();
  advance(100ms);
  layer->_hideOverlay();  // restarts the backward run
  advance(250ms);
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(layer->state().somebodyFirst);

  // The menu's tap closes first, then its entry switches: the new overlay stays.
  layer->_showOverlay(ChatOverlayType::channelMenu, QPoint(200, 100));
  advance(250ms);
  layer->_hideOverlay();
  layer->_switchOverlay(ChatOverlayType::channelDetails, false, false, true);
  advance(500ms);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(layer->state().kind, ChatOverlayType::channelDetails);
  EXPECT_TRUE(layer->state().detailsExpanded);
  EXPECT_FALSE(layer->state().somebodyExpanded);
  EXPECT_EQ(layer->animation()->value(), 1.0);
}

TEST_F(ChatColumnOverlayTest, MenuPlacement) {
  struct Case {
    const char* name;
    QPoint tap;
    QSize column;
    QPoint topLeft;
  };
  const Case cases[] = {
      {"near the top left", {50, 100}, {400, 800}, {8, 100}},
      {"near the bottom right opens above", {390, 700}, {400, 800}, {192, 244}},
      {"a narrow column: the right edge wins", {100, 100}, {210, 800}, {2, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChatColumnOverlayMenu::placement(c.tap, c.column, 9), c.topLeft) << c.name;
  }
  menuCallbacks.onShowAllDetails = [] {};
  layer->_showOverlay(ChatOverlayType::channelMenu, column->mapToGlobal(QPoint(390, 700)));
  advance(250ms);
  auto* menu = qobject_cast<ChatColumnOverlayMenu*>(layer->content());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->geometry(), QRect(192, 244, 200, 448));
  EXPECT_EQ(menu->menu()->rows().size(), 9);
  testui::saveGrab(win->window, QStringLiteral("menu"));

  // Without a position the menu draws nothing; the barrier still closes.
  layer->_switchOverlay(ChatOverlayType::channelMenu);
  advance(250ms);
  EXPECT_FALSE(layer->content()->isVisible());
  win->tapAt({200, 400});
  advance(250ms);
  EXPECT_FALSE(layer->isOpen());
}

TEST_F(ChatColumnOverlayTest, MoodSheetHandsTheChosenMoodOnAndCloses) {
  layer->_showOverlay(ChatOverlayType::moodSelector);
  advance(250ms);
  auto* mood = qobject_cast<ChatColumnOverlayMood*>(layer->content());
  ASSERT_NE(mood, nullptr);
  ASSERT_NE(mood->selector(), nullptr);
  EXPECT_LE(mood->height(), static_cast<int>(0.6 * (800 - 20 - 20)));
  EXPECT_LE(mood->width(), 400);
  testui::saveGrab(win->window, QStringLiteral("mood"));
  QWidget* fourth = mood->selector()->cells().at(3);
  QTest::mouseClick(fourth, Qt::LeftButton);
  EXPECT_EQ(chosen, QStringLiteral("broooohu") + QString::fromUcs4(U"\U0001F60E"));
  advance(250ms);
  EXPECT_FALSE(layer->isOpen());

  // Not twelve labels: no selector, and the barrier still closes it.
  labels.removeLast();
  layer->_showOverlay(ChatOverlayType::moodSelector);
  advance(250ms);
  EXPECT_EQ(qobject_cast<ChatColumnOverlayMood*>(layer->content())->selector(), nullptr);
  win->tapAt({5, 5});
  advance(250ms);
  EXPECT_FALSE(layer->isOpen());
}

}  // namespace
}  // namespace tzm
