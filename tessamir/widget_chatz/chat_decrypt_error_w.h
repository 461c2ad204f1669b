// The card of a message that could not be decrypted, or of a ratchet resync. Without `content2`
// it is the information form (a sync icon and the text, no taps); with it the error form, whose
// header toggles the diagnostics (`content2` in a scrolling monospace area at most 200 high) and
// the "Copy details" button. The card's height follows in 200 ms, anchored at its top.
#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace tzm {

class AnimationController;
class MsgDataUI;

class ChatDecryptErrorW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kResize{200};
  static constexpr std::chrono::milliseconds kSnackHold{2000};
  static constexpr int kSide = 24;
  static constexpr int kMaxDiagnostics = 200;

  explicit ChatDecryptErrorW(std::shared_ptr<MsgDataUI> message, QWidget* parent = nullptr);

  bool _isInfo() const;
  bool isExpanded() const { return _expanded; }
  // As a tap on the header does (the error form only).
  void toggle();
  // Copies the diagnostics and shows "Diagnostics copied" for 2 s.
  void copyDetails();

  QWidget* header() const { return _header; }
  QLabel* textView() const { return _text; }
  QPushButton* copyButton() const { return _copy; }
  QScrollArea* diagnosticsArea() const { return _area; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect cardRect() const;

  std::shared_ptr<MsgDataUI> _message;
  bool _expanded = false;
  QWidget* _card;
  QWidget* _header;
  QLabel* _icon;
  QLabel* _text;
  QLabel* _expandIcon = nullptr;
  QWidget* _details = nullptr;
  QScrollArea* _area = nullptr;
  QPushButton* _copy = nullptr;
  AnimationController* _resize;
  int _fromHeight = 0;
};

}  // namespace tzm
