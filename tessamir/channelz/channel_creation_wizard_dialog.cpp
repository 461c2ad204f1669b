/*
 * Drives a seven-page wizard that gathers the choices for a new chat space and then requests its
 * creation. Page handlers change shared state and call _setPage, which redraws the page and the
 * bottom bar from that state. The chosen profile travels in _editorProfile, and a live editor
 * takes precedence over it while one is on screen. Saving, loading and creating are coroutines on
 * the UI thread that check through a QPointer that the wizard still exists after a wait. The
 * outcome goes to the host's callback when embedded, otherwise to a shared result that show()
 * reads.
 */
#include "tessamir/channelz/channel_creation_wizard_dialog.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/deep_link_handler.h"
#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/page_cover.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/share/invite_code_parser.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "tzm_loading_animations/dots_triangle.h"
#include "tzm_loading_animations/loading_animations.h"

namespace tzm {

namespace {

constexpr int kDotsSize = 50;

// Throws instead of returning null, so a caller must sit inside a try block; both coroutines that
// use it turn the failure into a log entry.
std::shared_ptr<WorkerBridge> bridge() {
  std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
  if (!proc) throw WorkerBridgeError(QStringLiteral("no background worker"));
  return proc;
}

// Matches by the template's profile key and returns a copy, so later edits leave the built-in
// profile as it was. An unknown key yields a blank profile rather than an error.
ChatProfileData builtInProfileOf(const ChannelTemplate& channelTemplate) {
  for (const auto& profile : ChatProfileDefaults::allBuiltIn()) {
    if (profile->id == channelTemplate.profileKey) return *profile;
  }
  return ChatProfileData::blank();
}

// Thrown when the wait ends without an answer, so that a timeout takes the same error path as a
// failed request. The text repeats the 16 seconds of kCreateLimit; change both together.
class CreationTimeout : public std::runtime_error {
 public:
  CreationTimeout() : std::runtime_error("no answer within 16 s") {}
};

// How the creation request ended, whenever it did.
struct AddOutcome {
  // Null with no error set means that the request ended normally but gave no chat space.
  std::shared_ptr<ChannelStateUI> channel;
  std::optional<QString> error;
};

// Runs to its end even when the wizard stops waiting for it: a late chat space is still listed.
QCoro::Task<> runAddChannel(ChannelData channel, OneShot<AddOutcome> answer) {
  // The parameters are taken by value because this coroutine can outlive the caller's frame.
  // Exceptions become text in the answer, since nobody awaits the task itself.
  try {
    std::shared_ptr<ChannelStateUI> added = co_await AppActionsUI::addChannel(channel);
    // Listeners are told before the answer is set, and regardless of whether anyone still waits
    // for it.
    if (added && AppState::exists() && AppState::instance().appStateNotify) {
      AppState::instance().appStateNotify->notifyListeners();
    }
    answer.set(AddOutcome{added, std::nullopt});
  } catch (const std::exception& e) {
    answer.set(AddOutcome{nullptr, errorText(e)});
  }
}

QString buttonCss(const QColor& text, const QColor& fill, const QColor& disabledText,
                  const QColor& disabledFill) {
  return QStringLiteral(
             "QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
             "padding: 8px 20px; } QPushButton:disabled { color: %3; background: %4; }")
      .arg(cssRgba(text), cssRgba(fill), cssRgba(disabledText), cssRgba(disabledFill));
}

}  // namespace

// Order matters here: the frame must exist before _redraw, which uses the page stack and the
// bottom bar. Profiles are requested last and arrive later, so the first page shows without them.
ChannelCreationWizardDialog::ChannelCreationWizardDialog(bool embedded, Complete onWizardComplete,
                                                         InviteCode onInviteCode, QWidget* parent)
    : QWidget(parent),
      embedded(embedded),
      _onWizardComplete(std::move(onWizardComplete)),
      _onInviteCode(std::move(onInviteCode)) {
  setObjectName(QStringLiteral("channelCreationWizard"));
  setFocusPolicy(Qt::StrongFocus);
  _templates = ChannelTemplates::builtIn();
  if (AppState::exists() && AppState::instance().settingsState.isDeveloperMode) {
    _templates += ChannelTemplates::developerMode();
  }
  const QList<ConnectionStateUI::PoolPtr> pools = ConnectionStateUI::instance().relayPools();
  // The first pool is preselected, so page 4 needs only a name before the person can go on.
  if (!pools.isEmpty()) _choosePool(pools.first());
  _buildFrame();
  _redraw(false);
  _loadUserProfiles(this);
}

ChannelCreationWizardDialog::~ChannelCreationWizardDialog() = default;

// Resumes once the modal has ended. It returns an empty optional when the wizard was closed
// without a creation.
QCoro::Task<std::optional<ChannelCreationWizardDialog::Result>> ChannelCreationWizardDialog::show(
    QWidget* context) {
  auto* dialog = new ChannelCreationWizardDialog(false);
  // The shared pointer is copied before the wait so the outcome can still be read if the dialog is
  // gone by the time the route ends.
  const std::shared_ptr<std::optional<Result>> result = dialog->_result;
  co_await pushModalFor(context, dialog,
                        {.kind = RouteKind::dialog,
                         .barrierDismissible = false,
                         .placement = [](const QRect& area, QWidget*) { return area; }});
  co_return std::optional<Result>(*result);
}

// A pool without data counts as zero relays with an empty name. Only a count of exactly 1 drops
// the plural, so 0 gives "(0 relays)".
QString ChannelCreationWizardDialog::relayPoolLabel(const RelayPoolUI& pool) {
  const qsizetype count = pool.relayPoolData ? pool.relayPoolData->relayDbIdList.size() : 0;
  const QString name = pool.relayPoolData ? pool.relayPoolData->name : QString();
  return name + QStringLiteral(" (") + QString::number(count) + QStringLiteral(" relay") +
         (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(")");
}

// ---- rules

bool ChannelCreationWizardDialog::_canGoNext() const {
  // Only pages 1 and 4 hold a mandatory choice. The last page also falls to the default, but its
  // button follows _canFinish instead.
  switch (_currentPage) {
    case 1:
      return _selectedTemplate.has_value();
    case 4:
      return !_nameText.trimmed().isEmpty() && _selectedRelayPoolDbid.has_value();
    default:
      return true;
  }
}

// A template or a loaded profile is enough: choosing one's own profile clears the template but
// fills _editorProfile.
bool ChannelCreationWizardDialog::_canFinish() const {
  return !_nameText.trimmed().isEmpty() &&
         (_selectedTemplate.has_value() || _editorProfile.has_value());
}

void ChannelCreationWizardDialog::_goToNext() {
  if (_currentPage >= kPageCount - 1) return;
  // The template path skips the editor on page 3 and records page 2 as the place to return to.
  if (_currentPage == 2) {
    _backTarget = 2;
    _setPage(4);
    return;
  }
  // The editor must be read before _setPage, because editor() answers for the current page only
  // and the redraw discards this page. With the section collapsed there is no editor and
  // _editorProfile stays as it is.
  if (_currentPage == 5) {
    if (ChatProfileEditorFormW* shown = editor()) _editorProfile = shown->state().buildResult();
  }
  if (_currentPage == 3) _saveEditedProfile();
  _setPage(_currentPage + 1);
}

// A stored back target wins over the preceding page and is used once: on page 4 with target 2, the
// first press leads to page 2 and the next one to page 1. Quick creation ends here too, so the
// forward button on page 4 reads "Next" again.
void ChannelCreationWizardDialog::_goToPrevious() {
  if (_currentPage == 0) return;
  const std::optional<int> target = _backTarget;
  _backTarget.reset();
  _quickCreate = false;
  _setPage(target ? *target : _currentPage - 1);
}

// Templates are identified by title. The pointer refers into _templates and is valid only until
// that list changes.
const ChannelTemplate* ChannelCreationWizardDialog::_selectedTemplateData() const {
  if (!_selectedTemplate) return nullptr;
  for (const ChannelTemplate& channelTemplate : _templates) {
    if (channelTemplate.title == *_selectedTemplate) return &channelTemplate;
  }
  return nullptr;
}

// Besides checking, this stores the parsed code in _inviteCode on success. A failed parse leaves
// the stored value untouched, so callers must look at the return value first.
bool ChannelCreationWizardDialog::_isValidInviteCode() {
  const InviteCodeParseResult parsed = parseInviteCode(_inviteCodeText.trimmed());
  if (!parsed.inviteCode) return false;
  _inviteCode = parsed.inviteCode;
  return true;
}

void ChannelCreationWizardDialog::_buttonPressedInviteCodeAddChannel() {
  if (!_isValidInviteCode()) return;
  const QString code = *_inviteCode;
  // The log gets a fingerprint instead of the code. Lowercasing first makes codes that differ only
  // in letter case produce the same entry.
  Zlog::log()->info(QStringLiteral("[Wizard] Joining by invite code: ") +
                    Zlog::fingerprint(code.toLower()));
  // An embedding host with a callback takes over the joining; otherwise the code goes down the
  // same route as an invite link, with the wizard as its context.
  if (embedded && _onInviteCode) {
    _onInviteCode(code);
    return;
  }
  DeepLinkArgsData data;
  data.inviteCode = code;
  DeepLinkHandler::handle(data, QPointer<QWidget>(this));
}

// ---- tile actions

void ChannelCreationWizardDialog::_onTemplateSelected(const ChannelTemplate& channelTemplate) {
  // The next copy's number: one more than the copies the person already keeps.
  int copies = 0;
  for (const ChatProfileData& profile : _userProfiles) {
    if (profile.name.startsWith(channelTemplate.title, Qt::CaseInsensitive)) ++copies;
  }
  // Numbering starts at 2, as the template itself counts as the first. For a title "Writer" with
  // kept profiles "Writer 2" and "writer 3", copies is 2 and the new name is "Writer 4".
  _loadProfileIntoEditorState(
      builtInProfileOf(channelTemplate),
      channelTemplate.title + QLatin1Char(' ') + QString::number(2 + copies));
  _selectedTemplate = channelTemplate.title;
  _setPage(2);
}

// Jumps straight to naming with the built-in profile under its own name. _quickCreate turns the
// forward button of page 4 into the one that creates, so pages 5 and 6 are skipped.
void ChannelCreationWizardDialog::_onQuickCreateFromTemplate(
    const ChannelTemplate& channelTemplate) {
  _loadProfileIntoEditorState(builtInProfileOf(channelTemplate));
  _selectedTemplate = channelTemplate.title;
  _selectedUserProfileId.reset();
  _quickCreate = true;
  _backTarget = 1;
  _setPage(4);
}

void ChannelCreationWizardDialog::_openProfileEditorForTemplate(
    const ChannelTemplate& channelTemplate) {
  _loadProfileIntoEditorState(builtInProfileOf(channelTemplate),
                              channelTemplate.title + QStringLiteral(" 2"));
  _selectedTemplate = channelTemplate.title;
  // With no profile id selected, _saveEditedProfile makes a new id, so the tuned template is
  // stored as a separate profile.
  _selectedUserProfileId.reset();
  _backTarget = 1;
  _setPage(3);
}

// Goes to page 4 directly, since page 2 presents a template and none is chosen now. Clearing the
// template also keeps the grid from marking two tiles.
void ChannelCreationWizardDialog::_onUserProfileSelected(const ChatProfileData& profile) {
  _loadProfileIntoEditorState(profile);
  _selectedTemplate.reset();
  _selectedUserProfileId = profile.id;
  _backTarget = 1;
  _setPage(4);
}

void ChannelCreationWizardDialog::_onUserProfileQuickCreate(const ChatProfileData& profile) {
  _loadProfileIntoEditorState(profile);
  _selectedTemplate.reset();
  _selectedUserProfileId = profile.id;
  _quickCreate = true;
  _backTarget = 1;
  _setPage(4);
}

// Tuning works on a copy: "Tutor" is loaded as "Tutor 2", and clearing the selected id makes the
// save use a new id instead of the source profile's.
void ChannelCreationWizardDialog::_onUserProfileTuneTapped(const ChatProfileData& profile) {
  _loadProfileIntoEditorState(profile, profile.name + QStringLiteral(" 2"));
  _selectedTemplate.reset();
  _selectedUserProfileId.reset();
  _backTarget = 1;
  _setPage(3);
}

// Looks for the freshest source first: the editor on screen, then the profile loaded or saved
// last, then a blank one.
ChatProfileData ChannelCreationWizardDialog::_buildProfileFromEditorState() const {
  if (ChatProfileEditorFormW* shown = editor()) return shown->state().buildResult();
  if (_editorProfile) return *_editorProfile;
  return ChatProfileData::blank();
}

// Raising the key makes editor() reject a form built for the previous profile, so its old values
// can't be read back over the new one.
void ChannelCreationWizardDialog::_loadProfileIntoEditorState(ChatProfileData profile,
                                                              std::optional<QString> overrideName) {
  if (overrideName) profile.name = *overrideName;
  _editorProfile = std::move(profile);
  ++_editorKey;
}

// Returns a form only if it was built for the current key and its page shows it; on page 5 the
// advanced section must also be expanded. Callers treat null as "use _editorProfile".
ChatProfileEditorFormW* ChannelCreationWizardDialog::editor() const {
  if (!_editor || _editorBuiltFor != _editorKey) return nullptr;
  if (_currentPage == 3) return _editor;
  if (_currentPage == 5 && _advanced && _advanced->isExpanded()) return _editor;
  return nullptr;
}

// ---- profile save

void ChannelCreationWizardDialog::_saveEditedProfile() {
  // A selected id is kept, so the save goes under that same id; otherwise the clock's milliseconds
  // after "user_" form a new one.
  const QString id = _selectedUserProfileId.value_or(QStringLiteral("user_") +
                                                     QString::number(UiRuntime::clock().nowMs()));
  ChatProfileData profile = _buildProfileFromEditorState().copyWith();
  profile.isBuiltIn = false;
  profile.id = id;
  _editorProfile = profile;
  _selectedUserProfileId = id;
  // The edited profile is now the person's own, so the template stops being the choice and the
  // grid marks the profile by its id.
  _selectedTemplate.reset();
  // Not awaited: the wizard moves on at once and an alert tells later how the save ended. Creation
  // doesn't depend on it, as it reads _editorProfile.
  _saveProfile(this, std::move(profile));
}

// Static, with its own copy of the profile and a guarded pointer, because the wizard may be
// destroyed while the worker saves.
QCoro::Task<> ChannelCreationWizardDialog::_saveProfile(QPointer<ChannelCreationWizardDialog> self,
                                                        ChatProfileData profile) {
  bool saved = false;
  try {
    saved = co_await bridge()->saveChatProfile(profile);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[Wizard] Error saving chat profile: ") + errorText(e));
    // The failure is logged in either case, but the alert is shown only while the wizard is still
    // there.
    if (self) GlobalUIAlert::showError(QStringLiteral("Error saving chat profile"), kAlertDuration);
    co_return;
  }
  if (!self) co_return;
  if (!saved) {
    GlobalUIAlert::showError(QStringLiteral("Failed to save chat profile"), kAlertDuration);
    co_return;
  }
  GlobalUIAlert::showSuccess(QStringLiteral("Chat profile saved"), kSavedAlertDuration);
  // Reloading raises the profiles' generation, which makes the grid pick up the new entry.
  co_await _loadUserProfiles(self);
}

QCoro::Task<> ChannelCreationWizardDialog::_loadUserProfiles(
    QPointer<ChannelCreationWizardDialog> self) {
  try {
    QList<ChatProfileData> profiles = co_await bridge()->getUserChatProfiles();
    if (!self) co_return;
    self->_userProfiles = std::move(profiles);
    // Marks the kept grid as outdated: a grid built for generation 0 no longer matches 1 and is
    // rebuilt. That happens now if page 1 is showing, otherwise on the next visit.
    ++self->_profilesGeneration;
    if (self->_currentPage == 1) self->_redraw(false);
  } catch (const std::exception& e) {
    // A failed load is only logged; the list stays as it was and the templates remain usable.
    Zlog::log()->warning(QStringLiteral("[Wizard] Chat profiles not loaded: ") + errorText(e));
  }
}

// ---- creation

QCoro::Task<> ChannelCreationWizardDialog::_createChannelCompleteWizard() {
  // Guards against a second request while one is running. _setCreating must follow before the
  // first wait for this to hold.
  if (_isCreating) co_return;
  QPointer<ChannelCreationWizardDialog> self = this;
  _setCreating(true);
  try {
    const QString alias = _notifyAliasText.trimmed();
    // All choices are read before the wait, so the request doesn't depend on the wizard
    // afterwards. A blank alias is passed as none, and -1 stands for no chosen relay pool.
    ChannelData channel = ChannelData::blank(
        {.isAdmin = true,
         .name = _nameText.trimmed(),
         .notifyAlias = alias.isEmpty() ? std::nullopt : std::optional<QString>(alias),
         .notifyEnable = _notifyAllowed,
         .notifyEnabledUser = _notifyEnabled,
         .relayPoolDbid = _selectedRelayPoolDbid.value_or(-1),
         .shareEnabled = _shareEnabled});
    // Without a loaded profile the channel keeps the settings that the blank one came with.
    if (_editorProfile) {
      const ChatProfileData profile = _buildProfileFromEditorState();
      channel.ccc = std::make_shared<CCCData>(profile.toCccData());
      channel.media = std::make_shared<MediaSettingsData>(profile.toMediaSettingsData());
    }
    OneShot<AddOutcome> answer;
    // Started without co_await: the task runs on by itself, and only its answer is waited for
    // below.
    runAddChannel(std::move(channel), answer);
    // The limit ends the waiting, not the request. An empty outcome means that 16 seconds passed
    // without an answer.
    const std::optional<AddOutcome> outcome = co_await uiWaitFor(answer, kCreateLimit);
    // This check comes before the throws and before any member is touched, as the wizard may have
    // been closed during the wait.
    if (!self) co_return;
    if (!outcome) throw CreationTimeout();
    if (outcome->error) throw std::runtime_error(outcome->error->toStdString());
    if (!outcome->channel) {
      GlobalUIAlert::showError(QStringLiteral("Failed to create chat space. Please try again."),
                               kAlertDuration);
    } else {
      GlobalUIAlert::showSuccess(QStringLiteral("Chat space created successfully"), kAlertDuration);
      self->_finishWith(outcome->channel);
    }
  } catch (const std::exception& e) {
    if (self) {
      GlobalUIAlert::showError(QStringLiteral("Error creating chat space: ") + errorText(e),
                               kAlertDuration);
    }
  }
  // Checked once more because _finishWith runs the host's callback or closes the modal, and either
  // may have destroyed the wizard.
  if (self) self->_setCreating(false);
}

// In the stand-alone form the result must be written before the modal closes, because show() reads
// it as soon as the route ends.
void ChannelCreationWizardDialog::_finishWith(std::shared_ptr<ChannelStateUI> channel) {
  if (embedded) {
    if (_onWizardComplete) _onWizardComplete(WizardCompletionResult{std::move(channel)});
    return;
  }
  *_result = Result{false, std::move(channel)};
  closeModalOf(this, true);
}

void ChannelCreationWizardDialog::_setCreating(bool creating) {
  _isCreating = creating;
  // Disabling the frame blocks every control inside it, the close button included, while the
  // wizard widget itself can still take keys.
  _frame->setEnabled(!creating);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_frame->graphicsEffect());
  if (creating && !effect) {
    effect = new QGraphicsOpacityEffect(_frame);
    effect->setOpacity(0.5);
    _frame->setGraphicsEffect(effect);
  } else if (!creating && effect) {
    // Qt deletes the installed effect when it is replaced by null, so a fresh one is made for the
    // next creation.
    _frame->setGraphicsEffect(nullptr);
  }
  if (creating) setFocus();  // a back request still reaches the wizard
  _updateButtons();
}

// ---- closing

void ChannelCreationWizardDialog::_closeWizard() {
  // Closing without a creation gives the host an empty optional. In the stand-alone form _result
  // is simply left empty.
  if (embedded) {
    if (_onWizardComplete) _onWizardComplete(std::nullopt);
    return;
  }
  closeModalOf(this);
}

QCoro::Task<> ChannelCreationWizardDialog::_handleClosePressed() {
  // Page 0 holds no wizard choices to lose, and an embedded wizard leaves without a question as
  // well.
  if (embedded || _currentPage == 0) {
    _closeWizard();
    co_return;
  }
  QPointer<ChannelCreationWizardDialog> self = this;
  const bool discard = co_await _showExitConfirmation();
  if (self && discard) self->_closeWizard();
}

QCoro::Task<> ChannelCreationWizardDialog::_onBackRequest() {
  if (embedded) co_return;
  if (!_isCreating) {
    _closeWizard();
    co_return;
  }
  QPointer<ChannelCreationWizardDialog> self = this;
  const bool leave = co_await _onWillPop();
  // The creation may finish and close the wizard while the question is open, hence the check of
  // self before closing.
  if (self && leave) self->_closeWizard();
}

QCoro::Task<bool> ChannelCreationWizardDialog::_onWillPop() {
  if (_currentPage == 0) co_return true;
  co_return co_await _showExitConfirmation();
}

QCoro::Task<bool> ChannelCreationWizardDialog::_showExitConfirmation() {
  // Allows one question at a time: a second Escape while it is open counts as "stay" and opens
  // nothing.
  if (_confirming) co_return false;
  QPointer<ChannelCreationWizardDialog> self = this;
  _confirming = true;
  const bool discard = co_await StdWidgetz::showNoYesDialog(
      this,
      QStringLiteral("You have unsaved choices. If you leave now you will lose your progress."),
      QStringLiteral("Keep"), QStringLiteral("Discard setup?"), QStringLiteral("Discard"));
  if (self) self->_confirming = false;
  co_return discard;
}

void ChannelCreationWizardDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !embedded) {
    _onBackRequest();
    return;
  }
  // When embedded, Escape goes to the base class, which ignores it so that it can travel on to the
  // host.
  QWidget::keyPressEvent(event);
}

// ---- frame

void ChannelCreationWizardDialog::_buildFrame() {
  const TzmTheme& theme = KitTheme::current();
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _frame = new QWidget(this);
  _frame->setObjectName(QStringLiteral("wizard-frame"));
  _frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Stand-alone, the content is a centred column of at most 400 pixels; embedded, it fills the
  // width its host gives it.
  if (!embedded) _frame->setMaximumWidth(kMaxContentWidth);
  outer->addWidget(_frame, 1, embedded ? Qt::Alignment() : Qt::AlignHCenter);
  auto* layout = new QVBoxLayout(_frame);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(0);

  auto* titleBar = new QHBoxLayout();
  titleBar->addWidget(
      KitLabels::text(QStringLiteral("New Chat Space"), _frame, theme.textTheme.titleLarge,
                      KitTheme::color(ColorRole::onSurface)),
      1);
  _close = new QPushButton(
      QIcon(KitIcons::tinted(MaterialGlyph::close, 24, KitTheme::color(ColorRole::onSurface))),
      QString(), _frame);
  _close->setObjectName(QStringLiteral("wizard-close"));
  _close->setIconSize({24, 24});
  _close->setCursor(Qt::PointingHandCursor);
  _close->setAccessibleName(QStringLiteral("Close"));
  if (embedded) _close->setToolTip(QStringLiteral("Close"));
  _close->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 8px; }"));
  connect(_close, &QPushButton::clicked, this, [this] { _handleClosePressed(); });
  titleBar->addWidget(_close);
  layout->addLayout(titleBar);

  _pages = new QStackedWidget(_frame);
  _pages->setObjectName(QStringLiteral("wizard-pages"));
  layout->addWidget(_pages, 1);

  _bottomBar = new QWidget(_frame);
  _bottomBar->setObjectName(QStringLiteral("wizard-bottom-bar"));
  auto* bottom = new QVBoxLayout(_bottomBar);
  bottom->setContentsMargins(0, 0, 0, 0);
  auto* divider = new QFrame(_bottomBar);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                             .arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  bottom->addWidget(divider);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 0);
  _previous = new QPushButton(QStringLiteral("Previous"), _bottomBar);
  _previous->setObjectName(QStringLiteral("wizard-previous"));
  _previous->setMinimumHeight(40);
  _previous->setStyleSheet(buttonCss(KitTheme::color(ColorRole::primary), Qt::transparent,
                                     KitTheme::color(ColorRole::outline), Qt::transparent));
  connect(_previous, &QPushButton::clicked, this, [this] { _goToPrevious(); });
  _forward = new QPushButton(QStringLiteral("Next"), _bottomBar);
  _forward->setObjectName(QStringLiteral("wizard-forward"));
  _forward->setMinimumSize(120, 40);
  QColor disabledFill = KitTheme::color(ColorRole::onSurface);
  disabledFill.setAlphaF(0.12f);
  QColor disabledText = KitTheme::color(ColorRole::onSurface);
  disabledText.setAlphaF(0.38f);
  _forward->setStyleSheet(buttonCss(KitTheme::color(ColorRole::onPrimary),
                                    KitTheme::color(ColorRole::primary), disabledText,
                                    disabledFill));
  // The test for creating must match the one in _updateButtons, or the label would promise a
  // different action from the one taken.
  connect(_forward, &QPushButton::clicked, this, [this] {
    if (_isCreating) return;
    if (_isLastPage() || (_currentPage == 4 && _quickCreate)) {
      _createChannelCompleteWizard();
    } else {
      _goToNext();
    }
  });
  row->addWidget(_previous);
  row->addStretch(1);
  row->addWidget(_forward);
  bottom->addLayout(row);
  layout->addWidget(_bottomBar);

  // The dots are in no layout: _updateButtons places them over the forward button while a creation
  // runs.
  _dots =
      LoadingAnimations::dotsTriangle(KitTheme::color(ColorRole::primary), kDotsSize, _bottomBar);
  _dots->setObjectName(QStringLiteral("wizard-creating-dots"));
  _dots->hide();
}

void ChannelCreationWizardDialog::_setPage(int page) {
  // Set before the redraw, which picks the page to build, the cache to use and the button state
  // from this number.
  _currentPage = page;
  _redraw(true);
}

void ChannelCreationWizardDialog::_redraw(bool fade) {
  if (_page) {
    // The snapshot has to be taken while the old page is still in the stack. Nothing is grabbed
    // when the stack is hidden or has no size yet.
    if (fade && _pages->isVisible() && !_pages->size().isEmpty()) {
      // The page that goes fades out over the one that comes.
      new PageCover(_pages, _pages->rect(), _pages->grab(), static_cast<int>(kCrossFade.count()));
    }
    _pages->removeWidget(_page);
    _page->hide();
    // Deletion is deferred because a redraw often starts in a click handler of a control on this
    // very page. The grid and overview pages survive here for reuse.
    if (_page != _gridPage && _page != _overviewPage) _page->deleteLater();
  }
  _clearPageViews();
  // The grid of a hundred profiles is too slow to build within a frame: it is kept while its
  // profiles stay the same, and only its choice is brought up to date. A template's overview
  // holds no controls and is kept while that template stays chosen: people go back and forth
  // between the two.
  if (_currentPage == 1 && _gridPage && _gridBuiltFor == _profilesGeneration) {
    _page = _gridPage;
    _grid = _gridView;
    for (int i = 0; _grid && i < _grid->tiles().size(); ++i) {
      // A tile with a valid key is a profile and is compared by id; one without is a template and
      // is compared by title.
      const TemplateGridW::Tile& tile = _grid->tiles()[i];
      _grid->setSelected(i, tile.key.isValid() ? _selectedUserProfileId == tile.key.toString()
                                               : _selectedTemplate == tile.title);
    }
  } else if (_currentPage == 2 && _overviewPage && _overviewFor == _selectedTemplate) {
    _page = _overviewPage;
  } else {
    // Reached when the kept page is absent or outdated. The old one is released before its
    // replacement is built; other pages have no kept copy, which the condition below ensures.
    QPointer<QWidget>& kept = _currentPage == 1 ? _gridPage : _overviewPage;
    if ((_currentPage == 1 || _currentPage == 2) && kept) {
      kept->deleteLater();
      kept = nullptr;
    }
    _page = _buildCurrentPage();
    _page->setObjectName(QStringLiteral("wizard_page_") + QString::number(_currentPage));
    if (_currentPage == 1) {
      _gridPage = _page;
      _gridView = _grid;
      _gridBuiltFor = _profilesGeneration;
    } else if (_currentPage == 2) {
      _overviewPage = _page;
      _overviewFor = _selectedTemplate;
    }
  }
  _pages->addWidget(_page);
  _pages->setCurrentWidget(_page);
  _page->show();
  // A running fade must stay above the page just added, or the new page would hide it.
  for (auto* cover : _pages->findChildren<PageCover*>(Qt::FindDirectChildrenOnly)) cover->raise();
  _updateButtons();
}

// The kept pages stay alive off screen, so their guarded pointers don't turn null by themselves;
// clearing them makes the accessors answer null for controls that aren't showing. _gridView is
// left out, as it restores _grid when the kept page returns.
void ChannelCreationWizardDialog::_clearPageViews() {
  _newChatSpace = nullptr;
  _addChatSpace = nullptr;
  _inviteField = nullptr;
  _grid = nullptr;
  _nameField = nullptr;
  _poolDropdown = nullptr;
  _addRelayPool = nullptr;
  _noPoolWarning = nullptr;
  _allowSwitch = nullptr;
  _enableSwitch = nullptr;
  _enableReveal = nullptr;
  _aliasField = nullptr;
  _shareSwitch = nullptr;
  _advanced = nullptr;
  _editor = nullptr;
  _review = nullptr;
}

// Derives the whole bar from the state, so it must run after any change to the page, the inputs or
// _isCreating. Page 0 has its own buttons and hides the bar.
void ChannelCreationWizardDialog::_updateButtons() {
  _bottomBar->setVisible(_currentPage >= 1);
  if (_addChatSpace) _addChatSpace->setEnabled(_isValidInviteCode());
  const bool creates = _isLastPage() || (_currentPage == 4 && _quickCreate);
  QString label = QStringLiteral("Next");
  bool enabled = _canGoNext();
  if (_isLastPage()) {
    label = QStringLiteral("Finish");
    enabled = _canFinish() && !_isCreating;
  } else if (_currentPage == 4 && _quickCreate) {
    label = QStringLiteral("Create");
    enabled = _canGoNext() && !_isCreating;
  }
  // The accessible name keeps the label even while the visible text is emptied to make room for
  // the dots.
  _forward->setAccessibleName(label);
  const bool running = creates && _isCreating;
  _forward->setText(running ? QString() : label);
  _forward->setEnabled(enabled);
  _dots->setVisible(running);
  if (running) {
    const QRect at = _forward->geometry();
    // Centres the 50-pixel dots on the button. For a button at (200, 9) sized 120 by 40, the
    // integer centre is (259, 28) and the dots start at (234, 3).
    _dots->setGeometry(at.center().x() - kDotsSize / 2, at.center().y() - kDotsSize / 2, kDotsSize,
                       kDotsSize);
    _dots->raise();
  }
}

void ChannelCreationWizardDialog::_choosePool(const std::shared_ptr<RelayPoolUI>& pool) {
  // A pool without data is ignored and the earlier choice stays. The pool and its id are set
  // together so that they always name the same one.
  if (!pool || !pool->relayPoolData) return;
  _selectedRelayPool = pool;
  _selectedRelayPoolDbid = pool->relayPoolData->dbid;
}

TemplateGridW* ChannelCreationWizardDialog::templateGrid() const {
  return _grid;
}

void ChannelCreationWizardDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole widget, so the margins beside the narrower stand-alone column are covered too.
  painter.fillRect(rect(), KitTheme::color(ColorRole::surface));
}

}  // namespace tzm
