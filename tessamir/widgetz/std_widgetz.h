// The kit's standard pieces the screens are assembled from, as static operations: the bottom
// banner, the sheet height, the yes/no dialog, the sheet buttons, the text field.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/widgetz/input_box_w.h"

class QLineEdit;
class QWidget;

namespace tzm {

class StdWidgetz {
 public:
  // Shows one banner at the bottom of the page of `context` and returns at once.
  static void showBottomBannerAlertAnimate(const QString& text, const QColor& color,
                                           QWidget* context);

  // A single-line text field over `controller` (which it adopts), with its label and, when set,
  // the error text under it; `obscure` masks the text (secrets such as the relay access token).
  static InputBoxW* inputBox(QWidget* context, const QString& label, QLineEdit* controller,
                             std::optional<QString> errorText, const QColor& fillColor,
                             const TextStyle& textStyle,
                             KeyboardType keyboardType = KeyboardType::text, bool obscure = false);
};

}  // namespace tzm
