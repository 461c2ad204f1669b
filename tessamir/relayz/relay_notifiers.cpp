/*
 * Builds and refreshes the row widgets a list view shows for relays and pools. Each genWidget
 * makes an empty row and passes it to updateWidget of the same class, so first build and refresh
 * share one path: clear the row, then fill it from the data at the index. updateWidget casts
 * unchecked, so its widget must come from one of these genWidget methods. Headers are worked out
 * from the neighbouring rows, and the pool buttons hold the pool by shared pointer, so a click
 * still acts on it after the notifier's rows are replaced.
 */
#include "tessamir/relayz/relay_notifiers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_edit_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/my_text.h"
#include "tessamir/widgetz/styled_sheet_container.h"

namespace tzm {

namespace {

// One relay-list row: its widgets rebuilt whole on every refresh (cards hold no state).
class RelayRowW : public QWidget {
 public:
  explicit RelayRowW(QWidget* parent = nullptr) : QWidget(parent), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
  }
  // Empties the layout for a refill. The taken item is deleted at once, but its widget goes by
  // deleteLater, so a refresh started from a click on one of those widgets does not destroy the
  // sender during its own signal.
  void clear() {
    while (QLayoutItem* item = _column->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
  }
  QVBoxLayout* column() const { return _column; }

 private:
  QVBoxLayout* _column;
};

// The text is plain, so a name containing markup shows as typed. With maxLines above 0 the label
// wraps under a height cap: at a line spacing of 20, maxLines 2 allows 40 pixels and further lines
// are cut off. With 0 it neither wraps nor has a cap.
QLabel* display1Label(const QString& text, QWidget* parent, int maxLines = 0) {
  const TzmTheme& theme = KitTheme::current();
  const TextStyle style = MyText::display1();
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(theme.font(style));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(style.color)));
  if (maxLines > 0) {
    label->setWordWrap(true);
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * maxLines);
  }
  return label;
}

void fillRelayRow(RelayRowW* row, const std::shared_ptr<RelayStateUI>& relay, RelayCardSize size,
                  const QString& header) {
  row->clear();
  if (!header.isEmpty()) {
    QLabel* label = display1Label(header, row);
    label->setObjectName(QStringLiteral("header"));
    row->column()->addWidget(label);
    row->column()->addSpacing(10);
  }
  row->column()->addWidget(new RelayCard2W(relay, size, RelayCardLayout::automatic, row));
}

}  // namespace

QWidget* RelayABCNotify::genWidget(QWidget*, int index, const QVariantMap& options, int count) {
  auto* row = new RelayRowW();
  updateWidget(row, index, options, count);
  return row;
}

void RelayABCNotify::updateWidget(QWidget* widget, int index, const QVariantMap&, int) {
  fillRelayRow(static_cast<RelayRowW*>(widget), rowAt(index), RelayCardSize::small, {});
}

// Agrees with headerFor without calling it: if some row is not connected, the first such row gets
// "Offline", even at index 0. An empty list gives false.
bool RelayOnlineNotify::offlineHeaderShown() const {
  for (const RowPtr& relay : *llist) {
    if (relay->connState != RelayConnectionStatus::connected) return true;
  }
  return false;
}

// Rows that are connected, connected, offline, offline get "Online", nothing, "Offline", nothing.
// A connected row below index 0 has no header, even after an offline one, so the headers rely on
// connected rows coming first. The index must be that of an existing row.
QString RelayOnlineNotify::headerFor(int index) const {
  const bool connected = rowAt(index)->connState == RelayConnectionStatus::connected;
  if (index == 0) return connected ? QStringLiteral("Online") : QStringLiteral("Offline");
  if (connected) return {};
  // The first row that is not connected carries "Offline".
  for (int i = 0; i < index; ++i) {
    if (rowAt(i)->connState != RelayConnectionStatus::connected) return {};
  }
  return QStringLiteral("Offline");
}

QWidget* RelayOnlineNotify::genWidget(QWidget*, int index, const QVariantMap& options, int count) {
  auto* row = new RelayRowW();
  updateWidget(row, index, options, count);
  return row;
}

void RelayOnlineNotify::updateWidget(QWidget* widget, int index, const QVariantMap&, int) {
  fillRelayRow(static_cast<RelayRowW*>(widget), rowAt(index), RelayCardSize::medium,
               headerFor(index));
}

MaterialGlyph RelayPoolNotify::modeIcon(RelayMode mode) {
  switch (mode) {
    case RelayMode::single:
      return MaterialGlyph::radioButtonChecked;
    case RelayMode::mirror:
      return MaterialGlyph::filterList;
    case RelayMode::multi:
      return MaterialGlyph::layers;
    case RelayMode::split:
      return MaterialGlyph::callSplit;
    case RelayMode::backup:
      return MaterialGlyph::cloudUpload;
    case RelayMode::random:
      return MaterialGlyph::shuffle;
  }
  // Reached only by a value outside the enumerators, which gets the icon of single. With no
  // default case above, compilers can warn when a new mode is left out.
  return MaterialGlyph::radioButtonChecked;
}

QWidget* RelayPoolNotify::genWidget(QWidget*, int index, const QVariantMap& options, int count) {
  auto* row = new RelayRowW();
  updateWidget(row, index, options, count);
  return row;
}

void RelayPoolNotify::updateWidget(QWidget* widget, int index, const QVariantMap& options, int) {
  auto* row = static_cast<RelayRowW*>(widget);
  row->clear();
  const RowPtr pool = rowAt(index);
  const TzmTheme& theme = KitTheme::current();

  auto* line = new QWidget(row);
  auto* lineLayout = new QHBoxLayout(line);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  lineLayout->setSpacing(0);
  QLabel* name = display1Label(pool->relayPoolData->name, line, 2);
  name->setObjectName(QStringLiteral("name"));
  lineLayout->addWidget(name);
  lineLayout->addSpacing(8);
  auto* mode = new QLabel(line);
  mode->setObjectName(QStringLiteral("mode"));
  mode->setProperty("glyph", static_cast<int>(modeIcon(pool->relayPoolData->relayMode)));
  mode->setPixmap(KitIcons::tinted(modeIcon(pool->relayPoolData->relayMode), 18,
                                   theme.color(ColorRole::primary)));
  lineLayout->addWidget(mode);
  lineLayout->addStretch(1);
  auto button = [&](MaterialGlyph glyph, const QString& tip, std::function<void()> action) {
    auto* b = new QToolButton(line);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setIcon(QIcon(KitIcons::tinted(glyph, 24, theme.color(ColorRole::onSurfaceVariant))));
    b->setIconSize(QSize(24, 24));
    QObject::connect(b, &QToolButton::clicked, b, std::move(action));
    lineLayout->addWidget(b);
    return b;
  };
  // Actions from the options take precedence; without them the row opens its own popup or sheet.
  // The click handlers copy both, because they outlive this call and its options reference.
  const auto details =
      rowoptions::get<rowoptions::PoolAction>(options, rowoptions::kOnShowPoolDetails);
  const auto edit = rowoptions::get<rowoptions::PoolAction>(options, rowoptions::kOnShowEditPool);
  // The row is the context rather than `line`, which the next refresh deletes. The guarded pointer
  // turns null if the row itself goes.
  QPointer<QWidget> context = row;
  button(MaterialGlyph::visibility, QStringLiteral("View relay pool details"), [=] {
    if (details) {
      details(pool);
    } else if (context) {
      showRelayPoolDetailsPopup(context, *pool);
    }
  });
  button(MaterialGlyph::edit, QStringLiteral("Edit relay pool"), [=] {
    if (edit) {
      edit(pool);
    } else if (context) {
      _showEditRelayPoolSheet(context, pool);
    }
  });
  row->column()->addWidget(line);
  row->column()->addSpacing(10);
  // Adds one item per id, in the pool's order. An id with no relay gets an empty widget: for ids
  // 4, 9, 7 with 9 unknown the column receives a card, a blank and a card, so positions still
  // match the id list.
  for (qint64 dbid : pool->relayPoolData->relayDbIdList) {
    const std::shared_ptr<RelayStateUI> relay =
        relayById ? relayById(dbid) : ConnectionStateUI::instance().getRelayById(dbid);
    row->column()->addWidget(relay
                                 ? static_cast<QWidget*>(new RelayCard2W(
                                       relay, RelayCardSize::small, RelayCardLayout::vertical, row))
                                 : new QWidget(row));
  }
}

void RelayPoolNotify::_showEditRelayPoolSheet(QWidget* context,
                                              const std::shared_ptr<RelayPoolUI>& pool) {
  StyledSheetContainer::show(context, new RelayPoolEditW(pool, true));
}

}  // namespace tzm
