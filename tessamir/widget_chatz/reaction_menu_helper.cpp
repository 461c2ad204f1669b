#include "tessamir/widget_chatz/reaction_menu_helper.h"

#include "tessamir/attachmentz/reaction_bar_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The strip lies below the column (the attachment bubble has one too), so the column installs
// what a press opens when the library loads.
[[maybe_unused]] const bool kStripHookInstalled = [] {
  ReactionBarW::showHook() = &ReactionMenuHelper::show;
  return true;
}();

}  // namespace

void ReactionMenuHelper::show(std::shared_ptr<ChannelStateUI> channel, const QWidget* context,
                              QPoint position, const std::shared_ptr<MsgDataUI>& message) {
  if (!channel && AppState::exists()) channel = AppState::instance().currentChannel;
  if (!channel) {
    Zlog::log()->error(QStringLiteral("[REACTION-BAR] Current channel is null"));
    return;
  }
  ChatWidgetState* column = ChatWidgetState::of(context);
  if (!column) {
    Zlog::log()->error(QStringLiteral("[REACTION-BAR] No ChatWidgetState ancestor found"));
    return;
  }
  column->showReactionOverlay(channel, position, message);
}

}  // namespace tzm
