// Stand-ins for the channel and relay views a chat column hosts in its overlays, until the
// channel and relay screens bring them: each keeps what it was given, names itself in plain
// text and offers its operations (close, and the edit form's tags hand-over) to be run.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

class ChannelStateUI;

class ChatHostedStandIn : public QWidget {
  Q_OBJECT

 public:
  ChatHostedStandIn(QString title, std::function<void()> close, QWidget* parent = nullptr);

  const QString& title() const { return _title; }
  void close() {
    auto close = _close;  // may delete this
    if (close) close();
  }
  QSize sizeHint() const override { return {360, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _title;
  std::function<void()> _close;
};

class ChannelDetailsPopupContent : public ChatHostedStandIn {
  Q_OBJECT

 public:
  ChannelDetailsPopupContent(std::shared_ptr<ChannelStateUI> channel, bool somebodyFirst,
                             bool somebodyExpanded, bool detailsExpanded, bool inColumn,
                             std::function<void()> close, QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
  bool somebodyFirst;
  bool somebodyExpanded;
  bool detailsExpanded;
  bool inColumn;
};

class ChannelEditW : public ChatHostedStandIn {
  Q_OBJECT

 public:
  using OpenTags = std::function<void(const QVariantMap& formValues)>;

  // The form starts from `initialValues` when given, else from the chat space.
  ChannelEditW(std::shared_ptr<ChannelStateUI> channel, std::function<void()> close,
               OpenTags openTags = {}, std::optional<QVariantMap> initialValues = std::nullopt,
               QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
  OpenTags openTags;
  std::optional<QVariantMap> initialValues;
  QLineEdit* nameField() const { return _name; }
  QVariantMap formValues() const;
  // The form's tags control: hands the current values over when the host offers it.
  void tagsPressed();

 private:
  QLineEdit* _name;
};

class ChannelTagsSelectorW : public ChatHostedStandIn {
  Q_OBJECT

 public:
  ChannelTagsSelectorW(std::shared_ptr<ChannelStateUI> channel,
                       QList<std::shared_ptr<ChannelStateUI>> allChannels,
                       std::function<void()> close, QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
  QList<std::shared_ptr<ChannelStateUI>> allChannels;
};

class ChannelShareW : public ChatHostedStandIn {
  Q_OBJECT

 public:
  ChannelShareW(std::shared_ptr<ChannelStateUI> channel, std::function<void()> close,
                QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
};

}  // namespace tzm
