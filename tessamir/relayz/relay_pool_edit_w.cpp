/*
 * Shows a form that creates a pool or changes an existing one. The edits live in _selectedMode,
 * _relayList and the form manager's name field, and a save builds a new RelayPoolData from them
 * and hands it to AppActionsUI. Every change to the relay list goes through rebuildRelays, which
 * draws the heading, the order list and the add row afresh from _relayList. Saving is a coroutine:
 * setSaving locks the form, the add or update call is awaited, and the sheet closes on success.
 * The form may be deleted during an await, so the code after it works through a QPointer.
 */
#include "tessamir/relayz/relay_pool_edit_w.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/input/input_text_factory.h"
#include "tessamir/relayz/relay_order_list_w.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_order.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/multi_line_combo.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kNameMin = 3;
constexpr int kNameMax = 128;
// This is the order of the dropdown's entries. A mode left out could not be chosen, and a pool
// that has it would show the placeholder, since findData then gives -1.
constexpr RelayMode kModes[] = {RelayMode::single, RelayMode::mirror, RelayMode::multi,
                                RelayMode::split,  RelayMode::backup, RelayMode::random};

// Deletion is deferred because the rebuild is often started by a widget in this very layout, such
// as the add button, whose click handler is still running.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // A nested layout is its own item: its contents are cleared first, as widgets in inner rows
    // would otherwise stay behind, and the delete below then frees the layout itself.
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

}  // namespace

RelayPoolEditW::RelayPoolEditW(std::shared_ptr<RelayPoolUI> pool, bool editMode,
                               std::function<void()> onClose,
                               std::function<void()> onRequestAddRelay, QWidget* parent)
    : QWidget(parent),
      _pool(std::move(pool)),
      _editMode(editMode),
      _onClose(std::move(onClose)),
      _onRequestAddRelay(std::move(onRequestAddRelay)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("relay-pool-edit"));
  setMaximumWidth(kMaxWidth);
  // A pool passed without editMode lends only its mode. With editMode but no pool the relay list
  // starts empty, and a save creates a pool.
  if (_pool) _selectedMode = _pool->relayPoolData->relayMode;
  if (_editMode && _pool) _relayList = poolorder::editOrder(*_pool->relayPoolData);

  const TzmTheme& theme = KitTheme::current();
  _layout->setContentsMargins(16, 16, 16, 16);
  _layout->setSpacing(12);
  QLabel* title = KitLabels::text(
      _editMode ? QStringLiteral("Edit Relay Pool") : QStringLiteral("Add Relay Pool"), this,
      KitLabels::bold(theme.textTheme.titleLarge), theme.color(ColorRole::onSurface));
  title->setAlignment(Qt::AlignCenter);
  _layout->addWidget(title);

  const TextStyle inputStyle = KitLabels::sized(theme.textTheme.bodyLarge, 16);
  _formManager.add(
      InputTextFactory::length(QStringLiteral("Pool Name"), kNameMin, kNameMax, inputStyle,
                               theme.color(ColorRole::surfaceContainerLowest), true, false, true));
  _form = new QWidget();
  _form->setObjectName(QStringLiteral("relay-pool-form"));
  auto* column = new QVBoxLayout(_form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QWidget* input : _formManager.widgets()) {
    input->setParent(_form);
    column->addWidget(input);
  }
  column->addSpacing(10);

  _modeDropdown = new QComboBox(_form);
  _modeDropdown->setObjectName(QStringLiteral("mode-dropdown"));
  _modeDropdown->setPlaceholderText(QStringLiteral("Select Relay Mode"));
  for (RelayMode mode : kModes) {
    _modeDropdown->addItem(pooldetails::modeLabel(mode), static_cast<int>(mode));
  }
  _modeDropdown->setCurrentIndex(_modeDropdown->findData(static_cast<int>(_selectedMode)));
  // The activated signal comes only from a choice by the user, so the setCurrentIndex call in
  // selectMode does not lead back here.
  connect(_modeDropdown, &QComboBox::activated, this, [this](int index) {
    selectMode(static_cast<RelayMode>(_modeDropdown->itemData(index).toInt()));
  });
  column->addWidget(_modeDropdown);
  column->addSpacing(16);

  _relaysHeading = new QWidget(_form);
  column->addWidget(_relaysHeading);
  column->addSpacing(8);
  _relaysBox = new QWidget(_form);
  _relaysBoxLayout = new QVBoxLayout(_relaysBox);
  _relaysBoxLayout->setContentsMargins(0, 0, 0, 0);
  _relaysBoxLayout->setSpacing(8);
  column->addWidget(_relaysBox);
  // The scroll area is made after this first call; the checks on _scroll in rebuildRelays let it
  // skip the scroll position and the geometry update.
  rebuildRelays();

  _scroll = SheetScrollBody::wrap(_form, this);
  _layout->addWidget(_scroll, 1);
  rebuildActionButtons();

  // After the first frame, as the input is then on screen.
  const QString name = _editMode && _pool ? _pool->relayPoolData->name : QString();
  // The name is captured by value, as the lambda runs after the constructor has returned.
  uiSingleShot(std::chrono::milliseconds(0), this,
               [this, name] { _formManager.setValue(0, name); });
}

// Runs while the form and its inputs can still be alive, because QWidget deletes its children only
// after this body.
RelayPoolEditW::~RelayPoolEditW() {
  _formManager.dispose();
}

int RelayPoolEditW::heightForWidth(int width) const {
  return SheetScrollBody::heightForWidth(_layout, _scroll, width);
}

QSize RelayPoolEditW::sizeHint() const {
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

void RelayPoolEditW::selectMode(RelayMode mode) {
  _selectedMode = mode;
  _modeDropdown->setCurrentIndex(_modeDropdown->findData(static_cast<int>(mode)));
}

// Called from the order list's own callback. The rebuild replaces that list, which therefore has
// to outlive the call; clearLayout sees to that by deferring the deletion.
void RelayPoolEditW::moveRelay(int oldIndex, int dropIndex) {
  _relayList = poolorder::moved(_relayList, oldIndex, dropIndex);
  rebuildRelays();
}

void RelayPoolEditW::removeRelay(qint64 relayDbid) {
  _relayList.removeAll(relayDbid);
  rebuildRelays();
}

// No value clears the choice and disables the add button.
void RelayPoolEditW::selectRelay(std::optional<qint64> relayDbid) {
  _selectedRelay = relayDbid;
  if (_addRelayButton) _addRelayButton->setEnabled(_selectedRelay.has_value());
}

// The chosen relay goes to the end: 7 added to 4, 9 gives 4, 9, 7. An id already in the list is
// not added twice, which keeps one row per relay.
void RelayPoolEditW::addSelectedRelay() {
  if (!_selectedRelay) return;
  if (!_relayList.contains(*_selectedRelay)) _relayList.append(*_selectedRelay);
  _selectedRelay.reset();
  rebuildRelays();
}

// Lets relays that have entered the registry since the last build appear in the dropdown. The
// edited order is kept, but a choice made in the dropdown and not yet added is lost.
void RelayPoolEditW::refreshRelays() {
  rebuildRelays();
}

void RelayPoolEditW::rebuildRelays() {
  const TzmTheme& theme = KitTheme::current();
  // Read before anything is removed, as the rebuild changes the scroll range; the position is put
  // back at the end.
  const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
  // A widget can hold only one layout, so the old one has to go before the new one is made. On the
  // first run there is none and the delete does nothing. The labels survive their layout and are
  // removed in the loop below.
  delete _relaysHeading->layout();
  for (QWidget* child : _relaysHeading->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  auto* heading = new QVBoxLayout(_relaysHeading);
  heading->setContentsMargins(0, 0, 0, 0);
  heading->setSpacing(4);
  QLabel* count = KitLabels::text(
      QStringLiteral("Current Relays (") + QString::number(_relayList.size()) + QLatin1Char(')'),
      _relaysHeading, KitLabels::bold(theme.textTheme.titleSmall),
      theme.color(ColorRole::onSurface));
  count->setObjectName(QStringLiteral("relays-heading"));
  heading->addWidget(count);
  auto* note = new QHBoxLayout();
  note->setSpacing(6);
  note->addWidget(KitLabels::glyph(MaterialGlyph::infoOutline, 16,
                                   theme.color(ColorRole::onSurfaceVariant), _relaysHeading));
  note->addWidget(
      KitLabels::text(QStringLiteral("Relays are ordered by priority \u2014 drag to reorder"),
                      _relaysHeading, KitLabels::sized(theme.textTheme.bodyMedium, 12),
                      theme.color(ColorRole::onSurfaceVariant)),
      1);
  heading->addLayout(note);

  clearLayout(_relaysBoxLayout);
  // clearLayout has queued the old list for deletion. With no relays the pointer stays null.
  _orderList = nullptr;
  if (_relayList.isEmpty()) {
    auto* empty = new QHBoxLayout();
    empty->setSpacing(8);
    empty->addWidget(
        KitLabels::glyph(MaterialGlyph::warning, 20, theme.color(ColorRole::error), _relaysBox));
    QLabel* text = KitLabels::text(QStringLiteral("No relays assigned"), _relaysBox,
                                   theme.textTheme.bodyMedium, theme.color(ColorRole::error));
    text->setObjectName(QStringLiteral("no-relays"));
    empty->addWidget(text, 1);
    _relaysBoxLayout->addLayout(empty);
  } else {
    _orderList = new RelayOrderListW(
        _relayList, [this](int from, int to) { moveRelay(from, to); },
        [this](qint64 dbid) { removeRelay(dbid); }, _relaysBox);
    _relaysBoxLayout->addWidget(_orderList);
  }
  _relaysBoxLayout->addSpacing(8);

  // The add section: every relay not in the list, by name.
  _relaysBoxLayout->addWidget(KitLabels::text(QStringLiteral("Add Relay to Pool"), _relaysBox,
                                              KitLabels::bold(theme.textTheme.titleSmall),
                                              theme.color(ColorRole::onSurface)));
  auto* addRow = new QHBoxLayout();
  addRow->setSpacing(8);
  _relayDropdown = new MultiLineComboBox(_relaysBox);
  _relayDropdown->setObjectName(QStringLiteral("relay-dropdown"));
  for (const auto& relay : ConnectionStateUI::instance().relayStatesAB()) {
    if (_relayList.contains(relay->relayData->dbid)) continue;
    // The line separator puts the name and the short endpoint on two lines of one entry. The dbid
    // travels as item data and is what selectRelay receives.
    _relayDropdown->addItem(
        relay->relayData->name + QChar(QChar::LineSeparator) + relay->relayData->toStringShort(),
        relay->relayData->dbid);
  }
  const bool candidates = _relayDropdown->count() > 0;
  _relayDropdown->setPlaceholderText(candidates ? QStringLiteral("Select relay")
                                                : QStringLiteral("All relays assigned"));
  _relayDropdown->setEnabled(candidates);
  // The dropdown is new, so an earlier choice no longer has an entry. Index -1 shows the
  // placeholder and agrees with the empty _selectedRelay and the add button, which starts
  // disabled.
  _selectedRelay.reset();
  _relayDropdown->setCurrentIndex(-1);
  connect(_relayDropdown, &QComboBox::activated, this,
          [this](int index) { selectRelay(_relayDropdown->itemData(index).toLongLong()); });
  addRow->addWidget(_relayDropdown, 1);
  auto* add = new QToolButton(_relaysBox);
  add->setObjectName(QStringLiteral("add-relay"));
  add->setAutoRaise(true);
  add->setToolTip(QStringLiteral("Add relay"));
  add->setIcon(
      QIcon(KitIcons::tinted(MaterialGlyph::addCircle, 28, theme.color(ColorRole::primary))));
  add->setIconSize(QSize(28, 28));
  add->setEnabled(false);
  connect(add, &QToolButton::clicked, this, [this] { addSelectedRelay(); });
  _addRelayButton = add;
  addRow->addWidget(add);
  _relaysBoxLayout->addLayout(addRow);

  _createRelayButton = nullptr;
  if (_onRequestAddRelay) {
    // The button's callback checks that the form still exists when it runs, instead of relying on
    // a bare this. Without a host callback no button is made.
    QPointer<RelayPoolEditW> self = this;
    auto* create =
        StdWidgetz::sheetSecondaryButton(_relaysBox, KitIcons::glyph(MaterialGlyph::addCircle),
                                         QStringLiteral("Create New Relay"), [self] {
                                           if (self && self->_onRequestAddRelay)
                                             self->_onRequestAddRelay();
                                         });
    create->setObjectName(QStringLiteral("create-relay"));
    _createRelayButton = create;
    _relaysBoxLayout->addWidget(create);
  }
  if (_scroll) {
    // The form needs its new height before the position is restored, because a scroll bar cuts a
    // value to its range: a position of 300 becomes 240 if the shorter list only scrolls that far.
    _form->adjustSize();
    _scroll->verticalScrollBar()->setValue(scrolled);
    // The size hint depends on the length of the list, so the surrounding layout has to ask for it
    // again.
    updateGeometry();
    // The sheet grows or shrinks with the list: its container repaints all of it.
    if (parentWidget()) parentWidget()->update();
  }
}

// The saving flag goes in when the row is built, so a change of state needs a new row. The old one
// is kept until the new one has taken its place in the layout.
void RelayPoolEditW::rebuildActionButtons() {
  QWidget* old = _actions;
  _actions = StdWidgetz::sheetActionButtons(
      this, _saving, [this] { _closeSheet(); }, [this] { _buttonPressedSave(); },
      _editMode ? KitIcons::check() : KitIcons::glyph(MaterialGlyph::add),
      _editMode ? QStringLiteral("Save") : QStringLiteral("Add"));
  _actions->setObjectName(QStringLiteral("sheet-actions"));
  if (old) {
    // replaceWidget returns the old layout item, which the caller has to delete; the widget it
    // held is separate. That widget goes later, since its Save click may be what led here.
    delete _layout->replaceWidget(old, _actions);
    old->hide();
    old->deleteLater();
  } else {
    _layout->addWidget(_actions);
  }
}

void RelayPoolEditW::setSaving(bool saving) {
  // A repeated call has no effect. A successful save relies on this: it ends the saving state
  // before closing, and _buttonPressedSave then ends it once more if the form still exists.
  if (saving == _saving) return;
  _saving = saving;
  if (saving) {
    auto* fade = new QGraphicsOpacityEffect(_form);
    fade->setOpacity(0.5);
    _form->setGraphicsEffect(fade);
  } else {
    // The widget owns its effect, so passing null also deletes the fade.
    _form->setGraphicsEffect(nullptr);
  }
  _form->setEnabled(!saving);
  rebuildActionButtons();
}

void RelayPoolEditW::banner(const QString& text, bool success) {
  StdWidgetz::showBottomBannerAlertAnimate(
      text, KitTheme::color(success ? ColorRole::primary : ColorRole::error),
      success ? AlertSeverity::success : AlertSeverity::error, this);
}

// Without a host callback the form closes the modal it sits in.
void RelayPoolEditW::_closeSheet() {
  if (_onClose) {
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this);
  }
}

bool RelayPoolEditW::_relayOrderChanged() const {
  if (!_editMode || !_pool) return false;
  return poolorder::currentOrder(*_pool->relayPoolData) != _relayList;
}

QCoro::Task<> RelayPoolEditW::_buttonPressedSave() {
  // A second press during a running save is dropped, so one form does not send two requests at
  // once.
  if (_saving || !_formManager.validateAll()) co_return;
  // Only a new pool needs a relay; an existing one may be saved with an empty list.
  if ((!_editMode || !_pool) && _relayList.isEmpty()) {
    banner(QStringLiteral("Add a relay to the pool"), false);
    co_return;
  }
  // Taken before the first await, while this is certainly alive; after it the form is reached only
  // through self.
  QPointer<RelayPoolEditW> self = this;
  setSaving(true);
  QString failure;
  try {
    if (!_editMode || !_pool) {
      co_await _addRelayPool();
    } else {
      co_await _updateRelayPool();
    }
  } catch (const std::exception& e) {
    // Only the text is kept here; logging and the banner follow after the try block.
    failure = errorText(e);
  }
  if (!failure.isEmpty()) {
    Zlog::log()->error(QStringLiteral("[RPEAT] Error in save: ") + failure);
    // The log entry is written even when the form has gone, while the banner needs the form. The
    // user sees a general message and the log holds the detail.
    if (self) self->banner(QStringLiteral("Error saving relay pool"), false);
  }
  // After a failed save this unlocks the form with its edits still in place, so the user can try
  // again.
  if (self) self->setSaving(false);
}

QCoro::Task<> RelayPoolEditW::_addRelayPool() {
  QPointer<RelayPoolEditW> self = this;
  // All input is gathered before the await, so the members are not needed afterwards. The name
  // loses its outer blanks: " Home " is sent as "Home".
  const RelayPoolData pool =
      poolorder::newPool(_formManager.getValue(0).trimmed(), _selectedMode, _relayList);
  const std::shared_ptr<RelayPoolUI> stored = co_await AppActionsUI::addRelayPool(pool);
  if (!self) co_return;
  // A null result is a failure reported without an exception; a thrown one skips this and is
  // caught in _buttonPressedSave. Either way the sheet stays open.
  if (!stored) {
    self->banner(QStringLiteral("Failed to create relay pool"), false);
    co_return;
  }
  self->banner(QStringLiteral("Relay pool created successfully"), true);
  self->setSaving(false);
  // Must stay the last step, as closing may delete the form.
  self->_closeSheet();
}

QCoro::Task<> RelayPoolEditW::_updateRelayPool() {
  QPointer<RelayPoolEditW> self = this;
  // Reads _pool without a check, since _buttonPressedSave takes this path only when it is set. The
  // stored pool data is the starting point, and the edited name, mode and order go on top.
  const RelayPoolData pool = poolorder::updatedPool(
      *_pool->relayPoolData, _formManager.getValue(0).trimmed(), _selectedMode, _relayList);
  const bool ok = co_await AppActionsUI::updateRelayPool(pool);
  // If the form was closed in the meantime the result is dropped without a banner, though the
  // request itself has already been made.
  if (!self) co_return;
  if (!ok) {
    self->banner(QStringLiteral("Failed to update relay pool"), false);
    co_return;
  }
  self->banner(QStringLiteral("Relay pool updated successfully"), true);
  // The saving state ends before the close, while the form is certain to exist.
  self->setSaving(false);
  self->_closeSheet();
}

}  // namespace tzm
