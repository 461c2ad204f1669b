// The kit's single-line text field: a label, the field filled with a colour (corner radius 6, no
// border line) and, when set, an error text under it. Label and error are plain text. The field
// is the text controller the caller gives; the box shows it and does not own its text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

enum class KeyboardType { text, number };

class InputBoxW : public QWidget {
  Q_OBJECT

 public:
  InputBoxW(const QString& label, QLineEdit* controller, std::optional<QString> errorText,
            const QColor& fillColor, const TextStyle& textStyle,
            KeyboardType keyboardType = KeyboardType::text, bool obscure = false,
            QWidget* parent = nullptr);

  QLineEdit* field() const { return _field; }
  QLabel* labelView() const { return _label; }
  QLabel* errorView() const { return _error; }
  std::optional<QString> errorText() const;
  void setErrorText(std::optional<QString> text);

 private:
  QPointer<QLineEdit> _field;
  QLabel* _label;
  QLabel* _error;
};

}  // namespace tzm
