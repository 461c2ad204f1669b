// The kit's standard pieces the screens are assembled from, as static operations: the bottom
// banner, the sheet height, the yes/no dialog, the sheet buttons, the text field.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace tzm {

class StdWidgetz {
 public:
  // Shows one banner at the bottom of the page of `context` and returns at once.
  static void showBottomBannerAlertAnimate(const QString& text, const QColor& color,
                                           QWidget* context);
};

}  // namespace tzm
