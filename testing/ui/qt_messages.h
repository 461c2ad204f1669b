// Qt's own warnings a test watches for (a recursive repaint, a painter begun outside a paint
// event): while one is alive, every message containing `text` is kept; all messages still reach
// the handler installed before.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace tzm::testui {

class QtMessagesSeen {
 public:
  explicit QtMessagesSeen(QString text);
  ~QtMessagesSeen();
  QtMessagesSeen(const QtMessagesSeen&) = delete;
  QtMessagesSeen& operator=(const QtMessagesSeen&) = delete;

  const QStringList& seen() const { return _seen; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QString _text;
  QStringList _seen;
  QtMessageHandler _previous = nullptr;
  QtMessagesSeen* _outer = nullptr;
};

}  // namespace tzm::testui
