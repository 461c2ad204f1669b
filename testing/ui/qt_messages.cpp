#include "testing/ui/qt_messages.h"

namespace tzm::testui {
namespace {

// The innermost watcher; messages come on the UI thread, and Qt's handler is one function.
QtMessagesSeen* watching = nullptr;

}  // namespace

QtMessagesSeen::QtMessagesSeen(QString text) : _text(std::move(text)), _outer(watching) {
  watching = this;
  _previous = qInstallMessageHandler(&QtMessagesSeen::handle);
}

QtMessagesSeen::~QtMessagesSeen() {
  qInstallMessageHandler(_previous);
  watching = _outer;
}

void QtMessagesSeen::handle(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  QtMessagesSeen* self = watching;
  if (!self) return;
  if (message.contains(self->_text)) self->_seen << message;
  if (self->_previous) self->_previous(type, context, message);
}

}  // namespace tzm::testui
