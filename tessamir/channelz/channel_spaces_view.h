// What the home list and the chat-space column share: every chat space in the sections of the
// app-wide sort option, rebuilt on each AppStateNotify notification from a fresh copy of the
// chat-space list, over one lazily built scrolling list whose position is kept in AppState under
// the view's identifier. Only the menu button differs (the subclass's openMenu).
#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/channelz/channel_sections.h"

namespace tzm {

class ChannelSectionsNotify;
class ChannelStateUI;
class DynamicListWidget;

class ChannelSpacesView : public QWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  const QList<ChannelPtr>& sortedChannelStates() const { return _sortedChannelStates; }
  ChannelSectionsNotify* notifier() const { return _notify; }
  DynamicListWidget* list() const { return _list; }
  // The identifier the scroll position is kept under.
  const QString& scrollKey() const { return _scrollKey; }

  // As a tap on the chat space's row, and a press on its menu button at `global`.
  void press(const ChannelPtr& channel);
  virtual void openMenu(const ChannelPtr& channel, QPoint global) = 0;

  // Copies, sorts and sections the chat spaces for the current option.
  void _buildSortedWidgetList();

 protected:
  ChannelSpacesView(ChannelListView view, QString scrollKey, int trailingSpace,
                    std::function<void(ChannelPtr)> onChannelPressed, QWidget* parent);

  void showEvent(QShowEvent* event) override;

 private:
  // `onNotification`: may take the sections another view made for the same notification.
  void build(bool onNotification);
  void restoreScroll();

  ChannelListTraits _traits;
  QString _scrollKey;
  std::function<void(ChannelPtr)> _onChannelPressed;
  QList<ChannelPtr> _sortedChannelStates;
  ChannelSectionsNotify* _notify;
  DynamicListWidget* _list;
  bool _restored = false;
};

}  // namespace tzm
