// Peer text in log lines: what is escaped, what is kept, where it is cut.
#include "tessamir_core/utilz/peer_text.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

TEST(PeerTextForLog, EscapesWhatCouldForgeOrHideLinesAndCutsLongText) {
  struct Case {
    QString in;
    QString out;
  };
  // A backslash already in the text is doubled, so it cannot pass for an escape made here. The
  // rows of 100 and 80 x's lie on either side of the default limit: 80 stay whole, 100 lose 20 and
  // gain the "…".
  const Case cases[] = {
      {QStringLiteral("0f6e3c2a-91d4"), QStringLiteral("0f6e3c2a-91d4")},
      {QStringLiteral("a\nb\r[ERROR] c"), QStringLiteral("a\\u000ab\\u000d[ERROR] c")},
      {QStringLiteral("tab\there"), QStringLiteral("tab\\u0009here")},
      {QStringLiteral("back\\u000a"), QStringLiteral("back\\\\u000a")},
      {QString::fromUtf8("rtl\u202Eevil\u2028x"), QStringLiteral("rtl\\u202eevil\\u2028x")},
      {QString::fromUtf8("Zoë 👋"), QString::fromUtf8("Zoë 👋")},
      {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x')) + QChar(0x2026)},
      {QString(80, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
      {QStringLiteral("del\x7f~"), QStringLiteral("del\\u007f~")},
  };
  for (const Case& c : cases) EXPECT_EQ(peerTextForLog(c.in), c.out) << c.in.toStdString();
  // The limit counts units taken from the input; the "…" comes on top, so limit 3 gives four
  // characters.
  EXPECT_EQ(peerTextForLog(QStringLiteral("abcdef"), 3), QStringLiteral("abc") + QChar(0x2026));
}

}  // namespace
}  // namespace tzm
