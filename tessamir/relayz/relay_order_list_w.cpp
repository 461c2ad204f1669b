/*
 * Shows relay ids as rows and reports the moves and removals the user asks for, without changing
 * the order itself. The constructor builds the rows once from the connection state store and
 * nothing here updates them later, so a new order needs a new list. Mouse events of a handle reach
 * eventFilter, which turns them into beginDrag, dragTo and endDrag in content coordinates.
 * `_dragging` holds the row index from press to release and is -1 otherwise, which makes dragTo
 * and endDrag do nothing.
 */
#include "tessamir/relayz/relay_order_list_w.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kHandleSize = 24;

}  // namespace

RelayOrderListW::RelayOrderListW(QList<qint64> relays, std::function<void(int, int)> moved,
                                 std::function<void(qint64)> removed, QWidget* parent)
    : QScrollArea(parent),
      _relays(std::move(relays)),
      _moved(std::move(moved)),
      _removed(std::move(removed)),
      _content(new QWidget()) {
  setObjectName(QStringLiteral("relay-order-list"));
  const TzmTheme& theme = KitTheme::current();
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // A solid fill: a list inside a sliding sheet leaves trails where it lets the sheet through.
  setStyleSheet(QStringLiteral("QScrollArea#relay-order-list { border: 1px solid %1; "
                               "border-radius: 8px; background: %2; }")
                    .arg(cssRgba(theme.color(ColorRole::outlineVariant)),
                         cssRgba(theme.color(ColorRole::surfaceContainer))));
  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  const TextStyle nameStyle = KitLabels::bold(theme.textTheme.bodyMedium, 500);
  const TextStyle endpointStyle = KitLabels::sized(theme.textTheme.bodyMedium, 12);
  for (qsizetype i = 0; i < _relays.size(); ++i) {
    const qint64 dbid = _relays[i];
    auto* row = new QWidget(_content);
    row->setObjectName(QStringLiteral("relay_") + QString::number(dbid));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 4, 4);
    const std::shared_ptr<RelayStateUI> relay = ConnectionStateUI::instance().getRelayById(dbid);
    // An unknown relay gets neither handle nor remove button, so handle() and removeButton() give
    // null and beginDrag ignores it. It still joins `_rows`, which keeps row indexes equal to
    // positions in `_relays`.
    if (!relay) {
      line->addWidget(KitLabels::text(
          QStringLiteral("Relay ") + QString::number(dbid) + QStringLiteral(" not found"), row,
          theme.textTheme.bodyMedium, theme.color(ColorRole::error)));
      column->addWidget(row);
      _rows << row;
      continue;
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    QLabel* name =
        KitLabels::text(relay->relayData->name, row, nameStyle, theme.color(ColorRole::onSurface));
    name->setObjectName(QStringLiteral("name"));
    texts->addWidget(name);
    texts->addWidget(KitLabels::text(relay->relayData->toStringShort(), row, endpointStyle,
                                     theme.color(ColorRole::onSurfaceVariant)));
    line->addLayout(texts, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove relay"));
    remove->setIcon(
        QIcon(KitIcons::tinted(MaterialGlyph::close, 20, theme.color(ColorRole::error))));
    connect(remove, &QToolButton::clicked, this, [this, dbid] {
      // The copy keeps the function object alive if the call deletes this list and its member with
      // it. No member may be used after the call.
      auto removed = _removed;  // rebuilds this list
      if (removed) removed(dbid);
    });
    line->addWidget(remove);
    QLabel* handle = KitLabels::glyph(MaterialGlyph::dragHandle, kHandleSize,
                                      theme.color(ColorRole::onSurfaceVariant), row);
    handle->setObjectName(QStringLiteral("handle"));
    handle->setCursor(Qt::OpenHandCursor);
    // Doubles as the mark by which eventFilter tells handles from other watched objects.
    handle->setProperty("rowIndex", static_cast<int>(i));
    handle->installEventFilter(this);
    line->addWidget(handle);
    column->addWidget(row);
    _rows << row;
  }
  column->addStretch(1);
  // A child of the content but not in its layout, so dragTo can place it freely and showing it
  // shifts no row.
  _marker = new QWidget(_content);
  _marker->setObjectName(QStringLiteral("drop-marker"));
  _marker->setStyleSheet(
      QStringLiteral("background: %1;").arg(cssRgba(theme.color(ColorRole::primary))));
  _marker->hide();
  setWidget(_content);
  setMaximumHeight(kMaxHeight);
  // As tall as its rows up to the bound; taller lists scroll.
  setMinimumHeight(std::min(_content->sizeHint().height() + 2 * frameWidth() + 2, kMaxHeight));
}

QWidget* RelayOrderListW::handle(int index) const {
  QWidget* r = row(index);
  return r ? r->findChild<QWidget*>(QStringLiteral("handle")) : nullptr;
}

QWidget* RelayOrderListW::removeButton(int index) const {
  QWidget* r = row(index);
  return r ? r->findChild<QWidget*>(QStringLiteral("remove")) : nullptr;
}

// Counts the rows whose centre lies above y, so the result runs from 0 to the number of rows. With
// centres at 24, 66 and 108, y = 70 gives 2, between the second and third row. The dragged row
// counts like the others.
int RelayOrderListW::dropIndexAt(int y) const {
  int index = 0;
  for (QWidget* r : _rows) {
    if (y > r->geometry().center().y()) ++index;
  }
  return index;
}

void RelayOrderListW::beginDrag(int index) {
  if (!handle(index)) return;
  _dragging = index;
  if (QWidget* h = handle(index)) h->setCursor(Qt::ClosedHandCursor);
}

void RelayOrderListW::dragTo(int y) {
  if (_dragging < 0) return;
  const int drop = dropIndexAt(y);
  int markerY = 0;
  if (_rows.isEmpty()) {
    markerY = 0;
  } else if (drop >= _rows.size()) {
    markerY = _rows.last()->geometry().bottom() + 1;
  } else {
    markerY = _rows[drop]->geometry().top() - 1;
  }
  // The marker fills the 2-pixel gap above a row: for a row whose top is 46, markerY is 45 and the
  // marker covers 44 and 45.
  _marker->setGeometry(4, std::max(0, markerY - 1), _content->width() - 8, 2);
  _marker->show();
  _marker->raise();
  // Scrolls when the pointer comes within 20 pixels of the top or bottom edge, so a drag can reach
  // rows outside the viewport.
  ensureVisible(0, y, 0, 20);
}

// The drag state is cleared before the callback, which may delete the list. Dropping the first row
// between the second and third reports moved(0, 2), though it ends at index 1 once taken out. A
// row dropped in its own place is reported too: row 1 gives (1, 1) or (1, 2).
void RelayOrderListW::endDrag(int y) {
  if (_dragging < 0) return;
  const int from = _dragging;
  _dragging = -1;
  _marker->hide();
  if (QWidget* h = handle(from)) h->setCursor(Qt::OpenHandCursor);
  auto moved = _moved;  // rebuilds this list
  if (moved) moved(from, dropIndexAt(y));
}

bool RelayOrderListW::eventFilter(QObject* watched, QEvent* event) {
  auto* h = qobject_cast<QWidget*>(watched);
  const QVariant rowIndex = h ? h->property("rowIndex") : QVariant();
  // Only handles carry the property. Other objects go to QScrollArea, which itself watches the
  // content widget to follow its size.
  if (!rowIndex.isValid()) return QScrollArea::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      beginDrag(rowIndex.toInt());
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Qt keeps sending moves to the pressed handle after the pointer has left it. Mapping to the
      // content takes in the scrolled distance, so y matches the row geometry.
      dragTo(h->mapTo(_content, mouse->position().toPoint()).y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      endDrag(h->mapTo(_content, mouse->position().toPoint()).y());
      return true;
    }
    default:
      break;
  }
  return QScrollArea::eventFilter(watched, event);
}

// The extra 2 are the 1-pixel borders above and below.
QSize RelayOrderListW::sizeHint() const {
  const int height = _content->sizeHint().height() + 2;
  return {QScrollArea::sizeHint().width(), std::min(height, kMaxHeight)};
}

}  // namespace tzm
