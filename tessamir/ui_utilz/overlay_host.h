// Widgets drawn over the window's pages: the modal routes (sheets, dialogs, popups) over a barrier
// that dims and blocks the page beneath, and barrier-less entries (alert overlays) that cover only
// their own rectangle. Later entries lie above earlier ones.
//
//   OverlayEntry* e = host.insertModal(sheet, {.barrierColor = ..., .onBarrierTap = ...}, place);
//   host.remove(e);   // its widgets go later, so a click handler inside may remove its own entry
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>  // QPointer<QWidget> needs the full type
#include <functional>

namespace tzm {

// Where an entry's content sits, given the host's area (in the area's coordinates).
using OverlayPlacement = std::function<QRect(const QRect& area, QWidget* content)>;

struct OverlayBarrier {
  QColor color = QColor::fromRgba(0x8A000000);  // black at 54 %
  // Called on a click on the barrier outside the content; none: the barrier only blocks.
  std::function<void()> onTap;
};

class OverlayEntry {
 public:
  QWidget* content() const { return _content; }
  QWidget* barrier() const { return _barrier; }
  bool isVisible() const { return _visible; }

 private:
  friend class OverlayHost;
  QPointer<QWidget> _content;
  QPointer<QWidget> _barrier;
  OverlayPlacement _placement;
  bool _visible = true;
};

class OverlayHost : public QObject {
  Q_OBJECT

 public:
  // Draws over `area` and follows its size; `area` must outlive the host.
  explicit OverlayHost(QWidget* area);
  ~OverlayHost() override;

  // `content` becomes a child of the area; the host deletes it with its entry.
  OverlayEntry* insertModal(QWidget* content, OverlayBarrier barrier, OverlayPlacement placement);
  OverlayEntry* insert(QWidget* content, OverlayPlacement placement);
  void remove(OverlayEntry* entry);
  // Hidden entries keep their place in the order.
  void setVisible(OverlayEntry* entry, bool visible);

  QWidget* area() const { return _area; }
  const QList<OverlayEntry*>& entries() const { return _entries; }
  // Puts every entry back above the area's other children (after a page cover was raised).
  void raiseEntries();

  // Placements: centred at the content's size hint, and at the bottom, centred across.
  static QRect centred(const QRect& area, QWidget* content);
  static QRect bottom(const QRect& area, QWidget* content);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place(OverlayEntry* entry);

  QPointer<QWidget> _area;
  QList<OverlayEntry*> _entries;
};

}  // namespace tzm
