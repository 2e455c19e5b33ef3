// The application's commands: one QAction per menu item, each sending one
// event, enabled from the current view model. The window has no menu bar (the
// title bar starts at the window's top edge), so every action is added to the
// window, where its shortcut works with no menu shown, and the menu button at
// the trailing end of the title bar shows them all. The shortcuts win over the
// keys of the widget with the focus (the SQL editor's Ctrl+Return, Ctrl+E and
// Ctrl+.). Main thread only.
#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/title_bar_icon_button.h"
#include "wire/shell_values.h"
#include "wire/view_model.h"

class QAction;
class QMenu;

namespace tarvex::shell {

// Which commands the view model allows.
struct MenuStates {
  bool checkForUpdates = false;
  bool newQuery = false;
  bool runQuery = false;
  bool reloadQuery = false;
  bool cancelQuery = false;
  bool focusEditor = false;
  bool toggleEditor = false;
  bool operator==(const MenuStates&) const = default;
};

MenuStates menuStates(const wire::ViewModel& view);

class AppMenus : public QObject {
  Q_OBJECT
 public:
  using Send = std::function<void(const wire::Event&)>;
  enum class Command {
    checkForUpdates,
    newQuery,
    runQuery,
    reloadQuery,
    cancelQuery,
    focusEditor,
    toggleEditor,
    search,
    quit
  };

  // Adds the actions to `window`; `send` takes each command's event, and
  // `quit` runs for Quit.
  AppMenus(QWidget* window, Send send, std::function<void()> quit);
  ~AppMenus() override;
  Q_DISABLE_COPY_MOVE(AppMenus)

  // Takes the enabled states from `view`.
  void update(const wire::ViewModel& view);

  QAction* action(Command command) const;
  // The menu the menu button shows: every command, Quit last.
  QMenu* menu() const { return menu_; }

  // A button that shows menu() below itself, trailing edges aligned.
  QAbstractButton* makeMenuButton();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* add(Command command, const QString& text, const QList<QKeySequence>& shortcuts);

  QPointer<QWidget> window_;
  Send send_;
  std::function<void()> quit_;
  QMenu* menu_;
  std::vector<QAction*> actions_;  // by Command
};

// The title bar's menu button: three bars in a 32 × 32 px target, drawn in the
// colours of the other title-bar buttons.
class MenuButton : public HoverPressButton {
  Q_OBJECT
 public:
  explicit MenuButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvex::shell
