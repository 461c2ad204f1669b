/*
 * Lets the user edit a chat profile on a working copy and turns that copy into a finished profile
 * on request. The form builds its cards once from the copy, and each control's handler then writes
 * straight into the copy's fields; nothing is stored here, the owner has to ask for buildResult().
 * Tags take a longer way: a sheet is awaited, its answer replaces the list and the chips are drawn
 * anew. Sliders work in whole positions that ProfileSliderRange turns into values and back.
 * Controls are found again by object name, so the names given while building must match the
 * lookups at the end.
 */
#include "tessamir/profilez/chat_profile_editor_form_w.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widgetz/chip_flow_w.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/data/ccc_data.h"

namespace tzm {

namespace {

using State = ChatProfileEditorFormWState;

// Any number outside 2 to 4 gets the SHA-256 text, so a function added to the drop-down's range
// also needs a case here, or it will read as the default.
QString kdfLabel(qint64 kdf) {
  switch (kdf) {
    case 2:
      return QStringLiteral("HKDF-SHA-384");
    case 3:
      return QStringLiteral("HKDF-SHA-512 (stronger)");
    case 4:
      return QStringLiteral("HKDF-Blake2b-512 (modern)");
    default:
      return QStringLiteral("HKDF-SHA-256 (default)");
  }
}

// Splits at commas, trims each part and drops blank ones: " x, y ,," gives "x" and "y". Order and
// duplicates stay as they are.
QStringList splitTags(const QString& text) {
  QStringList tags;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString tag = part.trimmed();
    if (!tag.isEmpty()) tags.append(tag);
  }
  return tags;
}

// The colour is written into the style sheet when the line is made, so it is that of the theme in
// force at that moment.
QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(
      QStringLiteral("background: %1;").arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  return line;
}

// A title, a subtitle under it and a switch at the end.
QWidget* switchRow(const QString& title, const QString& subtitle, bool on,
                   std::function<void(bool)> changed, QWidget* parent, SwitchW** made = nullptr) {
  const TzmTheme& theme = KitTheme::current();
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(
      KitLabels::text(title, row, theme.textTheme.bodyLarge, theme.color(ColorRole::onSurface)));
  QLabel* sub = KitLabels::text(subtitle, row, theme.textTheme.bodyMedium,
                                theme.color(ColorRole::onSurfaceVariant));
  sub->setWordWrap(true);
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  auto* toggle = new SwitchW(row);
  // The title doubles as the object name that switchNamed() searches for, so two rows in one form
  // must not share a title.
  toggle->setObjectName(title);
  // Set before the connection below, so showing the start value doesn't call `changed` as if the
  // user had clicked.
  toggle->setChecked(on);
  // With `row` as the context object the handler is dropped together with the row.
  QObject::connect(toggle, &SwitchW::toggled, row, std::move(changed));
  line->addWidget(toggle, 0, Qt::AlignVCenter);
  // Hands the switch to callers that need to set it later, as the notifications card does.
  if (made) *made = toggle;
  return row;
}

// A caption over a drop-down of (label, value) entries, showing the entry nearest `current`.
QWidget* dropDownBox(const QString& name, const QString& caption,
                     const QList<std::pair<QString, qint64>>& entries, qint64 current,
                     std::function<void(qint64)> chosen, QWidget* parent) {
  const TzmTheme& theme = KitTheme::current();
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(4);
  layout->addWidget(KitLabels::text(caption, box, theme.textTheme.bodyMedium,
                                    theme.color(ColorRole::onSurfaceVariant)));
  auto* combo = new QComboBox(box);
  combo->setObjectName(name);
  int shown = 0;
  for (int i = 0; i < entries.size(); ++i) {
    combo->addItem(entries[i].first, entries[i].second);
    // The strict comparison keeps the earlier entry on a tie. The cipher entries run from 5 to 9,
    // so a stored 0 shows the first one and a stored 12 would show the last.
    if (std::abs(entries[i].second - current) < std::abs(entries[shown].second - current)) {
      shown = i;
    }
  }
  // This only picks what is shown. `chosen` hangs on `activated`, which Qt doesn't send for a
  // change made in code, so a stored value without an entry of its own stays as it is until the
  // user picks one.
  combo->setCurrentIndex(shown);
  QObject::connect(combo, &QComboBox::activated, box,
                   [combo, chosen = std::move(chosen)](int index) {
                     // Passes on the entry's value, not its index; for the cipher list index 4
                     // means 9.
                     chosen(combo->itemData(index).toLongLong());
                   });
  layout->addWidget(combo);
  return box;
}

}  // namespace

// ---- slider positions

qint64 ProfileSliderRange::valueAt(double position) const {
  // Clamping comes before rounding, so a position outside the track ends on its first or last
  // mark. For 5 to 200 in steps of 5, position 2.6 becomes 3 and gives 5 + 3 × 5 = 20, and -3
  // gives 5.
  const double clamped = std::clamp(position, 0.0, static_cast<double>(divisions));
  return minimum + step() * static_cast<qint64>(std::llround(clamped));
}

// The reverse of valueAt() for values on a step: 20 gives 3, and 3 gives 20 again. Other values go
// to a nearby mark and can't be recovered from it. With steps of 16 from 0, 40 gives 2.5, which
// llround takes away from zero to 3, the mark for 48. The step must not be zero.
int ProfileSliderRange::positionOf(qint64 value) const {
  const double position = static_cast<double>(value - minimum) / static_cast<double>(step());
  return static_cast<int>(std::clamp<qint64>(std::llround(position), 0, divisions));
}

// ---- the working copy

ChatProfileEditorFormWState::ChatProfileEditorFormWState(ChatProfileData profile)
    : _name(profile.name),
      _tags(profile.tagList()),
      _combo(profile.cccCombo),
      _kdf(profile.cccKdfFunction),
      _iterations(profile.cccIterations),
      _ratchetFreq(profile.cccRatchetFrequency),
      _symRatchet(profile.cccSymmetricRatchetEveryMessage),
      _checkpoint(profile.cccCheckpointInterval),
      _minPadding(profile.cccMinPaddingBytes),
      _blockSize(profile.cccBlockSize),
      _execMode(profile.cccExecutionMode),
      _shareEnabled(profile.shareEnabled),
      _modQueue(profile.moderationQueue),
      _notifyAllowed(profile.notifyAllowed),
      _notifyEnabled(profile.notifyEnabledUser),
      _imgMode(
          static_cast<MediaImageExportMode>(std::clamp<qint64>(profile.imageExportMode, 0, 2))),
      _stripMeta(profile.stripMetadata),
      _resizeOption(
          static_cast<MediaImageResizeOption>(std::clamp<qint64>(profile.imageResizeOption, 0, 4))),
      _ttlDays(profile.messageTtlDays),
      _autoDelete(profile.autoDeleteOnLeave),
      _profile(std::move(profile)) {}

// Starts from a copy of the profile the form was given and lays the edited fields over it, so
// everything without a field in the working copy, such as the id or the icon, comes through
// unchanged. It alters nothing in the state and can be called repeatedly.
ChatProfileData ChatProfileEditorFormWState::buildResult() const {
  ChatProfileData out = _profile.copyWith();
  const QString name = _name.trimmed();
  // A blank name is not an error: the stored name stays. "   " keeps "Friends", while " Bob " is
  // saved as "Bob".
  if (!name.isEmpty()) out.name = name;
  QStringList tags;
  // Cleaned here again because `_tags` can also be set without going through splitTags(). If
  // nothing is left, the profile gets no value instead of an empty string.
  for (const QString& tag : _tags) {
    if (!tag.trimmed().isEmpty()) tags.append(tag.trimmed());
  }
  out.tags = tags.isEmpty() ? std::nullopt : std::optional(tags.join(QLatin1Char(',')));
  // An edited built-in profile becomes the user's own while keeping its id.
  out.isBuiltIn = false;
  // Stamped on every call, whether or not anything was edited.
  out.updatedAt = UiRuntime::clock().nowMs();
  // The encryption numbers are written as the state holds them. One that no control has touched
  // may therefore lie outside the range its control offers, and is saved as it came.
  out.cccCombo = _combo;
  out.cccIterations = _iterations;
  out.cccKdfFunction = _kdf;
  out.cccRatchetFrequency = _ratchetFreq;
  out.cccSymmetricRatchetEveryMessage = _symRatchet;
  out.cccCheckpointInterval = _checkpoint;
  out.cccMinPaddingBytes = _minPadding;
  out.cccBlockSize = _blockSize;
  // The execution mode, and the moderation queue and message lifetime further down, have no
  // control in this form; the state just carries them from the constructor to here.
  out.cccExecutionMode = _execMode;
  out.shareEnabled = _shareEnabled;
  out.moderationQueue = _modQueue;
  out.notifyAllowed = _notifyAllowed;
  out.notifyEnabledUser = _notifyEnabled;
  out.messageTtlDays = _ttlDays;
  out.autoDeleteOnLeave = _autoDelete;
  out.stripMetadata = _stripMeta;
  // Both image options were clamped when the state was made, so a number out of range is corrected
  // by saving: a stored mode of 7 is written as 2.
  out.imageExportMode = static_cast<qint64>(_imgMode);
  out.imageResizeOption = static_cast<qint64>(_resizeOption);
  return out;
}

// ---- the form

const QString ChatProfileEditorFormW::kRatchetInfo = QStringLiteral(
    "Derives a fresh symmetric key for every message via a one-way chain. Maximises forward "
    "secrecy — a single compromised key exposes only one message — at the cost of a small extra "
    "derivation step per send.");

// The order of the build calls is the order on screen and in `_cards`. A part that is switched off
// is never built, which is why _redrawTags() and _setNotifyAllowed() check their widgets for null
// before using them.
ChatProfileEditorFormW::ChatProfileEditorFormW(ChatProfileData profile, bool showNameAndTags,
                                               bool showNotifications, QWidget* parent)
    : QWidget(parent),
      _state(std::move(profile)),
      _showNameAndTags(showNameAndTags),
      _showNotifications(showNotifications),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("chat-profile-editor-form"));
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(12);
  if (_showNameAndTags) _buildNameAndTags();
  _buildChannelCard();
  if (_showNotifications) _buildNotificationsCard();
  _buildImageCard();
  _buildEncryptionCard();
  _buildRetentionCard();
  _buildRelayCard();
  // Takes up spare height, so the cards stay together at the top instead of spreading out.
  _layout->addStretch(1);
}

// This block also holds the "Expand all sections" switch, so a form made without name and tags has
// no such switch either.
void ChatProfileEditorFormW::_buildNameAndTags() {
  const TzmTheme& theme = KitTheme::current();
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("name-and-tags"));
  card->setAutoFillBackground(true);
  // The selector ties the background to this one widget by its object name. A bare rule would be
  // inherited by the labels and buttons inside.
  card->setStyleSheet(QStringLiteral("#name-and-tags { background: %1; border-radius: 12px; }")
                          .arg(cssRgba(theme.color(ColorRole::surfaceContainerLow))));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(10);

  _nameCtrl = new QLineEdit(_state._name, card);
  _nameCtrl->setObjectName(QStringLiteral("profile-name"));
  _nameCtrl->setPlaceholderText(QStringLiteral("e.g. Friends"));
  // The field's own icon role: the bare glyph is black, lost on the dark themes' fields.
  _nameCtrl->addAction(KitIcons::inkedOn(MaterialGlyph::person, ColorRole::onSurfaceVariant,
                                         ColorRole::surfaceContainerHighest),
                       QLineEdit::LeadingPosition);
  // The text is kept just as typed and trimmed only in buildResult(), so a space in mid-typing
  // isn't taken away from the user.
  connect(_nameCtrl, &QLineEdit::textChanged, this, [this](const QString& text) {
    _state._name = text;
    update();
  });
  layout->addWidget(StdWidgetz::inputBox(
      card, QStringLiteral("Profile name"), _nameCtrl, std::nullopt,
      theme.color(ColorRole::surfaceContainerHighest), theme.textTheme.bodyLarge));

  auto* tagsRow = new QHBoxLayout();
  tagsRow->addWidget(KitLabels::text(QStringLiteral("Tags"), card,
                                     KitLabels::bold(theme.textTheme.bodyLarge),
                                     theme.color(ColorRole::onSurface)));
  auto* edit = new QToolButton(card);
  edit->setObjectName(QStringLiteral("edit-tags"));
  edit->setAutoRaise(true);
  edit->setToolTip(QStringLiteral("Edit tags"));
  edit->setIcon(KitIcons::inkedOn(MaterialGlyph::edit, ColorRole::primary, ColorRole::surface));
  // The task that comes back is dropped; the coroutine goes on by itself and ends once the sheet
  // has closed.
  connect(edit, &QToolButton::clicked, this, [this] { _openTagsSheet(); });
  tagsRow->addWidget(edit);
  tagsRow->addStretch(1);
  layout->addLayout(tagsRow);
  // An inner layout that holds the tags' place, so that _redrawTags() can swap its content without
  // disturbing the rows around it. It must be added to the card's layout before the first redraw,
  // which asks it for its parent widget.
  _tagsBox = new QVBoxLayout();
  layout->addLayout(_tagsBox);
  _redrawTags();

  auto* expandRow = new QHBoxLayout();
  expandRow->addWidget(
      KitLabels::text(QStringLiteral("Expand all sections"), card, theme.textTheme.bodyMedium,
                      theme.color(ColorRole::onSurfaceVariant)),
      1);
  _expandAll = new SwitchW(card);
  _expandAll->setObjectName(QStringLiteral("expand-all"));
  connect(_expandAll, &SwitchW::toggled, this, [this](bool on) { _setAllExpansion(on); });
  expandRow->addWidget(_expandAll);
  layout->addLayout(expandRow);
  _layout->addWidget(card);
}

// Replaces the whole tags view instead of updating it, since an empty list needs a label and a
// filled one a flow of chips. Call it after each change to `_tags`; it returns at once if the form
// was built without the tags part.
void ChatProfileEditorFormW::_redrawTags() {
  if (!_tagsBox) return;
  if (_tagsView) {
    _tagsBox->removeWidget(_tagsView);
    // deleteLater() only takes effect back in the event loop, so the old view is hidden now to
    // keep it from showing beside the new one.
    _tagsView->hide();
    _tagsView->deleteLater();
  }
  const TzmTheme& theme = KitTheme::current();
  QWidget* parent = _tagsBox->parentWidget();
  if (_state._tags.isEmpty()) {
    _tagsView = KitLabels::text(QStringLiteral("No tags added"), parent, theme.textTheme.bodyMedium,
                                theme.color(ColorRole::onSurfaceVariant));
  } else {
    QList<ChipFlowW::Chip> chips;
    for (const QString& tag : _state._tags) chips.append({tag, false});
    // The callback is empty because the chips are for display only; tags are changed in the sheet.
    _tagsView = new ChipFlowW(
        chips, [](int) {}, parent);
  }
  // Both kinds of view carry the same name, so it finds whichever is showing.
  _tagsView->setObjectName(QStringLiteral("tags"));
  _tagsBox->addWidget(_tagsView);
}

// Reads the labels back from the widget and not from the state, so it tells what is really drawn.
// The "No tags added" label isn't a chip flow, so the cast fails and the list comes back empty.
QStringList ChatProfileEditorFormW::tagChips() const {
  QStringList labels;
  if (auto* flow = qobject_cast<ChipFlowW*>(_tagsView)) {
    for (const ChipFlowW::Chip& chip : flow->chips()) labels.append(chip.label);
  }
  return labels;
}

void ChatProfileEditorFormW::_buildChannelCard() {
  auto* card = new ProfileCardW(MaterialGlyph::settings, QStringLiteral("Channel"), {}, this);
  card->body()->addWidget(switchRow(
      QStringLiteral("Share enabled"),
      QStringLiteral("Members can share an invite link to this channel."), _state._shareEnabled,
      [this](bool on) { _state._shareEnabled = on; }, card));
  // Being in `_cards` is what lets "Expand all sections" and card() reach a card.
  _cards.append(card);
  _layout->addWidget(card);
}

void ChatProfileEditorFormW::_buildNotificationsCard() {
  auto* card =
      new ProfileCardW(MaterialGlyph::notifications, QStringLiteral("Notifications"), {}, this);
  // This switch goes through _setNotifyAllowed() instead of writing its field directly, because
  // turning it off has further effects.
  card->body()->addWidget(switchRow(
      QStringLiteral("Allow notifications"),
      QStringLiteral("Notifications are permitted, user can customize settings."),
      _state._notifyAllowed, [this](bool on) { _setNotifyAllowed(on); }, card));
  // Made without a parent, as the row is handed to the RevealW below. The last argument keeps the
  // switch so that the permission can turn it off.
  QWidget* enable = switchRow(
      QStringLiteral("Enable notifications"), QStringLiteral("Receive push notifications."),
      _state._notifyEnabled, [this](bool on) { _state._notifyEnabled = on; }, nullptr,
      &_enableNotify);
  // Starts open or closed to match the stored permission, so a profile that forbids notifications
  // doesn't first show the row.
  _enableNotifyReveal = new RevealW(enable, kNotifyReveal, _state._notifyAllowed, card);
  card->body()->addWidget(_enableNotifyReveal);
  _cards.append(card);
  _layout->addWidget(card);
}

// Keeps the rule that the user's own switch can't stay on without the permission. From allowed and
// enabled, turning the permission off gives false and false; turning it on again gives true and
// false.
void ChatProfileEditorFormW::_setNotifyAllowed(bool on) {
  _state._notifyAllowed = on;
  // Permission withdrawn takes the person's own switch with it; granting it back leaves it off.
  if (!on && _enableNotify) _enableNotify->setChecked(false);
  // Also set directly, so the rule holds in the state without depending on the switch to report
  // its change.
  if (!on) _state._notifyEnabled = false;
  if (_enableNotifyReveal) _enableNotifyReveal->setOpen(on);
}

void ChatProfileEditorFormW::_buildImageCard() {
  auto* card = new ProfileCardW(MaterialGlyph::image, QStringLiteral("Image & Media"), {}, this);
  card->body()->addWidget(switchRow(
      QStringLiteral("Strip photo metadata"),
      QStringLiteral("Remove GPS, camera model and other EXIF data before sending."),
      _state._stripMeta, [this](bool on) { _state._stripMeta = on; }, card));
  QList<std::pair<QString, qint64>> modes;
  // The entry's number is the enum value itself. The count of 3 has to agree with the clamp to
  // 0..2 in the state's constructor, so a new mode means changing both.
  for (int i = 0; i < 3; ++i) {
    modes.append({QString::fromLatin1(EnumTraits<MediaImageExportMode>::names[i]), i});
  }
  card->body()->addWidget(dropDownBox(
      QStringLiteral("export"), QStringLiteral("Image export format"), modes,
      static_cast<qint64>(_state._imgMode),
      [this](qint64 v) { _state._imgMode = static_cast<MediaImageExportMode>(v); }, card));
  QList<std::pair<QString, qint64>> sizes;
  // Likewise tied to the clamp to 0..4.
  for (int i = 0; i < 5; ++i) {
    sizes.append({QString::fromLatin1(EnumTraits<MediaImageResizeOption>::names[i]), i});
  }
  card->body()->addWidget(dropDownBox(
      QStringLiteral("resize"), QStringLiteral("Image resize option"), sizes,
      static_cast<qint64>(_state._resizeOption),
      [this](qint64 v) { _state._resizeOption = static_cast<MediaImageResizeOption>(v); }, card));
  _cards.append(card);
  _layout->addWidget(card);
}

void ChatProfileEditorFormW::_buildEncryptionCard() {
  auto* card = new ProfileCardW(MaterialGlyph::lock, QStringLiteral("Encryption"), {}, this);
  QList<std::pair<QString, qint64>> combos;
  // Both ends are included, here and in the KDF loop below, so the limits in the state alone
  // decide which entries are offered.
  for (qint64 c = State::kComboMin; c <= State::kComboMax; ++c) {
    combos.append({CCCData::comboDropdownLabel(c), c});
  }
  card->body()->addWidget(dropDownBox(
      QStringLiteral("combo"), QStringLiteral("Cipher combo"), combos, _state._combo,
      [this](qint64 v) { _state._combo = v; }, card));
  QList<std::pair<QString, qint64>> kdfs;
  for (qint64 k = State::kKdfMin; k <= State::kKdfMax; ++k) kdfs.append({kdfLabel(k), k});
  card->body()->addWidget(dropDownBox(
      QStringLiteral("kdf"), QStringLiteral("Key derivation function (KDF)"), kdfs, _state._kdf,
      [this](qint64 v) { _state._kdf = v; }, card));
  // A child of the "Encryption" card that is deliberately not added to `_cards`, so it is left out
  // by "Expand all sections" and by card(), and is reached through advanced().
  _advanced = new ProfileCardW(MaterialGlyph::settings, QStringLiteral("Advanced"), {}, card);
  _advanced->setObjectName(QStringLiteral("advanced"));
  _advanced->body()->addWidget(_buildAdvanced());
  card->body()->addWidget(_advanced);
  _cards.append(card);
  _layout->addWidget(card);
}

// Hands _slider() the addresses of fields in `_state`. These stay valid while the sliders live,
// because the state is a member of the form and the sliders are its descendants. The box is made
// without a parent and gets one when the caller adds it to a layout.
QWidget* ChatProfileEditorFormW::_buildAdvanced() {
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // The caption reads "KDF iterations" though the value is how often the cipher route repeats.
  layout->addWidget(
      _slider(QStringLiteral("iterations"), State::kIterations, &_state._iterations,
              [](qint64 v) { return QStringLiteral("KDF iterations: ") + QString::number(v); }));
  layout->addWidget(
      _slider(QStringLiteral("ratchet"), State::kRatchetFreq, &_state._ratchetFreq, [](qint64 v) {
        return QStringLiteral("Key rotation every ") + QString::number(v) +
               QStringLiteral(" messages");
      }));
  // Sits directly under the rotation slider, with the divider after it, so both ratchet settings
  // read as one group.
  layout->addWidget(_ratchetRow());
  layout->addWidget(divider(box));
  layout->addWidget(
      _slider(QStringLiteral("checkpoint"), State::kCheckpoint, &_state._checkpoint, [](qint64 v) {
        return QStringLiteral("Checkpoint every ") + QString::number(v) +
               QStringLiteral(" messages");
      }));
  layout->addWidget(
      _slider(QStringLiteral("padding"), State::kMinPadding, &_state._minPadding, [](qint64 v) {
        return QStringLiteral("Min padding: ") + QString::number(v) + QStringLiteral(" bytes");
      }));
  layout->addWidget(
      _slider(QStringLiteral("block"), State::kBlockSize, &_state._blockSize, [](qint64 v) {
        return QStringLiteral("Block size: ") + QString::number(v) + QStringLiteral(" bytes");
      }));
  return box;
}

// Builds a caption with a slider under it, bound to one number of the state. `which` names both
// parts, as "caption-" and "slider-" plus the word, for the lookups below. `field` must outlive
// the slider, since its handler writes through it.
QWidget* ChatProfileEditorFormW::_slider(const QString& which, const ProfileSliderRange& range,
                                         qint64* field, std::function<QString(qint64)> caption) {
  const TzmTheme& theme = KitTheme::current();
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Shows the stored number itself. A stored ratchet frequency of 3 reads "every 3 messages" while
  // the handle stands at the first mark, which means 5.
  QLabel* label =
      KitLabels::text(caption(*field), box, KitLabels::sized(theme.textTheme.bodyMedium, 12),
                      theme.color(ColorRole::onSurfaceVariant));
  label->setObjectName(QStringLiteral("caption-") + which);
  layout->addWidget(label);
  auto* slider = new QSlider(Qt::Horizontal, box);
  slider->setObjectName(QStringLiteral("slider-") + which);
  // The slider counts steps, not values, so mouse, keys and wheel can only reach allowed values.
  slider->setRange(0, range.divisions);
  slider->setSingleStep(1);
  // Qt's default page step of 10 would jump over ten marks at a time on a click beside the handle.
  slider->setPageStep(1);
  // Has to come before the connection: moving the handle to its nearest mark would otherwise
  // overwrite a stored value that lies between marks or out of range.
  slider->setValue(range.positionOf(*field));
  slider->setToolTip(QString::number(range.valueAt(slider->value())));
  // `range` is copied into the handler because the parameter is only a reference, while `field`
  // stays a pointer so that writes reach the state. `caption` is moved in here, so nothing after
  // this line may call it.
  connect(slider, &QSlider::valueChanged, this,
          [slider, label, range, field, caption = std::move(caption)](int position) {
            *field = range.valueAt(position);
            label->setText(caption(*field));
            slider->setToolTip(QString::number(*field));
          });
  layout->addWidget(slider);
  return box;
}

// Built by hand instead of with switchRow(), as it needs an info button between text and switch
// and an explanation that unfolds below them.
QWidget* ChatProfileEditorFormW::_ratchetRow() {
  const TzmTheme& theme = KitTheme::current();
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QHBoxLayout();
  // Wrapped: on one line it made the row wider than the editor, the switch hidden past its edge.
  QLabel* label = KitLabels::text(QStringLiteral("Symmetric ratchet every message"), box,
                                  theme.textTheme.bodyMedium, theme.color(ColorRole::onSurface));
  label->setWordWrap(true);
  row->addWidget(label, 1);
  _ratchetInfoButton = new QToolButton(box);
  _ratchetInfoButton->setObjectName(QStringLiteral("ratchet-info"));
  _ratchetInfoButton->setAutoRaise(true);
  _ratchetInfoButton->setToolTip(QStringLiteral("About symmetric ratchet"));
  connect(_ratchetInfoButton, &QToolButton::clicked, this, [this] { _toggleRatchetInfo(); });
  row->addWidget(_ratchetInfoButton);
  auto* toggle = new SwitchW(box);
  // Named by its title like the switches from switchRow(), so switchNamed() finds it in the same
  // way.
  toggle->setObjectName(QStringLiteral("Symmetric ratchet every message"));
  toggle->setChecked(_state._symRatchet);
  connect(toggle, &SwitchW::toggled, this, [this](bool on) { _state._symRatchet = on; });
  row->addWidget(toggle);
  layout->addLayout(row);
  QLabel* info =
      KitLabels::text(kRatchetInfo, nullptr, KitLabels::sized(theme.textTheme.bodyMedium, 12),
                      theme.color(ColorRole::onSurfaceVariant));
  info->setWordWrap(true);
  // The explanation always starts closed; whether it is open belongs to the view and is not part
  // of the profile.
  _ratchetInfoReveal = new RevealW(info, kRatchetInfoReveal, false, box);
  layout->addWidget(_ratchetInfoReveal);
  // Gives the button its first icon. It can only run here, once both the button and the reveal
  // exist, because it uses them without a null check.
  _applyRatchetInfo();
  return box;
}

void ChatProfileEditorFormW::_toggleRatchetInfo() {
  _ratchetInfoShown = !_ratchetInfoShown;
  _applyRatchetInfo();
}

// The one place that turns `_ratchetInfoShown` into what is seen: icon, colour and reveal are set
// together, so they can't drift apart.
void ChatProfileEditorFormW::_applyRatchetInfo() {
  const QColor color = _ratchetInfoShown ? KitTheme::color(ColorRole::primary)
                                         : KitTheme::color(ColorRole::onSurfaceVariant);
  _ratchetInfoButton->setIcon(KitIcons::tinted(
      _ratchetInfoShown ? MaterialGlyph::info : MaterialGlyph::infoOutline, 20, color));
  _ratchetInfoReveal->setOpen(_ratchetInfoShown);
}

void ChatProfileEditorFormW::_buildRetentionCard() {
  auto* card = new ProfileCardW(MaterialGlyph::calendarToday, QStringLiteral("Data Retention"),
                                QStringLiteral("Coming soon"), this);
  // The switch is live in spite of the card's note: its value goes into the saved profile like the
  // others.
  card->body()->addWidget(switchRow(
      QStringLiteral("Auto-delete on leave"),
      QStringLiteral("Local messages are deleted when you leave the channel."), _state._autoDelete,
      [this](bool on) { _state._autoDelete = on; }, card));
  _cards.append(card);
  _layout->addWidget(card);
}

// Holds text only. The profile's relay pool has no control here, so buildResult() passes it on
// from the original.
void ChatProfileEditorFormW::_buildRelayCard() {
  const TzmTheme& theme = KitTheme::current();
  auto* card = new ProfileCardW(MaterialGlyph::cellTower, QStringLiteral("Relay"),
                                QStringLiteral("Coming soon"), this);
  QLabel* text = KitLabels::text(
      QStringLiteral("Custom relay pool assignment per profile will be available in a future "
                     "update."),
      card, theme.textTheme.bodyMedium, theme.color(ColorRole::onSurfaceVariant));
  text->setWordWrap(true);
  card->body()->addWidget(text);
  _cards.append(card);
  _layout->addWidget(card);
}

void ChatProfileEditorFormW::_setAllExpansion(bool expanded) {
  // "Advanced" is an inner part of "Encryption" and keeps its own state.
  for (ProfileCardW* card : _cards) card->setExpanded(expanded);
}

// Runs up to the co_await when the edit button is clicked and goes on when the sheet closes.
QCoro::Task<> ChatProfileEditorFormW::_openTagsSheet() {
  // The form may be destroyed while the sheet is open. The guarded pointer then turns null, so it
  // is the first thing checked after the wait, before any member is touched.
  QPointer<ChatProfileEditorFormW> self = this;
  // The sheet starts from the tags as they are now, including unsaved changes, joined with commas
  // in the same form its answer comes back in.
  auto* selector = new ChannelTagsSelectorW(nullptr, ConnectionStateUI::instance().channelStates,
                                            _state._tags.join(QLatin1Char(',')));
  const QVariant chosen = co_await StyledSheetContainer::show(this, selector);
  // A missing answer means the sheet was closed without a choice, and the tags stay. An empty text
  // is an answer too, and clears them.
  if (!self || chosen.isNull() || !chosen.isValid()) co_return;
  const QString text = chosen.toString();
  self->_state._tags = text.isEmpty() ? QStringList() : splitTags(text);
  // The chips don't follow the state by themselves, so they have to be redrawn after the list is
  // replaced.
  self->_redrawTags();
}

QList<ProfileCardW*> ChatProfileEditorFormW::cards() const {
  return _cards;
}

// Gives the first outer card with this title, or null if there is none, for instance
// "Notifications" in a form built without it.
ProfileCardW* ChatProfileEditorFormW::card(const QString& title) const {
  for (ProfileCardW* c : _cards) {
    if (c->title() == title) return c;
  }
  return nullptr;
}

// Searches the whole tree below the form, so closed sections are covered as well; null if no
// slider has that name.
QSlider* ChatProfileEditorFormW::slider(const QString& which) const {
  return findChild<QSlider*>(QStringLiteral("slider-") + which);
}

QLabel* ChatProfileEditorFormW::caption(const QString& which) const {
  return findChild<QLabel*>(QStringLiteral("caption-") + which);
}

// Takes the short name given to dropDownBox(), such as "combo" or "export", not the caption on
// screen.
QComboBox* ChatProfileEditorFormW::dropDown(const QString& which) const {
  return findChild<QComboBox*>(which);
}

// Works for switches named by their title. The one for all sections has the name "expand-all"
// instead and is reached through expandAllSwitch().
SwitchW* ChatProfileEditorFormW::switchNamed(const QString& title) const {
  return findChild<SwitchW*>(title);
}

}  // namespace tzm
