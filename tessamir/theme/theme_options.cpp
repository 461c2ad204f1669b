/*
 * Turns a theme option into its log name, its settings label and its swatches, all read through
 * infoOf from one constant table whose rows must stand in enum order.
 */
#include "tessamir/theme/theme_options.h"

namespace tzm {
namespace {

struct OptionInfo {
  const char* name;
  const char* label;
  std::array<QRgb, 3> swatches;
};

constexpr OptionInfo kOptions[] = {
    {"tessamir", "Tessamir", {0xFF1E90FF, 0xFF00FFFF, 0xFF0D1117}},
    {"hippieblue", "Hippie Blue", {0xFF5E72E4, 0xFF825EE4, 0xFFFFFFFF}},
    {"hacker", "Hacker", {0xFF00FF00, 0xFF008800, 0xFF000000}},
    {"cyberpunk", "Cyberpunk", {0xFF00FFFF, 0xFFFF00FF, 0xFFBB00FF}},
    {"retro", "Retro", {0xFFFF4D00, 0xFF001F3F, 0xFFF5F0E6}},
};
// Compares counts only: a missing row stops the build, two swapped rows do not.
static_assert(std::size(kOptions) == kAllThemeOptions.size());

// The enum value is the row index, so hacker (2) reads the third row.
const OptionInfo& infoOf(ThemeOptions option) {
  return kOptions[static_cast<size_t>(option)];
}

}  // namespace

QString toString(ThemeOptions option) {
  return QStringLiteral("ThemeOptions.") + QString::fromLatin1(infoOf(option).name);
}

QString themeOptionLabel(ThemeOptions option) {
  return QString::fromLatin1(infoOf(option).label);
}

QList<QColor> themeOptionSwatches(ThemeOptions option) {
  QList<QColor> swatches;
  for (QRgb argb : infoOf(option).swatches) swatches.append(QColor::fromRgba(argb));
  return swatches;
}

}  // namespace tzm
