// One chat space as a whole page, for windows too narrow for two chat columns: the chat column
// under an app bar whose title picks another chat space. Scrolling past the oldest loaded row
// asks for an older page and keeps the reading position when it arrives; growing the window to
// two columns replaces the page by the multi-column page with this chat space in column 0.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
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
  static constexpr double kOverscrollBandPx = 15;
  static constexpr double kNearTopPx = 5;
  static constexpr auto kKeepPositionMs = std::chrono::milliseconds(100);

  ChatPage(std::shared_ptr<ChannelStateUI> channelStateUI,
           std::shared_ptr<DynamicMessagesNotify> dynNotify, QWidget* parent = nullptr);
  ~ChatPage() override;

  const std::shared_ptr<ChannelStateUI> channelStateUI;
  const std::shared_ptr<DynamicMessagesNotify> dynNotify;

  // Where the list goes when an older page arrived: the saved offset moved by the rows added at
  // the mean height of the rows held before, within 0..maxExtent.
  static double keptOffset(double savedOffset, int savedCount, int count, double maxExtent);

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
  void redraw();
  void logFlags() const;

  ListScrollController* _scrollController;
  std::shared_ptr<ChatWidgetController> _chatWidgetController;
  bool _isRouteVisible = true;
  std::optional<double> _savedScrollOffset;
  std::optional<int> _savedMessageCount;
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
