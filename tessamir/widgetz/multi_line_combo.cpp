#include "tessamir/widgetz/multi_line_combo.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

namespace tzm {

MultiLineComboBox::MultiLineComboBox(QWidget* parent) : QComboBox(parent) {
  // The styled delegate lays an entry out as a text layout, line separators included; the
  // combo's own menu delegate sizes every entry to one line.
  setItemDelegate(new QStyledItemDelegate(this));
  view()->setTextElideMode(Qt::ElideRight);
  // Its width comes from the layout, not from its entries' lines laid side by side.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(kMinimumCharacters);
}

int MultiLineComboBox::lineCount() const {
  int most = static_cast<int>(placeholderText().count(QChar::LineSeparator)) + 1;
  for (int i = 0; i < count(); ++i) {
    most = std::max(most, static_cast<int>(itemText(i).count(QChar::LineSeparator)) + 1);
  }
  return most;
}

QSize MultiLineComboBox::grown(QSize oneLine) const {
  return {oneLine.width(), oneLine.height() + (lineCount() - 1) * fontMetrics().lineSpacing()};
}

QSize MultiLineComboBox::sizeHint() const {
  return grown(QComboBox::sizeHint());
}

QSize MultiLineComboBox::minimumSizeHint() const {
  return grown(QComboBox::minimumSizeHint());
}

}  // namespace tzm
