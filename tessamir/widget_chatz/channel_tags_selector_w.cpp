/*
 * Lets the user edit a channel's tags as chips and hands the result back on Save. The edits go to
 * _selectedTags, a working copy parsed from the channel's comma-separated text, so leaving without
 * Save changes nothing in the channel. The constructor builds the fixed frame once; each later
 * change to the list calls rebuildSections, which replaces the chip sections and leaves the custom
 * tag field alone. Save writes the text to the channel before closing, because whoever waits for
 * the sheet may read it from there.
 */
#include "tessamir/widget_chatz/channel_tags_selector_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/chip_flow_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// _collectCreatedTags also uses this list, to keep suggestions out of "Created Tags". Comparison
// is case-sensitive, so "work" is a different tag from "Work".
const QStringList& ChannelTagsSelectorW::suggestedTags() {
  static const QStringList tags{QStringLiteral("Starred"),      QStringLiteral("Friends"),
                                QStringLiteral("Family"),       QStringLiteral("Work"),
                                QStringLiteral("Ultra Secure"), QStringLiteral("School"),
                                QStringLiteral("Important"),    QStringLiteral("Archive")};
  return tags;
}

// Keeps the order of first appearance and drops blanks and repeats: " Work,,Friends, Work" gives
// "Work", "Friends". The rest of the class relies on the list being free of duplicates, as
// _toggleTag removes just one match.
QStringList ChannelTagsSelectorW::_parseTagsFromString(const std::optional<QString>& text) {
  QStringList tags;
  if (!text) return tags;
  for (const QString& part : text->split(QLatin1Char(','))) {
    const QString tag = part.trimmed();
    if (!tag.isEmpty() && !tags.contains(tag)) tags.append(tag);
  }
  return tags;
}

// Gathers the tags used in the given channels that are neither suggested nor assigned. With "Team"
// assigned and channels holding "Team,Work", "Zoo,Art" and "Art", the result is "Art", "Zoo".
QStringList ChannelTagsSelectorW::_collectCreatedTags(
    const QList<std::shared_ptr<ChannelStateUI>>& channels, const QStringList& assigned) {
  // Sets: thousands of chat spaces with a few tags each would make list look-ups quadratic.
  QSet<QString> left;
  for (const QString& tag : suggestedTags()) left.insert(tag);
  for (const QString& tag : assigned) left.insert(tag);
  QStringList created;
  for (const auto& channel : channels) {
    if (!channel || !channel->tags || channel->tags->isEmpty()) continue;
    for (const QString& tag : _parseTagsFromString(channel->tags)) {
      if (!left.contains(tag)) {
        // Marking the tag as seen at its first use keeps it from being listed again for the next
        // channel that has it.
        left.insert(tag);
        created.append(tag);
      }
    }
  }
  // QString's operator< compares UTF-16 code units.
  std::sort(created.begin(), created.end());
  return created;
}

// Has three outcomes that _addCustomTag tells apart: a blank text gives neither tag nor message, a
// refused one gives a message, and an accepted one gives the tag.
ChannelTagsSelectorW::CustomTag ChannelTagsSelectorW::checkCustomTag(const QString& typed,
                                                                     const QStringList& assigned) {
  QString tag = typed.trimmed();
  if (tag.isEmpty()) return {};
  // Measured in UTF-16 units and before commas are taken out, so 32 letters plus a comma are
  // refused. The message spells out the number, so it has to change together with
  // kMaxCustomLength.
  if (tag.size() > kMaxCustomLength) {
    return {.message = QStringLiteral("Tag must be 32 characters or less")};
  }
  // A comma separates tags in the stored text, so one inside a tag would split it at the next
  // parse. "a,b" becomes "ab", and "," leaves nothing and is refused.
  tag.remove(QLatin1Char(','));
  if (tag.isEmpty()) return {.message = QStringLiteral("Tag cannot contain only commas")};
  // Only assigned tags are refused. Typing a suggested or created tag that isn't assigned yet
  // simply assigns it.
  if (assigned.contains(tag)) return {.message = QStringLiteral("Tag already added")};
  return {.tag = tag};
}

ChannelTagsSelectorW::ChannelTagsSelectorW(std::shared_ptr<ChannelStateUI> channelStateUI,
                                           QList<std::shared_ptr<ChannelStateUI>> allChannels,
                                           std::optional<QString> initialTags,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _onClose(std::move(onClose)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("channel-tags"));
  setMaximumWidth(kMaxWidth);
  // The channel's own tags win whenever they are set, even to an empty text. initialTags counts
  // only without a channel or when its tags are absent.
  const std::optional<QString> start = _channel && _channel->tags ? _channel->tags : initialTags;
  _selectedTags = _parseTagsFromString(start);
  // Fixed at opening: tags assigned now stay out of it even when removed later.
  _createdTags = _collectCreatedTags(allChannels, _selectedTags);

  const TzmTheme& theme = KitTheme::current();
  const QColor ink = theme.color(ColorRole::onSurface);
  _layout->setContentsMargins(16, 16, 16, 16);
  _layout->setSpacing(12);
  QLabel* title = KitLabels::text(QStringLiteral("Chat Space Tags"), this,
                                  KitLabels::bold(theme.textTheme.titleLarge), ink);
  title->setAlignment(Qt::AlignCenter);
  _layout->addWidget(title);

  auto* body = new QWidget();
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(12);
  // An empty slot that rebuildSections fills. Keeping the sections in a layout of their own
  // preserves the custom field below, with its text and focus, when they are replaced.
  _sectionsLayout = new QVBoxLayout();
  _sectionsLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addLayout(_sectionsLayout);

  bodyLayout->addWidget(KitLabels::text(QStringLiteral("Custom Tag"), body,
                                        KitLabels::bold(theme.textTheme.titleSmall), ink));
  auto* customRow = new QHBoxLayout();
  customRow->setSpacing(8);
  _customTagController = new QLineEdit(body);
  _customTagController->setObjectName(QStringLiteral("custom-tag"));
  _customTagController->setPlaceholderText(QStringLiteral("Enter custom tag"));
  // Stops longer input at the keyboard; checkCustomTag still tests the length of whatever string
  // it is given.
  _customTagController->setMaxLength(kMaxCustomLength);
  _customTagController->setMinimumHeight(40);
  connect(_customTagController, &QLineEdit::returnPressed, this, [this] { _addCustomTag(); });
  customRow->addWidget(_customTagController, 1);
  auto* add = new QToolButton(body);
  add->setObjectName(QStringLiteral("add-tag"));
  add->setToolTip(QStringLiteral("Add tag"));
  add->setFixedSize(36, 36);
  add->setIconSize(QSize(20, 20));
  add->setIcon(KitIcons::inkedOn(MaterialGlyph::add, ColorRole::onPrimary, ColorRole::primary));
  add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                    "border-radius: 18px; }")
                         .arg(cssRgba(theme.color(ColorRole::primary))));
  connect(add, &QToolButton::clicked, this, [this] { _addCustomTag(); });
  customRow->addWidget(add);
  bodyLayout->addLayout(customRow);
  // Takes up spare height, so the content stays at the top when it is shorter than the scroll
  // area.
  bodyLayout->addStretch(1);
  // Only this middle part scrolls and stretches. The title and the buttons sit outside it and stay
  // in view however many chips there are.
  _layout->addWidget(SheetScrollBody::wrap(body, this), 1);

  // The first callback leaves without saving, the second saves.
  QWidget* actions = StdWidgetz::sheetActionButtons(
      this, false, [this] { _closeSheet(); }, [this] { _buttonPressedSave(); }, KitIcons::check(),
      QStringLiteral("Save"));
  actions->setObjectName(QStringLiteral("sheet-actions"));
  _layout->addWidget(actions);
  // Comes last because it needs _sectionsLayout and both tag lists, and looks up the scroll area
  // to refresh its geometry.
  rebuildSections();
}

// The height depends on the width because chips wrap onto more rows in a narrower sheet.
int ChannelTagsSelectorW::heightForWidth(int width) const {
  return SheetScrollBody::heightForWidth(_layout, findChild<QScrollArea*>(), width);
}

QSize ChannelTagsSelectorW::sizeHint() const {
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

// Looks the section up by the object name given in rebuildSections: "assigned", "created" or
// "suggested". A section without a chip box gives an empty list, as "assigned" does while it shows
// "No tags added yet".
QList<ChipFlowW::Chip> ChannelTagsSelectorW::chips(const QString& section) const {
  if (!_sections) return {};
  auto* box = _sections->findChild<ChipFlowW*>(section);
  return box ? box->chips() : QList<ChipFlowW::Chip>();
}

void ChannelTagsSelectorW::rebuildSections() {
  if (_sections) {
    // A tap inside the old sections may have led here: they go after the event.
    _sections->hide();
    // Detaching takes the old sections out of the layout and out of reach of findChild at once,
    // while deletion waits for the event loop. The tag passed to a tap handler is a reference into
    // the old chip box, so it also stays valid until the handler returns.
    _sections->setParent(nullptr);
    _sections->deleteLater();
  }
  const TzmTheme& theme = KitTheme::current();
  const QColor ink = theme.color(ColorRole::onSurface);
  const QColor muted = mutedTextOf(theme);
  const TextStyle heading = KitLabels::bold(theme.textTheme.titleSmall);
  _sections = new QWidget();
  auto* column = new QVBoxLayout(_sections);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto chipBox = [&](const QString& name, QList<ChipFlowW::Chip> chips,
                     std::function<void(const QString&)> tapped) {
    // The tap handler keeps its own copy of the chips, so an index always refers to the list this
    // box was built with.
    auto* box = new ChipFlowW(
        chips, [tapped = std::move(tapped), chips](int index) { tapped(chips.at(index).label); },
        _sections);
    box->setObjectName(name);
    return box;
  };

  auto* assignedHeader = new QHBoxLayout();
  assignedHeader->addWidget(
      KitLabels::text(QStringLiteral("Assigned Tags"), _sections, heading, ink));
  assignedHeader->addStretch(1);
  QLabel* hint = KitLabels::text(QStringLiteral("Select tag to remove"), _sections,
                                 KitLabels::sized(theme.textTheme.bodyMedium, 12), muted);
  QFont italic = hint->font();
  italic.setItalic(true);
  hint->setFont(italic);
  assignedHeader->addWidget(hint);
  column->addLayout(assignedHeader);
  if (_selectedTags.isEmpty()) {
    column->addWidget(KitLabels::text(QStringLiteral("No tags added yet"), _sections,
                                      theme.textTheme.bodyMedium, muted));
  } else {
    QList<ChipFlowW::Chip> chips;
    // Each chip here is marked as selected, so a tap on it takes the tag away.
    for (const QString& tag : _selectedTags) chips.append({tag, true});
    column->addWidget(chipBox(QStringLiteral("assigned"), std::move(chips),
                              [this](const QString& tag) { _toggleTag(tag); }));
  }

  if (!_createdTags.isEmpty()) {
    column->addSpacing(4);
    column->addWidget(KitLabels::text(QStringLiteral("Created Tags"), _sections, heading, ink));
    // The created tags can be numerous, so each is looked up in a set. Toggling one changes only
    // its mark: the chip stays in this section, where a second tap can reverse the first.
    const QSet<QString> selected(_selectedTags.cbegin(), _selectedTags.cend());
    QList<ChipFlowW::Chip> chips;
    chips.reserve(_createdTags.size());
    for (const QString& tag : _createdTags) chips.append({tag, selected.contains(tag)});
    column->addWidget(chipBox(QStringLiteral("created"), std::move(chips),
                              [this](const QString& tag) { _toggleTag(tag); }));
  }

  column->addSpacing(4);
  column->addWidget(KitLabels::text(QStringLiteral("Suggested Tags"), _sections, heading, ink));
  QList<ChipFlowW::Chip> suggested;
  for (const QString& tag : suggestedTags()) suggested.append({tag, _selectedTags.contains(tag)});
  // Uses _assignSuggested instead of _toggleTag, so tapping a marked suggestion doesn't remove it.
  column->addWidget(chipBox(QStringLiteral("suggested"), std::move(suggested),
                            [this](const QString& tag) { _assignSuggested(tag); }));
  _sectionsLayout->addWidget(_sections);
  // The new chips may need a different height, so both the sheet and the content inside the scroll
  // area must be measured again.
  updateGeometry();
  if (auto* scroll = findChild<QScrollArea*>()) scroll->widget()->updateGeometry();
}

void ChannelTagsSelectorW::_toggleTag(const QString& tag) {
  // removeOne returns false when the tag is absent, and then it is added at the end. From "Work",
  // "Zoo", tapping "Zoo" leaves "Work"; tapping it again under "Created Tags" brings it back.
  if (!_selectedTags.removeOne(tag)) _selectedTags.append(tag);
  rebuildSections();
}

void ChannelTagsSelectorW::_assignSuggested(const QString& tag) {
  // An assigned suggestion is removed from "Assigned Tags" only.
  if (_selectedTags.contains(tag)) return;
  _selectedTags.append(tag);
  rebuildSections();
}

void ChannelTagsSelectorW::_addCustomTag() {
  const CustomTag checked = checkCustomTag(_customTagController->text(), _selectedTags);
  // The typed text stays in the field after a refusal, so the user can correct it.
  if (checked.message) {
    StdWidgetz::showBottomBannerAlertAnimate(*checked.message, KitTheme::color(ColorRole::error),
                                             AlertSeverity::error, this, kMessageHold);
    return;
  }
  if (!checked.tag) {
    Zlog::log()->warning(QStringLiteral("[ChannelTagsDialog] Custom tag is empty"));
    return;
  }
  // checkCustomTag has ruled out a tag that is already assigned, so appending keeps the list free
  // of duplicates.
  _selectedTags.append(*checked.tag);
  _customTagController->clear();
  rebuildSections();
}

void ChannelTagsSelectorW::_buttonPressedSave() {
  const QString text = _tagsToString(_selectedTags);
  Zlog::log()->info(QStringLiteral("[ChannelTagsDialog] Saving tags: ") +
                    peerTextForLog(text, 400));
  // Without a channel there is nothing to write to, and the text leaves only as the modal's
  // result.
  if (!_channel) {
    closeModalOf(this, text);
    return;
  }
  // Having no tags is stored as an absent value, not as an empty text. The write must precede
  // closing: the channel menu compares the channel's tags with the earlier text as soon as the
  // sheet has closed.
  _channel->tags = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  if (_onClose) {
    // The copy keeps the function alive while it runs, even if the call destroys this object along
    // with its _onClose member. No member may be touched after the call.
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this, text);
  }
}

// Closes without touching the channel, so the menu's comparison finds the same text and stores
// nothing. The modal gets no result here, unlike on Save.
void ChannelTagsSelectorW::_closeSheet() {
  if (_onClose) {
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this);
  }
}

}  // namespace tzm
