// Base of every record that crosses between the UI context and the background worker.
#pragma once

#include <QtGlobal>

namespace tzm {

class IsoCmd {
 public:
  // A reply carries the id of its command; pushes carry 0.
  qint64 id = 0;
};

}  // namespace tzm
