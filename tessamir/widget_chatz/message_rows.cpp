/*
 * Picks the rows that carry a day label or a sender name, and builds, stacks and hit-tests the
 * view of a single row. Row lists run from newest to oldest, so a higher index is an older
 * message. In `MessageRowW`, update() makes, refreshes or drops the parts; layoutFor() works out
 * their places for a width, and both heightForWidth() and resizeEvent() use it, so the measured
 * height and the real placement agree. A tap only flips a flag on the shared row and notifies the
 * list; the details line changes at the next update().
 */
#include "tessamir/widget_chatz/message_rows.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <utility>

#include "tessamir/attachmentz/chat_attachment_w.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/dynamic_list_notifier.h"
#include "tessamir/widget_chatz/alias_response_widget.h"
#include "tessamir/widget_chatz/chat_colors.h"
#include "tessamir/widget_chatz/chat_column_opener.h"
#include "tessamir/widget_chatz/chat_decrypt_error_w.h"
#include "tessamir/widget_chatz/chat_msg_details_widget.h"
#include "tessamir/widget_chatz/chat_notices.h"
#include "tessamir/widget_chatz/date_divider_widget.h"
#include "tessamir/widget_chatz/reaction_badges_widget.h"
#include "tessamir/widget_chatz/reaction_notification_widget.h"
#include "tessamir/widget_chatz/text_widget.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

using namespace std::chrono_literals;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The chips overlap the bubble's lower edge by this much.
constexpr int kChipsRaise = 10;
// A part's own area that is only room around what it shows: a tap there toggles nothing.
constexpr const char* kRowSpace = "tzmRowSpace";

// Packs a date into one number: 7 March 2025 becomes 20250307. dividers() compares these with the
// rows' own dayKey(), so both have to keep this form.
int dayKeyOf(const QDate& d) {
  return d.year() * 10000 + d.month() * 100 + d.day();
}

// Takes the key apart again: 20240307 / 10000 is 2024, 20240307 / 100 % 100 is 3 and 20240307 %
// 100 is 7, so in 2025 it reads "Mar 7, 2024". The two words are tried first, so on 1 January the
// day before reads "YESTERDAY", without its year.
QString labelFor(int key, int todayKey, int yesterdayKey, int nowYear) {
  if (key == todayKey) return QStringLiteral("TODAY");
  if (key == yesterdayKey) return QStringLiteral("YESTERDAY");
  const int year = key / 10000;
  const int month = key / 100 % 100;
  // The clamp keeps the index inside the table: a key of 0 would otherwise ask for month -1.
  QString label = QString::fromLatin1(kMonths[std::clamp(month, 1, 12) - 1]) + QLatin1Char(' ') +
                  QString::number(key % 100);
  if (year != nowYear) label += QStringLiteral(", ") + QString::number(year);
  return label;
}

QPixmap markIcon(MaterialGlyph glyph, const QColor& color) {
  return KitIcons::tinted(glyph, 12, color);
}

// The mark is a dynamic property that tapsPart() reads back from the widget under the pointer.
void markSpace(QWidget* w) {
  w->setProperty(kRowSpace, true);
}

}  // namespace

QString MessageRows::_isoDateKey(const QDateTime& time) {
  return time.date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool MessageRows::opensDay(const MsgDataUI& row) {
  switch (row.msgData.type) {
    case MsgType::text:
    case MsgType::emoji_large:
    case MsgType::attachment:
    case MsgType::alias:
    case MsgType::leave:
    case MsgType::deleted:
      return true;
    // Reactions, alias responses and decrypt errors end up here, so a day made up only of such
    // rows gets no divider.
    default:
      return false;
  }
}

QHash<int, QString> MessageRows::dividers(const RowList& rows, const QDateTime& now) {
  // Day key -> the highest index of a row of that day. Rows of one day usually come together,
  // so the map is written once per run of a day, not per row.
  QHash<int, int> oldest;
  // An index of -1, not the key, says that no run has begun yet.
  int runKey = 0;
  int runIndex = -1;
  constexpr int kAhead = 16;
  for (int i = 0; i < rows.size(); ++i) {
    if (i + kAhead < rows.size()) {
      // A pass touches each row object once, and waiting for each in turn was most of its time:
      // the fields it reads are asked for some rows ahead.
      const MsgDataUI& ahead = *rows.at(i + kAhead);
      __builtin_prefetch(&ahead.msgData.type);
      __builtin_prefetch(&ahead.hidden);
      // The kept day lies right after the attachments (a hint only: a wrong guess costs nothing).
      __builtin_prefetch(&ahead.attachments + 1);
    }
    const MsgDataUI& row = *rows.at(i);
    // A skipped row does not end a run: the rows of the same day on either side of it still count
    // as one.
    if (row.hidden || !opensDay(row)) continue;
    const int key = row.dayKey();
    // A day can come back after another one, hence the max. With days 8, 8, 7, 8 at indexes 0 to
    // 3, day 8 is stored as 1, day 7 as 2, and the last run lifts day 8 to 3.
    if (key != runKey && runIndex >= 0)
      oldest.insert(runKey, std::max(oldest.value(runKey, -1), runIndex));
    runKey = key;
    runIndex = i;
  }
  // No later day follows the last run to store it, so it is stored here. If no row qualified, the
  // map stays empty and so do the labels.
  if (runIndex >= 0) oldest.insert(runKey, std::max(oldest.value(runKey, -1), runIndex));

  const int todayKey = dayKeyOf(now.date());
  const int yesterdayKey = dayKeyOf(now.addSecs(-86400).date());
  QHash<int, QString> labels;
  for (auto it = oldest.cbegin(); it != oldest.cend(); ++it) {
    labels.insert(it.value(), labelFor(it.key(), todayKey, yesterdayKey, now.date().year()));
  }
  return labels;
}

bool MessageRows::headerShown(const RowList& rows, int index, int count) {
  const MsgDataUI& row = *rows.at(index);
  if (!row.showHeader()) return false;
  // Nothing older to compare with, either by the caller's count or by the list itself; the second
  // test also keeps the read below in range.
  if (index == count - 1 || index + 1 >= rows.size()) return true;
  const MsgDataUI& older = *rows.at(index + 1);
  // For senders A, A, B at indexes 0 to 2, index 0 gets no name, index 1 does because B is older,
  // and index 2 does as the last. An older row without a header ends the run too.
  return older.msgData.userUuid != row.msgData.userUuid || !older.showHeader();
}

QString MessageRows::memberName(const MsgDataUI& row,
                                const std::shared_ptr<ChannelStateUI>& channel) {
  if (channel) {
    // An unknown uuid gives a null member, and the row's own alias is used.
    if (const auto member = channel->othersMap.value(row.msgData.userUuid)) {
      return member->alias2 ? *member->alias2 : member->alias ? *member->alias : member->uuid;
    }
  }
  return row.alias();
}

MessageRowW::MessageRowW(Owner owner, std::shared_ptr<MsgDataUI> row, QWidget* parent)
    : QWidget(parent), _owner(std::move(owner)), _row(std::move(row)) {
  markSpace(this);
}

// Leaves the row as if update() had not run yet, so a later update() builds each part afresh.
void MessageRowW::clearParts() {
  for (QWidget* w :
       {_divider.data(), static_cast<QWidget*>(_name), _body.data(), static_cast<QWidget*>(_strip),
        static_cast<QWidget*>(_status), _details.data()}) {
    if (!w) continue;
    // The deletion waits for the event loop; until then the part would stay on screen.
    w->hide();
    // A bubble may be clearing its own row from one of its callbacks.
    w->deleteLater();
  }
  _divider = nullptr;
  _dividerLabel.clear();
  _name = nullptr;
  _body = nullptr;
  _strip = nullptr;
  // The chips belong to the strip and go with it, so only the pointer is cleared.
  _reactions = nullptr;
  _status = nullptr;
  _details = nullptr;
}

// A null result leaves `_body` empty, so update() asks again the next time.
QWidget* MessageRowW::makeBody(const QVariantMap& options) {
  const std::shared_ptr<MsgDataUI> row = _row;
  // Captures copies and a weak pointer instead of `this`: a bubble that calls back late neither
  // keeps the message alive nor reaches into a deleted row view.
  auto removeRow = [owner = _owner, weak = std::weak_ptr<MsgDataUI>(row)] {
    if (const auto r = weak.lock(); r && owner.removeItem) owner.removeItem(r);
  };
  switch (row->msgData.type) {
    case MsgType::dummy:
      return nullptr;
    case MsgType::alias_response:
      return new AliasResponseWidget(row, removeRow, this);
    case MsgType::decrypt_error:
      return new ChatDecryptErrorW(row, this);
    case MsgType::alias:
      return new AliasChangedWidget(row, this);
    case MsgType::deleted:
      return new ChatDeletedChannelW(this);
    case MsgType::reaction:
      return new ReactionNotificationWidget(
          row->msgData.content, MessageRows::memberName(*row, _channel), 3s, removeRow, this);
    case MsgType::text:
      return new TextWidget(row, _channel, this);
    case MsgType::leave:
      return new ChatLeaveChannelW(row, this);
    case MsgType::emoji_large:
      return new EmojiLargeWidget(row, this);
    case MsgType::attachment:
      return new ChatAttachmentW(
          row, _channel, options.value(QString::fromLatin1(rowoptions::kShowAttachmentProgress)),
          options.value(QString::fromLatin1(rowoptions::kShowAttachmentExport)), this);
    default:
      Zlog::log()->error(QStringLiteral("[DNM] Unhandled MsgType in DynamicMessagesNotify: ") +
                         row->toString());
      return nullptr;
  }
}

void MessageRowW::update(const QString& dividerLabel, bool header, const QVariantMap& options) {
  // Comes first because makeBody(), the chips and a later tap on the name all read it.
  _channel = rowoptions::channel(options);
  // A hidden row gives up its bubble too, so the bubble's state does not outlast hiding. With no
  // parts left, its height is 0.
  if (_row->hidden) {
    clearParts();
    updateGeometry();
    return;
  }
  const TzmTheme& theme = KitTheme::current();

  // The second test rebuilds a divider that was deleted elsewhere while the label stayed the same.
  if (_dividerLabel != dividerLabel || (!_divider && !dividerLabel.isEmpty())) {
    if (_divider) _divider->deleteLater();
    _divider = dividerLabel.isEmpty() ? nullptr : new DateDividerWidget(dividerLabel, this);
    if (_divider) markSpace(_divider);
    _dividerLabel = dividerLabel;
  }

  if (header && !_name) {
    _name = new QLabel(this);
    _name->setTextFormat(Qt::RichText);
    _name->setCursor(Qt::PointingHandCursor);
    // The label has no click signal, so eventFilter() watches its mouse events.
    _name->installEventFilter(this);
  }
  if (_name) {
    _name->setVisible(header);
    TextStyle style = theme.textTheme.bodyMedium;
    style.fontSize = 14;
    style.fontWeight = 700;
    const QFont font = theme.font(style);
    _name->setFont(font);
    // The size and weight go in the sheet too: a label with a sheet of its own lost the font set
    // on it when the application font changed after the row was made (rows restored at start
    // showed their names small and regular).
    _name->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; }")
                             .arg(cssRgba(chatcolors::blueAccent()))
                             .arg(font.pixelSize())
                             .arg(style.fontWeight));
    _name->setText(EmojiText::toRichText(_row->alias(), font));
  }

  // The bubble is built once and then kept; text and attachments are refreshed in place, and the
  // other kinds stay as they were built.
  if (!_body) {
    _body = makeBody(options);
  } else if (auto* text = qobject_cast<TextWidget*>(_body.data())) {
    text->refresh();
  } else if (auto* attachment = qobject_cast<ChatAttachmentW*>(_body.data())) {
    attachment->refresh();
  }
  if (_body) {
    // The widget's own area is wider than what it shows. Text is judged by its bubbleRect() in
    // tapsPart() before this mark is looked at.
    if (qobject_cast<ChatNoticeW*>(_body) || qobject_cast<TextWidget*>(_body) ||
        qobject_cast<EmojiLargeWidget*>(_body)) {
      markSpace(_body);
    }
    if (auto* large = qobject_cast<EmojiLargeWidget*>(_body.data())) markSpace(large);
  }

  // Chips: only with a chat view model and someone who reacted; rebuilt each time.
  if (_strip) {
    _strip->deleteLater();
    _strip = nullptr;
    _reactions = nullptr;
  }
  if (_channel && !_row->reactions.isEmpty()) {
    // layoutFor() caps the strip at the row's width, and the scroll area holds chips that run
    // wider, without showing bars.
    _strip = new QScrollArea(this);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setWidgetResizable(true);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _strip->viewport()->setAutoFillBackground(false);
    _reactions = new ReactionBadgesWidget(MsgDataReactions(_row->reactions), _channel,
                                          rowoptions::get<rowoptions::ShowReactionDetails>(
                                              options, rowoptions::kShowReactionDetails));
    _strip->setWidget(_reactions);
    // Has to follow setWidget(), which switches the background fill on.
    _reactions->setAutoFillBackground(false);
    for (QWidget* w :
         {static_cast<QWidget*>(_strip), _strip->viewport(), static_cast<QWidget*>(_reactions)}) {
      markSpace(w);
    }
    _strip->show();
  }

  // Status mark: own rows only; a failure wins over waiting.
  const bool failed = _row->me && _row->sendFailed;
  // Excludes a failed send, so at most one of the two flags is true. Once the message is sent both
  // are false, and the mark is hidden and takes no room.
  const bool waiting = _row->me && !_row->sendFailed && !_row->isSent;
  if ((failed || waiting) && !_status) {
    _status = new QLabel(this);
    _status->setFixedSize(12, 12);
  }
  if (_status) {
    _status->setVisible(failed || waiting);
    if (failed) _status->setPixmap(markIcon(MaterialGlyph::errorOutline, chatcolors::redAccent()));
    if (waiting) _status->setPixmap(markIcon(MaterialGlyph::accessTime, chatcolors::amber()));
    _status->setProperty("mark", failed    ? QStringLiteral("failed")
                                 : waiting ? QStringLiteral("waiting")
                                           : QString());
  }

  if (_details) {
    _details->deleteLater();
    _details = nullptr;
  }
  if (_row->detailsOpen || rowoptions::showDetails(options)) {
    _details = new ChatMsgDetailsWidget(_row, this);
    markSpace(_details);
  }
  updateGeometry();
  // Placing shows each part. A row not sized yet is placed by its first resize, which the list
  // gives it before showing it: parts shown or laid out at a default width would each lay out
  // their text once more for nothing.
  if (testAttribute(Qt::WA_Resized)) resizeEvent(nullptr);
}

// Stacks the parts from the top with a running `y` and moves no widget, so it can be asked about
// any width.
QList<MessageRowW::Placed> MessageRowW::layoutFor(int width) const {
  QList<Placed> placed;
  if (_row->hidden) return placed;
  int y = 0;
  auto heightOf = [width](QWidget* w) {
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  };
  // Own messages keep to the right, others to the left: at width 400, a part 100 wide with inset
  // 20 starts at 280 or at 20. It reads the current `y`, so `y` must move on only after the part
  // is placed.
  auto sideRect = [&](int w, int h, int inset) {
    const int x = _row->me ? width - inset - w : inset;
    return QRect(x, y, w, h);
  };
  if (_divider) {
    const int h = heightOf(_divider);
    placed.append({_divider, QRect(0, y, width, h)});
    y += h;
  }
  // isHidden() tells whether update() hid the label itself. isVisible() would also be false while
  // the row is not on screen yet, and the measured height would miss the name.
  if (_name && !_name->isHidden()) {
    const QSize s = _name->sizeHint();
    y += 10;
    // At width 400 a name 500 wide is cut to 380, which keeps the inset of 20 on the sender's
    // side; below a width of 20 it shrinks to nothing instead of going negative.
    placed.append({_name, sideRect(std::min(s.width(), std::max(0, width - 20)), s.height(), 20)});
    y += s.height() + 4;
  }
  if (_body) {
    const bool side = qobject_cast<EmojiLargeWidget*>(_body);
    if (side) {
      const QSize s = _body->sizeHint();
      placed.append({_body, sideRect(std::min(s.width(), width), s.height(), 0)});
      y += s.height();
    } else {
      const int h = heightOf(_body);
      placed.append({_body, QRect(0, y, width, h)});
      y += h;
    }
  }
  if (_strip && _reactions) {
    const QSize s = _reactions->sizeHint();
    // A bubble ending at 60 puts the chips at 50; if they are 24 high, the next part starts at 74.
    y -= kChipsRaise;
    placed.append({_strip, sideRect(std::min(s.width(), width), s.height(), 0)});
    y += s.height();
  }
  if (_status && !_status->isHidden()) {
    placed.append({_status, sideRect(12, 12, 20)});
    y += 12;
  }
  if (_details) {
    const int h = heightOf(_details);
    placed.append({_details, QRect(0, y, width, h)});
    y += h;
  }
  return placed;
}

int MessageRowW::heightForWidth(int width) const {
  int bottom = 0;
  // QRect's bottom() is the last row of pixels inside, hence the 1. The maximum is needed because
  // parts overlap: chips only 8 high would end at 58, above a bubble that ends at 60.
  for (const Placed& p : layoutFor(width)) bottom = std::max(bottom, p.rect.bottom() + 1);
  return bottom;
}

QSize MessageRowW::sizeHint() const {
  // Before the row has a width, 400 stands in for it.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

void MessageRowW::resizeEvent(QResizeEvent*) {
  for (const Placed& p : layoutFor(width())) {
    p.widget->setGeometry(p.rect);
    // A name or status mark that update() hid is not in the list, so it is not brought back here.
    p.widget->show();
  }
  // The chips lie over the bubble's lower edge.
  if (_strip) _strip->raise();
}

bool MessageRowW::tapsPart(QPoint pos) const {
  // Gives the deepest child at the point, and null over the row's bare area.
  QWidget* hit = childAt(pos);
  if (!hit) return false;
  if (auto* text = qobject_cast<TextWidget*>(hit)) {
    // The bubble's rectangle is in the text widget's own coordinates, so the point is mapped
    // first.
    return text->bubbleRect().contains(text->mapFrom(this, pos));
  }
  if (auto* attachment = qobject_cast<ChatAttachmentW*>(hit)) {
    return attachment->bubbleRect().contains(attachment->mapFrom(this, pos));
  }
  // A widget without the mark gives an invalid value, which reads as false and so counts as a
  // part.
  return !hit->property(kRowSpace).toBool();
}

void MessageRowW::mousePressEvent(QMouseEvent* event) {
  _pressAt = event->position().toPoint();
  event->accept();
}

void MessageRowW::mouseReleaseEvent(QMouseEvent* event) {
  // Clears the press whatever happens next, so one press can toggle at most once.
  const std::optional<QPoint> at = std::exchange(_pressAt, std::nullopt);
  event->accept();
  // Horizontal and vertical distance are added: 5 across and 4 down make 9, a drag, while 8 is
  // still a tap.
  if (!at || (event->position().toPoint() - *at).manhattanLength() > 8) return;
  if (!tapsPart(*at)) return;
  // The flag sits on the message, not on this view, so a view made later for the same message
  // opens its details too.
  _row->detailsOpen = !_row->detailsOpen;
  if (_owner.notifier) _owner.notifier->notifyListeners();
}

bool MessageRowW::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _name) {
    // Swallowed, so the row does not take a press on the name for the start of a tap on the
    // message.
    if (event->type() == QEvent::MouseButtonPress) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
      // Letting go outside the name calls the tap off, but the release is still swallowed.
      if (_name->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        _onNameTap();
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MessageRowW::_onNameTap() {
  ChatColumnOpener* opener = ChatColumnOpener::of(this);
  if (!opener || !_channel) {
    Zlog::log()->error(
        QStringLiteral("[DNM] ChatWidgetState or channel not found for own alias tap"));
    return;
  }
  if (_row->me) {
    opener->showAliasSetupOverlay(_channel);
    return;
  }
  // Tries the row's sender, then the chat's members, and finally makes a new one from the uuid
  // alone, so the overlay is not handed a null.
  std::shared_ptr<SomebodyStateUI> somebody = _row->sender;
  if (!somebody) somebody = _channel->othersMap.value(_row->msgData.userUuid);
  if (!somebody) somebody = std::make_shared<SomebodyStateUI>(_row->msgData.userUuid);
  opener->showAliasSetupOverlay(_channel, somebody, false);
}

}  // namespace tzm
