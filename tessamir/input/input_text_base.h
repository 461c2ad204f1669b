// The state every input kind shares: its controller, the last and the shown error text, and the
// field drawn with StdWidgetz::inputBox. An error shown changes only through show and clear, so
// editing the text keeps it until the next validation.
#pragma once

#include <QWidget>

#include "tessamir/input/input_text_abstract.h"
#include "tessamir/theme/tzm_theme.h"
#include "tessamir/widgetz/input_box_w.h"

namespace tzm {

class InputTextBase : public QWidget, public InputTextAbstract {
  Q_OBJECT

 public:
  QLineEdit* controller() const override { return _controller; }
  void showValidationError() override;
  void clearValidationError() override;
  void disposeController() override;

  const std::optional<QString>& lastError() const { return _lastError; }
  std::optional<QString> shownError() const { return _box->errorText(); }
  InputBoxW* box() const { return _box; }

 protected:
  InputTextBase(const QString& label, const TextStyle& textStyle, std::optional<QColor> fillColor,
                KeyboardType keyboardType, bool obscure, QWidget* parent);

  // Records the outcome of a validation and gives it.
  std::optional<QString> settle(std::optional<QString> error);

 private:
  QLineEdit* _controller;
  InputBoxW* _box;
  std::optional<QString> _lastError;
  bool _disposed = false;
};

}  // namespace tzm
