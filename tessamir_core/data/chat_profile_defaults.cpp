/*
 * Creates the built-in profiles from constants in code. Each named method hands its texts, four
 * cipher numbers and the metadata switch to _make, which fills a new record and marks it built-in.
 * Settings that are not passed keep the initialisers of ChatProfileData, so changing a default
 * there changes these presets as well. No record is cached, so a caller may alter the one it gets
 * without affecting later calls.
 */
#include "tessamir_core/data/chat_profile_defaults.h"

namespace tzm {

// The four qint64 parameters stand side by side, so swapped arguments still compile; ultraSecure's
// 9, 3, 3, 20 mean combo, iterations, kdf and ratchet frequency in that order.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::_make(
    const QString& id, const QString& name, const QString& description, const QString& iconName,
    const QString& tags, qint64 combo, qint64 iterations, qint64 kdf, qint64 ratchetFrequency,
    bool stripMetadata) {
  auto p = std::make_shared<ChatProfileData>();
  p->id = id;
  p->name = name;
  p->description = description;
  p->iconName = iconName;
  p->tags = tags;
  p->isBuiltIn = true;
  // A constant instead of the clock keeps the records from separate calls equal in content.
  p->createdAt = p->updatedAt = kBuiltInTimestamp;
  p->cccCombo = combo;
  p->cccIterations = iterations;
  p->cccKdfFunction = kdf;
  p->cccRatchetFrequency = ratchetFrequency;
  p->stripMetadata = stripMetadata;
  return p;
}

// The cipher numbers equal the class defaults; the metadata switch departs from them, being false
// here and true by default.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::justChat() {
  return _make(QStringLiteral("just_chat"), QStringLiteral("Just Chat"),
               QStringLiteral("Keep conversations light and easy for everyday chatter with "
                              "friends and teammates."),
               QStringLiteral("chat_bubble_outline"), QStringLiteral("Just Chat"), 5, 1, 1, 50,
               false);
}

// Moves all four cipher numbers off the class defaults, from 5, 1, 1, 50 to 9, 3, 3, 20.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::ultraSecure() {
  return _make(QStringLiteral("ultra_secure"), QStringLiteral("Ultra Secure"),
               QStringLiteral("Lock down your most sensitive conversations with layered security "
                              "defaults."),
               QStringLiteral("lock_outline"), QStringLiteral("Ultra Secure"), 9, 3, 3, 20, true);
}

// The tags text holds a comma, so tagList() yields two tags, Friends and Family; the other presets
// yield one.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::friendsAndFamily() {
  return _make(QStringLiteral("friends_and_family"), QStringLiteral("Friends & Family"),
               QStringLiteral("A private space for the people who matter most \u2014 trusted "
                              "friends and family in one cozy group."),
               QStringLiteral("people_alt_outlined"), QStringLiteral("Friends, Family"), 8, 1, 1,
               50, false);
}

// Shares its numbers and metadata switch with friendsAndFamily, so the two differ in texts and
// icon alone.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::couples() {
  return _make(QStringLiteral("couples"), QStringLiteral("Couples"),
               QStringLiteral("Focus on your partner with a private space for planning, "
                              "reflecting, and celebrating milestones."),
               QStringLiteral("favorite_border"), QStringLiteral("Couples"), 8, 1, 1, 50, false);
}

std::shared_ptr<ChatProfileData> ChatProfileDefaults::broChat() {
  return _make(QStringLiteral("bro_chat"), QStringLiteral("Bro Chat"),
               QStringLiteral("Keep the crew in sync for meetups, workouts, and all the inside "
                              "jokes that matter."),
               QStringLiteral("handshake_outlined"), QStringLiteral("Bro Chat"), 5, 1, 1, 50,
               false);
}

// Takes its combo from the same value as ultraSecure, but its 2, 2, 30 lie between that preset and
// the class defaults.
std::shared_ptr<ChatProfileData> ChatProfileDefaults::hobbiesGroup() {
  return _make(QStringLiteral("hobbies_group"), QStringLiteral("Hobbies Group"),
               QStringLiteral("Connect around a shared interest \u2014 members may not know each "
                              "other, so privacy defaults are stronger."),
               QStringLiteral("interests_outlined"), QStringLiteral("Hobbies Group"), 9, 2, 2, 30,
               true);
}

// The test pairs this list with its expected rows by index, so a new or moved entry needs the same
// change there.
QList<std::shared_ptr<ChatProfileData>> ChatProfileDefaults::allBuiltIn() {
  return {justChat(), ultraSecure(), friendsAndFamily(), couples(), broChat(), hobbiesGroup()};
}

}  // namespace tzm
