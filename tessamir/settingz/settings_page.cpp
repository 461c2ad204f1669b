/*
 * Builds the settings page and turns what the person does there into a theme change, a stored
 * setting, a navigation or an app reset. Theme controls call the notifier, and its signal brings
 * the new values back into the widgets. Sort order and alert style change in the UI's copy first,
 * are then written through the worker one after another, and are put back if the latest write is
 * refused. The records of those writes are static, so they outlive a page. Coroutines hold the
 * page by QPointer and test it again after each wait, because it may be closed meanwhile. The
 * reset takes three steps: open the panel, arm the button, confirm.
 */
#include "tessamir/settingz/settings_page.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/notify/app_notifier.h"
#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/settingz/color_picker_sheet.h"
#include "tessamir/theme/theme_options.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/asyncz/keyed_async_lock.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"
#include "tzm_loading_animations/loading_animations.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {

constexpr int kIconSize = 24;
constexpr int kSwatch = 16;
constexpr int kChevron = 24;
constexpr int kProgressSize = 24;

const QString kTag = QStringLiteral("[SettingsPage] ");

// The theme drop-down's entries in their order: the label shown there and the option.
const std::pair<const char*, ThemeOptions> kThemeEntries[] = {
    {"Tessamir", ThemeOptions::tessamir},    {"Hippie Blue", ThemeOptions::hippieblue},
    {"Wheaties Retro", ThemeOptions::retro}, {"Hacker", ThemeOptions::hacker},
    {"Cyberpunk", ThemeOptions::cyberpunk},
};

// QLabel by default guesses whether a text is rich text. Fixing the format shows a text with tags
// in it as it is written.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Draws a theme's colours as a row of outlined squares, each in a cell of 16 pixels plus a gap of
// 4. Three colours give a pixmap 60 wide and 16 high.
QIcon swatchesIcon(ThemeOptions option) {
  const QList<QColor> colors = themeOptionSwatches(option);
  const int gap = 4;
  QPixmap pixmap(colors.size() * (kSwatch + gap), kSwatch);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  for (int i = 0; i < colors.size(); ++i) {
    // The half-pixel inset and the side of 15 keep the one-pixel outline within the 16-pixel
    // square: the second swatch runs from 20.5 to 35.5.
    const QRectF square(i * (kSwatch + gap) + 0.5, 0.5, kSwatch - 1, kSwatch - 1);
    painter.setBrush(colors[i]);
    painter.setPen(QPen(QColor(Qt::gray), 1));
    painter.drawRect(square);
  }
  return QIcon(pixmap);
}

// A section's full-width header bar, painted in the theme's primary-container colour of the
// moment (the page outlives theme changes).
class SectionHeaderW final : public QLabel {
 public:
  explicit SectionHeaderW(const QString& title) : QLabel(title) {
    setObjectName(QStringLiteral("settings-section-header"));
    setTextFormat(Qt::PlainText);
    // This weight is for the label's size hint. paintEvent() replaces QLabel's own drawing and
    // sets the weight on its painter too; the two should stay equal so that the text fits the
    // space measured for it.
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setContentsMargins(12, 8, 12, 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), KitTheme::color(ColorRole::primaryContainer));
    QFont f = painter.font();
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    const TzmTheme& theme = KitTheme::current();
    // The ink is chosen against the bar's own fill, not against the page behind it as colorLabel()
    // does.
    painter.setPen(textInkOn(theme, theme.color(ColorRole::onPrimaryContainer),
                             theme.color(ColorRole::primaryContainer)));
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

QWidget* sectionHeader(const QString& title) {
  return new SectionHeaderW(title);
}

// `label` in the theme's text colour of the moment at `alpha`.
void colorLabel(QLabel* label, ColorRole role, double alpha = 1.0) {
  QPalette palette = label->palette();
  const TzmTheme& theme = KitTheme::current();
  // The page is the scaffold: a role too faint on it (an error red on navy) gives way to one
  // that reads.
  QColor color = textInkOn(theme, theme.color(role), theme.scaffoldBackgroundColor);
  // The alpha goes on last, so the readable colour is chosen at full strength and only then faded,
  // as for a tile's subtitle at 0.7.
  color.setAlphaF(alpha);
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QWidget* controlRow(const QString& label, QWidget* control) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->addWidget(plainLabel(label), 1);
  layout->addWidget(control);
  return row;
}

// Null when there is no app state or no worker. The caller gets its own share of the bridge, which
// keeps it alive across a co_await even if the app state lets go of it.
std::shared_ptr<WorkerBridge> bridge() {
  return AppState::exists() ? AppState::instance().proc : nullptr;
}

// One settings write at a time, in the order the person made them: a refused write is taken back
// to what the store holds, which is only known once the writes before it are answered.
KeyedAsyncLock<int>& settingsWrites() {
  // Static, so that a page opened later queues behind the writes of one already closed. Callers
  // lock the single key 0, which puts different settings in one queue as well.
  static KeyedAsyncLock<int> lock;
  return lock;
}

// Sends one user setting; a failure is logged and counts as a false reply.
QCoro::Task<bool> storeUserSetting(QString key, qint64 index) {
  // Held until the coroutine ends, whichever way it returns. The bridge is fetched only after the
  // wait, so a queued write uses the worker there is when its turn comes. `key` is taken by value
  // because the coroutine outlasts the caller's string.
  const auto hold = co_await settingsWrites().lock(0);
  std::shared_ptr<WorkerBridge> proc = bridge();
  // Without a worker the write counts as refused, so writeUserSetting() takes the shown value back
  // instead of leaving one that was never stored.
  if (!proc) co_return false;
  try {
    co_return co_await proc->storeUserSettings(QVariantMap{{key, index}});
  } catch (const std::exception& e) {
    Zlog::log()->warning(kTag + key + QStringLiteral(" not stored: ") + errorText(e));
  }
  co_return false;
}

// What the store holds of a row's setting and how many writes of it were asked: a refused write is
// taken back only while it is still the latest one (a later choice stands; its reply decides).
// With no write out, what the row shows is what the store holds.
struct SettingWrites {
  qint64 stored = 0;
  // Works as a ticket: a write keeps the number it got and is the latest as long as this still
  // equals it.
  quint64 asked = 0;
  int out = 0;
};

SettingWrites& writesOf(const QString& key) {
  // A key seen for the first time gets a zeroed record. Inserting another key may move the entries
  // of a QHash, so a reference from here must not be kept across a co_await.
  static QHash<QString, SettingWrites> all;
  return all[key];
}

// Shows `index` in the UI's copy of the user settings at once and writes it in turn. None when it
// was stored; else what the UI's copy holds now: the stored value when this write was still the
// latest (it is put back), else `index` untouched while a later write decides.
QCoro::Task<std::optional<qint64>> writeUserSetting(QString key, qint64 index,
                                                    qint64 UserSettingsData::*field) {
  SettingWrites& writes = writesOf(key);
  qint64& shown = AppState::instance().settingsState.userSettings.*field;
  // Only the first of several overlapping writes may note the stored value, and it must do so
  // before `shown` changes. Take 0 stored, then 1 and 2 chosen quickly: the second call finds
  // `out` at 1 and leaves `stored` at 0, though the UI already shows 1.
  if (writes.out++ == 0) writes.stored = shown;
  const quint64 mine = ++writes.asked;
  shown = index;
  const bool stored = co_await storeUserSetting(key, index);
  // Looked up again, since the reference from before the wait may no longer be valid.
  SettingWrites& after = writesOf(key);
  --after.out;
  if (stored) {
    // An earlier success moves the fallback forward. With 0 stored and 1 and 2 chosen, storing 1
    // and refusing 2 goes back to 1; refusing both goes back to 0.
    after.stored = index;
    co_return std::nullopt;
  }
  // A later choice is on show, so this failure changes nothing. The caller gets its own `index`
  // back and can tell from it that there is nothing to undo.
  if (mine != after.asked) co_return index;
  AppState::instance().settingsState.userSettings.*field = after.stored;
  co_return after.stored;
}

}  // namespace

// ---- title

SettingsTitleW::SettingsTitleW(std::function<void()> onDoubleTap, QWidget* parent)
    : QLabel(QStringLiteral("Settings"), parent), _onDoubleTap(std::move(onDoubleTap)) {
  setObjectName(QStringLiteral("settings-title"));
  setTextFormat(Qt::PlainText);
}

void SettingsTitleW::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (_onDoubleTap) _onDoubleTap();
}

// ---- tile

SettingsTileW::SettingsTileW(const QString& title, const QString& subtitle,
                             std::optional<ColorRole> titleRole, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent),
      _title(plainLabel(title, this)),
      _subtitle(plainLabel(subtitle, this)),
      _titleRole(titleRole),
      _onTap(std::move(onTap)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  // The right margin of 44 (12 + 24 + 8) keeps the texts clear of the chevron, which paintEvent()
  // draws there and the layout knows nothing of.
  layout->setContentsMargins(12, 8, 12 + kChevron + 8, 8);
  layout->setSpacing(2);
  QFont font = _title->font();
  font.setPointSizeF(font.pointSizeF() * 1.1);
  _title->setFont(font);
  layout->addWidget(_title);
  _subtitle->setWordWrap(true);
  layout->addWidget(_subtitle);
  restyle();
}

// The colours are copied into the labels' palettes, so they stay as they are when the theme
// changes until this is called again. Without a role of its own the title takes the normal text
// colour.
void SettingsTileW::restyle() {
  colorLabel(_title, _titleRole.value_or(ColorRole::onSurface));
  colorLabel(_subtitle, ColorRole::onSurface, 0.7);
}

// 0 points right and 1 points down; the values between are the frames of the turn.
void SettingsTileW::setChevronTurn(double turn) {
  _turn = turn;
  update();
}

void SettingsTileW::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Acts on release and only with the pointer still inside, so a press can be called off by
  // dragging away from the tile.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
    _onTap();
  }
}

// Gives the keyboard the same action as a click. A handled key returns early, which leaves the
// event accepted; other keys go to the base class so that a parent can still have them.
void SettingsTileW::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
       event->key() == Qt::Key_Space) &&
      _onTap) {
    _onTap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsTileW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(width() - 12 - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
  // With the origin in the middle of the box the chevron turns in place. Its tip at (3, 0) lands
  // on (0, 3) after the full 90 degrees, which is downwards as y grows down.
  painter.translate(box.center());
  painter.rotate(90.0 * _turn);
  QPainterPath path;
  path.moveTo(-3, -6);
  path.lineTo(3, 0);
  path.lineTo(-3, 6);
  painter.setPen(
      QPen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
}

// ---- page

QString SettingsPage::versionText() {
  // Until the package info is there, the text is just the separator with both sides blank.
  const std::optional<PackageInfo> info =
      AppState::exists() ? AppState::instance().packageInfo : std::nullopt;
  if (!info) return QStringLiteral(" : ");
  return info->version + QStringLiteral(" : ") + info->buildNumber;
}

SettingsPage::SettingsPage(AppNotifier* themeNotifier, std::function<void()> onClose,
                           Navigate onSettingsNavigate, QWidget* parent)
    : QWidget(parent),
      _notifier(themeNotifier),
      _onClose(std::move(onClose)),
      _onSettingsNavigate(std::move(onSettingsNavigate)),
      _titleLabel(new SettingsTitleW([this] { _navigate(SettingsNavigationTarget::testPage); })),
      _scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("settings-page"));
  setAutoFillBackground(true);
  // initState: the stored indexes, clamped to the choices there are.
  if (AppState::exists()) {
    // Read before _buildSections(), which sets the two drop-downs from these members.
    const UserSettingsData& settings = AppState::instance().settingsState.userSettings;
    _defaultSortOrder = sortOptionFromClampedIndex(settings.defaultSortOrder);
    _alertAnimation = alertAnimationFromIndex(settings.alertAnimation);
  }

  QList<QWidget*> actions;
  // The close button exists only when the host passed a way to close; without one `_close` is not
  // set here.
  if (_onClose) {
    _close = DesktopAwareAppBar::actionButton(MaterialGlyph::close, QStringLiteral("Close"));
    _close->setIconSize({kIconSize, kIconSize});
    connect(_close, &QToolButton::clicked, this, [this] {
      if (_onClose) _onClose();
    });
    actions << _close;
  }
  auto* bar = new DesktopAwareAppBar(_titleLabel, actions, this);
  _bar = bar;

  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("settings-body"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(8);
  // Creates the widgets that _showThemeValues(), _showResetState() and _restyle() touch without
  // checking, so it has to come before them.
  _buildSections(column);
  _scroll->setWidget(body);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_scroll, 1);

  // The page also works without a notifier: the theme controls are still built, but their handlers
  // do nothing.
  if (_notifier) {
    connect(_notifier, &ChangeNotifier::changed, this, &SettingsPage::_showThemeValues);
  }
  _showThemeValues();
  _showResetState();
  _restyle();
  // Tile palettes and the reset button's style sheet hold fixed colours, so they are set anew at
  // each theme change.
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, &SettingsPage::_restyle);
}

void SettingsPage::_buildSections(QVBoxLayout* column) {
  QPointer<SettingsPage> self = this;
  // App Defaults
  column->addWidget(sectionHeader(QStringLiteral("App Defaults")));
  _sort = new QComboBox();
  _sort->setAccessibleName(QStringLiteral("Chat Space Sort:"));
  for (int i = 0; i < kSortOptionCount; ++i) {
    // Entries are added in enum order, so the row number is the option's value and can be cast
    // both ways.
    _sort->addItem(sortOptionLabel(static_cast<SortOption>(i)), i);
  }
  _sort->setCurrentIndex(static_cast<int>(_defaultSortOrder));
  // `activated` is sent for a choice by the person and not for setCurrentIndex(). Putting a
  // refused value back therefore does not start another write.
  connect(_sort, &QComboBox::activated, this, [self](int index) {
    if (index >= 0) _onSortChanged(self, static_cast<SortOption>(index));
  });
  column->addWidget(controlRow(QStringLiteral("Chat Space Sort:"), _sort));

  _alert = new QComboBox();
  _alert->setAccessibleName(QStringLiteral("Alert Style:"));
  // The order must match the values of AlertAnimation, because the row number is stored and read
  // as the enum.
  _alert->addItems(
      {QStringLiteral("Horizontal Flip"), QStringLiteral("Vertical Flip"), QStringLiteral("Fade")});
  _alert->setCurrentIndex(static_cast<int>(_alertAnimation));
  connect(_alert, &QComboBox::activated, this, [self](int index) {
    if (index >= 0) _onAlertChanged(self, static_cast<AlertAnimation>(index));
  });
  column->addWidget(controlRow(QStringLiteral("Alert Style:"), _alert));

  // App Theme
  column->addWidget(sectionHeader(QStringLiteral("App Theme")));
  _theme = new QComboBox();
  _theme->setAccessibleName(QStringLiteral("Theme:"));
  _theme->setIconSize({3 * kSwatch + 8, kSwatch});
  for (const auto& [label, option] : kThemeEntries) {
    _theme->addItem(swatchesIcon(option), QString::fromLatin1(label), static_cast<int>(option));
  }
  connect(_theme, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || !_notifier) return;
    // The option comes from the item's data and not from its row, so the entries may stand in an
    // order other than the enum's.
    _notifier->updateTheme(static_cast<ThemeOptions>(_theme->itemData(index).toInt()));
  });
  column->addWidget(controlRow(QStringLiteral("Theme:"), _theme));

  _dark = new SwitchW();
  _dark->setAccessibleName(QStringLiteral("Dark Theme:"));
  connect(_dark, &SwitchW::clicked, this, [this](bool on) {
    if (_notifier) _notifier->updateThemeMode(on ? ThemeMode::dark : ThemeMode::light);
  });
  column->addWidget(controlRow(QStringLiteral("Dark Theme:"), _dark));

  _themeFont = new SwitchW();
  _themeFont->setAccessibleName(QStringLiteral("Use Theme Font:"));
  connect(_themeFont, &SwitchW::clicked, this, [this](bool on) {
    if (_notifier) _notifier->updateUseThemeFont(on);
  });
  column->addWidget(controlRow(QStringLiteral("Use Theme Font:"), _themeFont));

  _colorPicker = new QPushButton(QStringLiteral("Open Color Picker"));
  connect(_colorPicker, &QPushButton::clicked, this, [self] { _openColorPicker(self); });
  column->addWidget(controlRow(QStringLiteral("Select Color:"), _colorPicker));

  // Chat Profiles
  column->addWidget(sectionHeader(QStringLiteral("Chat Profiles")));
  _chatProfiles = new SettingsTileW(
      QStringLiteral("Manage Chat Profiles"),
      QStringLiteral("View, edit or create reusable security profiles"), std::nullopt,
      [this] { _navigate(SettingsNavigationTarget::chatProfiles); });
  column->addWidget(_chatProfiles);

  // Help / Support
  column->addWidget(sectionHeader(QStringLiteral("Help / Support")));
  _help =
      new SettingsTileW(QStringLiteral("App Tutorial"),
                        QStringLiteral("View the intro slides and learn how to use Tessamir"),
                        std::nullopt, [this] { _navigate(SettingsNavigationTarget::introWizard); });
  column->addWidget(_help);

  // Advanced
  column->addWidget(sectionHeader(QStringLiteral("Advanced")));
  _resetRow = new SettingsTileW(QStringLiteral("Reset App"),
                                QStringLiteral("Delete all data and start fresh"), ColorRole::error,
                                [this] { _toggleReset(); });
  column->addWidget(_resetRow);
  _chevron = new QVariantAnimation(this);
  _chevron->setDuration(static_cast<int>(kChevronTurn.count()));
  connect(_chevron, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { _resetRow->setChevronTurn(v.toDouble()); });

  auto* panel = new QWidget();
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(12, 8, 12, 8);
  auto* warning = plainLabel(kResetText);
  warning->setWordWrap(true);
  panelLayout->addWidget(warning);
  _resetButtonRow = new QWidget();
  auto* buttonRow = new QHBoxLayout(_resetButtonRow);
  buttonRow->setContentsMargins(0, 8, 0, 0);
  _resetButton = new QPushButton(QStringLiteral("Delete"));
  _resetButton->setObjectName(QStringLiteral("settings-reset-button"));
  // One button does both steps: the first click arms it, the next one confirms. `_resetArmed`
  // decides at the moment of the click.
  connect(_resetButton, &QPushButton::clicked, this, [self] {
    if (!self) return;
    if (self->_resetArmed) {
      _confirmReset(self);
    } else {
      self->_armReset();
    }
  });
  _resetProgress =
      LoadingAnimations::stretchedDots(KitTheme::color(ColorRole::error), kProgressSize);
  buttonRow->addWidget(_resetButton);
  buttonRow->addWidget(_resetProgress);
  panelLayout->addWidget(_resetButtonRow);
  _resetPanel = new RevealW(panel, kResetPanel, false);
  column->addWidget(_resetPanel);

  column->addStretch(1);
  _footer = plainLabel(versionText());
  _footer->setObjectName(QStringLiteral("settings-version"));
  _footer->setAlignment(Qt::AlignCenter);
  column->addWidget(_footer);
}

void SettingsPage::_restyle() {
  _resetButton->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; "
                     "padding: 8px 20px; }")
          .arg(cssRgba(KitTheme::color(ColorRole::error)),
               cssRgba(KitTheme::color(ColorRole::onError))));
  colorLabel(_footer, ColorRole::onSurface, 0.6);
  for (QWidget* tile : {_chatProfiles, _help, static_cast<QWidget*>(_resetRow)}) {
    if (auto* t = qobject_cast<SettingsTileW*>(tile)) t->restyle();
  }
  // The bar places its title by its size when it is resized: a new font needs a new place.
  if (_bar) {
    // Old and new size are the same: the event only makes the bar run its placing code and changes
    // no geometry itself.
    QResizeEvent resize(_bar->size(), _bar->size());
    QApplication::sendEvent(_bar, &resize);
  }
}

void SettingsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new font moves the title; colours follow CurrentTheme::changed.
  if (event->type() == QEvent::FontChange) _restyle();
}

void SettingsPage::_showThemeValues() {
  if (!_notifier) return;
  // Values coming from the notifier must not look like the person's own choice, or showing a
  // change could send it back again. The blockers end with the method.
  const QSignalBlocker b1(_theme), b2(_dark), b3(_themeFont);
  // An option that is not among the entries gives -1 from findData(), which leaves the drop-down
  // with nothing selected.
  _theme->setCurrentIndex(_theme->findData(static_cast<int>(_notifier->themeOption)));
  _dark->setChecked(_notifier->themeMode == ThemeMode::dark);
  _themeFont->setChecked(_notifier->useThemeFont);
}

void SettingsPage::_navigate(SettingsNavigationTarget target) {
  // A host that passed a handler takes over every target, the test page behind the title's double
  // click included. Otherwise the page uses the navigator around it, and without one nothing
  // happens.
  if (_onSettingsNavigate) {
    _onSettingsNavigate(target);
    return;
  }
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  switch (target) {
    case SettingsNavigationTarget::testPage:
      navigator->pushNamed(QStringLiteral("/TestPage"));
      return;
    case SettingsNavigationTarget::chatProfiles:
      navigator->push(std::make_unique<PageRoute>(QString(), QVariant(),
                                                  [] { return new ChatProfilesPage(false, {}); }));
      return;
    case SettingsNavigationTarget::introWizard:
      IntroWizardDialog::show(this);  // its result is of no use here
      return;
  }
}

// Static with a guarded pointer, so the write is followed to its end even if the page closes: the
// app state and the error alert need no page, only the drop-down does.
QCoro::Task<> SettingsPage::_onSortChanged(QPointer<SettingsPage> self, SortOption option) {
  if (self) self->_defaultSortOrder = option;
  const std::optional<qint64> back =
      co_await writeUserSetting(QStringLiteral("defaultSortOrder"), static_cast<qint64>(option),
                                &UserSettingsData::defaultSortOrder);
  AppState& state = AppState::instance();
  if (!back) {
    // The lists follow the order once it is stored.
    state.sortOption = option;
    if (state.appStateNotify) state.appStateNotify->notify();
    co_return;
  }
  // This also covers a refused write of the value that was stored already: there is nothing to put
  // back and no alert is shown.
  if (*back == static_cast<qint64>(option)) co_return;  // overtaken: the later choice decides
  if (self) {
    self->_defaultSortOrder = static_cast<SortOption>(*back);
    self->_sort->setCurrentIndex(static_cast<int>(*back));
  }
  GlobalUIAlert::showError(
      QStringLiteral("The chat space sort could not be saved: it is back to what it was."));
}

QCoro::Task<> SettingsPage::_onAlertChanged(QPointer<SettingsPage> self, AlertAnimation animation) {
  if (self) self->_alertAnimation = animation;
  // The alert presenter reads the setting at each alert: the next one takes this style at once.
  const std::optional<qint64> back =
      co_await writeUserSetting(QStringLiteral("alertAnimation"), static_cast<qint64>(animation),
                                &UserSettingsData::alertAnimation);
  // Stored, overtaken or unchanged: in each case the drop-down is already right. Past this line
  // the write was refused while it was the latest, so the old style is shown again.
  if (!back || *back == static_cast<qint64>(animation)) co_return;
  if (self) {
    self->_alertAnimation = alertAnimationFromIndex(*back);
    self->_alert->setCurrentIndex(static_cast<int>(self->_alertAnimation));
  }
  GlobalUIAlert::showError(
      QStringLiteral("The alert style could not be saved: it is back to what it was."));
}

QCoro::Task<> SettingsPage::_openColorPicker(QPointer<SettingsPage> self) {
  // Tested before the first use of `self->_notifier`; after the sheet it is tested again, since
  // the page can go while the sheet is open.
  if (!self) co_return;
  // A picked colour becomes the accent of every theme view until another theme is chosen.
  const std::optional<QColor> chosen = co_await showColorPickerSheet(self->_notifier, self);
  if (!chosen) co_return;
  Zlog::log()->debug(kTag + QStringLiteral("colour picked: ") + chosen->name());
  // rgb() gives the colour as fully opaque, whatever alpha was picked. If the page has closed by
  // now, the choice is dropped.
  if (self && self->_notifier) self->_notifier->updateAccentColor(chosen->rgb());
}

void SettingsPage::_toggleReset() {
  _resetExpanded = !_resetExpanded;
  // Closing the panel disarms the button, so opening it again starts at "Delete" and a single
  // click cannot confirm.
  if (!_resetExpanded) _resetArmed = false;
  _chevron->stop();
  // Starts from where the chevron is now. A second click at a turn of 0.4 goes back from 0.4 to 0
  // without a jump to 1 first.
  _chevron->setStartValue(_resetRow->chevronTurn());
  _chevron->setEndValue(_resetExpanded ? 1.0 : 0.0);
  _chevron->start();
  _resetPanel->setOpen(_resetExpanded);
  _showResetState();
  if (_resetExpanded) {
    QPointer<SettingsPage> self = this;
    // The scroll waits until the panel has had time to grow; at once, there would be little new
    // height to scroll to. The page may have closed or left the screen by then, hence both tests.
    uiSingleShot(kScrollDelay, this, [self] {
      if (self && isMounted(self)) self->_scrollToEnd();
    });
  }
}

void SettingsPage::_scrollToEnd() {
  QScrollBar* bar = _scroll->verticalScrollBar();
  // No start value is set, so the animation begins at the current scroll position. It is a child
  // of the page and deletes itself when it stops, so nothing has to keep it.
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(static_cast<int>(kScrollDuration.count()));
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(bar->maximum());
  // The panel may still be growing: aim at the end as it is when each frame is drawn.
  connect(animation, &QVariantAnimation::valueChanged, bar,
          [animation, bar] { animation->setEndValue(bar->maximum()); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsPage::_armReset() {
  _resetArmed = true;
  _showResetState();
}

QCoro::Task<> SettingsPage::_confirmReset(QPointer<SettingsPage> self) {
  // The busy flag stops a second reset from starting while the first is still awaited.
  if (!self || self->_resetBusy) co_return;
  self->_resetBusy = true;
  self->_showResetState();
  co_await AppActionsUI::resetApp();
  // The page may be gone after the reset. If it is still there, it returns to the unarmed
  // "Delete".
  if (!self) co_return;
  self->_resetBusy = false;
  self->_resetArmed = false;
  self->_showResetState();
}

// Derives the whole row from `_resetArmed` and `_resetBusy`, so it has to be called after either
// of them changes. Button and progress dots are never shown together.
void SettingsPage::_showResetState() {
  _resetButton->setText(_resetArmed ? QStringLiteral("Confirm") : QStringLiteral("Delete"));
  _resetButton->setVisible(!_resetBusy);
  _resetProgress->setVisible(_resetBusy);
  // "Delete" waits at the right edge; armed, "Confirm" moves to the left.
  auto* row = static_cast<QHBoxLayout*>(_resetButtonRow->layout());
  // Both get the same alignment, so the dots appear on the side where the pressed button was.
  row->setAlignment(_resetButton, _resetArmed ? Qt::AlignLeft : Qt::AlignRight);
  row->setAlignment(_resetProgress, _resetArmed ? Qt::AlignLeft : Qt::AlignRight);
  row->invalidate();
}

}  // namespace tzm
