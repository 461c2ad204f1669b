/*
 * Builds the read-only details of a pool as one column: a bordered mode panel, a relays heading
 * with a hint toggle, and a scrolling box of relay rows. The pooldetails helpers settle whether
 * the pool is online, what order the relays take and how small labels look, and the dropdown and
 * popup views use some of them too. RelayPoolDetailsContent keeps the pool and a hint flag;
 * toggleHint flips the flag and rebuild throws the column away and builds it again from the pool
 * and the registry. Rows are later found by object name, so the names set while building are
 * relied on by rowNames.
 */
#include "tessamir/relayz/relay_pool_details.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/relayz/relay_pool_details_parts.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace pooldetails {

// Stops at the first connected relay. An id the registry does not know is skipped, so a pool with
// no ids, or only unknown ones, counts as offline.
bool isRelayPoolOnline(const RelayPoolUI& pool) {
  for (qint64 dbid : pool.relayPoolData->relayDbIdList) {
    const auto relay = ConnectionStateUI::instance().getRelayById(dbid);
    if (relay && relay->connState == RelayConnectionStatus::connected) return true;
  }
  return false;
}

QString modeLabel(RelayMode mode) {
  switch (mode) {
    case RelayMode::single:
      return QStringLiteral("Single - Use one relay");
    case RelayMode::mirror:
      return QStringLiteral("Mirror - Send to all");
    case RelayMode::multi:
      return QStringLiteral("Multi - Multiple relays");
    case RelayMode::split:
      return QStringLiteral("Split - Distribute load");
    case RelayMode::backup:
      return QStringLiteral("Backup - Failover relay");
    case RelayMode::random:
      return QStringLiteral("Random - Random relay");
  }
  // Reached for a value that has no case above; the label is then empty text.
  return {};
}

QList<qint64> relayOrder(const RelayPoolUI& pool) {
  const RelayPoolData& data = *pool.relayPoolData;
  // What counts is that a priority list is present: it is returned as it stands, and the registry
  // is not asked.
  if (data.relayModeData && data.relayModeData->relayDbIdPriorityList) {
    return *data.relayModeData->relayDbIdPriorityList;
  }
  // Each name is looked up once here, so the sort does not query the registry on every comparison.
  // With ids 7 (Beta), 9 (unknown) and 4 (Alpha) the pairs sort to the order 9, 4, 7.
  QList<std::pair<QString, qint64>> named;
  for (qint64 dbid : data.relayDbIdList) {
    const auto relay = ConnectionStateUI::instance().getRelayById(dbid);
    named.append({relay ? relay->relayData->name : QString(), dbid});
  }
  // Only names are compared, so the stable sort keeps relays of equal name, and several unknown
  // ones, in the order of relayDbIdList. The comparison is by character code: Zeta comes before
  // alpha.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<qint64> order;
  for (const auto& [name, dbid] : named) order.append(dbid);
  return order;
}

QLabel* glyphLabel(QWidget* parent, MaterialGlyph glyph, int size, const QColor& color) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  label->setPixmap(KitIcons::tinted(glyph, size, color));
  // A pixmap cannot be asked which glyph it shows, so the glyph is kept beside it. Code that swaps
  // the pixmap later has to set this property as well, as the dropdown's toggle does.
  label->setProperty("glyph", static_cast<int>(glyph));
  return label;
}

QLabel* plainLabel(const QString& text, QWidget* parent, TextStyle style, const QColor& color) {
  auto* label = new QLabel(text, parent);
  // QLabel guesses the format by default and would render text that looks like HTML as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(KitTheme::current().font(style));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
  return label;
}

// Call this only from the widget's own paintEvent, because Qt lets a QPainter open on a widget
// only while it is being painted.
void paintBorder(QWidget* widget, int radius) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
  painter.setBrush(Qt::NoBrush);
  // A 1 px pen is centred on its path, so the path is drawn half a pixel inside the edge. A 100 x
  // 40 widget gets a path from 0.5 to 99.5 across and 0.5 to 39.5 down; on the bare rect half of
  // the stroke would be cut off.
  painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace pooldetails

namespace {

using namespace pooldetails;

class BorderedPanel : public QFrame {
 public:
  BorderedPanel(int radius, QWidget* parent) : QFrame(parent), _radius(radius) {}

 protected:
  // The base paintEvent is not called, so a frame shape set on this QFrame would not be drawn.
  void paintEvent(QPaintEvent*) override { paintBorder(this, _radius); }

 private:
  int _radius;
};

// Gives a row even for an id the registry does not know. A known relay gets its state icon, name
// and endpoint; an unknown one gets a single line in the error colour, such as "Relay 7 not
// found", so a stale id stays visible in the list.
QWidget* relayRow(QWidget* parent, qint64 dbid) {
  const TzmTheme& theme = KitTheme::current();
  const auto relay = ConnectionStateUI::instance().getRelayById(dbid);
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("relayRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 8, 12, 8);
  line->setSpacing(12);
  const RelayStatusIcon icon =
      RelayStatusIcon::of(relay ? relay->connState : RelayConnectionStatus::unknown);
  if (relay) {
    QLabel* status = glyphLabel(row, icon.glyph, 20, theme.color(icon.color));
    status->setObjectName(QStringLiteral("connectionIcon"));
    line->addWidget(status, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  TextStyle nameStyle = theme.textTheme.bodyMedium;
  nameStyle.fontWeight = 500;
  auto* name = new ElidedLabel(
      relay ? relay->relayData->name
            : QStringLiteral("Relay ") + QString::number(dbid) + QStringLiteral(" not found"),
      row);
  name->setObjectName(QStringLiteral("name"));
  name->setFont(theme.font(nameStyle));
  name->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }")
          .arg(cssRgba(theme.color(relay ? ColorRole::onSurface : ColorRole::error))));
  texts->addWidget(name);
  if (relay) {
    TextStyle small = theme.textTheme.bodyMedium;
    small.fontSize = 12;
    auto* endpoint = new ElidedLabel(relay->relayData->toStringShort(), row);
    endpoint->setObjectName(QStringLiteral("endpoint"));
    endpoint->setFont(theme.font(small));
    endpoint->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                                .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
    texts->addWidget(endpoint);
  }
  line->addLayout(texts, 1);
  return row;
}

}  // namespace

// The outer layout is made once and stays for the widget's life; rebuild only swaps what is in it,
// so it has to exist before the call below.
RelayPoolDetailsContent::RelayPoolDetailsContent(RelayPoolUI pool, QWidget* parent)
    : QWidget(parent), _pool(std::move(pool)), _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("relayPoolDetails"));
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  rebuild();
}

// The clicked button is itself replaced by the rebuild, so pointers taken earlier from
// hintButton() or relayBox() have to be fetched again.
void RelayPoolDetailsContent::toggleHint() {
  _hint = !_hint;
  rebuild();
}

void RelayPoolDetailsContent::rebuild() {
  // takeAt passes ownership of the item to the caller, hence the delete at the end of each round.
  // Spacers are items without a widget.
  while (QLayoutItem* item = _layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The widget remains a child until the event loop deletes it, so it is hidden at once to
      // keep it from showing together with the new column.
      w->hide();
      w->deleteLater();  // the hint button's own click may be running
    }
    delete item;
  }
  // Both old widgets are now waiting to be deleted, so the accessors must not hand them out. With
  // no relays the box pointer stays null until a later rebuild.
  _box = nullptr;
  _hintButton = nullptr;
  const TzmTheme& theme = KitTheme::current();
  const RelayPoolData& data = *_pool.relayPoolData;
  const bool online = isRelayPoolOnline(_pool);

  // Mode panel.
  auto* mode = new BorderedPanel(12, this);
  mode->setObjectName(QStringLiteral("modePanel"));
  auto* modeLayout = new QVBoxLayout(mode);
  modeLayout->setContentsMargins(12, 12, 12, 12);
  modeLayout->setSpacing(8);
  auto* modeTitle = new QHBoxLayout();
  modeTitle->setSpacing(8);
  QLabel* antenna =
      glyphLabel(mode, MaterialGlyph::settingsInputAntenna, 20,
                 theme.color(online ? ColorRole::primary : ColorRole::onSurfaceVariant));
  antenna->setObjectName(QStringLiteral("onlineIcon"));
  antenna->setProperty("online", online);
  modeTitle->addWidget(antenna);
  TextStyle caption = theme.textTheme.titleSmall;
  modeTitle->addWidget(plainLabel(QStringLiteral("Relay Mode"), mode, caption,
                                  theme.color(ColorRole::onSurfaceVariant)),
                       1);
  modeLayout->addLayout(modeTitle);
  QLabel* modeText = plainLabel(modeLabel(data.relayMode), mode, theme.textTheme.bodyLarge,
                                theme.color(ColorRole::onSurface));
  modeText->setObjectName(QStringLiteral("mode"));
  modeLayout->addWidget(modeText);
  _layout->addWidget(mode);
  _layout->addSpacing(24);

  // Relays heading with the priority hint.
  auto* heading = new QWidget(this);
  auto* headingLayout = new QHBoxLayout(heading);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  TextStyle bold = theme.textTheme.titleMedium;
  bold.fontWeight = 700;
  QLabel* count = plainLabel(
      QStringLiteral("Relays (") + QString::number(data.relayDbIdList.size()) + QLatin1Char(')'),
      heading, bold, theme.color(ColorRole::primary));
  count->setObjectName(QStringLiteral("relaysHeading"));
  headingLayout->addWidget(count, 1);
  _hintButton = new QToolButton(heading);
  _hintButton->setObjectName(QStringLiteral("hintButton"));
  _hintButton->setAutoRaise(true);
  _hintButton->setIconSize(QSize(20, 20));
  _hintButton->setIcon(QIcon(
      KitIcons::tinted(MaterialGlyph::infoOutline, 20,
                       theme.color(_hint ? ColorRole::primary : ColorRole::onSurfaceVariant))));
  // The button is new on every rebuild and is connected anew; the old connection ends with the old
  // button.
  connect(_hintButton, &QToolButton::clicked, this, &RelayPoolDetailsContent::toggleHint);
  headingLayout->addWidget(_hintButton);
  _layout->addWidget(heading);
  if (_hint) {
    TextStyle italic = theme.textTheme.bodyMedium;
    italic.fontSize = 12;
    QLabel* hint = plainLabel(QStringLiteral("List is ordered by priority"), this, italic,
                              theme.color(ColorRole::onSurfaceVariant));
    // The font is read back from the label so that the style plainLabel applied is kept and only
    // the slant changes.
    QFont font = hint->font();
    font.setItalic(true);
    hint->setFont(font);
    hint->setObjectName(QStringLiteral("hint"));
    _layout->addWidget(hint);
  }
  _layout->addSpacing(8);

  // Returning here leaves _box null, which rowNames answers with an empty list.
  if (data.relayDbIdList.isEmpty()) {
    QLabel* none = plainLabel(QStringLiteral("No relays assigned"), this,
                              theme.textTheme.bodyMedium, theme.color(ColorRole::onSurfaceVariant));
    none->setObjectName(QStringLiteral("noRelays"));
    _layout->addWidget(none);
    return;
  }

  // The relay box: grows with its rows up to 350, then scrolls.
  auto* rows = new QWidget();
  rows->setObjectName(QStringLiteral("relayRows"));
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  const QList<qint64> order = relayOrder(_pool);
  for (qsizetype i = 0; i < order.size(); ++i) {
    rowsLayout->addWidget(relayRow(rows, order.at(i)));
    // Lines go between rows only: three relays get two dividers.
    if (i + 1 < order.size()) {
      auto* divider = new QFrame(rows);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("QFrame { background: %1; }")
                                 .arg(cssRgba(theme.color(ColorRole::outlineVariant))));
      rowsLayout->addWidget(divider);
    }
  }
  _box = new QScrollArea(this);
  _box->setObjectName(QStringLiteral("relayBox"));
  _box->setFrameShape(QFrame::NoFrame);
  // The rows follow the viewport's width, so with the horizontal bar off a long name has to be
  // shortened within the row instead of widening the box.
  _box->setWidgetResizable(true);
  _box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _box->setStyleSheet(QStringLiteral("QScrollArea#relayBox { background: transparent; "
                                     "border: 1px solid %1; border-radius: 8px; }")
                          .arg(cssRgba(theme.color(ColorRole::outlineVariant))));
  _box->setWidget(rows);
  // The scroll area fills what it holds with the window colour; the box shows the card beneath.
  _box->viewport()->setAutoFillBackground(false);
  // This has to come after setWidget, which turns background filling on for the widget it is
  // given.
  rows->setAutoFillBackground(false);
  // The 2 is the 1 px border at top and bottom. Rows 100 high give a box of 102; rows 500 high are
  // cut to 350 and scroll. The hint is read once all rows are in the layout.
  _box->setFixedHeight(std::min(kMaxBoxHeight, rows->sizeHint().height() + 2));
  _layout->addWidget(_box);
}

QStringList RelayPoolDetailsContent::rowNames() const {
  QStringList names;
  if (!_box) return names;
  for (auto* row : _box->widget()->findChildren<QWidget*>(QStringLiteral("relayRow"))) {
    // relayRow gives each row an ElidedLabel called "name", so the lookup is used without a null
    // check; the two places have to change together.
    names << row->findChild<ElidedLabel*>(QStringLiteral("name"))->fullText();
  }
  return names;
}

}  // namespace tzm
