// The window data the kit lays out by: the window's size (the "screen" of a desktop app), the
// safe-area insets that system bars cover (none on the desktop; tests set them on the window host)
// and the on-screen keyboard's height (none on the desktop).
#pragma once

#include <QMargins>
#include <QSize>
#include <optional>

class QWidget;

namespace tzm {

struct MediaQueryData {
  QSize size;
  QMargins padding;
  int keyboardHeight = 0;
};

class MediaQuery {
 public:
  // The data of the window that shows `context`; none without a context.
  static std::optional<MediaQueryData> of(const QWidget* context);
};

}  // namespace tzm
