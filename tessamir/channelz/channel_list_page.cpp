#include "tessamir/channelz/channel_list_page.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_links_state.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace std::chrono_literals;

ChannelListPage::ChannelListPage(std::shared_ptr<ChannelStateUI> openChannel, bool instant,
                                 QWidget* parent)
    : QWidget(parent), _openChannel(std::move(openChannel)), _instant(instant) {
  setAutoFillBackground(true);
  auto* title = new QLabel(QStringLiteral("Chat Spaces"));
  title->setTextFormat(Qt::PlainText);
  auto* add = new QToolButton();
  add->setText(QStringLiteral("+"));
  add->setToolTip(QStringLiteral("Add Chat Space"));
  add->setAccessibleName(QStringLiteral("Add Chat Space"));
  connect(add, &QToolButton::clicked, this, &ChannelListPage::showWizard);
  _add = add;
  auto* bar = new DesktopAwareAppBar(title, {add}, this);
  _list = new ChannelSpacesListW(
      [this](const std::shared_ptr<ChannelStateUI>& channel) { channelPressed(channel); }, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_list, 1);
}

void ChannelListPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_shown) return;
  _shown = true;
  uiSingleShot(0ms, this, [this] {
    if (!isMounted(this)) return;
    if (_openChannel) {
      channelPressed(std::exchange(_openChannel, nullptr));
    } else {
      AppLinksState::instance().handleDeepLink(this);
    }
  });
}

void ChannelListPage::channelPressed(const std::shared_ptr<ChannelStateUI>& channel) {
  Navigator* navigator = Navigator::of(this);
  const auto& build = LayoutSwitchPages::instance().chatPage;
  if (!navigator || !channel || !build) return;
  AppState& state = AppState::instance();
  std::shared_ptr<DynamicMessagesNotify> notify = state.newDynamicMessagesNotify();
  notify->setList(channel->messages());
  AppActionsUI::viewChannel(channel);
  navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [build, notify, channel] { return build(notify, channel); },
      _instant ? PageTransition::none : PageTransition::fade));
}

void ChannelListPage::showWizard() {
  QPointer<ChannelListPage> self = this;
  auto dialog = std::make_shared<QPointer<QWidget>>();
  auto* wizard = new ChannelCreationWizardDialog(
      false,
      [dialog](const std::optional<WizardCompletionResult>&) {
        if (*dialog) closeModalOf(*dialog);
      },
      [self, dialog](const QString& code) {
        if (*dialog) closeModalOf(*dialog);
        if (self) joinByInviteCode(QPointer<QWidget>(self.data()), code);
      });
  *dialog = wizard;
  pushModalFor(this, wizard, {.kind = RouteKind::dialog});
}

QCoro::Task<> joinByInviteCode(QPointer<QWidget> context, QString code) {
  Zlog::log()->info(QStringLiteral("[ChannelListPage] Invite code: ") +
                    Zlog::fingerprint(code.toLower()));
  auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
  const auto loaded = co_await showInviteLoadingDialog(context, sharedChannelLoader(code, offered));
  if (!loaded || loaded->result != InviteLoadingResult::success || !*offered || !context) co_return;
  Navigator* navigator = Navigator::of(context);
  if (!navigator) co_return;
  std::shared_ptr<ChannelStateUI> channel = *offered;
  navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [channel] { return new InviteConfirmationPage(channel, false); }));
}

}  // namespace tzm
