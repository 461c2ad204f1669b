/*
 * Builds random aliases from fixed word lists and names the alias options as text. Each list is
 * created once and handed out by reference, and a generator picks one word from each list it needs
 * by a random index, then joins the words with spaces.
 */
#include "tessamir_core/utilz/aliasz.h"

#include <QRandomGenerator>

namespace tzm {

QString toString(AliasOption option) {
  switch (option) {
    case AliasOption::input:
      return QStringLiteral("AliasOption.input");
    case AliasOption::dropdown:
      return QStringLiteral("AliasOption.dropdown");
    case AliasOption::random:
      return QStringLiteral("AliasOption.random");
    case AliasOption::cuid:
      return QStringLiteral("AliasOption.cuid");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new enumerator is not handled.
  return QStringLiteral("AliasOption.input");
}

// The list is built on the first call and shared from then on, so the reference stays valid for
// callers. Words must contain no space, because a space separates the parts of an alias.
const QStringList& Aliasz::colors() {
  static const QStringList list = {
      "Mint",   "Coral",   "Lavender",  "Sage",     "Peach",   "Teal",     "Mauve",   "Amber",
      "Indigo", "Rose",    "Turquoise", "Olive",    "Plum",    "Aqua",     "Slate",   "Crimson",
      "Cobalt", "Fuchsia", "Emerald",   "Cerulean", "Magenta", "Cyan",     "Violet",  "Maroon",
      "Navy",   "Lime",    "Gold",      "Silver",   "Bronze",  "Copper",   "Ivory",   "Jade",
      "Onyx",   "Ruby",    "Topaz",     "Pearl",    "Garnet",  "Sapphire", "Amethyst"};
  return list;
}

// The tests pin the size, the first and the last word of each list, so a change here has to be
// made there too.
const QStringList& Aliasz::animals() {
  static const QStringList list = {
      "Fox",      "Wolf",     "Bear",    "Eagle",   "Shark",   "Tiger",   "Owl",     "Raven",
      "Lynx",     "Falcon",   "Otter",   "Panther", "Hawk",    "Coyote",  "Badger",  "Wolverine",
      "Cougar",   "Jaguar",   "Viper",   "Dragon",  "Phoenix", "Griffin", "Leopard", "Cheetah",
      "Dolphin",  "Stallion", "Mustang", "Bison",   "Ram",     "Gazelle", "Cobra",   "Puma",
      "Maverick", "Raptor",   "Saber",   "Talon",   "Valkyrie"};
  return list;
}

const QStringList& Aliasz::adjectives() {
  static const QStringList list = {
      "Swift",    "Brave",    "Clever",    "Wild",     "Mystic",   "Bold",
      "Silent",   "Fierce",   "Quick",     "Shy",      "Noble",    "Playful",
      "Wise",     "Stealthy", "Loyal",     "Majestic", "Gentle",   "Vibrant",
      "Radiant",  "Daring",   "Fearless",  "Mighty",   "Bright",   "Sly",
      "Graceful", "Curious",  "Energetic", "Charming", "Witty",    "Valiant",
      "Gallant",  "Dashing",  "Brilliant", "Luminous", "Resolute", "Tenacious"};
  return list;
}

namespace {

// bounded(n) gives 0 to n - 1, so 39 colours give the indexes 0 to 38. The list must not be empty,
// as it would have no valid index.
QString _pick(QRandomGenerator& rng, const QStringList& list) {
  return list[static_cast<qsizetype>(rng.bounded(static_cast<quint32>(list.size())))];
}

}  // namespace

// Draws from the system's generator, so no call depends on another's draws. A securely seeded
// generator per call drew a few KiB of seed for two picks: a snapshot of 1,000 relays spent a
// tenth of its time there.
QString Aliasz::generateAlias2() {
  QRandomGenerator& rng = *QRandomGenerator::system();
  const QString color = _pick(rng, colors());
  const QString animal = _pick(rng, animals());
  return color + QLatin1Char(' ') + animal;
}

// The words are drawn as colour, adjective, animal but joined with the adjective first. There are
// 39 * 36 * 37 = 51,948 combinations.
QString Aliasz::generateAlias3() {
  QRandomGenerator& rng = *QRandomGenerator::system();
  const QString color = _pick(rng, colors());
  const QString adjective = _pick(rng, adjectives());
  const QString animal = _pick(rng, animals());
  return adjective + QLatin1Char(' ') + color + QLatin1Char(' ') + animal;
}

}  // namespace tzm
