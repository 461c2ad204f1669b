// A count badge: a filled circle with its text centred in bold.
#pragma once

#include <QColor>
#include <QWidget>

namespace tzm {

class CircleBadge : public QWidget {
  Q_OBJECT

 public:
  CircleBadge(QString text, QColor fillColor, QColor textColor, int diameter, int fontSize,
              QWidget* parent = nullptr);

  const QString& text() const { return _text; }
  QSize sizeHint() const override { return QSize(_diameter, _diameter); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  QColor _fill;
  QColor _textColor;
  int _diameter;
  int _fontSize;
};

}  // namespace tzm
