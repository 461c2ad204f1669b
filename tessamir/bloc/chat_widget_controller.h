// The scroll and paging state of one chat column, shared by its host page, the column and the
// page-loading actions (AppActionsUI clears isLoading and copies hasMore when an older page
// arrives). The host makes it once per page or column and keeps it across redraws; the column
// never replaces it.
#pragma once

#include <QPointer>

#include "tessamir/widgetz/list_scroll_controller.h"

namespace tzm {

class ChatWidgetController {
 public:
  explicit ChatWidgetController(ListScrollController* scrollController = nullptr)
      : scrollController(scrollController) {}

  // The column list's scroll position; owned by the host.
  QPointer<ListScrollController> scrollController;
  // An older page is being loaded.
  bool isLoading = false;
  // At most one of the three is set by the column at a time.
  bool isAtTop = false;
  bool isAtMiddle = false;
  bool isAtBottom = true;
  // Within 10 logical pixels of the oldest end.
  bool isNearTop = false;
  // Older messages may still be loaded.
  bool hasMore = true;
};

}  // namespace tzm
