// Packages as a sharing device builds them, and a log that tests can read.
#pragma once

#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <memory>

#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::test {

// The text fields follow from the name: "second" gives "token-second", "user-second" and "alias
// second", so relays with different names also differ in these.
inline std::shared_ptr<RelayData> relay(const QString& name, const QString& host, qint64 port,
                                        std::optional<qint64> priorityId = std::nullopt,
                                        qint64 dbid = -1) {
  auto r = std::make_shared<RelayData>(dbid, name, host, port, QStringLiteral("token-") + name, 60,
                                       QStringLiteral("user-") + name);
  r->alias = QStringLiteral("alias ") + name;
  r->priorityId = priorityId;
  return r;
}

inline std::shared_ptr<RelayPoolData> pool(const QString& uuid,
                                           std::optional<QList<qint64>> priorityIds) {
  auto p = std::make_shared<RelayPoolData>(-1, QStringLiteral("Shared Pool"), RelayMode::multi);
  p->uuid = uuid;
  // A given list, even an empty one, creates new mode data; without a list the pool keeps what its
  // constructor set.
  if (priorityIds) {
    p->relayModeData = std::make_shared<RelayPoolModeData>();
    p->relayModeData->relayPriorityIdList = priorityIds;
  }
  return p;
}

inline std::shared_ptr<ChannelData> channel(const QString& name, const QString& uuid) {
  ChannelData::BlankArgs args;
  args.name = name;
  args.uuid = uuid;
  return std::make_shared<ChannelData>(ChannelData::sanitize(ChannelData::blank(args)));
}

// Collects what Zlog::log() writes while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    // Entries from before this object would otherwise turn up in text(). Since the log is shared,
    // the lives of two such objects must not overlap: the first to end resets it for both.
    Zlog::clearLogList();
    Zlog::setLog(Zlog::logFileConsoleUI(_dir.filePath(QStringLiteral("tzm_bg.log")),
                                        {.addToLogList = true}));
  }
  ~CapturedLog() {
    // The file logger is closed first because _dir, destroyed after this body, deletes the folder
    // that holds the log file.
    QCoro::waitFor(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
    Zlog::clearLogList();
  }
  QString text() const { return Zlog::logList().join(QLatin1Char('\n')); }

 private:
  QTemporaryDir _dir;
};

}  // namespace tzm::test
