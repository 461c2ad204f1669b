// The chat-space selector at the head of a chat view: a bordered control naming the chat space
// shown (or the owner's title, or "Select channel..."), and on a tap a panel below it listing
// every chat space in the dropdown's sections of the app-wide sort option, with a sort header
// whose chips change that option for every list. The panel is an entry of the window's overlay
// over a transparent layer whose tap closes it; it follows the control, and goes with it.
//
//   new ChannelSelectorDropdownW(current, [](ChannelPtr c) { open(c); },
//                                std::nullopt, [] { showListInColumn(); });
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/bloc/sort_option.h"

class QScrollArea;

namespace tzm {

class AnimationController;
class AvatarSVG;
class ChannelSectionsNotify;
class ChannelStateUI;
class DynamicListWidget;
class OverlayEntry;
class OverlayHost;

// The panel's content: the sort header, the chips (shown on demand), the chat spaces.
class DropdownContent : public QWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  static constexpr int kMaxHeight = 450;
  static constexpr auto kChipsFade = std::chrono::milliseconds(250);
  static inline const QString kChannelListText = QStringLiteral("Chat Spaces List");

  DropdownContent(ChannelPtr current, std::function<void(ChannelPtr)> onSelected,
                  std::function<void()> onChannelList, std::function<void()> onSortChanged,
                  std::function<void()> onClose, QWidget* parent = nullptr);

  bool chipsShown() const { return _showChips; }
  void toggleChips();
  // As a choice of a chip.
  void _onSortSelected(SortOption option);
  // As a tap on the "Chat Spaces List" action.
  void chooseChannelList();
  // Sections and rows again for the current option.
  void _buildChannelList();

  ChannelSectionsNotify* notifier() const { return _notify; }
  DynamicListWidget* list() const { return _list; }
  QWidget* sortHeader() const { return _header; }
  QWidget* chipsArea() const { return _chipsArea; }
  QWidget* channelListAction() const { return _listAction; }
  // Each option's chip, in declaration order.
  const QList<QWidget*>& chips() const { return _chips; }
  // How tall all rows would be; the list is shown at most so tall.
  int rowsHeight() const;

  QSize sizeHint() const override;

 private:
  QWidget* _buildSortHeader();
  QWidget* _buildAnimatedSortChips();
  QWidget* _buildSortChipsRow();
  QWidget* _buildChannelListAction();
  void applyChipsAnimation();

  ChannelPtr _current;
  std::function<void(ChannelPtr)> _onSelected;
  std::function<void()> _onChannelList;
  std::function<void()> _onSortChanged;
  std::function<void()> _onClose;
  bool _showChips = false;
  QWidget* _header;
  QWidget* _chipsArea;
  QWidget* _chipsBody;
  QWidget* _listAction = nullptr;
  QList<QWidget*> _chips;
  QScrollArea* _chipsScroll;
  AnimationController* _chipsAnim;
  ChannelSectionsNotify* _notify;
  DynamicListWidget* _list;
};

class ChannelSelectorDropdownW : public QWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  static constexpr int kGap = 4;
  static constexpr int kMinPanelWidth = 280;
  static constexpr int kMaxPanelWidth = 400;
  static constexpr int kPanelRadius = 12;
  static inline const QString kHint = QStringLiteral("Select channel...");

  ChannelSelectorDropdownW(ChannelPtr current, std::function<void(ChannelPtr)> onSelected,
                           std::optional<QString> title = std::nullopt,
                           std::function<void()> onChannelList = {}, QWidget* parent = nullptr);
  ~ChannelSelectorDropdownW() override;

  const ChannelPtr& current() const { return _current; }
  bool isOpen() const { return _isOpen; }
  // The text the control shows.
  QString text() const;
  // The open panel (its frame), none while closed.
  QWidget* panel() const;
  DropdownContent* content() const { return _content; }
  // The panel's rectangle for a control of `size` at `topLeft` (in the overlay's area).
  static QRect panelRect(QPoint topLeft, QSize size, int panelHeight);

  // As a selection in the panel.
  void choose(const ChannelPtr& channel);

  void _toggleDropdown();
  void _showOverlay();
  void _removeOverlay();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placePanel();
  void watchAncestors(bool watch);

  ChannelPtr _current;
  std::function<void(ChannelPtr)> _onSelected;
  std::optional<QString> _title;
  std::function<void()> _onChannelList;
  QPointer<OverlayHost> _host;
  OverlayEntry* _entry = nullptr;
  QPointer<DropdownContent> _content;
  QPointer<AvatarSVG> _avatar;
  QList<QPointer<QWidget>> _watched;
  bool _isOpen = false;
  bool _disposed = false;
};

}  // namespace tzm
