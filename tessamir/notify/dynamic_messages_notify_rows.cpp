// The message rows' views and day dividers: no row view exists yet, so a row is an empty view
// and no row carries a divider.
#include <QWidget>

#include "tessamir/notify/dynamic_messages_notify.h"

namespace tzm {

QWidget* DynamicMessagesNotify::genWidget(QWidget* context, int index, const QVariantMap& options,
                                          int count) {
  (void)index;
  (void)options;
  (void)count;
  auto* empty = new QWidget(context);
  empty->setFixedSize(0, 0);
  return empty;
}

void DynamicMessagesNotify::_recomputeDividers() {
  dividerLabels.clear();
}

}  // namespace tzm
