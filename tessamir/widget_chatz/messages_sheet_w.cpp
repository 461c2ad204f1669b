/*
 * Builds a sheet whose controls write a few fields, while refresh() copies those fields back onto
 * the widgets. The chips and the day field settle _selectedDays and _isCustom, the checkbox
 * settles _deleteForAll, and a request goes out only from the reload, delete and save coroutines.
 * Each of these turns back when _isBusy is set or there is no channel, copies what it needs, sets
 * the flag, awaits, reports by alert and clears the flag if the sheet still exists. They share
 * that flag, so one request runs at a time.
 */
#include "tessamir/widget_chatz/messages_sheet_w.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widget_chatz/messages_sheet_rules.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// A choice chip: rounded, the primary container colour and a bold label when
// selected.
class ChoiceChipW final : public QWidget {
 public:
  // The callback must not be empty: mouseReleaseEvent() calls it unchecked, and an empty
  // std::function throws.
  ChoiceChipW(QString label, std::function<void()> tapped, QWidget* parent)
      : QWidget(parent), _label(std::move(label)), _tapped(std::move(tapped)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_label);
  }
  void setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    // The selected label is bold and so has another width: the size hint changes along with the
    // colours.
    updateGeometry();
    update();
  }
  bool isSelected() const { return _selected; }
  QSize sizeHint() const override {
    // The label has 16 free on either side. It is measured in the font it is painted with, bold
    // included.
    return {QFontMetrics(labelFont()).horizontalAdvance(_label) + 32, 32};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so half a pixel of inset keeps the whole outline inside
    // the widget and on full pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(
        KitTheme::color(_selected ? ColorRole::primaryContainer : ColorRole::outlineVariant), 1));
    painter.setBrush(_selected ? KitTheme::color(ColorRole::primaryContainer)
                               : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 8, 8);
    painter.setFont(labelFont());
    painter.setPen(
        KitTheme::color(_selected ? ColorRole::onPrimaryContainer : ColorRole::onSurface));
    painter.drawText(rect(), Qt::AlignCenter, _label);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The widget pressed also gets the release when the pointer has moved off it, so dragging away
    // before letting go cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Runs a copy, so the callable outlives the chip should the call delete it.
    auto tapped = _tapped;
    tapped();
  }

 private:
  QFont labelFont() const {
    QFont font = KitTheme::current().font();
    font.setPixelSize(14);
    font.setBold(_selected);
    return font;
  }

  QString _label;
  std::function<void()> _tapped;
  bool _selected = false;
};

// Its children in rows that wrap, 8 apart.
class WrapRowW final : public QWidget {
 public:
  using QWidget::QWidget;
  static constexpr int kGap = 8;

  bool hasHeightForWidth() const override { return true; }
  // Measures with the same walk that resizeEvent() uses to place the children, so the height
  // reported and the rows laid out agree for a given width.
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Walks the direct children in rows and returns the height used, moving them only when apply is
  // set. Three children of 100 by 32 in a width of 250: the first two start at 0 and 108, the
  // third would end at 316, so it goes to x 0, y 40, and the result is 72. With no children the
  // result is 0.
  int place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QSize size = child->sizeHint();
      // The x > 0 test keeps a child wider than the whole row from wrapping out of a row that is
      // still empty, which would leave a blank line above it.
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += rowHeight + kGap;
        rowHeight = 0;
      }
      if (apply) child->setGeometry(x, y, size.width(), size.height());
      x += size.width() + kGap;
      rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight;
  }
};

}  // namespace

// Builds the widgets from top to bottom. The layout is created in the initialiser list because
// everything below adds to it, and refresh() comes last because it reaches into the chips, the
// custom row, the buttons and the spinner without checking that they exist.
MessagesSheetW::MessagesSheetW(std::shared_ptr<ChannelStateUI> channelStateUI,
                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _onClose(std::move(onClose)),
      _layout(new QVBoxLayout(this)),
      _panelAnim(new AnimationController(kPanelAnimation, this)) {
  setObjectName(QStringLiteral("messages-sheet"));
  setMaximumWidth(kMaxWidth);
  // Without a channel the sheet opens on "Off", just as for a channel that has no lifecycle.
  const MessagesSheetRules::Choice opening =
      MessagesSheetRules::opening(_channel ? _channel->msgLifecycleDays : std::nullopt);
  _selectedDays = opening.selectedDays;
  _isCustom = opening.isCustom;

  _layout->setContentsMargins(6, 16, 6, 16);
  _layout->setSpacing(0);
  auto* title = KitLabels::plain(QStringLiteral("Messages"), this);
  title->setAlignment(Qt::AlignCenter);
  QFont bold = KitTheme::current().font(KitTheme::current().textTheme.titleMedium);
  bold.setBold(true);
  title->setFont(bold);
  _layout->addWidget(title);
  _layout->addSpacing(16);

  _reload =
      StdWidgetz::sheetSecondaryButton(this, KitIcons::glyph(MaterialGlyph::refresh),
                                       QStringLiteral("Reload Messages"), [this] { _onReload(); });
  _layout->addWidget(_reload);
  _layout->addSpacing(8);
  _deleteAll = StdWidgetz::sheetSecondaryButton(
      this, KitIcons::glyph(MaterialGlyph::deleteSweep), QStringLiteral("Delete All Messages"),
      [this] { _toggleDeleteConfirm(); },
      {.backgroundColor = KitTheme::color(ColorRole::errorContainer),
       .foregroundColor = KitTheme::color(ColorRole::onErrorContainer)});
  _layout->addWidget(_deleteAll);

  // The confirmation panel, its height animated open and closed.
  _panel = new QFrame(this);
  // The style sheet selects by this name, so the border and background stay on the panel and do
  // not spread to the label and buttons inside it. Renaming one means renaming the other.
  _panel->setObjectName(QStringLiteral("delete-confirm-panel"));
  _panel->setStyleSheet(
      QStringLiteral("#delete-confirm-panel { background: %1; border: 1px solid %2; "
                     "border-radius: 8px; }")
          .arg(KitTheme::color(ColorRole::errorContainer).name(QColor::HexArgb),
               KitTheme::color(ColorRole::error).name(QColor::HexArgb)));
  auto* panelLayout = new QVBoxLayout(_panel);
  panelLayout->setContentsMargins(12, 12, 12, 12);
  panelLayout->setSpacing(8);
  panelLayout->addWidget(KitLabels::plain(
      QStringLiteral("Are you sure you want to delete all messages in this channel?"), _panel));
  _deleteForAllBox = new QCheckBox(QStringLiteral("Delete for all members"), _panel);
  connect(_deleteForAllBox, &QCheckBox::toggled, this, [this](bool on) { _deleteForAll = on; });
  panelLayout->addWidget(_deleteForAllBox);
  auto* panelButtons = new QHBoxLayout();
  panelButtons->setSpacing(12);
  _panelCancel = StdWidgetz::sheetSecondaryButton(_panel, QIcon(), QStringLiteral("Cancel"),
                                                  [this] { _toggleDeleteConfirm(); });
  _panelConfirm = StdWidgetz::sheetSecondaryButton(
      _panel, QIcon(), QStringLiteral("Confirm"), [this] { _executeDelete(); },
      {.backgroundColor = KitTheme::color(ColorRole::error),
       .foregroundColor = KitTheme::color(ColorRole::onError)});
  _panelConfirm->setObjectName(QStringLiteral("delete-confirm"));
  panelButtons->addWidget(_panelCancel, 1);
  panelButtons->addWidget(_panelConfirm, 1);
  panelLayout->addLayout(panelButtons);
  // The spinner is a bare child of the button, in no layout. refresh() finds it by type, centres
  // it and shows it while a request runs.
  auto* spinner = new ChatSpinnerW(16, _panelConfirm);
  spinner->setObjectName(QStringLiteral("confirm-spinner"));
  spinner->hide();
  _layout->addSpacing(8);
  _layout->addWidget(_panel);
  // Starts in the state that the tick handler gives for value 0: no height and hidden.
  _panel->setMaximumHeight(0);
  _panel->hide();
  connect(_panelAnim, &AnimationController::ticked, this, [this](double value) {
    static const QEasingCurve easeInOut(QEasingCurve::InOutCubic);
    // The full height is asked for on every tick, so a change of font or content is followed.
    // Halfway, at value 0.5, the curve also gives 0.5 and the panel may take half of that height.
    const int full = _panel->layout()->sizeHint().height();
    _panel->setMaximumHeight(static_cast<int>(easeInOut.valueForProgress(value) * full));
    // At 0 the panel is hidden outright, so a closed panel also drops out of the layout and its
    // controls cannot take the focus.
    _panel->setVisible(value > 0);
  });

  _layout->addSpacing(16);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  _layout->addWidget(divider);
  _layout->addSpacing(16);

  auto* lifecycle = KitLabels::plain(QStringLiteral("Message Lifecycle"), this);
  lifecycle->setFont(bold);
  _layout->addWidget(lifecycle);
  _layout->addSpacing(4);
  _layout->addWidget(KitLabels::plain(
      QStringLiteral("Automatically delete messages older than the selected period."), this));
  _layout->addSpacing(12);
  _chipRow = new WrapRowW(this);
  // The chips must follow the order of presets(), with "Custom" last: refresh() finds the preset
  // of a chip by its index.
  for (const auto& [days, label] : MessagesSheetRules::presets()) {
    // The init-capture gives each chip its own copy of the days, as a structured binding could not
    // be captured by name before C++20.
    _chips.append(new ChoiceChipW(
        label, [this, d = days] { _selectPreset(d); }, _chipRow));
  }
  _chips.append(new ChoiceChipW(
      QStringLiteral("Custom"), [this] { _selectCustom(); }, _chipRow));
  _layout->addWidget(_chipRow);

  _customRow = new QWidget(this);
  auto* customLayout = new QHBoxLayout(_customRow);
  customLayout->setContentsMargins(0, 12, 0, 0);
  customLayout->setSpacing(8);
  _customDaysController = new QLineEdit(_customRow);
  _customDaysController->setObjectName(QStringLiteral("custom-days"));
  _customDaysController->setFixedWidth(100);
  _customDaysController->setPlaceholderText(QStringLiteral("Days"));
  _customDaysController->setInputMethodHints(Qt::ImhDigitsOnly);
  // ASCII digits only: other scripts' digits would not read as a number.
  _customDaysController->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]*")), _customDaysController));
  _customDaysController->setText(opening.customText);
  // Connected after the opening text is set, so that text does not pass through here. Text that
  // does not parse leaves _selectedDays as it was: after "45" is erased it still holds 45. For
  // that reason _onSave() reads the field again instead of relying on this value.
  connect(_customDaysController, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (const std::optional<qint64> days = MessagesSheetRules::parseDays(text)) {
      _selectedDays = days;
    }
  });
  customLayout->addWidget(_customDaysController);
  customLayout->addWidget(KitLabels::plain(QStringLiteral("days"), _customRow), 1);
  _layout->addWidget(_customRow);
  _layout->addSpacing(20);

  rebuildActionButtons();
  refresh();
}

RouteResult MessagesSheetW::showAsSheet(QWidget* context,
                                        std::shared_ptr<ChannelStateUI> channelStateUI) {
  return StyledSheetContainer::show(context, new MessagesSheetW(std::move(channelStateUI)));
}

// Defers to the layout, which knows how the chips and the labels wrap at this width, and falls
// back to the plain hint when nothing in it depends on the width.
int MessagesSheetW::heightForWidth(int width) const {
  return _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width)
                                      : _layout->totalSizeHint().height();
}

QSize MessagesSheetW::sizeHint() const {
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

// The buttons receive the busy flag when they are made, so a change of the flag replaces the whole
// row in the place of the old one.
void MessagesSheetW::rebuildActionButtons() {
  QWidget* old = _actions;
  _actions = StdWidgetz::sheetActionButtons(
      this, _isBusy, [this] { _closeSheet(); }, [this] { _onSave(); }, KitIcons::check(),
      QStringLiteral("Save"));
  _actions->setObjectName(QStringLiteral("sheet-actions"));
  if (old) {
    // replaceWidget() hands back the layout item of the old row, which the caller then owns. The
    // widget itself is not deleted by this.
    delete _layout->replaceWidget(old, _actions);
    // The old row may be the one whose Save button is being handled right now, so its deletion
    // waits for the event loop. Hiding it keeps the two rows from showing together until then.
    old->hide();
    old->deleteLater();
  } else {
    _layout->addWidget(_actions);
  }
}

// Brings the widgets in line with _selectedDays, _isCustom and _isBusy. Methods that change these
// call it afterwards, except for the day field's handler, whose edits alter nothing shown here.
void MessagesSheetW::refresh() {
  for (int i = 0; i < _chips.size(); ++i) {
    auto* chip = static_cast<ChoiceChipW*>(_chips[i]);
    const bool custom = i == _chips.size() - 1;
    // In custom mode no preset lights up, even if the numbers agree: 30 typed into the field
    // leaves "1 month" unselected.
    chip->setSelected(custom ? _isCustom
                             : !_isCustom &&
                                   MessagesSheetRules::presets().at(i).first == _selectedDays);
  }
  _customRow->setVisible(_isCustom);
  _reload->setEnabled(!_isBusy);
  _deleteAll->setEnabled(!_isBusy);
  _panelCancel->setEnabled(!_isBusy);
  _panelConfirm->setEnabled(!_isBusy);
  if (auto* spinner = _panelConfirm->findChild<ChatSpinnerW*>()) {
    spinner->move((_panelConfirm->width() - spinner->width()) / 2,
                  (_panelConfirm->height() - spinner->height()) / 2);
    spinner->setVisible(_isBusy);
  }
  // The custom row may have come or gone, which changes the height this sheet asks for.
  updateGeometry();
}

// The flag is stored first because both calls below read it. Setting the value it already has does
// nothing, which spares rebuilding the buttons.
void MessagesSheetW::setBusy(bool busy) {
  if (busy == _isBusy) return;
  _isBusy = busy;
  rebuildActionButtons();
  refresh();
}

void MessagesSheetW::_closeSheet() {
  if (_onClose) {
    // The callback may destroy the sheet and _onClose with it, so a local copy is what runs.
    auto close = _onClose;
    close();
  } else {
    closeModalOf(this);
  }
}

// Serves both the "Delete All Messages" button and the panel's Cancel. Only the animation is
// started here; hiding the panel is left to the tick handler once the value is back at 0, so that
// closing can be seen.
void MessagesSheetW::_toggleDeleteConfirm() {
  _showDeleteConfirm = !_showDeleteConfirm;
  if (_showDeleteConfirm) {
    _panel->show();
    _panelAnim->forward();
  } else {
    _panelAnim->reverse();
  }
}

void MessagesSheetW::_selectPreset(std::optional<qint64> days) {
  _isCustom = false;
  _selectedDays = days;
  // Clearing emits textChanged, but empty text does not parse, so the handler leaves the days just
  // stored alone.
  _customDaysController->clear();
  refresh();
}

void MessagesSheetW::_selectCustom() {
  _isCustom = true;
  // Moving from a preset to an empty field drops the preset's days, so the earlier 30, say, does
  // not linger as the selection. Tapping "Custom" again with a number typed keeps that number.
  if (_customDaysController->text().isEmpty()) _selectedDays.reset();
  refresh();
}

QCoro::Task<> MessagesSheetW::_onReload() {
  if (_isBusy || !_channel) co_return;
  // The sheet can be deleted while the request is awaited. The guarded pointer turns null then, so
  // after the co_await members are reached only through it, and the id is copied beforehand.
  QPointer<MessagesSheetW> self = this;
  const qint64 dbid = _channel->dbid;
  setBusy(true);
  try {
    const bool reloaded = co_await AppActionsUI::reloadChannelMessages(dbid);
    if (reloaded) {
      GlobalUIAlert::showSuccess(QStringLiteral("Messages reloaded"));
      if (self) self->_closeSheet();
    } else {
      GlobalUIAlert::showError(QStringLiteral("Failed to reload messages"));
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MessagesSheetW] reload error: ") +
                       QString::fromUtf8(e.what()));
    GlobalUIAlert::showError(QStringLiteral("Error reloading messages"));
  }
  // Tested anew, because _closeSheet() may have deleted the sheet. If it still exists, after a
  // failure for instance, its controls come back to life.
  if (self) self->setBusy(false);
}

QCoro::Task<> MessagesSheetW::_executeDelete() {
  if (_isBusy || !_channel) co_return;
  QPointer<MessagesSheetW> self = this;
  const qint64 dbid = _channel->dbid;
  // The checkbox can still be toggled while the request runs. The copy makes the request and the
  // text of the alert speak of the same scope.
  const bool forAll = _deleteForAll;
  setBusy(true);
  try {
    const ClearChannelMessagesResult result =
        co_await AppActionsUI::clearChannelMessages(dbid, forAll);
    if (result.success) {
      GlobalUIAlert::showSuccess(MessagesSheetRules::purgeText(result, forAll));
      if (self) self->_closeSheet();
    } else {
      GlobalUIAlert::showError(QStringLiteral("Failed to delete messages"));
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MessagesSheetW] delete error: ") +
                       QString::fromUtf8(e.what()));
    GlobalUIAlert::showError(QStringLiteral("Error deleting messages"));
  }
  if (self) self->setBusy(false);
}

// Settles the days, skips the request when nothing has changed, and otherwise sends it and updates
// the shared channel state on success.
QCoro::Task<> MessagesSheetW::_onSave() {
  if (_isBusy || !_channel) co_return;
  if (_isCustom) {
    // An empty field or "0" ends here with a warning, before the busy flag is set, so the sheet
    // stays open for a correction.
    const std::optional<qint64> days = MessagesSheetRules::parseDays(_customDaysController->text());
    if (!days) {
      GlobalUIAlert::showWarning(QStringLiteral("Enter a valid number of days"));
      co_return;
    }
    _selectedDays = days;
  }
  // Two empty optionals are equal too, so "Off" on a channel without a lifecycle closes the sheet
  // without a request or an alert.
  if (_selectedDays == _channel->msgLifecycleDays) {
    _closeSheet();
    co_return;
  }
  QPointer<MessagesSheetW> self = this;
  // A reference of its own keeps the channel state alive after the sheet is gone, since it is
  // written to once the request has succeeded.
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  const std::optional<qint64> days = _selectedDays;
  setBusy(true);
  try {
    const auto [deletedCount, success] =
        co_await AppActionsUI::updateChannelLifecycle(channel->dbid, days);
    if (success) {
      // The worker keeps the new lifecycle: the chat space's copy follows even
      // when the sheet has gone meanwhile.
      channel->msgLifecycleDays = days;
      GlobalUIAlert::showSuccess(MessagesSheetRules::lifecycleSavedText(days, deletedCount));
      if (self) self->_closeSheet();
    } else {
      GlobalUIAlert::showError(QStringLiteral("Failed to update lifecycle setting"));
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MessagesSheetW] save lifecycle error: ") +
                       QString::fromUtf8(e.what()));
    GlobalUIAlert::showError(QStringLiteral("Error saving lifecycle setting"));
  }
  if (self) self->setBusy(false);
}

}  // namespace tzm
