// The alias overlay of a chat column: the "Set Alias" card in the column's
// popup box (at most 95 % of the window width and 400 wide). In own-alias mode
// a saved alias becomes the chat space's own alias (waited for); for another
// member it becomes that member's display alias at once. Either way, and also
// when the card answers nothing, the overlay then closes and the after-save
// operation runs.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "tessamir/widget_chatz/chat_column_popup_frame.h"
#include "tessamir_core/view_models/somebody_state_ui.h"

namespace tzm {

class AliasSetupCard;
class ChannelStateUI;

class ChatColumnOverlayAlias : public ChatColumnPopupFrame {
  Q_OBJECT

 public:
  static constexpr double kWidthShare = 0.95;

  // `somebody` none: the chat space's own member.
  ChatColumnOverlayAlias(std::shared_ptr<ChannelStateUI> channel,
                         std::shared_ptr<SomebodyStateUI> somebody, bool cannotClose,
                         bool showAliasOptions, std::function<void()> close,
                         std::function<void()> afterSave, QWidget* parent = nullptr);

  AliasSetupCard* card() const { return _card; }

  // The own aliases of every chat space (display alias preferred), once each,
  // sorted.
  static QStringList collectExistingAliases();
  // alias2, else alias, else uuid.
  static QString displayText(const SomebodyStateUI& member);

 private:
  void onResult(const std::optional<SomebodyStateUI>& record);

  std::shared_ptr<ChannelStateUI> _channel;
  std::shared_ptr<SomebodyStateUI> _member;
  bool _showAliasOptions;
  std::function<void()> _close;
  std::function<void()> _afterSave;
  AliasSetupCard* _card;
};

}  // namespace tzm
