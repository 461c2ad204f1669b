// One chat column: the chat space's messages in a reversed list (the newest at the bottom), a
// floating header of three round buttons over its top, the floating composer over its bottom, and
// the column's overlay layer over all of them.
//
// `ChatWidget` is what the host gives (the chat space, its rows, the shared scroll controller and
// the load-more call); `ChatWidgetState` is the column itself, made once per column and handed a
// new `ChatWidget` at every host rebuild:
//
//   auto* column = new ChatWidgetState({channel, col->dynNotify, col->controller, loadMore}, page);
//   column->setWidget({channel2, col->dynNotify, col->controller, loadMore});  // another chat
//
// A rebuild of the column (scroll flags, composer, overlays) never rebuilds the list: the rows'
// views and their state stay. Message rows reach the column through ChatColumnOpener.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "tessamir/widget_chatz/chat_column_opener.h"
#include "tessamir/widget_chatz/chat_overlay_type.h"

namespace tzm {

class ChannelStateUI;
class ChatColumnHeader;
class ChatColumnOverlayLayer;
class ChatComposerField;
class ChatComposerFooter;
class ChatWidgetController;
class DynamicListWidget;
class DynamicMessagesNotify;
class ListScrollController;
class MsgDataUI;
class SomebodyStateUI;
struct ChatOverlayState;

// The host's inputs of a column.
struct ChatWidget {
  std::shared_ptr<ChannelStateUI> channelStateUI;
  std::shared_ptr<DynamicMessagesNotify> dynNotify;
  // Shared with the host, which keeps it across rebuilds. Without a scroll controller the column
  // makes one and puts it here.
  std::shared_ptr<ChatWidgetController> controller;
  // Asks the host for the next older page.
  std::function<void()> onLoadMore;
};

class ChatWidgetState : public QWidget, public ChatColumnOpener {
  Q_OBJECT

 public:
  static constexpr int _scrollPaddingTop = 120;
  static constexpr int _scrollPaddingBottom = 80;
  static constexpr int _footerMarginHorizontal = 20;
  static constexpr int _footerMarginVertical = 20;
  static constexpr double kNearTopPx = 10;
  static constexpr auto kAliasCheckDelay = std::chrono::milliseconds(200);
  static constexpr auto kStarAlert = std::chrono::seconds(2);

  // The alias overlay's named options.
  struct AliasSetup {
    bool cannotClose = false;
    bool showAliasOptions = true;
    std::shared_ptr<SomebodyStateUI> somebody;
  };

  explicit ChatWidgetState(ChatWidget widget, QWidget* parent = nullptr);
  ~ChatWidgetState() override;

  // A host rebuild. Another chat space (`dbid`) is put in the row options and checked for an
  // alias again; the composer and an open overlay stay. Another notifier gets a list of its own.
  void setWidget(ChatWidget widget);
  const ChatWidget& widget() const { return _widget; }

  // The nearest column around `widget`, or none.
  static ChatWidgetState* of(const QWidget* widget);

  // ---- public openers (message rows, reaction code)
  void showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                             const std::shared_ptr<SomebodyStateUI>& somebody = nullptr,
                             bool showAliasOptions = true) override;
  void showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel, AliasSetup setup);
  void showReactionOverlay(const std::shared_ptr<ChannelStateUI>& channel, QPoint tapPosition,
                           const std::shared_ptr<MsgDataUI>& message);

  // ---- composer
  void sendMsgPressed();
  void onTextFieldFocused();
  void onTextFieldUnfocused();
  bool isComposerExpanded() const { return _composerExpanded; }
  void _expandComposer();
  void _collapseComposer();
  std::shared_ptr<MsgDataUI> _createMessage(const QString& text) const;

  // ---- parts, for hosts and tests
  DynamicListWidget* list() const { return _list; }
  ChatColumnHeader* header() const { return _header; }
  ChatComposerFooter* footer() const { return _footer; }
  ChatComposerField* composerField() const;
  ChatColumnOverlayLayer* overlays() const { return _overlays; }
  const QVariantMap& rowOptions() const { return _rowOptions; }
  // Rebuilds of the column so far (a list never rebuilds with them).
  int rebuildCount() const { return _rebuilds; }

  // ---- overlays
  void _showReactionDetailsOverlay(const QString& emoji, const QStringList& members);
  void _onEditChannelOpenTags(const QVariantMap& formValues);
  void _onTagsSelectorReturnToEdit();
  // "Show All" and the menu button's long press.
  void _toggleShowDetails();

  // ---- scrolling
  void _handleScrollStateChange();
  void _handleUpArrowPressed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void makeList();
  void listenTo(ListScrollController* scroll);
  // The column's own parts follow the state: header arrow, composer looks. Never the list.
  void rebuild();
  void layoutParts();
  void _scheduleAliasCheck();
  void putRowOption(const char* key, const QVariant& value);
  QWidget* _buildOverlay(const ChatOverlayState& state);
  void _toggleStar();
  void _onChannelDeleted();
  std::shared_ptr<ChatWidgetController> controller() const { return _widget.controller; }

  ChatWidget _widget;
  QVariantMap _rowOptions;
  bool _composerExpanded = false;
  int _rebuilds = 0;
  DynamicListWidget* _list = nullptr;
  QPointer<ListScrollController> _listening;
  QPointer<ListScrollController> _ownScroll;
  ChatColumnHeader* _header;
  ChatComposerFooter* _footer;
  ChatColumnOverlayLayer* _overlays;
};

}  // namespace tzm
