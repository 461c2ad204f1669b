// A part of a form that opens and closes by growing and shrinking its height over a duration
// (tests step it in virtual time). Closed, it is hidden and takes no space.
#pragma once

#include <QWidget>
#include <chrono>

namespace tzm {

class AnimationController;

class RevealW : public QWidget {
  Q_OBJECT

 public:
  RevealW(QWidget* content, std::chrono::milliseconds duration, bool open,
          QWidget* parent = nullptr);

  QWidget* content() const { return _content; }
  // Open as the last call asked, also while it still moves.
  bool isOpen() const { return _open; }
  void setOpen(bool open);

 private:
  void apply(double value);

  QWidget* _content;
  AnimationController* _controller;
  bool _open;
};

}  // namespace tzm
