// The app bar's relay sync spinner, as a stand-in: an empty slot until the relay screens bring it.
#pragma once

#include <QWidget>

namespace tzm {

class RelaySyncSpinnerW final : public QWidget {
  Q_OBJECT

 public:
  explicit RelaySyncSpinnerW(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("relaySyncSpinner"));
    setFixedSize(0, 0);
  }
};

}  // namespace tzm
