/*
 * Turns one message's attachment state into a bubble. content() reduces the loading flag, error,
 * shown list and transfer progress to one BubbleContent value, and child syncing, measuring,
 * painting and mouse handling all branch on it. New state enters through refresh() or the
 * _loadAttachments() coroutine, and both end in _rebuild(), which first syncs the child widgets,
 * then measures and places them. layoutFor() reads the tiles, rows and text label, so those must
 * be synced before it runs. The rectangles it yields are cached by _placeChildren() and reused for
 * painting and hit tests.
 */
#include "tessamir/attachmentz/chat_attachment_w.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "tessamir/attachmentz/chat_attachment_file_row_w.h"
#include "tessamir/attachmentz/chat_attachment_thumbnail_w.h"
#include "tessamir/attachmentz/reaction_bar_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

using bubblerules::BubbleContent;

// layoutFor(), _placeChildren() and paintEvent() use this same pad, so the spinning ring, the
// painted ring and the reserved height line up.
constexpr int kStatusPad = 12;

// Takes the colour by value, so the caller's copy keeps its alpha; alpha runs from 0.0 to 1.0.
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// The text bubble's colours: own messages on the primary container.
QColor frameColor(bool me) {
  return KitTheme::color(me ? ColorRole::primaryContainer : ColorRole::surfaceContainerHighest);
}
QColor textColor(bool me) {
  return KitTheme::color(me ? ColorRole::onPrimaryContainer : ColorRole::onSurfaceVariant);
}
// Own bubbles lie on the primary's hue: their marks take the text colour.
ColorRole accentRole(bool me) {
  return me ? ColorRole::onPrimaryContainer : ColorRole::primary;
}
QColor stripColor(bool me) {
  return withAlpha(KitTheme::color(me ? ColorRole::tertiary : ColorRole::secondary), 0.4);
}

QFont smallFont() {
  return KitLabels::pixelFont(12);
}

// Measured from the font paintEvent() draws with, so the height layoutFor() reserves fits the
// painted lines.
int lineHeight() {
  return QFontMetrics(smallFont()).height();
}

}  // namespace

// The message must not be null, as the initialisers read it. They use _message and _channel, not
// the parameters, which have been moved from by then. A QVariant that holds no matching callback
// yields a default-constructed one, which _showProgressSheet() tests for.
ChatAttachmentW::ChatAttachmentW(std::shared_ptr<MsgDataUI> message,
                                 std::shared_ptr<ChannelStateUI> channel,
                                 QVariant showAttachmentProgress, QVariant showAttachmentExport,
                                 QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _onShowProgress(showAttachmentProgress.value<rowoptions::ShowAttachmentProgress>()),
      _onShowExport(showAttachmentExport.value<rowoptions::ShowAttachmentExport>()),
      _seenTimestamp(_message->timestampMs()),
      _bar(new ReactionBarW(_message, _channel, _message->me, stripColor(_message->me), kStrip, 8,
                            this)),
      _spinner(new ChatSpinnerW(24, this)),
      _ring(new ChatSpinnerW(kRing, this)),
      _text(new QLabel(this)) {
  // The label parses markup, so raw message text must not be set on it; _syncChildren() converts
  // the text first.
  _text->setTextFormat(Qt::RichText);
  _text->setWordWrap(true);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _text->hide();
  _ring->hide();
  // Same width as the pen of the progress arc in paintEvent(), which takes this spinner's place
  // once there is a value.
  _ring->setStroke(4);
  _ring->setColorRole(accentRole(_message->me));
  _spinner->setColorRole(accentRole(_message->me));
  // Runs synchronously up to its first suspension and rebuilds on the way, so the child widgets
  // have to be set up before this call.
  _loadAttachments();
  _rebuild();
}

// Picks at most one reason to reload, then rebuilds in every case, since transfer progress or the
// message text may have changed without a new list. After a failed first load _shown is still
// null, so later calls do not ask again until the timestamp changes or a list appears on the
// message.
void ChatAttachmentW::refresh() {
  const qint64 timestamp = _message->timestampMs();
  if (timestamp != _seenTimestamp) {
    _seenTimestamp = timestamp;
    _loadAttachments();
  } else if (_message->attachments && _message->attachments != _shown) {
    // Compares pointers, not contents: another list object is adopted here, while one edited in
    // place is just redrawn below.
    _loadAttachments();
  } else if (!_message->attachments && _shown && !_loading) {
    // The app shell dropped the list on the worker's notice that it changed.
    _loadAttachments();
  }
  _rebuild();
}

// A list already on the message is adopted without suspending. Otherwise the spinner state is
// shown, the worker is asked, and the answer or failure is applied after the await.
QCoro::Task<> ChatAttachmentW::_loadAttachments() {
  if (_inFlight) co_return;
  if (_message->attachments) {
    _shown = _message->attachments;
    _loading = false;
    _error.reset();
    _rebuild();
    co_return;
  }
  _loading = true;
  _error.reset();
  _rebuild();
  // Set before the await, so calls made while the request is pending return at the top instead of
  // asking twice.
  _inFlight = true;
  // The widget can be destroyed during the await. The QPointer reveals that afterwards, and the
  // local shared pointers keep the message and channel alive without touching members.
  QPointer<ChatAttachmentW> self(this);
  const std::shared_ptr<MsgDataUI> message = _message;
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  std::shared_ptr<MsgDataAttachments> answer;
  std::optional<QString> failure;
  try {
    // Thrown inside the try, so a missing channel or worker ends in the same failure state as a
    // failed request.
    if (!channel) throw std::runtime_error("No chat space for the attachment message");
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    if (!proc) throw std::runtime_error("No background worker");
    answer = co_await proc->loadAttachments(channel->dbid, message->timestampMs());
  } catch (const std::exception& e) {
    failure = tzm::errorText(e);
  }
  // Stored before the check on self, so the answer stays on the message even when this widget is
  // gone, and a later widget for it need not ask again.
  if (answer) message->attachments = answer;
  if (failure)
    Zlog::log()->error(QStringLiteral("[ATTACH-W] Failed to load attachments: ") + *failure);
  if (!self) co_return;
  if (failure) {
    // The bubble shows a fixed text while the detail goes to the log. _shown is left as it was.
    self->_error = kLoadFailed;
  } else {
    self->_shown = answer;
  }
  self->_loading = false;
  self->_inFlight = false;
  self->_rebuild();
}

std::optional<QString> ChatAttachmentW::_transferKey() const {
  return _message->msgData.content2;
}

// Gives nullopt without a channel or a transfer key, so callers need no check of their own.
std::optional<AttachmentTransferProgress> ChatAttachmentW::_progress() const {
  const std::optional<QString> key = _transferKey();
  if (!_channel || !key) return std::nullopt;
  return _channel->getAttachmentTransferProgress(*key);
}

BubbleContent ChatAttachmentW::content() const {
  return bubblerules::contentFor(_loading, _error.has_value(), _shown.get(), _progress());
}

// isVisibleTo() asks whether the label would show once this widget does, so the answer holds even
// before the bubble is on screen.
QLabel* ChatAttachmentW::messageText() const {
  return _text->isVisibleTo(this) ? _text : nullptr;
}

// Gives 1 when no list is held.
int ChatAttachmentW::gridColumns() const {
  return _shown ? bubblerules::gridColumns(static_cast<int>(_shown->items.size())) : 1;
}

int ChatAttachmentW::tileEdge() const {
  return _tiles.isEmpty() ? 0 : _tiles.first()->width();
}

// The first entry is present even when empty, because layoutFor() and paintEvent() count the lines
// below the ring from index 1. A value of 0.42 gives "42%"; a failed transfer or a value of 0
// gives "" there. A failure adds one line, making four entries instead of three.
QStringList ChatAttachmentW::progressTexts() const {
  if (content() != BubbleContent::progress) return {};
  const auto progress = _progress();
  const MsgDataAttachments* list = _shown.get();
  QStringList texts;
  const bool failed = bubblerules::hasFailedTransfer(list);
  const double value = bubblerules::overallProgress(list, progress);
  texts << (!failed && value > 0 ? QString::number(std::lround(100 * value)) + QStringLiteral("%")
                                 : QString());
  texts << bubblerules::progressCaption(list, progress);
  if (failed) texts << QStringLiteral("Transfer failed");
  texts << QStringLiteral("Tap for details");
  return texts;
}

QString ChatAttachmentW::statusText() const {
  switch (content()) {
    case BubbleContent::emptyList:
      return kNoAttachments;
    case BubbleContent::failed:
      // Falls back to the empty-list text if the failed state comes without a stored error.
      return _error.value_or(kNoAttachments);
    default:
      return {};
  }
}

bool ChatAttachmentW::statusIsError() const {
  return content() == BubbleContent::failed;
}

// Computes all rectangles for a given width without moving anything, so heightForWidth() can call
// it freely. Items and field are first laid out relative to the content's corner and shifted into
// widget coordinates at the end.
ChatAttachmentW::Geometry ChatAttachmentW::layoutFor(int width) const {
  Geometry g;
  const bool me = _message->me;
  const int avail = std::max(0, width - 2 * kOuterSide);
  // The side margins limit narrow rows and the 90 % share limits wide ones: a width of 300 gives
  // min(260, 270) = 260, and 600 gives min(560, 540) = 540.
  const int maxBubble = std::min(avail, static_cast<int>(std::floor(width * kMaxWidthShare)));
  const BubbleContent kind = content();
  const bool wide = kind == BubbleContent::grid || kind == BubbleContent::rows;
  const int bubbleW = wide ? maxBubble : std::min(maxBubble, kStatusWidth);
  // The strip's side gets its width on top of the padding.
  const int innerLeft = me ? kPad : kStrip + kPad;
  const int innerRight = me ? kStrip + kPad : kPad;
  const int contentW = std::max(1, bubbleW - innerLeft - innerRight);
  int h = 0;
  switch (kind) {
    case BubbleContent::loading:
      // The vertical padding is added again below, so it is taken off here to make the whole
      // bubble kLoadingBand high: 64 + 8 + 8 = 80.
      h = kLoadingBand - 2 * kPad;
      break;
    case BubbleContent::progress:
      // The first progress text sits inside the ring, hence size() - 1 lines. With three texts
      // this is 12 + 64 + 8 + 2 lines + 12.
      h = kStatusPad + kRing + 8 + lineHeight() * (progressTexts().size() - 1) + kStatusPad;
      break;
    case BubbleContent::emptyList:
    case BubbleContent::failed:
      h = kStatusPad + std::max(24, lineHeight()) + kStatusPad;
      break;
    case BubbleContent::grid: {
      const int count = static_cast<int>(_tiles.size());
      const int columns = gridColumns();
      const int fieldInner = std::max(1, contentW - 2 * kPad);
      const int edge = bubblerules::tileEdge(fieldInner, columns);
      // Rounds up, so a part-filled last row counts: 5 tiles in 2 columns give (5 + 2 - 1) / 2 = 3
      // rows.
      const int rows = (count + columns - 1) / columns;
      for (int i = 0; i < count; ++i) {
        const int r = i / columns;
        const int c = i % columns;
        g.items.append(QRect(kPad + c * (edge + bubblerules::kGridGap),
                             kPad + r * (edge + bubblerules::kGridGap), edge, edge));
      }
      h = 2 * kPad + rows * edge + std::max(0, rows - 1) * bubblerules::kGridGap;
      g.field = QRect(0, 0, contentW, h);
      break;
    }
    case BubbleContent::rows: {
      int y = 0;
      for (ChatAttachmentFileRowW* row : _rows) {
        const int rh = row->heightForWidth(contentW);
        g.items.append(QRect(0, y, contentW, rh));
        y += rh + kRowGap;
      }
      // Drops the gap after the last row: two rows of 48 leave y at 108, giving 102. The max keeps
      // an empty column at 0 instead of -6.
      h = std::max(0, y - kRowGap);
      break;
    }
  }
  int textH = 0;
  if (wide && bubblerules::hasMessageText(_message->msgData.content, _shown.get())) {
    textH = _text->heightForWidth(contentW);
  }
  const int bubbleH = kPad + h + (textH > 0 ? 8 + textH : 0) + kPad;
  const int x = me ? width - kOuterSide - bubbleW : kOuterSide;
  g.bubble = QRect(x, kOuterVertical, bubbleW, bubbleH);
  g.content = QRect(x + innerLeft, kOuterVertical + kPad, contentW, h);
  g.field.translate(g.content.topLeft());
  for (QRect& r : g.items) r.translate(g.content.topLeft());
  // QRect::bottom() is y + height - 1, so the extra 1 is needed for a true 8 pixel gap: content at
  // y 12 with height 100 ends at 111 and the text starts at 120.
  if (textH > 0) g.text = QRect(g.content.x(), g.content.bottom() + 1 + 8, contentW, textH);
  g.height = bubbleH + 2 * kOuterVertical;
  return g;
}

int ChatAttachmentW::heightForWidth(int width) const {
  return layoutFor(width).height;
}

QSize ChatAttachmentW::sizeHint() const {
  // Before the first layout there is no width to measure with, so 400 stands in.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

// Brings the child widgets in line with content(). Tiles exist only in the grid state and rows
// only in the rows state; leaving a state deletes its widgets. It sets no geometry for them, so
// _placeChildren() has to follow when widgets were created.
void ChatAttachmentW::_syncChildren() {
  const BubbleContent kind = content();
  const QList<std::shared_ptr<AttachmentMeta>> items =
      _shown ? _shown->items : QList<std::shared_ptr<AttachmentMeta>>();
  // Tiles and rows are kept across redraws, each given its attachment again, so a tile's pending
  // load and a row's preview survive a status change.
  if (kind == BubbleContent::grid) {
    if (_tiles.size() != items.size()) {
      // A different count replaces all tiles, as each was built with its own index.
      qDeleteAll(_tiles);
      _tiles.clear();
      for (int i = 0; i < items.size(); ++i) {
        auto* tile =
            new ChatAttachmentThumbnailW(items[i], _channel, items, i, _onShowExport, this);
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        tile->show();
        _tiles.append(tile);
      }
    } else {
      for (int i = 0; i < items.size(); ++i) _tiles[i]->setAttachment(items[i], items);
    }
  } else if (!_tiles.isEmpty()) {
    qDeleteAll(_tiles);
    _tiles.clear();
  }
  if (kind == BubbleContent::rows) {
    if (_rows.size() != items.size()) {
      qDeleteAll(_rows);
      _rows.clear();
      for (const auto& item : items) {
        auto* row = new ChatAttachmentFileRowW(item, _message, _channel, _onShowExport, this);
        row->show();
        _rows.append(row);
      }
    } else {
      for (int i = 0; i < items.size(); ++i) _rows[i]->setAttachment(items[i]);
    }
  } else if (!_rows.isEmpty()) {
    qDeleteAll(_rows);
    _rows.clear();
  }
  _spinner->setVisible(kind == BubbleContent::loading);
  // The spinner runs only while there is no measurable progress; above 0 paintEvent() draws the
  // arc in the same place, and after a failure an error icon.
  const bool ringRuns = kind == BubbleContent::progress &&
                        !bubblerules::hasFailedTransfer(_shown.get()) &&
                        bubblerules::overallProgress(_shown.get(), _progress()) <= 0;
  _ring->setVisible(ringRuns);

  const bool wide = kind == BubbleContent::grid || kind == BubbleContent::rows;
  const bool text = wide && bubblerules::hasMessageText(_message->msgData.content, _shown.get());
  _text->setVisible(text);
  if (text) {
    const TzmTheme& theme = KitTheme::current();
    const QFont font = theme.font(theme.textTheme.bodyMedium);
    _text->setFont(font);
    _text->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(cssRgba(textColor(_message->me))));
    // Peer text: escaped, never markup; emoji kept in colour.
    _text->setText(EmojiText::toRichText(_message->msgData.content, font));
  }
}

// The order matters: measuring reads the synced children. The parent row is told as well, because
// its height depends on this one's.
void ChatAttachmentW::_rebuild() {
  _syncChildren();
  updateGeometry();
  if (QWidget* row = parentWidget()) row->updateGeometry();
  _placeChildren();
  update();
}

void ChatAttachmentW::_placeChildren() {
  const Geometry g = layoutFor(width());
  _bubble = g.bubble;
  _contentRect = g.content;
  _field = g.field;
  // right() is the last pixel inside, so a bubble at x 40 with width 540 has right() 579 and the
  // strip starts at 579 + 1 - 16 = 564.
  const int barX = _message->me ? _bubble.right() + 1 - kStrip : _bubble.x();
  _bar->setGeometry(barX, _bubble.y(), kStrip, _bubble.height());
  _spinner->move(g.content.center() - QPoint(_spinner->width() / 2, _spinner->height() / 2));
  _ring->move(g.content.center().x() - kRing / 2, g.content.y() + kStatusPad);
  const BubbleContent kind = content();
  for (int i = 0; i < g.items.size(); ++i) {
    if (kind == BubbleContent::grid && i < _tiles.size()) _tiles[i]->setGeometry(g.items[i]);
    if (kind == BubbleContent::rows && i < _rows.size()) _rows[i]->setGeometry(g.items[i]);
  }
  if (_text->isVisibleTo(this)) _text->setGeometry(g.text);
}

bool ChatAttachmentW::event(QEvent* event) {
  // A file row grew or shrank (its preview came): measured again, and the message row too.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    if (QWidget* row = parentWidget()) row->updateGeometry();
    _placeChildren();
  }
  return QWidget::event(event);
}

// The bubble's width, side position and item sizes all derive from the widget's width.
void ChatAttachmentW::resizeEvent(QResizeEvent*) {
  _placeChildren();
}

void ChatAttachmentW::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    _bar->setColor(stripColor(_message->me));
    // The label's colour is baked into its style sheet, so it has to be set again from the new
    // theme.
    _syncChildren();
    update();
  }
}

// Paints only what lies beneath or between the child widgets: the frame, the grid's field, the
// status line and the progress view.
void ChatAttachmentW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(frameColor(_message->me));
  p.drawRoundedRect(QRectF(_bubble), kRadius, kRadius);
  const BubbleContent kind = content();
  const QRect c = _contentRect;
  if (kind == BubbleContent::grid) {
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(_field), 8, 8);
    return;
  }
  const QColor outline = theme.color(ColorRole::outline);
  const QColor error = theme.color(ColorRole::error);
  p.setFont(smallFont());
  if (kind == BubbleContent::emptyList || kind == BubbleContent::failed) {
    const bool isError = kind == BubbleContent::failed;
    const QString text = statusText();
    const QFontMetrics m(smallFont());
    // Icon and text are centred as one block. With the icon (24 plus a gap of 6) and a text 150
    // wide, the total is 180, so the block starts 90 left of the centre and the text 60 left of
    // it.
    const int iconW = isError ? 24 + 6 : 0;
    const int total = iconW + m.horizontalAdvance(text);
    int x = c.center().x() - total / 2;
    const int midY = c.center().y();
    if (isError) {
      p.drawPixmap(x, midY - 12, KitIcons::tinted(MaterialGlyph::brokenImage, 24, error));
      x += iconW;
    }
    p.setPen(isError ? error : outline);
    p.drawText(QRect(x, midY - m.height() / 2, total - iconW + 2, m.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    return;
  }
  if (kind != BubbleContent::progress) return;
  const MsgDataAttachments* list = _shown.get();
  const auto progress = _progress();
  const bool failed = bubblerules::hasFailedTransfer(list);
  const double value = bubblerules::overallProgress(list, progress);
  const QRect ring(c.center().x() - kRing / 2, c.y() + kStatusPad, kRing, kRing);
  if (failed) {
    p.drawPixmap(ring, KitIcons::tinted(MaterialGlyph::errorOutline, kRing, error));
  } else {
    if (value > 0) {
      // The 4 pixel pen reaches 2 pixels beyond its path, so the inset of 3 keeps the stroke
      // inside the ring's square.
      const QRectF arc = QRectF(ring).adjusted(3, 3, -3, -3);
      p.setBrush(Qt::NoBrush);
      const QColor accent = theme.color(accentRole(_message->me));
      p.setPen(QPen(withAlpha(accent, 0.2), 4));
      p.drawEllipse(arc);
      p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
      // Starting at 90 * 16 puts the start at the top and the negative span runs clockwise: a
      // value of 0.25 gives -1440, a quarter turn.
      p.drawArc(arc, 90 * 16, -static_cast<int>(std::lround(360 * 16 * value)));
      QFont bold = KitLabels::pixelFont(14, true);
      p.setFont(bold);
      p.setPen(textColor(_message->me));
      p.drawText(ring, Qt::AlignCenter,
                 QString::number(std::lround(100 * value)) + QStringLiteral("%"));
      // Back to the small font for the lines below, whose height was measured with it.
      p.setFont(smallFont());
    } else {
      p.drawPixmap(
          ring.center() - QPoint(14, 14),
          KitIcons::tinted(MaterialGlyph::photoLibrary, 28, theme.color(accentRole(_message->me))));
    }
  }
  const QStringList texts = progressTexts();
  // Has to match the gap of 8 below the ring that layoutFor() reserves.
  int y = ring.bottom() + 1 + 8;
  const int lh = lineHeight();
  for (int i = 1; i < texts.size(); ++i) {
    const QString& t = texts[i];
    QColor color = textColor(_message->me);
    if (t == QLatin1String("Transfer failed")) color = error;
    // Comes after the failure check, so the last line, the tap hint, takes the outline colour.
    if (i == texts.size() - 1) color = outline;
    p.setPen(color);
    p.drawText(QRect(c.x(), y, c.width(), lh), Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(smallFont()).elidedText(t, Qt::ElideRight, c.width()));
    y += lh;
  }
}

void ChatAttachmentW::mousePressEvent(QMouseEvent* event) {
  // Taken here so the release comes here too, not to the row.
  if (event->button() == Qt::LeftButton && content() == BubbleContent::progress &&
      _bubble.contains(event->position().toPoint())) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

// State and position are checked again, so dragging off the bubble, or the transfer ending before
// the release, opens nothing.
void ChatAttachmentW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && content() == BubbleContent::progress &&
      _bubble.contains(event->position().toPoint())) {
    event->accept();
    _showProgressSheet();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Does nothing without a list and only logs a warning without a callback. The transfer key is
// passed on even when it is empty.
void ChatAttachmentW::_showProgressSheet() {
  if (!_shown) return;
  if (!_onShowProgress) {
    Zlog::log()->warning(
        QStringLiteral("[ATTACH-W] No onShowProgress callback - cannot show progress sheet"));
    return;
  }
  _onShowProgress(_shown, _transferKey(), _message);
}

}  // namespace tzm
