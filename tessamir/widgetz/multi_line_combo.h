// A combo box whose entries may hold more than one line (a relay's name, then its host and port,
// split by QChar::LineSeparator): the closed box and each entry of the list it opens are as tall
// as their lines. A plain combo lays out one line and cuts the rest top and bottom.
#pragma once

#include <QComboBox>

namespace tzm {

class MultiLineComboBox final : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kMinimumCharacters = 12;

  explicit MultiLineComboBox(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  // The most lines any entry (or the placeholder) has.
  int lineCount() const;
  QSize grown(QSize oneLine) const;
};

}  // namespace tzm
