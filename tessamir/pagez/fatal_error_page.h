// Shown instead of the first page when start-up failed: "Startup Failed" and the fatal error text
// (the data directory in use and the error).
#pragma once

#include <QWidget>

class QLabel;

namespace tzm {

class FatalErrorPage final : public QWidget {
  Q_OBJECT

 public:
  explicit FatalErrorPage(const QString& errorText, QWidget* parent = nullptr);

  QString errorText() const;

 private:
  QLabel* _text;
};

}  // namespace tzm
