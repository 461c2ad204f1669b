// The desktop layout for a window wide enough for two or more chat columns: one chat column per
// entry of AppState::chatColumns side by side, each under a header that names its chat space,
// picks another, turns the column into the chat-space list or drags the column elsewhere. The
// column count follows the window width unless locked against growing; the last column can show
// another view instead of its chat (wizard, invite, relays, settings and their sub-pages). The
// columns' chat spaces are saved by fingerprint (never a uuid) and restored on the next opening;
// saved columns that do not fit the window stay saved, and nothing is saved from columns laid out
// for a width the window no longer has.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/channelz/channel_ui_results.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/pagez/host_pages.h"

class QHBoxLayout;
class QMimeData;
class QToolButton;

namespace tzm {

class ChannelStateUI;
class ChatWidgetState;

enum class _LastColumnView {
  chat,
  wizard,
  inviteConfirmation,
  relays,
  settings,
  chatProfiles,
  introWizard,
  testPage
};

// "_LastColumnView.settings"
QString toString(_LastColumnView view);

class ChatResponsivePage final : public QWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  static inline const QString kColumnMime = QStringLiteral("application/x-tessamir-chat-column");
  static inline const QString kListTitle = QStringLiteral("Chat Spaces List");
  static inline const QString kNoChannelHint = QStringLiteral("Select channel...");
  static inline const QString kJoinedNotReady = QStringLiteral(
      "Joined chat space, but local channel state was not ready yet. Please select it from the "
      "channel list.");

  explicit ChatResponsivePage(QWidget* parent = nullptr);
  ~ChatResponsivePage() override;

  int _columnCount() const;
  int _effectiveTargetColumnCount(int computed) const;
  // The columns the window's width gives now, within the growth lock.
  int _columnsTheWindowGives() const;
  void _syncColumnsTo(int target, bool isInitial = false);
  QCoro::Task<> _populateEmptyColumns();
  QCoro::Task<> _restoreAndPopulateColumns();
  void _restoreColumnChatSpacesListState(const QList<int>& saved);
  void _saveColumnChannels();
  QList<ChannelPtr> _buildUniqueChannels() const;
  void onSizeChanged(QSize size);

  void _onChannelSelected(int column, ChannelPtr channel);
  void _onChannelSelectedFromColumnList(int column, ChannelPtr channel);
  int _neighborColumnForSelection(int column) const;
  void _showChannelListInColumn(int column);
  void _reorderColumns(int dragged, int target);
  void _forceLoadMore(int column);

  void _toggleLastColumnView(_LastColumnView view);
  void _showWizardInLastColumn();
  void _closeLastColumnView();
  void _toggleColumnGrowthLock();
  void _onWizardComplete(std::optional<WizardCompletionResult> result);
  QCoro::Task<> _onWizardInviteCode(QString code);
  void _onInviteConfirmationResult(InviteConfirmationResult result);
  void _onSettingsNavigate(SettingsNavigationTarget target);

  // A drag of `column` from this page, and what a drop of `data` would move here (none: refused).
  QMimeData* columnDragData(int column) const;
  std::optional<int> droppedColumn(const QMimeData* data) const;
  // A drop of `data` on the header of `target`: true when taken (the swap follows at once).
  bool dropColumnOn(const QMimeData* data, int target);

  _LastColumnView lastColumnView() const { return _lastColumnView; }
  const QSet<int>& chatSpacesListColumns() const { return _chatSpacesListColumns; }
  bool isColumnGrowthLocked() const { return _isColumnGrowthLocked; }
  ChannelPtr pendingInviteChannel() const { return _pendingInviteChannel; }
  // The header and the content area of a column, as drawn now.
  QWidget* headerOf(int column) const;
  QWidget* contentOf(int column) const;
  QToolButton* lockButton() const { return _lock; }
  QToolButton* addButton() const { return _add; }
  QToolButton* relaysButton() const { return _relays; }
  QToolButton* settingsButton() const { return _settings; }

 private:
  struct Slot {
    QPointer<QWidget> header;
    QPointer<QWidget> content;
    QString key;
    QString headerKey;
  };

  void redraw();
  QWidget* buildHeader(int column);
  QWidget* buildContent(int column, QString& key);
  QWidget* buildLastColumnView();
  double windowWidth() const;

  _LastColumnView _lastColumnView = _LastColumnView::chat;
  ChannelPtr _pendingInviteChannel;
  QList<ChannelPtr> _uniqueChannels;
  bool _isFirstDependencies = true;
  QSet<int> _chatSpacesListColumns;
  bool _isColumnGrowthLocked = false;
  // From creation until the first layout has restored the saved columns.
  bool _restoringColumns = true;
  // Drags carry it: a drop is taken only from this page.
  QByteArray _dragToken;

  QWidget* _headerRow;
  QWidget* _contentRow;
  QHBoxLayout* _headerLayout;
  QHBoxLayout* _contentLayout;
  QList<Slot> _slots;
  QToolButton* _lock;
  QToolButton* _add;
  QToolButton* _relays;
  QToolButton* _settings;
  AlertCapableMixin _mixin{this, [this](QSize size) { onSizeChanged(size); }};

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tzm
