#include "tessamir/channelz/invite_loading_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <variant>

#include "tessamir/bloc/app_state.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

namespace {

class InviteLoadingContent final : public QWidget {
 public:
  InviteLoadingContent() {
    setObjectName(QStringLiteral("inviteLoadingDialog"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    _text = new QLabel(QStringLiteral("Loading invite..."), this);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _button = new QPushButton(QStringLiteral("Cancel"), this);
    connect(_button, &QPushButton::clicked, this, [this] { closeModalOf(this, false); });
    layout->addWidget(_text);
    layout->addWidget(_button, 0, Qt::AlignRight);
    setFixedWidth(320);
  }
  void showError(const QString& text) {
    _text->setText(text);
    _button->setText(QStringLiteral("Close"));
    adjustSize();
  }

 private:
  QLabel* _text;
  QPushButton* _button;
};

QCoro::Task<> runLoader(QPointer<InviteLoadingContent> content, InviteLoader loader) {
  QString error;
  try {
    const SharePkgResult result = co_await loader();
    if (result == SharePkgResult::success || result == SharePkgResult::someDuplicates) {
      if (content) closeModalOf(content, true);
      co_return;
    }
    error = result == SharePkgResult::sameUUID ? kInviteAlreadyMember : kInviteFailed;
  } catch (const InviteLoadTimeout&) {
    error = kInviteTimedOut;
  } catch (const std::exception& e) {
    error = QStringLiteral("Error loading invite: ") + QString::fromUtf8(e.what());
  }
  if (content) content->showError(error);
}

using Fetched = std::tuple<SharePkgResult, std::shared_ptr<ChannelStateUI>>;

// The reply, or the failure's text; the request runs on after the limit and its answer is dropped.
QCoro::Task<> fetch(QString code, OneShot<std::variant<Fetched, QString>> out) {
  try {
    auto proc = AppState::instance().proc;
    if (!proc) throw std::runtime_error("the worker is not running");
    out.set(co_await proc->getSharedChannel(code));
  } catch (const std::exception& e) {
    out.set(QString::fromUtf8(e.what()));
  }
}

}  // namespace

InviteLoader sharedChannelLoader(QString code,
                                 std::shared_ptr<std::shared_ptr<ChannelStateUI>> offered) {
  return [code, offered]() -> QCoro::Task<SharePkgResult> {
    OneShot<std::variant<Fetched, QString>> reply;
    fetch(code, reply);
    const auto outcome = co_await uiWaitFor(reply, kInviteLoadLimit);
    if (!outcome) throw InviteLoadTimeout();
    if (const QString* error = std::get_if<QString>(&*outcome)) {
      throw std::runtime_error(error->toStdString());
    }
    const auto& [result, channel] = std::get<Fetched>(*outcome);
    *offered = channel;
    co_return result;
  };
}

QCoro::Task<bool> showInviteLoadingDialog(QWidget* context, InviteLoader loader) {
  auto* content = new InviteLoadingContent();
  QPointer<InviteLoadingContent> guard = content;
  RouteResult result = pushModalFor(context, content,
                                    {.kind = RouteKind::dialog, .barrierDismissible = false});
  runLoader(guard, std::move(loader));
  const QVariant value = co_await result;
  co_return value.toBool();
}

}  // namespace tzm
