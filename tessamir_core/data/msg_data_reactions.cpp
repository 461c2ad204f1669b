/*
 * Holds which users chose which emoji and converts that between the binary body and the map form.
 * The FieldCodec translates the one field for the schema, which toMap goes through; fromMap reads
 * its map without the schema and refuses wrong kinds itself. Changes go through toggleReaction,
 * which drops an emoji once its last user leaves. The counting methods take the lists as they
 * stand.
 */
#include "tessamir_core/data/msg_data_reactions.h"

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {
namespace {

// The map without one key, the others in their order.
UserReactions without(const UserReactions& map, const QString& key) {
  UserReactions out;
  for (const auto& [k, v] : map) {
    if (k != key) out.insert(k, v);
  }
  return out;
}

QStringList stringListOf(const QVariant& v, const QString& emoji) {
  const int type = v.metaType().id();
  if (type == QMetaType::QStringList) return v.toStringList();
  if (type == QMetaType::QVariantList) {
    QStringList out;
    for (const QVariant& e : v.toList()) {
      // Stopping early leaves the copy shorter than the list, so the size test below fails and the
      // throw is reached: ["u1", 7] gives 1 against 2. An empty list passes with 0 against 0.
      if (e.metaType().id() != QMetaType::QString) break;
      out.append(e.toString());
    }
    if (out.size() == v.toList().size()) return out;
  }
  // Gives the emoji's length in UTF-16 units, not its text: a thumbs up counts as 2.
  throw RecordTypeError("Map entry userReactions must hold lists of strings, found " +
                        std::string(v.isValid() ? v.typeName() : "null") + " under an emoji of " +
                        std::to_string(emoji.size()) + " chars");
}

}  // namespace

stowbin::Value FieldCodec<UserReactions>::toValue(const UserReactions& v) {
  stowbin::ValueMap map;
  map.reserve(static_cast<std::size_t>(v.size()));
  for (const auto& [emoji, users] : v) {
    map.set(stowbin::Value(toStdString(emoji)), FieldCodec<QStringList>::toValue(users));
  }
  return stowbin::Value(std::move(map));
}

UserReactions FieldCodec<UserReactions>::fromValue(const stowbin::Value& v, const char* f) {
  if (!v.is<stowbin::ValueMap>()) throw RecordTypeError(detail::fieldKindError(f, "map", v));
  UserReactions out;
  for (const auto& [key, users] : v.as<stowbin::ValueMap>()) {
    out.insert(FieldCodec<QString>::fromValue(key, f),
               FieldCodec<QStringList>::fromValue(users, f));
  }
  return out;
}

QVariant FieldCodec<UserReactions>::toVariant(const UserReactions& v) {
  OrderedVariantMap out;
  // The users go in as a QStringList, the first kind stringListOf accepts, so fromMap can read
  // this form back.
  for (const auto& [emoji, users] : v) out.insert(emoji, users);
  return QVariant::fromValue(out);
}

const RecordSchema<MsgDataReactions>& MsgDataReactions::schema() {
  // Built once, on the first call; C++ makes that initialization thread-safe.
  static const RecordSchema<MsgDataReactions> s = [] {
    RecordSchema<MsgDataReactions> r;
    // 0 is the field's number in stored bodies. Under another number, existing reactions would be
    // passed over as an unknown field and read as none.
    r.withDefault(0, "userReactions", &MsgDataReactions::userReactions, UserReactions{});
    return r;
  }();
  return s;
}

void MsgDataReactions::toggleReaction(const QString& emoji, const QString& userUuid) {
  QStringList users = userReactions.value(emoji);
  // Removes and tests in one step: a count of 0 means the user had not reacted, so the tap adds.
  if (users.removeAll(userUuid) == 0) {
    users.append(userUuid);
  } else if (users.isEmpty()) {
    userReactions = without(userReactions, emoji);
    return;
  }
  // Inserting under an emoji already present replaces its list and keeps its place in the order.
  userReactions.insert(emoji, users);
}

bool MsgDataReactions::hasUserReacted(const QString& emoji, const QString& userUuid) const {
  const QStringList* users = userReactions.find(emoji);
  return users && users->contains(userUuid);
}

qsizetype MsgDataReactions::countForEmoji(const QString& emoji) const {
  const QStringList* users = userReactions.find(emoji);
  return users ? users->size() : 0;
}

// A user who chose two emojis counts twice.
qsizetype MsgDataReactions::totalReactionCount() const {
  qsizetype total = 0;
  for (const auto& entry : userReactions) total += entry.second.size();
  return total;
}

MsgDataReactions MsgDataReactions::fromMap(const QVariantMap& map) {
  const QString key = QStringLiteral("userReactions");
  MsgDataReactions out;
  if (mapread::isAbsent(map, key)) return out;
  const QVariant v = map.value(key);
  // The ordered map is a type of its own, not a QVariantMap, so it needs its own branch; this one
  // keeps the emoji order.
  if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    for (const auto& [emoji, users] : v.value<OrderedVariantMap>()) {
      out.userReactions.insert(emoji, stringListOf(users, emoji));
    }
    return out;
  }
  // QVariant::toMap gives an empty map for kinds it can't convert, so without this check a string
  // would read as no reactions.
  if (v.metaType().id() != QMetaType::QVariantMap) {
    throw RecordTypeError(std::string("Map entry userReactions must be a map, found ") +
                          v.typeName());
  }
  const QVariantMap emojis = v.toMap();
  // A QVariantMap walks its keys sorted, so the emojis arrive in key order here, not in the order
  // of reacting.
  for (auto it = emojis.cbegin(); it != emojis.cend(); ++it) {
    out.userReactions.insert(it.key(), stringListOf(it.value(), it.key()));
  }
  return out;
}

bool MsgDataReactions::equals(const stowbin::TypedValue& other) const {
  auto* o = dynamic_cast<const MsgDataReactions*>(&other);
  return o && *this == *o;
}

// The emojis are put in by the last arg call, so a "%1" among them would not be replaced.
QString MsgDataReactions::toString() const {
  return QStringLiteral("MsgDataReactions{total: %1, emojis: [%2]}")
      .arg(totalReactionCount())
      .arg(getEmojis().join(QStringLiteral(", ")));
}

}  // namespace tzm
