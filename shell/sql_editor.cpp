#include "shell/sql_editor.h"

#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <utility>

#include "shell/app_colors.h"
#include "shell/maple_mono_font.h"
#include "shell/scroll_indicator.h"

namespace tarvex::shell {
namespace {

constexpr int kFontSize = 14;
constexpr int kFontWeight = 400;
constexpr int kInset = 12;  // around the text, inside the scrolled content

QFont editorFont() { return MapleMonoFont::font(kFontSize, kFontWeight); }

// The two attributes of the editor's text: its font and its colour.
QTextCharFormat editorFormat() {
  QTextCharFormat format;
  format.setFont(editorFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
  format.setForeground(AppColors::kSlate900);
  return format;
}

// `text` as the text view holds it once inserted: every line break ("\r\n",
// "\r", a paragraph separator, a frame mark) starts a new block, which reads
// back as "\n".
QString asShown(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') {
          ++i;
        }
        shown.append(u'\n');
        break;
      case QChar::ParagraphSeparator:
      case 0xfdd0:  // the text document's start and end of a frame
      case 0xfdd1:
        shown.append(u'\n');
        break;
      default:
        shown.append(QChar(c));
    }
  }
  return shown;
}

// Texts count as equal when they are canonically equivalent.
bool sameText(const QString& a, const QString& b) {
  return a == b ||
         a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace

EditorTextView::EditorTextView(QWidget* parent) : QPlainTextEdit(parent) {}

QString EditorTextView::wholeText() const {
  // Unlike toPlainText, the raw text keeps no-break spaces and line
  // separators; only the blocks' separators need turning into "\n".
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  return text;
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    clearFocus();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

SqlEditor::Coordinator::Coordinator(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit)
    : screen_(std::move(screen)),
      onEdit_(std::move(onEdit)),
      focusRequest_(screen_->focus_editor) {}

void SqlEditor::Coordinator::apply(const std::string& sql) {
  if (!textView_) {
    return;
  }
  const QString text = QString::fromStdString(sql);
  // After the user's own edit the core hands the same text back: the view,
  // its selection and its undo history stay as they are.
  if (sameText(textView_->wholeText(), asShown(text))) {
    return;
  }
  if (textView_->isReadOnly()) {
    return;
  }
  isApplying_ = true;
  // One edit block on the document: undoable like a user's edit, and its one
  // change notification arrives before the block ends.
  QTextCursor cursor(textView_->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text, editorFormat());
  cursor.endEditBlock();
  isApplying_ = false;
}

void SqlEditor::Coordinator::giveUpKeyboard() {
  if (textView_ && textView_->window()->focusWidget() == textView_) {
    textView_->clearFocus();
  }
}

void SqlEditor::Coordinator::textDidChange() {
  if (isApplying_ || !textView_) {
    return;
  }
  // A copy: the owner may hand in a new callback while this one runs.
  const OnEdit onEdit = onEdit_;
  onEdit(textView_->wholeText().toStdString());
}

SqlEditor::SqlEditor(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit, QWidget* parent)
    : QWidget(parent),
      coordinator_(std::make_unique<Coordinator>(std::move(screen), std::move(onEdit))) {
  auto* textView = new EditorTextView;
  connect(textView, &QPlainTextEdit::textChanged, this, [this] { coordinator_->textDidChange(); });

  textView->setFont(editorFont());
  QPalette palette = textView->palette();
  palette.setColor(QPalette::Text, AppColors::kSlate900);
  textView->setPalette(palette);
  textView->setCurrentCharFormat(editorFormat());
  // Drawn on the window's background, with no frame.
  textView->setFrameShape(QFrame::NoFrame);
  textView->viewport()->setAutoFillBackground(false);
  textView->document()->setDocumentMargin(kInset);
  // Wrapped at the visible width, breaking a word longer than a line rather
  // than scrolling sideways.
  textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // SQL is typed as it is: no capitals, completions or corrections offered by
  // an input method.
  textView->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  textView->setFocusPolicy(Qt::ClickFocus);

  container_ = ScrollIndicator::wrap(textView, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(container_);

  coordinator_->textView_ = textView;
  // The text the editor opens with is where its undo history starts.
  textView->setUndoRedoEnabled(false);
  coordinator_->apply(coordinator_->screen_->sql);
  textView->setUndoRedoEnabled(true);
}

SqlEditor::~SqlEditor() {
  // The text view goes first, while the coordinator its notifications reach
  // is still there.
  delete container_;
}

void SqlEditor::setScreen(wire::Shared<wire::QueryScreen> screen, OnEdit onEdit) {
  Coordinator& coordinator = *coordinator_;
  coordinator.screen_ = std::move(screen);
  coordinator.onEdit_ = std::move(onEdit);
  const wire::QueryScreen& shown = *coordinator.screen_;
  coordinator.apply(shown.sql);
  if (coordinator.textView_ && coordinator.focusRequest_ != shown.focus_editor) {
    coordinator.focusRequest_ = shown.focus_editor;
    coordinator.textView_->setFocus(Qt::OtherFocusReason);
  }
  if (shown.editor_hidden) {
    coordinator.giveUpKeyboard();
  }
}

}  // namespace tarvex::shell
