/*
 * Binds each profile field to a fixed number and map key, and converts profiles to and from other
 * forms. The table in schema() drives toMap, while fromMap reads key by key through lenient
 * readers and never consults the table, so a new field has to be added in both places. toCccData
 * carves out the cipher settings as a record of their own, and tagList turns the single tags text
 * into a list. Nothing here changes an existing profile.
 */
#include "tessamir_core/data/chat_profile_data.h"

#include <QDateTime>

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

const RecordSchema<ChatProfileData>& ChatProfileData::schema() {
  using P = ChatProfileData;
  // Built on the first call and shared by reference afterwards; C++ makes the initialisation of a
  // local static safe when threads race to it.
  static const RecordSchema<P> s = [] {
    // A default-constructed profile supplies the fallbacks, so the table follows the member
    // initialisers in the header.
    const P d;
    RecordSchema<P> r;
    // The numbers 0 to 27 identify the fields in a stored body, so renumbering or reusing one
    // would put old data into the wrong field. The optional fields tags and relayPoolDbid are
    // registered with keep, which takes no fallback value.
    r.required(0, "id", &P::id)
        .required(1, "name", &P::name)
        .withDefault(2, "description", &P::description, d.description)
        .withDefault(3, "iconName", &P::iconName, d.iconName)
        .keep(4, "tags", &P::tags)
        .withDefault(5, "isBuiltIn", &P::isBuiltIn, d.isBuiltIn)
        .required(6, "createdAt", &P::createdAt)
        .required(7, "updatedAt", &P::updatedAt)
        .withDefault(8, "cccCombo", &P::cccCombo, d.cccCombo)
        .withDefault(9, "cccIterations", &P::cccIterations, d.cccIterations)
        .withDefault(10, "cccKdfFunction", &P::cccKdfFunction, d.cccKdfFunction)
        .withDefault(11, "cccRatchetFrequency", &P::cccRatchetFrequency, d.cccRatchetFrequency)
        .withDefault(12, "cccSymmetricRatchetEveryMessage", &P::cccSymmetricRatchetEveryMessage,
                     d.cccSymmetricRatchetEveryMessage)
        .withDefault(13, "cccCheckpointInterval", &P::cccCheckpointInterval,
                     d.cccCheckpointInterval)
        .withDefault(14, "cccMinPaddingBytes", &P::cccMinPaddingBytes, d.cccMinPaddingBytes)
        .withDefault(15, "cccBlockSize", &P::cccBlockSize, d.cccBlockSize)
        .withDefault(16, "cccExecutionMode", &P::cccExecutionMode, d.cccExecutionMode)
        .withDefault(17, "shareEnabled", &P::shareEnabled, d.shareEnabled)
        .withDefault(18, "moderationQueue", &P::moderationQueue, d.moderationQueue)
        .withDefault(19, "slowModeSeconds", &P::slowModeSeconds, d.slowModeSeconds)
        .withDefault(20, "messageTtlDays", &P::messageTtlDays, d.messageTtlDays)
        .withDefault(21, "autoDeleteOnLeave", &P::autoDeleteOnLeave, d.autoDeleteOnLeave)
        .keep(22, "relayPoolDbid", &P::relayPoolDbid)
        .withDefault(23, "notifyAllowed", &P::notifyAllowed, d.notifyAllowed)
        .withDefault(24, "notifyEnabledUser", &P::notifyEnabledUser, d.notifyEnabledUser)
        .withDefault(25, "imageExportMode", &P::imageExportMode, d.imageExportMode)
        .withDefault(26, "stripMetadata", &P::stripMetadata, d.stripMetadata)
        .withDefault(27, "imageResizeOption", &P::imageResizeOption, d.imageResizeOption);
    return r;
  }();
  return s;
}

ChatProfileData ChatProfileData::blank() {
  ChatProfileData p;
  // One clock reading feeds both fields; two readings could differ by a millisecond and make a new
  // profile look edited.
  p.createdAt = p.updatedAt = QDateTime::currentMSecsSinceEpoch();
  return p;
}

CCCData ChatProfileData::toCccData() const {
  // Starts from a default CCCData and overwrites nine settings, so a cipher setting that the
  // profile does not carry keeps the default of CCCData. A profile with untouched cipher fields
  // must give a record equal to CCCData().
  CCCData c;
  c.combo = cccCombo;
  c.iterrations = cccIterations;
  c.executionMode = cccExecutionMode;
  c.kdfFunction = cccKdfFunction;
  c.ratchetFrequency = cccRatchetFrequency;
  c.symmetricRatchetEveryMessage = cccSymmetricRatchetEveryMessage;
  c.checkpointInterval = cccCheckpointInterval;
  c.minPaddingBytes = cccMinPaddingBytes;
  c.blockSize = cccBlockSize;
  return c;
}

QStringList ChatProfileData::tagList() const {
  QStringList out;
  // Unset tags and a text of nothing but commas and blanks both give an empty list, so callers
  // cannot tell them apart here.
  if (!tags) return out;
  for (const QString& piece : tags->split(QLatin1Char(','))) {
    // Trimming comes before the empty test, so a piece of blanks is dropped too: " a ,b,, a" gives
    // a, b, a.
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out.append(t);
  }
  return out;
}

ChatProfileData ChatProfileData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  const ChatProfileData d;
  ChatProfileData p;
  auto key = [](const char* k) { return QString::fromLatin1(k); };
  // Whole numbers written as text are accepted, so "9" gives 9, but a fraction such as 9.5 is not
  // rounded and yields the default.
  auto integer = [&](const char* k, qint64 def) { return lenientInt(map, key(k), def); };
  // Default-false switches are true only for the text "true"; default-true ones false only
  // for the text "false".
  auto flag = [&](const char* k, bool def) { return lenientBool(map, key(k), def); };

  // A missing id or name becomes empty text and not an error, so a caller that needs a usable id
  // must check for it.
  p.id = text(map, key("id"), QString());
  p.name = text(map, key("name"), QString());
  p.description = text(map, key("description"), QString());
  p.iconName = text(map, key("iconName"), d.iconName);
  p.tags = optionalText(map, key("tags"));
  // The switch defaults are literals in this method and do not come from d; a changed initialiser
  // in the header must be repeated here.
  p.isBuiltIn = flag("isBuiltIn", false);
  // Read once, so a map lacking both times gives equal createdAt and updatedAt.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  p.createdAt = integer("createdAt", now);
  p.updatedAt = integer("updatedAt", now);
  p.cccCombo = integer("cccCombo", d.cccCombo);
  p.cccIterations = integer("cccIterations", d.cccIterations);
  p.cccKdfFunction = integer("cccKdfFunction", d.cccKdfFunction);
  p.cccRatchetFrequency = integer("cccRatchetFrequency", d.cccRatchetFrequency);
  p.cccSymmetricRatchetEveryMessage = flag("cccSymmetricRatchetEveryMessage", true);
  p.cccCheckpointInterval = integer("cccCheckpointInterval", d.cccCheckpointInterval);
  p.cccMinPaddingBytes = integer("cccMinPaddingBytes", d.cccMinPaddingBytes);
  p.cccBlockSize = integer("cccBlockSize", d.cccBlockSize);
  p.cccExecutionMode = text(map, key("cccExecutionMode"), d.cccExecutionMode);
  p.shareEnabled = flag("shareEnabled", false);
  p.moderationQueue = flag("moderationQueue", false);
  p.slowModeSeconds = integer("slowModeSeconds", d.slowModeSeconds);
  p.messageTtlDays = integer("messageTtlDays", d.messageTtlDays);
  p.autoDeleteOnLeave = flag("autoDeleteOnLeave", false);
  // Stricter than the other integers: the text "3" leaves the field unset, whereas cccCombo would
  // accept "9".
  p.relayPoolDbid = optionalInt(map, key("relayPoolDbid"));
  p.notifyAllowed = flag("notifyAllowed", true);
  p.notifyEnabledUser = flag("notifyEnabledUser", true);
  p.imageExportMode = integer("imageExportMode", d.imageExportMode);
  p.stripMetadata = flag("stripMetadata", true);
  p.imageResizeOption = integer("imageResizeOption", d.imageResizeOption);
  return p;
}

}  // namespace tzm
