// The chat-space creation wizard: join by invite code (page 0), or pick a template or one of the
// person's chat profiles (1), see its highlights (2), tune the profile (3), name the chat space
// and choose its relay pool (4), set its preferences (5), review (6) and create it.
//
//   // stand-alone, full-screen over the window: (false, the chat space) after a creation
//   auto result = co_await ChannelCreationWizardDialog::show(context);
//   // embedded in a column: the host gets the chat space, or none on "Close"
//   new ChannelCreationWizardDialog(true, onComplete, onInviteCode);
//
// Everything runs on the UI thread; each answer that arrives later first checks that the wizard
// is still there. While a creation runs the wizard ignores all input.
#pragma once

#include <qcoro/qcorotask.h>

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tessamir/channelz/channel_templates.h"
#include "tessamir/channelz/channel_ui_results.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/profilez/profile_card_w.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/data/chat_profile_data.h"

class QKeyEvent;
class QStackedWidget;

namespace tzm {

class ChannelStateUI;
class RelayPoolUI;
class TemplateGridW;

class ChannelCreationWizardDialog final : public QWidget {
  Q_OBJECT

 public:
  using Complete = std::function<void(std::optional<WizardCompletionResult>)>;
  using InviteCode = std::function<void(QString)>;
  // What the stand-alone form ends with after a creation: (false, the chat space).
  using Result = std::pair<bool, std::shared_ptr<ChannelStateUI>>;

  static constexpr int kPageCount = 7;
  static constexpr int kMaxContentWidth = 400;
  static constexpr std::chrono::milliseconds kCrossFade{200};
  static constexpr std::chrono::seconds kCreateLimit{16};
  static constexpr std::chrono::seconds kAlertDuration{3};
  static constexpr std::chrono::seconds kSavedAlertDuration{2};
  static constexpr int kNotifyAliasMax = 32;
  static inline const QString kExampleInviteCode =
      QStringLiteral("0c9f2a6e-71db-4f30-b8c4-9e2d7a1f06bd");

  ChannelCreationWizardDialog(bool embedded, Complete onWizardComplete = {},
                              InviteCode onInviteCode = {}, QWidget* parent = nullptr);
  ~ChannelCreationWizardDialog() override;

  // Full-screen over the window of `context`; a tap beside the content does not close it.
  static QCoro::Task<std::optional<Result>> show(QWidget* context);

  // "Home (3 relays)", "Solo (1 relay)".
  static QString relayPoolLabel(const RelayPoolUI& pool);

  const bool embedded;

  // ---- state
  QList<ChannelTemplate> _templates;
  QString _nameText;
  QString _inviteCodeText;
  QString _notifyAliasText;
  int _currentPage = 0;
  bool _notifyAllowed = true;
  bool _notifyEnabled = true;
  bool _shareEnabled = true;
  std::optional<QString> _selectedTemplate;
  bool _isCreating = false;
  bool _quickCreate = false;
  std::optional<qint64> _selectedRelayPoolDbid;
  std::shared_ptr<RelayPoolUI> _selectedRelayPool;
  std::optional<QString> _inviteCode;
  std::optional<ChatProfileData> _editorProfile;
  // Changes whenever a profile is loaded: an editor made for an older key is not the one shown.
  int _editorKey = 0;
  QList<ChatProfileData> _userProfiles;
  std::optional<QString> _selectedUserProfileId;
  std::optional<int> _backTarget;

  // ---- rules
  bool _isLastPage() const { return _currentPage == kPageCount - 1; }
  bool _canGoNext() const;
  bool _canFinish() const;
  void _goToNext();
  void _goToPrevious();
  const ChannelTemplate* _selectedTemplateData() const;
  bool _isValidInviteCode();
  void _buttonPressedInviteCodeAddChannel();

  // ---- tile actions
  void _onTemplateSelected(const ChannelTemplate& channelTemplate);
  void _onQuickCreateFromTemplate(const ChannelTemplate& channelTemplate);
  void _openProfileEditorForTemplate(const ChannelTemplate& channelTemplate);
  void _onUserProfileSelected(const ChatProfileData& profile);
  void _onUserProfileQuickCreate(const ChatProfileData& profile);
  void _onUserProfileTuneTapped(const ChatProfileData& profile);

  ChatProfileData _buildProfileFromEditorState() const;
  void _loadProfileIntoEditorState(ChatProfileData profile,
                                   std::optional<QString> overrideName = std::nullopt);

  QCoro::Task<> _createChannelCompleteWizard();
  QCoro::Task<> _handleClosePressed();
  // A back request on the stand-alone route (Escape): closes at once unless a creation runs.
  QCoro::Task<> _onBackRequest();
  QCoro::Task<bool> _onWillPop();
  QCoro::Task<> _showAddRelayPoolModal();

  // ---- views, for hosts and tests
  QStackedWidget* pages() const { return _pages; }
  QWidget* currentPage() const { return _page; }
  QWidget* frame() const { return _frame; }
  QPushButton* closeButton() const { return _close; }
  QWidget* bottomBar() const { return _bottomBar; }
  QPushButton* previousButton() const { return _previous; }
  // "Next", "Create" or "Finish", as the page has it.
  QPushButton* forwardButton() const { return _forward; }
  QWidget* forwardDots() const { return _dots; }
  QPushButton* newChatSpaceButton() const { return _newChatSpace; }
  QPushButton* addChatSpaceButton() const { return _addChatSpace; }
  QLineEdit* inviteField() const { return _inviteField; }
  // The grid of templates and profiles while page 1 is on screen.
  TemplateGridW* templateGrid() const;
  QLineEdit* nameField() const { return _nameField; }
  QComboBox* poolDropdown() const { return _poolDropdown; }
  QPushButton* addRelayPoolButton() const { return _addRelayPool; }
  QWidget* noPoolWarning() const { return _noPoolWarning; }
  SwitchW* allowNotificationsSwitch() const { return _allowSwitch; }
  SwitchW* enableNotificationsSwitch() const { return _enableSwitch; }
  RevealW* enableNotificationsReveal() const { return _enableReveal; }
  QLineEdit* notifyAliasField() const { return _aliasField; }
  SwitchW* shareSwitch() const { return _shareSwitch; }
  ProfileCardW* advancedSection() const { return _advanced; }
  // The editor of the current profile while one is on screen.
  ChatProfileEditorFormW* editor() const;
  // The review's value of a row by its title; empty when there is no such row.
  QString reviewValue(const QString& title) const;
  QString reviewComboChip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _buildFrame();
  // Rebuilds the page of `_currentPage` and the bottom bar; fades from the old page when asked.
  void _redraw(bool fade = false);
  void _setPage(int page);
  void _updateButtons();
  void _setCreating(bool creating);
  void _finishWith(std::shared_ptr<ChannelStateUI> channel);
  void _closeWizard();
  void _choosePool(const std::shared_ptr<RelayPoolUI>& pool);
  void _saveEditedProfile();
  static QCoro::Task<> _saveProfile(QPointer<ChannelCreationWizardDialog> self,
                                    ChatProfileData profile);
  static QCoro::Task<> _loadUserProfiles(QPointer<ChannelCreationWizardDialog> self);
  QCoro::Task<bool> _showExitConfirmation();
  void _clearPageViews();

  QWidget* _buildCurrentPage();
  QWidget* _buildInviteCodePage();
  QWidget* _buildTemplateSelection();
  QWidget* _buildTemplateOverviewPage();
  QWidget* _buildChatProfileEditorPage();
  QWidget* _buildDetailsPage();
  QWidget* _buildRelayPoolSection(QWidget* parent);
  QWidget* _buildNoRelayPoolsWarning(QWidget* parent);
  QWidget* _buildSettingsPage();
  QWidget* _buildReviewPage();

  Complete _onWizardComplete;
  InviteCode _onInviteCode;
  // The stand-alone form's outcome, read by show() once the route has ended.
  std::shared_ptr<std::optional<Result>> _result = std::make_shared<std::optional<Result>>();
  bool _confirming = false;

  QWidget* _frame = nullptr;
  QPushButton* _close = nullptr;
  QStackedWidget* _pages = nullptr;
  QPointer<QWidget> _page;
  QWidget* _bottomBar = nullptr;
  QPushButton* _previous = nullptr;
  QPushButton* _forward = nullptr;
  QWidget* _dots = nullptr;

  QPointer<QPushButton> _newChatSpace;
  QPointer<QPushButton> _addChatSpace;
  QPointer<QLineEdit> _inviteField;
  QPointer<TemplateGridW> _grid;
  QPointer<QWidget> _gridPage;
  QPointer<QWidget> _overviewPage;
  std::optional<QString> _overviewFor;
  QPointer<TemplateGridW> _gridView;
  int _gridBuiltFor = -1;
  int _profilesGeneration = 0;
  QPointer<QLineEdit> _nameField;
  QPointer<QComboBox> _poolDropdown;
  QPointer<QPushButton> _addRelayPool;
  QPointer<QWidget> _noPoolWarning;
  QPointer<SwitchW> _allowSwitch;
  QPointer<SwitchW> _enableSwitch;
  QPointer<RevealW> _enableReveal;
  QPointer<QLineEdit> _aliasField;
  QPointer<SwitchW> _shareSwitch;
  QPointer<ProfileCardW> _advanced;
  QPointer<ChatProfileEditorFormW> _editor;
  int _editorBuiltFor = -1;
  QPointer<QWidget> _review;
};

}  // namespace tzm
