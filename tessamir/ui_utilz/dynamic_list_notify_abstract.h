// The base of every list notifier: the rows of one type behind a scrolling list, held as shared
// row objects in a list that setList replaces (not copies), so a notifier may hold the very list
// other objects hold. The kinds implement genWidget (and updateWidget, for a reused row view).
//
//   class RelayABCNotify : public DynamicListNotifyAbstract<RelayStateUI> { ... };
//   notify.setList(std::make_shared<QList<std::shared_ptr<RelayStateUI>>>(relays));
#pragma once

#include <QList>
#include <memory>

#include "tessamir/ui_utilz/dynamic_list_notifier.h"

namespace tzm {

template <typename Row>
class DynamicListNotifyAbstract : public DynamicListNotifier {
 public:
  using RowPtr = std::shared_ptr<Row>;
  using RowList = QList<RowPtr>;

  std::shared_ptr<RowList> llist = std::make_shared<RowList>();

  // A kind that keeps state per row list (dividers, a header flag) extends this.
  virtual void setList(std::shared_ptr<RowList> list) {
    llist = list ? std::move(list) : std::make_shared<RowList>();
    notify();
  }

  int rowCount() const override { return static_cast<int>(llist->size()); }
  const void* rowKey(int index) const override { return llist->at(index).get(); }
  const RowPtr& rowAt(int index) const { return llist->at(index); }
};

}  // namespace tzm
