// A view's refresh after the core's view model changes: Core::viewChanged()
// followed by one call posted to the event loop, so several changes in one
// turn give one refresh, and a view never rebuilds inside the core's own
// processing. Owned by (a child of) the view it refreshes.
#pragma once

#include <QObject>
#include <functional>

namespace tarvex::shell {

class Core;

class ViewRefresh : public QObject {
 public:
  // Calls `refresh` on the event loop after each turn in which `core`'s view
  // model changed; stops with `owner` (its parent) or `core`.
  ViewRefresh(Core& core, QObject* owner, std::function<void()> refresh);

 private:
  void schedule();

  std::function<void()> refresh_;
  bool pending_ = false;
};

}  // namespace tarvex::shell
