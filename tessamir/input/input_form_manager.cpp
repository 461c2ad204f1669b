/*
 * Maps form positions to inputs and passes reads, writes, validation and release on to them. The
 * form stores guarded keys, not the inputs, so each call looks its input up again and gets null
 * for a deleted one.
 */
#include "tessamir/input/input_form_manager.h"

#include <QLineEdit>

namespace tzm {

// A deleted input stays in the list as null, which keeps the indexes equal to the form's
// positions.
QList<QWidget*> InputFormManager::widgets() const {
  QList<QWidget*> list;
  for (const InputTextFactory& input : _inputs) list << input.widget();
  return list;
}

QList<InputTextAbstract*> InputFormManager::inputs() const {
  QList<InputTextAbstract*> list;
  for (const InputTextFactory& input : _inputs) list << input.inputAbstract();
  return list;
}

InputTextAbstract* InputFormManager::at(qsizetype position) const {
  if (position < 0 || position >= _inputs.size()) return nullptr;
  return _inputs[position].inputAbstract();
}

QString InputFormManager::getValue(qsizetype position) const {
  InputTextAbstract* input = at(position);
  return input ? input->controller()->text() : QString();
}

void InputFormManager::setValue(qsizetype position, const QString& text) {
  if (InputTextAbstract* input = at(position)) input->controller()->setText(text);
}

// A validate() result that holds a text means failure. The loop does not stop there, so later
// inputs get checked too.
bool InputFormManager::validateAll() {
  bool valid = true;
  for (const InputTextFactory& entry : _inputs) {
    InputTextAbstract* input = entry.inputAbstract();
    if (!input) continue;
    if (input->validate()) {
      input->showValidationError();
      valid = false;
    } else {
      input->clearValidationError();
    }
  }
  return valid;
}

void InputFormManager::dispose() {
  for (const InputTextFactory& entry : _inputs) {
    if (InputTextAbstract* input = entry.inputAbstract()) input->disposeController();
  }
}

}  // namespace tzm
