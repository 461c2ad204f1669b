/*
 * Pairs labels supplied by the caller with a fixed emoji table by index. An instance gets its
 * labels from fromStringList(), which insists on the full count, and getAllMoodLabels() goes
 * through getMoodLabel() for each pair.
 */
#include "tessamir/widget_chatz/mood_label_strings.h"

#include <stdexcept>

namespace tzm {

const std::array<QString, MoodLabelStrings::kCount>& MoodLabelStrings::emojis() {
  // Built once, on the first call, and shared afterwards. The code points lie above U+FFFF, so
  // each becomes a string of two QChars, not one.
  static const std::array<QString, kCount> list = [] {
    constexpr char32_t codes[kCount] = {0x1F929, 0x1F60A, 0x1F60C, 0x1F60E, 0x1F610, 0x1F612,
                                        0x1F634, 0x1F611, 0x1F620, 0x1F624, 0x1F622, 0x1F614};
    std::array<QString, kCount> out;
    for (int i = 0; i < kCount; ++i) out[i] = QString::fromUcs4(&codes[i], 1);
    return out;
  }();
  return list;
}

MoodLabelStrings MoodLabelStrings::fromStringList(const QStringList& labels) {
  // Checked before copying, so both indexes in the loop stay in range.
  if (labels.size() != kCount) {
    throw std::invalid_argument("labels must have exactly 12 elements");
  }
  MoodLabelStrings out;
  for (int i = 0; i < kCount; ++i) out._labels[i] = labels.at(i);
  return out;
}

QStringList MoodLabelStrings::alllabels() const {
  return QStringList(_labels.begin(), _labels.end());
}

std::pair<QString, QString> MoodLabelStrings::getMoodLabel(int index) const {
  if (index < 0 || index >= kCount) {
    throw std::out_of_range("Index out of range for mood labels");
  }
  return {_labels[index], emojis()[index]};
}

QList<std::pair<QString, QString>> MoodLabelStrings::getAllMoodLabels() const {
  QList<std::pair<QString, QString>> out;
  for (int i = 0; i < kCount; ++i) out.append(getMoodLabel(i));
  return out;
}

}  // namespace tzm
