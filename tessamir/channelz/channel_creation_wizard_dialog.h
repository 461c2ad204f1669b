// The chat-space creation wizard, as a stand-in: a name field with "Create" (the person becomes
// administrator, the chat space goes to the first relay pool; disabled while there is no pool or
// no name) and an invite-code field with "Join", whose code goes to the host. Closing ends it
// with no result.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir/channelz/channel_ui_results.h"

class QLineEdit;
class QPushButton;

namespace tzm {

class ChannelCreationWizardDialog final : public QWidget {
  Q_OBJECT

 public:
  using Complete = std::function<void(std::optional<WizardCompletionResult>)>;
  using InviteCode = std::function<void(QString)>;

  ChannelCreationWizardDialog(bool embedded, Complete onComplete, InviteCode onInviteCode,
                              QWidget* parent = nullptr);

  const bool embedded;
  QLineEdit* nameField() const { return _name; }
  QLineEdit* inviteField() const { return _invite; }
  QPushButton* createButton() const { return _create; }
  QPushButton* joinButton() const { return _join; }
  QPushButton* closeButton() const { return _close; }

  // The code in a pasted invite link, else the text itself; trimmed.
  static QString inviteCodeOf(const QString& text);

 private:
  void updateButtons();
  void create();

  Complete _onComplete;
  InviteCode _onInviteCode;
  QLineEdit* _name;
  QLineEdit* _invite;
  QPushButton* _create;
  QPushButton* _join;
  QPushButton* _close;
  bool _busy = false;
};

}  // namespace tzm
