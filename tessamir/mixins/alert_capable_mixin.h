// What every top-level page owns: its registration with the alert service, and the responsive
// layout switch. The mixin watches the window size; when the number of chat columns crosses
// between one and two or more, it replaces the navigation stack (single-column pages below, the
// multi-column chat page above), carrying the open chat space across.
//
//   class SettingsPage : public QWidget {
//     AlertCapableMixin _mixin{this};   // or {this, [this](QSize s) { onSizeChanged(s); }}
//   };
//
// The checks run from zero timers after resizes and window-metrics changes (no frames asked
// for); a switch is guarded for 300 ms. Only a page whose route is current switches. At its start,
// and again whenever its route comes back on top, only a page of the other layout switches (the
// list or the single chat page in a wide window, the multi-column page in a narrow one): pages
// opened over the columns (admin, log viewers, relays, settings) stay and go back to them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tzm {

class ChannelStateUI;
class DynamicMessagesNotify;
class Route;

// How the switch builds the pages it shows; the root view installs the app's own.
struct LayoutSwitchPages {
  std::function<QWidget*()> channelList;
  std::function<QWidget*(std::shared_ptr<DynamicMessagesNotify>, std::shared_ptr<ChannelStateUI>)>
      chatPage;
  std::function<QWidget*()> chatResponsive;

  static LayoutSwitchPages& instance();
};

class AlertCapableMixin final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSwitchGuard{300};
  static inline const QString kChatPageRoute = QStringLiteral("/chatpage");
  static inline const QString kResponsiveRoute = QStringLiteral("/chat_responsive");
  static inline const QString kChannelListRoute = QStringLiteral("/ChannelListPage");

  using SizeHook = std::function<void(QSize)>;

  // `page` is the host's widget and must outlive the mixin (make it a member of the page).
  explicit AlertCapableMixin(QWidget* page, SizeHook onSizeChanged = {});
  ~AlertCapableMixin() override;

  // A page route with no transition either way, carrying `name`.
  static std::unique_ptr<Route> _createInstantPageRoute(std::function<QWidget*()> page,
                                                        const QString& name);

  // For tests.
  std::optional<QSize> lastSize() const { return _lastSize; }
  std::optional<int> lastColumnCount() const { return _lastColumnCount; }
  bool isLayoutSwitching() const { return _isLayoutSwitching; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool mounted() const;
  QSize windowSize() const;
  void _startUp();
  void _didChangeDependencies();
  void _scheduleNextSizeCheck();
  void _sizeCheck();
  void _onSystemMetricsChanged();
  void _metricsCheck();
  // True when it switched.
  bool _checkInitialLayoutSwitch(int n);
  // The navigator's history changed: when the page's route came back on top, the layout is
  // checked again (the window may have crossed while another route covered it).
  void _onHistoryChanged();
  void _recheckOnTop();
  // Sets the guard, switches, and clears the guard 300 ms later while the page is mounted.
  void _guardedSwitch(int n);
  void _handleResponsiveLayoutSwitch(int n);

  QPointer<QWidget> _page;
  QPointer<QWidget> _window;
  bool _wasCurrent = false;
  SizeHook _onSizeChanged;
  bool _shown = false;
  bool _sizeCheckPending = false;
  std::optional<QSize> _lastSize;
  std::optional<int> _lastColumnCount;
  bool _isLayoutSwitching = false;
};

}  // namespace tzm
