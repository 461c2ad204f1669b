#include "tessamir/pagez/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tzm {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent), _title(title) {
  setAutoFillBackground(true);
  auto* label = new QLabel(title, this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  font.setBold(true);
  label->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
}

}  // namespace tzm
