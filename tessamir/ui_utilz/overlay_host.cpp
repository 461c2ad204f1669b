/*
 * Keeps an ordered list of entries whose widgets are children of one area widget. Inserting an
 * entry and resizing the area both lead to place(), which asks the entry's placement for a
 * rectangle. List order is stacking order, and a modal entry's barrier lies directly below its
 * content. The host owns the entries but watches their widgets through QPointer, since these can
 * be deleted elsewhere first.
 */
#include "tessamir/ui_utilz/overlay_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tzm {

namespace {

// Fills the area with the barrier colour and swallows every pointer event that reaches it.
class BarrierWidget final : public QWidget {
 public:
  BarrierWidget(QWidget* parent, OverlayBarrier barrier)
      : QWidget(parent), _barrier(std::move(barrier)) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _barrier.color); }
  void mousePressEvent(QMouseEvent* e) override {
    _pressed = true;
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    // A tap needs the press and the release on the barrier; dragging off it before letting go
    // cancels the tap.
    const bool tap = _pressed && rect().contains(e->position().toPoint());
    _pressed = false;
    if (tap && _barrier.onTap) _barrier.onTap();
  }
  // An ignored wheel event would travel on to the parent area.
  void wheelEvent(QWheelEvent* e) override { e->accept(); }

 private:
  OverlayBarrier _barrier;
  bool _pressed = false;
};

// The content's size hint within its own limits; its present size when it gives no hint.
QSize preferredSize(QWidget* content) {
  QSize size = content->sizeHint();
  if (!size.isValid()) size = content->size();
  // The upper limit is applied last.
  return size.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
}

}  // namespace

OverlayHost::OverlayHost(QWidget* area) : QObject(area), _area(area) {
  _area->installEventFilter(this);
}

OverlayHost::~OverlayHost() {
  // Deleting a content may make its owner remove its entry: the list is empty by then.
  const QList<OverlayEntry*> entries = std::exchange(_entries, {});
  for (OverlayEntry* entry : entries) {
    delete entry->_barrier.data();
    delete entry->_content.data();
    delete entry;
  }
}

OverlayEntry* OverlayHost::insertModal(QWidget* content, OverlayBarrier barrier,
                                       OverlayPlacement placement) {
  auto* entry = new OverlayEntry;
  entry->_barrier = new BarrierWidget(_area, std::move(barrier));
  entry->_barrier->setGeometry(_area->rect());
  entry->_barrier->show();
  entry->_barrier->raise();
  // setParent() hides the widget, hence the show() below, which waits until place() has set the
  // geometry.
  content->setParent(_area);
  entry->_content = content;
  entry->_placement = std::move(placement);
  _entries << entry;
  place(entry);
  content->show();
  content->raise();
  return entry;
}

OverlayEntry* OverlayHost::insert(QWidget* content, OverlayPlacement placement) {
  auto* entry = new OverlayEntry;
  content->setParent(_area);
  entry->_content = content;
  entry->_placement = std::move(placement);
  _entries << entry;
  place(entry);
  content->show();
  content->raise();
  return entry;
}

void OverlayHost::remove(OverlayEntry* entry) {
  // An entry that is not listed is never dereferenced, so removing one twice does nothing.
  if (!_entries.removeOne(entry)) return;
  for (QWidget* w : {entry->_barrier.data(), entry->_content.data()}) {
    if (!w) continue;
    w->hide();
    // The call may come from a handler of this very widget, so it is hidden now and deleted once
    // control is back in the event loop.
    w->deleteLater();
  }
  delete entry;
}

void OverlayHost::setVisible(OverlayEntry* entry, bool visible) {
  if (!_entries.contains(entry) || entry->_visible == visible) return;
  entry->_visible = visible;
  if (entry->_barrier) entry->_barrier->setVisible(visible);
  if (entry->_content) entry->_content->setVisible(visible);
}

void OverlayHost::raiseEntries() {
  // Raising from first to last, barrier before content, rebuilds the same order on top.
  for (OverlayEntry* entry : _entries) {
    if (entry->_barrier) entry->_barrier->raise();
    if (entry->_content) entry->_content->raise();
  }
}

QRect OverlayHost::centred(const QRect& area, QWidget* content) {
  const QSize size = preferredSize(content).boundedTo(area.size());
  QRect r(QPoint(0, 0), size);
  // A 200x100 content in a 400x600 area lands at (100, 250).
  r.moveCenter(area.center());
  return r;
}

QRect OverlayHost::bottom(const QRect& area, QWidget* content) {
  const QSize size = preferredSize(content).boundedTo(area.size());
  // QRect::bottom() is the last row inside, 599 for a height of 600, hence the + 1.
  return QRect(area.left() + (area.width() - size.width()) / 2, area.bottom() + 1 - size.height(),
               size.width(), size.height());
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _area && event->type() == QEvent::Resize) {
    for (OverlayEntry* entry : _entries) place(entry);
  }
  // The event is passed on, so the area still handles its own resize.
  return QObject::eventFilter(watched, event);
}

void OverlayHost::place(OverlayEntry* entry) {
  if (entry->_barrier) entry->_barrier->setGeometry(_area->rect());
  if (entry->_content && entry->_placement) {
    entry->_content->setGeometry(entry->_placement(_area->rect(), entry->_content));
  }
}

}  // namespace tzm
