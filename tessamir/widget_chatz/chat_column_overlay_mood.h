// The mood sheet of a chat column: a surface card (at most 400 wide and 60 % of the space above
// less 20 high, top corners curved, a soft shadow cast upwards) with a drag handle and the mood
// selector, which scrolls when the card is short. Labels that are not twelve draw no selector.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/mood_selector_widget.h"

class QScrollArea;

namespace tzm {

class ChatColumnOverlayMood : public QWidget, public ChatOverlaySheetSized {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr double kMaxHeightShare = 0.6;
  static constexpr int kRadius = 20;
  static constexpr int kHandleTop = 8;
  static constexpr int kHandleBand = 20;  // 8, the 4-high handle, 8

  ChatColumnOverlayMood(const QStringList& labels, MoodSelectorWidget::Chosen onChosen,
                        std::function<void()> onClose, QWidget* parent = nullptr);

  // None when the labels were not twelve.
  MoodSelectorWidget* selector() const { return _selector; }
  int sheetHeight(int width, int available) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QScrollArea* _scroll = nullptr;
  MoodSelectorWidget* _selector = nullptr;
};

}  // namespace tzm
