// One input of a form and the key its live state is reached by: the state is the input while it
// is on screen, and none once it is gone.
//
//   InputFormManager form;
//   form.add(InputTextFactory::length("Name", 3, 128, style));
//   form.add(InputTextFactory::number(style));
#pragma once

#include <QPointer>
#include <QWidget>

#include "tessamir/input/input_text_abstract.h"
#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class InputTextFactory {
 public:
  static InputTextFactory length(const QString& label, int minLength, int maxLength,
                                 const TextStyle& textStyle,
                                 std::optional<QColor> fillColor = std::nullopt,
                                 bool required = true, bool obscure = false,
                                 bool maxInclusive = false);
  static InputTextFactory number(const TextStyle& textStyle);
  static InputTextFactory ip(const TextStyle& textStyle);

  // The input view, for the form to lay out; none once it is gone.
  QWidget* widget() const { return _key; }
  // The input's live state while it is on screen.
  InputTextAbstract* inputAbstract() const;

 private:
  explicit InputTextFactory(QWidget* input) : _key(input) {}

  QPointer<QWidget> _key;
};

}  // namespace tzm
