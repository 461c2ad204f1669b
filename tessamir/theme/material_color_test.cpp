// Our HCT, tonal palettes and tonal-spot scheme against values Material's own library
// produced (fixtures/m3_reference.json, made once by fixtures/make_m3_reference.mjs).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tessamir/theme/cam16.h"
#include "tessamir/theme/color_space.h"
#include "tessamir/theme/hct.h"
#include "tessamir/theme/tonal_palette.h"
#include "tessamir/theme/tonal_spot_scheme.h"

namespace tzm {
namespace {

using color::Hct;
using color::TonalPalette;

// The fixture is parsed on the first call and kept in a function static, so later calls hand out
// the same object. A file that can't be opened, or text that isn't JSON, yields an empty object.
// Lookups in it then give undefined values and loops over its seeds run zero times, so the package
// check and the entry counts below are what report it.
const QJsonObject& reference() {
  static const QJsonObject root = [] {
    QFile file(QStringLiteral(TZM_THEME_FIXTURES "/m3_reference.json"));
    if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
  }();
  return root;
}

// Base 16 takes the digits with or without a leading 0x. A missing or non-string value becomes an
// empty string and so 0, which prints as 0x00000000 and can't match an opaque colour.
QRgb argbOf(const QJsonValue& v) {
  return v.toString().toUInt(nullptr, 16);
}
// Colours are compared as text so that a failure prints readable digits. The value is padded to
// eight digits, which keeps a low alpha visible, and upper-cased before the 0x goes in front, so
// the prefix stays lower case.
std::string hex(QRgb argb) {
  return "0x" + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// The port's colour equals Material's exactly; `key` is "<seed or key colour> <palette> <tone>".
void expectTone(QRgb ours, QRgb theirs, const QString& key) {
  EXPECT_EQ(hex(ours), hex(theirs)) << key.toStdString();
}

// The names double as the keys of the fixture's "palettes" objects, so their spelling must match
// the JSON exactly. A palette without a row here would be skipped by the seed test and get an
// empty name from paletteName.
const std::pair<const char*, TonalSpotPalette> kPaletteNames[] = {
    {"primary", TonalSpotPalette::primary},
    {"secondary", TonalSpotPalette::secondary},
    {"tertiary", TonalSpotPalette::tertiary},
    {"neutral", TonalSpotPalette::neutral},
    {"neutralVariant", TonalSpotPalette::neutralVariant},
    {"error", TonalSpotPalette::error},
};

// Searches the table backwards, from the palette to its fixture key. A palette that isn't listed
// gives a null string, which finds nothing in the JSON.
QString paletteName(TonalSpotPalette which) {
  for (const auto& [name, palette] : kPaletteNames) {
    if (palette == which) return QString::fromLatin1(name);
  }
  return {};
}

TEST(MaterialColor, ReferenceIsTheTonalSpotSchemeOfThePinnedPackage) {
  EXPECT_EQ(reference()["package"].toString(), "@material/material-color-utilities@0.3.0");
  EXPECT_EQ(reference()["scheme"]["variant"].toString(), "tonalSpot");
  EXPECT_EQ(reference()["scheme"]["contrastLevel"].toDouble(), 0.0);
  EXPECT_EQ(reference()["seeds"].toArray().size(), 6);
}

// The inputs of the colour model are checked before the model itself: a wrong constant here would
// move every hue and chroma further down. The tolerances leave room only for rounding in the last
// digits of a double.
TEST(MaterialColor, ViewingConditionsAndPrimariesMatch) {
  const QJsonObject probes = reference()["probes"].toObject();
  const QJsonObject vc = probes["viewingConditions"].toObject();
  const color::ViewingConditions& ours = color::ViewingConditions::standard();
  const std::pair<const char*, double> scalars[] = {
      {"n", ours.n},   {"aw", ours.aw}, {"nbb", ours.nbb}, {"ncb", ours.ncb},       {"c", ours.c},
      {"nc", ours.nc}, {"fl", ours.fl}, {"z", ours.z},     {"fLRoot", ours.fLRoot},
  };
  for (const auto& [name, value] : scalars) EXPECT_NEAR(value, vc[name].toDouble(), 1e-13) << name;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours.rgbD[i], vc["rgbD"][i].toDouble(), 1e-13);

  const std::pair<const char*, QRgb> primaries[] = {
      {"red", 0xFFFF0000}, {"green", 0xFF00FF00}, {"blue", 0xFF0000FF}};
  for (const auto& [name, argb] : primaries) {
    const color::Vec3 xyz = color::xyzFromArgb(argb);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(xyz[i], probes["xyzOfPrimaries"][name][i].toDouble(), 1e-12) << name;
    }
  }
}

// Checks the forward conversion alone, from a colour to hue, chroma and tone, with no palette or
// solver involved.
TEST(MaterialColor, HctOfSeedsAndKeyColours) {
  std::vector<QJsonObject> entries;
  for (const QJsonValue& s : reference()["seeds"].toArray()) {
    QJsonObject e = s.toObject();
    // Seeds store their colour under "seed" and key colours under "colour". Copying the seed to
    // "colour" lets one loop below read both kinds.
    e.insert(QStringLiteral("colour"), e.value(QStringLiteral("seed")));
    entries.push_back(e);
  }
  for (const char* brightness : {"light", "dark"}) {
    for (const QJsonValue& k : reference()["hippieBlueKeyColours"][brightness].toArray()) {
      entries.push_back(k.toObject());
    }
  }
  // Six seeds and nine key colours, light and dark together. The count stops the test if the
  // fixture lost entries, because the loop would otherwise just compare fewer.
  ASSERT_EQ(entries.size(), 15u);
  for (const QJsonObject& e : entries) {
    const Hct hct = Hct::fromArgb(argbOf(e["colour"]));
    const QJsonObject theirs = e["hct"].toObject();
    EXPECT_NEAR(hct.hue(), theirs["hue"].toDouble(), 1e-11) << e["colour"].toString().toStdString();
    EXPECT_NEAR(hct.chroma(), theirs["chroma"].toDouble(), 1e-11);
    EXPECT_NEAR(hct.tone(), theirs["tone"].toDouble(), 1e-11);
  }
}

TEST(MaterialColor, SeedPalettesToneByTone) {
  for (const QJsonValue& s : reference()["seeds"].toArray()) {
    const QString seed = s["seed"].toString();
    const TonalSpotPalettes ours = TonalSpotPalettes::of(argbOf(s["seed"]));
    for (const auto& [name, which] : kPaletteNames) {
      const QJsonObject theirs = s["palettes"][name].toObject();
      const TonalPalette& palette = ours.get(which);
      EXPECT_NEAR(palette.hue(), theirs["hue"].toDouble(), 1e-11) << seed.toStdString() << name;
      // In the tonal-spot variant a palette's chroma is a set number and not computed from the
      // seed, so it must be equal exactly, while the computed hue gets a tolerance.
      EXPECT_EQ(palette.chroma(), theirs["chroma"].toDouble()) << seed.toStdString() << name;
      // The fixture keeps its tones as an array indexed by tone, both ends included: 101 colours
      // for each of six palettes, or 606 for a seed.
      for (int tone = 0; tone <= 100; ++tone) {
        expectTone(palette.tone(tone), argbOf(theirs["tones"][tone]),
                   QStringLiteral("%1 %2 %3").arg(seed, QLatin1String(name)).arg(tone));
      }
    }
  }
}

TEST(MaterialColor, KeyColourPalettesToneByTone) {
  for (const char* brightness : {"light", "dark"}) {
    for (const QJsonValue& k : reference()["hippieBlueKeyColours"][brightness].toArray()) {
      // Built straight from the key colour, the palette keeps that colour's own hue and chroma
      // instead of the tonal-spot chromas tested above.
      const TonalPalette palette = TonalPalette::fromArgb(argbOf(k["colour"]));
      for (int tone = 0; tone <= 100; ++tone) {
        expectTone(palette.tone(tone), argbOf(k["tones"][tone]),
                   QStringLiteral("%1 own %2").arg(k["colour"].toString()).arg(tone));
      }
    }
  }
}

// The role table read against Material's own palettes, so no solver difference enters.
TEST(MaterialColor, RoleTableMatchesTheReferenceScheme) {
  for (const QJsonValue& s : reference()["seeds"].toArray()) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      const QJsonObject roles = s[brightness == Brightness::light ? "light" : "dark"].toObject();
      // The loop casts 0 up to the count to ColorRole, so the roles must be numbered without gaps.
      // Equal sizes make sure the fixture has no role that the loop leaves out.
      ASSERT_EQ(roles.size(), kColorRoleCount);
      for (int i = 0; i < kColorRoleCount; ++i) {
        const QString role = colorRoleName(ColorRole(i));
        const TonalSpotTone where = tonalSpotTone(ColorRole(i), brightness);
        // Both sides come from the fixture; only the palette and tone are ours. If the table sends
        // a role to primary at tone 40, the expected text is entry 40 of the reference's primary
        // palette.
        const QJsonValue theirTone = s["palettes"][paletteName(where.palette)]["tones"][where.tone];
        EXPECT_EQ(roles[role].toString(), theirTone.toString())
            << s["seed"].toString().toStdString() << " " << role.toStdString();
      }
    }
  }
}

// The whole path at once, from seed through palettes and role table to the finished scheme. When
// this fails while the palette and role table tests pass, the fault lies in how tonalSpotScheme
// joins the two.
TEST(MaterialColor, SchemesRoleByRole) {
  for (const QJsonValue& s : reference()["seeds"].toArray()) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      const ColorScheme ours = tonalSpotScheme(argbOf(s["seed"]), brightness);
      const QJsonObject roles = s[brightness == Brightness::light ? "light" : "dark"].toObject();
      for (int i = 0; i < kColorRoleCount; ++i) {
        const TonalSpotTone where = tonalSpotTone(ColorRole(i), brightness);
        expectTone(ours.color(ColorRole(i)).rgba(), argbOf(roles[colorRoleName(ColorRole(i))]),
                   QStringLiteral("%1 %2 %3")
                       .arg(s["seed"].toString(), paletteName(where.palette))
                       .arg(where.tone));
      }
    }
  }
}

// Extremes and greys, where the solver takes its short cuts and the gamut is narrowest.
TEST(MaterialColor, SolverEdges) {
  // At tone 0 and tone 100 only black and white exist, so the requested hue and chroma have no
  // effect.
  EXPECT_EQ(hex(Hct::solveToArgb(120, 50, 0)), "0xFF000000");
  EXPECT_EQ(hex(Hct::solveToArgb(120, 50, 100)), "0xFFFFFFFF");
  // Without chroma the hue means nothing, and the result is the grey of that lightness.
  EXPECT_EQ(hex(Hct::solveToArgb(300, 0, 50)), hex(color::argbFromLstar(50)));
  // Far beyond sRGB: the most chromatic colour at that hue and tone, on the cube's surface.
  const QRgb vivid = Hct::solveToArgb(27.0, 300.0, 53.0);
  const Hct back = Hct::fromArgb(vivid);
  // The tolerances are wide because the solved colour is rounded to eight bits a channel, which
  // shifts hue and tone slightly on the way back.
  EXPECT_NEAR(back.hue(), 27.0, 1.0);
  EXPECT_NEAR(back.tone(), 53.0, 0.5);
  EXPECT_TRUE(qRed(vivid) == 255 || qGreen(vivid) == 0 || qBlue(vivid) == 0) << hex(vivid);
  // A hue the near-white section does not reach takes the corner of its largest hue.
  EXPECT_EQ(hex(Hct::solveToArgb(25.0, 84.0, 99.0)), "0xFFFFFBFF");
  // Negative and oversized hues wrap.
  EXPECT_EQ(Hct::solveToArgb(-335.0, 40.0, 50.0), Hct::solveToArgb(25.0, 40.0, 50.0));
  // 385 - 360 and -335 + 360 both come to 25.
  EXPECT_EQ(Hct::solveToArgb(385.0, 40.0, 50.0), Hct::solveToArgb(25.0, 40.0, 50.0));
}

}  // namespace
}  // namespace tzm
