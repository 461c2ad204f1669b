// What the worker-process benchmarks share: the seeded support channels, a data directory seeded
// with two loopback relays, a second worker started on one, a blocking wait on a task, closing a
// worker, and the process's memory figures.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/stores/seed_config.h"

namespace tzm::bench {

inline const QString kLobby = QStringLiteral("a00000000000000000000001");
inline const QStringList kSeedChannels{kLobby, "b00000000000000000000002",
                                       "c00000000000000000000003"};

template <class T>
T sync(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// Closes a worker: CloseCmd answered (its reply carries no id), then a clean exit once its input
// is closed. None when it went so, else what failed.
inline const char* closeWorker(IsoHost& host, qint64 id, std::chrono::milliseconds limit) {
  CloseCmd cmd;
  cmd.id = id;
  const qsizetype from = host.receivedCount();
  host.send(cmd);
  const auto isClose = [](const IsoEnvelope& r) { return r.is<CloseResult>(); };
  if (!sync(host.waitFor(isClose, limit, from))) return "a worker did not answer its close";
  host.closeInput();
  if (!sync(host.waitForExit(limit))) return "a worker did not end";
  return nullptr;
}

// Seeds `dataDir` with the two relays on 127.0.0.1 and the support channels.
inline bool seedWorkerData(const QString& dataDir, int port1, int port2) {
  QDir().mkpath(dataDir);
  QFile file(dataDir + "/" + SeedConfig::kFileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QString json =
      QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                     R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],"channels":["%3"]})")
          .arg(port1)
          .arg(port2)
          .arg(kSeedChannels.join(QStringLiteral("\",\"")));
  return file.write(json.toUtf8()) > 0;
}

// A second worker started on a data directory under `root` seeded with the two relays (the share
// relay on `port1`) and initialised: its lobby's dbid, or what failed.
struct SeededPeer {
  qint64 lobby = -1;
  const char* error = nullptr;
};
inline SeededPeer startSeededPeer(IsoHost& peer, const QString& program, const QString& root,
                                  int port1, int port2, std::chrono::milliseconds limit) {
  if (!seedWorkerData(root + "/data", port1, port2)) return {.error = "the peer's seed"};
  if (!sync(peer.start({.program = program,
                        .args = {.dataDir = root + "/data",
                                 .testKeyFolder = root + "/keys",
                                 .testShareRelayPort = port1},
                        .readyLimit = limit}))) {
    return {.error = "the peer did not start"};
  }
  const auto init =
      sync(peer.waitFor([](const IsoEnvelope& r) { return r.is<IsoInitResult>(); }, limit, 0));
  if (!init) return {.error = "the peer never initialised"};
  for (const QVariantMap& map : peer.received()[*init].as<IsoInitResult>().channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == kLobby) return {.lobby = c.dbid};
  }
  return {.error = "the peer has no lobby"};
}

// A field of /proc/<pid>/status in KiB ("VmHWM" is the peak RSS, "VmRSS" the current one); -1
// when absent.
inline long procStatusKiB(qint64 pid, const char* field) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = QByteArray(field) + ':';
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(head)) return line.mid(head.size()).trimmed().split(' ').first().toLong();
  }
  return -1;
}

}  // namespace tzm::bench
