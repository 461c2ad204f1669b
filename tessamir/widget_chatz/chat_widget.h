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

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tessamir/bloc/attachment_export_options.h"
#include "tessamir/notify/attachment_export_result.h"
#include "tessamir/widget_chatz/chat_column_opener.h"
#include "tessamir/widget_chatz/chat_overlay_type.h"
#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class AttachmentMeta;
class ChannelStateUI;
class ChatColumnHeader;
class ChatColumnOverlayLayer;
class ChatComposerField;
class ChatComposerFooter;
class ChatWidgetController;
class DynamicListWidget;
class DynamicMessagesNotify;
class ListScrollController;
class MsgDataAttachments;
class MsgDataUI;
class SomebodyStateUI;
struct ChatOverlayState;

// What the attachment overlays keep (the picker's has-content flag is the overlay state's).
struct ChatAttachmentOverlayState {
  // The transfer progress sheet: kept over a close, replaced by the next opening.
  std::shared_ptr<MsgDataAttachments> progressAttachments;
  std::optional<QString> progressTransferKey;
  std::shared_ptr<MsgDataUI> progressMessage;
  // The single export card and the answer a bubble waits for; both go at a close.
  std::shared_ptr<AttachmentMeta> exportAttachment;
  std::optional<OneShot<AttachmentExportResult>> exportPending;
  // The bulk export sheet: dropped when it finishes or is cancelled.
  std::shared_ptr<ChannelStateUI> bulkChannel;
  std::optional<QList<std::shared_ptr<AttachmentMeta>>> bulkItems;
  bool bulkBusy = false;
};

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
  void _onEditChannelOpenTags(const OrderedVariantMap& formValues);
  void _onTagsSelectorReturnToEdit();
  // "Show All" and the menu button's long press.
  void _toggleShowDetails();

  // ---- attachment overlays
  using TempExport = std::pair<std::shared_ptr<AttachmentMeta>, QString>;
  const ChatAttachmentOverlayState& attachmentState() const { return _attachments; }
  void _handleSendAttachments(QStringList paths, QStringList names, std::optional<QString> text,
                              AttachmentExportOptions options, std::optional<QString> packageId);
  void _showAttachmentProgressOverlay(std::shared_ptr<MsgDataAttachments> attachments,
                                      std::optional<QString> transferKey,
                                      std::shared_ptr<MsgDataUI> message);
  OneShot<AttachmentExportResult> _showAttachmentExportOverlay(
      std::shared_ptr<AttachmentMeta> attachment);
  // The reaction popup's share: the bulk sheet over the message's attachments.
  QCoro::Task<> _openBulkExportSheetForMsg(std::shared_ptr<MsgDataUI> message,
                                               std::shared_ptr<ChannelStateUI> channel);
  // The complete ones of `attachments` decrypted into temporary files, one after the other,
  // pictures bounded and stripped as `options` ask. Why a file could not be written, for the
  // person, goes to `failures`.
  static QCoro::Task<QList<TempExport>> _exportToTempFiles(
      std::shared_ptr<ChannelStateUI> channel, QList<std::shared_ptr<AttachmentMeta>> attachments,
      ImageExportChoice options, std::shared_ptr<QStringList> failures);
  static void _deleteTempFile(const QString& path);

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
  // The header's offline chip follows the chat space's pool: shown while none of its relays is
  // connected.
  void _refreshOffline();
  void _scheduleAliasCheck();
  void putRowOption(const char* key, const QVariant& value);
  QWidget* _buildOverlay(const ChatOverlayState& state);
  void _toggleStar();
  void _onChannelDeleted();
  QWidget* _buildAttachmentOverlay(const ChatOverlayState& state);
  QCoro::Task<> _onBulkExportAction(AttachmentBulkExportAction action,
                                        QList<std::shared_ptr<AttachmentMeta>> chosen,
                                        std::optional<AttachmentExportOptions> options);
  void _setBulkBusy(bool busy);
  void _dropBulkExport();
  void _completeExportWithCancel();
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
  ChatAttachmentOverlayState _attachments;
};

}  // namespace tzm
