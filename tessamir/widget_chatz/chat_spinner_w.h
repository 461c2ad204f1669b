// A small busy ring: a 270° arc turning once a second in the primary colour, stroke 2.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tzm {

class ChatSpinnerW : public QWidget {
  Q_OBJECT

 public:
  explicit ChatSpinnerW(int size = 20, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* _turn;
};

}  // namespace tzm
