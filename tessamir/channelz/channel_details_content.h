// Everything the UI knows about one chat space, read-only: names, pool, counters, flags and
// dates, the cipher configuration in words, media settings, members and the open share invites.
// Opening the view asks the worker once for the current invites and media settings and writes
// them into the chat space's view model; a reply after the view closed is ignored, a failed one
// only ends the loading line. ChannelDetailsPopupContent frames it with a header and a close
// button; showChannelDetailsPopup shows that frame as a dialog.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir_core/data/channel_share_invite_data.h"

class QLabel;
namespace tzm {
class ElidedLabel;
}
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;

struct ChannelDetailsConfig {
  bool showTitle = false;
  bool detailsExpanded = true;
  bool membersExpanded = false;
  bool membersFirst = false;
};

class ChannelDetailsContent : public QWidget {
  Q_OBJECT

 public:
  ChannelDetailsContent(std::shared_ptr<ChannelStateUI> channelStateUI, ChannelDetailsConfig config,
                        QWidget* parent = nullptr);

  // ---- texts
  // "Today 9:05 AM", "Yesterday 12:05 PM", "3/2/2026 3:07 PM"; both in local time.
  static QString _formatDateTime(const QDateTime& time, const QDateTime& now);
  static QString _kdfLabel(qint64 kdfFunction);
  static QString keyRotationText(qint64 ratchetFrequency);
  static QString imageFormatText(qint64 imageExportMode);
  static QString resizeText(qint64 imageResizeOption);
  static QString shareTypeText(ShareType type);

  // ---- state, for the views and tests
  const ChannelDetailsConfig& config() const { return _config; }
  bool isLoading() const { return _isLoading; }
  bool detailsExpanded() const { return _detailsExpanded; }
  bool membersExpanded() const { return _membersExpanded; }
  bool invitesExpanded() const { return _invitesExpanded; }
  bool encryptionExpanded() const { return _encryptionExpanded; }
  bool mediaExpanded() const { return _mediaExpanded; }
  bool showUuids() const { return _showUuids; }
  // The sections shown, top to bottom: "title", "details", "encryption", "invites", "media",
  // "members".
  QStringList sectionOrder() const;
  // The value of the body row labelled `label` while its section is open; none when absent.
  std::optional<QString> rowValue(const QString& label) const;
  // The header text of a section ("Share Invites (2)").
  QString headerText(const QString& section) const;
  // Members as listed (display names), and the invites' codes as listed.
  QStringList memberNames() const;
  QStringList inviteCodes() const;

  // ---- actions
  void toggleSection(const QString& section);
  void toggleUuids();
  // The copy button of the invite with this code.
  void copyInvite(const QString& code);
  QCoro::Task<> _loadChannelDetails();

 private:
  void rebuild();
  QWidget* section(const QString& key, QWidget* header, QWidget* body);
  QWidget* plainHeader(const QString& key, const QString& title, bool expanded);
  QWidget* _buildDetailsExpander();
  QWidget* _buildEncryptionSection();
  QWidget* _buildShareInvitesSection();
  QWidget* _buildMediaSection();
  QWidget* _buildMembersSection();
  QWidget* _buildMemberListContent();
  QWidget* _buildDetailRow(const QString& label, const QString& value, bool isHighlighted = false);
  QString formatted(const QDateTime& time) const;

  std::shared_ptr<ChannelStateUI> _channel;
  ChannelDetailsConfig _config;
  bool _detailsExpanded;
  bool _membersExpanded;
  bool _invitesExpanded = false;
  bool _encryptionExpanded = false;
  bool _mediaExpanded = false;
  bool _showUuids = false;
  bool _isLoading = false;
  QVBoxLayout* _layout;
  QWidget* _sections = nullptr;
};

class ChannelDetailsPopupContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 20;
  static constexpr int kMaxWidth = 400;
  static constexpr double kMaxWidthShare = 0.95;
  static constexpr double kMaxHeightShare = 0.85;

  // `inColumn` (set by the chat column) is accepted and changes nothing.
  ChannelDetailsPopupContent(std::shared_ptr<ChannelStateUI> channelStateUI, bool somebodyFirst,
                             bool somebodyExpanded, bool detailsExpanded,
                             std::function<void()> onClose, bool inColumn = false,
                             QWidget* parent = nullptr);

  const std::shared_ptr<ChannelStateUI>& channel() const { return _channel; }
  bool somebodyFirst() const { return _config.membersFirst; }
  bool somebodyExpanded() const { return _config.membersExpanded; }
  bool detailsExpanded() const { return _config.detailsExpanded; }
  ChannelDetailsContent* content() const { return _content; }
  QString headerName() const;
  // The close button.
  void closePopup() {
    auto close = _onClose;  // may delete this
    if (close) close();
  }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _buildHeader();
  QSize maxSize() const;

  std::shared_ptr<ChannelStateUI> _channel;
  ChannelDetailsConfig _config;
  std::function<void()> _onClose;
  QWidget* _header;
  ElidedLabel* _name;
  QScrollArea* _scroll;
  ChannelDetailsContent* _content;
};

// A dialog (dismissed by a tap outside) with the details, members last and open; returns at once.
void showChannelDetailsPopup(std::shared_ptr<ChannelStateUI> channelStateUI, QWidget* context);

}  // namespace tzm
