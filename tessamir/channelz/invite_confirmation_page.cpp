#include "tessamir/channelz/invite_confirmation_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QCoro::Task<> sendAnswer(QPointer<InviteConfirmationPage> page, InviteConfirmationResult result,
                         std::function<void(InviteConfirmationResult)> onResult) {
  try {
    if (auto proc = AppState::instance().proc) {
      co_await proc->setSharedChannelAccepted(result == InviteConfirmationResult::joined);
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[InviteConfirmationPage] answer failed: ") +
                       QString::fromUtf8(e.what()));
  }
  if (!page) co_return;
  if (page->embedded) {
    if (onResult) onResult(result);
  } else if (Navigator* navigator = Navigator::of(page)) {
    navigator->pop(static_cast<int>(result));
  }
}

}  // namespace

InviteConfirmationPage::InviteConfirmationPage(
    std::shared_ptr<ChannelStateUI> channel, bool embedded,
    std::function<void(InviteConfirmationResult)> onResult, QWidget* parent)
    : QWidget(parent),
      channel(std::move(channel)),
      embedded(embedded),
      _onResult(std::move(onResult)) {
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Join chat space"), this);
  auto* name = new QLabel(this->channel ? this->channel->name() : QString(), this);
  title->setTextFormat(Qt::PlainText);
  name->setTextFormat(Qt::PlainText);
  auto* join = new QPushButton(QStringLiteral("Join"), this);
  auto* decline = new QPushButton(QStringLiteral("Decline"), this);
  join->setObjectName(QStringLiteral("join"));
  decline->setObjectName(QStringLiteral("decline"));
  connect(join, &QPushButton::clicked, this,
          [this] { answer(InviteConfirmationResult::joined); });
  connect(decline, &QPushButton::clicked, this,
          [this] { answer(InviteConfirmationResult::declined); });
  layout->addStretch(1);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(name, 0, Qt::AlignHCenter);
  layout->addWidget(join, 0, Qt::AlignHCenter);
  layout->addWidget(decline, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void InviteConfirmationPage::answer(InviteConfirmationResult result) {
  if (_busy) return;
  _busy = true;
  sendAnswer(this, result, _onResult);
}

}  // namespace tzm
