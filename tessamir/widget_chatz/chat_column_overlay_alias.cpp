/*
 * Shows the alias card and turns its answer into a stored alias. The constructor settles whose
 * record is edited and builds the card, whose answer comes back through onResult. With the alias
 * options shown, the answer goes to saveOwnAlias, a coroutine that finishes after the save;
 * without them it is written into the shared member record and the overlay finishes at once.
 */
#include "tessamir/widget_chatz/chat_column_overlay_alias.h"

#include <QPointer>
#include <algorithm>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widget_chatz/alias_setup_card.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString forLog(const SomebodyStateUI& member) {
  return peerTextForLog(ChatColumnOverlayAlias::displayText(member));
}

// The own alias is waited for; the overlay closes after it unless it has gone
// meanwhile.
QCoro::Task<> saveOwnAlias(std::shared_ptr<ChannelStateUI> channel, SomebodyStateUI record,
                           QPointer<QWidget> overlay, std::function<void()> finish) {
  co_await AppActionsUI::setChannelAlias(channel, record);
  Zlog::log()->fatal(QStringLiteral("[ChatColumnOverlayAlias] After "
                                    "setChannelAlias: channel.me.alias = ") +
                     (channel->me ? forLog(*channel->me) : QString()));
  // If the overlay was destroyed during the wait, neither the close nor the after-save callback
  // runs.
  if (!overlay) co_return;
  finish();
}

}  // namespace

QString ChatColumnOverlayAlias::displayText(const SomebodyStateUI& member) {
  if (member.alias2) return *member.alias2;
  if (member.alias) return *member.alias;
  return member.uuid;
}

QStringList ChatColumnOverlayAlias::collectExistingAliases() {
  QStringList aliases;
  for (const auto& channel : ConnectionStateUI::instance().channelStates) {
    if (!channel || !channel->me || !channel->me->hasAlias()) continue;
    const QString alias = channel->me->alias2 ? *channel->me->alias2 : *channel->me->alias;
    // The comparison is case-sensitive, so "Ann" and "ann" both stay; the sort below goes by
    // character code and puts "Zed" before "ann".
    if (!aliases.contains(alias)) aliases.append(alias);
  }
  std::sort(aliases.begin(), aliases.end());
  return aliases;
}

// The member is the one given, else the channel's own, else a blank record, so _member is never
// null. Its initializer reads _channel, which must therefore stay declared before it. The frame
// starts without a child because the card needs these members first.
ChatColumnOverlayAlias::ChatColumnOverlayAlias(std::shared_ptr<ChannelStateUI> channel,
                                               std::shared_ptr<SomebodyStateUI> somebody,
                                               bool cannotClose, bool showAliasOptions,
                                               std::function<void()> close,
                                               std::function<void()> afterSave, QWidget* parent)
    : ChatColumnPopupFrame(nullptr, kWidthShare, parent),
      _channel(std::move(channel)),
      _member(somebody ? std::move(somebody)
                       : (_channel && _channel->me
                              ? _channel->me
                              : std::make_shared<SomebodyStateUI>(SomebodyStateUI::blank()))),
      _showAliasOptions(showAliasOptions),
      _close(std::move(close)),
      _afterSave(std::move(afterSave)) {
  setObjectName(QStringLiteral("chat-overlay-alias"));
  // The product is cut to whole pixels and then capped: a window 410 wide gives 389, one 1000 wide
  // gives the cap. Without media data the share is taken of the cap itself.
  const std::optional<MediaQueryData> media = MediaQuery::of(parent);
  const int width = std::min(
      static_cast<int>(kWidthShare * (media ? media->size.width() : kMaxWidth)), kMaxWidth);
  _card = new AliasSetupCard(
      _member->uuid, *_member,
      [this](const std::optional<SomebodyStateUI>& record) { onResult(record); }, width,
      _showAliasOptions, collectExistingAliases(), cannotClose);
  setChild(_card);
}

void ChatColumnOverlayAlias::onResult(const std::optional<SomebodyStateUI>& record) {
  // Holds copies of both callbacks and not the overlay, so the after-save step still runs if
  // closing destroys the overlay.
  auto finish = [close = _close, afterSave = _afterSave] {
    if (close) close();
    if (afterSave) afterSave();
  };
  if (!record || !_channel) {
    finish();
    return;
  }
  const QString dbid = QString::number(_channel->dbid);
  if (_showAliasOptions) {
    Zlog::log()->fatal(QStringLiteral("[ChatColumnOverlayAlias] setting alias ") + forLog(*record) +
                       QStringLiteral(" for channel ") + dbid);
    saveOwnAlias(_channel, *record, this, finish);
    return;
  }
  // Same order of preference as displayText: a record with alias "Bob" and no alias2 stores "Bob".
  // The record is shared, so other holders of this member see the change too.
  _member->alias2 =
      record->alias2 ? *record->alias2 : (record->alias ? *record->alias : record->uuid);
  Zlog::log()->fatal(QStringLiteral("[ChatColumnOverlayAlias] setting alias2 ") + forLog(*record) +
                     QStringLiteral(" for user ") + peerTextForLog(_member->uuid) +
                     QStringLiteral(" in channel ") + dbid);
  AppActionsUI::setDisplayAlias(_channel, *_member);
  finish();
}

}  // namespace tzm
