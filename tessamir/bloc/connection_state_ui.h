// The UI's registry of chat spaces, relays and relay pools. Until the view models exist it keeps
// the chat spaces as the maps the worker sent at start.
#pragma once

#include <QList>
#include <QVariantMap>

namespace tzm {

class ConnectionStateUI {
 public:
  static ConnectionStateUI& instance();

  // The chat spaces in the worker's order, each as its map form.
  QList<QVariantMap> channelStates;
};

}  // namespace tzm
