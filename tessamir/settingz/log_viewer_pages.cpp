/*
 * Shows text log entries in a scrollable, coloured list, with buttons to re-read and to clear
 * them. LogLinesPage knows its log only through two callbacks, a source that returns the lines and
 * a clear function; the two pages at the end supply these and their colour rules. Each refresh
 * pulls the whole list into LogLinesModel, then switches between the list and an empty notice. The
 * first refresh runs in the constructor, and the first show scrolls to the end.
 */
#include "tessamir/settingz/log_viewer_pages.h"

#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {

constexpr int kIconSize = 24;

// The level colours of the log pages (Material's 500 shades); the rest take the theme's text.
const QColor kRed = QColor::fromRgb(0xF4, 0x43, 0x36);
const QColor kOrange = QColor::fromRgb(0xFF, 0x98, 0x00);
const QColor kBlue = QColor::fromRgb(0x21, 0x96, 0xF3);
const QColor kGreen = QColor::fromRgb(0x4C, 0xAF, 0x50);

// The button has no parent yet, so the caller must place it in a widget that takes it over. The
// icon's tint is read from the theme once, here.
QToolButton* barButton(MaterialGlyph glyph, const QString& tip) {
  auto* button = new QToolButton();
  button->setIcon(QIcon(KitIcons::tinted(glyph, kIconSize, KitTheme::color(ColorRole::onSurface))));
  button->setIconSize({kIconSize, kIconSize});
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// ---- model

LogLinesModel::LogLinesModel(QList<LogColorRule> rules, QObject* parent)
    : QAbstractListModel(parent), _rules(std::move(rules)) {
  _font.setFamily(QStringLiteral("monospace"));
  // The hint lets Qt fall back to another fixed-width font where no family has that name.
  _font.setStyleHint(QFont::Monospace);
  _font.setPointSize(LogLinesPage::kFontPointSize);
}

void LogLinesModel::setLines(QStringList lines) {
  // The swap must sit between begin and end: the view then drops its old rows and indexes instead
  // of reading them against the new list.
  beginResetModel();
  _lines = std::move(lines);
  endResetModel();
}

// The first rule with a match wins, so the order of the rules is their priority. Texts are matched
// case-sensitively anywhere in the line, the message included; nullopt leaves the colour to the
// view.
std::optional<QColor> LogLinesModel::colorOf(const QString& line) const {
  for (const LogColorRule& rule : _rules) {
    for (const QString& text : rule.texts) {
      if (line.contains(text)) return rule.color;
    }
  }
  return std::nullopt;
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(_lines.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _lines.size()) return {};
  const QString& line = _lines[index.row()];
  switch (role) {
    case Qt::DisplayRole: {
      // Rows are one text line high: a line break inside an entry shows as a return mark.
      if (!line.contains(u'\n')) return line;
      // Only entries with a line break pay for a changed copy; the stored line stays intact for
      // the tooltip and the colour match.
      QString shown = line;
      shown.replace(u'\n', QChar(0x21B5));
      return shown;
    }
    case Qt::ToolTipRole:
      // The tooltip gets the entry with its real line breaks, which the one-line row can't show.
      return line;
    case Qt::FontRole:
      return _font;
    case Qt::ForegroundRole:
      // An empty variant makes the delegate use the palette's text colour.
      if (std::optional<QColor> color = colorOf(line)) return *color;
      return {};
    default:
      return {};
  }
}

// ---- page

LogLinesPage::LogLinesPage(const QString& title, std::function<QStringList()> source,
                           std::function<void()> clear, QList<LogColorRule> rules, QWidget* parent)
    : QWidget(parent),
      _titleText(title),
      _source(std::move(source)),
      _clear(std::move(clear)),
      _model(new LogLinesModel(std::move(rules), this)),
      _list(new QListView()),
      _empty(new QLabel(QStringLiteral("No logs available"))),
      _refreshButton(barButton(MaterialGlyph::refresh, QStringLiteral("Refresh"))),
      _clearButton(barButton(MaterialGlyph::deleteSweep, QStringLiteral("Clear Logs"))) {
  setAutoFillBackground(true);
  auto* titleLabel = new QLabel(title);
  titleLabel->setTextFormat(Qt::PlainText);
  auto* bar = new DesktopAwareAppBar(titleLabel, {_refreshButton, _clearButton}, this);
  connect(_refreshButton, &QToolButton::clicked, this, &LogLinesPage::_refresh);
  connect(_clearButton, &QToolButton::clicked, this, &LogLinesPage::_clearLogs);

  _list->setObjectName(QStringLiteral("log-lines"));
  // Only the rows in view are laid out: every row is one monospace line high.
  _list->setUniformItemSizes(true);
  _list->setWordWrap(false);
  _list->setTextElideMode(Qt::ElideNone);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Makes the scroll bar count pixels instead of rows, so the animation in _scrollToEnd glides
  // rather than jumping row by row.
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setModel(_model);
  _empty->setTextFormat(Qt::PlainText);
  _empty->setAlignment(Qt::AlignCenter);

  auto* body = new QWidget();
  // Only one of the two is visible at a time; _refresh picks it.
  _stack = new QStackedLayout(body);
  _stack->addWidget(_empty);
  _stack->addWidget(_list);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(body, 1);
  // Must come last, as it needs both the model and _stack. The source is therefore called during
  // construction and has to be usable by then.
  _refresh();
}

bool LogLinesPage::showsList() const {
  return _stack->currentWidget() == _list;
}

// Takes a fresh snapshot; lines logged later stay out until the next refresh. A null source counts
// as an empty log. The scroll to the end is not repeated here.
void LogLinesPage::_refresh() {
  _model->setLines(_source ? _source() : QStringList());
  // The cast gives both branches of the conditional a common type, since QLabel and QListView
  // pointers don't convert to each other.
  _stack->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _list);
}

// Clears the log itself and then re-reads it, so the page shows what the source really holds,
// including any line added in between. Without a clear callback this is a plain refresh.
void LogLinesPage::_clearLogs() {
  if (_clear) _clear();
  _refresh();
}

void LogLinesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever the page is hidden and shown; only the first one scrolls, so a
  // returning reader keeps their place.
  if (_shown) return;
  _shown = true;
  // The scroll waits for a later turn of the event loop, as the list's scroll range may not be
  // settled during the show event. The page can be destroyed before then, which the QPointer
  // detects.
  QPointer<LogLinesPage> self = this;
  uiSingleShot(0ms, this, [self] {
    if (self && isMounted(self)) self->_scrollToEnd();
  });
}

void LogLinesPage::_scrollToEnd() {
  // No lines: there is no list and nothing to scroll.
  if (!showsList()) return;
  _scrolled = true;
  QScrollBar* bar = _list->verticalScrollBar();
  // With no start value set, the animation begins at the bar's current position. The target is the
  // maximum at this moment, so rows added while it runs don't extend it. It deletes itself when
  // done, or goes with the page if that is destroyed first.
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(static_cast<int>(kScrollToEnd.count()));
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(bar->maximum());
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Order is priority: a line with both ERROR and WARN is red, one with TRACE and WARN orange. A
// line with none of these texts keeps the theme's colour.
QList<LogColorRule> LogViewerPage::colorRules() {
  return {{{QStringLiteral("FATAL"), QStringLiteral("ERROR")}, kRed},
          {{QStringLiteral("TRACE")}, kOrange},
          {{QStringLiteral("WARN")}, kBlue},
          {{QStringLiteral("DEBUG")}, kBlue}};
}

// The rules are built before the base class exists, so colorRules must not rely on any member of
// the page.
LogViewerPage::LogViewerPage(QWidget* parent)
    : LogLinesPage(QStringLiteral("Device Log Viewer"), &Zlog::logList, &Zlog::clearLogList,
                   colorRules(), parent) {
  setObjectName(QStringLiteral("log-viewer-page"));
}

// ERR also matches ERROR, as texts are found inside words. It comes first, so a line with both ERR
// and OK is red, not green.
QList<LogColorRule> EventsViewerPage::colorRules() {
  return {{{QStringLiteral("ERR")}, kRed},
          {{QStringLiteral("WARN")}, kOrange},
          {{QStringLiteral("OK")}, kGreen},
          {{QStringLiteral("INFO")}, kBlue},
          {{QStringLiteral("MISC")}, kBlue}};
}

// Both callbacks go to GlobalUIAlert, so clearing here empties the alert list and leaves the
// device log alone.
EventsViewerPage::EventsViewerPage(QWidget* parent)
    : LogLinesPage(
          QStringLiteral("Alert Log Viewer"), [] { return GlobalUIAlert::alertList(); },
          &GlobalUIAlert::clearAlertList, colorRules(), parent) {
  setObjectName(QStringLiteral("events-viewer-page"));
}

}  // namespace tzm
