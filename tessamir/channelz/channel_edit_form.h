// The form of a chat space's local settings: its name (administrators only), alias, notification
// alias, the push row, the relay pool, the "Share" switch and its tags, as its configuration
// shows them. The edit sheet and the invite confirmation page embed it; nothing is stored until
// the host saves. Inputs are rebuilt when the colour scheme changes, keeping their texts.
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/input/input_form_manager.h"
#include "tessamir/theme/color_scheme.h"
#include "tessamir_core/utilz/ordered_map.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;
class SwitchW;

struct ChannelEditFormConfig {
  bool isAdmin = false;
  bool showRelayPool = false;
  bool showTags = true;
  bool nameReadOnly = false;
  bool showShareToggle = true;

  static ChannelEditFormConfig editSheet(const ChannelStateUI& channel);
  static ChannelEditFormConfig invitePage();
};

// The form's values, keys in this order: "channelName" (only with the name input), "alias",
// "notificationAlias" (only where notifications are allowed), "pushNotificationsEnabled",
// "othersCanShare", "tags" (text or none).
using ChannelFormValues = OrderedVariantMap;

class ChannelEditForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNameMin = 3;
  static constexpr int kNameMax = 128;
  static constexpr int kNotifyAliasMax = 64;

  ChannelEditForm(std::shared_ptr<ChannelStateUI> channelStateUI, ChannelEditFormConfig config,
                  std::function<void()> onOpenTags = {},
                  std::optional<ChannelFormValues> initialValues = std::nullopt,
                  QWidget* parent = nullptr);
  ~ChannelEditForm() override;

  // Every shown input valid; each invalid one shows its message.
  bool validate();
  ChannelFormValues getFormValues() const;

  // ---- state and views, for the sheet and tests
  const ChannelEditFormConfig& config() const { return _config; }
  bool nameEditable() const { return _config.isAdmin && !_config.nameReadOnly; }
  bool pushNotificationsEnabled() const { return _pushNotificationsEnabled; }
  bool othersCanShare() const { return _othersCanShare; }
  void setOthersCanShare(bool on);
  InputFormManager& formManager() { return _formManager; }
  // The input fields by role; none when the form has no such input.
  QLineEdit* nameInput() const { return field(_nameIndex); }
  QLineEdit* aliasInput() const { return field(_aliasIndex); }
  QLineEdit* notificationAliasInput() const { return field(_notifyIndex); }
  // An input's shown error text.
  std::optional<QString> errorOf(QLineEdit* input) const;
  QStringList tagChips() const;
  SwitchW* shareSwitch() const { return _shareSwitch; }
  SwitchW* pushSwitch() const { return _pushSwitch; }

  // ---- actions
  QCoro::Task<> _openTagsDialog();
  // Rebuilds the tags card from the chat space's tags.
  void redrawTags();

 private:
  void _setupFormInputs();
  void _rebuildFormInputs();
  void _populateFormData();
  void _buildReadOnlyChannelName();
  void _buildNotificationToggle();
  void _buildTagsSection();
  QLineEdit* field(qsizetype index) const;

  std::shared_ptr<ChannelStateUI> _channel;
  ChannelEditFormConfig _config;
  std::function<void()> _onOpenTags;
  std::optional<ChannelFormValues> _initialValues;
  bool _pushNotificationsEnabled;
  bool _othersCanShare;
  InputFormManager _formManager;
  ColorScheme _lastColorScheme;
  qsizetype _nameIndex = -1;
  qsizetype _aliasIndex = -1;
  qsizetype _notifyIndex = -1;

  QVBoxLayout* _layout;
  QVBoxLayout* _inputsLayout;
  QWidget* _tagsCard = nullptr;
  SwitchW* _shareSwitch = nullptr;
  SwitchW* _pushSwitch = nullptr;
};

}  // namespace tzm
