#include "tessamir/pagez/fatal_error_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tzm {

FatalErrorPage::FatalErrorPage(const QString& errorText, QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  auto* title = new QLabel(QStringLiteral("Startup Failed"), this);
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  font.setBold(true);
  title->setFont(font);
  _text = new QLabel(errorText, this);
  _text->setTextFormat(Qt::PlainText);  // error texts carry paths and peer-made text
  _text->setWordWrap(true);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(_text);
  layout->addStretch();
}

QString FatalErrorPage::errorText() const {
  return _text->text();
}

}  // namespace tzm
