// The wizard's seven pages. They keep no state of their own: each is rebuilt from the wizard's
// fields, and every control writes straight back to them.

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_pool_edit_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/input_box_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

namespace {

// Builds the widget tree for whichever wizard page is current. _buildCurrentPage picks a builder
// by _currentPage; a builder fills the column of a PageBody and ends with scrolling(), which wraps
// that column in a scroll area under _pages. Restored text and switch states are set before the
// signals are connected, so building a page does not run its handlers. The invite text, name and
// pool handlers also call _updateButtons, because those values decide which buttons are on. The
// profile forms work differently: they start from _editorProfile and are left in _editor to be
// read later. The review page just reads, and its labels carry the names by which reviewValue and
// reviewComboChip find them.
constexpr int kGap = 12;

// A page under construction. The content widget is made without a parent, so a builder has to pass
// the pair to scrolling() before returning; the layout already belongs to the content widget.
struct PageBody {
  QWidget* content;
  QVBoxLayout* layout;
};

PageBody pageBody() {
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("wizard-page-content"));
  // A style sheet also applies to a widget's children. The selector by object name keeps the
  // transparent background on this one widget, so fields and cards placed inside keep their own.
  content->setStyleSheet(QStringLiteral("#wizard-page-content { background: transparent; }"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(4, 12, 4, 12);
  layout->setSpacing(kGap);
  return {content, layout};
}

// Finishes a page and must be the last step of a builder: the stretch goes to the end of the
// column, so a widget added afterwards would be pushed to the bottom.
QWidget* scrolling(const PageBody& body, QWidget* parent) {
  // The stretch takes the spare height, so a short page keeps its rows together at the top instead
  // of spreading them over the page.
  body.layout->addStretch(1);
  QScrollArea* scroll = SheetScrollBody::wrap(body.content, parent);
  scroll->viewport()->setObjectName(QStringLiteral("wizard-page-viewport"));
  // Both the viewport and the content are transparent, so the sheet behind them shows through. The
  // viewport is named for the same reason as the content: a rule without a selector would reach
  // the whole page.
  scroll->viewport()->setStyleSheet(
      QStringLiteral("#wizard-page-viewport { background: transparent; }"));
  return scroll;
}

QLabel* heading(const QString& text, QWidget* parent) {
  QLabel* label =
      KitLabels::text(text, parent, KitLabels::bold(KitTheme::current().textTheme.titleLarge, 600),
                      KitTheme::color(ColorRole::onSurface));
  label->setWordWrap(true);
  return label;
}

// The role defaults to the muted colour for explanations. Callers pass another where the text is
// the main matter, as for a template's features, or where the background differs, as in the
// warning box.
QLabel* bodyText(const QString& text, QWidget* parent,
                 ColorRole role = ColorRole::onSurfaceVariant) {
  QLabel* label = KitLabels::text(text, parent, KitTheme::current().textTheme.bodyMedium,
                                  KitTheme::color(role));
  label->setWordWrap(true);
  return label;
}

// The line is painted as the background of a frame one pixel high, not as a frame shape, so its
// colour comes straight from the theme.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                          .arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  return line;
}

// The theme's colours are written into the style sheet and the icon when the button is made, so a
// button that already exists keeps them until its page is built again.
QPushButton* wideButton(MaterialGlyph glyph, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setIcon(QIcon(KitIcons::tinted(glyph, 20, KitTheme::color(ColorRole::onPrimary))));
  button->setIconSize({20, 20});
  button->setMinimumHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  // QColor is a value, so setting the alpha changes just this copy. The same colour serves twice
  // when the button is off: at 12 % for the fill and at 38 % for the text.
  QColor disabledFill = KitTheme::color(ColorRole::onSurface);
  disabledFill.setAlphaF(0.12f);
  QColor disabledText = KitTheme::color(ColorRole::onSurface);
  disabledText.setAlphaF(0.38f);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                     "padding: 8px 16px; } QPushButton:disabled { color: %3; background: %4; }")
          .arg(cssRgba(KitTheme::color(ColorRole::onPrimary)),
               cssRgba(KitTheme::color(ColorRole::primary)), cssRgba(disabledText),
               cssRgba(disabledFill)));
  return button;
}

// Has two results: the frame is returned and its layout is written to *inner, so inner must not be
// null. The caller puts the frame into its page and adds rows through the layout.
QWidget* card(QWidget* parent, QVBoxLayout** inner) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("wizard-card"));
  // QLabel is itself a QFrame, so a selector by type would draw this border round the labels in
  // the card as well. The object name limits it to the card.
  box->setStyleSheet(QStringLiteral("#wizard-card { background: %1; border: 1px solid %2; "
                                    "border-radius: 12px; }")
                         .arg(cssRgba(KitTheme::color(ColorRole::surfaceContainerLow)),
                              cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  *inner = new QVBoxLayout(box);
  (*inner)->setContentsMargins(12, 8, 12, 8);
  return box;
}

// A switch row: title and subtitle at the left, the switch at the right.
SwitchW* switchRow(const QString& title, const QString& subtitle, bool on, QVBoxLayout* into,
                   QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  auto* texts = new QVBoxLayout();
  texts->addWidget(KitLabels::text(title, row, KitTheme::current().textTheme.titleMedium,
                                   KitTheme::color(ColorRole::onSurface)));
  texts->addWidget(bodyText(subtitle, row));
  // The texts get the stretch, so they take the width that is left and the switch stays at the
  // right edge at its own size.
  layout->addLayout(texts, 1);
  auto* toggle = new SwitchW(row);
  // A Qt button ignores setChecked while it is not checkable, so this has to come first. Callers
  // connect toggled after the switch is returned, so the initial state reaches no handler.
  toggle->setCheckable(true);
  toggle->setChecked(on);
  // The visible title is a separate label, so the switch needs the name itself for screen readers.
  toggle->setAccessibleName(title);
  layout->addWidget(toggle, 0, Qt::AlignVCenter);
  into->addWidget(row);
  return toggle;
}

// Wraps a line edit that the caller has created, named, filled and connected. The caller keeps its
// own pointer to the edit, since the value is read and changed there and not through the box.
InputBoxW* textField(QWidget* context, const QString& label, QLineEdit* field) {
  return StdWidgetz::inputBox(context, label, field, std::nullopt,
                              KitTheme::color(ColorRole::surfaceContainerHighest),
                              KitTheme::current().textTheme.bodyLarge);
}

}  // namespace

QWidget* ChannelCreationWizardDialog::_buildCurrentPage() {
  // The page numbers are used outside this switch too: _showAddRelayPoolModal compares
  // _currentPage with 4 to recognise the details page. Renumbering has to change both places.
  switch (_currentPage) {
    case 0:
      return _buildInviteCodePage();
    case 1:
      return _buildTemplateSelection();
    case 2:
      return _buildTemplateOverviewPage();
    case 3:
      return _buildChatProfileEditorPage();
    case 4:
      return _buildDetailsPage();
    case 5:
      return _buildSettingsPage();
    case 6:
      return _buildReviewPage();
    default:
      // An out-of-range number gives an empty widget, so the caller still gets a page and not a
      // null pointer.
      return new QWidget();
  }
}

// Offers two ways on: starting a new chat space moves to the next page, while an invite code goes
// to _buttonPressedInviteCodeAddChannel and does not walk through the pages.
QWidget* ChannelCreationWizardDialog::_buildInviteCodePage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  body.layout->addWidget(heading(QStringLiteral("Create New Chat Space"), page));
  body.layout->addWidget(
      bodyText(QStringLiteral("Start from scratch with a new chat space using templates."), page));
  _newChatSpace =
      wideButton(MaterialGlyph::createNewFolder, QStringLiteral("New Chat Space"), page);
  _newChatSpace->setObjectName(QStringLiteral("wizard-new-chat-space"));
  connect(_newChatSpace, &QPushButton::clicked, this, [this] { _goToNext(); });
  body.layout->addWidget(_newChatSpace);
  body.layout->addSpacing(8);
  body.layout->addWidget(divider(page));
  body.layout->addSpacing(8);
  body.layout->addWidget(heading(QStringLiteral("Chat Space Invite Code"), page));
  body.layout->addWidget(bodyText(
      QStringLiteral("Enter a chat space invite code to join an existing chat space."), page));
  _inviteField = new QLineEdit(page);
  _inviteField->setObjectName(QStringLiteral("wizard-invite-code"));
  // The text is restored before textChanged is connected, so coming back to this page does not
  // store the same text again or refresh the buttons halfway through building.
  _inviteField->setText(_inviteCodeText);
  _inviteField->setPlaceholderText(QStringLiteral("e.g. ") + kExampleInviteCode);
  connect(_inviteField, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text is kept exactly as entered, surrounding words and spaces included; a pasted message
    // need not be just the code.
    _inviteCodeText = text;
    _updateButtons();
  });
  body.layout->addWidget(textField(page, QStringLiteral("Invite Code"), _inviteField));
  _addChatSpace = wideButton(MaterialGlyph::addLink, QStringLiteral("Add Chat Space"), page);
  _addChatSpace->setObjectName(QStringLiteral("wizard-add-chat-space"));
  connect(_addChatSpace, &QPushButton::clicked, this,
          [this] { _buttonPressedInviteCodeAddChannel(); });
  body.layout->addWidget(_addChatSpace);
  return scrolling(body, _pages);
}

// Puts the person's own profiles before the templates in a single grid. A tile carries three
// actions: tapping it, customising it and creating quickly from it, and the two kinds of tile send
// them to different methods.
QWidget* ChannelCreationWizardDialog::_buildTemplateSelection() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  body.layout->addWidget(heading(QStringLiteral("Choose a chat style"), page));
  body.layout->addWidget(bodyText(
      QStringLiteral("Select one of the presets to jump-start your chat space setup."), page));
  QList<TemplateGridW::Tile> tiles;
  tiles.reserve(_userProfiles.size() + _templates.size());
  for (const ChatProfileData& profile : _userProfiles) {
    // The callbacks run long after this loop, so they hold copies of the profile; a reference
    // would dangle once _userProfiles is replaced. Selection is compared by id, after checking
    // that an id is set at all.
    tiles.append({.title = profile.name,
                  .icon = MaterialGlyph::personOutline,
                  .subtitle = QStringLiteral("Custom profile"),
                  .isSelected = _selectedUserProfileId && *_selectedUserProfileId == profile.id,
                  .onTap = [this, profile] { _onUserProfileSelected(profile); },
                  .onCustomise = [this, profile] { _onUserProfileTuneTapped(profile); },
                  .onQuickCreate = [this, profile] { _onUserProfileQuickCreate(profile); },
                  .key = profile.id});
  }
  for (const ChannelTemplate& channelTemplate : _templates) {
    // Templates are matched by title, since _selectedTemplate stores a title. Two templates with
    // the same title would both appear selected. The key stays empty here, whereas a profile tile
    // uses its id.
    tiles.append(
        {.title = channelTemplate.title,
         .icon = channelTemplate.icon,
         .subtitle = std::nullopt,
         .isSelected = _selectedTemplate && *_selectedTemplate == channelTemplate.title,
         .onTap = [this, channelTemplate] { _onTemplateSelected(channelTemplate); },
         .onCustomise = [this, channelTemplate] { _openProfileEditorForTemplate(channelTemplate); },
         .onQuickCreate = [this, channelTemplate] { _onQuickCreateFromTemplate(channelTemplate); },
         .key = {}});
  }
  auto* grid = new TemplateGridW(std::move(tiles), page);
  _grid = grid;
  body.layout->addWidget(grid);
  QWidget* scroll = scrolling(body, _pages);
  // scrolling() returns a plain QWidget, hence the cast. With the policy set to on, the bar does
  // not come and go with the number of tiles, which would change the width left for the grid.
  if (auto* area = qobject_cast<QScrollArea*>(scroll)) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  return scroll;
}

// Needs a chosen template. _selectedTemplateData gives null without one, and then the page shows a
// hint in place of the highlights.
QWidget* ChannelCreationWizardDialog::_buildTemplateOverviewPage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  const ChannelTemplate* chosen = _selectedTemplateData();
  if (!chosen) {
    QLabel* none = bodyText(QStringLiteral("Select a chat style to view its highlights."), page);
    none->setAlignment(Qt::AlignCenter);
    // This stretch above the hint and the equal one that scrolling() adds below it share the spare
    // height, which centres the hint vertically.
    body.layout->addStretch(1);
    body.layout->addWidget(none);
    return scrolling(body, _pages);
  }
  body.layout->addWidget(
      KitLabels::glyph(chosen->icon, 72, KitTheme::color(ColorRole::primary), page), 0,
      Qt::AlignLeft);
  body.layout->addWidget(bodyText(chosen->description, page, ColorRole::onSurface));
  body.layout->addWidget(heading(QStringLiteral("Key features"), page));
  for (const QString& feature : chosen->features) {
    // The row layout has no parent until addLayout takes it. Its labels are made as children of
    // the page, so they are owned from the start.
    auto* row = new QHBoxLayout();
    row->addWidget(
        KitLabels::glyph(MaterialGlyph::checkCircle, 20, KitTheme::color(ColorRole::primary), page),
        0, Qt::AlignTop);
    // The text takes the remaining width and may wrap; the tick beside it is aligned to the top,
    // so it stays level with the first line.
    row->addWidget(bodyText(feature, page, ColorRole::onSurface), 1);
    body.layout->addLayout(row);
  }
  return scrolling(body, _pages);
}

QWidget* ChannelCreationWizardDialog::_buildChatProfileEditorPage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  // The profile may not be there yet when the page is built. An ellipsis then stands in for the
  // form, and _editor is not touched, so no form is registered for a profile that does not exist.
  if (!_editorProfile) {
    QLabel* waiting = bodyText(QStringLiteral("\u2026"), page);
    waiting->setAlignment(Qt::AlignCenter);
    body.layout->addWidget(waiting);
    return scrolling(body, _pages);
  }
  body.layout->addWidget(heading(QStringLiteral("Chat Profile"), page));
  body.layout->addWidget(bodyText(QStringLiteral("Customise the security and behaviour of this "
                                                 "chat space. Changes apply to this channel only."),
                                  page));
  auto* form = new ChatProfileEditorFormW(*_editorProfile, true, true, page);
  _editor = form;
  // Notes the key that was current when the form was made. Comparing it with _editorKey later
  // tells whether the form still belongs to the profile being edited.
  _editorBuiltFor = _editorKey;
  body.layout->addWidget(form);
  return scrolling(body, _pages);
}

QWidget* ChannelCreationWizardDialog::_buildDetailsPage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  body.layout->addWidget(heading(QStringLiteral("Chat space details"), page));
  body.layout->addWidget(bodyText(QStringLiteral("Name your chat space and select the relay pool "
                                                 "that will store and forward messages."),
                                  page));
  _nameField = new QLineEdit(page);
  _nameField->setObjectName(QStringLiteral("wizard-name"));
  _nameField->setText(_nameText);
  connect(_nameField, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Stored untrimmed, so the field shows the same text after a rebuild. The review page trims
    // its own copy before showing it.
    _nameText = text;
    _updateButtons();
  });
  body.layout->addWidget(textField(page, QStringLiteral("Chat space name"), _nameField));
  body.layout->addWidget(_buildRelayPoolSection(page));
  return scrolling(body, _pages);
}

// Builds the pool chooser, or the warning when there are no pools. The pool list is read anew on
// each build, so a pool added elsewhere shows up once the details page is rebuilt.
QWidget* ChannelCreationWizardDialog::_buildRelayPoolSection(QWidget* parent) {
  const QList<ConnectionStateUI::PoolPtr> pools = ConnectionStateUI::instance().relayPools();
  if (pools.isEmpty()) return _buildNoRelayPoolsWarning(parent);
  // Choosing a default has to come before the rows are added, because the loop below selects the
  // row whose id matches. With pools 4 and 9 and nothing chosen, 4 is taken and row 0 becomes
  // current.
  if (!_selectedRelayPoolDbid) _choosePool(pools.first());
  auto* section = new QWidget(parent);
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(KitLabels::text(QStringLiteral("Select Relay Pool"), section,
                                    KitTheme::current().textTheme.titleMedium,
                                    KitTheme::color(ColorRole::onSurface)));
  layout->addWidget(
      bodyText(QStringLiteral("A relay pool is the service that will store and forward messages."),
               section));
  _poolDropdown = new QComboBox(section);
  _poolDropdown->setObjectName(QStringLiteral("wizard-pool"));
  // QComboBox does not select the first inserted item by itself once it has a placeholder. Set
  // before the rows are added, it stays visible if the chosen pool is no longer in the list.
  _poolDropdown->setPlaceholderText(QStringLiteral("Select Relay Pool"));
  _poolDropdown->setMinimumHeight(44);
  for (const ConnectionStateUI::PoolPtr& pool : pools) {
    _poolDropdown->addItem(relayPoolLabel(*pool), QVariant(pool->relayPoolData->dbid));
    // The row was just appended, so its index is the count minus one. The id is kept as item data
    // because labels can be equal for different pools.
    if (_selectedRelayPoolDbid && pool->relayPoolData->dbid == *_selectedRelayPoolDbid) {
      _poolDropdown->setCurrentIndex(_poolDropdown->count() - 1);
    }
  }
  // activated is sent for a person's choice and not for setCurrentIndex, so selecting the row
  // above does not end up here.
  connect(_poolDropdown, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || !_poolDropdown) return;
    const qint64 dbid = _poolDropdown->itemData(index).toLongLong();
    // The pool is looked up again by id in the current list, because the list may have changed
    // since the dropdown was filled. If the id is gone, the earlier choice stays.
    for (const ConnectionStateUI::PoolPtr& pool : ConnectionStateUI::instance().relayPools()) {
      if (pool->relayPoolData->dbid == dbid) _choosePool(pool);
    }
    _updateButtons();
  });
  layout->addWidget(_poolDropdown);
  return section;
}

// Takes the place of the whole pool section. Its button opens the pool editor, and the redraw that
// follows a closed editor replaces this box with the dropdown if a pool now exists.
QWidget* ChannelCreationWizardDialog::_buildNoRelayPoolsWarning(QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("wizard-no-pool"));
  box->setStyleSheet(QStringLiteral("#wizard-no-pool { background: %1; border: 1px solid %2; "
                                    "border-radius: 12px; }")
                         .arg(cssRgba(KitTheme::color(ColorRole::errorContainer)),
                              cssRgba(KitTheme::color(ColorRole::error))));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* title = new QHBoxLayout();
  title->addWidget(
      KitLabels::glyph(MaterialGlyph::warning, 24, KitTheme::color(ColorRole::error), box));
  title->addWidget(KitLabels::text(QStringLiteral("No relay pools available"), box,
                                   KitTheme::current().textTheme.titleMedium,
                                   KitTheme::color(ColorRole::onErrorContainer)),
                   1);
  layout->addLayout(title);
  layout->addWidget(bodyText(QStringLiteral("You must add a relay pool before creating a channel. "
                                            "A relay pool is the service that will store and "
                                            "forward messages."),
                             box, ColorRole::onErrorContainer));
  _addRelayPool = wideButton(MaterialGlyph::addCircle, QStringLiteral("Add Relay Pool"), box);
  _addRelayPool->setObjectName(QStringLiteral("wizard-add-relay-pool"));
  connect(_addRelayPool, &QPushButton::clicked, this, [this] { _showAddRelayPoolModal(); });
  layout->addWidget(_addRelayPool);
  _noPoolWarning = box;
  return box;
}

// The add-relay sheet alone could add no pool, so a person without pools could never get past the
// details page: the pool editor opens instead, with the add-relay sheet a tap away, as on the
// relay page.
QCoro::Task<> ChannelCreationWizardDialog::_showAddRelayPoolModal() {
  // The wizard can be destroyed while the sheet is open, so whatever runs after the await goes
  // through this weak pointer and not through this.
  QPointer<ChannelCreationWizardDialog> self = this;
  // The ids that exist before the editor opens. The sheet's own result is not used; a new pool is
  // recognised afterwards by an id missing from this list.
  QList<qint64> known;
  for (const auto& pool : ConnectionStateUI::instance().relayPools()) {
    known << pool->relayPoolData->dbid;
  }
  // The callback is handed to the editor's constructor, when the editor's address is not known
  // yet. The shared slot is filled right after construction, and its weak pointer turns null if
  // the editor goes away.
  auto editorSlot = std::make_shared<QPointer<RelayPoolEditW>>();
  auto* poolEditor = new RelayPoolEditW(nullptr, false, {}, [editorSlot]() -> void {
    QPointer<RelayPoolEditW> editor = *editorSlot;
    if (!editor) return;
    // Shared because two separate callbacks use it: the adder sets it when it delivers a relay,
    // and the continuation reads it after the sheet has closed.
    auto created = std::make_shared<bool>(false);
    auto* adder = new RelayAddW({}, [created](const std::shared_ptr<RelayStateUI>& relay) {
      if (relay) *created = true;
    });
    StyledSheetContainer::show(editor, adder).then([editor, created](const QVariant&) {
      // Nothing to report when the editor has gone or the sheet was closed without a relay.
      // Otherwise the relay list is refreshed below, but adding the relay to the pool is left to
      // the person.
      if (!editor || !*created) return;
      StdWidgetz::showBottomBannerAlertAnimate(
          QStringLiteral("Relay created! Select it from the dropdown to add to pool."),
          KitTheme::color(ColorRole::primary), AlertSeverity::success, editor);
      editor->refreshRelays();
    });
  });
  *editorSlot = poolEditor;
  co_await StyledSheetContainer::show(this, poolEditor);
  // Later, not here: the sheet's route also ends while the window tears down around the wizard.
  uiSingleShot(std::chrono::milliseconds(0), self, [self, known] {
    // The wizard may disappear between the end of the sheet and this callback, so the pointer is
    // checked again before any member is used.
    if (!self) return;
    for (const auto& pool : ConnectionStateUI::instance().relayPools()) {
      // Takes the first pool that was not known before. With nothing known and pool 9 created, 9
      // is chosen; if the editor was cancelled, no id is new and the selection stays as it was.
      if (!known.contains(pool->relayPoolData->dbid)) {
        self->_choosePool(pool);
        break;
      }
    }
    // The details page has to be rebuilt to show the new pool. On another page this is not needed,
    // since the details page reads the pools again when it is next built.
    if (self->_currentPage == 4) self->_redraw(false);
  });
}

// The alias and the enable switch depend on notifications being allowed, so they sit together in a
// part that is shown or hidden as one. Sharing is independent of them and stays visible.
QWidget* ChannelCreationWizardDialog::_buildSettingsPage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  body.layout->addWidget(heading(QStringLiteral("Chat preferences"), page));
  body.layout->addWidget(bodyText(QStringLiteral("Fine-tune how this chat space."), page));
  QVBoxLayout* inner = nullptr;
  body.layout->addWidget(card(page, &inner));
  // card() returned the frame straight into addWidget, so it is recovered here as the widget that
  // the inner layout belongs to.
  QWidget* box = inner->parentWidget();
  _allowSwitch = switchRow(QStringLiteral("Allow Notifications"),
                           QStringLiteral("Notifications are allowed for this channel"),
                           _notifyAllowed, inner, box);

  auto* allowed = new QWidget(box);
  auto* allowedLayout = new QVBoxLayout(allowed);
  allowedLayout->setContentsMargins(0, 0, 0, 0);
  _enableSwitch = switchRow(QStringLiteral("Enable Notifications"),
                            QStringLiteral("Send push alerts to members when new messages arrive."),
                            _notifyEnabled, allowedLayout, allowed);
  _aliasField = new QLineEdit(allowed);
  _aliasField->setObjectName(QStringLiteral("wizard-notify-alias"));
  _aliasField->setText(_notifyAliasText);
  // An alias matters just while notifications are enabled, so the field starts in step with the
  // switch, and the toggled handler below keeps it so.
  _aliasField->setEnabled(_notifyEnabled);
  connect(_aliasField, &QLineEdit::textChanged, this,
          [this](const QString& text) { _notifyAliasText = text; });
  allowedLayout->addWidget(
      textField(allowed, QStringLiteral("Alias to be used in notifications"), _aliasField));
  // Opens or stays closed from the first moment according to the stored choice, so going back to
  // this page shows the same part as before.
  _enableReveal = new RevealW(allowed, kCrossFade, _notifyAllowed, box);
  inner->addWidget(_enableReveal);
  _shareSwitch = switchRow(QStringLiteral("Share Enabled"),
                           QStringLiteral("Other members can share this chat space."),
                           _shareEnabled, inner, box);

  // Forbidding notifications also disables them, and allowing them again does not bring that back.
  // From on and on, switching off sets _notifyEnabled to false, unchecks the second switch, which
  // greys out the alias through its own handler, and closes the part. Switching on again opens it
  // with the second switch still off.
  connect(_allowSwitch, &SwitchW::toggled, this, [this](bool on) {
    _notifyAllowed = on;
    if (!on) _notifyEnabled = false;
    if (_enableSwitch) _enableSwitch->setChecked(_notifyEnabled);
    if (_enableReveal) _enableReveal->setOpen(on);
  });
  connect(_enableSwitch, &SwitchW::toggled, this, [this](bool on) {
    _notifyEnabled = on;
    if (_aliasField) _aliasField->setEnabled(on);
  });
  connect(_shareSwitch, &SwitchW::toggled, this, [this](bool on) { _shareEnabled = on; });

  // Without a profile there is nothing to edit, so the advanced section is left out.
  if (_editorProfile) {
    auto* advanced = new ProfileCardW(MaterialGlyph::lock, QStringLiteral("Advanced Settings"),
                                      QStringLiteral("Encryption, media & data retention"), page);
    advanced->setObjectName(QStringLiteral("wizard-advanced"));
    _advanced = advanced;
    body.layout->addWidget(advanced);
    // Read back on Next only while the section is open (see editor()).
    auto* form = new ChatProfileEditorFormW(*_editorProfile, false, false, advanced);
    advanced->body()->addWidget(form);
    // The editor page and this section share the one _editor field, so it refers to the form built
    // last. The key is noted with it as on the editor page.
    _editor = form;
    _editorBuiltFor = _editorKey;
  }
  return scrolling(body, _pages);
}

// Takes a snapshot of the choices as plain text; nothing on this page is connected to a field. It
// has to be rebuilt to show a later change.
QWidget* ChannelCreationWizardDialog::_buildReviewPage() {
  const PageBody body = pageBody();
  QWidget* page = body.content;
  body.layout->addWidget(heading(QStringLiteral("Review & confirm"), page));
  body.layout->addWidget(
      bodyText(QStringLiteral("Double-check the details before creating your chat space."), page));
  QVBoxLayout* inner = nullptr;
  QWidget* box = card(page, &inner);
  box->setObjectName(QStringLiteral("wizard-card"));
  _review = box;
  // A name of spaces trims to nothing and is shown as missing, so the page tells the person why
  // finishing is not possible.
  const QString name = _nameText.trimmed();
  // The profile's name comes first, then the title of the chosen template, then a plain default.
  // The combo beside it falls back to 5 when there is no profile.
  const QString profileName =
      _editorProfile ? _editorProfile->name : _selectedTemplate.value_or(QStringLiteral("Default"));
  const qint64 combo = _editorProfile ? _editorProfile->cccCombo : 5;
  struct Row {
    MaterialGlyph icon;
    QString title;
    QString value;
    // Set for the security profile and empty for the other rows, which is why reviewComboChip can
    // take the first chip it finds.
    std::optional<QString> chip;
  };
  const QList<Row> rows = {
      {MaterialGlyph::layers, QStringLiteral("Chat Style"),
       _selectedTemplate.value_or(QStringLiteral("Not selected")), std::nullopt},
      {MaterialGlyph::shield, QStringLiteral("Security Profile"), profileName,
       QStringLiteral("Combo ") + QString::number(combo)},
      {MaterialGlyph::tag, QStringLiteral("Chat space name"),
       name.isEmpty() ? QStringLiteral("Missing name") : name, std::nullopt},
      {MaterialGlyph::notificationsActive, QStringLiteral("Allow Notifications"),
       _notifyAllowed ? QStringLiteral("Allowed") : QStringLiteral("Not allowed"), std::nullopt},
      {MaterialGlyph::notifications, QStringLiteral("Enable Notifications"),
       _notifyAllowed ? (_notifyEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"))
                      : QStringLiteral("Disabled (notifications not allowed)"),
       std::nullopt},
      {MaterialGlyph::verifiedUser, QStringLiteral("Access"),
       _shareEnabled ? QStringLiteral("Share enabled")
                     : QStringLiteral("Sharing off: other members cannot share this chat space"),
       std::nullopt},
      {MaterialGlyph::storage, QStringLiteral("Relay Pool"),
       _selectedRelayPool ? relayPoolLabel(*_selectedRelayPool) : QStringLiteral("Not selected"),
       std::nullopt},
  };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // Dividers go between rows and not above the first, so the seven rows get six lines.
    if (i > 0) inner->addWidget(divider(box));
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    line->addWidget(KitLabels::glyph(row.icon, 22, KitTheme::color(ColorRole::primary), box), 0,
                    Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->addWidget(KitLabels::text(row.title, box, KitTheme::current().textTheme.titleSmall,
                                     KitTheme::color(ColorRole::onSurface)));
    QLabel* value = bodyText(row.value, box);
    // The object name and the property together are the address used by reviewValue: the name
    // selects the value labels and the property tells which row one belongs to. Changing either
    // has to be done there too.
    value->setObjectName(QStringLiteral("review-value"));
    value->setProperty("reviewTitle", row.title);
    texts->addWidget(value);
    line->addLayout(texts, 1);
    if (row.chip) {
      QLabel* chip = KitLabels::text(*row.chip, box,
                                     KitLabels::sized(KitTheme::current().textTheme.bodyMedium, 12),
                                     KitTheme::color(ColorRole::onSecondaryContainer));
      chip->setObjectName(QStringLiteral("review-chip"));
      chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; "
                                         "padding: 2px 8px; }")
                              .arg(cssRgba(KitTheme::color(ColorRole::secondaryContainer))));
      line->addWidget(chip, 0, Qt::AlignVCenter);
    }
    inner->addLayout(line);
  }
  body.layout->addWidget(box);
  return scrolling(body, _pages);
}

// The title must match the row's title exactly. An unknown title and a review page that is not
// there both give an empty string.
QString ChannelCreationWizardDialog::reviewValue(const QString& title) const {
  if (!_review) return {};
  for (QLabel* label : _review->findChildren<QLabel*>(QStringLiteral("review-value"))) {
    if (label->property("reviewTitle").toString() == title) return label->text();
  }
  return {};
}

QString ChannelCreationWizardDialog::reviewComboChip() const {
  if (!_review) return {};
  auto* chip = _review->findChild<QLabel*>(QStringLiteral("review-chip"));
  // Gives an empty string when the page has no chip, so the caller need not check for null.
  return chip ? chip->text() : QString();
}

}  // namespace tzm
