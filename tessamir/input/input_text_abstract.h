// What every validated input of the edit forms offers: its text controller, a check that gives an
// error text (none when the text is valid), and showing or clearing that error under the field.
#pragma once

#include <QString>
#include <optional>

class QLineEdit;

namespace tzm {

class InputTextAbstract {
 public:
  virtual ~InputTextAbstract() = default;

  virtual QLineEdit* controller() const = 0;
  // Sets the last error text, and gives it.
  virtual std::optional<QString> validate() = 0;
  // Shows the last error text, when there is one.
  virtual void showValidationError() = 0;
  virtual void clearValidationError() = 0;
  // Lets the controller go; a second call does nothing.
  virtual void disposeController() = 0;
};

}  // namespace tzm
