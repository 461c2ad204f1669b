/*
 * Shows the user's profiles and the built-in ones as two stacks of cards, and edits one profile at
 * a time in an overlay above them. The lists come from the built-in defaults and from the
 * background worker; each successful load replaces both card stacks. A card's button opens the
 * overlay with a copy of its profile, and the edited copy comes back through callbacks to be
 * stored, after which the lists load again. Storing, deleting and loading are coroutines that can
 * outlast the page, so they hold it through a guarded pointer and test it after waiting.
 */
#include "tessamir/profilez/chat_profiles_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kIconSize = 24;
constexpr int kLeadingSize = 40;
constexpr int kButtonHeight = 48;

// The page's error log.
const LoggerPtr& errorLog() {
  // Created on the first call and shared by every later one, so a page that never fails creates no
  // logger.
  static const LoggerPtr log = Zlog::logErrorsOnly();
  return log;
}

// Profile names are typed by the user. QLabel's default format guesses whether text is rich, so a
// name containing tags could be drawn as markup; plain text shows it exactly as typed.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The button has no text, so the tip doubles as the accessible name that a screen reader
// announces.
QToolButton* iconButton(MaterialGlyph glyph, const QString& tip, const QColor& color) {
  auto* button = new QToolButton();
  button->setIcon(QIcon(KitIcons::tinted(glyph, kIconSize, color)));
  button->setIconSize({kIconSize, kIconSize});
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

QLabel* sectionTitle(const QString& text) {
  auto* label = plainLabel(text);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setContentsMargins(4, 12, 4, 4);
  return label;
}

// Throws instead of returning null, so callers can use the result directly. Call it inside a try
// block: a missing worker then takes the same logged path as a failed request. The returned shared
// pointer also keeps the worker bridge alive until the awaited expression that uses it has
// finished.
std::shared_ptr<WorkerBridge> bridge() {
  std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
  if (!proc) throw WorkerBridgeError(QStringLiteral("no background worker"));
  return proc;
}

}  // namespace

// ---- card

ProfileCard::ProfileCard(const ChatProfileData& profile, bool isBuiltIn,
                         std::function<void()> onEdit, std::function<void()> onDelete,
                         QWidget* parent)
    : QWidget(parent), _name(plainLabel(profile.name)) {
  setObjectName(QStringLiteral("profile-card"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 8, 10);
  row->setSpacing(12);
  auto* leading = new QLabel();
  leading->setFixedSize(kLeadingSize, kLeadingSize);
  leading->setAlignment(Qt::AlignCenter);
  leading->setPixmap(KitIcons::tinted(isBuiltIn ? MaterialGlyph::lock : MaterialGlyph::person,
                                      kIconSize, KitTheme::color(ColorRole::onPrimaryContainer)));
  // The radius is half the side, 40 / 2 = 20, which turns the square label into a circle.
  leading->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(cssRgba(KitTheme::color(ColorRole::primaryContainer)))
                             .arg(kLeadingSize / 2));
  row->addWidget(leading);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  QFont nameFont = _name->font();
  nameFont.setWeight(QFont::DemiBold);
  _name->setFont(nameFont);
  texts->addWidget(_name);
  texts->addWidget(plainLabel(CCCData::comboLabelShort(profile.cccCombo)));
  row->addLayout(texts, 1);

  const QColor iconColor = KitTheme::color(ColorRole::onSurfaceVariant);
  // Both branches must set _edit: it has no default value in the class, and the connect below uses
  // it at once.
  if (isBuiltIn) {
    auto* chip = plainLabel(QStringLiteral("Built-in"));
    chip->setObjectName(QStringLiteral("profile-builtin-chip"));
    chip->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 2px 8px;")
            .arg(cssRgba(KitTheme::color(ColorRole::outline))));
    row->addWidget(chip, 0, Qt::AlignVCenter);
    _edit = iconButton(MaterialGlyph::edit, QStringLiteral("View / copy"), iconColor);
  } else {
    _edit = iconButton(MaterialGlyph::edit, QStringLiteral("Edit profile"), iconColor);
  }
  // The callback is copied into the connection, so it lives as long as the card does. An empty
  // callback is allowed and makes the button do nothing.
  connect(_edit, &QToolButton::clicked, this, [onEdit] {
    if (onEdit) onEdit();
  });
  row->addWidget(_edit);
  // Built-in cards skip this block, so _delete keeps its null default and deleteButton() returns
  // null for them.
  if (!isBuiltIn) {
    _delete = iconButton(MaterialGlyph::deleteOutline, QStringLiteral("Delete profile"),
                         KitTheme::color(ColorRole::error));
    connect(_delete, &QToolButton::clicked, this, [onDelete] {
      if (onDelete) onDelete();
    });
    row->addWidget(_delete);
  }
}

void ProfileCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerLow));
  // A pen 1 pixel wide is centred on the path. Moving each edge in by half a pixel puts the line
  // on whole pixels, so it stays sharp and is not cut off at the widget's border.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- overlay

ChatProfileEditorOverlay::ChatProfileEditorOverlay(ChatProfileData profile, bool isNew,
                                                   std::function<void()> onClose,
                                                   std::function<void(ChatProfileData)> onSave,
                                                   QWidget* parent)
    : QWidget(parent),
      _profile(std::move(profile)),
      _onClose(std::move(onClose)),
      _title(plainLabel(isNew ? QStringLiteral("New Profile") : QStringLiteral("Edit Profile"))),
      _cancel(new QPushButton(QStringLiteral("Cancel"))),
      _save(new QPushButton(QStringLiteral("Save"))) {
  setObjectName(QStringLiteral("chat-profile-editor-overlay"));
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(8, 8, 8, 12);
  column->setSpacing(8);
  auto* handle = new QFrame();
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  QFont titleFont = KitTheme::current().font(KitTheme::current().textTheme.titleLarge);
  _title->setFont(titleFont);
  column->addWidget(_title);
  auto* divider = new QFrame();
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);

  // The form works on its own copy, so _profile keeps the values the overlay was opened with. The
  // scroll area below takes ownership of the form, and _form only watches it.
  _form = new ChatProfileEditorFormW(_profile, true, true);
  auto* scroll = new QScrollArea();
  scroll->setWidget(_form);
  // The form follows the width of the viewport, which is why the horizontal scroll bar can be
  // switched off; only its height scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  for (QPushButton* b : {_cancel, _save}) {
    b->setMinimumHeight(kButtonHeight);
    buttons->addWidget(b, 1);
  }
  // Outlined beside filled: the theme's button roles, readable in every theme.
  _cancel->setFlat(true);
  column->addLayout(buttons);
  connect(_cancel, &QPushButton::clicked, this, [this] {
    if (_onClose) _onClose();
  });
  // The result is built at the moment of the click, so it holds the latest edits. The overlay does
  // not close itself here; that is left to whoever handles onSave.
  connect(_save, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] {
    if (onSave) onSave(_buildResult());
  });

  // The resize and mouse handlers use _sheet without a null check, so it has to be set before the
  // constructor ends and events can arrive.
  _sheet = new StyledSheetContainer(body, std::nullopt, this);
}

QWidget* ChatProfileEditorOverlay::panel() const {
  return _sheet;
}

ChatProfileData ChatProfileEditorOverlay::_buildResult() const {
  // The guarded pointer turns null if the form is destroyed first; the profile as it was opened is
  // returned then.
  if (!_form) return _profile;
  return _form->state().buildResult();
}

void ChatProfileEditorOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool dark = KitTheme::current().brightness == Brightness::dark;
  QColor backdrop(Qt::black);
  backdrop.setAlphaF(dark ? kDarkBackdrop : kLightBackdrop);
  painter.fillRect(rect(), backdrop);
}

// A press that a widget in the panel ignores travels up to this handler, so the position has to be
// tested. The handler does not pass the event to the base class, which would ignore it; it stays
// accepted and never reaches the page underneath.
void ChatProfileEditorOverlay::mousePressEvent(QMouseEvent* event) {
  // Presses inside the panel stay with the panel's own widgets.
  if (_sheet->geometry().contains(event->position().toPoint())) return;
  if (_onClose) _onClose();
}

// Centres the panel and rests it on the bottom edge. The height is the smaller of 88% of the whole
// window and the overlay's height less 20. With a window 1000 high and an overlay 950 high that is
// min(880, 930) = 880, placed at y = 70; with an overlay 800 high it is min(880, 780) = 780, at y
// = 20. The inner max calls keep a very small overlay from giving a negative size.
void ChatProfileEditorOverlay::resizeEvent(QResizeEvent*) {
  const int width =
      std::max(0, std::min(this->width() - 2 * kSideMargin, StyledSheetContainer::kMaxWidth));
  const int height = std::min(static_cast<int>(kMaxHeightShare * window()->height()),
                              std::max(0, this->height() - 20));
  _sheet->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

// ---- page

QString ChatProfilesPage::_nextCopyName(const QString& name, const QStringList& taken) {
  // The suffix is repeated, not counted up: for "Fast" with "Fast 2" already taken, the result is
  // "Fast 2 2". The comparison is case-sensitive, and the plain name is never returned, even if it
  // is free.
  QString candidate = name + QStringLiteral(" 2");
  while (taken.contains(candidate)) candidate += QStringLiteral(" 2");
  return candidate;
}

ChatProfilesPage::ChatProfilesPage(bool showClose, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _onClose(std::move(onClose)),
      _scroll(new QScrollArea(this)),
      _userSection(new QVBoxLayout()),
      _builtInSection(new QVBoxLayout()),
      _empty(plainLabel(QStringLiteral("No custom profiles yet.\nTap + to create one."))),
      _fab(new QToolButton(this)) {
  setObjectName(QStringLiteral("chat-profiles-page"));
  setAutoFillBackground(true);
  auto* title = plainLabel(QStringLiteral("Chat Profiles"));
  QList<QWidget*> actions;
  if (showClose) {
    _close = DesktopAwareAppBar::actionButton(MaterialGlyph::close, QStringLiteral("Close"));
    _close->setIconSize({kIconSize, kIconSize});
    connect(_close, &QToolButton::clicked, this, [this] {
      if (_onClose) _onClose();
    });
    actions << _close;
  }
  auto* bar = new DesktopAwareAppBar(title, actions, this);

  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  // Room at the end so that the button never covers the last card.
  column->setContentsMargins(12, 8, 12, kFabSize + 2 * kFabMargin);
  // The bottom margin set above is 56 + 2 × 16 = 88, while the button reaches 72 up from the
  // page's bottom edge, so 16 stay free above it when the list is scrolled to its end.
  column->setSpacing(8);
  column->addWidget(sectionTitle(QStringLiteral("My profiles")));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setContentsMargins(0, 16, 0, 16);
  column->addWidget(_empty);
  column->addLayout(_userSection);
  column->addWidget(sectionTitle(QStringLiteral("Built-in profiles")));
  column->addLayout(_builtInSection);
  column->addStretch(1);
  for (QVBoxLayout* section : {_userSection, _builtInSection}) section->setSpacing(8);
  _scroll->setWidget(body);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_scroll, 1);

  _fab->setObjectName(QStringLiteral("chat-profiles-new"));
  _fab->setIcon(KitIcons::inkedOn(MaterialGlyph::add, ColorRole::onPrimary, ColorRole::primary));
  _fab->setIconSize({kIconSize, kIconSize});
  _fab->setFixedSize(kFabSize, kFabSize);
  _fab->setToolTip(QStringLiteral("New Profile"));
  _fab->setAccessibleName(QStringLiteral("New Profile"));
  _fab->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                     "border-radius: 16px; }")
                          .arg(cssRgba(KitTheme::color(ColorRole::primary))));
  connect(_fab, &QToolButton::clicked, this,
          [this] { _openEditor(ChatProfileData::blank(), true); });

  // The built-in profiles need no worker, so they are drawn at once. The user's cards follow when
  // the load finishes, and until then the empty text is visible.
  _builtIn = ChatProfileDefaults::allBuiltIn();
  _redraw();
  _loadProfiles(this);
}

// Static with a guarded pointer because the page may be destroyed while the worker answers; a
// plain `this` would dangle after the wait. The task starts running when called, so callers may
// drop it or await it.
QCoro::Task<> ChatProfilesPage::_loadProfiles(QPointer<ChatProfilesPage> self) {
  if (!self) co_return;
  self->_builtIn = ChatProfileDefaults::allBuiltIn();
  try {
    QList<ChatProfileData> user = co_await bridge()->getUserChatProfiles();
    // Must come right after the wait and before any member is touched.
    if (!self) co_return;
    self->_user = std::move(user);
    self->_redraw();
  } catch (const std::exception& e) {
    // The user list is replaced only after a successful answer, so on failure the cards already
    // shown stay in place.
    errorLog()->error(QStringLiteral("[ChatProfilesPage] load error: ") + errorText(e));
  }
}

void ChatProfilesPage::_redraw() {
  // Deleting a card also takes it out of its layout. It happens immediately, so this must not be
  // called directly from a card's own button signal, and card pointers obtained earlier are
  // invalid afterwards.
  for (ProfileCard* card : _userCards + _builtInCards) delete card;
  _userCards.clear();
  _builtInCards.clear();
  QPointer<ChatProfilesPage> self = this;
  for (const ChatProfileData& profile : _user) {
    // Editing runs at once and the card cannot outlive the page, so `this` is enough there.
    // Deleting waits for a dialog and the worker, so it gets the guarded pointer. Both hold their
    // own copy of the profile, which a reload of _user cannot change.
    auto* card = new ProfileCard(
        profile, false, [this, profile] { _openEditor(profile); },
        [self, profile] { _deleteProfile(self, profile); });
    _userSection->addWidget(card);
    _userCards << card;
  }
  _empty->setVisible(_user.isEmpty());
  for (const std::shared_ptr<ChatProfileData>& profile : _builtIn) {
    const ChatProfileData copy = *profile;
    // Built-in profiles open as a new copy, never under their own id. The empty delete callback is
    // not used, since such a card has no delete button.
    auto* card = new ProfileCard(copy, true, [this, copy] { _openCopyEditor(copy); }, {});
    _builtInSection->addWidget(card);
    _builtInCards << card;
  }
  _place();
}

void ChatProfilesPage::_openEditor(ChatProfileData profile, bool isNew) {
  // One editor at most: an overlay still open is dropped with its edits before _overlay points to
  // the new one.
  if (_overlay) _overlay->deleteLater();
  _editorIsNew = isNew;
  QPointer<ChatProfilesPage> self = this;
  _overlay = new ChatProfileEditorOverlay(
      std::move(profile), isNew, [this] { _closeEditorOverlay(); },
      [self, isNew](ChatProfileData edited) { _saveFromOverlay(self, std::move(edited), isNew); },
      this);
  // The new overlay needs its geometry now, as no resize of the page is due. It also needs an
  // explicit show, because a child added to a visible parent starts hidden.
  _place();
  _overlay->show();
}

void ChatProfilesPage::_openCopyEditor(const ChatProfileData& builtIn) {
  // Names from both lists count as taken, so the suggestion differs from all profiles loaded so
  // far. The user can still change it in the form.
  QStringList taken;
  for (const auto& p : _builtIn) taken << p->name;
  for (const auto& p : _user) taken << p.name;
  ChatProfileData copy = builtIn.copyWith();
  // The copy must not carry the built-in's id. It stays without one until it is saved as new, when
  // an id and fresh times are assigned.
  copy.id.clear();
  copy.name = _nextCopyName(builtIn.name, taken);
  copy.isBuiltIn = false;
  const qint64 now = UiRuntime::clock().nowMs();
  copy.createdAt = now;
  copy.updatedAt = now;
  _openEditor(std::move(copy), true);
}

void ChatProfilesPage::_closeEditorOverlay() {
  if (!_overlay) return;
  // Not at once: the overlay's own button may be what asked.
  _overlay->hide();
  _overlay->deleteLater();
  // Cleared at once, since the object lives on until the event loop deletes it; a second close
  // call then returns early and _place leaves the old overlay alone.
  _overlay = nullptr;
}

QCoro::Task<> ChatProfilesPage::_saveFromOverlay(QPointer<ChatProfilesPage> self,
                                                 ChatProfileData edited, bool isNew) {
  const qint64 now = UiRuntime::clock().nowMs();
  ChatProfileData profile = edited.copyWith();
  profile.isBuiltIn = false;
  profile.updatedAt = now;
  // A new profile gets its id from the clock in milliseconds, for example "user_1700000000000". An
  // existing one keeps its id and creation time, and only updatedAt moves.
  if (isNew) {
    profile.id = QStringLiteral("user_") + QString::number(now);
    profile.createdAt = now;
  }
  try {
    co_await bridge()->saveChatProfile(profile);
  } catch (const std::exception& e) {
    errorLog()->error(QStringLiteral("[ChatProfilesPage] save error: ") + errorText(e));
  }
  // Placed after the try block because C++ does not allow co_await inside a catch handler. The
  // page may vanish during this wait too, hence the test before closing.
  co_await _loadProfiles(self);
  if (self) self->_closeEditorOverlay();
}

QCoro::Task<> ChatProfilesPage::_deleteProfile(QPointer<ChatProfilesPage> self,
                                               ChatProfileData profile) {
  if (!self) co_return;
  const bool yes = co_await StdWidgetz::showNoYesDialog(
      self,
      QStringLiteral("Delete \"") + profile.name + QStringLiteral("\"? This cannot be undone."),
      QStringLiteral("Cancel"), QStringLiteral("Delete profile?"), QStringLiteral("Delete"));
  // Declining ends here, before the worker is asked or anything is reloaded.
  if (!yes) co_return;
  try {
    // The worker is given only the id; the name served the question in the dialog.
    co_await bridge()->deleteChatProfile(profile.id);
  } catch (const std::exception& e) {
    errorLog()->error(QStringLiteral("[ChatProfilesPage] delete error: ") + errorText(e));
  }
  co_await _loadProfiles(self);
}

void ChatProfilesPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _place();
}

void ChatProfilesPage::_place() {
  // Positions the button by hand, as it belongs to no layout: on a page of 400 by 600 it goes to
  // (328, 528). Raising the button first and the overlay second keeps the button above the list
  // but under an open editor, so that order matters.
  _fab->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
  _fab->raise();
  if (_overlay) {
    _overlay->setGeometry(rect());
    _overlay->raise();
  }
}

}  // namespace tzm
