/*
 * Turns bursts of Core::viewChanged into a single refresh that runs queued on the event loop.
 */
#include "shell/view_refresh.h"

#include <QMetaObject>
#include <utility>

#include "shell/core.h"

namespace tarvex::shell {

ViewRefresh::ViewRefresh(Core& core, QObject* owner, std::function<void()> refresh)
    : QObject(owner), refresh_(std::move(refresh)) {
  connect(&core, &Core::viewChanged, this, &ViewRefresh::schedule);
}

void ViewRefresh::schedule() {
  // Signals after the first in the same turn are dropped. pending_ is cleared before refresh_
  // runs, so a change made during the refresh schedules another one.
  if (pending_) return;
  pending_ = true;
  // Dropped with this object when its view goes first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        refresh_();
      },
      Qt::QueuedConnection);
}

}  // namespace tarvex::shell
