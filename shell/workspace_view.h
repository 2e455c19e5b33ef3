// The workspace, everything between the title bar and the status bar: the
// query screen, a full-area error message, or the index of saved databases,
// chosen from the core's view model each time it changes.
//
// It follows `Core::viewChanged()` with one refresh posted to the event loop,
// never inside the core's processing, however many changes came before it.
// A replaced widget goes through deleteLater(). The query view lives as long
// as the query screen stays shown (also across queries and tables); leaving
// it for the index or the error message ends its state. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "wire/shell_values.h"

class QVBoxLayout;

namespace tarvex::shell {

class Core;
class IndexView;
class QueryView;

class WorkspaceView final : public QWidget {
  Q_OBJECT

 public:
  enum class Content { query, error, index };

  // Shows what `core`'s view model asks for at once, and follows it.
  explicit WorkspaceView(Core& core, QWidget* parent = nullptr);
  ~WorkspaceView() override;
  Q_DISABLE_COPY_MOVE(WorkspaceView)

  Content content() const { return kind_; }
  // The widget filling the workspace.
  QWidget* contentWidget() const { return content_; }
  // The query view while the query screen is shown; else null.
  QueryView* queryView() const;
  // The index view while the index is shown; else null.
  IndexView* indexView() const;

 private:
  void refresh();
  void replace(QWidget* next, Content kind);

  QPointer<Core> core_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  Content kind_ = Content::index;
};

}  // namespace tarvex::shell
