// A card of the profile form: a header row with an icon, a title, an optional subtitle and a
// chevron, which opens and closes the card's body. Collapsed at start.
#pragma once

#include <QWidget>

#include "tessamir/widgetz/kit_icons.h"

class QLabel;
class QVBoxLayout;

namespace tzm {

class ProfileCardW : public QWidget {
  Q_OBJECT

 public:
  ProfileCardW(MaterialGlyph icon, const QString& title, const QString& subtitle,
               QWidget* parent = nullptr);

  QString title() const { return _title; }
  QVBoxLayout* body() const { return _bodyLayout; }
  QWidget* header() const { return _header; }
  bool isExpanded() const { return _expanded; }
  void setExpanded(bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString _title;
  bool _expanded = false;
  QWidget* _header;
  QLabel* _chevron;
  QWidget* _body;
  QVBoxLayout* _bodyLayout;
};

}  // namespace tzm
