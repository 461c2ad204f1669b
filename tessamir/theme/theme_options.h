// The five colour themes in their fixed order: the index is what the preferences store and
// what the palettes are keyed by.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <array>

namespace tzm {

enum class ThemeOptions { tessamir, hippieblue, hacker, cyberpunk, retro };

inline constexpr std::array<ThemeOptions, 5> kAllThemeOptions = {
    ThemeOptions::tessamir, ThemeOptions::hippieblue, ThemeOptions::hacker, ThemeOptions::cyberpunk,
    ThemeOptions::retro};

// "ThemeOptions.hacker": the form log lines show.
QString toString(ThemeOptions option);
// The label in the settings page ("Hippie Blue").
QString themeOptionLabel(ThemeOptions option);
// The three swatches shown beside the label.
QList<QColor> themeOptionSwatches(ThemeOptions option);

}  // namespace tzm
