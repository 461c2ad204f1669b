/*
 * Reads size and insets from a living window host, else only the size of the context's window;
 * keyboardHeight stays 0 either way.
 */
#include "tessamir/ui_utilz/media_query.h"

#include <QWidget>

#include "platform/ui/window_host.h"

namespace tzm {

std::optional<MediaQueryData> MediaQuery::of(const QWidget* context) {
  if (!context) return std::nullopt;
  MediaQueryData data;
  if (WindowHost* host = WindowHost::of(context); host && host->isAlive()) {
    data.size = host->size();
    data.padding = host->safeAreaInsets();
  } else {
    data.size = context->window()->size();
  }
  return data;
}

}  // namespace tzm
