/*
 * Builds the text entry of a chat in two looks: a growing field in a box with a send button, and a
 * bar that asks to be expanded. When the text or the width changes, the field recounts its wrapped
 * lines, fixes its own height and tells its parent that the size hint has changed. Nothing is sent
 * from here, as user actions end in callbacks set by the owner. Return calls the field's onSubmit
 * and the button calls the box's onSend; these are separate, so an owner that wants both to send
 * has to set both.
 */
#include "tessamir/widget_chatz/chat_composer.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

// ---- field

ChatComposerField::ChatComposerField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("composer-field"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Has to stay the same wrap mode as in countLines, or the counted lines would differ from the
  // ones the editor shows.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  setPlaceholderText(QString());
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  connect(this, &QPlainTextEdit::textChanged, this, [this] { fitLines(); });
  fitLines();
}

// The flag is kept besides the enabled state, so isChatReadOnly stays right when the field is
// disabled for another reason, such as a disabled parent.
void ChatComposerField::setChatReadOnly(bool readOnly) {
  _readOnly = readOnly;
  setEnabled(!readOnly);
}

// The document's margin counts at the top and the bottom. With a line spacing of 17 and a margin
// of 4, one line takes 25 and four take 76, plus the frame's width on both sides.
int ChatComposerField::heightForLines(int lines) const {
  const qreal margin = document()->documentMargin();
  return static_cast<int>(lines * fontMetrics().lineSpacing() + 2 * margin) + 2 * frameWidth();
}

QSize ChatComposerField::sizeHint() const {
  return {QPlainTextEdit::sizeHint().width(), heightForLines(_lines)};
}

// Measures with a layout of its own for each block and stops at kMaxLines, so a long paste isn't
// laid out to its end. With two lines already counted, a paragraph that wraps into five adds only
// two.
int ChatComposerField::countLines() const {
  // A viewport that is still tiny could give zero or less here; the line width has to stay
  // positive.
  const qreal width = std::max<qreal>(1, viewport()->width() - 2 * document()->documentMargin());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid() && lines < kMaxLines;
       block = block.next()) {
    QTextLayout layout(block.text(), font());
    layout.setTextOption(option);
    layout.beginLayout();
    int blockLines = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && lines + blockLines < kMaxLines;
         line = layout.createLine()) {
      line.setLineWidth(width);
      ++blockLines;
    }
    layout.endLayout();
    // An empty paragraph still takes up a line, so "ab\n\n" counts as three.
    lines += std::max(1, blockLines);
  }
  return std::clamp(lines, kMinLines, kMaxLines);
}

void ChatComposerField::fitLines() {
  const int lines = countLines();
  // Ends the recursion: setFixedHeight below can cause a resize, which calls this again. The
  // height is compared too because _lines already starts at 1, and the first call would otherwise
  // return before any height was set.
  if (lines == _lines && height() == heightForLines(lines)) return;
  _lines = lines;
  setFixedHeight(heightForLines(lines));
  updateGeometry();
  // The parent's size hint is computed from visibleLines, so it changes along with the field's and
  // has to be announced one level up as well.
  if (QWidget* parent = parentWidget()) parent->updateGeometry();
}

void ChatComposerField::resizeEvent(QResizeEvent* event) {
  // The base class goes first so that the viewport has its new width before the lines are counted.
  QPlainTextEdit::resizeEvent(event);
  fitLines();
}

void ChatComposerField::keyPressEvent(QKeyEvent* event) {
  // Only a fresh press of the main Return key without Shift sends; the keypad's Enter, repeats
  // and everything else go to the text.
  if (!_readOnly && !event->isAutoRepeat() && event->key() == Qt::Key_Return &&
      !(event->modifiers() & Qt::ShiftModifier)) {
    // The key is used up here even when no onSubmit is set, so Return by itself never adds a line
    // break.
    event->accept();
    if (onSubmit) onSubmit();
    return;
  }
  if (event->key() == Qt::Key_Return && (event->modifiers() & Qt::ShiftModifier)) {
    // A plain line break, not the editor's soft one, so the text sent holds "\n".
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ChatComposerField::focusInEvent(QFocusEvent* event) {
  // The editor handles the change first, so the callback finds it already in its new state.
  QPlainTextEdit::focusInEvent(event);
  if (onFocusChanged) onFocusChanged(true);
}

void ChatComposerField::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (onFocusChanged) onFocusChanged(false);
}

// ---- expanded

ChatComposerExpanded::ChatComposerExpanded(QWidget* parent)
    : QWidget(parent),
      _field(new ChatComposerField(this)),
      _send(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::send), this)) {
  setObjectName(QStringLiteral("composer-expanded"));
  _send->setObjectName(QStringLiteral("composer-send"));
  _send->setFlat(true);
  _send->setFixedSize(kSendSize, kSendSize);
  // onSend is looked up at the tap, not now, so the owner can set or replace it after
  // construction.
  _send->setOnTap([this](QPoint) {
    if (onSend) onSend();
  });
  _field->installEventFilter(this);
}

// Only the button's action is removed. onSend itself is kept, so leaving read-only restores
// sending without the owner setting it again.
void ChatComposerExpanded::setChatReadOnly(bool readOnly) {
  _field->setChatReadOnly(readOnly);
  if (readOnly) {
    _send->setOnTap({});
  } else {
    _send->setOnTap([this](QPoint) {
      if (onSend) onSend();
    });
  }
}

QSize ChatComposerExpanded::sizeHint() const {
  // The taller of button and field decides, plus 12 of vertical room: a 25 high field gives 40 +
  // 12 = 52, a 76 high one gives 88.
  return {300, std::max(kSendSize, _field->heightForLines(_field->visibleLines())) + 12};
}

// The border is painted by this box but depends on the field's focus, so the box has to repaint
// when that changes. The event is only watched and still reaches the field.
bool ChatComposerExpanded::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _field) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        update();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatComposerExpanded::resizeEvent(QResizeEvent*) {
  const int fieldHeight = _field->heightForLines(_field->visibleLines());
  // At a width of 360 the field runs from 16 to 312 and the button starts at 314. In a very narrow
  // box the field's width stops at 0 instead of going negative.
  _field->setGeometry(16, (height() - fieldHeight) / 2, std::max(0, width() - 16 - kSendSize - 8),
                      fieldHeight);
  _send->move(width() - kSendSize - 6, (height() - kSendSize) / 2);
}

void ChatComposerExpanded::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half the height is the limit for the corners: a box 40 high gets 20 instead of 24.
  const qreal radius = std::min<qreal>(kRadius, height() / 2.0);
  if (_field->hasFocus()) {
    painter.setPen(QPen(KitTheme::color(ColorRole::primary), 2));
  } else {
    painter.setPen(Qt::NoPen);
  }
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHighest));
  // The inset of 1 is half the border's width, which keeps the whole stroke inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

// ---- collapsed

ChatComposerCollapsed::ChatComposerCollapsed(QWidget* parent)
    : QWidget(parent),
      _attachOrDown(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::attachFile), this)),
      _keyboard(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::keyboard), this)) {
  setObjectName(QStringLiteral("composer-collapsed"));
  _attachOrDown->setObjectName(QStringLiteral("composer-attach-or-down"));
  _keyboard->setObjectName(QStringLiteral("composer-keyboard"));
  setOnExpand({});
}

// Keeps the keyboard button, the cursor and the bar's own tap in step, so a bar that can't expand
// doesn't look as if it could.
void ChatComposerCollapsed::setOnExpand(std::function<void()> onExpand) {
  _onExpand = std::move(onExpand);
  if (_onExpand) {
    _keyboard->setOnTap([this](QPoint) {
      if (_onExpand) _onExpand();
    });
  } else {
    _keyboard->setOnTap({});
  }
  setCursor(_onExpand ? Qt::IBeamCursor : Qt::ArrowCursor);
}

QSize ChatComposerCollapsed::sizeHint() const {
  return {300, kHeight};
}

void ChatComposerCollapsed::resizeEvent(QResizeEvent*) {
  const int y = (height() - ChatCircleButton::kSize) / 2;
  _attachOrDown->move(5, y);
  _keyboard->move(width() - ChatCircleButton::kSize - 5, y);
}

void ChatComposerCollapsed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = KitTheme::color(ColorRole::surface);
  fill.setAlphaF(0.85f);
  painter.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
  painter.setBrush(fill);
  const qreal radius = height() / 2.0;
  // Half a pixel inwards puts the outline, 1 wide, fully inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void ChatComposerCollapsed::mouseReleaseEvent(QMouseEvent* event) {
  // The release has to be within the bar, so dragging out before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      _onExpand) {
    // Calls a copy, because the callback may itself call setOnExpand and so replace the function
    // while it is running.
    auto expand = _onExpand;
    expand();
  }
}

}  // namespace tzm
