// A developer page that drives the transfer progress sheet without any relay: made-up progress
// entries go into a chat space's view model every 100 ms, as the worker's pushes would, and the
// sheet shows them. The chat space is the first one there is, else one of its own that is never
// stored; its entry under kTransferKey lives only while a flow or a static state is shown and
// goes when the page does.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/devtoolz/attachment_progress_ticks.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_timers.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;
class ChatSpinnerW;

class TestAttachmentProgressPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kRouteName = "/TestAttachmentProgressPage";
  static constexpr const char* kTransferKey = "test_transfer_001";
  static constexpr std::chrono::milliseconds kTick{100};
  static constexpr std::chrono::milliseconds kSheetDelay{200};

  explicit TestAttachmentProgressPage(QWidget* parent = nullptr);
  ~TestAttachmentProgressPage() override;

  const std::shared_ptr<ChannelStateUI>& testChannel() const { return _channel; }
  const std::shared_ptr<MsgDataAttachments>& realSizeAttachments() const {
    return _realSizeAttachments;
  }
  const std::shared_ptr<MsgDataAttachments>& mixedAttachments() const { return _mixedAttachments; }
  const std::shared_ptr<MsgDataAttachments>& zeroSizeAttachments() const {
    return _zeroSizeAttachments;
  }
  bool isRunning() const { return _isRunning; }
  QString statusText() const { return _statusText; }
  QToolButton* stopButton() const { return _stopButton; }
  QWidget* banner() const { return _banner; }
  // The sheet this page opened last, while it is open.
  AttachmentProgressSheetW* sheet() const { return _sheet; }

  static std::shared_ptr<ChannelStateUI> _createTestChannel();

  void _simUploadFlow(std::shared_ptr<MsgDataAttachments> list);
  void _simDownloadFlow(std::shared_ptr<MsgDataAttachments> list);
  void _simUploadFailure(std::shared_ptr<MsgDataAttachments> list);
  void _showStaticComplete();
  void _showStaticPending();
  void _showStaticFailed();
  void _stopSimulation();
  RouteResult _showSheet(std::shared_ptr<MsgDataAttachments> list, bool isOwn);

 private:
  void _buildSections(QVBoxLayout* column);
  void _startFlow(TestProgressFlow flow, std::shared_ptr<MsgDataAttachments> list);
  void _onTick(TestProgressFlow flow, const std::shared_ptr<MsgDataAttachments>& list, int t);
  // A flow's card: the flow now, its sheet kSheetDelay later.
  void _runWithSheet(TestProgressFlow flow, std::shared_ptr<MsgDataAttachments> list, bool isOwn);
  void _setEntry(qint64 done, qint64 total, AttachmentStatus status, const QString& text);
  void _notify();
  void _showState();
  void _restyle();

  std::shared_ptr<ChannelStateUI> _channel;
  std::shared_ptr<MsgDataAttachments> _realSizeAttachments;
  std::shared_ptr<MsgDataAttachments> _mixedAttachments;
  std::shared_ptr<MsgDataAttachments> _zeroSizeAttachments;
  UiTimerPtr _simTimer;
  bool _isRunning = false;
  QString _statusText;
  QPointer<AttachmentProgressSheetW> _sheet;

  QToolButton* _stopButton;
  QWidget* _banner;
  ChatSpinnerW* _bannerSpinner;
  QLabel* _bannerIcon;
  QLabel* _bannerText;
};

}  // namespace tzm
