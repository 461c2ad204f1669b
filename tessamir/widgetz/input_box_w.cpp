/*
 * Stacks a label, the caller's line edit and an error line, coloured from the theme that is
 * current at construction. The error label itself holds the error state: its hidden flag separates
 * no error from an empty one.
 */
#include "tessamir/widgetz/input_box_w.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

InputBoxW::InputBoxW(const QString& label, QLineEdit* controller, std::optional<QString> errorText,
                     const QColor& fillColor, const TextStyle& textStyle, KeyboardType keyboardType,
                     bool obscure, QWidget* parent)
    : QWidget(parent), _field(controller), _label(new QLabel(this)), _error(new QLabel(this)) {
  const TzmTheme& theme = KitTheme::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  _label->setTextFormat(Qt::PlainText);
  _label->setText(label);
  const ColorScheme& scheme = theme.colorScheme;
  const QColor labelColor = mutedTextOf(theme);
  _label->setStyleSheet(QStringLiteral("color: %1;").arg(cssRgba(labelColor)));
  layout->addWidget(_label);

  // The box becomes the field's Qt parent, so the caller's line edit is destroyed with the box
  // unless it is moved out first.
  _field->setParent(this);
  _field->setFont(theme.font(textStyle));
  _field->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
  // The hint only steers on-screen keyboards; letters typed on a hardware keyboard are not
  // rejected by it.
  _field->setInputMethodHints(keyboardType == KeyboardType::number ? Qt::ImhDigitsOnly
                                                                   : Qt::ImhNone);
  _field->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 6px; "
                     "padding: 10px 12px; }")
          .arg(cssRgba(fillColor),
               cssRgba(textStyle.color.isValid() ? textStyle.color
                                                 : scheme.color(ColorRole::onSurface))));
  layout->addWidget(_field);

  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(cssRgba(scheme.color(ColorRole::error))));
  layout->addWidget(_error);
  setErrorText(std::move(errorText));
}

std::optional<QString> InputBoxW::errorText() const {
  // isHidden reads the label's own flag. isVisible would also be false while the box is not yet
  // shown, and an error set early would seem absent.
  if (_error->isHidden()) return std::nullopt;
  return _error->text();
}

void InputBoxW::setErrorText(std::optional<QString> text) {
  _error->setText(text.value_or(QString()));
  // An empty but present text keeps the line visible.
  _error->setVisible(text.has_value());
}

}  // namespace tzm
