// The reactions of one message: for each emoji the user uuids that chose it. What a channel's
// reaction box keeps under the reacted message's timestamp.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// Emoji -> user uuids. Emojis in the order they first got a reaction, users in the order they
// reacted.
using UserReactions = OrderedMap<QStringList>;

// A string-keyed map of string lists: the engine's map (which keeps insertion order) of string
// lists in a body, an ordered map of string lists in the map form.
template <>
struct FieldCodec<UserReactions> {
  static stowbin::Value toValue(const UserReactions& v);
  static UserReactions fromValue(const stowbin::Value& v, const char* f);
  static QVariant toVariant(const UserReactions& v);
};

class MsgDataReactions final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMsgDataReactions;

  MsgDataReactions() = default;
  explicit MsgDataReactions(UserReactions userReactions_)
      : userReactions(std::move(userReactions_)) {}

  UserReactions userReactions;

  // Takes the user's emoji back when it is there, else adds it; an emoji left without users
  // leaves the map (chosen again, it goes to the end).
  void toggleReaction(const QString& emoji, const QString& userUuid);
  [[nodiscard]] bool hasUserReacted(const QString& emoji, const QString& userUuid) const;
  QStringList getEmojis() const { return userReactions.keys(); }
  qsizetype countForEmoji(const QString& emoji) const;
  qsizetype totalReactionCount() const;

  // {"userReactions": {emoji: [user uuids]}}, emojis in map order.
  OrderedVariantMap toMap() const { return schema().toOrderedMap(*this); }
  // "userReactions" absent or null: no reactions; else a map whose every value is a list of
  // strings (RecordTypeError otherwise). Emojis keep the order the map gives them.
  static MsgDataReactions fromMap(const QVariantMap& map);

  bool operator==(const MsgDataReactions& other) const {
    return userReactions == other.userReactions;
  }
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qsizetype>{}(userReactions.size()); }
  // "MsgDataReactions{total: 3, emojis: [👍, 🎉]}"
  QString toString() const;

  static const RecordSchema<MsgDataReactions>& schema();
  static std::shared_ptr<MsgDataReactions> forRead() {
    return std::make_shared<MsgDataReactions>();
  }
};

using MsgDataReactionsAdapter = RecordAdapter<MsgDataReactions>;

}  // namespace tzm
