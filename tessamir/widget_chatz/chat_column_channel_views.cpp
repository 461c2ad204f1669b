/*
 * Builds the one shared, initially empty set of makers on first use.
 */
#include "tessamir/widget_chatz/chat_column_channel_views.h"

namespace tzm {

ChatColumnChannelViews& ChatColumnChannelViews::installed() {
  static ChatColumnChannelViews views;
  return views;
}

}  // namespace tzm
