// The form in which a chat profile's editable fields are changed: name and tags, sharing,
// notifications, image handling and the cipher configuration. It edits a working copy and stores
// nothing; the host takes the edited profile from `state().buildResult()`.
//
//   auto* form = new ChatProfileEditorFormW(profile, true, true);
//   ChatProfileData edited = form->state().buildResult();   // the host decides what to store
//
// A stored value outside a slider's or drop-down's range is shown at the nearest allowed one and
// kept as stored until that control is moved; the caption shows the value kept.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>

#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/data/media_settings_data.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace tzm {

class ChipFlowW;
class ProfileCardW;
class RevealW;
class SwitchW;

// A slider whose positions 0..divisions stand for minimum + step × position.
struct ProfileSliderRange {
  qint64 minimum;
  qint64 maximum;
  int divisions;

  qint64 step() const { return (maximum - minimum) / divisions; }
  // The value at a position on the track (a drag may stop between two), to the nearest step.
  qint64 valueAt(double position) const;
  // The position that shows `value`: the nearest one, inside the track.
  int positionOf(qint64 value) const;
};

// The working copy, filled from the profile when the form starts.
class ChatProfileEditorFormWState {
 public:
  static constexpr ProfileSliderRange kIterations{1, 16, 15};
  static constexpr ProfileSliderRange kRatchetFreq{5, 200, 39};
  static constexpr ProfileSliderRange kCheckpoint{50, 2000, 39};
  static constexpr ProfileSliderRange kMinPadding{0, 256, 16};
  static constexpr ProfileSliderRange kBlockSize{64, 1024, 15};
  static constexpr qint64 kComboMin = 5;
  static constexpr qint64 kComboMax = 9;
  static constexpr qint64 kKdfMin = 1;
  static constexpr qint64 kKdfMax = 4;

  explicit ChatProfileEditorFormWState(ChatProfileData profile);

  // A copy of the profile with the edited fields; a blank name keeps the previous one. Not a
  // built-in profile any more, though it keeps the id: a host saving it as new gives a new id.
  ChatProfileData buildResult() const;

  const ChatProfileData& profile() const { return _profile; }

  QString _name;
  QStringList _tags;
  qint64 _combo;
  qint64 _kdf;
  qint64 _iterations;
  qint64 _ratchetFreq;
  bool _symRatchet;
  qint64 _checkpoint;
  qint64 _minPadding;
  qint64 _blockSize;
  QString _execMode;
  bool _shareEnabled;
  bool _modQueue;
  bool _notifyAllowed;
  bool _notifyEnabled;
  MediaImageExportMode _imgMode;
  bool _stripMeta;
  MediaImageResizeOption _resizeOption;
  qint64 _ttlDays;
  bool _autoDelete;

 private:
  ChatProfileData _profile;
};

class ChatProfileEditorFormW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kNotifyReveal{200};
  static constexpr std::chrono::milliseconds kRatchetInfoReveal{180};
  static const QString kRatchetInfo;

  ChatProfileEditorFormW(ChatProfileData profile, bool showNameAndTags, bool showNotifications,
                         QWidget* parent = nullptr);

  ChatProfileEditorFormWState& state() { return _state; }
  const ChatProfileEditorFormWState& state() const { return _state; }

  // ---- views, for hosts and tests
  // The collapsible cards in order, "Channel" to "Relay"; a hidden card is not listed.
  QList<ProfileCardW*> cards() const;
  ProfileCardW* card(const QString& title) const;
  ProfileCardW* advanced() const { return _advanced; }
  QLineEdit* nameField() const { return _nameCtrl; }
  SwitchW* expandAllSwitch() const { return _expandAll; }
  QStringList tagChips() const;
  // By caption stem: "iterations", "ratchet", "checkpoint", "padding", "block".
  QSlider* slider(const QString& which) const;
  QLabel* caption(const QString& which) const;
  QComboBox* dropDown(const QString& which) const;  // "combo", "kdf", "export", "resize"
  SwitchW* switchNamed(const QString& title) const;
  RevealW* enableNotificationsRow() const { return _enableNotifyReveal; }
  QToolButton* ratchetInfoButton() const { return _ratchetInfoButton; }
  RevealW* ratchetInfo() const { return _ratchetInfoReveal; }
  bool ratchetInfoShown() const { return _ratchetInfoShown; }

  // ---- actions
  void _setAllExpansion(bool expanded);
  QCoro::Task<> _openTagsSheet();

 private:
  void _buildNameAndTags();
  void _buildChannelCard();
  void _buildNotificationsCard();
  void _buildImageCard();
  void _buildEncryptionCard();
  void _buildRetentionCard();
  void _buildRelayCard();
  QWidget* _buildAdvanced();
  QWidget* _slider(const QString& which, const ProfileSliderRange& range, qint64* field,
                   std::function<QString(qint64)> caption);
  QWidget* _ratchetRow();
  void _redrawTags();
  void _toggleRatchetInfo();
  void _applyRatchetInfo();
  void _setNotifyAllowed(bool on);

  ChatProfileEditorFormWState _state;
  bool _showNameAndTags;
  bool _showNotifications;
  bool _ratchetInfoShown = false;
  QVBoxLayout* _layout;
  QLineEdit* _nameCtrl = nullptr;
  SwitchW* _expandAll = nullptr;
  QVBoxLayout* _tagsBox = nullptr;
  QWidget* _tagsView = nullptr;
  QList<ProfileCardW*> _cards;
  ProfileCardW* _advanced = nullptr;
  RevealW* _enableNotifyReveal = nullptr;
  SwitchW* _enableNotify = nullptr;
  QToolButton* _ratchetInfoButton = nullptr;
  RevealW* _ratchetInfoReveal = nullptr;
};

}  // namespace tzm
