// The pool editor's current relays: one row per relay dbid (its name above its endpoint, a
// remove button and a drag handle), reordered by dragging the handle only. A relay the registry
// does not hold is a single "Relay N not found" line, neither removable nor draggable. At most
// kMaxHeight tall; a longer list scrolls inside.
#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <functional>

namespace tzm {

class RelayOrderListW : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMaxHeight = 350;

  // `moved(oldIndex, dropIndex)`: a drop index as reorderable lists give it (the position among
  // the rows before the move, so past the row itself counts one more).
  RelayOrderListW(QList<qint64> relays, std::function<void(int, int)> moved,
                  std::function<void(qint64)> removed, QWidget* parent = nullptr);

  // Row `index` and its parts; none for a relay not found.
  QWidget* row(int index) const { return _rows.value(index); }
  QWidget* handle(int index) const;
  QWidget* removeButton(int index) const;
  // The drop index for a pointer at `y` in the list's content.
  int dropIndexAt(int y) const;

  // A handle's drag, in the content's coordinates.
  void beginDrag(int index);
  void dragTo(int y);
  void endDrag(int y);

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<qint64> _relays;
  std::function<void(int, int)> _moved;
  std::function<void(qint64)> _removed;
  QWidget* _content;
  QList<QWidget*> _rows;
  QWidget* _marker;
  int _dragging = -1;
};

}  // namespace tzm
