// The standard question dialog: a title, the message, a text button with the no label and a tonal
// button with the yes label. Both texts are plain text.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tzm {

class NoYesDialogW : public QWidget {
  Q_OBJECT

 public:
  NoYesDialogW(const QString& title, const QString& message, const QString& noLabel,
               const QString& yesLabel, QWidget* parent = nullptr);

  QLabel* titleView() const { return _title; }
  QLabel* messageView() const { return _message; }
  QPushButton* noButton() const { return _no; }
  QPushButton* yesButton() const { return _yes; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _message;
  QPushButton* _no;
  QPushButton* _yes;
};

}  // namespace tzm
