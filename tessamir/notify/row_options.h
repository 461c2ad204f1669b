// The row options map a list view hands to every genWidget: text keys to values its maker puts in
// (the chat column, the relay page). Absent keys count as none ("showDetails" as false).
//
//   options.insert(QString::fromLatin1(rowoptions::kChannelStateUI), QVariant::fromValue(chat));
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/notify/attachment_export_result.h"
#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

class AttachmentMeta;
class ChannelStateUI;
class MsgDataAttachments;
class MsgDataUI;
class RelayPoolUI;

namespace rowoptions {

inline constexpr const char* kChannelStateUI = "channelStateUI";
inline constexpr const char* kShowDetails = "showDetails";
inline constexpr const char* kShowAttachmentProgress = "showAttachmentProgress";
inline constexpr const char* kShowAttachmentExport = "showAttachmentExport";
inline constexpr const char* kShowReactionDetails = "showReactionDetails";
inline constexpr const char* kOnShowPoolDetails = "onShowPoolDetails";
inline constexpr const char* kOnShowEditPool = "onShowEditPool";

// Opens the transfer progress sheet: (attachments, transfer key or none, message).
using ShowAttachmentProgress =
    std::function<void(std::shared_ptr<MsgDataAttachments>, std::optional<QString>,
                       std::shared_ptr<MsgDataUI>)>;
// Opens the single export card; its answer comes later, exactly once.
using ShowAttachmentExport =
    std::function<OneShot<AttachmentExportResult>(std::shared_ptr<AttachmentMeta>)>;
using ShowReactionDetails = std::function<void(const QString& emoji, const QStringList& names)>;
using PoolAction = std::function<void(const std::shared_ptr<RelayPoolUI>&)>;

template <typename T>
T get(const QVariantMap& options, const char* key) {
  const QVariant v = options.value(QString::fromLatin1(key));
  return v.canConvert<T>() ? v.value<T>() : T();
}

inline std::shared_ptr<ChannelStateUI> channel(const QVariantMap& options) {
  return get<std::shared_ptr<ChannelStateUI>>(options, kChannelStateUI);
}
inline bool showDetails(const QVariantMap& options) {
  const QVariant v = options.value(QString::fromLatin1(kShowDetails));
  return v.isValid() && v.toBool();
}

}  // namespace rowoptions
}  // namespace tzm
