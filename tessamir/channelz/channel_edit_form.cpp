/*
 * Builds a form for one chat space out of text inputs, switches, relay details and a tag card,
 * with a config and the channel's own flags deciding which parts appear. Starting values come from
 * the caller's map where it has them and from the channel otherwise. Text and switch edits stay
 * inside the form until `getFormValues` collects them, whereas a tag choice from the form's own
 * dialog is written straight to the shared channel. Inputs are addressed by position, so the
 * stored indexes must match the order in which they were added. Their text is filled in through a
 * zero-delay timer, after construction, and a changed colour scheme rebuilds them with their text
 * carried over.
 */
#include "tessamir/channelz/channel_edit_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/input/input_text_base.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/chip_w.h"
#include "tessamir/widgetz/flow_layout.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

// The same keys serve the initial values and the result of `getFormValues`, so a returned map can
// seed another form. `kTags` is only written: the tags shown are read from the channel.
const QString kChannelName = QStringLiteral("channelName");
const QString kAlias = QStringLiteral("alias");
const QString kNotificationAlias = QStringLiteral("notificationAlias");
const QString kPush = QStringLiteral("pushNotificationsEnabled");
const QString kOthersCanShare = QStringLiteral("othersCanShare");
const QString kTags = QStringLiteral("tags");

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(
      QStringLiteral("background: %1;").arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  return line;
}

}  // namespace

// `isAdmin` is copied when the config is made, so a later change on the channel does not reach a
// form already built.
ChannelEditFormConfig ChannelEditFormConfig::editSheet(const ChannelStateUI& channel) {
  return {.isAdmin = channel.isAdmin,
          .showRelayPool = false,
          .showTags = true,
          .nameReadOnly = false,
          .showShareToggle = true};
}

// With the share toggle and tags off, the form builds neither row, yet `getFormValues` still
// reports their current values.
ChannelEditFormConfig ChannelEditFormConfig::invitePage() {
  return {.isAdmin = false,
          .showRelayPool = true,
          .showTags = false,
          .nameReadOnly = true,
          .showShareToggle = false};
}

// The channel must not be null, as it is dereferenced throughout. Rows appear in the order they
// are built here: read-only name, inputs, push, relay pool, share, tags.
ChannelEditForm::ChannelEditForm(std::shared_ptr<ChannelStateUI> channelStateUI,
                                 ChannelEditFormConfig config, std::function<void()> onOpenTags,
                                 std::optional<ChannelFormValues> initialValues, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _config(config),
      _onOpenTags(std::move(onOpenTags)),
      _initialValues(std::move(initialValues)),
      _layout(new QVBoxLayout(this)),
      _inputsLayout(new QVBoxLayout()) {
  setObjectName(QStringLiteral("channel-edit-form"));
  // Returns null when there is no map or no such key. The callers below test the pointer and not
  // the value, so a stored false wins over a true on the channel.
  const auto initial = [this](const QString& key) -> const QVariant* {
    return _initialValues ? _initialValues->find(key) : nullptr;
  };
  const QVariant* push = initial(kPush);
  _pushNotificationsEnabled = push ? push->toBool() : _channel->notifyEnabled;
  const QVariant* share = initial(kOthersCanShare);
  _othersCanShare = share ? share->toBool() : _channel->shareEnabled;

  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(12);
  if (!nameEditable()) _buildReadOnlyChannelName();
  _inputsLayout->setContentsMargins(0, 0, 0, 0);
  _inputsLayout->setSpacing(8);
  // The inputs have a layout of their own so that a rebuild can swap them without disturbing their
  // place between the name above and the rows below.
  _layout->addLayout(_inputsLayout);
  _setupFormInputs();
  if (_channel->notifyAllowed) _buildNotificationToggle();
  if (_config.showRelayPool && _channel->relayPoolUI) {
    auto* pool = new RelayPoolDetailsDropdown(*_channel->relayPoolUI, this);
    _layout->addWidget(pool);
  }
  // An administrator also sees it while sharing is off, to turn it back on.
  if (_config.showShareToggle && (_channel->shareEnabled || _config.isAdmin)) {
    const TzmTheme& theme = KitTheme::current();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("share-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 0, 4, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(KitLabels::text(QStringLiteral("Share"), row,
                                     KitLabels::bold(theme.textTheme.bodyLarge),
                                     theme.color(ColorRole::onSurface)));
    QLabel* allow =
        KitLabels::text(QStringLiteral("Allow others to share this chat space"), row,
                        theme.textTheme.bodyMedium, mutedTextOf(theme));
    allow->setWordWrap(true);
    texts->addWidget(allow);
    line->addLayout(texts, 1);
    _shareSwitch = new SwitchW(row);
    _shareSwitch->setObjectName(QStringLiteral("share-switch"));
    _shareSwitch->setChecked(_othersCanShare);
    // The switch changes only the form's copy; `shareEnabled` on the channel is left alone.
    connect(_shareSwitch, &SwitchW::toggled, this, [this](bool on) { _othersCanShare = on; });
    line->addWidget(_shareSwitch);
    _layout->addWidget(row);
  }
  if (_config.showTags) _buildTagsSection();
  // The stretch comes last and takes the spare height, which keeps the rows together at the top.
  _layout->addStretch(1);

  _lastColorScheme = currentTheme().colorScheme;
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] {
    // The signal can arrive without a new colour scheme, and comparing schemes avoids replacing
    // the inputs when their colours would stay the same.
    if (currentTheme().colorScheme != _lastColorScheme) _rebuildFormInputs();
  });
  uiSingleShot(std::chrono::milliseconds(0), this, [this] { _populateFormData(); });
}

// Runs before the QWidget destructor deletes the child inputs, so the manager lets go of them
// while they still exist.
ChannelEditForm::~ChannelEditForm() {
  _formManager.dispose();
}

// Shows `_name`, the stored name, because `name()` gives the alias when one is set.
void ChannelEditForm::_buildReadOnlyChannelName() {
  const TzmTheme& theme = KitTheme::current();
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("read-only-name"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(4);
  column->addWidget(KitLabels::text(QStringLiteral("Chat Space Name"), box,
                                    KitLabels::sized(theme.textTheme.bodyMedium, 12),
                                    mutedTextOf(theme)));
  QLabel* name = KitLabels::text(_channel->_name, box, KitLabels::bold(theme.textTheme.titleLarge),
                                 theme.color(ColorRole::onSurface));
  name->setObjectName(QStringLiteral("stored-name"));
  name->setWordWrap(true);
  column->addWidget(name);
  column->addSpacing(4);
  column->addWidget(divider(box));
  _layout->addWidget(box);
}

// Starts with a fresh manager and counts positions as inputs are added; -1 marks an input that is
// absent. With an editable name and notifications allowed the indexes are 0, 1 and 2; with a
// read-only name they are -1, 0 and 1. The alias input is added in every case.
void ChannelEditForm::_setupFormInputs() {
  const TzmTheme& theme = KitTheme::current();
  const TextStyle style = KitLabels::sized(theme.textTheme.bodyLarge, 16);
  const QColor fill = theme.color(ColorRole::surfaceContainerLowest);
  _formManager = InputFormManager();
  qsizetype next = 0;
  _nameIndex = _aliasIndex = _notifyIndex = -1;
  if (nameEditable()) {
    _formManager.add(InputTextFactory::length(QStringLiteral("Chat Space Name"), kNameMin, kNameMax,
                                              style, fill, true, false, true));
    _nameIndex = next++;
  }
  _formManager.add(InputTextFactory::length(QStringLiteral("Chat Space Alias"), kNameMin, kNameMax,
                                            style, fill, false, false, true));
  _aliasIndex = next++;
  if (_channel->notifyAllowed) {
    _formManager.add(InputTextFactory::length(QStringLiteral("Notification Alias"), kNameMin,
                                              kNotifyAliasMax, style, fill, false, false, true));
    _notifyIndex = next++;
  }
  for (QWidget* input : _formManager.widgets()) {
    // From here the form owns the input as its parent, and `_rebuildFormInputs` has to remove it
    // explicitly.
    input->setParent(this);
    _inputsLayout->addWidget(input);
  }
  _lastColorScheme = theme.colorScheme;
}

// Both the texts and the widget list are taken before `dispose`, since the manager is what
// provides them. The texts return by position, which works because the new inputs are added in the
// same order: for "Team" and "T", index 0 is the name again and index 1 the alias.
void ChannelEditForm::_rebuildFormInputs() {
  QStringList noted;
  for (qsizetype i = 0; i < _formManager.size(); ++i) noted.append(_formManager.getValue(i));
  const QList<QWidget*> old = _formManager.widgets();
  _formManager.dispose();
  for (QWidget* input : old) {
    if (!input) continue;
    _inputsLayout->removeWidget(input);
    input->hide();
    // Deletion waits for the event loop, so an input that is still handling an event is not
    // destroyed under it.
    input->deleteLater();
  }
  _setupFormInputs();
  // The new inputs get their text on a later turn of the event loop, just as after construction.
  uiSingleShot(std::chrono::milliseconds(0), this, [this, noted] {
    if (noted.isEmpty()) {
      _populateFormData();
      return;
    }
    for (qsizetype i = 0; i < noted.size(); ++i) _formManager.setValue(i, noted[i]);
  });
}

// For each input the initial value goes first and the channel's value second. Only a missing or
// null entry falls through to the channel: an empty, non-null string is kept, so an alias the user
// had cleared stays cleared.
void ChannelEditForm::_populateFormData() {
  const auto initialText = [this](const QString& key) -> std::optional<QString> {
    const QVariant* v = _initialValues ? _initialValues->find(key) : nullptr;
    if (!v || v->isNull()) return std::nullopt;
    return v->toString();
  };
  if (_nameIndex >= 0) {
    _formManager.setValue(_nameIndex, initialText(kChannelName).value_or(_channel->_name));
  }
  // Needs no index check, unlike the other two, because the alias input is present in every
  // configuration.
  _formManager.setValue(_aliasIndex,
                        initialText(kAlias).value_or(_channel->alias.value_or(QString())));
  if (_notifyIndex >= 0) {
    _formManager.setValue(
        _notifyIndex,
        initialText(kNotificationAlias).value_or(_channel->notifyAlias.value_or(QString())));
  }
}

void ChannelEditForm::_buildNotificationToggle() {
  const TzmTheme& theme = KitTheme::current();
  const QColor grey = mutedTextOf(theme);
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("push-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 0, 4, 0);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(KitLabels::text(QStringLiteral("Push Notifications"), row,
                                   KitLabels::bold(theme.textTheme.bodyLarge), grey));
  texts->addWidget(KitLabels::text(QStringLiteral("Not available on desktop"), row,
                                   theme.textTheme.bodyMedium, grey));
  line->addLayout(texts, 1);
  _pushSwitch = new SwitchW(row);
  _pushSwitch->setObjectName(QStringLiteral("push-switch"));
  _pushSwitch->setChecked(_pushNotificationsEnabled);
  // The switch shows the setting but can't be operated, so no handler is connected and
  // `getFormValues` returns the starting value unchanged.
  _pushSwitch->setEnabled(false);
  line->addWidget(_pushSwitch);
  _layout->addWidget(row);
}

// Serves both the first build and later redraws. A complete new card is made from the channel's
// current tags, then added to the layout or put in place of the old one.
void ChannelEditForm::_buildTagsSection() {
  const TzmTheme& theme = KitTheme::current();
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("tags-card"));
  card->setAttribute(Qt::WA_StyledBackground);
  // The selector names this one widget, so the background and rounded corners do not spread to the
  // labels and chips inside it.
  card->setStyleSheet(QStringLiteral("QWidget#tags-card { background: %1; border-radius: 12px; }")
                          .arg(cssRgba(theme.color(ColorRole::surfaceContainerLow))));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 8, 8, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->addWidget(
      KitLabels::text(QStringLiteral("Tags"), card, KitLabels::bold(theme.textTheme.bodyLarge),
                      theme.color(ColorRole::onSurface)),
      1);
  auto* edit = new QToolButton(card);
  edit->setObjectName(QStringLiteral("edit-tags"));
  edit->setAutoRaise(true);
  edit->setToolTip(QStringLiteral("Edit tags"));
  edit->setIcon(KitIcons::inkedOn(MaterialGlyph::edit, ColorRole::primary, ColorRole::surface));
  // The returned task is dropped on purpose of nothing here waiting for it; the coroutine carries
  // on by itself while the dialog is open.
  connect(edit, &QToolButton::clicked, this, [this] { _openTagsDialog(); });
  header->addWidget(edit);
  column->addLayout(header);
  const QStringList tags = ChannelTagsSelectorW::_parseTagsFromString(_channel->tags);
  if (tags.isEmpty()) {
    column->addWidget(KitLabels::text(QStringLiteral("No tags added"), card,
                                      theme.textTheme.bodyMedium,
                                      mutedTextOf(theme)));
  } else {
    auto* chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("tag-chips"));
    auto* flow = new FlowLayout(chips);
    for (const QString& tag : tags) flow->addWidget(new ChipW(tag, false, {}, chips));
    column->addWidget(chips);
  }
  if (_tagsCard) {
    // `replaceWidget` keeps the card's position above the final stretch and hands back the old
    // layout item, which the caller must delete. The item does not own the widget, so the old card
    // is disposed of separately.
    delete _layout->replaceWidget(_tagsCard, card);
    _tagsCard->hide();
    // Detaching the old card at once keeps it out of child lookups on the form until its deferred
    // deletion runs.
    _tagsCard->setParent(nullptr);
    _tagsCard->deleteLater();
  } else {
    _layout->addWidget(card);
  }
  _tagsCard = card;
}

// Call this after the channel's tags have changed elsewhere, for example by an `onOpenTags` host.
// The chips may wrap onto more or fewer lines, so the parent layout is told to ask for the size
// again.
void ChannelEditForm::redrawTags() {
  if (_config.showTags) _buildTagsSection();
  updateGeometry();
}

// With a host callback the whole task is handed over and the form does nothing afterwards.
// Otherwise the form shows its own selector and applies the result to the channel.
QCoro::Task<> ChannelEditForm::_openTagsDialog() {
  if (_onOpenTags) {
    auto open = _onOpenTags;  // the host may replace this form
    open();
    co_return;
  }
  // The form can be destroyed while the dialog is open. The guarded pointer reveals that after the
  // wait, and the local shared pointer keeps the channel alive without reading a member of the
  // form.
  QPointer<ChannelEditForm> self = this;
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  const QVariant chosen = co_await StyledSheetContainer::show(
      this, new ChannelTagsSelectorW(channel, ConnectionStateUI::instance().channelStates));
  // An invalid result leaves the tags as they were, while a valid but empty string clears them: ""
  // becomes `nullopt`, "Work" is stored as it is.
  if (!self || !chosen.isValid()) co_return;
  const QString tags = chosen.toString();
  channel->tags = tags.isEmpty() ? std::nullopt : std::optional<QString>(tags);
  self->redrawTags();
}

// The field is set first, so the value counts in `getFormValues` even when the form has no share
// row.
void ChannelEditForm::setOthersCanShare(bool on) {
  _othersCanShare = on;
  if (_shareSwitch) _shareSwitch->setChecked(on);
}

bool ChannelEditForm::validate() {
  return _formManager.validateAll();
}

// The name and notification alias are included only when they have an input; the other keys are
// always present. A blank alias comes back as an empty string, but unset tags come back as an
// invalid QVariant under their key.
ChannelFormValues ChannelEditForm::getFormValues() const {
  ChannelFormValues values;
  if (_nameIndex >= 0) values.insert(kChannelName, _formManager.getValue(_nameIndex));
  values.insert(kAlias, _formManager.getValue(_aliasIndex));
  if (_channel->notifyAllowed) {
    values.insert(kNotificationAlias, _formManager.getValue(_notifyIndex));
  }
  values.insert(kPush, _pushNotificationsEnabled);
  values.insert(kOthersCanShare, _othersCanShare);
  values.insert(kTags, _channel->tags ? QVariant(*_channel->tags) : QVariant());
  return values;
}

// Returns null for -1 and for positions past the end, so the index of an absent input can be
// passed without a check.
QLineEdit* ChannelEditForm::field(qsizetype index) const {
  if (index < 0) return nullptr;
  const QList<InputTextAbstract*> inputs = _formManager.inputs();
  InputTextAbstract* input = index < inputs.size() ? inputs[index] : nullptr;
  return input ? input->controller() : nullptr;
}

std::optional<QString> ChannelEditForm::errorOf(QLineEdit* input) const {
  for (InputTextAbstract* each : _formManager.inputs()) {
    if (each && each->controller() == input) {
      // Only inputs derived from `InputTextBase` can report a shown error; for another kind, or a
      // line edit that isn't in this form, the result is `nullopt`.
      if (auto* base = dynamic_cast<InputTextBase*>(each)) return base->shownError();
    }
  }
  return std::nullopt;
}

// Reads the labels from the chips on the card and not from the channel, so a tag change shows up
// here only after `redrawTags`.
QStringList ChannelEditForm::tagChips() const {
  QStringList tags;
  if (!_tagsCard) return tags;
  for (ChipW* chip : _tagsCard->findChildren<ChipW*>()) tags.append(chip->label());
  return tags;
}

}  // namespace tzm
