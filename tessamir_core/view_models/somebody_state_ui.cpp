/*
 * Holds a person's identity and optional aliases, converts them to and from a map, and gives each
 * newly constructed state a random avatar colour. The colour is not written to the map, so fromMap
 * draws a fresh one.
 */
#include "tessamir_core/view_models/somebody_state_ui.h"

#include <QRandomGenerator>
#include <cmath>

#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

SomebodyStateUI::SomebodyStateUI(QString uuid_, std::optional<QString> alias_,
                                 std::optional<QString> alias2_)
    : uuid(std::move(uuid_)),
      alias(std::move(alias_)),
      alias2(std::move(alias2_)),
      avatarColorValue(generateAvatarColorValue()) {}

SomebodyStateUI SomebodyStateUI::fromSomebodyData(const SomebodyData& data) {
  return SomebodyStateUI(data.uuid, data.alias, data.alias2);
}

SomebodyStateUI SomebodyStateUI::blank() {
  return SomebodyStateUI(Cuid::generate());
}

namespace {
QVariant optionalValue(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}
}  // namespace

QVariantMap SomebodyStateUI::toMap() const {
  // Absent aliases are written as null values, so their keys stay in the map; avatar is null in
  // every case.
  return {{QStringLiteral("uuid"), uuid},
          {QStringLiteral("alias"), optionalValue(alias)},
          {QStringLiteral("alias2"), optionalValue(alias2)},
          {QStringLiteral("avatar"), QVariant()}};
}

SomebodyStateUI SomebodyStateUI::fromMap(const QVariantMap& map) {
  return SomebodyStateUI(
      mapread::strictString(map, QStringLiteral("uuid"), QString::fromLatin1(kMissingUuid)),
      mapread::strictOptionalString(map, QStringLiteral("alias")),
      mapread::strictOptionalString(map, QStringLiteral("alias2")));
}

// bounded(360) yields 0 to 359, the hue range the conversion expects.
quint32 SomebodyStateUI::generateAvatarColorValue() {
  return _hsvToArgb(static_cast<int>(QRandomGenerator::global()->bounded(360)));
}

quint32 SomebodyStateUI::_hsvToArgb(int h) {
  constexpr double kValue = 0.85;
  constexpr double kChroma = kValue * 0.45;
  constexpr double kOffset = kValue - kChroma;
  const double x = kChroma * (1 - std::abs(std::fmod(h / 60.0, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 60) {
    r = kChroma, g = x;
  } else if (h < 120) {
    r = x, g = kChroma;
  } else if (h < 180) {
    g = kChroma, b = x;
  } else if (h < 240) {
    g = x, b = kChroma;
  } else if (h < 300) {
    r = x, b = kChroma;
  } else {
    r = kChroma, b = x;
  }
  // std::lround rounds halves away from zero.
  const auto byte = [](double c) { return static_cast<quint32>(std::lround((c + kOffset) * 255)); };
  // The top byte is full alpha, so the colour is opaque.
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

QString SomebodyStateUI::toString() const {
  return alias.value_or(QString()) + QStringLiteral(" (") + uuid + QLatin1Char(')');
}

}  // namespace tzm
