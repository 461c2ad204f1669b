// An on/off switch in the Material look: a rounded track, filled in the primary colour while on,
// with its thumb at the end of its state. A disabled switch is drawn faded and ignores taps.
#pragma once

#include <QAbstractButton>

namespace tzm {

class SwitchW : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SwitchW(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {52, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tzm
