// The chat column's floating header: the person button (members first), the up-arrow button and
// the menu button (always in the primary colour; a long press toggles the rows' details), pushed
// apart, 15 below the column's top with 20 free at each side. While no relay of the chat space's
// pool is connected, an "Offline" chip stands centred under the buttons: what is sent waits.
#pragma once

#include <QWidget>
#include <functional>

namespace tzm {

class ChatCircleButton;
class ChatWidgetController;

class ChatColumnHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTop = 15;
  static constexpr int kSide = 20;
  static constexpr int kLoadingSize = 24;
  static constexpr double kArrowDimOpacity = 0.30;
  static constexpr int kChipGap = 8;

  enum class ArrowLook { loading, dimmed, active };

  explicit ChatColumnHeader(QWidget* parent = nullptr);

  ChatCircleButton* personButton() const { return _person; }
  ChatCircleButton* arrowButton() const { return _arrow; }
  ChatCircleButton* menuButton() const { return _menu; }
  ArrowLook arrowLook() const { return _look; }
  QWidget* offlineChip() const { return _offline; }

  void setOffline(bool offline);
  bool isOfflineShown() const;

  // The up arrow as the flags give it now; a tap on the active arrow runs `onArrow`.
  void setArrowLook(const ChatWidgetController& flags, std::function<void()> onArrow);
  static ArrowLook lookFor(const ChatWidgetController& flags);

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _placeAndMask();

  ChatCircleButton* _person;
  ChatCircleButton* _arrow;
  ChatCircleButton* _menu;
  QWidget* _offline;
  ArrowLook _look = ArrowLook::active;
  bool _lookSet = false;
};

}  // namespace tzm
