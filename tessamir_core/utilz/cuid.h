// Random identifiers for box names, member ids and the channel uuid: 24 characters, a lower-case
// letter first, then lower-case letters and digits (about 123 bits). Drawn from the system's
// secure random source, since a channel uuid is the secret input of every channel key.
#pragma once

#include <QString>
#include <QStringView>

namespace tzm {

class Cuid {
 public:
  static constexpr qsizetype kLength = 24;

  // Every character drawn uniformly from its alphabet.
  static QString generate();

  // True only for a text of exactly the generated form. Anything that came from outside and is
  // about to become a name or a path must pass this first.
  [[nodiscard]] static bool isGeneratedId(QStringView text);
};

}  // namespace tzm
