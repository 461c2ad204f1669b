// The single-column chat-space list, as a stand-in: an app bar with "Add Chat Space" over the
// sectioned list of chat spaces; a tap opens the single chat page. Given a chat space, it opens
// it after its first show; else it handles the pending app link then.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>

#include "tessamir/mixins/alert_capable_mixin.h"

namespace tzm {

class ChannelSpacesListW;
class ChannelStateUI;

class ChannelListPage final : public QWidget {
  Q_OBJECT

 public:
  explicit ChannelListPage(std::shared_ptr<ChannelStateUI> openChannel = nullptr,
                           bool instant = false, QWidget* parent = nullptr);

  ChannelSpacesListW* list() const { return _list; }
  QWidget* addButton() const { return _add; }

  // Opens the single chat page for `channel` (a page route without a name).
  void channelPressed(const std::shared_ptr<ChannelStateUI>& channel);
  // The creation wizard as a dialog; an invite code typed there is fetched and offered here.
  void showWizard();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::shared_ptr<ChannelStateUI> _openChannel;
  bool _instant;
  bool _shown = false;
  ChannelSpacesListW* _list;
  QWidget* _add;
  AlertCapableMixin _mixin{this};
};

// Fetches the chat space an invite code offers (loading dialog) and, when there is one, pushes
// its confirmation page.
QCoro::Task<> joinByInviteCode(QPointer<QWidget> context, QString code);

}  // namespace tzm
