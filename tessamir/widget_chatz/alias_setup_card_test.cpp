// The "Set Alias" card on its own: which choice may be saved and when the card may be left, over
// every choice, an empty or given current name and a valid or invalid typed alias; the field's
// limits; the buttons of each mode; what an answer carries.
#include "tessamir/widget_chatz/alias_setup_card.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

// Builds the alias card directly, works it through its real controls and compares button states,
// texts and answers with what each choice should give. make() creates a card whose callback
// appends to answers, so a test reads the outcome from that list; an empty optional in it means
// the card was left without a choice. The list and the page live as long as one test, so a test
// that makes several cards clears answers between the rounds it counts.
class AliasSetupCardTest : public testui::KitTest {
 protected:
  using Answer = std::optional<SomebodyStateUI>;

  // The default existing list holds one alias, which is what gives the card its dropdown choice;
  // pass an empty list to get a card without it. The callback captures the fixture, so the card
  // must not answer after the fixture is gone.
  AliasSetupCard* make(SomebodyStateUI member, bool showAliasOptions,
                       QStringList existing = {QStringLiteral("Ann")}, bool cannotClose = false) {
    auto* card = new AliasSetupCard(
        QStringLiteral("card-uuid"), std::move(member),
        [this](const Answer& a) { answers.append(a); }, 400, showAliasOptions, std::move(existing),
        cannotClose, page);
    // The height follows the size hint but never falls below 300: a hint of 520 gives 520, a hint
    // of 180 gives 300. Clicks land at the centre of a control, so the controls need room to be
    // laid out.
    card->setGeometry(0, 0, 400, std::max(300, card->sizeHint().height()));
    card->show();
    return card;
  }
  // std::nullopt means the member has no alias at all, while QString() is an alias that is given
  // but empty. alias2 is the name that the member mode puts into the field.
  static SomebodyStateUI member(std::optional<QString> alias, std::optional<QString> alias2 = {}) {
    SomebodyStateUI m(QStringLiteral("member-uuid"), std::move(alias));
    m.alias2 = std::move(alias2);
    return m;
  }
  // The event goes straight to the field, so the card reacts even when the test window is not the
  // active one. The application's real focus does not move.
  static void focus(AliasSetupCard* card) {
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(card->aliasField(), &in);
  }
  // Asks only whether the widget itself is hidden within its parent, so the result does not depend
  // on the window being on screen. A null widget counts as not shown.
  static bool shown(QWidget* w) { return w && w->isVisibleTo(w->parentWidget()); }

  QWidget* page = win->pushPage();
  QList<Answer> answers;
};

TEST_F(AliasSetupCardTest, SaveAndExitRulesOverEveryChoice) {
  struct Row {
    AliasOption option;
    bool nameSet;
    bool typedValid;
    bool canSave;
    bool canExit;
  };
  using O = AliasOption;
  // Only the input rows differ from plain true. Saving there needs a valid typed alias; leaving
  // needs either that or a current name. So input with a name and blanks typed gives save off,
  // leave on.
  const Row rows[] = {
      {O::dropdown, false, false, true, true}, {O::dropdown, false, true, true, true},
      {O::dropdown, true, false, true, true},  {O::dropdown, true, true, true, true},
      {O::input, false, false, false, false},  {O::input, false, true, true, true},
      {O::input, true, false, false, true},    {O::input, true, true, true, true},
      {O::random, false, false, true, true},   {O::random, false, true, true, true},
      {O::random, true, false, true, true},    {O::random, true, true, true, true},
      {O::cuid, false, false, true, true},     {O::cuid, false, true, true, true},
      {O::cuid, true, false, true, true},      {O::cuid, true, true, true, true},
  };
  for (const Row& row : rows) {
    // An empty alias is a given name that is empty: the current name is then empty.
    AliasSetupCard* card = make(member(row.nameSet ? QStringLiteral("Zed") : QString()), true);
    // The text is set before the click, so the choice under test is the last thing to change. The
    // blanks around Bob must not make it invalid.
    card->aliasField()->setText(row.typedValid ? QStringLiteral(" Bob ") : QStringLiteral("   "));
    QTest::mouseClick(card->radio(row.option), Qt::LeftButton);
    // All rows share the same checks below, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << toString(row.option).toStdString() << " name " << row.nameSet
                                    << " valid " << row.typedValid);
    EXPECT_EQ(card->selectedOption(), row.option);
    EXPECT_EQ(card->saveButton()->isEnabled(), row.canSave);
    EXPECT_EQ(card->cancelButton()->isEnabled(), row.canExit);
    EXPECT_EQ(card->closeButton()->isEnabled(), row.canExit);
    delete card;
  }
}

TEST_F(AliasSetupCardTest, TheFieldTakes128CharactersAndBlanksShowTheError) {
  AliasSetupCard* card = make(member(QStringLiteral("Zed")), true, {});
  EXPECT_EQ(card->selectedOption(), AliasOption::input) << "no existing alias: typed";
  EXPECT_EQ(card->radio(AliasOption::dropdown), nullptr);
  EXPECT_EQ(card->existingDropdown(), nullptr);

  // 129 is the smallest length over the limit: the field cuts it to 128 and the result is still a
  // valid alias, with no error.
  card->aliasField()->setText(QString(129, u'x'));
  EXPECT_EQ(card->aliasField()->text().size(), 128);
  EXPECT_TRUE(card->saveButton()->isEnabled());
  EXPECT_FALSE(shown(card->aliasError()));

  card->aliasField()->setText(QStringLiteral("  \t "));
  EXPECT_TRUE(shown(card->aliasError()));
  EXPECT_EQ(card->aliasError()->text(), QStringLiteral("Alias can be 1-128 characters"));
  EXPECT_FALSE(card->saveButton()->isEnabled());

  // An empty field is treated apart from blanks: saving is off in both cases, but only blanks
  // bring up the error.
  card->aliasField()->clear();
  EXPECT_FALSE(shown(card->aliasError()));
  EXPECT_FALSE(card->saveButton()->isEnabled());

  // A space typed in the field goes into the text and picks no choice.
  card->aliasField()->setText(QStringLiteral("a"));
  QTest::mouseClick(card->radio(AliasOption::random), Qt::LeftButton);
  card->aliasField()->setFocus();
  QTest::keyClick(card->aliasField(), Qt::Key_Space);
  QTest::keyClick(card->aliasField(), Qt::Key_B);
  EXPECT_EQ(card->aliasField()->text(), QStringLiteral("a b"));
}

TEST_F(AliasSetupCardTest, CannotCloseShowsOnlySaveAndTheRandomChoiceAlwaysSaves) {
  AliasSetupCard* card = make(member(QString()), true, {}, true);
  // The close button is not created at all here, whereas shown() also accepts a button that exists
  // but is hidden.
  EXPECT_EQ(card->closeButton(), nullptr);
  EXPECT_TRUE(shown(card->saveButton()));
  EXPECT_FALSE(shown(card->cancelButton()));
  EXPECT_FALSE(shown(card->closeFooterButton()));
  EXPECT_FALSE(card->saveButton()->isEnabled()) << "the typed choice with an empty field";

  const QString before = card->suggestedAlias();
  QTest::mouseClick(card->radio(AliasOption::input), Qt::LeftButton);
  // A new suggestion may by chance equal the old one, so up to five presses are allowed and the
  // loop stops at the first change.
  for (int i = 0; i < 5 && card->suggestedAlias() == before; ++i) {
    QTest::mouseClick(card->regenerateButton(), Qt::LeftButton);
  }
  EXPECT_NE(card->suggestedAlias(), before);
  EXPECT_EQ(card->selectedOption(), AliasOption::input) << "Regenerate keeps the choice";

  QTest::mouseClick(card->radio(AliasOption::random), Qt::LeftButton);
  QTest::mouseClick(card->saveButton(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1);
  ASSERT_TRUE(answers[0]);
  // The answer carries the uuid given to the card, not the "member-uuid" of the member passed in.
  EXPECT_EQ(answers[0]->uuid, QStringLiteral("card-uuid"));
  EXPECT_EQ(answers[0]->alias, card->suggestedAlias());
  EXPECT_FALSE(answers[0]->alias2);
  EXPECT_NE(answers[0]->avatarColorValue, 0u);
}

TEST_F(AliasSetupCardTest, OwnModeAnswersTheChosenAliasOrNothing) {
  struct Case {
    AliasOption option;
    QString expected;
  };
  // The random choice is left out because its alias is not a fixed string; the previous test
  // compares it with the suggestion.
  for (const Case& c : {Case{AliasOption::dropdown, QStringLiteral("Bea")},
                        Case{AliasOption::input, QStringLiteral("typed")},
                        Case{AliasOption::cuid, QStringLiteral("card-uuid")}}) {
    answers.clear();
    AliasSetupCard* card =
        make(member(QStringLiteral("Zed")), true, {QStringLiteral("Ann"), QStringLiteral("Bea")});
    EXPECT_EQ(card->selectedOption(), AliasOption::dropdown);
    EXPECT_EQ(card->aliasField()->text(), QStringLiteral("Zed"));
    if (c.option == AliasOption::dropdown) {
      card->existingDropdown()->setCurrentIndex(1);
      // setCurrentIndex() does not emit activated(), which Qt reserves for a user's pick, so the
      // signal is emitted by hand.
      Q_EMIT card->existingDropdown()->activated(1);
    } else {
      // The text is typed for the cuid case too: the answer must then be the uuid, and the text
      // must be ignored. For the input case the blanks are trimmed off.
      card->aliasField()->setText(QStringLiteral(" typed "));
      QTest::mouseClick(card->radio(c.option), Qt::LeftButton);
    }
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    // The card outlives its answer, so a second press reaches it and must add nothing to the list.
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1) << "one answer only";
    EXPECT_EQ(answers[0]->alias, c.expected);
    delete card;
  }
  answers.clear();
  AliasSetupCard* card = make(member(QStringLiteral("Zed")), true);
  QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_FALSE(answers[0]);
}

TEST_F(AliasSetupCardTest, MemberModeEditsOnFocusAndCancelRestoresTheName) {
  // Passing false for showAliasOptions gives the member mode: alias2 fills the field, and the
  // random and cuid choices do not exist.
  AliasSetupCard* card = make(member(QStringLiteral("Their own"), QStringLiteral("Nick")), false);
  EXPECT_EQ(card->aliasField()->text(), QStringLiteral("Nick"));
  EXPECT_EQ(card->selectedOption(), AliasOption::input);
  EXPECT_EQ(card->radio(AliasOption::random), nullptr);
  EXPECT_EQ(card->radio(AliasOption::cuid), nullptr);
  EXPECT_TRUE(shown(card->closeFooterButton()));
  EXPECT_FALSE(shown(card->saveButton()));
  EXPECT_FALSE(shown(card->cancelButton()));

  focus(card);
  EXPECT_TRUE(card->isEditing());
  EXPECT_TRUE(shown(card->saveButton()));
  EXPECT_TRUE(shown(card->cancelButton()));
  EXPECT_FALSE(shown(card->closeFooterButton()));
  card->aliasField()->setText(QStringLiteral("Typed"));
  QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(answers.isEmpty()) << "the card stays";
  EXPECT_EQ(card->aliasField()->text(), QStringLiteral("Nick"));
  EXPECT_TRUE(shown(card->closeFooterButton()));
  EXPECT_FALSE(shown(card->saveButton()));

  // The first choice, picked without typing, names the member by its own alias.
  QTest::mouseClick(card->radio(AliasOption::dropdown), Qt::LeftButton);
  EXPECT_TRUE(shown(card->saveButton()));
  EXPECT_TRUE(card->saveButton()->isEnabled());
  QTest::mouseClick(card->saveButton(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(answers[0]->alias, QStringLiteral("Their own"));
  EXPECT_EQ(answers[0]->uuid, QStringLiteral("card-uuid"));
  delete card;

  // A member with no alias of its own: the first choice has nothing to save.
  answers.clear();
  card = make(member(std::nullopt), false);
  focus(card);
  QTest::mouseClick(card->radio(AliasOption::dropdown), Qt::LeftButton);
  EXPECT_FALSE(card->saveButton()->isEnabled());
  // The click on the disabled button checks that nothing is answered, not merely that the button
  // looks off.
  QTest::mouseClick(card->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(answers.isEmpty());
  // Cancel only ends the editing and answers nothing; the footer's close button, back in place
  // after it, gives the single empty answer.
  QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
  QTest::mouseClick(card->closeFooterButton(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_FALSE(answers[0]);
}

}  // namespace
}  // namespace tzm
