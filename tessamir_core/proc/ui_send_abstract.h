// The pipeline's pushes to the UI context (the background actions). None waits.
#pragma once

#include <QtGlobal>

namespace tzm {

class UISendAbstract {
 public:
  virtual ~UISendAbstract() = default;

  // The outcome of an outgoing message, by its time in milliseconds.
  virtual void sendUISentStatus(qint64 channelDbid, qint64 timestampMs, bool success) = 0;
  // A relay started delivering `count` stored messages.
  virtual void sendUIRelaySyncStart(qint64 relayDbid, qint64 count) = 0;
  // Relay -1 with count 0: a relay announced none.
  virtual void sendUITotalMsgCount(qint64 relayDbid, qint64 count) = 0;
  // A relay that was delivering its backlog is done and its parked messages went out.
  virtual void sendUIRelaySyncDone(qint64 relayDbid) = 0;
};

}  // namespace tzm
