// The single-column home page: "Chat Spaces" with the relay sync spinner, the sort menu, the
// relays and settings buttons over the sectioned list of chat spaces, and "Add New Chat Space".
// After its first show it opens the chat space it was given, else handles a pending app link; the
// changelog check runs alongside either.
#pragma once

#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "tessamir/bloc/sort_option.h"
#include "tessamir/mixins/alert_capable_mixin.h"

namespace tzm {

class ChannelListSortMenuW;
class ChannelSpacesListW;
class ChannelStateUI;

// The title: a double click opens the admin page, a single click nothing.
class ChannelListTitleW final : public QLabel {
  Q_OBJECT

 public:
  explicit ChannelListTitleW(QWidget* parent = nullptr);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class ChannelListPage final : public QWidget {
  Q_OBJECT

 public:
  explicit ChannelListPage(std::shared_ptr<ChannelStateUI> openChannel = nullptr,
                           bool instant = false, QWidget* parent = nullptr);

  ChannelSpacesListW* list() const { return _list; }
  QWidget* addButton() const { return _add; }
  QLabel* titleLabel() const { return _title; }
  ChannelListSortMenuW* sortMenu() const { return _sortMenu; }
  QToolButton* relaysButton() const { return _relays; }
  QToolButton* settingsButton() const { return _settings; }
  SortOption sortRecord() const { return _sortOption; }

  // Opens the single chat page for `channel` (a page route without a name).
  void channelPressed(const std::shared_ptr<ChannelStateUI>& channel);
  // The creation wizard as a dialog; a chat space it created opens here, an invite code typed
  // there is fetched and offered here.
  void _addNewChatSpacePressed();
  static QCoro::Task<> _openCreationWizard(QPointer<ChannelListPage> self);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _onSortChosen(SortOption option);
  void _handlePendingDeepLink();
  static QCoro::Task<> _shouldShowChangeLog(QPointer<ChannelListPage> self);
  void _placeAddButton();

  std::shared_ptr<ChannelStateUI> _openChannel;
  bool _instant;
  bool _shown = false;
  SortOption _sortOption = SortOption::smart;
  ChannelListTitleW* _title;
  ChannelListSortMenuW* _sortMenu;
  QToolButton* _relays;
  QToolButton* _settings;
  ChannelSpacesListW* _list;
  QToolButton* _add;
  AlertCapableMixin _mixin{this};
};

}  // namespace tzm
