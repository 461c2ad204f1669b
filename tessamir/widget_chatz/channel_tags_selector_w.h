// The "Chat Space Tags" sheet: the tags of one chat space (or, without one, of a chat profile)
// chosen from the assigned ones, the tags other chat spaces use, eight suggestions and a typed
// tag. It edits a working set; Save hands the tags text back (and sets a given chat space's
// tags in its view model), Cancel changes nothing. Storing is the caller's task.
//
//   QVariant tags = co_await StyledSheetContainer::show(context,
//       new ChannelTagsSelectorW(channel, ConnectionStateUI::instance().channelStates));
//   // a text after Save, none after Cancel
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/widgetz/chip_flow_w.h"

class QLineEdit;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;

class ChannelTagsSelectorW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr int kMaxCustomLength = 32;
  static constexpr std::chrono::milliseconds kMessageHold{4000};
  static const QStringList& suggestedTags();

  ChannelTagsSelectorW(std::shared_ptr<ChannelStateUI> channelStateUI,
                       QList<std::shared_ptr<ChannelStateUI>> allChannels,
                       std::optional<QString> initialTags = std::nullopt,
                       std::function<void()> onClose = {}, QWidget* parent = nullptr);

  // ---- rules
  // Split at ",", trimmed, empty parts dropped, the first of equal tags kept (exact comparison).
  static QStringList _parseTagsFromString(const std::optional<QString>& text);
  static QString _tagsToString(const QStringList& tags) { return tags.join(QLatin1Char(',')); }
  // Tags of the chat spaces that are neither suggested nor in `assigned`, by code units.
  static QStringList _collectCreatedTags(const QList<std::shared_ptr<ChannelStateUI>>& channels,
                                         const QStringList& assigned);
  // A typed tag: the tag to assign, or the message that refuses it (none for an empty field).
  struct CustomTag {
    std::optional<QString> tag;
    std::optional<QString> message;
  };
  static CustomTag checkCustomTag(const QString& typed, const QStringList& assigned);

  // ---- state and views, for tests
  const std::shared_ptr<ChannelStateUI>& channel() const { return _channel; }
  const QStringList& selectedTags() const { return _selectedTags; }
  const QStringList& createdTags() const { return _createdTags; }
  QLineEdit* customField() const { return _customTagController; }
  QList<ChipFlowW::Chip> chips(const QString& section) const;  // "assigned", "created", "suggested"

  // ---- actions
  void _toggleTag(const QString& tag);
  void _assignSuggested(const QString& tag);
  void _addCustomTag();
  void _buttonPressedSave();
  void _closeSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  void rebuildSections();

  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void()> _onClose;
  QStringList _selectedTags;
  QStringList _createdTags;
  QLineEdit* _customTagController;
  QVBoxLayout* _layout;
  QVBoxLayout* _sectionsLayout;
  QWidget* _sections = nullptr;
};

}  // namespace tzm
