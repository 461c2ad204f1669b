/*
 * Places the form in a scroll area between a title and a row of action buttons, and turns a press
 * on Save into requests for the chat space model the form shows. setSaving() changes the saving
 * flag, the form's look and the buttons together. Tags take their own path: Save compares the
 * model's tags with those held at opening, and that baseline travels with the form values when the
 * tags selector replaces the sheet. Callbacks and awaited calls may outlast the widget, so the
 * code around them works on copies and a QPointer.
 */
#include "tessamir/channelz/channel_edit_w.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Names and aliases are typed or come from peers: control characters are escaped in the log.
QString forLog(const QString& text) {
  return peerTextForLog(text, 200);
}

// Treats empty text like no text, so that going from no tags to an empty string doesn't count as a
// change when Save compares them.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
  return text && !text->isEmpty() ? text : std::nullopt;
}

}  // namespace

ChannelEditW::ChannelEditW(std::shared_ptr<ChannelStateUI> channelStateUI,
                           std::function<void()> onClose, OpenTags onOpenTags,
                           std::optional<ChannelFormValues> initialValues, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _onClose(std::move(onClose)),
      _onOpenTags(std::move(onOpenTags)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("channel-edit"));
  setMaximumWidth(kMaxWidth);
  // Back from the tags detour the values carry the tags as they were at the first opening.
  const QVariant* keptTags = initialValues ? initialValues->find(QStringLiteral("tags")) : nullptr;
  // A "tags" key that is present but null means there were no tags at the first opening; only a
  // missing key falls back to the model. This must run before initialValues is moved into the
  // form, because keptTags points into it.
  _tagsAtOpening =
      keptTags ? nonEmpty(keptTags->isNull() ? std::nullopt : std::optional(keptTags->toString()))
               : nonEmpty(_channel->tags);

  const TzmTheme& theme = KitTheme::current();
  _layout->setContentsMargins(16, 16, 16, 16);
  _layout->setSpacing(12);
  QLabel* title = KitLabels::text(QStringLiteral("Chat Space Settings"), this,
                                  KitLabels::bold(theme.textTheme.titleLarge),
                                  theme.color(ColorRole::onSurface));
  title->setAlignment(Qt::AlignCenter);
  _layout->addWidget(title);

  std::function<void()> openTags;
  if (_onOpenTags) {
    openTags = [this] {
      ChannelFormValues values = _formKey ? _formKey->getFormValues() : ChannelFormValues();
      if (_formKey) {
        // Overwrites the form's own tags with the baseline. If the sheet opened with "Work" and
        // the selector changes the model to "Home", the reopened sheet still compares against
        // "Work", and Save stores the change.
        values.insert(QStringLiteral("tags"),
                      _tagsAtOpening ? QVariant(*_tagsAtOpening) : QVariant());
      }
      // Calls a copy, since destroying the sheet would also destroy the member function object
      // while it was running.
      auto open = _onOpenTags;  // replaces this sheet
      open(values);
    };
  }
  auto* form = new ChannelEditForm(_channel, ChannelEditFormConfig::editSheet(*_channel),
                                   std::move(openTags), std::move(initialValues));
  _formKey = form;
  _scroll = SheetScrollBody::wrap(form, this);
  _layout->addWidget(_scroll, 1);
  rebuildActionButtons();
}

int ChannelEditW::heightForWidth(int width) const {
  return SheetScrollBody::heightForWidth(_layout, _scroll, width);
}

QSize ChannelEditW::sizeHint() const {
  // The height is worked out for a width of 380, while the hint itself asks for 400.
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

// The saving state is fixed when the buttons are built, so each change of it needs a new row. The
// first call adds the row below the scroll area; later calls swap it in the same place.
void ChannelEditW::rebuildActionButtons() {
  QWidget* old = _actions;
  _actions = StdWidgetz::sheetActionButtons(
      this, _isSaving, [this] { _closeSheet(); }, [this] { _buttonPressedSave(); },
      KitIcons::check(), QStringLiteral("Save"));
  _actions->setObjectName(QStringLiteral("sheet-actions"));
  if (old) {
    // replaceWidget() hands back the old layout item, which the caller must delete. The widget
    // itself is not deleted with it.
    delete _layout->replaceWidget(old, _actions);
    old->hide();
    // Deletion waits for the event loop because this can run inside the click of the very Save
    // button being replaced.
    old->deleteLater();
  } else {
    _layout->addWidget(_actions);
  }
}

void ChannelEditW::setSaving(bool saving) {
  if (saving == _isSaving) return;
  _isSaving = saving;
  if (_formKey) {
    if (saving) {
      // The widget owns its effect and deletes it when the effect is set to null, so each save
      // creates a new one.
      auto* fade = new QGraphicsOpacityEffect(_formKey);
      fade->setOpacity(0.5);
      _formKey->setGraphicsEffect(fade);
    } else {
      _formKey->setGraphicsEffect(nullptr);
    }
    _formKey->setEnabled(!saving);
  }
  rebuildActionButtons();
}

void ChannelEditW::_closeSheet() {
  if (_onClose) {
    // The copy keeps the callback alive while it runs. Callers must check that the sheet still
    // exists before touching it again.
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this);
  }
}

QCoro::Task<> ChannelEditW::_buttonPressedSave() {
  // A second press during a save stops here, because the saving flag is set before the first
  // suspension.
  if (_isSaving || !_formKey || !_formKey->validate()) co_return;
  // From the first co_await on, the sheet may be gone, so everything needed later is copied into
  // locals and widgets are reached only through `self`.
  QPointer<ChannelEditW> self = this;
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  const std::optional<QString> tagsAtOpening = _tagsAtOpening;
  setSaving(true);
  try {
    const ChannelFormValues values = _formKey->getFormValues();
    const QVariant* typedName = values.find(QStringLiteral("channelName"));
    const QString name = typedName ? typedName->toString() : channel->_name;
    const QString alias = values.value(QStringLiteral("alias")).toString();
    const QVariant* typedNotify = values.find(QStringLiteral("notificationAlias"));
    // No input gives no value, whereas an input that was cleared gives an empty string; the two
    // must stay distinct for the update.
    const std::optional<QString> notificationAlias =
        typedNotify ? std::optional<QString>(typedNotify->toString()) : std::nullopt;
    const bool push = values.value(QStringLiteral("pushNotificationsEnabled")).toBool();
    // Only a shown switch is the person's choice.
    const std::optional<bool> shareEnabled =
        _formKey->shareSwitch()
            ? std::optional<bool>(values.value(QStringLiteral("othersCanShare")).toBool())
            : std::nullopt;
    Zlog::log()->trace(QStringLiteral("[CHANNELEDIT] newChannelName: ") + forLog(name) +
                       QStringLiteral("  newAlias: ") + forLog(alias) +
                       QStringLiteral("  notificationAlias: ") +
                       (notificationAlias ? forLog(*notificationAlias) : QStringLiteral("null")) +
                       QStringLiteral("  pushNotificationsEnabled: ") +
                       (push ? QStringLiteral("true") : QStringLiteral("false")));
    // Settings go first: if this throws, the tags are not stored and the catch block reports the
    // failure.
    co_await AppActionsUI::updateChannelSettings(channel, alias, name, notificationAlias, push,
                                                 shareEnabled);
    // Tags chosen in this sheet changed only the view model: they are stored with the rest.
    const std::optional<QString> tags = nonEmpty(channel->tags);
    // Removed tags are sent as an empty string. With "Work" before and after, no request is made.
    if (tags != tagsAtOpening)
      co_await AppActionsUI::saveChannelTags(channel, tags.value_or(QString()));
    if (self) {
      StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("Channel updated successfully"),
                                               KitTheme::color(ColorRole::primary),
                                               AlertSeverity::success, self);
      self->_closeSheet();
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[CHANNELEDIT] Error saving channel: ") + errorText(e));
    if (self) {
      StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("Error saving channel"),
                                               KitTheme::color(ColorRole::error),
                                               AlertSeverity::error, self);
    }
  }
  // Closing may have deleted the sheet, so `self` is checked again. If the host kept it, its form
  // and buttons become usable once more.
  if (self) self->setSaving(false);
}

}  // namespace tzm
