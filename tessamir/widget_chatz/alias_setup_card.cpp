/*
 * Builds the alias form once in the constructor and afterwards drives it from a few state fields.
 * Clicks, typing and focus change the selected option, the editing flag or the text, and
 * _refresh() then derives the radios, error and buttons from them. Save and Enter pass through
 * _submit(), which turns the selected option into a record; the ways out pass through _canExit().
 * Both paths end in _answer(), which lets a single result through. Code that changes the state
 * must call _refresh() itself, except for the field's text, whose change signal does so.
 */
#include "tessamir/widget_chatz/alias_setup_card.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/data/somebody_data.h"

namespace tzm {

namespace {

constexpr int kAvatarSize = 32;
constexpr int kIconSize = 24;

// A QLabel guesses the format of its text by default; plain text keeps anything that looks like
// markup from being rendered.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QString AliasSetupCard::currentName(const SomebodyStateUI& member) {
  if (member.alias2) return *member.alias2;
  if (member.alias) return *member.alias;
  return member.uuid;
}

AliasSetupCard::AliasSetupCard(QString uuid, SomebodyStateUI member, Result onResult, int maxWidth,
                               bool showAliasOptions, QStringList existingAliases, bool cannotClose,
                               QWidget* parent)
    : QWidget(parent),
      _uuid(std::move(uuid)),
      _member(std::move(member)),
      _onResult(std::move(onResult)),
      _showAliasOptions(showAliasOptions),
      _existingAliases(std::move(existingAliases)),
      _cannotClose(cannotClose),
      _scroll(new QScrollArea(this)),
      _body(new QWidget()),
      _field(new QLineEdit(_body)),
      _error(plainLabel(kAliasError, _body)),
      _cancel(new QPushButton(QStringLiteral("Cancel"), _body)),
      _save(new QPushButton(QStringLiteral("Save"), _body)),
      _closeFooter(new QPushButton(QStringLiteral("Close"), _body)) {
  setObjectName(QStringLiteral("alias-setup-card"));
  setMaximumWidth(maxWidth);

  // initState
  _field->setText(_showAliasOptions ? currentName(_member) : _member.alias2.value_or(QString()));
  // Own-alias mode is in editing from the start, and nothing in the card takes it out again.
  _isEditing = _showAliasOptions;
  _suggestedAlias = SomebodyData::getRandoAlias();
  _cuidAlias = _uuid;
  // A combo box shows its first entry once filled, so the stored choice starts on the same one.
  // Saving without opening the list then gives the alias on display.
  if (!_existingAliases.isEmpty()) _selectedDropdownAlias = _existingAliases.first();
  if (_showAliasOptions) {
    _selectedOption = _existingAliases.isEmpty() ? AliasOption::input : AliasOption::dropdown;
  } else {
    _selectedOption = AliasOption::input;
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The body follows the viewport's width, as there is no horizontal bar to reach anything beyond
  // it; content that is too tall scrolls.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidget(_body);
  _scroll->viewport()->setAutoFillBackground(false);
  _body->setAutoFillBackground(false);
  outer->addWidget(_scroll);

  auto* layout = new QVBoxLayout(_body);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout();
  auto* avatar = new QLabel(_body);
  avatar->setPixmap(
      KitIcons::tinted(MaterialGlyph::person, kAvatarSize, KitTheme::color(ColorRole::primary)));
  header->addWidget(avatar);
  auto* title = plainLabel(QStringLiteral("Set Alias"), _body);
  QFont titleFont = KitTheme::current().font(KitTheme::current().textTheme.titleLarge);
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  // Without this button _close stays null, so later uses must check it.
  if (!_cannotClose) {
    _close = new QToolButton(_body);
    _close->setIcon(KitIcons::onSurface(KitIcons::close()));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAccessibleName(QStringLiteral("Close"));
    _close->setAutoRaise(true);
    connect(_close, &QToolButton::clicked, this, [this] {
      if (_canExit()) _answer(std::nullopt);
    });
    header->addWidget(_close);
  }
  layout->addLayout(header);

  // The group is exclusive: checking one radio unchecks the others, so _refresh() has to set only
  // the selected one.
  auto* group = new QButtonGroup(this);
  auto addChoice = [&](AliasOption option, QWidget* content) {
    auto* row = new QHBoxLayout();
    auto* radio = new QRadioButton(_body);
    radio->setAccessibleName(content->accessibleName());
    group->addButton(radio);
    // The option's enum value is the array index, so it must stay within 0 to 3. Options that are
    // not added keep a null entry.
    _radios[static_cast<int>(option)] = radio;
    // clicked comes from the person and not from setChecked(), so _refresh() can check a radio
    // without coming back here.
    connect(radio, &QRadioButton::clicked, this, [this, option] { _select(option); });
    row->addWidget(radio, 0, Qt::AlignTop);
    row->addWidget(content, 1);
    layout->addLayout(row);
  };

  if (_showAliasOptions) {
    if (!_existingAliases.isEmpty()) {
      _dropdown = new QComboBox(_body);
      _dropdown->setAccessibleName(QStringLiteral("Use existing alias"));
      _dropdown->setToolTip(QStringLiteral("Use existing alias"));
      // The width hint rests on the minimum of 8 characters and not on the longest entry, so a
      // long alias does not widen the card.
      _dropdown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      _dropdown->setMinimumContentsLength(8);
      _dropdown->view()->setTextElideMode(Qt::ElideRight);
      // Peer-chosen names: one line each, never markup.
      for (const QString& alias : _existingAliases) {
        QString line = alias;
        line.replace(u'\n', u' ');
        // The entry shows the flattened line but carries the alias unchanged as its data: "a", a
        // line break and "b" appears as "a b" and is still saved with its break.
        _dropdown->addItem(line, alias);
      }
      auto* box = new QWidget(_body);
      box->setAccessibleName(QStringLiteral("Use existing alias"));
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(2);
      column->addWidget(plainLabel(QStringLiteral("Use existing alias"), box));
      column->addWidget(_dropdown);
      // activated also fires when the current entry is picked again, so opening the list and
      // confirming its choice is enough to select this option.
      connect(_dropdown, &QComboBox::activated, this, [this](int index) {
        _selectedDropdownAlias = _dropdown->itemData(index).toString();
        _select(AliasOption::dropdown);
      });
      addChoice(AliasOption::dropdown, box);
    }
  } else {
    // Member mode uses the dropdown option for the member's own alias, shown as a label.
    // _canSave() and _submit() therefore read this option differently in each mode.
    auto* own = new ElidedLabel(_member.alias.value_or(QString()), _body);
    own->setAccessibleName(QStringLiteral("Own alias"));
    addChoice(AliasOption::dropdown, own);
  }

  auto* inputBox = new QWidget(_body);
  inputBox->setAccessibleName(QStringLiteral("Alias"));
  auto* inputColumn = new QVBoxLayout(inputBox);
  inputColumn->setContentsMargins(0, 0, 0, 0);
  inputColumn->setSpacing(2);
  _field->setParent(inputBox);
  _field->setPlaceholderText(QStringLiteral("Alias"));
  _field->setAccessibleName(QStringLiteral("Alias"));
  _field->setMaxLength(kMaxAliasLength);
  _field->installEventFilter(this);
  inputColumn->addWidget(_field);
  _error->setParent(inputBox);
  QPalette errorPalette = _error->palette();
  errorPalette.setColor(QPalette::WindowText, KitTheme::color(ColorRole::error));
  _error->setPalette(errorPalette);
  // The card keeps its height while the error comes and goes.
  QSizePolicy keep = _error->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  _error->setSizePolicy(keep);
  inputColumn->addWidget(_error);
  addChoice(AliasOption::input, inputBox);

  if (_showAliasOptions) {
    auto* randomBox = new QWidget(_body);
    randomBox->setAccessibleName(QStringLiteral("Random alias"));
    auto* randomRow = new QHBoxLayout(randomBox);
    randomRow->setContentsMargins(0, 0, 0, 0);
    _suggestion = plainLabel(_suggestedAlias, randomBox);
    randomRow->addWidget(_suggestion, 1);
    _regenerate = new QToolButton(randomBox);
    _regenerate->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::refresh, kIconSize,
                                                KitTheme::color(ColorRole::onSurface))));
    _regenerate->setToolTip(QStringLiteral("Regenerate"));
    _regenerate->setAccessibleName(QStringLiteral("Regenerate"));
    _regenerate->setAutoRaise(true);
    // Replaces the suggestion and its label together, since _submit() saves the stored string. The
    // selected option stays as it was.
    connect(_regenerate, &QToolButton::clicked, this, [this] {
      _suggestedAlias = SomebodyData::getRandoAlias();
      _suggestion->setText(_suggestedAlias);
    });
    randomRow->addWidget(_regenerate);
    addChoice(AliasOption::random, randomBox);

    auto* cuid = new ElidedLabel(_cuidAlias, _body);
    cuid->setAccessibleName(QStringLiteral("Member id"));
    addChoice(AliasOption::cuid, cuid);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(_cancel);
  buttons->addWidget(_save);
  buttons->addWidget(_closeFooter);
  layout->addLayout(buttons);
  _save->setDefault(true);
  _cancel->setFlat(true);

  // Connected after the first setText(), so no refresh runs on a half-built card; the call at the
  // end of the constructor sets the first state.
  connect(_field, &QLineEdit::textChanged, this, [this] { _refresh(); });
  connect(_field, &QLineEdit::returnPressed, this, [this] {
    if (_canSave()) _submit();
  });
  connect(_save, &QPushButton::clicked, this, [this] { _submit(); });
  connect(_cancel, &QPushButton::clicked, this, [this] { _cancelEdit(); });
  connect(_closeFooter, &QPushButton::clicked, this, [this] {
    if (_canExit()) _answer(std::nullopt);
  });
  _refresh();
}

AliasSetupCard::~AliasSetupCard() {
  // The field is a child and is deleted by the base class's destructor, after this card's own
  // members are gone. Its late events must not reach the filter.
  _field->removeEventFilter(this);
}

QRadioButton* AliasSetupCard::radio(AliasOption option) const {
  return _radios[static_cast<int>(option)];
}

bool AliasSetupCard::_aliasValid() const {
  // Only the trimmed text counts, which is also what gets saved: " Ann " has length 3, and three
  // spaces have length 0 and are invalid.
  const qsizetype length = _field->text().trimmed().size();
  return length >= 1 && length <= kMaxAliasLength;
}

bool AliasSetupCard::_canSave() const {
  switch (_selectedOption) {
    case AliasOption::input:
      return _aliasValid();
    case AliasOption::dropdown:
      // Another member without an alias of its own offers an empty text: nothing to store.
      if (!_showAliasOptions) return !_member.alias.value_or(QString()).trimmed().isEmpty();
      // In own-alias mode this option is offered only with existing aliases, and then one is
      // preselected.
      return true;
    case AliasOption::random:
    case AliasOption::cuid:
      return true;
  }
  return false;
}

bool AliasSetupCard::_canExit() const {
  // A member with a name may be left as is. The name is empty when the first value present is
  // empty: an alias2 of "" blocks the exit even beside an alias "Ann". The card then closes only
  // while the selected option could supply a name.
  if (!currentName(_member).isEmpty()) return true;
  switch (_selectedOption) {
    case AliasOption::random:
    case AliasOption::cuid:
      return true;
    case AliasOption::input:
      return _aliasValid();
    case AliasOption::dropdown:
      return _selectedDropdownAlias.has_value();
  }
  return false;
}

void AliasSetupCard::_select(AliasOption option) {
  _selectedOption = option;
  // In member mode a choice is an edit, as typing is: Save and Cancel show for it.
  if (!_showAliasOptions) _isEditing = true;
  _refresh();
}

void AliasSetupCard::_submit() {
  // Checked here again, so that the outcome does not depend on the button's state and a second
  // click after an answer does nothing.
  if (_answered || !_canSave()) return;
  QString alias;
  switch (_selectedOption) {
    case AliasOption::dropdown:
      if (_showAliasOptions) {
        if (!_selectedDropdownAlias) return;
        alias = *_selectedDropdownAlias;
      } else {
        alias = _member.alias.value_or(QString());
      }
      break;
    case AliasOption::input:
      if (!_aliasValid()) return;
      alias = _field->text().trimmed();
      break;
    case AliasOption::random:
      alias = _suggestedAlias;
      break;
    case AliasOption::cuid:
      alias = _cuidAlias;
      break;
  }
  // The record is built from the uuid and the chosen alias alone; the member passed in is not
  // modified.
  SomebodyStateUI chosen(_uuid, alias);
  chosen.avatarColorValue = SomebodyStateUI::generateAvatarColorValue();
  _answer(chosen);
}

void AliasSetupCard::_cancelEdit() {
  if (!_canExit()) return;
  if (_showAliasOptions) {
    _answer(std::nullopt);
    return;
  }
  // Cleared before setText(), whose change signal already runs _refresh() and must find the card
  // outside editing.
  _isEditing = false;
  _field->setText(currentName(_member));
  // Editing is entered by a FocusIn event, so the field has to lose the focus for the next click
  // in it to raise one.
  _field->clearFocus();
  _refresh();
}

void AliasSetupCard::_answer(const std::optional<SomebodyStateUI>& result) {
  if (_answered) return;
  // Set before the callback runs, so an answer triggered from within it is dropped.
  _answered = true;
  auto onResult = _onResult;  // the answer may remove this card
  if (onResult) onResult(result);
}

void AliasSetupCard::_refresh() {
  if (QRadioButton* r = radio(_selectedOption)) r->setChecked(true);
  // The field holds at most 128 characters, so in practice the error appears for text made of
  // blanks only. An empty field shows no error, though it cannot be saved.
  _error->setVisible(!_field->text().isEmpty() && !_aliasValid());
  const bool canExit = _canExit();
  const bool canSave = _canSave();
  if (_close) _close->setEnabled(canExit);
  // A card that cannot be closed shows Save alone. Otherwise own-alias mode, and member mode while
  // editing, show Cancel and Save, and member mode outside editing shows the footer's Close alone.
  const bool editButtons = !_cannotClose && (_showAliasOptions || _isEditing);
  _cancel->setVisible(editButtons);
  _cancel->setEnabled(canExit);
  _save->setVisible(_cannotClose || editButtons);
  _save->setEnabled(canSave);
  _closeFooter->setVisible(!_cannotClose && !editButtons);
  _closeFooter->setEnabled(canExit);
  updateGeometry();
}

bool AliasSetupCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _field) {
    // Entering the field by mouse, Tab or code selects the typed alias. The event is not consumed,
    // so the field still handles it.
    if (event->type() == QEvent::FocusIn) {
      _isEditing = true;
      _selectedOption = AliasOption::input;
      _refresh();
    } else if (event->type() == QEvent::ShortcutOverride) {
      // A space belongs to the text, never to a shortcut of the card or the page.
      auto* key = static_cast<QKeyEvent*>(event);
      // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press. A space
      // with a modifier is left to the shortcuts.
      if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) key->accept();
    }
  }
  return QWidget::eventFilter(watched, event);
}

QSize AliasSetupCard::sizeHint() const {
  // Measured on the body, as the scroll area's own hint does not follow its content in full. In a
  // window 600 high the card asks for at most 480 and scrolls the rest; a card that is its own
  // window has no such limit.
  QSize hint = _body->sizeHint();
  if (const QWidget* w = window(); w && w != this) {
    hint.setHeight(std::min(hint.height(), static_cast<int>(kMaxHeightShare * w->height())));
  }
  return hint.boundedTo(QSize(maximumWidth(), QWIDGETSIZE_MAX));
}

}  // namespace tzm
