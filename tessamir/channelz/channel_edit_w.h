// The "Chat Space Settings" sheet: the edit form over a chat space and Cancel and Save. Save
// validates, sends the name, alias, notification alias and push value through
// AppActionsUI::updateChannelSettings, stores tags chosen meanwhile (AppActionsUI::saveChannelTags)
// and closes with "Channel updated successfully"; a failure shows "Error saving channel" and
// keeps the sheet open. A sheet closed while saving lets the update finish and shows nothing.
//
//   StyledSheetContainer::show(context, new ChannelEditW(channel));   // closes its own route
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/channelz/channel_edit_form.h"

class QScrollArea;
class QVBoxLayout;

namespace tzm {

class ChannelEditW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  // Takes the form's current values; the host shows the tags selector and brings the sheet back
  // with them as initialValues.
  using OpenTags = std::function<void(const ChannelFormValues& formValues)>;

  explicit ChannelEditW(std::shared_ptr<ChannelStateUI> channelStateUI,
                        std::function<void()> onClose = {}, OpenTags onOpenTags = {},
                        std::optional<ChannelFormValues> initialValues = std::nullopt,
                        QWidget* parent = nullptr);

  const std::shared_ptr<ChannelStateUI>& channel() const { return _channel; }
  const OpenTags& onOpenTags() const { return _onOpenTags; }
  // The form, reached as through its key; none once gone.
  ChannelEditForm* form() const { return _formKey; }
  bool isSaving() const { return _isSaving; }
  QWidget* actions() const { return _actions; }

  void _closeSheet();
  QCoro::Task<> _buttonPressedSave();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  void setSaving(bool saving);
  void rebuildActionButtons();

  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void()> _onClose;
  OpenTags _onOpenTags;
  // The tags as stored when the sheet was first opened: Save stores them when they changed.
  std::optional<QString> _tagsAtOpening;
  bool _isSaving = false;
  QPointer<ChannelEditForm> _formKey;
  QVBoxLayout* _layout;
  QScrollArea* _scroll;
  QWidget* _actions = nullptr;
};

}  // namespace tzm
