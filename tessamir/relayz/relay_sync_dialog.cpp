/*
 * Fills a modal with the relays that are still syncing and keeps that list current. The
 * constructor lays out title, body and OK button once, and rebuild() then empties and refills only
 * the body, first directly and later on each change signal from AppState. The sync map is read
 * afresh on every rebuild, so the widget holds no copy that could go stale. With an empty map the
 * body gets a single line and a zero-delay timer closes the route through closeModalOf(), the same
 * exit the OK button takes.
 */
#include "tessamir/relayz/relay_sync_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tzm_loading_animations/loading_animations.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

namespace {

// Plain text format stops Qt from guessing that a string is rich text and interpreting tags in it.
QLabel* textLabel(const QString& text, QWidget* parent, const TextStyle& style,
                  const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(KitTheme::current().font(style));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
  return label;
}

}  // namespace

RelaySyncDialog::RelaySyncDialog(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("relaySyncDialog"));
  // paintEvent() fills only a rounded rectangle, so the corners outside it have to stay
  // see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(16);

  auto* title = new QHBoxLayout();
  title->setSpacing(12);
  QWidget* dots =
      LoadingAnimations::stretchedDots(theme.color(ColorRole::primary), kTitleDotsSize, this);
  dots->setFixedSize(kTitleDotsSize, kTitleDotsSize);
  title->addWidget(dots);
  // A copy of the theme's style, so that the size set next stays local to this title.
  TextStyle titleStyle = theme.textTheme.headlineMedium;
  titleStyle.fontSize = 24;
  QLabel* titleText = textLabel(QStringLiteral("Syncing Messages"), this, titleStyle,
                                theme.color(ColorRole::onSurface));
  titleText->setObjectName(QStringLiteral("title"));
  title->addWidget(titleText, 1);
  layout->addLayout(title);

  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("body"));
  _body->setMaximumWidth(kMaxBodyWidth);
  _bodyLayout = new QVBoxLayout(_body);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  _bodyLayout->setSpacing(0);
  layout->addWidget(_body);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setFlat(true);
  ok->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                   "none; padding: 10px 12px; }")
                        .arg(cssRgba(theme.color(ColorRole::primary))));
  connect(ok, &QPushButton::clicked, this, [this] { closeModalOf(this); });
  actions->addWidget(ok);
  layout->addLayout(actions);
  setMinimumWidth(280);

  // Without an AppState there is no signal to follow, and rebuild() then treats the map as empty.
  // With `this` as receiver, the connection ends when the dialog is destroyed.
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            &RelaySyncDialog::rebuild);
  }
  rebuild();
}

// The constructor has already run rebuild() before the route is pushed. On an empty map the
// closing timer is therefore requested first, which is why the close has to be deferred and cannot
// be a direct call in rebuild().
RouteResult RelaySyncDialog::show(QWidget* context) {
  return pushModalFor(context, new RelaySyncDialog(), {.kind = RouteKind::dialog});
}

void RelaySyncDialog::rebuild() {
  // takeAt() only detaches an item, so both the widget and its layout item are deleted here. The
  // delete is immediate because rowTexts() searches the children of _body, and rows waiting for a
  // deferred delete would still be found beside the new ones.
  while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const TzmTheme& theme = KitTheme::current();
  const QMap<qint64, qint64> syncing =
      AppState::exists() ? AppState::instance().syncingRelays : QMap<qint64, qint64>();
  if (syncing.isEmpty()) {
    QLabel* done = textLabel(QStringLiteral("All relays synced"), _body, theme.textTheme.bodyMedium,
                             theme.color(ColorRole::onSurface));
    done->setObjectName(QStringLiteral("row"));
    _bodyLayout->addWidget(done);
    // Once the frame is drawn, close this dialog's own route; a dialog already closed (its "OK"
    // pressed meanwhile) is gone, and the timer with it.
    uiSingleShot(std::chrono::milliseconds(0), this, [this] { closeModalOf(this); });
    adjustSize();
    return;
  }
  // QMap iterates by ascending key, so rows are ordered by relay id and not by when a sync began:
  // entries 9 and then 4 come out as 4, 9.
  for (auto it = syncing.cbegin(); it != syncing.cend(); ++it) {
    const auto relay = ConnectionStateUI::instance().getRelayById(it.key());
    const QString name =
        relay ? relay->relayData->name : QStringLiteral("Relay ") + QString::number(it.key());
    auto* row = new QWidget(_body);
    row->setObjectName(QStringLiteral("row"));
    row->setMinimumHeight(40);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    auto* icon = new QLabel(row);
    QPixmap pixmap(24, 24);
    // A new pixmap has undefined content, so it is cleared before the glyph is painted over it.
    pixmap.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is handed to the label.
      QPainter p(&pixmap);
      KitIcons::paintTinted(p, KitIcons::glyph(MaterialGlyph::cloudSync), pixmap.rect(),
                            theme.color(ColorRole::primary));
    }
    icon->setPixmap(pixmap);
    line->addWidget(icon);
    auto* nameLabel = new ElidedLabel(name, row);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setFont(theme.font(theme.textTheme.bodyLarge));
    // The name takes the stretch, so a long one is shortened while the count keeps its width.
    line->addWidget(nameLabel, 1);
    QLabel* count = textLabel(QString::number(it.value()) + QStringLiteral(" msgs"), row,
                              theme.textTheme.bodyMedium, theme.color(ColorRole::onSurfaceVariant));
    count->setObjectName(QStringLiteral("count"));
    line->addWidget(count);
    _bodyLayout->addWidget(row);
  }
  // The body has just gained or lost rows, so the dialog is fitted to its new content.
  adjustSize();
}

// Finds the rows by the object names that rebuild() sets, so "row", "name" and "count" have to
// change in both places together. Children come back in creation order, which is also the order in
// the layout.
QStringList RelaySyncDialog::rowTexts() const {
  QStringList out;
  for (QWidget* row :
       _body->findChildren<QWidget*>(QStringLiteral("row"), Qt::FindDirectChildrenOnly)) {
    // The "All relays synced" line is itself a QLabel named "row", while a relay's row is a plain
    // QWidget; the cast tells them apart.
    if (auto* label = qobject_cast<QLabel*>(row)) {
      out << label->text();
      continue;
    }
    // fullText() gives the whole name even when the label shows it shortened.
    out << row->findChild<ElidedLabel*>(QStringLiteral("name"))->fullText() + QLatin1Char('\t') +
               row->findChild<QLabel*>(QStringLiteral("count"))->text();
  }
  return out;
}

void RelaySyncDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

}  // namespace tzm
