/*
 * Tests the three input kinds one by one, then a form made of them, then how label, error and
 * secret text are drawn. The first three tests feed tables of texts to expectCases(), which needs
 * only the controller and validate(). The form test goes through InputFormManager instead and
 * follows errors as they are shown, kept and cleared, ending with a deleted input.
 */
#include <gmock/gmock.h>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "tessamir/input/input_form_manager.h"
#include "tessamir/input/input_text_ip.h"
#include "tessamir/input/input_text_len.h"
#include "tessamir/input/input_text_num.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using Error = std::optional<QString>;

// An empty error means the text is valid. The afterwards text tells apart inputs that write the
// trimmed text back from those that leave it as typed.
struct Case {
  const char* name;
  QString text;
  Error error;
  QString afterwards;  // the field's text after validation
};

// One input serves all the cases in turn, so a valid case after a failing one also proves that the
// old error is replaced. The name is printed on failure to tell which row broke.
void expectCases(InputTextBase& input, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    input.controller()->setText(c.text);
    EXPECT_EQ(input.validate(), c.error) << c.name;
    EXPECT_EQ(input.lastError(), c.error) << c.name;
    EXPECT_EQ(input.controller()->text(), c.afterwards) << c.name;
  }
}

class InputsTest : public testui::KitTest {
 protected:
  TextStyle style;
};

TEST_F(InputsTest, LengthLimitedText) {
  const QString tooShort = QStringLiteral("Input must be at least 3 characters long");
  const QString tooLong = QStringLiteral("Input must be less than 128 characters long");
  const QString required = QStringLiteral("required, minimum 3 characters, no whitespace");
  InputTextLen name(QStringLiteral("Name"), 3, 128, style);
  // The limits are tried on both sides: 2 fails and 3 passes, 127 passes and 128 fails, since the
  // maximum is exclusive here. "  abc  " has seven characters but counts as three once trimmed.
  expectCases(
      name,
      {
          {"two", QStringLiteral("ab"), tooShort, QStringLiteral("ab")},
          {"three", QStringLiteral("abc"), {}, QStringLiteral("abc")},
          {"127", QString(127, QLatin1Char('x')), {}, QString(127, QLatin1Char('x'))},
          {"128", QString(128, QLatin1Char('x')), tooLong, QString(128, QLatin1Char('x'))},
          {"padded", QStringLiteral("  abc  "), {}, QStringLiteral("abc")},
          {"blank", QStringLiteral("   "), required, QString()},
          // An emoji outside the BMP is two UTF-16 code units: one emoji and a letter make three.
          {"emoji two", QStringLiteral("\U0001F600"), tooShort, QStringLiteral("\U0001F600")},
          {"emoji three", QStringLiteral("\U0001F600a"), {}, QStringLiteral("\U0001F600a")},
      });

  InputTextLen alias(QStringLiteral("Alias"), 3, 64, style, std::nullopt, /*required=*/false);
  // Only a truly empty text skips the check. Three blanks fail even though the input is optional,
  // and the field is left empty.
  expectCases(alias, {
                         {"empty optional", QString(), {}, QString()},
                         {"blank optional", QStringLiteral("   "), required, QString()},
                     });
}

TEST_F(InputsTest, PortNumber) {
  InputTextNum port(style);
  const QString notNumber = QStringLiteral("Input must be a valid number");
  const QString notPositive = QStringLiteral("Value must be a positive number");
  // "123456" fails on its length before its value is looked at, while "65536" has five characters
  // and reaches the range check. " 80 " is valid and keeps its blanks, unlike in the
  // length-limited input.
  expectCases(port,
              {
                  {"empty", QString(), QStringLiteral("Input cannot be empty"), QString()},
                  {"six digits", QStringLiteral("123456"),
                   QStringLiteral("Input must not exceed 5 numbers"), QStringLiteral("123456")},
                  {"letters", QStringLiteral("12a"), notNumber, QStringLiteral("12a")},
                  {"above", QStringLiteral("65536"), QStringLiteral("Value must not exceed 65535"),
                   QStringLiteral("65536")},
                  {"zero", QStringLiteral("0"), notPositive, QStringLiteral("0")},
                  {"negative", QStringLiteral("-5"), notPositive, QStringLiteral("-5")},
                  {"one", QStringLiteral("1"), {}, QStringLiteral("1")},
                  {"max", QStringLiteral("65535"), {}, QStringLiteral("65535")},
                  {"hex", QStringLiteral("0x1F"), {}, QStringLiteral("0x1F")},
                  {"padded, kept", QStringLiteral(" 80 "), {}, QStringLiteral(" 80 ")},
              });
  // Calls the parser directly, because validate() tells only whether a text passes and not which
  // number was read: 0x1F is 16 + 15 = 31.
  EXPECT_EQ(InputTextNum::parseInteger(QStringLiteral("0x1F")), 31);
  // The sign applies to the hexadecimal value as well.
  EXPECT_EQ(InputTextNum::parseInteger(QStringLiteral("-0x10")), -16);
  EXPECT_EQ(InputTextNum::parseInteger(QStringLiteral("0x")), std::nullopt);
}

TEST_F(InputsTest, Host) {
  InputTextIP host(style);
  const Error invalid =
      QStringLiteral("Invalid IP address or hostname (192.168.1.1 or example.com)");
  // "2552552551" guards the escaped dots: if a dot matched any character, it would read as 25, 25,
  // 25 and 1 with a 5 after each of the first three. In "a.bc\nx" the final x keeps trimming from
  // removing the newline, so the whole-text match has to refuse it.
  expectCases(
      host,
      {
          {"empty", QStringLiteral("  "), QStringLiteral("Input cannot be empty"),
           QStringLiteral("  ")},
          {"ip", QStringLiteral("10.0.0.1"), {}, QStringLiteral("10.0.0.1")},
          {"zeros", QStringLiteral("010.000.000.001"), {}, QStringLiteral("010.000.000.001")},
          {"top octets", QStringLiteral("255.255.255.0"), {}, QStringLiteral("255.255.255.0")},
          {"short name", QStringLiteral("a.bc"), {}, QStringLiteral("a.bc")},
          {"name",
           QStringLiteral("relay-1.example.com"),
           {},
           QStringLiteral("relay-1.example.com")},
          {"256", QStringLiteral("256.1.1.1"), invalid, QStringLiteral("256.1.1.1")},
          {"one label", QStringLiteral("host"), invalid, QStringLiteral("host")},
          {"three parts", QStringLiteral("1.2.3"), invalid, QStringLiteral("1.2.3")},
          {"leading hyphen", QStringLiteral("-a.com"), invalid, QStringLiteral("-a.com")},
          {"no dots", QStringLiteral("2552552551"), invalid, QStringLiteral("2552552551")},
          {"trailing newline", QStringLiteral("a.bc\nx"), invalid, QStringLiteral("a.bc\nx")},
      });
}

TEST_F(InputsTest, FormShowsEveryErrorAtOnceAndReadsByPosition) {
  InputFormManager form;
  form.add(InputTextFactory::length(QStringLiteral("Relay name"), 3, 128, style));
  form.add(InputTextFactory::ip(style));
  form.add(InputTextFactory::number(style));
  // Declared after the form, so it is destroyed first and takes its child inputs with it; the
  // form's keys then become null.
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  for (QWidget* w : form.widgets()) layout->addWidget(w);

  // Positions 0 and 1 get failing texts and position 2 a valid one, so a validation that stopped
  // at the first error would leave position 1 without its text.
  form.setValue(0, QStringLiteral("ab"));
  form.setValue(1, QStringLiteral("host"));
  form.setValue(2, QStringLiteral("443"));
  EXPECT_FALSE(form.validateAll());
  auto shown = [&form](int i) {
    // The cast holds because every factory method builds an InputTextBase. It needs a live input,
    // so this is not used after the deletion below.
    return static_cast<InputTextBase*>(form.widgets()[i])->shownError();
  };
  EXPECT_EQ(shown(0), QStringLiteral("Input must be at least 3 characters long"));
  EXPECT_TRUE(shown(1).has_value());
  EXPECT_FALSE(shown(2).has_value());
  // Editing does not clear an error; the next validation does.
  form.setValue(0, QStringLiteral("main relay"));
  form.setValue(1, QStringLiteral("relay.example.com"));
  EXPECT_TRUE(shown(0).has_value());
  EXPECT_TRUE(form.validateAll());
  EXPECT_FALSE(shown(0).has_value());
  EXPECT_FALSE(shown(1).has_value());

  EXPECT_EQ(form.getValue(1), QStringLiteral("relay.example.com"));
  // Three inputs make 0 to 2 the valid positions; -1 and 3 lie just outside.
  EXPECT_EQ(form.getValue(-1), QString());
  EXPECT_EQ(form.getValue(3), QString());
  form.setValue(3, QStringLiteral("ignored"));

  // An input gone from the screen reads empty and counts as valid.
  delete form.widgets()[0];
  EXPECT_EQ(form.getValue(0), QString());
  // The deleted input keeps its place as null, so the other two do not move.
  EXPECT_EQ(form.inputs()[0], nullptr);
  // Positions 1 and 2 still hold valid texts, so the result depends on the missing input being
  // skipped.
  EXPECT_TRUE(form.validateAll());
  // Called twice because releasing again must do nothing; position 0 is skipped both times.
  form.dispose();
  form.dispose();
}

TEST_F(InputsTest, LabelsAndErrorsArePlainTextAndSecretsAreMasked) {
  const QString markup = QStringLiteral("<b>x</b><img src=file:///etc/passwd>");
  // The label holds markup that a rich-text view would interpret. The minimum of 12 makes the five
  // letters of "short" fail, which gives the error view a text.
  InputTextLen token(markup, 12, 128, style, std::nullopt, true, /*obscure=*/true);
  token.controller()->setText(QStringLiteral("short"));
  token.validate();
  // Needs the validate() call before it, as only a recorded error is shown.
  token.showValidationError();
  EXPECT_EQ(token.box()->labelView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(token.box()->labelView()->text(), markup);
  EXPECT_EQ(token.box()->errorView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(token.controller()->echoMode(), QLineEdit::Password);
  // No layout holds this input, so it gets its size here before the grab.
  token.resize(360, 120);
  testui::writeGrab(&token, QStringLiteral("input"));
}

}  // namespace
}  // namespace tzm
