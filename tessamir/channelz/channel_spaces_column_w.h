// The chat-space list drawn inside a chat column (or a page): every chat space by name; a click
// calls the given action with it. Refills whenever the app-wide notifier fires.
#pragma once

#include <QListWidget>
#include <functional>
#include <memory>

namespace tzm {

class ChannelStateUI;

class ChannelSpacesColumnW final : public QListWidget {
  Q_OBJECT

 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  explicit ChannelSpacesColumnW(std::function<void(ChannelPtr)> onChannelPressed,
                                QWidget* parent = nullptr);

  const QList<ChannelPtr>& channels() const { return _channels; }
  // As a click on its row would.
  void press(const ChannelPtr& channel);

 private:
  void refill();

  std::function<void(ChannelPtr)> _onChannelPressed;
  QList<ChannelPtr> _channels;
};

}  // namespace tzm
