/*
 * Shows the release notes in a modal window and remembers that the user has confirmed them. show()
 * builds and sizes the dialog, pushes it and waits until it closes; the constructor fills it from
 * the fixed list in entries(). The "Got it!" button stores the current notes version in the
 * preferences, and shouldShowChangeLog() later compares against that value. show() does not ask
 * this question itself, so a caller that wants the notes once per version has to ask first.
 */
#include "tessamir/dialogs/change_log_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kRadius = 28;
// Room the dialog keeps from the window's edges.
constexpr int kInset = 40;
// Used for the layout's margins and again in show(), where it is added on both sides so that the
// size limits apply to the content within.
constexpr int kPadding = 24;

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The dialog shows it in this order, newest first. A new entry alone does not bring the
// dialog back: that depends on AppInitPrefs::kChangeLogVersion.
const QList<ChangeLogDialog::VersionEntry>& ChangeLogDialog::entries() {
  static const QList<VersionEntry> list = {
      {QStringLiteral("2025.11.30"),
       {QStringLiteral("✨ Create channel wizard improvements"),
        QStringLiteral("✨ New share channel dialog using invite codes"),
        QStringLiteral("✨ New import channel dialog"),
        QStringLiteral("✨ New global relay with open access for sharing"),
        QStringLiteral("✨ Chat message support for text selection and copy/paste"),
        QStringLiteral("✨ Global relay created for channel invites and sharing"),
        QStringLiteral("🎨 More theming improvements"),
        QStringLiteral("🔧 Connect/disconnect relay improvements"),
        QStringLiteral("🛠️ Bug fixes and stability improvements")}},
      {QStringLiteral("2025.10.18"),
       {QStringLiteral("✨ New create channel wizard"),
        QStringLiteral("✨ New app notifications for total new messages being received from relay"),
        QStringLiteral("✨ Notifications for new messages, 5 min intervals"),
        QStringLiteral("✨ Relay aliases for new messages notifications"),
        QStringLiteral("✨ Chat message support for action text (links, emails, phones)"),
        QStringLiteral("✨ Relay Notify Broker created to relay notifications"),
        QStringLiteral("🎨 More theming improvements"),
        QStringLiteral("🔧 Connect/disconnect relay improvements"),
        QStringLiteral("🛠️ Bug fixes and stability improvements")}},
      {QStringLiteral("2025.10.07"),
       {QStringLiteral("✨ Chat messages now support clickable links"),
        QStringLiteral("✨ Notification permission prompt on first launch"),
        QStringLiteral("✨ Long press relay for context menu"),
        QStringLiteral("✨ Beta test channels added for bot testing"),
        QStringLiteral("🎉 First change log modal implementation"),
        QStringLiteral("🔧 Improved app initialization flow"),
        QStringLiteral("🎨 More theming improvements"),
        QStringLiteral("🛠️ Bug fixes and stability improvements")}},
      {QStringLiteral("2025.10.01"),
       {QStringLiteral("🚀 Major performance improvements"),
        QStringLiteral("🐛 Fixed connection state handling"),
        QStringLiteral("📱 Better mobile responsiveness"),
        QStringLiteral("🔒 Enhanced security features")}},
  };
  return list;
}

ChangeLogDialog::ChangeLogDialog(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("change-log-dialog"));
  // paintEvent() draws a rounded surface; without this attribute the corners outside it would not
  // be transparent.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(16);

  auto* title = new QHBoxLayout();
  title->setSpacing(12);
  title->addWidget(
      KitLabels::glyph(MaterialGlyph::update, 24, scheme.color(ColorRole::primary), this));
  title->addWidget(KitLabels::text(QStringLiteral("What's New"), this,
                                   KitLabels::sized(theme.textTheme.headlineMedium, 24),
                                   scheme.color(ColorRole::onSurface)),
                   1);
  layout->addLayout(title);

  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("change-log-body"));
  // The selector names this one widget, so the transparent background does not spread to the
  // labels and dividers inside it.
  content->setStyleSheet(QStringLiteral("#change-log-body { background: transparent; }"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Dividers stand between entries only, so four versions get three lines and none above the
  // first.
  bool first = true;
  for (const VersionEntry& entry : entries()) {
    if (!first) {
      auto* divider = new QFrame(content);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                 .arg(cssRgba(scheme.color(ColorRole::outlineVariant))));
      column->addWidget(divider);
    }
    first = false;
    column->addWidget(_buildVersionEntry(entry));
  }
  // Takes up spare height, so a short list stays at the top instead of being spread out.
  column->addStretch(1);
  QScrollArea* scroll = SheetScrollBody::wrap(content, this);
  scroll->setObjectName(QStringLiteral("change-log-scroll"));
  scroll->viewport()->setObjectName(QStringLiteral("change-log-viewport"));
  // The viewport paints its own background by default and would cover the surface drawn by
  // paintEvent().
  scroll->viewport()->setStyleSheet(
      QStringLiteral("#change-log-viewport { background: transparent; }"));
  // The list alone gets a stretch here, so it takes or gives up height while the title and button
  // rows keep theirs.
  layout->addWidget(scroll, 1);

  _gotIt = new QPushButton(QStringLiteral("Got it!"), this);
  _gotIt->setObjectName(QStringLiteral("change-log-got-it"));
  _gotIt->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                       "border-radius: 18px; padding: 9px 24px; }")
                            .arg(cssRgba(scheme.color(ColorRole::onPrimary)),
                                 cssRgba(scheme.color(ColorRole::primary))));
  connect(_gotIt, &QPushButton::clicked, this, [this] { _acknowledge(); });
  layout->addWidget(_gotIt);
}

// The returned box has no parent yet; adding it to the constructor's column hands it to the
// content widget, which then deletes it.
QWidget* ChangeLogDialog::_buildVersionEntry(const VersionEntry& entry) {
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("change-log-version"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(KitLabels::text(QStringLiteral("Version ") + entry.version, box,
                                    KitLabels::bold(theme.textTheme.titleMedium),
                                    scheme.color(ColorRole::primary)));
  const TextStyle body = theme.textTheme.bodyMedium;
  for (const QString& item : entry.items) {
    // Created empty because the conversion to rich text needs the label's final font, which exists
    // only once the label does.
    QLabel* row = KitLabels::text(QString(), box, body, scheme.color(ColorRole::onSurface));
    row->setObjectName(QStringLiteral("change-log-item"));
    row->setWordWrap(true);
    // Rich text only to give each emoji the colour face first; every piece is escaped.
    row->setTextFormat(Qt::RichText);
    row->setText(EmojiText::toRichText(QStringLiteral("• ") + item, row->font()));
    // Keeps the plain item text at hand, since text() now returns markup with the bullet in it.
    row->setProperty("itemText", item);
    column->addWidget(row);
  }
  return box;
}

// Stores first and closes afterwards. The guarded pointer covers the case that the dialog is gone
// by the time it should be closed.
void ChangeLogDialog::_acknowledge() {
  QPointer<ChangeLogDialog> self = this;
  try {
    AppInitPrefs& prefs = AppInitPrefs::instance();
    prefs.init();
    prefs.setLastShownChangeLogVersion();
  } catch (const std::exception& e) {
    // The dialog closes anyway: it comes again at the next occasion.
    Zlog::log()->error(QStringLiteral("[ChangeLogDialog] version not stored: ") +
                       QString::fromUtf8(e.what()));
  }
  if (self) closeModalOf(self);
}

// True whenever the stored version differs from the current one, in either direction. With nothing
// stored the optional is empty and compares unequal, so a first start also counts as not yet
// shown.
QCoro::Task<bool> ChangeLogDialog::shouldShowChangeLog() {
  AppInitPrefs& prefs = AppInitPrefs::instance();
  prefs.init();
  const std::optional<QString> last = prefs.getLastShownChangeLogVersion();
  co_return last != QString::fromLatin1(AppInitPrefs::kChangeLogVersion);
}

QCoro::Task<> ChangeLogDialog::show(QWidget* context) {
  auto* dialog = new ChangeLogDialog();
  // Without media data no fixed size is set and the layout decides.
  if (const std::optional<MediaQueryData> media = MediaQuery::of(context)) {
    const int width = std::min(media->size.width() - 2 * kInset, kMaxWidth + 2 * kPadding);
    // The lower bound wins over the inset: a window 250 wide leaves 250 - 80 = 170, and the dialog
    // still gets 200.
    dialog->setFixedWidth(std::max(width, 200));
    // The title and button rows come on top of the list's share of the screen.
    const int list = static_cast<int>(media->size.height() * kHeightShare);
    // The list's share grows by 48 for the padding and 100 for the two rows, but is capped at the
    // window height less 80. For a window 600 high the cap is 520; the cap itself never falls
    // below 200.
    dialog->setFixedHeight(
        std::min(list + 2 * kPadding + 100, std::max(media->size.height() - 2 * kInset, 200)));
  }
  const RouteResult result = pushModalFor(context, dialog, {.kind = RouteKind::dialog});
  // Waits for the route to end and drops its value, so the caller learns that the dialog closed
  // but not how.
  co_await result;
}

void ChangeLogDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The surface colour is read at each paint, whereas the divider and button styles take theirs
  // once in the constructor.
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

}  // namespace tzm
