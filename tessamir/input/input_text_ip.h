// The host input: an IPv4 address or a host name of two or more labels. Its text is checked
// trimmed and left as typed.
#pragma once

#include "tessamir/input/input_text_base.h"

namespace tzm {

class InputTextIP : public InputTextBase {
  Q_OBJECT

 public:
  explicit InputTextIP(const TextStyle& textStyle, QWidget* parent = nullptr);

  std::optional<QString> validate() override;

  static bool isValidHost(const QString& trimmed);
};

}  // namespace tzm
