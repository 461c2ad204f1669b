// The chat profiles: the user's own (new, edit, delete) and the six built-in ones (view and copy
// into a new user profile). Editing happens in an overlay over the page holding the profile
// editor form; Save stores the edited copy, reloads both lists and closes the overlay, while
// Cancel or a tap on the backdrop drops the edit. Shown as a page of its own from the settings,
// or in the last column of the multi-column page with a close icon.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir_core/data/chat_profile_data.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tzm {

class StyledSheetContainer;

// One profile: icon, name, cipher label, and its edit (and for user profiles delete) buttons.
class ProfileCard final : public QWidget {
  Q_OBJECT

 public:
  ProfileCard(const ChatProfileData& profile, bool isBuiltIn, std::function<void()> onEdit,
              std::function<void()> onDelete, QWidget* parent = nullptr);

  QLabel* nameLabel() const { return _name; }
  QToolButton* editButton() const { return _edit; }
  // None on a built-in card.
  QToolButton* deleteButton() const { return _delete; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _name;
  QToolButton* _edit;
  QToolButton* _delete = nullptr;
};

// The editor over the page: a backdrop that closes it and a panel in the sheet frame.
class ChatProfileEditorOverlay final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kDarkBackdrop = 0.32;
  static constexpr double kLightBackdrop = 0.54;
  static constexpr double kMaxHeightShare = 0.88;
  static constexpr int kSideMargin = 16;

  ChatProfileEditorOverlay(ChatProfileData profile, bool isNew, std::function<void()> onClose,
                           std::function<void(ChatProfileData)> onSave, QWidget* parent = nullptr);

  // The form's edited profile; the unedited one when there is no form.
  ChatProfileData _buildResult() const;

  QLabel* titleLabel() const { return _title; }
  ChatProfileEditorFormW* form() const { return _form; }
  QWidget* panel() const;
  QPushButton* cancelButton() const { return _cancel; }
  QPushButton* saveButton() const { return _save; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ChatProfileData _profile;
  std::function<void()> _onClose;
  QPointer<ChatProfileEditorFormW> _form;
  StyledSheetContainer* _sheet;
  QLabel* _title;
  QPushButton* _cancel;
  QPushButton* _save;
};

class ChatProfilesPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFabSize = 56;
  static constexpr int kFabMargin = 16;

  ChatProfilesPage(bool showClose, std::function<void()> onClose, QWidget* parent = nullptr);

  // The profile's name followed by " 2", with " 2" appended again while the name is taken.
  static QString _nextCopyName(const QString& name, const QStringList& taken);

  const QList<std::shared_ptr<ChatProfileData>>& builtIn() const { return _builtIn; }
  const QList<ChatProfileData>& userProfiles() const { return _user; }

  // ---- views, for hosts and tests
  QToolButton* closeButton() const { return _close; }
  QToolButton* newButton() const { return _fab; }
  QLabel* emptyText() const { return _empty; }
  QList<ProfileCard*> userCards() const { return _userCards; }
  QList<ProfileCard*> builtInCards() const { return _builtInCards; }
  ChatProfileEditorOverlay* editorOverlay() const { return _overlay; }

  static QCoro::Task<> _loadProfiles(QPointer<ChatProfilesPage> self);
  void _openEditor(ChatProfileData profile, bool isNew = false);
  void _openCopyEditor(const ChatProfileData& builtIn);
  void _closeEditorOverlay();
  static QCoro::Task<> _saveFromOverlay(QPointer<ChatProfilesPage> self, ChatProfileData edited,
                                        bool isNew);
  static QCoro::Task<> _deleteProfile(QPointer<ChatProfilesPage> self, ChatProfileData profile);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _redraw();
  void _place();

  std::function<void()> _onClose;
  QList<std::shared_ptr<ChatProfileData>> _builtIn;
  QList<ChatProfileData> _user;
  bool _editorIsNew = false;

  QToolButton* _close = nullptr;
  QScrollArea* _scroll;
  QVBoxLayout* _userSection;
  QVBoxLayout* _builtInSection;
  QLabel* _empty;
  QList<ProfileCard*> _userCards;
  QList<ProfileCard*> _builtInCards;
  QToolButton* _fab;
  QPointer<ChatProfileEditorOverlay> _overlay;
};

}  // namespace tzm
