/*
 * Reads each style from the current theme at the call and returns a copy, so a kept style does not
 * follow a later theme change; displayLarge() alone ignores the theme.
 */
#include "tessamir/widgetz/my_text.h"

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

TextStyle MyText::display1() {
  return KitTheme::current().textTheme.headlineMedium;
}

TextStyle MyText::title() {
  return KitTheme::current().textTheme.titleLarge;
}

TextStyle MyText::body3() {
  return KitTheme::current().textTheme.titleMedium;
}

TextStyle MyText::subtitle() {
  return KitTheme::current().textTheme.titleSmall;
}

TextStyle MyText::body2() {
  return KitTheme::current().textTheme.bodyLarge;
}

TextStyle MyText::displayLarge() {
  TextStyle style;
  style.fontSize = 24;
  return style;
}

}  // namespace tzm
