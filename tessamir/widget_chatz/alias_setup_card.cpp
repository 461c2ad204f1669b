#include "tessamir/widget_chatz/alias_setup_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

AliasSetupCard::AliasSetupCard(QString uuid, SomebodyStateUI member, Result onResult, int maxWidth,
                               bool showAliasOptions, QStringList existingAliases, bool cannotClose,
                               QWidget* parent)
    : QWidget(parent),
      _uuid(std::move(uuid)),
      _onResult(std::move(onResult)),
      _showAliasOptions(showAliasOptions),
      _existingAliases(std::move(existingAliases)),
      _field(new QLineEdit(this)),
      _save(new QPushButton(QStringLiteral("Save"), this)) {
  setObjectName(QStringLiteral("alias-setup-card"));
  setMaximumWidth(maxWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(12);

  auto* header = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("Set Alias"), this);
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = KitTheme::current().font(KitTheme::current().textTheme.titleLarge);
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  if (!cannotClose) {
    _close = new QToolButton(this);
    _close->setIcon(KitIcons::close());
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAutoRaise(true);
    connect(_close, &QToolButton::clicked, this, [this] { answer(std::nullopt); });
    header->addWidget(_close);
  }
  layout->addLayout(header);

  // Own alias: the member's current name; another member: the display name given so far.
  const QString current =
      member.alias2 ? *member.alias2 : (member.alias ? *member.alias : member.uuid);
  _field->setText(showAliasOptions ? current : member.alias2.value_or(QString()));
  _field->setPlaceholderText(QStringLiteral("Alias"));
  _field->setMaxLength(kMaxAliasLength);
  layout->addWidget(_field);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(_save);
  layout->addLayout(buttons);

  connect(_field, &QLineEdit::textChanged, this, [this] { _save->setEnabled(aliasValid()); });
  connect(_field, &QLineEdit::returnPressed, _save, &QPushButton::click);
  connect(_save, &QPushButton::clicked, this, [this] {
    if (!aliasValid()) return;
    SomebodyStateUI chosen(_uuid, _field->text().trimmed());
    chosen.avatarColorValue = SomebodyStateUI::generateAvatarColorValue();
    answer(chosen);
  });
  _save->setEnabled(aliasValid());
}

bool AliasSetupCard::aliasValid() const {
  const qsizetype length = _field->text().trimmed().size();
  return length >= 1 && length <= kMaxAliasLength;
}

void AliasSetupCard::answer(const std::optional<SomebodyStateUI>& result) {
  if (_answered) return;
  _answered = true;
  auto onResult = _onResult;  // the answer may remove this card
  if (onResult) onResult(result);
}

}  // namespace tzm
