// A length-limited text input (names, aliases, the relay access token). Lengths count UTF-16 code
// units of the trimmed text; a valid or failing text is written back trimmed. A text of the
// maximum length fails, unless the maximum is inclusive (the chat-space forms' limits).
#pragma once

#include "tessamir/input/input_text_base.h"

namespace tzm {

class InputTextLen : public InputTextBase {
  Q_OBJECT

 public:
  InputTextLen(const QString& label, int minLength, int maxLength, const TextStyle& textStyle,
               std::optional<QColor> fillColor = std::nullopt, bool required = true,
               bool obscure = false, bool maxInclusive = false, QWidget* parent = nullptr);

  std::optional<QString> validate() override;

 private:
  int _min;
  int _max;
  bool _required;
  bool _maxInclusive;
};

}  // namespace tzm
