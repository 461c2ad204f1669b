/*
 * Builds the labelled field around a text controller and keeps two error states apart: the last
 * outcome, stored by settle(), and the text drawn in the box. A subclass's validate() ends in
 * settle(), and the caller then shows or clears the error.
 */
#include "tessamir/input/input_text_base.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"

namespace tzm {

InputTextBase::InputTextBase(const QString& label, const TextStyle& textStyle,
                             std::optional<QColor> fillColor, KeyboardType keyboardType,
                             bool obscure, QWidget* parent)
    : QWidget(parent), _controller(new QLineEdit()) {
  const QColor fill = fillColor.value_or(KitTheme::color(ColorRole::surfaceContainerHighest));
  _box = StdWidgetz::inputBox(this, label, _controller, std::nullopt, fill, textStyle, keyboardType,
                              obscure);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_box);
}

void InputTextBase::showValidationError() {
  // Without a last error this leaves the box alone, so a passed validation needs
  // clearValidationError() to remove an older text.
  if (_lastError) _box->setErrorText(_lastError);
}

void InputTextBase::clearValidationError() {
  _box->setErrorText(std::nullopt);
}

void InputTextBase::disposeController() {
  // The field is a child of this input and is freed with it: nothing is left to release early.
  _disposed = true;
}

// Stores and returns in one step, so validate() and lastError() agree.
std::optional<QString> InputTextBase::settle(std::optional<QString> error) {
  _lastError = std::move(error);
  return _lastError;
}

}  // namespace tzm
