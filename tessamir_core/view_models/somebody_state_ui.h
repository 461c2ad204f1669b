// One member of a channel as the screens show it. Crosses to the UI context as a map; the
// avatar colour does not cross: every copy draws its own.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/data/somebody_data.h"

namespace tzm {

class SomebodyStateUI {
 public:
  // The uuid a member map without one reads with.
  static constexpr const char* kMissingUuid = "ERR: check user_state_UI:20 UserStateUI.fromMap()";

  explicit SomebodyStateUI(QString uuid_, std::optional<QString> alias_ = std::nullopt,
                           std::optional<QString> alias2_ = std::nullopt);

  QString uuid;
  std::optional<QString> alias;   // the member's alias in the channel
  std::optional<QString> alias2;  // the own user's local display name for the member
  quint32 avatarColorValue;       // ARGB, alpha in the top byte

  static SomebodyStateUI fromSomebodyData(const SomebodyData& data);
  // A random cuid as uuid, no aliases.
  static SomebodyStateUI blank();

  // "uuid", "alias", "alias2" and "avatar" (always present, always empty).
  QVariantMap toMap() const;
  // "uuid" missing: kMissingUuid; an alias of another kind is a RecordTypeError.
  static SomebodyStateUI fromMap(const QVariantMap& map);

  [[nodiscard]] bool hasAlias() const { return alias && !alias->isEmpty(); }

  // A random hue at saturation 0.45 and value 0.85.
  static quint32 generateAvatarColorValue();
  // The colour of hue `h` (0 to 359) at saturation 0.45 and value 0.85, alpha 255.
  static quint32 _hsvToArgb(int h);

  // "alias (uuid)"
  QString toString() const;
};

}  // namespace tzm
