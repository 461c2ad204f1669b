// Text that came from a peer or a relay (a sender id, an alias, a name) as it may appear in a
// log line: line breaks and other control and format characters escaped, so it cannot forge
// lines or hide text, and cut to a length that cannot flood the log.
#pragma once

#include <QString>

namespace tzm {

// Control and format characters as \u followed by four hex digits (a backslash as "\\"); at
// most `maxLength` code units of the text are kept, and a cut text ends with "…".
QString peerTextForLog(const QString& text, qsizetype maxLength = 80);

}  // namespace tzm
