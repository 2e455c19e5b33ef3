// The SQL editor at the top of the query screen: a plain-text editor in the
// editor font, wrapping at its width, with a fading vertical scroll indicator.
// The core owns the SQL: the editor shows the screen's `sql`, reports every
// change the user makes as the whole new text, and takes in the core's text
// when it changes for another reason, without echo either way. It takes the
// keyboard focus when the screen's focus counter changes and gives it up when
// the editor is hidden or the user presses Escape. Main thread only.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "wire/shell_values.h"

namespace tarvex::shell {

// The editor's text view: a plain-text edit whose Escape takes the keyboard
// focus from it (and from its window) instead of passing the key on.
class EditorTextView final : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit EditorTextView(QWidget* parent = nullptr);

  // The whole text as the user sees it, with nothing replaced (no-break
  // spaces and line separators stay); lines end in "\n".
  QString wholeText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class SqlEditor final : public QWidget {
  Q_OBJECT
 public:
  // Gets the whole text, in UTF-8, after each change the user made.
  using OnEdit = std::function<void(const std::string& sql)>;

  // What lives as long as the text view: the latest screen and callback, and
  // the state that must survive between updates.
  class Coordinator {
   public:
    Coordinator(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit);

    // Puts `sql` into the text view unless it is there already, as one
    // undoable edit in the editor's font and colour, without reporting it.
    void apply(const std::string& sql);
    // Takes the keyboard focus from the text view if its window gave it to it.
    void giveUpKeyboard();
    // The text view's text changed: reports it unless `apply` changed it.
    void textDidChange();

    const wire::QueryScreen& screen() const { return *screen_; }
    EditorTextView* textView() const { return textView_; }
    bool isApplying() const { return isApplying_; }
    std::optional<std::uint64_t> focusRequest() const { return focusRequest_; }

   private:
    friend class SqlEditor;

    wire::Shared<wire::QueryScreen> screen_;
    OnEdit onEdit_;
    QPointer<EditorTextView> textView_;
    bool isApplying_ = false;
    std::optional<std::uint64_t> focusRequest_;
  };

  // Made filled with `screen`'s SQL (not reported); the screen's focus
  // counter counts as seen.
  SqlEditor(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit, QWidget* parent = nullptr);
  ~SqlEditor() override;
  Q_DISABLE_COPY_MOVE(SqlEditor)

  // The query view's rebuild with a new screen or callback: takes in the
  // core's SQL, takes the focus when the counter moved, and gives it up when
  // the screen hides the editor.
  void setScreen(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit);

  EditorTextView* textView() const { return coordinator_->textView(); }
  const Coordinator& coordinator() const { return *coordinator_; }

 private:
  std::unique_ptr<Coordinator> coordinator_;
  // The text view wrapped with its scroll indicator, filling the editor.
  QWidget* container_;
};

}  // namespace tarvex::shell
