// Opens the font engines the chat views draw with, once, at a moment of the program's choosing.
// Registering a font file only lists it: the first text drawn in it parses the file (the colour
// emoji face is ~10 MB) and builds its engine, about 20 ms spent inside whichever view comes
// first, which is the first chat a person opens.
#pragma once

namespace tzm {

// The theme's body text with a colour emoji, the icon font at the size icons are drawn from, and
// a message text with a link drawn once off screen.
// Needs the fonts registered; without them it opens what falls back and costs nothing more.
void warmFontEngines();

}  // namespace tzm
