// The message rows of a chat view: the day dividers over the rows, the sender-header rule, and the
// view of one row (`MessageRowW`): divider, sender name, the bubble by kind, reaction chips, the
// status mark and the details line, stacked on the sender's side. A row's view is kept across
// changes of the rows and brought up to date by update(); its bubble keeps its state.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace tzm {

class ChannelStateUI;
class DynamicListNotifier;
class MsgDataUI;
class ReactionBadgesWidget;

class MessageRows {
 public:
  using RowPtr = std::shared_ptr<MsgDataUI>;
  using RowList = QList<RowPtr>;

  // "2025-03-07": the date in the zone the time carries.
  static QString _isoDateKey(const QDateTime& time);
  // Whether a row of this kind can open a day (text, large emoji, attachment, alias, leave,
  // deleted).
  static bool opensDay(const MsgDataUI& row);
  // The day labels by row index: each day's oldest shown row that can open a day gets "TODAY",
  // "YESTERDAY" (the day of now less 86,400 s), "Mar 7" this year, else "Mar 7, 2024". One pass,
  // no date conversion for a message whose day is known.
  static QHash<int, QString> dividers(const RowList& rows, const QDateTime& now);
  // The name stands on the oldest message of each run of one sender's messages with headers.
  static bool headerShown(const RowList& rows, int index, int count);
  // The display name of a reacting member: from the chat's members, else the row's name.
  static QString memberName(const MsgDataUI& row, const std::shared_ptr<ChannelStateUI>& channel);
};

class MessageRowW : public QWidget {
  Q_OBJECT

 public:
  // What a row asks of its notifier: observers notified (no new-item callback) and a row removed.
  struct Owner {
    DynamicListNotifier* notifier = nullptr;
    std::function<void(const std::shared_ptr<MsgDataUI>&)> removeItem;
  };

  MessageRowW(Owner owner, std::shared_ptr<MsgDataUI> row, QWidget* parent = nullptr);

  // Brings the view up to date: the divider label (empty: none), whether the name shows, and the
  // options of the list.
  void update(const QString& dividerLabel, bool header, const QVariantMap& options);

  const std::shared_ptr<MsgDataUI>& row() const { return _row; }
  QWidget* divider() const { return _divider; }
  QLabel* nameView() const { return _name; }
  QWidget* body() const { return _body; }
  ReactionBadgesWidget* reactions() const { return _reactions; }
  QScrollArea* reactionStrip() const { return _strip; }
  QLabel* statusMark() const { return _status; }
  QWidget* details() const { return _details; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // As a tap on the name does.
  void _onNameTap();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect rect;
  };
  QList<Placed> layoutFor(int width) const;
  QWidget* makeBody(const QVariantMap& options);
  bool tapsPart(QPoint pos) const;
  void clearParts();

  Owner _owner;
  std::shared_ptr<MsgDataUI> _row;
  std::shared_ptr<ChannelStateUI> _channel;
  QPointer<QWidget> _divider;
  QString _dividerLabel;
  QLabel* _name = nullptr;
  QPointer<QWidget> _body;
  QScrollArea* _strip = nullptr;
  ReactionBadgesWidget* _reactions = nullptr;
  QLabel* _status = nullptr;
  QPointer<QWidget> _details;
  std::optional<QPoint> _pressAt;
};

}  // namespace tzm
