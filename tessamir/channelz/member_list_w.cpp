/*
 * Lays out and paints a column of member rows in a single widget, with no child widget per row.
 * rowTops turns a width into the y position of each row, and heightForWidth, sizeHint and
 * paintEvent read that same result, so the height promised to a layout matches what gets painted.
 * Positions are kept for one width at a time, while the one-line name widths survive a change of
 * width. The list is filled in the constructor alone, which is what lets those name widths be
 * kept.
 */
#include "tessamir/channelz/member_list_w.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr QMargins kMargins(12, 0, 12, 8);
constexpr int kRowGap = 4;
constexpr int kRowPad = 2;
constexpr int kGlyph = 20;
constexpr int kGlyphGap = 8;
constexpr int kNameFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

struct Fonts {
  QFont name;
  QFont self;
  QFont uuid;
};

Fonts fonts() {
  const TzmTheme& theme = KitTheme::current();
  return {theme.font(theme.textTheme.bodyMedium),
          theme.font(KitLabels::bold(theme.textTheme.bodyMedium, 600)),
          theme.font(KitLabels::sized(theme.textTheme.bodyMedium, 11))};
}

}  // namespace

MemberListW::MemberListW(QList<Member> members, bool showUuids, QWidget* parent)
    : QWidget(parent), _members(std::move(members)), _showUuids(showUuids) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The result holds one entry more than there are members, so back() works even for an empty list,
// where it is the top margin. The reference points into the cache: a call with another width
// rewrites what an earlier caller still holds.
const std::vector<int>& MemberListW::rowTops(int width) const {
  if (width == _laidOutWidth) return _tops;
  _laidOutWidth = width;
  _tops.clear();
  _tops.reserve(_members.size() + 1);
  const Fonts f = fonts();
  const QFontMetrics nameMetrics(f.name, const_cast<MemberListW*>(this));
  const QFontMetrics selfMetrics(f.self, const_cast<MemberListW*>(this));
  const int uuidHeight =
      _showUuids ? QFontMetrics(f.uuid, const_cast<MemberListW*>(this)).height() : 0;
  // A width of 300 leaves 300 - 12 - 12 - 20 - 8 = 248 for text. The floor of 1 keeps the wrapping
  // rectangle valid when the widget is narrower than its margins and glyph.
  const int textWidth =
      std::max(1, width - kMargins.left() - kMargins.right() - kGlyph - kGlyphGap);
  const int lineHeight = nameMetrics.height();
  const int selfLineHeight = selfMetrics.height();
  if (_advances.empty()) {
    _advances.reserve(_members.size());
    for (const Member& member : _members) {
      _advances.push_back((member.self ? selfMetrics : nameMetrics).horizontalAdvance(member.name));
    }
  }
  int y = kMargins.top();
  for (qsizetype i = 0; i < _members.size(); ++i) {
    const Member& member = _members.at(i);
    const QFontMetrics& metrics = member.self ? selfMetrics : nameMetrics;
    // Most names fit one line; only the others need the costlier wrapped measure.
    const int nameHeight =
        _advances[i] <= textWidth
            ? (member.self ? selfLineHeight : lineHeight)
            : metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), kNameFlags, member.name)
                  .height();
    // The gap goes before each row but the first, so an entry is where its row starts. Two
    // one-line rows of text height 16 without uuids take max(20, 16) + 4 = 24 each: the tops are 0
    // and 28, the closing edge is 52 and the full height 60.
    if (!_tops.empty()) y += kRowGap;
    _tops.push_back(y);
    y += std::max(kGlyph, nameHeight + uuidHeight) + 2 * kRowPad;
  }
  _tops.push_back(y);
  return _tops;
}

int MemberListW::heightForWidth(int width) const {
  return rowTops(width).back() + kMargins.bottom();
}

QSize MemberListW::sizeHint() const {
  // The width laid out last, so a hint asks no new layout of every row.
  const int width = _laidOutWidth > 0 ? _laidOutWidth : 300;
  return {width, heightForWidth(width)};
}

void MemberListW::paintEvent(QPaintEvent* event) {
  const std::vector<int>& tops = rowTops(width());
  const TzmTheme& theme = KitTheme::current();
  const Fonts f = fonts();
  const QPixmap selfGlyph =
      KitIcons::tinted(MaterialGlyph::person, kGlyph, theme.color(ColorRole::primary));
  const QPixmap otherGlyph =
      KitIcons::tinted(MaterialGlyph::personOutline, kGlyph, theme.color(ColorRole::primary));
  const QColor ink = theme.color(ColorRole::onSurface);
  const QColor muted = theme.color(ColorRole::onSurfaceVariant);
  const int uuidHeight = _showUuids ? QFontMetrics(f.uuid, this).height() : 0;
  const int textLeft = kMargins.left() + kGlyph + kGlyphGap;
  // Must equal the text width in rowTops; otherwise a name could wrap into more lines than its row
  // has room for.
  const int textWidth = std::max(1, width() - kMargins.right() - textLeft);
  QPainter painter(this);
  const QRect dirty = event->rect();
  // The first row reaching into the dirty area; rows are in top order.
  auto first = std::upper_bound(tops.begin(), tops.end() - 1, dirty.top());
  // The search finds the first row that starts below the dirty top, so the row before it is the
  // one that may cover that line. With tops 0, 28 and edge 52, a dirty top of 30 steps back to the
  // row at 28. An empty list leaves first at the closing edge and the loop does not run.
  if (first != tops.begin()) --first;
  for (auto it = first; it + 1 < tops.end(); ++it) {
    const int top = *it;
    if (top > dirty.bottom()) break;
    const int index = static_cast<int>(it - tops.begin());
    const Member& member = _members.at(index);
    // The next entry includes the gap, which is taken off again here: row 0 above ends at 28 - 4 =
    // 24. The last row is followed by the closing edge, which has no gap in it.
    const int bottom = *(it + 1) - (index + 1 < _members.size() ? kRowGap : 0);
    const QRect inner(kMargins.left(), top + kRowPad, width() - kMargins.left() - kMargins.right(),
                      bottom - top - 2 * kRowPad);
    painter.drawPixmap(inner.left(), inner.top(), member.self ? selfGlyph : otherGlyph);
    const QRect nameRect(textLeft, inner.top(), textWidth, inner.height() - uuidHeight);
    painter.setFont(member.self ? f.self : f.name);
    painter.setPen(ink);
    painter.drawText(nameRect, kNameFlags, member.name);
    if (_showUuids) {
      painter.setFont(f.uuid);
      painter.setPen(muted);
      // QRect::bottom() is the last line inside the rectangle, so + 1 starts the uuid directly
      // below the name area.
      painter.drawText(QRect(textLeft, nameRect.bottom() + 1, textWidth, uuidHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, member.uuid);
    }
  }
}

}  // namespace tzm
