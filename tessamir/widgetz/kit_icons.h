// Single-colour icons that painters tint: the few Material icons the kit draws itself, and glyphs
// of the Material Icons font (Debian's fonts-material-design-icons-iconfont, shipped in the
// assets and loaded at start).
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>

#include "tessamir/theme/color_scheme.h"

class QPainter;

namespace tzm {

// Code points of the Material Icons font.
enum class MaterialGlyph : char16_t {
  accessTime = 0xe192,
  add = 0xe145,
  addCircle = 0xe147,
  addLink = 0xe178,
  addPhotoAlternate = 0xe43e,
  arrowBack = 0xe5c4,
  arrowDownward = 0xe5db,
  arrowUpward = 0xe5d8,
  article = 0xef42,
  attachFile = 0xe226,
  audiotrack = 0xe3a1,
  autoDelete = 0xea4c,
  bolt = 0xea0b,
  brokenImage = 0xe3ad,
  bugReport = 0xe868,
  calendarToday = 0xe935,
  callSplit = 0xe0b6,
  celebration = 0xea65,
  cellTower = 0xebba,
  chat = 0xe0b7,
  chatBubbleOutline = 0xe0cb,
  check = 0xe5ca,
  checkCircle = 0xe86c,
  chevronRight = 0xe5cc,
  close = 0xe5cd,
  cloud = 0xe2bd,
  cloudDone = 0xe2bf,
  cloudDownload = 0xe2c0,
  cloudOff = 0xe2c1,
  cloudQueue = 0xe2be,
  cloudSync = 0xeb5a,
  cloudUpload = 0xe2c3,
  code = 0xe86f,
  contacts = 0xe0ba,
  contentCopy = 0xe14d,
  createNewFolder = 0xe2cc,
  currencyBitcoin = 0xebc5,
  deleteForever = 0xe872,
  deleteOutline = 0xe92e,
  deleteSweep = 0xe16c,
  description = 0xe873,
  dns = 0xe875,
  doneAll = 0xe877,
  dragHandle = 0xe25d,
  edit = 0xe3c9,
  error = 0xe000,
  errorOutline = 0xe001,
  expandLess = 0xe5ce,
  expandMore = 0xe5cf,
  explore = 0xe87a,
  favoriteBorder = 0xe87e,
  filterList = 0xe152,
  flight = 0xe539,
  folderZip = 0xeb2c,
  group = 0xe7ef,
  groups = 0xf233,
  handshake = 0xebcb,
  history = 0xe889,
  home = 0xe88a,
  hub = 0xe9f4,
  image = 0xe3f4,
  imageNotSupported = 0xf116,
  info = 0xe88e,
  infoOutline = 0xe88f,
  insertDriveFile = 0xe24d,
  interests = 0xe7c8,
  keyboard = 0xe312,
  keyboardArrowDown = 0xe313,
  keyboardArrowUp = 0xe316,
  label = 0xe892,
  labelOff = 0xe9b6,
  labelOutline = 0xe893,
  layers = 0xe53b,
  lightbulbOutline = 0xe90f,
  localMovies = 0xe54d,
  lock = 0xe897,
  lockOpen = 0xe898,
  lockOutline = 0xe899,
  mailOutline = 0xe0e1,
  medicalServices = 0xf109,
  menuBook = 0xea19,
  message = 0xe0c9,
  moreHoriz = 0xe5d3,
  moreVert = 0xe5d4,
  movie = 0xe02c,
  noteAdd = 0xe89c,
  notifications = 0xe7f4,
  notificationsActive = 0xe7f7,
  palette = 0xe40a,
  peopleAlt = 0xea21,
  person = 0xe7fd,
  personAdd = 0xe7fe,
  personOff = 0xe510,
  personOutline = 0xe7ff,
  photoLibrary = 0xe413,
  pictureAsPdf = 0xe415,
  playArrow = 0xe037,
  pushPin = 0xf10d,
  radioButtonChecked = 0xe837,
  refresh = 0xe5d5,
  router = 0xe328,
  save = 0xe161,
  schedule = 0xe8b5,
  send = 0xe163,
  settings = 0xe8b8,
  settingsInputAntenna = 0xe8bf,
  share = 0xe80d,
  shield = 0xe9e0,
  shuffle = 0xe043,
  sort = 0xe164,
  sortByAlpha = 0xe053,
  sportsEsports = 0xea28,
  star = 0xe838,
  starBorder = 0xe83a,
  starHalf = 0xe839,
  stop = 0xe047,
  storage = 0xe1db,
  supportAgent = 0xf0e2,
  sync = 0xe627,
  tableChart = 0xe265,
  tag = 0xe9ef,
  terminal = 0xeb8e,
  timerOff = 0xe426,
  trendingUp = 0xe8e5,
  tune = 0xe429,
  update = 0xe923,
  verifiedUser = 0xe8e8,
  viewList = 0xe8ef,
  visibility = 0xe8f4,
  volunteerActivism = 0xea70,
  warning = 0xe002,
  weekend = 0xe16b,
  work = 0xe8f9,
};

class KitIcons {
 public:
  static constexpr const char* kMaterialFamily = "Material Icons";
  static constexpr const char* kMaterialFontFile = "fonts/MaterialIcons-Regular.ttf";

  // The glyph as an icon (empty when the font is not loaded).
  static QIcon glyph(MaterialGlyph glyph);
  // Loads the font from the assets folder; false when it cannot be read.
  static bool loadMaterialFont(const QString& assetsFolder);

  // `shape` drawn, each time it is painted, in the colour `ink` gives then (a theme change shows
  // at the next repaint); disabled at 38 %. For icon buttons on the theme's surfaces.
  static QIcon inked(const QIcon& shape, std::function<QColor()> ink);
  static QIcon inked(MaterialGlyph glyph, std::function<QColor()> ink) {
    return inked(KitIcons::glyph(glyph), std::move(ink));
  }
  // `glyph` in the role `ink` where it reaches 3:1 over the role `background`, else in the on-colour
  // that does (followed across theme changes).
  static QIcon inkedOn(MaterialGlyph glyph, ColorRole ink, ColorRole background);
  // Icon buttons on a surface: on-surface-variant, as Material's standard icon buttons.
  static QIcon onSurface(const QIcon& shape);

  static QIcon close();
  static QIcon arrowBack();
  static QIcon check();
  // Draws `icon` at `rect`, every painted pixel in `color` (an icon's own colours are ignored).
  static void paintTinted(QPainter& painter, const QIcon& icon, const QRect& rect,
                          const QColor& color);
  // The glyph drawn in `color` on a transparent square of `size` pixels.
  static QPixmap tinted(MaterialGlyph glyph, int size, const QColor& color);
};

}  // namespace tzm
