/*
 * Shows the moods as a grid of tappable cells under a title, inside a frame that is open at the
 * bottom. The constructor makes a cell for each label and emoji pair, and a tap reports that pair
 * and then asks to close. No layout is used: heightForWidth() and resizeEvent() both work from
 * cellSize() and titleHeight(), and paintEvent() draws the title into the strip they leave free.
 * Padding, spacing and the gap under the title must therefore stay the same in all of them.
 */
#include "tessamir/widget_chatz/mood_selector_widget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kCellRadius = 8;
constexpr int kCellPadding = 4;
constexpr int kEmojiPoints = 32;
constexpr int kLabelPixels = 11;

QFont emojiFont() {
  QFont font = EmojiText::emojiFont(KitTheme::current().font());
  // The emoji is sized in points and so scales with the screen's DPI, while the label below is set
  // in pixels.
  font.setPointSize(kEmojiPoints);
  return font;
}

QFont labelFont() {
  QFont font = KitTheme::current().font();
  font.setPixelSize(kLabelPixels);
  return font;
}

// One mood: the emoji, 4 below it the label in at most two lines, cut with an ellipsis.
class MoodCellW final : public QWidget {
 public:
  MoodCellW(QString label, QString emoji, std::function<void()> tapped, QWidget* parent)
      : QWidget(parent),
        _label(std::move(label)),
        _emoji(std::move(emoji)),
        _tapped(std::move(tapped)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_label);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_pressed) {
      QColor press = KitTheme::color(ColorRole::onSurface);
      press.setAlphaF(0.08f);
      painter.setPen(Qt::NoPen);
      painter.setBrush(press);
      painter.drawRoundedRect(rect(), kCellRadius, kCellRadius);
    }
    const QRect inner = rect().adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
    const QFont emoji = emojiFont();
    const QFontMetrics emojiMetrics(emoji);
    const QFont label = labelFont();
    const QFontMetrics labelMetrics(label);
    // Wrapped before anything is placed, because the number of lines decides the height of the
    // content and with it where the emoji starts.
    const QStringList lines = twoLines(label, inner.width());
    const int contentHeight =
        emojiMetrics.height() + 4 + static_cast<int>(lines.size()) * labelMetrics.lineSpacing();
    // Centres the emoji and label as one block. When the block is taller than the cell, the max()
    // keeps it starting at the top edge, so the overflow is at the bottom and not on both sides.
    int y = inner.top() + std::max(0, (inner.height() - contentHeight) / 2);
    painter.setFont(emoji);
    painter.drawText(QRect(inner.left(), y, inner.width(), emojiMetrics.height()), Qt::AlignCenter,
                     _emoji);
    y += emojiMetrics.height() + 4;
    painter.setFont(label);
    painter.setPen(KitTheme::color(ColorRole::onSurface));
    for (const QString& line : lines) {
      painter.drawText(QRect(inner.left(), y, inner.width(), labelMetrics.lineSpacing()),
                       Qt::AlignHCenter | Qt::AlignTop, line);
      y += labelMetrics.lineSpacing();
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Only the left button arms the cell; a press of another button disarms it.
    _pressed = event->button() == Qt::LeftButton;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Read before _pressed is cleared. A tap needs both the press and the release inside this
    // cell, so sliding off before letting go does nothing.
    const bool tap = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    if (!tap) return;
    auto tapped = _tapped;  // may delete this cell
    tapped();
  }

 private:
  // Lets QTextLayout find where the first line breaks and takes everything after that as the
  // second. A label that fits the width gives one line. A single long word is split inside, as the
  // wrap mode allows a break anywhere when no word boundary fits.
  QStringList twoLines(const QFont& font, int width) const {
    QTextLayout layout(_label, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (lines.size() == 1) {
        // The second line takes the rest, cut with an ellipsis.
        lines.append(
            QFontMetrics(font).elidedText(_label.mid(line.textStart()), Qt::ElideRight, width));
        break;
      }
      // The space at which the line was broken belongs to this line and would push the centred
      // text off the middle.
      lines.append(_label.mid(line.textStart(), line.textLength()).trimmed());
    }
    // Also reached through the break, as a layout that was begun has to be ended.
    layout.endLayout();
    return lines;
  }

  QString _label;
  QString _emoji;
  std::function<void()> _tapped;
  bool _pressed = false;
};

}  // namespace

MoodSelectorWidget::MoodSelectorWidget(const MoodLabelStrings& labels, Chosen onChosen,
                                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _moods(labels.getAllMoodLabels()) {
  setObjectName(QStringLiteral("mood-selector"));
  // The choice is reported before closing, and either callback may be empty. The cell runs a copy
  // of this closure, so the strings and onClose remain valid even if onChosen deletes the cells.
  for (const auto& [label, emoji] : _moods) {
    _cells.append(new MoodCellW(
        label, emoji,
        [onChosen, onClose, label = label, emoji = emoji] {
          if (onChosen) onChosen(label, emoji);
          if (onClose) onClose();
        },
        this));
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // With this flag a parent layout asks heightForWidth() for the height; the grid has no layout of
  // its own that could answer.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Uses the font that paintEvent() draws the title with, so the reserved strip fits the text.
int MoodSelectorWidget::titleHeight() const {
  QFont font = KitTheme::current().font(KitTheme::current().textTheme.titleSmall);
  return QFontMetrics(font).height();
}

// Takes the padding and the gaps between columns off the width and shares out the rest. The
// integer division drops a remainder, which stays unused at the right. The max() calls turn a
// width too small for the padding and gaps into empty cells instead of negative ones.
QSize MoodSelectorWidget::cellSize(int width) const {
  const int inner = std::max(0, width - 2 * kPadding);
  const int cellWidth = std::max(0, (inner - (kColumns - 1) * kSpacing) / kColumns);
  return {cellWidth, static_cast<int>(cellWidth / kCellAspect)};
}

int MoodSelectorWidget::heightForWidth(int width) const {
  // Rounds up, so a last row that is only partly filled still counts: 12 moods in 5 columns would
  // give 16 / 5 = 3 rows.
  const int rows = (static_cast<int>(_moods.size()) + kColumns - 1) / kColumns;
  const QSize cell = cellSize(width);
  return kPadding + titleHeight() + 8 + rows * cell.height() + std::max(0, rows - 1) * kSpacing +
         kPadding;
}

void MoodSelectorWidget::resizeEvent(QResizeEvent*) {
  const QSize cell = cellSize(width());
  // The same padding, title and gap of 8 that heightForWidth() adds up. A change in one place only
  // would cut off the last row or leave a blank strip.
  const int top = kPadding + titleHeight() + 8;
  for (int i = 0; i < _cells.size(); ++i) {
    const int row = i / kColumns;
    const int column = i % kColumns;
    _cells[i]->setGeometry(kPadding + column * (cell.width() + kSpacing),
                           top + row * (cell.height() + kSpacing), cell.width(), cell.height());
  }
}

void MoodSelectorWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Surface with a 1.5 outline on top, left and right; top corners curved (8).
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, 0);
  constexpr qreal r = 8;
  QPainterPath path;
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + r);
  // Angles run counter-clockwise from three o'clock, so this starts at the left (180) and sweeps
  // clockwise by 90 to the top. The other corner goes from the top (90) to the right (0).
  path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
  path.lineTo(box.right() - r, box.top());
  path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(box.bottomRight());
  // Filling closes the path by itself, while drawPath() strokes only the segments added. The path
  // is left open on purpose, so the bottom edge is filled but has no outline.
  painter.fillPath(path, KitTheme::color(ColorRole::surface));
  painter.setPen(QPen(KitTheme::color(ColorRole::outline), 1.5));
  painter.drawPath(path);

  const TextStyle& style = KitTheme::current().textTheme.titleSmall;
  painter.setFont(KitTheme::current().font(style));
  painter.setPen(KitTheme::color(ColorRole::onSurface));
  painter.drawText(QRect(kPadding, kPadding, width() - 2 * kPadding, titleHeight()),
                   Qt::AlignCenter, _titleText);
}

}  // namespace tzm
