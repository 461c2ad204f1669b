/*
 * Creates an input of the chosen kind and keeps a guarded pointer to it, through which its input
 * interface is found on request. The pointer does not own the input: the layout's parent widget
 * takes it over.
 */
#include "tessamir/input/input_text_factory.h"

#include "tessamir/input/input_text_ip.h"
#include "tessamir/input/input_text_len.h"
#include "tessamir/input/input_text_num.h"

namespace tzm {

InputTextFactory InputTextFactory::length(const QString& label, int minLength, int maxLength,
                                          const TextStyle& textStyle,
                                          std::optional<QColor> fillColor, bool required,
                                          bool obscure, bool maxInclusive) {
  return InputTextFactory(new InputTextLen(label, minLength, maxLength, textStyle, fillColor,
                                           required, obscure, maxInclusive));
}

InputTextFactory InputTextFactory::number(const TextStyle& textStyle) {
  return InputTextFactory(new InputTextNum(textStyle));
}

InputTextFactory InputTextFactory::ip(const TextStyle& textStyle) {
  return InputTextFactory(new InputTextIP(textStyle));
}

InputTextAbstract* InputTextFactory::inputAbstract() const {
  // QWidget and InputTextAbstract are separate bases of the input, so the cast needs the run-time
  // type. A null key gives null.
  return dynamic_cast<InputTextAbstract*>(_key.data());
}

}  // namespace tzm
