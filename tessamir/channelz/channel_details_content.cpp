/*
 * Builds the channel details view as a column of rounded cards drawn from one shared
 * ChannelStateUI. The expansion, UUID and loading flags live in the view, not in its child
 * widgets, and changing one ends in rebuild(), which discards the old widget tree and creates a
 * new one. The constructor first shows what the channel already holds; a coroutine then asks the
 * worker for invites and media settings, stores them in the channel state and rebuilds. Rows and
 * cards carry object names and dynamic properties, which the accessors at the end use to read the
 * view back.
 */
#include "tessamir/channelz/channel_details_content.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/invite_link.h"
#include "tessamir/channelz/invite_list_w.h"
#include "tessamir/channelz/member_list_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The narrowest the label column gets; labelColumnWidth() widens it when a label needs more room.
constexpr int kLabelWidth = 140;

// Every label the card puts beside a value: the label column is as wide as the longest needs in
// the label font, so no label is cut and the sections' columns line up.
// A detail's value wraps on at most this many lines.
constexpr int kValueLines = 3;

// The list is fixed, so a row with a new label needs its text added here too, or a long one may be
// cut. The result starts at kLabelWidth and only grows: if the longest label measures 120 the
// column stays at 140, and if it measures 150 the column becomes 151.
int labelColumnWidth(const QFont& font) {
  static const QStringList labels{
      "Name",         "Alias",        "Relay Pool",      "Notifications",   "Notify Alias",
      "ID",           "UUID",         "Stored Messages", "Loaded Messages", "New Messages",
      "Connected",    "Members",      "Sharing Enabled", "Admin Enabled",   "Last Seen",
      "Created",      "Tags",         "Algorithm",       "Cipher Layers",   "Key Derivation",
      "Ratchet",      "Key Rotation", "Forward Secrecy", "Padding",         "Status",
      "Image Format", "Resize",       "Strip Metadata"};
  const QFontMetrics metrics(font);
  int width = kLabelWidth;
  for (const QString& label : labels) width = std::max(width, metrics.horizontalAdvance(label) + 1);
  return width;
}
constexpr int kCardRadius = 12;
constexpr auto kCopiedAlert = std::chrono::seconds(2);

// Turns the boolean rows into words, so that rowValue() also returns "Yes" or "No".
QString yesNo(bool value) {
  return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Takes the first name that is set and not empty: alias2, then alias, then the uuid. An alias2
// that is present but empty is passed over, so a member with an empty alias2 and the alias "Ann"
// shows as "Ann".
QString displayName(const SomebodyStateUI& member) {
  if (member.alias2 && !member.alias2->isEmpty()) return *member.alias2;
  if (member.alias && !member.alias->isEmpty()) return *member.alias;
  return member.uuid;
}

// A section's card: a rounded box in the low surface container colour.
class SectionCard final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The half-pixel inset puts the centre of the 1-pixel outline on pixel centres, so the line
  // stays sharp and lies wholly inside the widget. A card 200 wide is outlined from 0.5 to 199.5.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
    painter.setBrush(KitTheme::color(ColorRole::surfaceContainerLow));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius,
                            kCardRadius);
  }
};

// A header row that runs its action on a tap.
class TapRow final : public QWidget {
 public:
  // The action is taken by value and moved in, so the row owns its closure. The closures built
  // here capture the view, which outlives the rows it creates.
  TapRow(std::function<void()> tapped, QWidget* parent)
      : QWidget(parent), _tapped(std::move(tapped)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release, not on press: dragging off the row before letting go cancels the tap, and
    // other buttons do nothing. The position is relative to this row, as rect() is.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    auto tapped = _tapped;  // rebuilds the view around this row
    tapped();
  }

 private:
  std::function<void()> _tapped;
};

}  // namespace

// ---- texts

QString ChannelDetailsContent::_formatDateTime(const QDateTime& time, const QDateTime& now) {
  // Both times are converted to local time before their dates are compared, so "Today" and
  // "Yesterday" follow the user's midnight and not UTC's. The current time comes in as an
  // argument, which makes the result depend on the inputs and the time zone alone.
  const QDateTime local = time.toLocalTime();
  const QDate today = now.toLocalTime().date();
  const QDate day = local.date();
  QString dayText;
  if (day == today) {
    dayText = QStringLiteral("Today");
  } else if (day == today.addDays(-1)) {
    dayText = QStringLiteral("Yesterday");
  } else {
    // Month, day, year without leading zeros: 7 March 2021 reads 3/7/2021. Dates later than today
    // also take this branch.
    dayText = QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day()) +
              QLatin1Char('/') + QString::number(day.year());
  }
  // A 12-hour clock: midnight reads 12 AM and noon 12 PM.
  const int hour = local.time().hour();
  // Hours 0 and 12 both leave remainder 0 and have to read 12; hour 13 gives 1 and hour 23 gives
  // 11. The minutes are padded to two digits, so 13:05 reads "1:05 PM".
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  return dayText + QLatin1Char(' ') + QString::number(shown) + QLatin1Char(':') +
         QString::number(local.time().minute()).rightJustified(2, QLatin1Char('0')) +
         (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// Maps the stored number to its display name. Values without a case of their own, 0 and 1 among
// them, read as HKDF-SHA-256.
QString ChannelDetailsContent::_kdfLabel(qint64 kdfFunction) {
  switch (kdfFunction) {
    case 2:
      return QStringLiteral("HKDF-SHA-384");
    case 3:
      return QStringLiteral("HKDF-SHA-512");
    case 4:
      return QStringLiteral("HKDF-Blake2b-512");
    default:
      return QStringLiteral("HKDF-SHA-256");
  }
}

// Zero is a special case meaning a rotation on every message, not "never"; a frequency of 50 reads
// "Every 50 messages".
QString ChannelDetailsContent::keyRotationText(qint64 ratchetFrequency) {
  if (ratchetFrequency == 0) return QStringLiteral("Every message");
  return QStringLiteral("Every ") + QString::number(ratchetFrequency) + QStringLiteral(" messages");
}

// Zero and unlisted values fall to the default text, so the row has a readable value for every
// number.
QString ChannelDetailsContent::imageFormatText(qint64 imageExportMode) {
  switch (imageExportMode) {
    case 1:
      return QStringLiteral("Hybrid: Original + JPG");
    case 2:
      return QStringLiteral("Original only");
    default:
      return QStringLiteral("Compatible: JPG only");
  }
}

// Only 1 to 4 name a size limit; zero and any other number read as "Original size".
QString ChannelDetailsContent::resizeText(qint64 imageResizeOption) {
  switch (imageResizeOption) {
    case 1:
      return QStringLiteral("Large (max 2048px)");
    case 2:
      return QStringLiteral("Medium (max 1280px)");
    case 3:
      return QStringLiteral("Small (max 1024px)");
    case 4:
      return QStringLiteral("Tiny (max 720px)");
    default:
      return QStringLiteral("Original size");
  }
}

QString ChannelDetailsContent::shareTypeText(ShareType type) {
  switch (type) {
    case ShareType::singlePerson:
      return QStringLiteral("Single Person");
    case ShareType::groupOfPeople:
      return QStringLiteral("Group of People");
    default:
      return QStringLiteral("Unknown");
  }
}

// ---- the view

ChannelDetailsContent::ChannelDetailsContent(std::shared_ptr<ChannelStateUI> channelStateUI,
                                             ChannelDetailsConfig config, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _config(config),
      _detailsExpanded(config.detailsExpanded),
      _membersExpanded(config.membersExpanded),
      _layout(new QVBoxLayout(this)) {
  // _layout is the view's one permanent layout, and rebuild() swaps its single child. It must
  // exist before the first rebuild(), which adds the new sections to it. Only the details and
  // members flags are seeded from the config.
  setObjectName(QStringLiteral("channel-details"));
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  rebuild();
  // The returned task is not awaited: the coroutine runs at once up to its first suspension and
  // finishes later from the event loop. Errors are therefore handled inside it.
  _loadChannelDetails();
}

QCoro::Task<> ChannelDetailsContent::_loadChannelDetails() {
  if (!_channel) co_return;
  // The view may be destroyed while the worker is answering. The QPointer then turns null, and it
  // is checked before any member is touched after the wait.
  QPointer<ChannelDetailsContent> self = this;
  // A local copy of the pointer keeps the channel state alive across the suspension, independently
  // of the view.
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  // Set before the rebuild, so that the invites card appears with its loading line even when the
  // channel has no invites yet.
  _isLoading = true;
  rebuild();
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
    // Thrown into the handler below, so a missing worker ends the same way as a failed request:
    // the loading line goes and the old data stays.
    if (!proc) throw std::runtime_error("the worker is not running");
    const GetChannelDetailsResult reply = co_await proc->getChannelDetails(channel->dbid);
    // Leaves before the reply is used, so when the view is gone the channel state is not updated
    // either.
    if (!self) co_return;
    // Without success neither invites nor media are touched. With success the invite list is
    // replaced as a whole, and a reply without invites empties it.
    if (reply.success) {
      QList<std::shared_ptr<ChannelShareInviteData>> invites;
      for (const QVariantMap& map : reply.shareInvites.value_or(QList<QVariantMap>())) {
        invites.append(
            std::make_shared<ChannelShareInviteData>(ChannelShareInviteData::fromMap(map)));
      }
      channel->_shareInvites = invites;
      // Media settings are replaced only when the reply carries them; otherwise the channel keeps
      // what it had.
      if (reply.media) {
        channel->media =
            std::make_shared<MediaSettingsData>(MediaSettingsData::fromMap(*reply.media));
      }
    }
  } catch (const std::exception&) {
    // The view keeps what the view model had; only the loading line ends.
  }
  // Reached after success, an unsuccessful reply and an exception alike, so the loading line
  // always ends while the view exists. The check is repeated because an exception can arrive after
  // the view has been destroyed.
  if (self) {
    self->_isLoading = false;
    self->rebuild();
  }
}

// Takes the current time from the UI clock, so the day words follow that clock. The text is fixed
// when a row is built and changes only with the next rebuild().
QString ChannelDetailsContent::formatted(const QDateTime& time) const {
  return _formatDateTime(time, QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()));
}

// Recreates everything below the view from the channel and the flags. Call it after changing
// either; pointers into the old sections must not be kept across it.
void ChannelDetailsContent::rebuild() {
  if (_sections) {
    // A tap inside the old sections may have led here: they go after the event.
    _sections->hide();
    // Detaching takes the old sections out of the view and its layout at once, while deleteLater()
    // keeps the tapped row or button alive until its event handler has returned. Deleting directly
    // would destroy a widget that is still running its own handler.
    _sections->setParent(nullptr);
    _sections->deleteLater();
  }
  _sections = new QWidget(this);
  auto* column = new QVBoxLayout(_sections);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (_channel) {
    const TzmTheme& theme = KitTheme::current();
    if (_config.showTitle) {
      QLabel* title = KitLabels::text(_channel->name(), _sections,
                                      KitLabels::bold(theme.textTheme.headlineMedium),
                                      theme.color(ColorRole::onSurface));
      title->setProperty("section", QStringLiteral("title"));
      title->setWordWrap(true);
      column->addWidget(title);
    }
    // The invites card is left out when loading is over and there are none, so no "Share Invites
    // (0)" header appears.
    const bool showInvites = _isLoading || !_channel->shareInvites().isEmpty();
    // The members card goes either first or last; the others keep their order. With membersFirst
    // the column reads members, details, encryption, invites, media.
    if (_config.membersFirst) column->addWidget(_buildMembersSection());
    column->addWidget(_buildDetailsExpander());
    // The encryption and media builders dereference their pointers, so these checks are their
    // precondition. A channel without the data gets no card.
    if (_channel->ccc) column->addWidget(_buildEncryptionSection());
    if (showInvites) column->addWidget(_buildShareInvitesSection());
    if (_channel->media) column->addWidget(_buildMediaSection());
    if (!_config.membersFirst) column->addWidget(_buildMembersSection());
  }
  // The stretch takes up spare height, so the cards stay packed at the top instead of spreading
  // out.
  column->addStretch(1);
  _layout->addWidget(_sections);
  updateGeometry();
}

// Wraps a header and a body in one card and takes both over as children, which is why the builders
// may create them without a parent. Either may be null. The key is stored twice: as a property for
// sectionOrder() and in the object name for headerText().
QWidget* ChannelDetailsContent::section(const QString& key, QWidget* header, QWidget* body) {
  auto* card = new SectionCard(_sections);
  card->setProperty("section", key);
  card->setObjectName(QStringLiteral("section-") + key);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  if (header) {
    header->setParent(card);
    layout->addWidget(header);
  }
  if (body) {
    body->setParent(card);
    layout->addWidget(body);
  }
  return card;
}

// Makes the header for the cards that need only a title and an arrow. The key must be one that
// toggleSection() knows, since the tap passes it on; expanded only picks the arrow.
QWidget* ChannelDetailsContent::plainHeader(const QString& key, const QString& title,
                                            bool expanded) {
  const TzmTheme& theme = KitTheme::current();
  auto* row = new TapRow([this, key] { toggleSection(key); }, nullptr);
  row->setObjectName(QStringLiteral("header"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 10, 12, 10);
  QLabel* text = KitLabels::text(title, row, KitLabels::bold(theme.textTheme.titleSmall),
                                 theme.color(ColorRole::onSurface));
  text->setObjectName(QStringLiteral("header-text"));
  layout->addWidget(text, 1);
  layout->addWidget(
      KitLabels::glyph(expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 24,
                       theme.color(ColorRole::onSurfaceVariant), row));
  return row;
}

// Builds one label and value line, without a parent until a layout takes it. The object name "row"
// matters twice: the highlight style selects by it and rowValue() searches for it.
QWidget* ChannelDetailsContent::_buildDetailRow(const QString& label, const QString& value,
                                                bool isHighlighted) {
  const TzmTheme& theme = KitTheme::current();
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("row"));
  row->setProperty("label", label);
  // Keeps the full text apart from the label widget, which may show it shortened, so rowValue()
  // returns the uncut value.
  row->setProperty("value", value);
  const QColor ink =
      theme.color(isHighlighted ? ColorRole::onSecondaryContainer : ColorRole::onSurface);
  if (isHighlighted) {
    row->setAttribute(Qt::WA_StyledBackground);
    // The selector limits the background and rounded corners to the row itself, so the labels
    // inside it do not inherit them.
    row->setStyleSheet(QStringLiteral("QWidget#row { background: %1; border-radius: 8px; }")
                           .arg(cssRgba(theme.color(ColorRole::secondaryContainer))));
  }
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(8);
  QLabel* name = KitLabels::text(label, row, KitLabels::bold(theme.textTheme.bodyMedium, 600),
                                 isHighlighted ? ink : theme.color(ColorRole::onSurfaceVariant));
  // Measured with the bold font the label really uses. Every row gets the same width, which is
  // what lines the values up across separate cards.
  name->setFixedWidth(labelColumnWidth(name->font()));
  name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(name);
  // Wrapped anywhere and cut with "…" after a few lines: a long word (a name without spaces)
  // would otherwise widen the card past its right edge.
  auto* text = new ElidedLabel(value, row);
  text->setFont(theme.font(theme.textTheme.bodyMedium));
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, ink);
  text->setPalette(palette);
  text->setMaxLines(kValueLines);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text, 1);
  return row;
}

QWidget* ChannelDetailsContent::_buildDetailsExpander() {
  // When collapsed the body stays an empty widget without rows, so rowValue() finds nothing from
  // this card until it is opened.
  auto* body = new QWidget();
  if (_detailsExpanded) {
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(2);
    // Captures by reference and is used only inside this block, while rows is in scope.
    auto add = [&](const QString& label, const QString& value) {
      rows->addWidget(_buildDetailRow(label, value));
    };
    const ChannelStateUI& c = *_channel;
    add(QStringLiteral("Name"), c._name);
    // Alias, relay pool, notification and tag rows are left out when there is nothing to show, so
    // the number of rows varies between channels.
    if (c.alias && !c.alias->isEmpty()) add(QStringLiteral("Alias"), *c.alias);
    if (c.relayPoolUI) add(QStringLiteral("Relay Pool"), c.relayPoolUI->relayPoolData->name);
    // Both notification rows depend on notifyAllowed: a stored notify alias stays hidden while
    // notifications are not allowed.
    if (c.notifyAllowed) {
      add(QStringLiteral("Notifications"),
          c.notifyEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
      if (c.notifyAlias && !c.notifyAlias->isEmpty())
        add(QStringLiteral("Notify Alias"), *c.notifyAlias);
    }
    auto* divider = new QWidget(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(cssRgba(KitTheme::color(ColorRole::outlineVariant))));
    rows->addSpacing(4);
    rows->addWidget(divider);
    rows->addSpacing(4);
    add(QStringLiteral("ID"), QString::number(c.dbid));
    // The uuid is the only secret input of the chat space's keys: its fingerprint identifies it.
    add(QStringLiteral("UUID"), Zlog::fingerprint(c.uuid));
    add(QStringLiteral("Stored Messages"), QString::number(c.totalMsgCount));
    add(QStringLiteral("Loaded Messages"), QString::number(c.messagesLength()));
    add(QStringLiteral("New Messages"), QString::number(c.newMsgCount));
    // The pointer is tested first, so a channel without a relay pool reads "No" instead of
    // dereferencing null.
    add(QStringLiteral("Connected"), yesNo(c.relayPoolUI && c.relayPoolUI->isConnected));
    // The extra one is the user, who is held in me and not among the others: four others give 5.
    // The members header counts the same way, so keep the two in step.
    add(QStringLiteral("Members"), QString::number(c.othersMap.size() + 1));
    add(QStringLiteral("Sharing Enabled"), yesNo(c.shareEnabled));
    add(QStringLiteral("Admin Enabled"), yesNo(c.isAdmin));
    // Unlike the optional rows, this one stays when there is no date and shows an empty value.
    add(QStringLiteral("Last Seen"), c.lastSeenDate ? formatted(*c.lastSeenDate) : QString());
    add(QStringLiteral("Created"), formatted(c.creationDate));
    // Stored comma-joined; shown with a space after each comma so the list wraps between tags.
    if (c.tags && !c.tags->isEmpty()) {
      // Empty parts are dropped before joining, so "work,,home" reads "work, home".
      add(QStringLiteral("Tags"),
          c.tags->split(QLatin1Char(','), Qt::SkipEmptyParts).join(QStringLiteral(", ")));
    }
  }
  return section(
      QStringLiteral("details"),
      plainHeader(QStringLiteral("details"), QStringLiteral("Channel Details"), _detailsExpanded),
      body);
}

// Builds its own header because it carries a lock icon and a badge, which plainHeader() has no
// place for. Both show the state even while the card is collapsed. Requires _channel->ccc to be
// set.
QWidget* ChannelDetailsContent::_buildEncryptionSection() {
  const TzmTheme& theme = KitTheme::current();
  const CCCData& ccc = *_channel->ccc;
  // A combo of zero means no encryption. This one flag picks the icon, the colours, the badge text
  // and which rows appear below.
  const bool encrypted = ccc.combo != 0;
  auto* header = new TapRow([this] { toggleSection(QStringLiteral("encryption")); }, nullptr);
  header->setObjectName(QStringLiteral("header"));
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(12, 10, 12, 10);
  line->setSpacing(8);
  line->addWidget(KitLabels::glyph(encrypted ? MaterialGlyph::lock : MaterialGlyph::lockOpen, 20,
                                   theme.color(encrypted ? ColorRole::primary : ColorRole::error),
                                   header));
  QLabel* text = KitLabels::text(QStringLiteral("Encryption"), header,
                                 KitLabels::bold(theme.textTheme.titleSmall),
                                 theme.color(ColorRole::onSurface));
  text->setObjectName(QStringLiteral("header-text"));
  line->addWidget(text);
  const ColorRole badgeFill = encrypted ? ColorRole::primaryContainer : ColorRole::errorContainer;
  const QColor badgeInk =
      textInkOn(theme,
                theme.color(encrypted ? ColorRole::onPrimaryContainer : ColorRole::onErrorContainer),
                theme.color(badgeFill));
  QLabel* badge =
      KitLabels::text(encrypted ? QStringLiteral("Enabled") : QStringLiteral("Disabled"), header,
                      KitLabels::sized(theme.textTheme.bodyMedium, 12), badgeInk);
  badge->setObjectName(QStringLiteral("badge"));
  badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; "
                                      "padding: 1px 8px; }")
                           .arg(cssRgba(badgeInk), cssRgba(theme.color(badgeFill))));
  line->addWidget(badge);
  line->addStretch(1);
  line->addWidget(
      KitLabels::glyph(_encryptionExpanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore,
                       24, theme.color(ColorRole::onSurfaceVariant), header));
  auto* body = new QWidget();
  if (_encryptionExpanded) {
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(2);
    if (encrypted) {
      rows->addWidget(_buildDetailRow(QStringLiteral("Algorithm"), CCCData::comboLabel(ccc.combo)));
      rows->addWidget(
          _buildDetailRow(QStringLiteral("Cipher Layers"), QString::number(ccc.iterrations)));
      rows->addWidget(
          _buildDetailRow(QStringLiteral("Key Derivation"), _kdfLabel(ccc.kdfFunction)));
      rows->addWidget(_buildDetailRow(QStringLiteral("Ratchet"), QStringLiteral("Double Ratchet")));
      rows->addWidget(
          _buildDetailRow(QStringLiteral("Key Rotation"), keyRotationText(ccc.ratchetFrequency)));
      rows->addWidget(
          _buildDetailRow(QStringLiteral("Forward Secrecy"), QStringLiteral("Enabled")));
      // With a block size of 64 and a minimum of 16 this reads "64-byte blocks (min 16 bytes)".
      rows->addWidget(
          _buildDetailRow(QStringLiteral("Padding"),
                          QString::number(ccc.blockSize) + QStringLiteral("-byte blocks (min ") +
                              QString::number(ccc.minPaddingBytes) + QStringLiteral(" bytes)")));
    } else {
      // The only highlighted row, so that an unencrypted channel stands out from ordinary
      // settings.
      rows->addWidget(_buildDetailRow(QStringLiteral("Status"),
                                      QStringLiteral("No encryption — messages sent in plaintext"),
                                      true));
    }
  }
  return section(QStringLiteral("encryption"), header, body);
}

QWidget* ChannelDetailsContent::_buildShareInvitesSection() {
  const TzmTheme& theme = KitTheme::current();
  // While loading, the card has no header: it cannot be toggled, and headerText() returns an empty
  // string for it. Any invites the channel already has are hidden until the load ends.
  if (_isLoading) {
    auto* body = new QWidget();
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    auto* spinner =
        KitLabels::glyph(MaterialGlyph::sync, 16, theme.color(ColorRole::primary), body);
    spinner->setObjectName(QStringLiteral("progress"));
    line->addWidget(spinner);
    line->addWidget(
        KitLabels::text(QStringLiteral("Loading share invites…"), body, theme.textTheme.bodyMedium,
                        theme.color(ColorRole::onSurfaceVariant)),
        1);
    return section(QStringLiteral("invites"), nullptr, body);
  }
  QList<std::shared_ptr<ChannelShareInviteData>> invites = _channel->shareInvites();
  // Newest first; invites with equal creation times keep their order. Only this local list is
  // sorted, so the order in the channel state does not change.
  std::stable_sort(invites.begin(), invites.end(),
                   [](const auto& a, const auto& b) { return a->createdAt > b->createdAt; });
  QWidget* header = plainHeader(
      QStringLiteral("invites"),
      QStringLiteral("Share Invites (") + QString::number(invites.size()) + QLatin1Char(')'),
      _invitesExpanded);
  auto* body = new QWidget();
  if (_invitesExpanded) {
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    QList<InviteListW::Invite> cards;
    cards.reserve(invites.size());
    // The invite's uuid serves as the card's code, and that same string is what the copy action
    // later hands to copyInvite().
    for (const auto& invite : invites) {
      cards.append(
          {invite->uuid,
           {InviteListW::Fact{QStringLiteral("Share Type"), shareTypeText(invite->shareType)},
            InviteListW::Fact{QStringLiteral("Expires In"), invite->durationString()},
            InviteListW::Fact{QStringLiteral("Created"), formatted(invite->createdAt)}}});
    }
    auto* cardList = new InviteListW(
        std::move(cards),
        QIcon(KitIcons::tinted(MaterialGlyph::contentCopy, 20, theme.color(ColorRole::primary))),
        [this](const QString& code) { copyInvite(code); }, body);
    cardList->setObjectName(QStringLiteral("invites"));
    list->addWidget(cardList);
  }
  return section(QStringLiteral("invites"), header, body);
}

QWidget* ChannelDetailsContent::_buildMediaSection() {
  auto* body = new QWidget();
  // The settings are read only when the card is open, but rebuild() already guarantees that they
  // are set.
  if (_mediaExpanded) {
    const MediaSettingsData& media = *_channel->media;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(2);
    rows->addWidget(
        _buildDetailRow(QStringLiteral("Image Format"), imageFormatText(media.imageExportMode)));
    rows->addWidget(_buildDetailRow(QStringLiteral("Resize"), resizeText(media.imageResizeOption)));
    rows->addWidget(_buildDetailRow(QStringLiteral("Strip Metadata"), yesNo(media.stripMetadata)));
  }
  return section(
      QStringLiteral("media"),
      plainHeader(QStringLiteral("media"), QStringLiteral("Media Settings"), _mediaExpanded), body);
}

// Has its own header because an open card also shows the UUID button. The button sits inside the
// tap row but handles its own clicks, so pressing it does not collapse the section.
QWidget* ChannelDetailsContent::_buildMembersSection() {
  const TzmTheme& theme = KitTheme::current();
  auto* header = new TapRow([this] { toggleSection(QStringLiteral("members")); }, nullptr);
  header->setObjectName(QStringLiteral("header"));
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(12, 6, 12, 6);
  line->setSpacing(4);
  QLabel* text = KitLabels::text(
      QStringLiteral("Members (") + QString::number(_channel->othersMap.size() + 1) +
          QLatin1Char(')'),
      header, KitLabels::bold(theme.textTheme.titleSmall), theme.color(ColorRole::onSurface));
  text->setObjectName(QStringLiteral("header-text"));
  line->addWidget(text, 1);
  if (_membersExpanded) {
    auto* uuids = new QToolButton(header);
    uuids->setObjectName(QStringLiteral("uuids"));
    uuids->setAutoRaise(true);
    uuids->setToolTip(_showUuids ? QStringLiteral("Hide UUIDs") : QStringLiteral("Show UUIDs"));
    uuids->setIcon(
        QIcon(KitIcons::tinted(_showUuids ? MaterialGlyph::info : MaterialGlyph::infoOutline, 20,
                               theme.color(ColorRole::primary))));
    // The click ends in rebuild(), which replaces this very button; the deferred deletion there
    // keeps it alive until the signal has returned.
    connect(uuids, &QToolButton::clicked, this, [this] { toggleUuids(); });
    line->addWidget(uuids);
  }
  line->addWidget(
      KitLabels::glyph(_membersExpanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 24,
                       theme.color(ColorRole::onSurfaceVariant), header));
  return section(QStringLiteral("members"), header,
                 _membersExpanded ? _buildMemberListContent() : new QWidget());
}

QWidget* ChannelDetailsContent::_buildMemberListContent() {
  QList<std::shared_ptr<SomebodyStateUI>> others = _channel->othersMap.values();
  // Case-insensitive by display name: lower-cased, then plain code-unit order.
  QList<std::pair<QString, std::shared_ptr<SomebodyStateUI>>> keyed;
  keyed.reserve(others.size());
  // The sort key is computed once per member rather than in each comparison. The pointer is then
  // moved out of the local list, whose entries are null afterwards; the channel's map is not
  // affected.
  for (auto& member : others) keyed.append({displayName(*member).toLower(), std::move(member)});
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<MemberListW::Member> members;
  members.reserve(keyed.size() + 1);
  // The user goes first whatever their name, outside the sort, and only when me is set. With me
  // "Zoe" and the others "bob" and "Alice", the list reads Zoe, Alice, bob.
  if (_channel->me) members.append({displayName(*_channel->me), _channel->me->uuid, true});
  for (const auto& [key, member] : keyed)
    members.append({displayName(*member), member->uuid, false});
  auto* body = new MemberListW(std::move(members), _showUuids);
  body->setObjectName(QStringLiteral("members-list"));
  return body;
}

// ---- actions

void ChannelDetailsContent::toggleSection(const QString& key) {
  // The keys must match those the headers pass. Each flag flips on its own, so several sections
  // can be open together; an unknown key changes nothing and only rebuilds.
  if (key == QLatin1String("details")) _detailsExpanded = !_detailsExpanded;
  if (key == QLatin1String("encryption")) _encryptionExpanded = !_encryptionExpanded;
  if (key == QLatin1String("invites")) _invitesExpanded = !_invitesExpanded;
  if (key == QLatin1String("media")) _mediaExpanded = !_mediaExpanded;
  if (key == QLatin1String("members")) _membersExpanded = !_membersExpanded;
  rebuild();
}

void ChannelDetailsContent::toggleUuids() {
  // The flag lives in the view, so the choice survives closing and reopening the members section.
  _showUuids = !_showUuids;
  rebuild();
}

void ChannelDetailsContent::copyInvite(const QString& code) {
  // The clipboard receives the link made from the code, not the bare code.
  QApplication::clipboard()->setText(inviteLink(code));
  GlobalUIAlert::showInfo(QStringLiteral("Invite code copied"), kCopiedAlert);
}

// ---- for tests

QStringList ChannelDetailsContent::sectionOrder() const {
  // Reads the order from the layout, so it reflects what is really placed. The stretch at the end
  // has no widget and is skipped; the title counts as a section under the key "title".
  QStringList shown;
  if (!_sections) return shown;
  auto* layout = _sections->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* w = layout->itemAt(i)->widget()) {
      const QVariant key = w->property("section");
      if (key.isValid()) shown.append(key.toString());
    }
  }
  return shown;
}

// Finds a row by its stored label and returns the first match. No value means the row is not
// there, perhaps because its card is collapsed, while an empty string means a row with nothing to
// show, such as "Last Seen" without a date.
std::optional<QString> ChannelDetailsContent::rowValue(const QString& label) const {
  if (!_sections) return std::nullopt;
  for (QWidget* row : _sections->findChildren<QWidget*>(QStringLiteral("row"))) {
    if (row->property("label").toString() == label) return row->property("value").toString();
  }
  return std::nullopt;
}

// Searches inside the one card, because all headers share the object name "header-text". A missing
// card and a card without a header both give an empty string.
QString ChannelDetailsContent::headerText(const QString& key) const {
  if (!_sections) return {};
  auto* card = _sections->findChild<QWidget*>(QStringLiteral("section-") + key);
  auto* text = card ? card->findChild<QLabel*>(QStringLiteral("header-text")) : nullptr;
  return text ? text->text() : QString();
}

// The list widget exists only while the members section is open, so a collapsed section gives an
// empty list.
QStringList ChannelDetailsContent::memberNames() const {
  QStringList names;
  if (!_sections) return names;
  if (auto* list = _sections->findChild<MemberListW*>()) {
    for (const MemberListW::Member& member : list->members()) names.append(member.name);
  }
  return names;
}

// Empty while the invites are loading or their section is collapsed, since no list widget exists
// then.
QStringList ChannelDetailsContent::inviteCodes() const {
  QStringList codes;
  if (!_sections) return codes;
  if (auto* list = _sections->findChild<InviteListW*>()) {
    for (const InviteListW::Invite& invite : list->invites()) codes.append(invite.code);
  }
  return codes;
}

}  // namespace tzm
