// One chat space as a whole page, for windows too narrow for two chat columns: the chat column
// under an app bar whose title picks another chat space. Reaching the oldest loaded row (wheel,
// drag, keys or the column's arrow) asks for an older page, once per arrival; the reversed list
// keeps the reading position when it arrives. Growing the window to two columns replaces the page
// by the multi-column page with this chat space in column 0.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/ui_utilz/route_observer.h"

namespace tzm {

class ChannelSelectorDropdownW;
class ChannelStateUI;
class ChatWidgetController;
class ChatWidgetState;
class DynamicMessagesNotify;
class ListScrollController;

class ChatPage final : public QWidget, public RouteAware {
  Q_OBJECT

 public:
  ChatPage(std::shared_ptr<ChannelStateUI> channelStateUI,
           std::shared_ptr<DynamicMessagesNotify> dynNotify, QWidget* parent = nullptr);
  ~ChatPage() override;

  const std::shared_ptr<ChannelStateUI> channelStateUI;
  const std::shared_ptr<DynamicMessagesNotify> dynNotify;

  void forceLoadMore();
  void newItemAddedCallback();
  void onSizeChanged(QSize size);
  void didPushNext() override;
  void didPopNext() override;
  void handleAtTop();
  void handleAtMiddle();
  void handleAtBottom();
  void _navigateToChannel(const std::shared_ptr<ChannelStateUI>& channel);

  ChatWidgetState* column() const { return _column; }
  ChatWidgetController& controller() const { return *_chatWidgetController; }
  ListScrollController* scrollController() const { return _scrollController; }
  ChannelSelectorDropdownW* selector() const { return _selector; }
  QWidget* simulatorButton() const { return _simulator; }
  QWidget* settingsButton() const { return _settings; }
  bool isRouteVisible() const { return _isRouteVisible; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _onScroll();
  // Ends the loading state once no older page of this chat space is on its way.
  void _settleLoading();
  void redraw();
  void logFlags() const;

  ListScrollController* _scrollController;
  std::shared_ptr<ChatWidgetController> _chatWidgetController;
  bool _isRouteVisible = true;
  std::optional<double> _lastWidth;
  bool _isNavigatingAway = false;
  Route* _subscribedRoute = nullptr;
  ChatWidgetState* _column = nullptr;
  ChannelSelectorDropdownW* _selector = nullptr;
  QWidget* _simulator = nullptr;
  QWidget* _settings = nullptr;
  AlertCapableMixin _mixin{this, [this](QSize size) { onSizeChanged(size); }};
};

}  // namespace tzm
