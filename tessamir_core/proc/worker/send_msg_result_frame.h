// The answer to a message typed, framed straight from its fields.
#pragma once

#include <QByteArray>

#include "tessamir_core/iso_records/iso_message_records.h"

namespace tzm {

// Appends the frame encodeIsoFrame gives for the result's record: every message typed is
// answered once, and the record's map, built only to be written, cost more than the rest.
void appendSendMsgResultFrame(QByteArray& out, const SendMsgResult& result);

}  // namespace tzm
