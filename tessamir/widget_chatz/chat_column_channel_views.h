// The chat-space and pool views the chat column and the chat-space menu open. They live above
// this folder (channelz/, relayz/), so their folder installs the makers when the library loads;
// until then (never in the program) each maker is empty and the column shows nothing for it.
//
//   if (const auto& share = ChatColumnChannelViews::installed().share) w = share(channel, close);
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/route.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class ChannelStateUI;
class RelayPoolUI;

struct ChatColumnChannelViews {
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  using Close = std::function<void()>;
  using OpenTags = std::function<void(const OrderedVariantMap& formValues)>;

  // ---- contents: the column frames them as overlays, the menu's defaults as routes
  std::function<QWidget*(ChannelPtr, bool somebodyFirst, bool somebodyExpanded,
                         bool detailsExpanded, Close)>
      details;
  std::function<QWidget*(ChannelPtr, Close, OpenTags, std::optional<OrderedVariantMap>)> edit;
  std::function<QWidget*(ChannelPtr, Close)> share;
  // Whether `share`'s content has a share in flight (it keeps its sheet then).
  std::function<bool(const QWidget*)> isSharing;
  std::function<QWidget*(const RelayPoolUI&, Close)> relayPool;

  // ---- the menu's defaults shown on their own
  std::function<void(ChannelPtr, QWidget* context)> showDetails;
  std::function<void(QWidget* context, const RelayPoolUI&)> showRelayPool;
  std::function<RouteResult(ChannelPtr, QWidget* context)> showDelete;

  static ChatColumnChannelViews& installed();
};

}  // namespace tzm
