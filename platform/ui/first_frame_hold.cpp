/*
 * Keeps one process-wide flag and a list of callbacks: while the flag is up they queue, and
 * release lowers it and runs them.
 */
#include "platform/ui/first_frame_hold.h"

#include <QPointer>
#include <vector>

namespace tzm {

namespace {

struct Waiting {
  QPointer<QObject> context;
  std::function<void()> show;
};

bool held = false;
std::vector<Waiting>& waiting() {
  static std::vector<Waiting> list;
  return list;
}

}  // namespace

void FirstFrameHold::defer() { held = true; }

bool FirstFrameHold::isHeld() { return held; }

void FirstFrameHold::release() {
  if (!held) return;
  // Lowered before the callbacks run, so a whenReleased call made inside one runs at once instead
  // of queueing.
  held = false;
  // Taken first: a show may start a new hold.
  std::vector<Waiting> due = std::move(waiting());
  waiting().clear();
  for (Waiting& w : due) {
    if (w.context) w.show();
  }
}

void FirstFrameHold::whenReleased(QObject* context, std::function<void()> show) {
  if (!held) {
    show();
    return;
  }
  waiting().push_back({context, std::move(show)});
}

}  // namespace tzm
