// A form's validated inputs in screen order, read, written, validated and released by position.
// Inputs that are not on screen read as empty, ignore writes and count as valid.
#pragma once

#include <QList>

#include "tessamir/input/input_text_factory.h"

namespace tzm {

class InputFormManager {
 public:
  void add(InputTextFactory input) { _inputs << std::move(input); }
  qsizetype size() const { return _inputs.size(); }

  QList<QWidget*> widgets() const;
  QList<InputTextAbstract*> inputs() const;

  QString getValue(qsizetype position) const;
  void setValue(qsizetype position, const QString& text);
  // Validates every input on screen, showing or clearing each one's error: all errors show at once.
  bool validateAll();
  void dispose();

 private:
  InputTextAbstract* at(qsizetype position) const;

  QList<InputTextFactory> _inputs;
};

}  // namespace tzm
