// The twelve moods of the mood selector: a label each (from the chat space's style) beside a
// fixed emoji, label i with emoji i.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>

namespace tzm {

class MoodLabelStrings {
 public:
  static constexpr int kCount = 12;
  // 🤩 😊 😌 😎 😐 😒 😴 😑 😠 😤 😢 😔
  static const std::array<QString, kCount>& emojis();

  // Throws std::invalid_argument "labels must have exactly 12 elements" for any other length.
  static MoodLabelStrings fromStringList(const QStringList& labels);

  QStringList alllabels() const;
  // (label, emoji); throws std::out_of_range "Index out of range for mood labels" outside 0..11.
  std::pair<QString, QString> getMoodLabel(int index) const;
  QList<std::pair<QString, QString>> getAllMoodLabels() const;

 private:
  std::array<QString, kCount> _labels;
};

}  // namespace tzm
