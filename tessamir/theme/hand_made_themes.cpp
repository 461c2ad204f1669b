/*
 * Defines eight themes as tables of colours and component settings, a light and a dark form for
 * each of four looks. Each function first makes a ColorScheme, either generated from a seed with
 * chosen roles replaced or given role by role, and then passes it with a Components table to
 * build. build derives a full theme from the scheme and lays the table over it. Nothing is cached,
 * so each call makes a new theme, and useThemeFont is handed through to TzmTheme::fromScheme.
 */
#include "tessamir/theme/hand_made_themes.h"

#include "tessamir/theme/tonal_spot_scheme.h"

namespace tzm {
namespace {

using R = ColorRole;

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore; the
// translucent blacks below depend on it.
QColor c(QRgb argb) {
  return QColor::fromRgba(argb);
}
// The opacity replaces the alpha in argb instead of scaling it, so the leading FF in such calls
// has no effect. An opacity of 0.1 becomes alpha 26.
QColor c(QRgb argb, double opacity) {
  return withOpacity(c(argb), opacity);
}

const QColor kWhite = c(0xFFFFFFFF);
const QColor kBlack = c(0xFF000000);
// The toolkit's named translucent blacks.
const QColor kBlack87 = c(0xDD000000);
// 0x8A is 138, and 138 / 255 is about 54 percent; the numbers in the other two names follow their
// alpha bytes in the same way.
const QColor kBlack54 = c(0x8A000000);
const QColor kBlack26 = c(0x42000000);

// Takes blur before offset so that the offset can be left out, while the shadow is filled with the
// offset first. Without an offset the shadow sits centred behind the text.
TextShadow glow(QColor color, double blur, QPointF offset = {}) {
  return {color, offset, blur};
}

// What a theme's table sets of a text style; the rest stays at the type scale's value.
struct StyleChange {
  // Entries are written by position as colour, size, weight, letter spacing, shadow, so reordering
  // these fields would change the meaning of every table below.
  QColor color;
  // There is no unset state for the size: over copies it even when it is 0, so an entry has to
  // name one.
  double size = 0;
  std::optional<int> weight;
  std::optional<double> letterSpacing;
  std::optional<TextShadow> shadow;
};

// The style is taken by value, so the caller's base style stays as it was and attributes not
// touched here, such as the font family, carry over.
TextStyle over(TextStyle style, const StyleChange& change) {
  style.color = change.color;
  style.fontSize = change.size;
  // Weight and letter spacing are replaced only when given. {c(0xFF0D1117, 0.87), 16, {}, 0.3, {}}
  // keeps the weight of the base style but sets the spacing to 0.3.
  if (change.weight) style.fontWeight = *change.weight;
  if (change.letterSpacing) style.letterSpacing = *change.letterSpacing;
  // Copied without a check, so an empty shadow in the table removes one that the base style had.
  style.shadow = change.shadow;
  return style;
}

// The tables fill this with designated initializers, which C++ requires in declaration order;
// moving a field here means moving it in each table too.
struct Components {
  QColor scaffold;
  std::optional<StyleChange> headlineMedium;
  std::optional<StyleChange> bodyMedium;
  std::optional<QColor> buttonColor;
  QColor appBarBackground;
  std::optional<double> appBarElevation;
  QColor appBarIcons;
  StyleChange appBarTitle;
  BottomNavigationBarTheme bottomNavigation;
  FloatingActionButtonTheme floatingActionButton;
  std::optional<DividerTheme> divider;
};

// The scheme has to be expanded first, because the text styles edited below come from that result
// and a later assignment of the whole theme would wipe the table's values.
TzmTheme build(const ColorScheme& scheme, bool useThemeFont, const Components& parts) {
  TzmTheme theme = TzmTheme::fromScheme(scheme, useThemeFont);
  theme.scaffoldBackgroundColor = parts.scaffold;
  // An empty entry leaves the style from fromScheme alone, which is what the Hacker tables rely
  // on; the same goes for bodyMedium.
  if (parts.headlineMedium) {
    theme.textTheme.headlineMedium = over(theme.textTheme.headlineMedium, *parts.headlineMedium);
  }
  if (parts.bodyMedium) {
    theme.textTheme.bodyMedium = over(theme.textTheme.bodyMedium, *parts.bodyMedium);
  }
  // Assigned even when the table leaves it empty, so an unset entry clears whatever fromScheme put
  // there. The app bar elevation and the divider behave the same way.
  theme.buttonColor = parts.buttonColor;
  theme.appBarTheme.backgroundColor = parts.appBarBackground;
  theme.appBarTheme.elevation = parts.appBarElevation;
  theme.appBarTheme.iconColor = parts.appBarIcons;
  // Starts from titleLarge, which build does not alter, so the changes to headlineMedium and
  // bodyMedium have no influence on the app bar title.
  theme.appBarTheme.titleTextStyle = over(theme.textTheme.titleLarge, parts.appBarTitle);
  theme.bottomNavigationBarTheme = parts.bottomNavigation;
  theme.floatingActionButtonTheme = parts.floatingActionButton;
  theme.dividerTheme = parts.divider;
  return theme;
}

}  // namespace

TzmTheme getCyberTesleafLight(bool useThemeFont) {
  // Roles not listed, such as onPrimary and surfaceContainer, keep the colours generated from the
  // seed, because overriddenBy applies no fallbacks. The secondary container has alpha 26, so most
  // of what is painted depends on the colour behind it.
  const ColorScheme scheme = tonalSpotScheme(0xFF87CEEB, Brightness::light)
                                 .overriddenBy({
                                     {R::primary, c(0xFF87CEEB)},
                                     {R::secondary, c(0xFF00CED1)},
                                     {R::tertiary, c(0xFF0D1117)},
                                     {R::surface, c(0xFFFFFFFF)},
                                     {R::error, c(0xFFCC0000)},
                                     {R::primaryContainer, c(0xFF87CEEB)},
                                     {R::onPrimaryContainer, c(0xFF0D1117)},
                                     {R::secondaryContainer, c(0xFF00CED1, 0.1)},
                                     {R::onSecondaryContainer, c(0xFF0D1117)},
                                 });
  // The page colour is given apart from the scheme's surface: the scaffold is 0xFFF0F8FF while
  // surface, app bar and the first navigation colour are white. Changing R::surface therefore does
  // not move any of these.
  return build(scheme, useThemeFont,
               {
                   .scaffold = c(0xFFF0F8FF),
                   .headlineMedium = StyleChange{c(0xFF0D1117), 24, 700, 0.5, {}},
                   .bodyMedium = StyleChange{c(0xFF0D1117, 0.87), 16, {}, 0.3, {}},
                   .buttonColor = c(0xFF87CEEB),
                   .appBarBackground = kWhite,
                   .appBarElevation = 1,
                   .appBarIcons = c(0xFF87CEEB),
                   .appBarTitle = {c(0xFF0D1117), 20, 700, 0.5, {}},
                   .bottomNavigation = {kWhite, c(0xFF00CED1), c(0xFF0D1117, 0.5)},
                   .floatingActionButton = {c(0xFF00CED1), kWhite},
                   .divider = {},
               });
}

TzmTheme getCyberTesleafDark(bool useThemeFont) {
  // Secondary and tertiary share 0xFF00FFFF, and surface and secondaryContainer share 0xFF1C2128.
  // They are separate entries, so a change to one of a pair does not reach the other.
  const ColorScheme scheme = tonalSpotScheme(0xFF1E90FF, Brightness::dark)
                                 .overriddenBy({
                                     {R::primary, c(0xFF1E90FF)},
                                     {R::secondary, c(0xFF00FFFF)},
                                     {R::tertiary, c(0xFF00FFFF)},
                                     {R::surface, c(0xFF1C2128)},
                                     {R::error, c(0xFFFF4444)},
                                     {R::primaryContainer, c(0xFF1E90FF)},
                                     {R::onPrimaryContainer, c(0xFFFFFFFF)},
                                     {R::secondaryContainer, c(0xFF1C2128)},
                                     {R::onSecondaryContainer, c(0xFFFFFFFF)},
                                 });
  // The app bar repeats the scaffold colour at elevation 0, so the two have to change together to
  // keep matching. The headline shadow is moved down by 2 and the title shadow is centred. This is
  // the one table that sets a divider, with alpha 26.
  return build(scheme, useThemeFont,
               {
                   .scaffold = c(0xFF141820),
                   .headlineMedium = StyleChange{c(0xFF1E90FF), 24, 700, 0.5,
                                                 glow(c(0xFF00FFFF, 0.4), 8, {0, 2})},
                   .bodyMedium = StyleChange{c(0xFFFFFFFF, 0.95), 16, {}, 0.3, {}},
                   .buttonColor = c(0xFF1E90FF),
                   .appBarBackground = c(0xFF141820),
                   .appBarElevation = 0,
                   .appBarIcons = c(0xFF00FFFF),
                   .appBarTitle = {kWhite, 20, 700, 0.5, glow(c(0xFF00FFFF, 0.3), 6)},
                   .bottomNavigation = {c(0xFF1C2128), c(0xFF00FFFF), c(0xFFFFFFFF, 0.5)},
                   .floatingActionButton = {c(0xFF00FFFF), c(0xFF141820)},
                   .divider = DividerTheme{c(0xFF00FFFF, 0.1), 1},
               });
}

// Hacker gives its scheme role by role and sets neither text styles nor a button colour.
TzmTheme getHackerLightTheme(bool useThemeFont) {
  // All eight roles that fromRoles requires are here; taking one out makes the call throw. The
  // gaps follow the fallback table: surfaceVariant takes 0xFFE8E8E0 from surfaceContainerHighest,
  // surfaceContainer takes the white of surface, and inverseSurface copies onSurface, including
  // its translucent alpha.
  const ColorScheme scheme =
      ColorScheme::fromRoles(Brightness::light, {
                                                    {R::primary, c(0xFF008800)},
                                                    {R::onPrimary, kWhite},
                                                    {R::secondary, c(0xFF00AA00)},
                                                    {R::onSecondary, kWhite},
                                                    {R::tertiary, c(0xFF996600)},
                                                    {R::onTertiary, kWhite},
                                                    {R::error, c(0xFFCC0000)},
                                                    {R::onError, kWhite},
                                                    {R::surface, kWhite},
                                                    {R::onSurface, kBlack87},
                                                    {R::primaryContainer, c(0xFFCCFFCC)},
                                                    {R::onPrimaryContainer, c(0xFF003300)},
                                                    {R::secondaryContainer, c(0xFFAAFFAA)},
                                                    {R::onSecondaryContainer, c(0xFF004400)},
                                                    {R::tertiaryContainer, c(0xFFFFCC99)},
                                                    {R::onTertiaryContainer, c(0xFF553300)},
                                                    {R::errorContainer, c(0xFFFFCCCC)},
                                                    {R::onErrorContainer, c(0xFF660000)},
                                                    {R::surfaceContainerHighest, c(0xFFE8E8E0)},
                                                    {R::onSurfaceVariant, kBlack54},
                                                    {R::outline, c(0xFF888888)},
                                                    {R::outlineVariant, c(0xFFCCCCCC)},
                                                    {R::shadow, kBlack26},
                                                    {R::background, kWhite},
                                                    {R::onBackground, kBlack},
                                                });
  // The empty entries keep the headline and body styles of the type scale and leave the theme
  // without a button colour. The app bar title is still styled, as its entry is not optional.
  return build(scheme, useThemeFont,
               {
                   .scaffold = c(0xFFF0F0E8),
                   .headlineMedium = {},
                   .bodyMedium = {},
                   .buttonColor = {},
                   .appBarBackground = c(0xFF008800),
                   .appBarElevation = 0,
                   .appBarIcons = c(0xFF00FF00),
                   .appBarTitle = {c(0xFF00FF00), 20, 700, 1.5, {}},
                   .bottomNavigation = {kWhite, c(0xFF008800), kBlack54},
                   .floatingActionButton = {c(0xFF00AA00), kWhite},
                   .divider = {},
               });
}

TzmTheme getHackerDarkTheme(bool useThemeFont) {
  // The tertiary and error containers swap colours with their on-roles compared with the light
  // form. Unset roles fall back as there: surfaceVariant becomes 0xFF1A1A1A, surfaceContainer
  // 0xFF0A0A0A and scrim black. background is given, so it does not follow surface.
  const ColorScheme scheme =
      ColorScheme::fromRoles(Brightness::dark, {
                                                   {R::primary, c(0xFF00FF00)},
                                                   {R::onPrimary, kBlack},
                                                   {R::secondary, c(0xFF00CC00)},
                                                   {R::onSecondary, kBlack},
                                                   {R::tertiary, c(0xFFCC8800)},
                                                   {R::onTertiary, kBlack},
                                                   {R::error, c(0xFFFF0000)},
                                                   {R::onError, kBlack},
                                                   {R::surface, c(0xFF0A0A0A)},
                                                   {R::onSurface, c(0xFFE0E0E0)},
                                                   {R::primaryContainer, c(0xFF00AA00)},
                                                   {R::onPrimaryContainer, kBlack},
                                                   {R::secondaryContainer, c(0xFF008800)},
                                                   {R::onSecondaryContainer, c(0xFFCCFFCC)},
                                                   {R::tertiaryContainer, c(0xFF553300)},
                                                   {R::onTertiaryContainer, c(0xFFFFCC99)},
                                                   {R::errorContainer, c(0xFF660000)},
                                                   {R::onErrorContainer, c(0xFFFFCCCC)},
                                                   {R::surfaceContainerHighest, c(0xFF1A1A1A)},
                                                   {R::onSurfaceVariant, c(0xFFAAAAAA)},
                                                   {R::outline, c(0xFF006600)},
                                                   {R::outlineVariant, c(0xFF333333)},
                                                   {R::shadow, kBlack},
                                                   {R::background, c(0xFF121212)},
                                                   {R::onBackground, kWhite},
                                               });
  // Scaffold and app bar are both black, although the scheme's background is 0xFF121212; the table
  // decides the scaffold, not the scheme. The title glow has alpha 128 and blur 4.
  return build(scheme, useThemeFont,
               {
                   .scaffold = kBlack,
                   .headlineMedium = {},
                   .bodyMedium = {},
                   .buttonColor = {},
                   .appBarBackground = kBlack,
                   .appBarElevation = 0,
                   .appBarIcons = c(0xFF00FF00),
                   .appBarTitle = {c(0xFF00FF00), 20, 700, 1.5, glow(c(0xFF00FF00, 0.5), 4)},
                   .bottomNavigation = {c(0xFF0A0A0A), c(0xFF00FF00), c(0xFF008800)},
                   .floatingActionButton = {c(0xFF00CC00), kBlack},
                   .divider = {},
               });
}

TzmTheme getCyberpunkLightTheme(bool useThemeFont) {
  // Five roles are pinned; their on-colours and containers stay as generated from the seed, so a
  // new primary here does not change primaryContainer unless the seed changes too. Secondary and
  // error have the same colour.
  const ColorScheme scheme = tonalSpotScheme(0xFF0088AA, Brightness::light)
                                 .overriddenBy({
                                     {R::primary, c(0xFF0088AA)},
                                     {R::secondary, c(0xFFCC0099)},
                                     {R::tertiary, c(0xFF7700CC)},
                                     {R::surface, kWhite},
                                     {R::error, c(0xFFCC0099)},
                                 });
  // The empty weight and spacing entries keep the values of the base styles, so bodyMedium changes
  // only in colour, size and shadow.
  return build(scheme, useThemeFont,
               {
                   .scaffold = c(0xFFF5F5FF),
                   .headlineMedium = StyleChange{c(0xFF0088AA), 24, 700, {}, {}},
                   .bodyMedium = StyleChange{kBlack87, 14, {}, {}, {}},
                   .buttonColor = c(0xFF0088AA),
                   .appBarBackground = kWhite,
                   .appBarElevation = 2,
                   .appBarIcons = c(0xFF0088AA),
                   .appBarTitle = {c(0xFF0088AA), 20, 700, {}, {}},
                   .bottomNavigation = {kWhite, c(0xFF0088AA), kBlack54},
                   .floatingActionButton = {c(0xFFCC0099), kWhite},
                   .divider = {},
               });
}

TzmTheme getCyberpunkDarkTheme(bool useThemeFont) {
  // Pins the same five roles as the light form, again with one colour for secondary and error, and
  // leaves the rest to the dark scheme generated from the seed.
  const ColorScheme scheme = tonalSpotScheme(0xFF00FFFF, Brightness::dark)
                                 .overriddenBy({
                                     {R::primary, c(0xFF00FFFF)},
                                     {R::secondary, c(0xFFFF00FF)},
                                     {R::tertiary, c(0xFFBB00FF)},
                                     {R::surface, c(0xFF1A1A2E)},
                                     {R::error, c(0xFFFF00FF)},
                                 });
  // The elevation is left unset, which differs from the 0 in other dark tables: build stores an
  // empty value, not a height of zero. The title has weight 500, where the other tables use 700.
  return build(
      scheme, useThemeFont,
      {
          .scaffold = c(0xFF0A0A14),
          .headlineMedium = StyleChange{c(0xFF00FFFF), 24, 700, {}, glow(c(0xFF00FFFF, 0.5), 8)},
          .bodyMedium = StyleChange{c(0xFFFFFFFF, 0.9), 14, {}, {}, {}},
          .buttonColor = c(0xFF00FFFF),
          .appBarBackground = c(0xFF1A1A2E),
          .appBarElevation = {},
          .appBarIcons = c(0xFF00FFFF),
          .appBarTitle = {c(0xFF00FFFF), 20, 500, {}, glow(c(0xFF00FFFF, 0.5), 8)},
          .bottomNavigation = {c(0xFF1A1A2E), c(0xFF00FFFF), c(0xFFFFFFFF, 0.5)},
          .floatingActionButton = {c(0xFFFF00FF), kWhite},
          .divider = {},
      });
}

TzmTheme getRetroLightTheme(bool useThemeFont) {
  // surfaceContainerLow is listed because replacing surface does not carry over to the containers;
  // the other container levels keep the generated colours. Both on-container roles repeat the
  // surface colour 0xFFF5F0E6.
  const ColorScheme scheme = tonalSpotScheme(0xFFFF4D00, Brightness::light)
                                 .overriddenBy({
                                     {R::primary, c(0xFFFF4D00)},
                                     {R::secondary, c(0xFF001F3F)},
                                     {R::tertiary, c(0xFFFF8C33)},
                                     {R::surface, c(0xFFF5F0E6)},
                                     {R::surfaceContainerLow, c(0xFFECE5D4)},
                                     {R::error, c(0xFFCC0000)},
                                     {R::primaryContainer, c(0xFFFF4D00)},
                                     {R::onPrimaryContainer, c(0xFFF5F0E6)},
                                     {R::secondaryContainer, c(0xFF001F3F)},
                                     {R::onSecondaryContainer, c(0xFFF5F0E6)},
                                 });
  // The scaffold has the same value as the scheme's surface but is not read from it, so both need
  // editing together. The last navigation colour, at opacity 0.6, gets alpha 153.
  return build(scheme, useThemeFont,
               {
                   .scaffold = c(0xFFF5F0E6),
                   .headlineMedium = StyleChange{c(0xFF001F3F), 24, 700, 1.0, {}},
                   .bodyMedium = StyleChange{c(0xFF001F3F), 14, {}, 0.3, {}},
                   .buttonColor = c(0xFFFF4D00),
                   .appBarBackground = c(0xFF001F3F),
                   .appBarElevation = 2,
                   .appBarIcons = c(0xFFFF4D00),
                   .appBarTitle = {c(0xFFF5F0E6), 20, 700, 1.2, {}},
                   .bottomNavigation = {c(0xFFF5F0E6), c(0xFFFF4D00), c(0xFF001F3F, 0.6)},
                   .floatingActionButton = {c(0xFFFF4D00), c(0xFFF5F0E6)},
                   .divider = {},
               });
}

TzmTheme getRetroDarkTheme(bool useThemeFont) {
  // 0xFF001F3F serves as surface, secondaryContainer and onPrimaryContainer at once, and the table
  // below repeats it for the app bar, navigation bar and action button. A new shade has to be
  // entered in each of these places.
  const ColorScheme scheme = tonalSpotScheme(0xFFFF6600, Brightness::dark)
                                 .overriddenBy({
                                     {R::primary, c(0xFFFF6600)},
                                     {R::secondary, c(0xFF00AEEF)},
                                     {R::tertiary, c(0xFFF5F0E6)},
                                     {R::surface, c(0xFF001F3F)},
                                     {R::error, c(0xFFFF4444)},
                                     {R::primaryContainer, c(0xFFFF6600)},
                                     {R::onPrimaryContainer, c(0xFF001F3F)},
                                     {R::secondaryContainer, c(0xFF001F3F)},
                                     {R::onSecondaryContainer, c(0xFFF5F0E6)},
                                 });
  // Here the scaffold, 0xFF0A2A4A, is lighter than the surface colour used for the bars, so they
  // stand out from the page even at elevation 0. The title glow has alpha 102 and blur 8; neither
  // glow is offset.
  return build(
      scheme, useThemeFont,
      {
          .scaffold = c(0xFF0A2A4A),
          .headlineMedium = StyleChange{c(0xFFF5F0E6), 24, 700, 1.0, glow(c(0xFFFF6600, 0.3), 6)},
          .bodyMedium = StyleChange{c(0xFFF5F0E6, 0.95), 14, {}, 0.3, {}},
          .buttonColor = c(0xFFFF6600),
          .appBarBackground = c(0xFF001F3F),
          .appBarElevation = 0,
          .appBarIcons = c(0xFFFF6600),
          .appBarTitle = {c(0xFFF5F0E6), 20, 700, 1.2, glow(c(0xFFFF6600, 0.4), 8)},
          .bottomNavigation = {c(0xFF001F3F), c(0xFFFF6600), c(0xFFF5F0E6, 0.5)},
          .floatingActionButton = {c(0xFFFF6600), c(0xFF001F3F)},
          .divider = {},
      });
}

}  // namespace tzm
