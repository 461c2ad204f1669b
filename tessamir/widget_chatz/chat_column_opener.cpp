/*
 * Finds the nearest opener by walking up the parent chain, starting with the given widget itself.
 */
#include "tessamir/widget_chatz/chat_column_opener.h"

namespace tzm {

ChatColumnOpener::~ChatColumnOpener() = default;

ChatColumnOpener* ChatColumnOpener::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // A cross-cast: ChatColumnOpener is no QWidget, so only the object's run-time type links the
    // two.
    if (auto* opener = dynamic_cast<ChatColumnOpener*>(const_cast<QWidget*>(w))) return opener;
  }
  return nullptr;
}

}  // namespace tzm
