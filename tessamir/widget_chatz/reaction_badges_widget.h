// The reaction chips under a message: one per emoji in the order the reactions came, each the
// emoji and its count. A tap on a chip lists who chose it: through the chat column's callback
// (its reaction-details card) when given, else in a plain dialog "<emoji> Reactions".
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir_core/data/msg_data_reactions.h"

class QLabel;

namespace tzm {

class ChannelStateUI;

class ReactionBadgesWidget : public QWidget {
  Q_OBJECT

 public:
  using ShowDetails = std::function<void(const QString& emoji, const QStringList& names)>;

  ReactionBadgesWidget(MsgDataReactions reactions, std::shared_ptr<ChannelStateUI> channel,
                       ShowDetails showDetails, QWidget* parent = nullptr);

  // The chips, in order.
  QList<QWidget*> chips() const { return _chips; }
  // The names of the people who chose `emoji`: a member's second alias, else alias, else uuid;
  // "Me" for the own uuid; else the uuid itself.
  QStringList _getUsersForEmoji(const QString& emoji) const;
  void _showReactionDetails(QWidget* context, const QString& emoji);

 private:
  MsgDataReactions _reactions;
  std::shared_ptr<ChannelStateUI> _channel;
  ShowDetails _showDetails;
  QList<QWidget*> _chips;
};

// The plain dialog of who reacted: the title and the names, one per line.
class ReactionNamesDialog : public QWidget {
  Q_OBJECT

 public:
  ReactionNamesDialog(const QString& emoji, const QStringList& names, QWidget* parent = nullptr);
  QLabel* titleView() const { return _title; }
  QLabel* namesView() const { return _names; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _names;
};

}  // namespace tzm
