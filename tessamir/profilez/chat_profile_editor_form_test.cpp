// The chat profile form: the working copy's start values and the edited profile, the sliders'
// steps, the drop-downs, the notification switches, "Expand all sections", the ratchet
// explanation, the tags sheet, and pictures of the whole form in both themes.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir/widgetz/wheel_focus_guard.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using State = ChatProfileEditorFormWState;

// Fixture with a fresh page in the test window for each test. The page is the parent of the forms
// that open() makes, so forms left over go away with it; tests that open several in a loop delete
// each one before the next.
class ChatProfileEditorFormTest : public testui::UiStoreTest {
 protected:
  ChatProfileEditorFormTest() { page = win->pushPage(); }

  // The tags hold a blank entry between two real ones on purpose: a form that reads this profile
  // must show just "a" and "b" and save "a,b".
  static ChatProfileData profile() {
    ChatProfileData p = ChatProfileData::blank();
    p.id = QStringLiteral("profile-1");
    p.name = QStringLiteral("Friends");
    p.description = QStringLiteral("for friends");
    p.tags = QStringLiteral("a, ,b");
    return p;
  }
  // Takes the profile by value, so a test can keep its own copy to compare with. The two flags are
  // the constructor's own: with `nameAndTags` or `notifications` false the matching part isn't
  // built and its lookups give null.
  ChatProfileEditorFormW* open(ChatProfileData p, bool nameAndTags = true,
                               bool notifications = true) {
    auto* form = new ChatProfileEditorFormW(std::move(p), nameAndTags, notifications, page);
    form->resize(420, 1400);
    form->show();
    advance(0ms);
    return form;
  }

  QWidget* page;
};

// Each position of the four step sliders gives minimum + step × position, and only that; a drag
// that stops between two positions gives the nearer one.
TEST_F(ChatProfileEditorFormTest, SlidersGiveOnlyTheirStepsAtEveryPosition) {
  ChatProfileEditorFormW* form = open(profile());
  // Limits and steps are written out here instead of being read from the ranges, so a changed
  // range makes the test fail. The number of positions follows from them: the ratchet slider has
  // (200 - 5) / 5 = 39 divisions, the block size slider (1024 - 64) / 64 = 15.
  const struct {
    const char* which;
    ProfileSliderRange range;
    // A pointer to a member lets one loop read a different field of the form's state for each
    // slider.
    qint64 State::*field;
    qint64 minimum, maximum, step;
    const char* captionAtMax;
  } cases[] = {
      {"ratchet", State::kRatchetFreq, &State::_ratchetFreq, 5, 200, 5,
       "Key rotation every 200 messages"},
      {"checkpoint", State::kCheckpoint, &State::_checkpoint, 50, 2000, 50,
       "Checkpoint every 2000 messages"},
      {"padding", State::kMinPadding, &State::_minPadding, 0, 256, 16, "Min padding: 256 bytes"},
      {"block", State::kBlockSize, &State::_blockSize, 64, 1024, 64, "Block size: 1024 bytes"},
      {"iterations", State::kIterations, &State::_iterations, 1, 16, 1, "KDF iterations: 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    QSlider* slider = form->slider(QString::fromLatin1(c.which));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->maximum(), c.range.divisions);
    QList<qint64> seen;
    // Runs from the top position down to 0, so `seen` is in falling order: its first entry is the
    // maximum and its last the minimum.
    for (int position = slider->maximum(); position >= 0; --position) {
      slider->setValue(position);
      seen.append(form->state().*c.field);
    }
    EXPECT_EQ(seen.last(), c.minimum);
    EXPECT_EQ(seen.first(), c.maximum);
    // Every neighbouring pair must differ by exactly one step, which rules out skipped and
    // repeated values as well as values between steps.
    for (int i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i + 1], c.step);
    // The loop left the slider at 0, so this is a real change of value, which is what makes the
    // form rewrite the caption.
    slider->setValue(slider->maximum());
    EXPECT_EQ(form->caption(QString::fromLatin1(c.which))->text(),
              QString::fromLatin1(c.captionAtMax));
    // Off the grid: the nearer step, never beyond the track.
    EXPECT_EQ(c.range.valueAt(2.4), c.minimum + 2 * c.step);
    // With the ratchet range, position 2.4 rounds to 2 and gives 5 + 2 × 5 = 15, while 2.6 rounds
    // to 3 and gives 20.
    EXPECT_EQ(c.range.valueAt(2.6), c.minimum + 3 * c.step);
    // Positions before the start or past the end are brought back to the track, so -3 counts as 0.
    EXPECT_EQ(c.range.valueAt(-3), c.minimum);
    EXPECT_EQ(c.range.valueAt(c.range.divisions + 0.4), c.maximum);
  }

  // A real drag to a spot between two marks lands on one of them.
  form->card(QStringLiteral("Encryption"))->setExpanded(true);
  // "Advanced" lies inside "Encryption", so both have to be open before the slider is visible and
  // laid out. The mouse points below are worked out from its real width and height.
  form->advanced()->setExpanded(true);
  advance(0ms);
  QSlider* ratchet = form->slider(QStringLiteral("ratchet"));
  const QPoint from(ratchet->width() / 10, ratchet->height() / 2);
  const QPoint to(ratchet->width() * 37 / 100, ratchet->height() / 2);
  QTest::mousePress(ratchet, Qt::LeftButton, {}, from);
  QTest::mouseMove(ratchet, to);
  QTest::mouseRelease(ratchet, Qt::LeftButton, {}, to);
  // Where the handle ends up depends on how the style draws the slider, so no exact value is
  // expected. As the minimum is itself a multiple of 5, a value that divides by 5 and lies within
  // 5 to 200 is one of the allowed steps.
  const qint64 dragged = form->state()._ratchetFreq;
  EXPECT_EQ(dragged % 5, 0);
  EXPECT_GE(dragged, 5);
  EXPECT_LE(dragged, 200);
  EXPECT_EQ(form->caption(QStringLiteral("ratchet"))->text(),
            QStringLiteral("Key rotation every %1 messages").arg(dragged));
}

// Stored values outside a control's range show at the nearest allowed entry and are written back
// as stored until the control is moved; the image options are clamped from the start.
TEST_F(ChatProfileEditorFormTest, OutOfRangeStoredValues) {
  // Each row gives two stored numbers and what they must turn into: 7 becomes mode 2 and 9 becomes
  // resize option 4, negative numbers become 0, and the last row is within range and stays as it
  // is.
  const struct {
    qint64 imageExportMode, imageResizeOption;
    MediaImageExportMode mode;
    qint64 modeIndex;
    MediaImageResizeOption resize;
  } images[] = {
      {7, 9, MediaImageExportMode::originalOnly, 2, MediaImageResizeOption::fit720},
      {-3, -1, MediaImageExportMode::compatibleJpgOnly, 0, MediaImageResizeOption::original},
      {1, 2, MediaImageExportMode::hybridOriginalPlusJpg, 1, MediaImageResizeOption::fit1280},
  };
  for (const auto& c : images) {
    SCOPED_TRACE(c.imageExportMode);
    ChatProfileData p = profile();
    p.imageExportMode = c.imageExportMode;
    p.imageResizeOption = c.imageResizeOption;
    ChatProfileEditorFormW* form = open(p);
    EXPECT_EQ(form->state()._imgMode, c.mode);
    EXPECT_EQ(form->state()._resizeOption, c.resize);
    EXPECT_EQ(form->dropDown(QStringLiteral("export"))->currentText(),
              QString::fromLatin1(EnumTraits<MediaImageExportMode>::names[c.modeIndex]));
    // For the image options the clamped number is also what gets saved, even though no control was
    // touched: a stored 7 comes back as 2.
    EXPECT_EQ(form->state().buildResult().imageExportMode, c.modeIndex);
    EXPECT_EQ(form->state().buildResult().imageResizeOption, static_cast<qint64>(c.resize));
    delete form;
  }

  // The encryption values behave differently from the image options above. All four numbers here
  // lie off their control's entries or steps, and the state must go on holding them unchanged.
  ChatProfileData p = profile();
  p.cccCombo = 0;
  p.cccKdfFunction = 9;
  p.cccRatchetFrequency = 3;
  p.cccMinPaddingBytes = 40;
  ChatProfileEditorFormW* form = open(p);
  QComboBox* combo = form->dropDown(QStringLiteral("combo"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("AES-256-GCM (fast)"));
  EXPECT_EQ(form->dropDown(QStringLiteral("kdf"))->currentText(),
            QStringLiteral("HKDF-Blake2b-512 (modern)"));
  // (3 - 5) / 5 is -0.4, which rounds to position 0, although that position stands for 5.
  EXPECT_EQ(form->slider(QStringLiteral("ratchet"))->value(), 0);
  EXPECT_EQ(form->slider(QStringLiteral("padding"))->value(), 3);  // 48 is nearer than 32
  // The caption is made from the stored value and not from the slider's position, so it says 3
  // here.
  EXPECT_EQ(form->caption(QStringLiteral("ratchet"))->text(),
            QStringLiteral("Key rotation every 3 messages"));
  // Building the form must not count as an edit, so the stored numbers come back exactly.
  ChatProfileData kept = form->state().buildResult();
  EXPECT_EQ(kept.cccCombo, 0);
  EXPECT_EQ(kept.cccKdfFunction, 9);
  EXPECT_EQ(kept.cccRatchetFrequency, 3);
  EXPECT_EQ(kept.cccMinPaddingBytes, 40);

  QStringList labels;
  for (int i = 0; i < combo->count(); ++i) labels << combo->itemText(i);
  EXPECT_EQ(labels, (QStringList{"AES-256-GCM (fast)", "ChaCha20-Poly1305 (mobile)",
                                 "XChaCha20-Poly1305 (modern)", "Dual AEAD (AES + ChaCha)",
                                 "Triple AEAD (max strength)"}));
  // The form listens to `activated`, which Qt sends for a choice made by the user and not for
  // setCurrentIndex(), so the test emits it by hand. The fifth entry carries the value 9, not its
  // index 4.
  Q_EMIT combo->activated(4);
  // Position 1 gives 0 + 1 × 16 = 16, which now replaces the stored 40.
  form->slider(QStringLiteral("padding"))->setValue(1);
  kept = form->state().buildResult();
  EXPECT_EQ(kept.cccCombo, 9);
  EXPECT_EQ(kept.cccMinPaddingBytes, 16);
}

// Covers what a save does to the name and tags, and that fields the form doesn't show survive the
// round trip. An empty or blank name keeps the stored one; any other is trimmed.
TEST_F(ChatProfileEditorFormTest, BuildResultNameTagsAndUntouchedFields) {
  const struct {
    QString typed;
    QString saved;
  } names[] = {{QString(), "Friends"}, {QStringLiteral("   "), "Friends"}, {" Bob ", "Bob"}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.typed.toStdString());
    ChatProfileEditorFormW* form = open(profile());
    EXPECT_EQ(form->tagChips(), (QStringList{"a", "b"}));
    form->nameField()->setText(c.typed);
    const ChatProfileData out = form->state().buildResult();
    EXPECT_EQ(out.name, c.saved);
    EXPECT_EQ(out.tags, QStringLiteral("a,b"));
    delete form;
  }

  // A built-in profile comes back as the user's own under the same id, with everything the form
  // has no control for as it was.
  ChatProfileData builtIn = *ChatProfileDefaults::allBuiltIn().first();
  // These fields have no control in this form, so they get distinct values to show that
  // buildResult() carries them over from the profile it was given.
  builtIn.cccExecutionMode = QStringLiteral("sequential");
  builtIn.moderationQueue = true;
  builtIn.messageTtlDays = 30;
  builtIn.slowModeSeconds = 7;
  builtIn.relayPoolDbid = 4;
  // Without this precondition the later check that the result is no longer built in would prove
  // nothing.
  ASSERT_TRUE(builtIn.isBuiltIn);
  ChatProfileEditorFormW* form = open(builtIn, false, false);
  EXPECT_FALSE(form->nameField());
  EXPECT_FALSE(form->card(QStringLiteral("Notifications")));
  // Without the name and tags part there is no edit button, so the tags are cleared in the state
  // directly. An empty list must be saved as no value, not as an empty string.
  form->state()._tags.clear();
  const ChatProfileData out = form->state().buildResult();
  EXPECT_EQ(out.id, builtIn.id);
  EXPECT_FALSE(out.isBuiltIn);
  // The save stamp comes from the UI clock that the test controls, so it can be compared exactly.
  EXPECT_EQ(out.updatedAt, time.nowMs());
  EXPECT_EQ(out.createdAt, builtIn.createdAt);
  EXPECT_EQ(out.name, builtIn.name);
  EXPECT_EQ(out.description, builtIn.description);
  EXPECT_EQ(out.iconName, builtIn.iconName);
  EXPECT_EQ(out.cccExecutionMode, QStringLiteral("sequential"));
  EXPECT_TRUE(out.moderationQueue);
  EXPECT_EQ(out.messageTtlDays, 30);
  EXPECT_EQ(out.slowModeSeconds, 7);
  EXPECT_EQ(out.relayPoolDbid, 4);
  EXPECT_FALSE(out.tags);
}

// Withdrawing the permission also turns off the user's own switch, and granting it again must not
// turn that back on.
TEST_F(ChatProfileEditorFormTest, SwitchesAndTheNotificationRule) {
  ChatProfileData p = profile();
  p.notifyAllowed = true;
  p.notifyEnabledUser = true;
  ChatProfileEditorFormW* form = open(p);
  form->card(QStringLiteral("Notifications"))->setExpanded(true);
  // Switches are found by their title, which the form also uses as their object name.
  SwitchW* allow = form->switchNamed(QStringLiteral("Allow notifications"));
  SwitchW* enable = form->switchNamed(QStringLiteral("Enable notifications"));
  ASSERT_TRUE(allow && enable);
  EXPECT_TRUE(form->enableNotificationsRow()->isOpen());

  allow->click();
  EXPECT_FALSE(form->state()._notifyAllowed);
  EXPECT_FALSE(form->state()._notifyEnabled);
  EXPECT_FALSE(enable->isChecked());
  // The row closes gradually: it must still be there after 100 ms and gone after 250 ms in all.
  advance(100ms);
  EXPECT_TRUE(form->enableNotificationsRow()->isVisible());  // still closing
  advance(150ms);
  EXPECT_FALSE(form->enableNotificationsRow()->isVisible());

  // Two clicks bring the permission back to where it began, but not the second switch: the result
  // is allowed = true, enabled = false.
  allow->click();
  advance(250ms);
  EXPECT_TRUE(form->enableNotificationsRow()->isVisible());
  EXPECT_FALSE(enable->isChecked());
  const ChatProfileData out = form->state().buildResult();
  EXPECT_TRUE(out.notifyAllowed);
  EXPECT_FALSE(out.notifyEnabledUser);

  const struct {
    const char* title;
    bool ChatProfileData::*field;
  } toggles[] = {
      {"Share enabled", &ChatProfileData::shareEnabled},
      {"Strip photo metadata", &ChatProfileData::stripMetadata},
      {"Auto-delete on leave", &ChatProfileData::autoDeleteOnLeave},
      {"Symmetric ratchet every message", &ChatProfileData::cccSymmetricRatchetEveryMessage}};
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.title);
    // The value is read through buildResult(), so one click tests both the switch's handler and
    // the write into the saved profile. Comparing with the value before keeps the test independent
    // of the blank profile's defaults.
    const bool before = form->state().buildResult().*t.field;
    form->switchNamed(QString::fromLatin1(t.title))->click();
    EXPECT_EQ(form->state().buildResult().*t.field, !before);
  }
}

// With notifications left out, the list has five cards in the order they were built. "Advanced"
// isn't among them and so keeps its own state when all are opened or closed.
TEST_F(ChatProfileEditorFormTest, ExpandAllSkipsHiddenCardsAndLeavesAdvancedAlone) {
  ChatProfileEditorFormW* form = open(profile(), true, false);
  QStringList titles;
  for (ProfileCardW* card : form->cards()) titles << card->title();
  EXPECT_EQ(titles,
            (QStringList{"Channel", "Image & Media", "Encryption", "Data Retention", "Relay"}));
  form->expandAllSwitch()->click();
  for (ProfileCardW* card : form->cards())
    EXPECT_TRUE(card->isExpanded()) << card->title().toStdString();
  EXPECT_FALSE(form->advanced()->isExpanded());

  // Opened by hand first, so that the second click, which closes the outer cards, would show if it
  // closed this one too.
  form->advanced()->setExpanded(true);
  form->expandAllSwitch()->click();
  for (ProfileCardW* card : form->cards())
    EXPECT_FALSE(card->isExpanded()) << card->title().toStdString();
  EXPECT_TRUE(form->advanced()->isExpanded());
}

// Samples the opening on both sides of its end: at 80 ms the text is still cut short, at 200 ms it
// has to be fully there.
TEST_F(ChatProfileEditorFormTest, RatchetExplanationOpensOver180ms) {
  ChatProfileEditorFormW* form = open(profile());
  form->card(QStringLiteral("Encryption"))->setExpanded(true);
  form->advanced()->setExpanded(true);
  advance(0ms);
  RevealW* info = form->ratchetInfo();
  EXPECT_FALSE(info->isVisible());
  EXPECT_EQ(form->ratchetInfoButton()->toolTip(), QStringLiteral("About symmetric ratchet"));
  // Kept as an image because the open state changes both the glyph and its colour, and either
  // shows up as a different picture.
  const QImage closedIcon = form->ratchetInfoButton()->icon().pixmap(20).toImage();
  form->ratchetInfoButton()->click();
  EXPECT_TRUE(form->ratchetInfoShown());
  EXPECT_NE(form->ratchetInfoButton()->icon().pixmap(20).toImage(), closedIcon);
  advance(80ms);
  EXPECT_LT(info->height(), info->content()->sizeHint().height());
  advance(120ms);
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(qobject_cast<QLabel*>(info->content())->text(), ChatProfileEditorFormW::kRatchetInfo);
  form->ratchetInfoButton()->click();
  advance(200ms);
  EXPECT_FALSE(info->isVisible());
  EXPECT_FALSE(form->ratchetInfoShown());
}

// The tags sheet starts from the form's tags and suggests the chat spaces' own; its answer
// replaces them, an empty one clears them, none keeps them.
TEST_F(ChatProfileEditorFormTest, TagsSheetAnswers) {
  // Gives one chat space a tag of its own before the sheet opens, as the selector's suggestions
  // come from there.
  channel(3)->tags = QStringLiteral("hiking");
  ChatProfileEditorFormW* form = open(profile());
  // All cases run on the same form, so each starts from the last one's result. The second expects
  // "x" and "y" because no answer keeps what the first one set. In the third, QString("") is empty
  // but not null, which sets it apart from no answer.
  const struct {
    std::optional<QString> answer;
    QStringList tags;
  } cases[] = {
      {QStringLiteral(" x, y ,,"), {"x", "y"}},
      {std::nullopt, {"x", "y"}},
      {QString(""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(none)").toStdString());
    form->_openTagsSheet();
    advance(400ms);
    auto* selector = win->root->findChild<ChannelTagsSelectorW*>();
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->createdTags(), QStringList{"hiking"});
    closeModalOf(selector, c.answer ? QVariant(*c.answer) : QVariant());
    advance(400ms);
    EXPECT_EQ(form->state()._tags, c.tags);
    EXPECT_EQ(form->tagChips(), c.tags);
  }
  EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("tags")));
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("tags"))->text(),
            QStringLiteral("No tags added"));
}

// Scrolling the form with the wheel over each drop-down scrolls the form and changes no choice;
// once the drop-down has focus the wheel is its own.
TEST_F(ChatProfileEditorFormTest, TheWheelOverAnUnfocusedDropDownScrollsTheForm) {
  // The guard is what hands the wheel on from a drop-down without focus, so it has to be installed
  // before the events are sent.
  WheelFocusGuard::install();
  auto* area = new QScrollArea(page);
  area->setGeometry(0, 0, 420, 500);
  auto* form = new ChatProfileEditorFormW(profile(), true, true);
  area->setWidget(form);
  area->setWidgetResizable(true);
  area->show();
  // With everything open the form is much taller than the 500 pixel area, which gives the scroll
  // bar room to move, and all four drop-downs are on show.
  form->_setAllExpansion(true);
  form->advanced()->setExpanded(true);
  advance(300ms);
  // One notch of a common wheel is 120 units; the minus sign turns it towards the user, which
  // scrolls down.
  const auto wheel = [](QWidget* target, int notches) {
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  for (const char* which : {"combo", "kdf", "export", "resize"}) {
    SCOPED_TRACE(which);
    QComboBox* combo = form->dropDown(QString::fromLatin1(which));
    ASSERT_TRUE(combo);
    area->ensureWidgetVisible(combo, 0, 200);
    const int index = combo->currentIndex();
    // Read after ensureWidgetVisible(), since that call may itself move the scroll bar.
    const int scrolled = area->verticalScrollBar()->value();
    wheel(combo, 4);
    EXPECT_EQ(combo->currentIndex(), index);
    EXPECT_NE(area->verticalScrollBar()->value(), scrolled);
  }
  // The shown index alone wouldn't tell whether a choice had been reported to the form, so the
  // state is checked too.
  const ChatProfileData edited = form->state().buildResult();
  EXPECT_EQ(edited.cccCombo, profile().cccCombo);
  EXPECT_EQ(edited.cccKdfFunction, profile().cccKdfFunction);
  QComboBox* combo = form->dropDown(QStringLiteral("combo"));
  combo->setFocus();
  wheel(combo, 1);
  EXPECT_NE(combo->currentIndex(), 0);
}

// Saves one picture of the fully opened form per theme for people to look at; it compares nothing.
TEST_F(ChatProfileEditorFormTest, GrabsWithEveryCardOpenInBothThemes) {
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    // The theme has to be set before the form is made, because the form reads its colours while it
    // is being built.
    applier.apply(choice);
    advance(0ms);
    QWidget* host = win->pushPage({}, KitTheme::color(ColorRole::surface));
    auto* form = new ChatProfileEditorFormW(profile(), true, true, host);
    form->show();
    form->expandAllSwitch()->click();
    form->advanced()->setExpanded(true);
    form->ratchetInfoButton()->click();
    advance(300ms);
    // Measured once the sections have finished opening, so that the height covers their full
    // content.
    const int height = form->sizeHint().height() + 40;
    form->setGeometry(8, 8, 440, height);
    win->window->resize(460, height + 16);
    advance(300ms);
    testui::saveGrab(win->window,
                     mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark"));
  }
  // Puts the default theme back so that tests run later don't start in the dark one.
  applier.apply(ThemeChoice{});
}

}  // namespace
}  // namespace tzm
