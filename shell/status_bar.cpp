/*
 * Builds the bottom strip as a column holding a one-point border line over a row in which a
 * stretch pushes the editor toggle to the trailing end. A ViewRefresh tied to the Core calls
 * refresh on each new view model. refresh also runs once here, so the toggle matches the current
 * screen before the first change. refresh enables the toggle only on a query screen, and shows it
 * toggled only there while the editor is not hidden.
 */
#include "shell/status_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/border_line.h"
#include "shell/core.h"
#include "shell/icon_button.h"
#include "shell/view_refresh.h"

namespace tarvex::shell {
namespace {

// The line (1) and the row (3 above, the 20-point button, 4 below).
constexpr int kHeight = 28;

// The query screen of `view`, or null on the index screen.
const wire::QueryScreen* queryScreen(const wire::ViewModel& view) {
  const auto* query = view.screen.get_if<wire::Screen::Query>();
  return query != nullptr ? &query->screen : nullptr;
}

}  // namespace

StatusBar::StatusBar(Core& core, QWidget* parent)
    : QWidget(parent),
      core_(&core),
      editorToggle_(new IconButton(QStringLiteral("terminal"),
                                   QStringLiteral("Toggle SQL editor • Ctrl+E"), false, false,
                                   [this] {
                                     // core_ is a QPointer, so a click after the Core is gone
                                     // sends nothing.
                                     if (core_) {
                                       core_->send(wire::Event::ToggleEditor{});
                                     }
                                   })) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new BorderLine);
  auto* row = new QHBoxLayout;
  // The 1-point line, 3 above, the 20-point button and 4 below add up to kHeight 28; the 12 on the
  // right puts the toggle 12 in from the bar's edge.
  row->setContentsMargins(12, 3, 12, 4);
  row->setSpacing(0);
  row->addStretch(1);
  row->addWidget(editorToggle_);
  column->addLayout(row);

  new ViewRefresh(core, this, [this] { refresh(); });
  refresh();
}

void StatusBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

void StatusBar::refresh() {
  // Once the Core is gone, the toggle keeps its last state.
  if (!core_) {
    return;
  }
  const wire::QueryScreen* query = queryScreen(*core_->view());
  editorToggle_->setEnabled(query != nullptr);
  editorToggle_->setToggled(query != nullptr && !query->editor_hidden);
}

}  // namespace tarvex::shell
