/*
 * Builds, copies, describes and prints the record that holds an installation's settings. The
 * schema ties each field to a number and a name, blank fills a first-run record with freshly
 * generated box names, and copyWith derives a changed record while leaving the source as it was. A
 * new field has to be considered in each of these places, because none of them finds fields by
 * itself.
 */
#include "tessamir_core/data/app_settings_data.h"

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/cuid.h"

namespace tzm {

const RecordSchema<AppSettingsData>& AppSettingsData::schema() {
  using A = AppSettingsData;
  // Built on the first call and shared by all later ones; the reference returned stays valid
  // because the object is a function-local static.
  static const RecordSchema<A> s = [] {
    RecordSchema<A> r;
    // Number, name and member belong together in each entry. Only spareFilename, an optional, is
    // registered with keep, and only totalUnreadCount carries a default, 0.
    r.required(0, "myself", &A::myself)
        .required(1, "userDbid", &A::userDbid)
        .required(2, "relayDbid", &A::relayDbid)
        .required(3, "channelDbid", &A::channelDbid)
        .required(4, "relayPoolDbid", &A::relayPoolDbid)
        .required(5, "msgOutSerial", &A::msgOutSerial)
        .required(6, "chanFilename", &A::chanFilename)
        .required(7, "relayFilename", &A::relayFilename)
        .required(8, "userFilename", &A::userFilename)
        .required(9, "relayPoolFilename", &A::relayPoolFilename)
        .required(10, "msgMetadataFilename", &A::msgMetadataFilename)
        .required(11, "msgOutFilename", &A::msgOutFilename)
        .required(12, "userSettingsFilename", &A::userSettingsFilename)
        .required(13, "isDeveloperMode", &A::isDeveloperMode)
        .required(14, "isFirstRun", &A::isFirstRun)
        .required(15, "pendingMsgSerial", &A::pendingMsgSerial)
        .required(16, "pendingMsgsFilename", &A::pendingMsgsFilename)
        .keep(17, "spareFilename", &A::spareFilename)
        .withDefault(18, "totalUnreadCount", &A::totalUnreadCount, 0)
        .required(19, "chatProfilesFilename", &A::chatProfilesFilename)
        .required(20, "ratchetStateFilename", &A::ratchetStateFilename);
    return r;
  }();
  return s;
}

AppSettingsData AppSettingsData::blank(std::shared_ptr<MyselfData> myself) {
  AppSettingsData a;
  a.myself = std::move(myself);
  // Going through pointers gives each of these ten names its own generate call. A box name left
  // out of the list would stay an empty string.
  for (QString* name : {&a.chanFilename, &a.relayFilename, &a.userFilename, &a.relayPoolFilename,
                        &a.msgMetadataFilename, &a.msgOutFilename, &a.userSettingsFilename,
                        &a.pendingMsgsFilename, &a.chatProfilesFilename, &a.ratchetStateFilename}) {
    *name = Cuid::generate();
  }
  // Set apart from the loop because it is a std::optional<QString>, which a QString pointer can't
  // address.
  a.spareFilename = Cuid::generate();
  a.isDeveloperMode = false;
  a.isFirstRun = true;
  return a;
}

// An argument counts as given when the optional holds a value, so false and 0 do replace the old
// value, while nullopt keeps it.
AppSettingsData AppSettingsData::copyWith(std::optional<bool> newIsDeveloperMode,
                                          std::optional<bool> newIsFirstRun,
                                          std::optional<qint64> newPendingMsgSerial,
                                          std::optional<QString> newPendingMsgsFilename) const {
  AppSettingsData a(*this);
  if (newIsDeveloperMode) a.isDeveloperMode = *newIsDeveloperMode;
  if (newIsFirstRun) a.isFirstRun = *newIsFirstRun;
  if (newPendingMsgSerial) a.pendingMsgSerial = *newPendingMsgSerial;
  if (newPendingMsgsFilename) a.pendingMsgsFilename = *newPendingMsgsFilename;
  return a;
}

// Leaves out msgOutSerial, msgOutFilename, userSettingsFilename, pendingMsgSerial,
// pendingMsgsFilename and spareFilename, so two records with equal text can still differ.
QString AppSettingsData::toString() const {
  using recordtext::boolText;
  auto n = [](qint64 v) { return QString::number(v); };
  return QStringLiteral("SettingsData{ myself: ") +
         (myself ? myself->toString() : QStringLiteral("null")) + QStringLiteral(", userDbid: ") +
         n(userDbid) + QStringLiteral(", relayDbid: ") + n(relayDbid) +
         QStringLiteral(", channelDbid: ") + n(channelDbid) + QStringLiteral(", relayPoolDbid: ") +
         n(relayPoolDbid) + QStringLiteral(", chanFilename: ") + chanFilename +
         QStringLiteral(", relayFilename: ") + relayFilename + QStringLiteral(", userFilename: ") +
         userFilename + QStringLiteral(", relayPoolFilename: ") + relayPoolFilename +
         QStringLiteral(", msgMetadataFilename: ") + msgMetadataFilename +
         QStringLiteral(", isDeveloperMode: ") + boolText(isDeveloperMode) +
         QStringLiteral(", isFirstRun: ") + boolText(isFirstRun) +
         QStringLiteral(", chatProfilesFilename: ") + chatProfilesFilename +
         QStringLiteral(", ratchetStateFilename: ") + ratchetStateFilename +
         QStringLiteral(", totalUnreadCount: ") + n(totalUnreadCount) + QStringLiteral(" }");
}

}  // namespace tzm
