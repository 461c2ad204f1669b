// A one-line chat-space selector for app bars and column headers: the chosen chat space's name
// (or a label, or the hint), and a drop-down of all chat spaces by name. With a show-list action
// the drop-down ends with "Chat Spaces List".
#pragma once

#include <QComboBox>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace tzm {

class ChannelStateUI;

class ChannelSelectorDropdownW final : public QComboBox {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  static inline const QString kListEntry = QStringLiteral("Chat Spaces List");

  ChannelSelectorDropdownW(ChannelPtr selected, std::function<void(ChannelPtr)> onSelected,
                           QString hint, std::optional<QString> label = std::nullopt,
                           std::function<void()> onShowList = {}, QWidget* parent = nullptr);

  ChannelPtr selected() const { return _selected; }
  // The chat spaces offered, in order.
  const QList<ChannelPtr>& channels() const { return _channels; }
  // As a choice in the drop-down would.
  void choose(const ChannelPtr& channel);
  void chooseList();

 private:
  void refill();

  ChannelPtr _selected;
  std::function<void(ChannelPtr)> _onSelected;
  std::optional<QString> _label;
  std::function<void()> _onShowList;
  QList<ChannelPtr> _channels;
};

}  // namespace tzm
