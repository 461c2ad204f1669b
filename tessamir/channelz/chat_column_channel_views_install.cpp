// The chat column lies below the chat-space and pool views it opens: they install their makers
// for it when the library loads (nothing of the column runs before that).
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/channelz/delete_channel_dialog.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/widget_chatz/chat_column_channel_views.h"

namespace tzm {

namespace {

// Fills the shared table of chat column views from a lambda that initializes a namespace-scope
// constant, so the assignments happen as a side effect of giving the constant its value, which
// nothing here reads. The makers for details, edit, share and pool return a new widget without
// passing a parent, while the show entries open a popup or dialog themselves from a context
// widget.
[[maybe_unused]] const bool kChatColumnViewsInstalled = [] {
  using Views = ChatColumnChannelViews;
  // Bound by reference, since filling a copy would leave the installed table unchanged.
  Views& views = Views::installed();
  views.details = [](Views::ChannelPtr channel, bool somebodyFirst, bool somebodyExpanded,
                     bool detailsExpanded, Views::Close close) -> QWidget* {
    return new ChannelDetailsPopupContent(std::move(channel), somebodyFirst, somebodyExpanded,
                                          detailsExpanded, std::move(close), true);
  };
  views.edit = [](Views::ChannelPtr channel, Views::Close close, Views::OpenTags openTags,
                  std::optional<OrderedVariantMap> values) -> QWidget* {
    return new ChannelEditW(std::move(channel), std::move(close), std::move(openTags),
                            std::move(values));
  };
  views.share = [](Views::ChannelPtr channel, Views::Close close) -> QWidget* {
    return new ChannelShareW(std::move(channel), std::move(close));
  };
  // The caller holds the content as a plain QWidget, so the cast finds out whether it is the share
  // view. It gives null for null or for another class, and the answer is then false.
  views.isSharing = [](const QWidget* content) {
    const auto* share = qobject_cast<const ChannelShareW*>(content);
    return share && share->isSharing();
  };
  views.relayPool = [](const RelayPoolUI& pool, Views::Close close) -> QWidget* {
    return new RelayPoolDetailsPopupContent(pool, std::move(close));
  };
  views.showDetails = [](Views::ChannelPtr channel, QWidget* context) {
    showChannelDetailsPopup(std::move(channel), context);
  };
  views.showRelayPool = [](QWidget* context, const RelayPoolUI& pool) {
    showRelayPoolDetailsPopup(context, pool);
  };
  views.showDelete = [](Views::ChannelPtr channel, QWidget* context) {
    return DeleteChannelDialog::show(std::move(channel), context);
  };
  return true;
}();

}  // namespace

}  // namespace tzm
