/*
 * Runs parseInviteCode over one table of texts and compares the code found, or its absence, with
 * the row's expectation. The rows cover letter case, surrounding text, several codes in one text
 * and near misses that must yield none.
 */
#include "tessamir_core/share/invite_code_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace tzm {
namespace {

// In lower case because the parser lowers what it finds; the upper and mixed case rows compare
// against this same value. kOther differs from it, so the row with two codes shows which one was
// taken.
const QString kCode = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

TEST(InviteCodeParserTest, FindsTheFirstCodeInRealWorldPastes) {
  struct Case {
    const char* what;
    QString text;
    // An empty optional, written {} in the table, means that no code may be found.
    std::optional<QString> code;
  };
  // In the row with a broken code first, "0f8fad5-" has seven digits before its hyphen, so no
  // match starts there and the search goes on to the good code.
  const std::vector<Case> cases = {
      {"bare code", kCode, kCode},
      {"upper case", kCode.toUpper(), kCode},
      {"mixed case", QStringLiteral("0F8fad5B-d9CB-469f-A165-70867728950E"), kCode},
      {"invite link", "com.tessamir://tzm/chat?invite-code=" + kCode, kCode},
      {"link in a sentence, upper case",
       "Join us: com.tessamir://tzm/chat?invite-code=" + kCode.toUpper() + " see you!", kCode},
      {"code inside a sentence", "my code is " + kCode + ", thanks", kCode},
      {"padded by a chat app", "\n\t  " + kCode + "  \r\n", kCode},
      {"in braces", "{" + kCode + "}", kCode},
      {"two codes", kOther + " or " + kCode, kOther},
      {"a broken code before a good one", "0f8fad5-d9cb-469f-a165-70867728950e " + kCode, kCode},
      // Unanchored: nine digits before the first hyphen match from the second digit on, and a
      // last group of thirteen yields its first twelve.
      {"nine digits first", "a" + kCode, kCode},
      {"thirteen digits last", kCode + "f", kCode},
      {"first group too short", QStringLiteral("0f8fad5-d9cb-469f-a165-70867728950e"), {}},
      {"middle group too short", QStringLiteral("0f8fad5b-d9cb-469-a165-70867728950e"), {}},
      {"last group too short", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950"), {}},
      {"non-hex letter", QStringLiteral("0f8fad5b-d9cb-469g-a165-70867728950e"), {}},
      {"hyphens left out", QStringLiteral("0f8fad5bd9cb469fa16570867728950e"), {}},
      {"en dashes from a word processor",
       QStringLiteral("0f8fad5b\u2013d9cb\u2013469f\u2013a165\u201370867728950e"),
       {}},
      {"full-width digits", QStringLiteral("\uff10f8fad5b-d9cb-469f-a165-70867728950e"), {}},
      {"link without a code", QStringLiteral("com.tessamir://tzm/chat?invite-code="), {}},
      {"empty", QString(), {}},
      {"white space only", QStringLiteral(" \t\n "), {}},
  };
  // A failed row does not stop the loop, and c.what names it.
  for (const Case& c : cases) {
    EXPECT_EQ(parseInviteCode(c.text).inviteCode, c.code) << c.what;
  }
}

}  // namespace
}  // namespace tzm
