/*
 * Reads, merges, describes and prints the user's preferences. fromMap() builds a whole record,
 * with defaults standing in for absent keys, while updateFromMap() changes an existing record and
 * leaves fields without a key alone. Both treat the media settings apart from the plain values,
 * since these are a nested map behind a shared pointer.
 */
#include "tessamir_core/data/user_settings_data.h"

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/map_reader.h"

namespace tzm {
namespace {

QString _key(const char* k) {
  return QString::fromLatin1(k);
}

}  // namespace

UserSettingsData::UserSettingsData()
    : mediaSettings(std::make_shared<MediaSettingsData>(MediaSettingsData::standard())) {}

const RecordSchema<UserSettingsData>& UserSettingsData::schema() {
  using U = UserSettingsData;
  static const RecordSchema<U> s = [] {
    RecordSchema<U> r;
    // The defaults 1 and 0 also stand in the header and in fromMap(); the three places must agree,
    // or a missing value would depend on where the record came from.
    r.required(0, "staredChannelIds", &U::staredChannelIds)
        .required(1, "topChannelIds", &U::topChannelIds)
        .required(2, "showRelayAlerts", &U::showRelayAlerts)
        .required(3, "showRelayTotalCount", &U::showRelayTotalCount)
        .keep(4, "mediaSettings", &U::mediaSettings)
        .withDefault(5, "alertAnimation", &U::alertAnimation, 1)
        .withDefault(6, "defaultSortOrder", &U::defaultSortOrder, 0);
    return r;
  }();
  return s;
}

UserSettingsData UserSettingsData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  UserSettingsData u;
  u.staredChannelIds = strictIntList(map, _key("staredChannelIds"));
  u.topChannelIds = strictIntList(map, _key("topChannelIds"));
  u.showRelayAlerts = strictBool(map, _key("showRelayAlerts"), false);
  u.showRelayTotalCount = strictBool(map, _key("showRelayTotalCount"), false);
  u.alertAnimation = strictInt(map, _key("alertAnimation"), 1);
  u.defaultSortOrder = strictInt(map, _key("defaultSortOrder"), 0);
  // value() gives an invalid QVariant for an absent key, so absent, null and wrongly typed
  // settings all fail the type test below and keep what the constructor set.
  const QVariant media = map.value(_key("mediaSettings"));
  if (media.metaType().id() == QMetaType::QVariantMap) {
    u.mediaSettings =
        std::make_shared<MediaSettingsData>(MediaSettingsData::fromMap(media.toMap()));
  }
  return u;
}

void UserSettingsData::updateFromMap(const QVariantMap& map) {
  using namespace mapread;
  // Tests presence, not content: a key that holds null still reaches its required reader.
  auto has = [&map](const char* k) { return map.contains(_key(k)); };
  if (has("staredChannelIds")) staredChannelIds = requiredIntList(map, _key("staredChannelIds"));
  if (has("topChannelIds")) topChannelIds = requiredIntList(map, _key("topChannelIds"));
  if (has("showRelayAlerts")) showRelayAlerts = requiredBool(map, _key("showRelayAlerts"));
  if (has("showRelayTotalCount")) {
    showRelayTotalCount = requiredBool(map, _key("showRelayTotalCount"));
  }
  if (has("alertAnimation")) alertAnimation = requiredInt(map, _key("alertAnimation"));
  if (has("defaultSortOrder")) defaultSortOrder = requiredInt(map, _key("defaultSortOrder"));
  const QVariant media = map.value(_key("mediaSettings"));
  if (media.metaType().id() == QMetaType::QVariantMap) {
    // The pointer is public and may be null, so an object must exist before the update.
    if (!mediaSettings) mediaSettings = std::make_shared<MediaSettingsData>();
    // Changes the shared object itself, so records made by copyWith() see the new media settings
    // too; the list assignments above do not reach them.
    mediaSettings->updateFromMap(media.toMap());
  }
}

QString UserSettingsData::toString() const {
  using recordtext::boolText;
  using recordtext::intListText;
  return QStringLiteral("UserSettingsData: [showRelayAlerts: ") + boolText(showRelayAlerts) +
         QStringLiteral(", showRelayTotalCount: ") + boolText(showRelayTotalCount) +
         QStringLiteral(", alertAnimation: ") + QString::number(alertAnimation) +
         QStringLiteral(", staredChannelIds: ") + intListText(staredChannelIds) +
         QStringLiteral(", topChannelIds: ") + intListText(topChannelIds) +
         QStringLiteral(", mediaSettings: ") +
         (mediaSettings ? mediaSettings->toString() : QStringLiteral("null")) +
         QStringLiteral("])");
}

}  // namespace tzm
