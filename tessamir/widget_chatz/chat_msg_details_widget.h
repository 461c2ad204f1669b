// The details line under a row: the relative time (extra-bold), the full time (extra-light) and
// the local order number (medium), 10 apart with 20 on each side; on the sender's side for kinds
// with a header, centred for the others.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;

namespace tzm {

class MsgDataUI;

class ChatMsgDetailsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ChatMsgDetailsWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent = nullptr);

  // "#42", or "#-" when the number is absent or below 1.
  static QString _displaySequence(const MsgDataUI& message);
  QList<QLabel*> texts() const { return _texts; }

 private:
  QList<QLabel*> _texts;
};

}  // namespace tzm
