// The kit's standard pieces the screens are assembled from, as static operations: the bottom
// banner, the sheet height, the yes/no dialog, the sheet buttons, the text field. Every text they
// show is plain text.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QIcon>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/widgetz/input_box_w.h"
#include "tessamir/widgetz/sheet_button_w.h"

class QLineEdit;
class QWidget;

namespace tzm {

class StdWidgetz {
 public:
  // Shows one banner at the bottom of the page of `context` for `hold` and returns at once.
  static void showBottomBannerAlertAnimate(
      const QString& text, const QColor& color, AlertSeverity severity, QWidget* context,
      std::chrono::milliseconds hold = std::chrono::seconds(3));

  // A single-line text field over `controller` (which it adopts), with its label and, when set,
  // the error text under it; `obscure` masks the text (secrets such as the relay access token).
  // The window's height less its top inset and 20.
  static int sheetMaxHeight(const QWidget* context);

  // True when the yes button is pressed; false for the no button or any other way out (a barrier
  // tap, the page going away). Note the order: message before title.
  static QCoro::Task<bool> showNoYesDialog(QWidget* context, QString message, QString noLabel,
                                           QString title, QString yesLabel);

  // "Cancel" (outlined, a close icon) and the main button (primary fill, on-primary drawing),
  // equally wide with 16 between. While busy both are fully transparent and ignore taps.
  static QWidget* sheetActionButtons(QWidget* context, bool busy, std::function<void()> cancel,
                                     std::function<void()> main, const QIcon& mainIcon,
                                     const QString& mainLabel);
  static SheetButtonW* sheetSecondaryButton(QWidget* context, const QIcon& icon,
                                            const QString& label, std::function<void()> action,
                                            SheetButtonW::Options options = {});
  static SheetButtonW* flatButtonWidget(const QColor& color, std::function<void()> action,
                                        QWidget* contentRow);
  // A centred row: 30, the icon, 10, the text, 30.
  static QWidget* iconText(const QIcon& icon, const QString& text);

  static InputBoxW* inputBox(QWidget* context, const QString& label, QLineEdit* controller,
                             std::optional<QString> errorText, const QColor& fillColor,
                             const TextStyle& textStyle,
                             KeyboardType keyboardType = KeyboardType::text, bool obscure = false);

 private:
  static SheetButtonW* _sheetButton(QWidget* context, const QIcon& icon, const QString& label,
                                    std::function<void()> action,
                                    std::optional<QColor> backgroundColor = std::nullopt,
                                    std::optional<QColor> foregroundColor = std::nullopt);
};

}  // namespace tzm
