// The admin page: a developer screen shipped with the app, behind a double click on a page title
// ("/TestPage") or in the multi-column page's last column. A grid of small buttons, three to a
// row, that send developer commands to the worker, drive the relay simulator, open other
// screens, inject UI states and test the alerts. Every button acts at once; only the reset asks.
//
// The page logs no secret: invite codes and chat-space ids as fingerprints, the identity without
// its push token, records by their token-free text forms. An action that awaits checks the page
// after each await; what it must undo (a simulated sync, a message shown as queued) is undone
// even when the page has gone, and bursts belong to the app's relay simulator.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>

#include "tessamir/mixins/alert_capable_mixin.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tzm {

class AdminButtonGridW;

class TestPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleHeight = 56;
  static constexpr int kIntegrityTarget = 1001;
  static constexpr int kIntegrityLast = 299;
  static inline const QString kProgressRoute = QStringLiteral("/TestAttachmentProgressPage");

  // With `onClose` (in a chat column) the title bar's cross runs it; without, it is inactive.
  explicit TestPage(std::function<void()> onClose = {}, QWidget* parent = nullptr);

  // ---- views, for tests
  // The grid holding the button labelled `label` and its index there; `nth` among equal labels
  // ("???"); {nullptr, -1} when there is none.
  std::pair<AdminButtonGridW*, int> button(const QString& label, int nth = 0) const;
  // Uses that button as a click would; false when there is none.
  bool press(const QString& label, int nth = 0) const;
  // Every button's label, top to bottom.
  QStringList labels() const;
  QToolButton* closeButton() const { return _close; }
  QToolButton* backArrow() const { return _backArrow; }
  QLabel* dataDirLabel() const { return _dataDir; }
  QLabel* versionLabel() const { return _version; }
  QPushButton* backButton() const { return _back; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  using Action = std::function<void()>;
  struct Row {
    QString labels[3];
    Action actions[3];
    bool orange = false;
  };
  QList<Row> _rows();
  void refreshBackArrow();
  AdminButtonGridW* genButtonRows(const QList<Row>& rows);
  QWidget* buttonBackRow();
  void _paintBackdrop(QPixmap& target) const;

  void _push(const QString& route);
  void _burst(int count, const QString& line);
  void _print();
  void _me();
  void _showChd();
  void _uiAlias();
  void _sendReactions();
  void _deepLinkChannel();
  void _deepLinkInvite();
  static void _testAlerts();
  static void _debugCommand(const QString& command);

  static QCoro::Task<> _resetApp(QPointer<TestPage> self);
  static QCoro::Task<> _devMode(QPointer<TestPage> self);
  static QCoro::Task<> _lifecycle(QPointer<TestPage> self);
  static QCoro::Task<> _verifyPurge(QPointer<TestPage> self);
  static QCoro::Task<> _integrityCheck(QPointer<TestPage> self);
  static QCoro::Task<> _inviteFetches(QPointer<TestPage> self);
  static QCoro::Task<> _inviteConfirmation(QPointer<TestPage> self);
  static QCoro::Task<> _changeLog(QPointer<TestPage> self);
  static QCoro::Task<> _fcmRefresh(QPointer<TestPage> self);
  static QCoro::Task<> _syncSimulation(QPointer<TestPage> self);
  static QCoro::Task<> _messageState(QPointer<TestPage> self, bool failed);

  std::function<void()> _onClose;
  QToolButton* _close = nullptr;
  QToolButton* _backArrow = nullptr;
  QLabel* _dataDir = nullptr;
  QLabel* _version = nullptr;
  QPushButton* _back = nullptr;
  QList<AdminButtonGridW*> _grids;
  QPixmap _background;
  // The picture scaled under its scrim, painted once per size: the page repaints it whole each
  // frame, and scaling it every time was most of the frame.
  QPixmap _backdrop;
  AlertCapableMixin _mixin{this};
};

}  // namespace tzm
