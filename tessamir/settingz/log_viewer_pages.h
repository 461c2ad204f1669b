// The two read-only log pages: "Device Log Viewer" over `Zlog::logList` and "Alert Log Viewer"
// over `GlobalUIAlert::alertList`. Both show one plain-text row per line in "monospace" 12 pt,
// coloured by the first matching rule of the page, through a list that lays out only the rows
// in view (uniform rows), so 100,000 alert lines open as fast as ten. The page does not watch
// its list: "Refresh" (or another redraw) takes the list as it is now; "Clear Logs" empties the
// shared list itself. After the first frame the list glides to its end in 300 ms.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "tessamir/mixins/alert_capable_mixin.h"

class QLabel;
class QListView;
class QStackedLayout;
class QToolButton;

namespace tzm {

// A colour rule: the colour of the first test whose text the line contains; none: the text's.
struct LogColorRule {
  QStringList texts;
  QColor color;
};

// Rows over a snapshot of a shared list (implicitly shared: taking it copies nothing).
class LogLinesModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit LogLinesModel(QList<LogColorRule> rules, QObject* parent = nullptr);

  void setLines(QStringList lines);
  const QStringList& lines() const { return _lines; }
  // The rule's colour for `line`, or none.
  std::optional<QColor> colorOf(const QString& line) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<LogColorRule> _rules;
  QStringList _lines;
  QFont _font;
};

class LogLinesPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kScrollToEnd{300};
  static constexpr int kFontPointSize = 12;

  QString title() const { return _titleText; }
  LogLinesModel* model() const { return _model; }
  QListView* listView() const { return _list; }
  QLabel* emptyLabel() const { return _empty; }
  QToolButton* refreshButton() const { return _refreshButton; }
  QToolButton* clearButton() const { return _clearButton; }
  bool showsList() const;
  // Whether the glide to the end was started (only when there were lines).
  bool scrolledToEnd() const { return _scrolled; }

  void _refresh();
  void _clearLogs();

 protected:
  LogLinesPage(const QString& title, std::function<QStringList()> source,
               std::function<void()> clear, QList<LogColorRule> rules, QWidget* parent);
  void showEvent(QShowEvent* event) override;

 private:
  void _scrollToEnd();

  QString _titleText;
  std::function<QStringList()> _source;
  std::function<void()> _clear;
  LogLinesModel* _model;
  QListView* _list;
  QLabel* _empty;
  QStackedLayout* _stack;
  QToolButton* _refreshButton;
  QToolButton* _clearButton;
  bool _shown = false;
  bool _scrolled = false;
  AlertCapableMixin _mixin{this};
};

class LogViewerPage final : public LogLinesPage {
  Q_OBJECT

 public:
  explicit LogViewerPage(QWidget* parent = nullptr);
  static QList<LogColorRule> colorRules();
};

class EventsViewerPage final : public LogLinesPage {
  Q_OBJECT

 public:
  explicit EventsViewerPage(QWidget* parent = nullptr);
  static QList<LogColorRule> colorRules();
};

}  // namespace tzm
