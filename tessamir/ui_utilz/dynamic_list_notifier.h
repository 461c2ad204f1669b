// What a list view sees of a list notifier, whatever its row type: the row count, each row's
// identity, a view built for a row, and the refresh of a view reused for a row at a new index.
// Observers connect to changed(); the new-item callback runs after every change of the rows.
#pragma once

#include <QVariantMap>
#include <functional>

#include "tessamir/ui_utilz/change_notifier.h"

class QWidget;

namespace tzm {

class DynamicListNotifier : public ChangeNotifier {
 public:
  using ChangeNotifier::ChangeNotifier;

  // The new-item callback; none by default.
  std::function<void()> callback;

  // Observers notified, then the callback run; the rows are not touched.
  void notify() {
    notifyListeners();
    if (callback) callback();
  }
  void delCallback() { callback = {}; }

  virtual int rowCount() const = 0;
  // The row's identity: the same row object gives the same key across changes.
  virtual const void* rowKey(int index) const = 0;
  // The view of row `index` of `count` rows. `options` is the list's options map (empty: none).
  virtual QWidget* genWidget(QWidget* context, int index, const QVariantMap& options,
                             int count) = 0;
  // A view made for the same row earlier, now at `index`: brings it up to date. By default
  // nothing changes.
  virtual void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) {
    (void)widget;
    (void)index;
    (void)options;
    (void)count;
  }
};

}  // namespace tzm
