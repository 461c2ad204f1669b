// The app-wide settings: the default chat-space order and alert style, the theme with its dark
// mode and font and the colour picker, the chat profiles, the tutorial, and the two-step reset of
// the whole application; the version and build under it. Shown under "/settings", or in the last
// column of the multi-column chat page with a close icon and a navigation action through which
// its sub-pages replace it in that column.
//
// A store request that fails (the worker's MiscError, its exit or replacement) counts as a false
// reply: the choice still applies for this run, so the row and the lists never disagree.
#pragma once

#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir/bloc/sort_option.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/theme/color_scheme.h"
#include "tessamir/ui_utilz/alert_data.h"

class QComboBox;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace tzm {

class AppNotifier;
class RevealW;
class SwitchW;

enum class SettingsNavigationTarget { introWizard, testPage, chatProfiles };

// The app bar's title: a double click opens the admin page, a single click nothing.
class SettingsTitleW final : public QLabel {
  Q_OBJECT

 public:
  explicit SettingsTitleW(std::function<void()> onDoubleTap, QWidget* parent = nullptr);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _onDoubleTap;
};

// A tappable row: title, subtitle and a trailing chevron that can turn a quarter.
class SettingsTileW final : public QWidget {
  Q_OBJECT

 public:
  // Without `titleRole` the title takes the palette's text colour.
  SettingsTileW(const QString& title, const QString& subtitle, std::optional<ColorRole> titleRole,
                std::function<void()> onTap, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return _title; }
  // 0 points right, 1 down.
  double chevronTurn() const { return _turn; }
  void setChevronTurn(double turn);
  // Colours from the theme of the moment: the page outlives theme changes.
  void restyle();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _subtitle;
  std::optional<ColorRole> _titleRole;
  std::function<void()> _onTap;
  double _turn = 0;
};

class SettingsPage final : public QWidget {
  Q_OBJECT

 public:
  using Navigate = std::function<void(SettingsNavigationTarget)>;
  static constexpr int kMargin = 16;
  static constexpr std::chrono::milliseconds kChevronTurn{250};
  static constexpr std::chrono::milliseconds kResetPanel{300};
  static constexpr std::chrono::milliseconds kScrollDelay{250};
  static constexpr std::chrono::milliseconds kScrollDuration{250};
  static inline const QString kResetText = QStringLiteral(
      "Are you sure you want to delete all data for this app? This includes chat spaces, chats, "
      "attachments, and everything else. This action cannot be undone.");

  // "/settings" gives the notifier only; with `onClose` the bar shows a close icon.
  explicit SettingsPage(AppNotifier* themeNotifier = nullptr, std::function<void()> onClose = {},
                        Navigate onSettingsNavigate = {}, QWidget* parent = nullptr);

  SortOption defaultSortOrder() const { return _defaultSortOrder; }
  AlertAnimation alertAnimation() const { return _alertAnimation; }
  bool resetExpanded() const { return _resetExpanded; }
  bool resetArmed() const { return _resetArmed; }
  bool resetBusy() const { return _resetBusy; }
  // The text under the sections: version, " : ", build number.
  static QString versionText();

  // ---- views, for hosts and tests
  SettingsTitleW* titleLabel() const { return _titleLabel; }
  QToolButton* closeButton() const { return _close; }
  QComboBox* sortDropdown() const { return _sort; }
  QComboBox* alertDropdown() const { return _alert; }
  QComboBox* themeDropdown() const { return _theme; }
  SwitchW* darkSwitch() const { return _dark; }
  SwitchW* themeFontSwitch() const { return _themeFont; }
  QPushButton* colorPickerButton() const { return _colorPicker; }
  QWidget* chatProfilesButton() const { return _chatProfiles; }
  QWidget* helpButton() const { return _help; }
  SettingsTileW* resetRow() const { return _resetRow; }
  RevealW* resetPanel() const { return _resetPanel; }
  // "Delete" or "Confirm"; hidden while busy.
  QPushButton* resetButton() const { return _resetButton; }
  QWidget* resetProgress() const { return _resetProgress; }
  QLabel* footer() const { return _footer; }
  QScrollArea* scrollArea() const { return _scroll; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _buildSections(QVBoxLayout* column);
  // What the page colours itself, again after each theme change.
  void _restyle();
  void _navigate(SettingsNavigationTarget target);
  void _showThemeValues();
  static QCoro::Task<> _onSortChanged(QPointer<SettingsPage> self, SortOption option);
  static QCoro::Task<> _onAlertChanged(QPointer<SettingsPage> self, AlertAnimation animation);
  static QCoro::Task<> _openColorPicker(QPointer<SettingsPage> self);
  void _toggleReset();
  void _armReset();
  static QCoro::Task<> _confirmReset(QPointer<SettingsPage> self);
  void _showResetState();
  void _scrollToEnd();

  AppNotifier* _notifier;
  std::function<void()> _onClose;
  Navigate _onSettingsNavigate;
  SortOption _defaultSortOrder = SortOption::smart;
  AlertAnimation _alertAnimation = AlertAnimation::flipHorizontal;
  bool _resetExpanded = false;
  bool _resetArmed = false;
  bool _resetBusy = false;

  SettingsTitleW* _titleLabel;
  QWidget* _bar = nullptr;
  QToolButton* _close = nullptr;
  QScrollArea* _scroll;
  QComboBox* _sort = nullptr;
  QComboBox* _alert = nullptr;
  QComboBox* _theme = nullptr;
  SwitchW* _dark = nullptr;
  SwitchW* _themeFont = nullptr;
  QPushButton* _colorPicker = nullptr;
  QWidget* _chatProfiles = nullptr;
  QWidget* _help = nullptr;
  SettingsTileW* _resetRow = nullptr;
  RevealW* _resetPanel = nullptr;
  QWidget* _resetButtonRow = nullptr;
  QPushButton* _resetButton = nullptr;
  QWidget* _resetProgress = nullptr;
  QLabel* _footer = nullptr;
  QVariantAnimation* _chevron = nullptr;
  AlertCapableMixin _mixin{this};
};

}  // namespace tzm
