/*
 * Shows an animated button while AppState's sync map has entries and shrinks to nothing when it is
 * empty. Each change signal runs rebuild(), which acts only when the shown state has to flip, and
 * a left click released on the button goes through press() to open the dialog.
 */
#include "tessamir/relayz/relay_sync_spinner_w.h"

#include <QMouseEvent>

#include "tessamir/bloc/app_state.h"
#include "tessamir/relayz/relay_sync_dialog.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tzm_loading_animations/loading_animations.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

RelaySyncSpinnerW::RelaySyncSpinnerW(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("relaySyncSpinner"));
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            &RelaySyncSpinnerW::rebuild);
  }
  // With an empty map the first rebuild() finds nothing to change and returns early, so the zero
  // size has to be set here.
  setFixedSize(0, 0);
  rebuild();
}

void RelaySyncSpinnerW::rebuild() {
  const bool spinning = AppState::exists() && !AppState::instance().syncingRelays.isEmpty();
  // Signals that leave the state as it is stop here; otherwise every change of a count would
  // restart the animation.
  if (spinning == _spinning && (_dots != nullptr) == spinning) return;
  _spinning = spinning;
  delete _dots;
  _dots = nullptr;
  if (!spinning) {
    setToolTip(QString());
    setCursor(Qt::ArrowCursor);
    setFixedSize(0, 0);
    return;
  }
  setFixedSize(kButtonSize, kButtonSize);
  setToolTip(QStringLiteral("Syncing messages\u2026"));
  setCursor(Qt::PointingHandCursor);
  _dots = LoadingAnimations::stretchedDots(KitTheme::color(ColorRole::primary), kDotsSize, this);
  _dots->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the dots: (40 - 28) / 2 leaves 6 px on each side.
  const int inset = (kButtonSize - kDotsSize) / 2;
  _dots->setGeometry(inset, inset, kDotsSize, kDotsSize);
  _dots->show();
}

void RelaySyncSpinnerW::press() {
  if (_spinning) RelaySyncDialog::show(this);
}

void RelaySyncSpinnerW::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the button, after dragging off it, does not count as a press.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

}  // namespace tzm
