// Friendly random names where the system needs a name nobody typed.
#pragma once

#include <QString>
#include <QStringList>

namespace tzm {

// The alias setup card's choices. Never stored; their order carries no meaning.
enum class AliasOption { input, dropdown, random, cuid };

// "AliasOption." followed by the value's name.
QString toString(AliasOption option);

class Aliasz {
 public:
  static const QStringList& colors();      // 39
  static const QStringList& animals();     // 37
  static const QStringList& adjectives();  // 36

  // Suggested member aliases: 1168 distinct names of imaginary places.
  static const QStringList& names1168List();

  // A colour and an animal ("Teal Otter"), each drawn uniformly.
  static QString generateAlias2();
  // An adjective, a colour and an animal ("Brave Teal Otter"), each drawn uniformly.
  static QString generateAlias3();
};

}  // namespace tzm
