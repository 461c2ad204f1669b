// What the UI kit asks of a page context: a widget inside a page (or the page itself), held as a
// QPointer. A page is "mounted" while it is alive and its route is still in its navigator's
// history; a covered page stays mounted, a popped one is not (its widget only waits for deletion).
#pragma once

#include <QPointer>
#include <QWidget>

namespace tzm {

class OverlayHost;
class Route;

using PageContext = QPointer<QWidget>;

// The route whose page or modal content holds `context`, or none.
Route* routeOf(const QWidget* context);
// The page widget (route widget) that holds `context`, or none.
QWidget* pageOf(const QWidget* context);
bool isMounted(const QWidget* context);
// The overlay of the window that shows `context`'s navigator, or none.
OverlayHost* overlayOf(const QWidget* context);

}  // namespace tzm
