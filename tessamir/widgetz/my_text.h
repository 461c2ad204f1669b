// The current theme's text styles under the names the screens use.
#pragma once

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class MyText {
 public:
  static TextStyle display1();      // headline medium
  static TextStyle title();         // title large
  static TextStyle body3();         // title medium
  static TextStyle subtitle();      // title small
  static TextStyle body2();         // body large
  static TextStyle displayLarge();  // a plain 24, not from the theme
};

}  // namespace tzm
