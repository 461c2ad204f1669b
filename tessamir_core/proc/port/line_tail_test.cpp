/*
 * Feeds LineTail text in pieces and checks both ways out of it: lines handed to a sink as they
 * complete, and lines kept for lines(). Unfinished text waits between appends and needs flush at
 * the end. Two tests take a budget of 1 MiB, too large for trimming to start; the 8 KiB one
 * exercises it.
 */
#include "tessamir_core/proc/port/line_tail.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tzm {
namespace {

TEST(LineTailTest, LinesSplitAcrossPiecesAreHandedOnOnceInOrderAndTheRestAtTheEnd) {
  LineTail tail(1024 * 1024);
  QStringList handed;
  const auto sink = [&](const QString& line) { handed.append(line); };
  // "tw" waits for "o" and the next newline. The byte C3 waits undecoded for its A9: decoding
  // piece by piece would spoil the character.
  for (const char* piece : {"one\ntw", "o", "\n\nthr\xC3", "\xA9\nno newline"}) {
    tail.append(piece, sink);
  }
  EXPECT_EQ(handed, (QStringList{"one", "two", "", QString::fromUtf8("thr\xC3\xA9")}));
  // Kept but not handed to the sink; added before flush, it stands ahead of the unfinished line.
  tail.add("[host] own line");
  tail.flush(sink);
  tail.flush(sink);  // nothing waits any more
  EXPECT_EQ(handed.last(), "no newline");
  EXPECT_EQ(tail.lines(), (QStringList{"one", "two", "", QString::fromUtf8("thr\xC3\xA9"),
                                       "[host] own line", "no newline"}));
}

// A worker logging for days must not grow its host: what is kept stays within the budget (twice
// it at most while trimming waits), and it is the newest lines, unbroken.
TEST(LineTailTest, KeepsTheNewestLinesWithinItsBudgetHoweverManyCame) {
  constexpr qsizetype kBudget = 8 * 1024;
  LineTail tail(kBudget);
  const auto lineNo = [](int i) {
    return QStringLiteral("line %1 ").arg(i).leftJustified(90, '.');
  };
  qsizetype maxHeld = 0;
  for (int i = 0; i < 10'000; ++i) {
    tail.append((lineNo(i) + '\n').toUtf8(), {});
    maxHeld = std::max(maxHeld, tail.heldBytes());
  }
  EXPECT_LE(maxHeld, 2 * kBudget + LineTail::costOf(lineNo(0)));

  const QStringList kept = tail.lines();
  ASSERT_FALSE(kept.isEmpty());
  qsizetype cost = 0;
  for (const QString& line : kept) cost += LineTail::costOf(line);
  EXPECT_LE(cost, kBudget);
  EXPECT_GT(cost + LineTail::costOf(lineNo(0)), kBudget) << "the budget is used, not wasted";
  for (qsizetype k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(kept[k], lineNo(static_cast<int>(10'000 - kept.size() + k)));
  }
}

TEST(LineTailTest, TextWithoutANewlineLeavesInPiecesCutBetweenCharacters) {
  LineTail tail(1024 * 1024);
  QStringList handed;
  // 24583 characters make 49166 bytes: three pieces of 16384 leave during append, and the last 14
  // bytes wait for flush.
  const QString text = QString(3 * LineTail::kMaxLineBytes / 2 + 7, QChar(0x00E9));  // 2 bytes each
  const QByteArray bytes = text.toUtf8();
  for (qsizetype at = 0; at < bytes.size(); at += 1000) {
    tail.append(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(1000, bytes.size() - at)),
                [&](const QString& line) { handed.append(line); });
  }
  ASSERT_GE(handed.size(), 2);
  for (const QString& piece : handed) {
    EXPECT_LE(piece.toUtf8().size(), LineTail::kMaxLineBytes);
    EXPECT_FALSE(piece.contains(QChar::ReplacementCharacter));
  }
  tail.flush([&](const QString& line) { handed.append(line); });
  EXPECT_EQ(handed.join(QString()), text);
}

}  // namespace
}  // namespace tzm
