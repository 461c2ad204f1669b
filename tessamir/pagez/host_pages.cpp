/*
 * Builds a simple page with a Close button at the top right and its title centred in the space
 * below; pressing Close runs the given callback, or does nothing if there is none.
 */
#include "tessamir/pagez/host_pages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tzm {

EmbeddedPlaceholder::EmbeddedPlaceholder(const QString& title, std::function<void()> onClose,
                                         QWidget* parent)
    : QWidget(parent), _title(title) {
  auto* layout = new QVBoxLayout(this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, [onClose] {
    if (onClose) onClose();
  });
  layout->addWidget(close, 0, Qt::AlignRight);
  auto* label = new QLabel(title, this);
  // Keeps a title that contains markup from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addStretch(1);
  _close = close;
}

}  // namespace tzm
