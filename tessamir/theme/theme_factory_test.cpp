// The themes against their tables: every listed role and component part, the fallbacks of a
// scheme given role by role, the font flag, the solid tap effect and Hippie Blue.
#include "tessamir/theme/theme_factory.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "tessamir/theme/app_theme_hippie_blue.h"
#include "tessamir/theme/color_space.h"
#include "tessamir/theme/hct.h"
#include "tessamir/theme/tonal_palette.h"
#include "tessamir/theme/tonal_spot_scheme.h"

namespace tzm {
namespace {

using R = ColorRole;

// Includes the alpha, so a colour with the right channels but the wrong opacity fails too, and the
// failure message shows both values as they are written in the tables.
std::string hex(const QColor& color) {
  return "0x" +
         QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// Goes through the public getters, so what the tests see already has the solid tap effect applied.
TzmTheme themeOf(ThemeOptions option, Brightness brightness, bool useThemeFont = false) {
  return brightness == Brightness::light ? ThemeFactory::getTheme(option, useThemeFont)
                                         : ThemeFactory::getDarkTheme(option, useThemeFont);
}

// One expected colour: the role as it must come out for a theme and brightness. The top byte of
// `argb` is alpha.
struct RoleCase {
  ThemeOptions option;
  Brightness brightness;
  ColorRole role;
  QRgb argb;
};

// Short names keep a table row on one line. Hippie Blue has none, since it has no rows in these
// tables and is covered by its own tests at the end.
constexpr auto T = ThemeOptions::tessamir;
constexpr auto H = ThemeOptions::hacker;
constexpr auto C = ThemeOptions::cyberpunk;
constexpr auto O = ThemeOptions::retro;
constexpr auto L = Brightness::light;
constexpr auto D = Brightness::dark;

// Every role the tables list. "at alpha a" is written out: 0.1 -> 0x1A, 0.87 -> 0xDE.
const RoleCase kListedRoles[] = {
    {T, L, R::primary, 0xFF87CEEB},
    {T, L, R::secondary, 0xFF00CED1},
    {T, L, R::tertiary, 0xFF0D1117},
    {T, L, R::surface, 0xFFFFFFFF},
    {T, L, R::error, 0xFFCC0000},
    {T, L, R::primaryContainer, 0xFF87CEEB},
    {T, L, R::onPrimaryContainer, 0xFF0D1117},
    {T, L, R::secondaryContainer, 0x1A00CED1},
    {T, L, R::onSecondaryContainer, 0xFF0D1117},
    {T, D, R::primary, 0xFF1E90FF},
    {T, D, R::secondary, 0xFF00FFFF},
    {T, D, R::tertiary, 0xFF00FFFF},
    {T, D, R::surface, 0xFF1C2128},
    {T, D, R::error, 0xFFFF4444},
    {T, D, R::primaryContainer, 0xFF1E90FF},
    {T, D, R::onPrimaryContainer, 0xFFFFFFFF},
    {T, D, R::secondaryContainer, 0xFF1C2128},
    {T, D, R::onSecondaryContainer, 0xFFFFFFFF},

    {H, L, R::primary, 0xFF008800},
    {H, L, R::onPrimary, 0xFFFFFFFF},
    {H, L, R::secondary, 0xFF00AA00},
    {H, L, R::onSecondary, 0xFFFFFFFF},
    {H, L, R::tertiary, 0xFF996600},
    {H, L, R::onTertiary, 0xFFFFFFFF},
    {H, L, R::error, 0xFFCC0000},
    {H, L, R::onError, 0xFFFFFFFF},
    {H, L, R::surface, 0xFFFFFFFF},
    {H, L, R::onSurface, 0xDD000000},
    {H, L, R::primaryContainer, 0xFFCCFFCC},
    {H, L, R::onPrimaryContainer, 0xFF003300},
    {H, L, R::secondaryContainer, 0xFFAAFFAA},
    {H, L, R::onSecondaryContainer, 0xFF004400},
    {H, L, R::tertiaryContainer, 0xFFFFCC99},
    {H, L, R::onTertiaryContainer, 0xFF553300},
    {H, L, R::errorContainer, 0xFFFFCCCC},
    {H, L, R::onErrorContainer, 0xFF660000},
    {H, L, R::surfaceContainerHighest, 0xFFE8E8E0},
    {H, L, R::onSurfaceVariant, 0x8A000000},
    {H, L, R::outline, 0xFF888888},
    {H, L, R::outlineVariant, 0xFFCCCCCC},
    {H, L, R::shadow, 0x42000000},
    {H, L, R::background, 0xFFFFFFFF},
    {H, L, R::onBackground, 0xFF000000},
    {H, D, R::primary, 0xFF00FF00},
    {H, D, R::onPrimary, 0xFF000000},
    {H, D, R::secondary, 0xFF00CC00},
    {H, D, R::onSecondary, 0xFF000000},
    {H, D, R::tertiary, 0xFFCC8800},
    {H, D, R::onTertiary, 0xFF000000},
    {H, D, R::error, 0xFFFF0000},
    {H, D, R::onError, 0xFF000000},
    {H, D, R::surface, 0xFF0A0A0A},
    {H, D, R::onSurface, 0xFFE0E0E0},
    {H, D, R::primaryContainer, 0xFF00AA00},
    {H, D, R::onPrimaryContainer, 0xFF000000},
    {H, D, R::secondaryContainer, 0xFF008800},
    {H, D, R::onSecondaryContainer, 0xFFCCFFCC},
    {H, D, R::tertiaryContainer, 0xFF553300},
    {H, D, R::onTertiaryContainer, 0xFFFFCC99},
    {H, D, R::errorContainer, 0xFF660000},
    {H, D, R::onErrorContainer, 0xFFFFCCCC},
    {H, D, R::surfaceContainerHighest, 0xFF1A1A1A},
    {H, D, R::onSurfaceVariant, 0xFFAAAAAA},
    {H, D, R::outline, 0xFF006600},
    {H, D, R::outlineVariant, 0xFF333333},
    {H, D, R::shadow, 0xFF000000},
    {H, D, R::background, 0xFF121212},
    {H, D, R::onBackground, 0xFFFFFFFF},

    {C, L, R::primary, 0xFF0088AA},
    {C, L, R::secondary, 0xFFCC0099},
    {C, L, R::tertiary, 0xFF7700CC},
    {C, L, R::surface, 0xFFFFFFFF},
    {C, L, R::error, 0xFFCC0099},
    {C, D, R::primary, 0xFF00FFFF},
    {C, D, R::secondary, 0xFFFF00FF},
    {C, D, R::tertiary, 0xFFBB00FF},
    {C, D, R::surface, 0xFF1A1A2E},
    {C, D, R::error, 0xFFFF00FF},

    {O, L, R::primary, 0xFFFF4D00},
    {O, L, R::secondary, 0xFF001F3F},
    {O, L, R::tertiary, 0xFFFF8C33},
    {O, L, R::surface, 0xFFF5F0E6},
    {O, L, R::surfaceContainerLow, 0xFFECE5D4},
    {O, L, R::error, 0xFFCC0000},
    {O, L, R::primaryContainer, 0xFFFF4D00},
    {O, L, R::onPrimaryContainer, 0xFFF5F0E6},
    {O, L, R::secondaryContainer, 0xFF001F3F},
    {O, L, R::onSecondaryContainer, 0xFFF5F0E6},
    {O, D, R::primary, 0xFFFF6600},
    {O, D, R::secondary, 0xFF00AEEF},
    {O, D, R::tertiary, 0xFFF5F0E6},
    {O, D, R::surface, 0xFF001F3F},
    {O, D, R::error, 0xFFFF4444},
    {O, D, R::primaryContainer, 0xFFFF6600},
    {O, D, R::onPrimaryContainer, 0xFF001F3F},
    {O, D, R::secondaryContainer, 0xFF001F3F},
    {O, D, R::onSecondaryContainer, 0xFFF5F0E6},
};

TEST(ThemeFactory, ListedRoles) {
  for (const RoleCase& c : kListedRoles) {
    const TzmTheme theme = themeOf(c.option, c.brightness);
    // fromRgba keeps the alpha byte, while QColor's constructor from a QRgb ignores it. Rows such
    // as 0x1A00CED1 depend on that.
    EXPECT_EQ(hex(theme.color(c.role)), hex(QColor::fromRgba(c.argb)))
        << toString(c.option).toStdString() << (c.brightness == L ? " light " : " dark ")
        << colorRoleName(c.role).toStdString();
    // The scheme's colours could be right while the theme still reports the wrong brightness, so
    // the flag is checked on its own.
    EXPECT_EQ(theme.brightness, c.brightness);
  }
}

// A seeded theme's unlisted roles are its seed's tonal-spot roles.
TEST(ThemeFactory, SeededRolesNotListedComeFromTheSeed) {
  struct Case {
    ThemeOptions option;
    Brightness brightness;
    QRgb seed;
  };
  // Each seed is the same colour as the primary that the table above lists for that theme and
  // brightness. Hacker is absent because its unlisted roles come from fallbacks and not from a
  // seed; the next test covers it.
  const Case cases[] = {{T, L, 0xFF87CEEB}, {T, D, 0xFF1E90FF}, {C, L, 0xFF0088AA},
                        {C, D, 0xFF00FFFF}, {O, L, 0xFFFF4D00}, {O, D, 0xFFFF6600}};
  for (const Case& c : cases) {
    const ColorScheme seeded = tonalSpotScheme(c.seed, c.brightness);
    const TzmTheme theme = themeOf(c.option, c.brightness);
    // None of these roles is listed for the three seeded themes in kListedRoles. If a theme starts
    // to set one of them itself, the role has to leave this list, since it no longer has to equal
    // the seed's.
    for (ColorRole role : {R::onPrimary, R::tertiaryContainer, R::outline, R::inverseSurface,
                           R::surfaceContainerHigh, R::onErrorContainer}) {
      EXPECT_EQ(hex(theme.color(role)), hex(seeded.color(role)))
          << toString(c.option).toStdString() << " " << colorRoleName(role).toStdString();
    }
  }
}

TEST(ThemeFactory, UnsetRolesTakeTheirFallbacks) {
  // Just the eight roles that a scheme needs, each in a colour of its own, so a fallback that
  // reads the wrong role shows up as a wrong colour.
  const ColorScheme minimal =
      ColorScheme::fromRoles(Brightness::light, {{R::primary, QColor(0xFF, 0, 0)},
                                                 {R::onPrimary, QColor(0xFF, 0xFF, 0)},
                                                 {R::secondary, QColor(0, 0xFF, 0)},
                                                 {R::onSecondary, QColor(0, 0xFF, 0xFF)},
                                                 {R::error, QColor(0, 0, 0xFF)},
                                                 {R::onError, QColor(0xFF, 0, 0xFF)},
                                                 {R::surface, QColor(0x11, 0x11, 0x11)},
                                                 {R::onSurface, QColor(0x22, 0x22, 0x22)}});
  // Left is a role that was not given, right the role whose colour it must end up with. The
  // tertiary roles end at secondary here because tertiary itself is not given.
  const std::pair<ColorRole, ColorRole> takes[] = {
      {R::primaryContainer, R::primary},
      {R::onPrimaryContainer, R::onPrimary},
      {R::primaryFixedDim, R::primary},
      {R::onPrimaryFixedVariant, R::onPrimary},
      {R::secondaryContainer, R::secondary},
      {R::onSecondaryContainer, R::onSecondary},
      {R::tertiary, R::secondary},
      {R::onTertiary, R::onSecondary},
      {R::tertiaryContainer, R::secondary},
      {R::onTertiaryContainer, R::onSecondary},
      {R::errorContainer, R::error},
      {R::onErrorContainer, R::onError},
      {R::surfaceDim, R::surface},
      {R::surfaceContainerLowest, R::surface},
      {R::surfaceContainerHighest, R::surface},
      {R::surfaceVariant, R::surface},
      {R::onSurfaceVariant, R::onSurface},
      {R::background, R::surface},
      {R::onBackground, R::onSurface},
      {R::outline, R::onSurface},
      {R::inverseSurface, R::onSurface},
      {R::inverseOnSurface, R::surface},
      {R::inversePrimary, R::onPrimary},
      {R::surfaceTint, R::primary},
  };
  for (const auto& [role, from] : takes) {
    EXPECT_EQ(hex(minimal.color(role)), hex(minimal.color(from)))
        << colorRoleName(role).toStdString();
  }
  // Shadow and scrim don't borrow from a given role: without a value of their own they are opaque
  // black.
  EXPECT_EQ(hex(minimal.color(R::shadow)), "0xFF000000");
  EXPECT_EQ(hex(minimal.color(R::scrim)), "0xFF000000");

  // Hacker lists some of these; the fallbacks start from what it lists.
  const TzmTheme hacker = ThemeFactory::getTheme(H, false);
  // Hacker lists a tertiary, so the fixed tertiary takes 0xFF996600 and not the secondary
  // 0xFF00AA00 it would reach in the minimal scheme.
  EXPECT_EQ(hex(hacker.color(R::tertiaryFixed)), "0xFF996600");
  EXPECT_EQ(hex(hacker.color(R::surfaceContainerLow)), "0xFFFFFFFF");
  // The colour Hacker lists for surfaceContainerHighest, and not its plain surface, which is
  // 0xFFFFFFFF.
  EXPECT_EQ(hex(hacker.color(R::surfaceVariant)), "0xFFE8E8E0");
  // Taken from on-surface together with its alpha: 0xDD is kept, so the inverse surface is
  // translucent as well.
  EXPECT_EQ(hex(hacker.color(R::inverseSurface)), "0xDD000000");
  EXPECT_EQ(hex(hacker.color(R::inversePrimary)), "0xFFFFFFFF");
  EXPECT_EQ(hex(hacker.color(R::scrim)), "0xFF000000");

  // A primary alone is not enough to build a scheme. The call has to throw instead of filling the
  // other required roles with a guess.
  EXPECT_THROW(ColorScheme::fromRoles(Brightness::dark, {{R::primary, QColor(Qt::red)}}),
               std::invalid_argument);
}

// The expected component colours of one theme and brightness. Rows are filled by position and most
// members share the type QRgb, so swapping two members here would still compile and quietly change
// what the rows mean.
struct Parts {
  ThemeOptions option;
  Brightness brightness;
  QRgb scaffold;
  // Empty means that the theme sets no button colour, as in both Hacker rows. That differs from a
  // transparent colour, which would be a set value.
  std::optional<QRgb> buttonColor;
  QRgb appBarBackground;
  // Empty and 0 are different results: dark Cyberpunk leaves the elevation unset, while dark
  // Tessamir sets it to 0.
  std::optional<double> appBarElevation;
  QRgb appBarIcons;
  QRgb navBackground, navSelected, navUnselected;
  QRgb fabBackground, fabForeground;
};

// The rows cover the four hand-made themes in both forms. Several alphas are below 0xFF, mainly
// for the unselected navigation items: 0x80 is 128 of 255, about half.
const Parts kParts[] = {
    {T, L, 0xFFF0F8FF, 0xFF87CEEB, 0xFFFFFFFF, 1, 0xFF87CEEB, 0xFFFFFFFF, 0xFF00CED1, 0x800D1117,
     0xFF00CED1, 0xFFFFFFFF},
    {T, D, 0xFF141820, 0xFF1E90FF, 0xFF141820, 0, 0xFF00FFFF, 0xFF1C2128, 0xFF00FFFF, 0x80FFFFFF,
     0xFF00FFFF, 0xFF141820},
    {H,
     L,
     0xFFF0F0E8,
     {},
     0xFF008800,
     0,
     0xFF00FF00,
     0xFFFFFFFF,
     0xFF008800,
     0x8A000000,
     0xFF00AA00,
     0xFFFFFFFF},
    {H,
     D,
     0xFF000000,
     {},
     0xFF000000,
     0,
     0xFF00FF00,
     0xFF0A0A0A,
     0xFF00FF00,
     0xFF008800,
     0xFF00CC00,
     0xFF000000},
    {C, L, 0xFFF5F5FF, 0xFF0088AA, 0xFFFFFFFF, 2, 0xFF0088AA, 0xFFFFFFFF, 0xFF0088AA, 0x8A000000,
     0xFFCC0099, 0xFFFFFFFF},
    {C,
     D,
     0xFF0A0A14,
     0xFF00FFFF,
     0xFF1A1A2E,
     {},
     0xFF00FFFF,
     0xFF1A1A2E,
     0xFF00FFFF,
     0x80FFFFFF,
     0xFFFF00FF,
     0xFFFFFFFF},
    {O, L, 0xFFF5F0E6, 0xFFFF4D00, 0xFF001F3F, 2, 0xFFFF4D00, 0xFFF5F0E6, 0xFFFF4D00, 0x99001F3F,
     0xFFFF4D00, 0xFFF5F0E6},
    {O, D, 0xFF0A2A4A, 0xFFFF6600, 0xFF001F3F, 0, 0xFFFF6600, 0xFF001F3F, 0xFFFF6600, 0x80F5F0E6,
     0xFFFF6600, 0xFF001F3F},
};

TEST(ThemeFactory, ComponentThemes) {
  for (const Parts& p : kParts) {
    const TzmTheme t = themeOf(p.option, p.brightness);
    // The tests loop over a table, so this name in each message is what tells which row failed.
    const std::string name =
        toString(p.option).toStdString() + (p.brightness == L ? " light" : " dark");
    EXPECT_EQ(hex(t.scaffoldBackgroundColor), hex(QColor::fromRgba(p.scaffold))) << name;
    // Checked apart from the value, so that a theme which sets a button colour where none is
    // expected fails as well.
    EXPECT_EQ(t.buttonColor.has_value(), p.buttonColor.has_value()) << name;
    if (p.buttonColor)
      EXPECT_EQ(hex(*t.buttonColor), hex(QColor::fromRgba(*p.buttonColor))) << name;
    EXPECT_EQ(hex(t.appBarTheme.backgroundColor), hex(QColor::fromRgba(p.appBarBackground)))
        << name;
    // Two optionals are compared here: an empty one equals only another empty one, so an unset
    // elevation can't pass for 0.
    EXPECT_EQ(t.appBarTheme.elevation, p.appBarElevation) << name;
    EXPECT_EQ(hex(t.appBarTheme.iconColor), hex(QColor::fromRgba(p.appBarIcons))) << name;
    EXPECT_EQ(hex(t.bottomNavigationBarTheme.backgroundColor),
              hex(QColor::fromRgba(p.navBackground)))
        << name;
    EXPECT_EQ(hex(t.bottomNavigationBarTheme.selectedItemColor),
              hex(QColor::fromRgba(p.navSelected)))
        << name;
    EXPECT_EQ(hex(t.bottomNavigationBarTheme.unselectedItemColor),
              hex(QColor::fromRgba(p.navUnselected)))
        << name;
    EXPECT_EQ(hex(t.floatingActionButtonTheme.backgroundColor),
              hex(QColor::fromRgba(p.fabBackground)))
        << name;
    EXPECT_EQ(hex(t.floatingActionButtonTheme.foregroundColor),
              hex(QColor::fromRgba(p.fabForeground)))
        << name;
    // Only the first theme's dark form sets a divider.
    EXPECT_EQ(t.dividerTheme.has_value(), p.option == T && p.brightness == D) << name;
  }
  // Dereferenced without a check of its own; the loop above has already covered that this theme
  // and brightness has a divider.
  const DividerTheme divider = *ThemeFactory::getDarkTheme(T, false).dividerTheme;
  EXPECT_EQ(hex(divider.color), "0x1A00FFFF");
  EXPECT_EQ(divider.thickness, 1);
}

// Builds an expected style in the order of TextStyle's members: colour, size, weight, letter
// spacing, shadow. Leaving out the last argument expects a style without a shadow.
TextStyle style(QRgb argb, double size, int weight, double letterSpacing,
                std::optional<TextShadow> shadow = {}) {
  return {QColor::fromRgba(argb), size, weight, letterSpacing, shadow};
}
// Takes the blur before the offset, so that the common case without an offset can leave it out.
// TextShadow itself has the offset first, hence the swap in the return.
TextShadow shadow(QRgb argb, double blur, QPointF offset = {}) {
  return {QColor::fromRgba(argb), offset, blur};
}

// Unset fields keep the type scale's: headline medium weight 400 and spacing 0, body medium
// weight 400 and spacing 0.25, title large spacing 0.
TEST(ThemeFactory, TextStyles) {
  // The three styles that the seeded themes set themselves. Each is compared whole, so a row has
  // to spell out the fields that the theme leaves to the type scale as well.
  struct Case {
    ThemeOptions option;
    Brightness brightness;
    TextStyle headline, body, appBarTitle;
  };
  // A row reads across its three styles. For light Tessamir the headline is 24 at weight 700, the
  // body 16 at weight 400, and the app bar title 20 at weight 700, none of them with a shadow.
  const Case cases[] = {
      {T, L, style(0xFF0D1117, 24, 700, 0.5), style(0xDE0D1117, 16, 400, 0.3),
       style(0xFF0D1117, 20, 700, 0.5)},
      {T, D, style(0xFF1E90FF, 24, 700, 0.5, shadow(0x6600FFFF, 8, {0, 2})),
       style(0xF2FFFFFF, 16, 400, 0.3), style(0xFFFFFFFF, 20, 700, 0.5, shadow(0x4D00FFFF, 6))},
      {C, L, style(0xFF0088AA, 24, 700, 0), style(0xDD000000, 14, 400, 0.25),
       style(0xFF0088AA, 20, 700, 0)},
      {C, D, style(0xFF00FFFF, 24, 700, 0, shadow(0x8000FFFF, 8)), style(0xE6FFFFFF, 14, 400, 0.25),
       style(0xFF00FFFF, 20, 500, 0, shadow(0x8000FFFF, 8))},
      {O, L, style(0xFF001F3F, 24, 700, 1.0), style(0xFF001F3F, 14, 400, 0.3),
       style(0xFFF5F0E6, 20, 700, 1.2)},
      {O, D, style(0xFFF5F0E6, 24, 700, 1.0, shadow(0x4DFF6600, 6)),
       style(0xF2F5F0E6, 14, 400, 0.3), style(0xFFF5F0E6, 20, 700, 1.2, shadow(0x66FF6600, 8))},
  };
  for (const Case& c : cases) {
    const TzmTheme t = themeOf(c.option, c.brightness);
    const std::string name =
        toString(c.option).toStdString() + (c.brightness == L ? " light" : " dark");
    // The comparison takes in the shadow too: a theme that gained or lost one fails here even when
    // its colour, size and weight are right.
    EXPECT_EQ(t.textTheme.headlineMedium, c.headline) << name;
    EXPECT_EQ(t.textTheme.bodyMedium, c.body) << name;
    EXPECT_EQ(t.appBarTheme.titleTextStyle, c.appBarTitle) << name;
    // The styles no table sets stay at the type scale in on-surface.
    EXPECT_EQ(t.textTheme.titleLarge, style(t.color(R::onSurface).rgba(), 22, 400, 0)) << name;
    EXPECT_EQ(t.textTheme.titleMedium, style(t.color(R::onSurface).rgba(), 16, 500, 0.15)) << name;
  }
  // Hacker sets no text styles; its app bar title does.
  for (Brightness b : {L, D}) {
    // With nothing set, the sizes are the type scale's, 28 for the headline where the other themes
    // have 24, and the colour is on-surface. In the light form that is 0xDD000000.
    const TzmTheme hacker = themeOf(H, b);
    EXPECT_EQ(hacker.textTheme.headlineMedium,
              style(hacker.color(R::onSurface).rgba(), 28, 400, 0));
    EXPECT_EQ(hacker.textTheme.bodyMedium, style(hacker.color(R::onSurface).rgba(), 14, 400, 0.25));
  }
  // Light and dark share the title's colour, size, weight and spacing. Only the dark form adds a
  // shadow, which the default argument here rules out for the light one.
  EXPECT_EQ(ThemeFactory::getTheme(H, false).appBarTheme.titleTextStyle,
            style(0xFF00FF00, 20, 700, 1.5));
  EXPECT_EQ(ThemeFactory::getDarkTheme(H, false).appBarTheme.titleTextStyle,
            style(0xFF00FF00, 20, 700, 1.5, shadow(0x8000FF00, 4)));
}

// Each theme is made twice, with the flag on and off. Without the flag no theme may name a family,
// so the application's own font stays in use.
TEST(ThemeFactory, FontFlagGivesCourierToAllButHippieBlue) {
  for (ThemeOptions option : kAllThemeOptions) {
    for (Brightness b : {L, D}) {
      const std::string name = toString(option).toStdString();
      const TzmTheme on = themeOf(option, b, true);
      const TzmTheme off = themeOf(option, b, false);
      EXPECT_FALSE(off.fontFamily.has_value()) << name;
      // Hippie Blue ignores the flag: its family must stay unset even when the flag is on, and the
      // Courier checks below don't apply to it.
      if (option == ThemeOptions::hippieblue) {
        EXPECT_FALSE(on.fontFamily.has_value()) << name;
        continue;
      }
      // An assertion that stops the test, because the next line dereferences the family.
      ASSERT_TRUE(on.fontFamily.has_value()) << name;
      EXPECT_EQ(*on.fontFamily, "Courier");
      EXPECT_EQ(on.font().family(), "Courier");
      // The hint is what lets Qt choose another fixed-pitch font on a machine without Courier.
      EXPECT_EQ(on.font().styleHint(), QFont::Monospace);
    }
  }
  // Whatever font the machine has for Courier, it draws fixed pitch.
  const TzmTheme courier = ThemeFactory::getTheme(T, true);
  // QFontInfo describes the font that was actually matched, while QFont only repeats what was
  // asked for.
  EXPECT_TRUE(QFontInfo(courier.font()).fixedPitch())
      << QFontInfo(courier.font()).family().toStdString();
  // Asked for with a text style, the font combines the theme's family with that style's size,
  // weight and spacing. The light Tessamir title has 20, 700 and 0.5, and all three must arrive.
  const QFont title = courier.font(courier.appBarTheme.titleTextStyle);
  EXPECT_EQ(title.pixelSize(), 20);
  EXPECT_EQ(title.weight(), QFont::Bold);
  EXPECT_EQ(title.letterSpacing(), 0.5);
  EXPECT_TRUE(QFontInfo(title).fixedPitch());
}

// Covers all options, Hippie Blue included, since the effect is added by the getters and not by
// the themes themselves.
TEST(ThemeFactory, EveryThemeTapsWithAFlatPrimaryTint) {
  for (ThemeOptions option : kAllThemeOptions) {
    for (Brightness b : {L, D}) {
      const TzmTheme t = themeOf(option, b);
      const std::string name = toString(option).toStdString();
      EXPECT_FALSE(t.splashEnabled) << name;
      EXPECT_EQ(hex(t.splashColor), "0x00000000") << name;
      // The expected tint is the theme's own primary with only the alpha replaced. 0.12 * 255 is
      // 30.6, which rounds to 31.
      QColor tint = t.color(R::primary);
      tint.setAlpha(31);  // 0.12 of 255, rounded
      EXPECT_EQ(hex(t.highlightColor), hex(tint)) << name;
    }
  }
  // The effect on any theme data: a copy, the rest untouched.
  TzmTheme plain = TzmTheme::fromScheme(tonalSpotScheme(0xFF87CEEB, L), false);
  const TzmTheme solid = ThemeFactory::applySolidTapEffect(plain);
  // The theme passed in must still have its splash after the call, which shows that the effect
  // worked on a copy.
  EXPECT_TRUE(plain.splashEnabled);
  // The three fields that the effect may change are brought level by hand. If the themes are equal
  // after that, it changed nothing else.
  plain.splashEnabled = false;
  plain.splashColor = solid.splashColor;
  plain.highlightColor = solid.highlightColor;
  EXPECT_EQ(plain, solid);
}

// Two calls must give equal data, which also means that nothing in a theme may depend on when or
// how often it was made. The second check shows that equality takes the font family into account.
TEST(ThemeFactory, HandMadeThemesAreNewOnEveryCallAndAlike) {
  EXPECT_EQ(ThemeFactory::getTheme(C, true), ThemeFactory::getTheme(C, true));
  EXPECT_NE(ThemeFactory::getTheme(C, true), ThemeFactory::getTheme(C, false));
}

TEST(ThemeOptionsText, NamesLabelsAndOrder) {
  const char* const texts[] = {"ThemeOptions.tessamir", "ThemeOptions.hippieblue",
                               "ThemeOptions.hacker", "ThemeOptions.cyberpunk",
                               "ThemeOptions.retro"};
  const char* const labels[] = {"Tessamir", "Hippie Blue", "Hacker", "Cyberpunk", "Retro"};
  for (int i = 0; i < 5; ++i) {
    // Pins each option's number to its place in the list, 0 to 4. Inserting or reordering options
    // changes these numbers and fails here.
    EXPECT_EQ(static_cast<int>(kAllThemeOptions[i]), i);
    // The text form carries the type name in front, unlike the label, which is the plain name
    // shown to people.
    EXPECT_EQ(toString(kAllThemeOptions[i]), texts[i]);
    EXPECT_EQ(themeOptionLabel(kAllThemeOptions[i]), labels[i]);
  }
  // The swatches are opaque and their order counts. They match the light Retro table: its primary,
  // secondary and surface.
  EXPECT_EQ(themeOptionSwatches(ThemeOptions::retro),
            (QList<QColor>{QColor(0xFF, 0x4D, 0x00), QColor(0x00, 0x1F, 0x3F),
                           QColor(0xF5, 0xF0, 0xE6)}));
}

TEST(HippieBlue, MadeOnceAndNeverCourier) {
  // Comparing addresses, not values, shows that both calls return one shared object. A reference
  // to it therefore stays valid, and nobody may change it through the factory.
  EXPECT_EQ(&AppThemeHippieBlue::light(), &AppThemeHippieBlue::light());
  EXPECT_EQ(&AppThemeHippieBlue::dark(), &AppThemeHippieBlue::dark());
  // Even with the font flag on, the result equals the shared theme plus the tap effect.
  EXPECT_EQ(ThemeFactory::getTheme(ThemeOptions::hippieblue, true),
            ThemeFactory::applySolidTapEffect(AppThemeHippieBlue::light()));
  EXPECT_EQ(AppThemeHippieBlue::light().visualDensity, VisualDensity::comfortable);
  EXPECT_EQ(AppThemeHippieBlue::dark().visualDensity, VisualDensity::comfortable);
}

TEST(HippieBlue, LightKeepsTheKeyChromaUnderItsBaseScheme) {
  const TzmTheme& t = AppThemeHippieBlue::light();
  EXPECT_EQ(t.brightness, L);
  // These six are fixed colours laid over the generated scheme, so they don't have to be tones of
  // the palettes used further down.
  const std::pair<ColorRole, QRgb> base[] = {
      {R::primary, 0xFF6200EE},     {R::onPrimary, 0xFFFFFFFF}, {R::secondary, 0xFF03DAC6},
      {R::onSecondary, 0xFF000000}, {R::error, 0xFFB00020},     {R::onError, 0xFFFFFFFF}};
  for (const auto& [role, argb] : base) {
    EXPECT_EQ(hex(t.color(role)), hex(QColor::fromRgba(argb))) << colorRoleName(role).toStdString();
  }
  // The key colour's own palette at full chroma; secondary keys the tertiary roles too.
  const auto purple = color::TonalPalette::fromArgb(0xFF6200EE);
  // The secondary key colour. The tertiary checks below read tones 40 and 90 from this palette, so
  // changing secondary moves the tertiary roles with it.
  const auto teal = color::TonalPalette::fromArgb(0xFF03DAC6);
  // The error key, which is also the error colour itself in the base list above. Its container is
  // tone 90, like the primary and tertiary containers.
  const auto red = color::TonalPalette::fromArgb(0xFFB00020);
  EXPECT_EQ(t.color(R::primaryContainer).rgba(), purple.tone(90));
  EXPECT_EQ(t.color(R::onPrimaryContainer).rgba(), purple.tone(10));
  EXPECT_EQ(t.color(R::tertiary).rgba(), teal.tone(40));
  EXPECT_EQ(t.color(R::tertiaryContainer).rgba(), teal.tone(90));
  EXPECT_EQ(t.color(R::errorContainer).rgba(), red.tone(90));
  // Higher-contrast fixed roles.
  EXPECT_EQ(t.color(R::onPrimaryFixed).rgba(), purple.tone(5));
  // Tones 5 and 20 are darker than Material's usual 10 and 30 for these two roles, which is where
  // the added contrast comes from.
  EXPECT_EQ(t.color(R::onPrimaryFixedVariant).rgba(), purple.tone(20));
  // Neutral, unblended surfaces.
  EXPECT_EQ(t.color(R::surface).rgba(), color::argbFromLstar(98));
  // argbFromLstar gives pure greys, so a trace of the primary's hue in a surface or in the outline
  // would fail these checks.
  EXPECT_EQ(t.color(R::surfaceContainerHighest).rgba(), color::argbFromLstar(90));
  EXPECT_EQ(t.color(R::outline).rgba(), color::argbFromLstar(50));
  // The light scaffold is the plain surface. The dark theme below gives the two different blends.
  EXPECT_EQ(t.scaffoldBackgroundColor, t.color(R::surface));
}

TEST(HippieBlue, DarkIsVibrantWithBlendedSurfaces) {
  const TzmTheme& t = AppThemeHippieBlue::dark();
  EXPECT_EQ(t.brightness, D);
  const QColor primary = t.color(R::primary);
  // The primary key (chroma under 48) raised to chroma 48; containers keyed by their own.
  const color::Hct key = color::Hct::fromArgb(0xFF669DB3);
  // The next line expects a chroma of exactly 48. That holds only while the key's own chroma is
  // lower; a more colourful key would keep its own, so the test stops here if the key changes that
  // way.
  ASSERT_LT(key.chroma(), 48);
  EXPECT_EQ(primary.rgba(), color::TonalPalette(key.hue(), 48).tone(80));
  // The container has a key colour of its own, so its hue differs from the primary's. Its chroma
  // is raised to 48 only if it is lower, hence the maximum in the check.
  const color::Hct container = color::Hct::fromArgb(0xFF078282);
  EXPECT_EQ(t.color(R::primaryContainer).rgba(),
            color::TonalPalette(container.hue(), std::max(container.chroma(), 48.0)).tone(30));
  const color::Hct tertiaryContainer = color::Hct::fromArgb(0xFF580810);
  // The tertiary palette follows the same rule with a lower floor of 40. Both containers are read
  // at tone 30.
  EXPECT_EQ(t.color(R::tertiaryContainer).rgba(),
            color::TonalPalette(tertiaryContainer.hue(), std::max(tertiaryContainer.chroma(), 40.0))
                .tone(30));
  // Primary at 40/255 over the background roles, at 20/255 over the scaffold.
  const QColor surface = QColor::fromRgba(color::TonalPalette(key.hue(), 8).tone(6));
  // Two copies of the primary that differ only in alpha: 40 of 255 is about 16 percent, 20 of 255
  // about 8. Each is blended over the same base, tone 6 of the primary's hue at chroma 8.
  QColor strong = primary;
  strong.setAlpha(40);
  QColor weak = primary;
  weak.setAlpha(20);
  EXPECT_EQ(hex(t.color(R::surface)), hex(alphaBlend(strong, surface)));
  // The background role gets the strong blend, the same as the surface, while the scaffold below
  // gets the weak one and so stays closer to the base colour.
  EXPECT_EQ(hex(t.color(R::background)), hex(alphaBlend(strong, surface)));
  EXPECT_EQ(hex(t.scaffoldBackgroundColor), hex(alphaBlend(weak, surface)));
  // Without this, the blend checks could all pass if the two strengths happened to round to the
  // same colour.
  EXPECT_NE(t.scaffoldBackgroundColor, t.color(R::surface));
  // Text roles are not blended.
  EXPECT_EQ(t.color(R::onSurface).rgba(), color::TonalPalette(key.hue(), 8).tone(90));
}

}  // namespace
}  // namespace tzm
