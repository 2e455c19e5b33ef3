/*
 * Picks the workspace's one content widget from the core's view model. A query screen always gets
 * a QueryView, which shows any error itself; otherwise an error gets an ErrorView, and with
 * neither the index is shown. A widget already of the needed kind is updated in place, so its
 * state survives; any other kind is swapped out through replace(), which sets content_ and kind_
 * together.
 */
#include "shell/workspace_view.h"

#include <QVBoxLayout>

#include "shell/core.h"
#include "shell/error_view.h"
#include "shell/index_view.h"
#include "shell/look.h"
#include "shell/query_view.h"
#include "shell/view_refresh.h"

namespace tarvex::shell {

WorkspaceView::WorkspaceView(Core& core, QWidget* parent) : QWidget(parent), core_(&core) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The first refresh runs at once so the workspace starts with content; later changes reach
  // refresh() through the ViewRefresh made next.
  refresh();
  new ViewRefresh(core, this, [this] { refresh(); });
}

WorkspaceView::~WorkspaceView() = default;

QueryView* WorkspaceView::queryView() const {
  return kind_ == Content::query ? qobject_cast<QueryView*>(content_.data()) : nullptr;
}

IndexView* WorkspaceView::indexView() const {
  return kind_ == Content::index ? qobject_cast<IndexView*>(content_.data()) : nullptr;
}

void WorkspaceView::refresh() {
  // core_ is a QPointer: once the core is gone, refresh does nothing and the last content stays
  // shown.
  if (!core_) return;
  const wire::Shared<wire::ViewModel> view = core_->view();
  if (const auto* query = view->screen.get_if<wire::Screen::Query>()) {
    // The query view shows the error itself, in its results area.
    auto screen = wire::share_part(view, query->screen);
    if (QueryView* shown = queryView()) {
      shown->setScreen(std::move(screen), view->error);
    } else {
      // The callback captures its own QPointer copy, not this, so an event sent after the core is
      // destroyed is dropped instead of reaching it.
      QPointer<Core> core = core_;
      replace(new QueryView(std::move(screen), view->error,
                            [core](const wire::Event& event) {
                              if (core) core->send(event);
                            }),
              Content::query);
    }
    return;
  }
  if (view->error) {
    // Present counts, not content: an empty text still shows the message.
    const QString message = QString::fromStdString(*view->error);
    if (auto* shown = qobject_cast<ErrorView*>(content_.data()); shown && kind_ == Content::error) {
      shown->setMessage(message);
    } else {
      replace(new ErrorView(message), Content::error);
    }
    return;
  }
  // Reached only with no error and a screen that is not Query, which is taken to be the index.
  const auto& index = view->screen.get_if<wire::Screen::Index>()->screen;
  if (IndexView* shown = indexView()) {
    shown->setScreen(index);
  } else {
    replace(new IndexView(*core_, index), Content::index);
  }
}

void WorkspaceView::replace(QWidget* next, Content kind) {
  if (content_) {
    // Focus is cleared before the old widget leaves the layout, so focus does not stay on a widget
    // that is about to be deleted; deleteLater keeps it alive until the event loop next runs.
    hideClearingFocus(content_);
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = next;
  // kind_ changes with content_, so queryView() and indexView() always match the widget shown.
  kind_ = kind;
  layout_->addWidget(next);
  next->show();
}

}  // namespace tarvex::shell
