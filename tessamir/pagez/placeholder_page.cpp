/*
 * Stacks an optional Close button, an enlarged bold title and an empty layout for subclasses, with
 * equal stretches around the last two so that they stay centred together.
 */
#include "tessamir/pagez/placeholder_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tzm {

PlaceholderPage::PlaceholderPage(const QString& title, std::function<void()> onClose,
                                 QWidget* parent)
    : QWidget(parent), _title(title) {
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  // Without a callback no button is made and _close stays null, so callers of closeButton() must
  // allow for that.
  if (onClose) {
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, [onClose] { onClose(); });
    layout->addWidget(close, 0, Qt::AlignRight);
    _close = close;
  }
  layout->addStretch(1);
  auto* label = new QLabel(title, this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  font.setBold(true);
  label->setFont(font);
  layout->addWidget(label);
  _body = new QVBoxLayout();
  layout->addLayout(_body);
  layout->addStretch(1);
}

}  // namespace tzm
