// A stand-in for the background worker that a test scripts: it speaks the record port on its
// standard input and output like the real one and does what its script says.
//
//   tzm_fake_worker --script=<file.json> [the worker's own arguments, ignored but --recreate]
//
// The script (JSON):
//   {"ignoreSigterm": true,            // SIGTERM does nothing
//    "ignoreInputClose": true,         // a closed input does not end it
//    "noReady": true,                  // no ready record first
//    "start": [actions],               // after the ready record; "startReCreate" with --recreate
//    "on": {"AddChannelCmd": [actions], ...},   // per command type; KnockKnockCmd is answered
//                                               // unless it has a rule of its own
//    "collect": {"AddChannelCmd": 2}}  // hold that many commands of the type, then run their
//                                      // rules newest first
// Actions: {"send": type, "id": n (default: the command's id, 0 in start), "payload": {...}},
// {"log": line}, {"exit": code}, {"signal": n}, {"garbage": true} (what is no frame).
// JSON numbers without a fraction travel as integers; the text "$id" in a payload is the
// command's id.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cmath>
#include <cstdio>

#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_frame.h"

namespace {

using tzm::IsoEnvelope;

// "$id" stands for the command's id.
QVariant toPortValue(const QJsonValue& value, qint64 commandId) {
  if (value.isString() && value.toString() == QLatin1String("$id")) {
    return QVariant::fromValue(commandId);
  }
  if (value.isDouble()) {
    const double d = value.toDouble();
    if (std::floor(d) == d && std::abs(d) < 9e15) return QVariant::fromValue(qint64(d));
    return d;
  }
  if (value.isArray()) {
    QVariantList list;
    for (const QJsonValue& item : value.toArray()) list.append(toPortValue(item, commandId));
    return list;
  }
  if (value.isObject()) {
    QVariantMap map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      map.insert(it.key(), toPortValue(*it, commandId));
    }
    return map;
  }
  return value.toVariant();
}

void writeAll(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, bytes.size() - done);
    if (n <= 0) _exit(3);
    done += n;
  }
}

void send(const IsoEnvelope& record) {
  writeAll(tzm::encodeIsoFrame(record));
}

// Exits without the sanitizers' leak check, so the script's exit code is the process's.
[[noreturn]] void quit(int code) {
  std::fflush(stderr);
  _exit(code);
}

void run(const QJsonArray& actions, qint64 commandId) {
  for (const QJsonValue& value : actions) {
    const QJsonObject action = value.toObject();
    if (action.contains(QStringLiteral("send"))) {
      IsoEnvelope record;
      record.type = action.value(QStringLiteral("send")).toString();
      record.id = action.contains(QStringLiteral("id"))
                      ? action.value(QStringLiteral("id")).toInteger()
                      : commandId;
      record.payload = toPortValue(action.value(QStringLiteral("payload")), commandId).toMap();
      send(record);
    } else if (action.contains(QStringLiteral("log"))) {
      tzm::BgLogMessage line;
      line.line = action.value(QStringLiteral("log")).toString();
      send(IsoEnvelope::of(line));
    } else if (action.contains(QStringLiteral("exit"))) {
      quit(action.value(QStringLiteral("exit")).toInt());
    } else if (action.contains(QStringLiteral("signal"))) {
      std::fflush(stderr);
      ::kill(::getpid(), action.value(QStringLiteral("signal")).toInt());
    } else if (action.contains(QStringLiteral("garbage"))) {
      writeAll(QByteArray("\xff\xff\xff\xff garbage", 12));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  QString scriptPath;
  bool reCreate = false;
  for (const QString& arg : app.arguments().mid(1)) {
    if (arg.startsWith(QStringLiteral("--script="))) scriptPath = arg.mid(9);
    if (arg == QStringLiteral("--recreate")) reCreate = true;
  }
  QFile file(scriptPath);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "fake worker: no script at %s\n", qPrintable(scriptPath));
    return 64;
  }
  const QJsonObject script = QJsonDocument::fromJson(file.readAll()).object();
  if (script.value(QStringLiteral("ignoreSigterm")).toBool()) ::signal(SIGTERM, SIG_IGN);
  const QJsonObject rules = script.value(QStringLiteral("on")).toObject();
  const QJsonObject collect = script.value(QStringLiteral("collect")).toObject();
  QHash<QString, QList<qint64>> held;

  const auto onCommand = [&](const IsoEnvelope& command) {
    std::fprintf(stderr, "fake worker: got %s\n", qPrintable(command.toString()));
    if (!rules.contains(command.type)) {
      if (command.type == QLatin1String(tzm::KnockKnockCmd::kTypeName)) {
        tzm::KnockKnockResult reply;
        reply.id = command.id;
        send(IsoEnvelope::of(reply));
      }
      return;
    }
    const QJsonArray actions = rules.value(command.type).toArray();
    const int hold = collect.value(command.type).toInt();
    if (hold <= 1) {
      run(actions, command.id);
      return;
    }
    QList<qint64>& ids = held[command.type];
    ids.append(command.id);
    if (ids.size() < hold) return;
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) run(actions, *it);
    ids.clear();
  };

  if (!script.value(QStringLiteral("noReady")).toBool()) send(IsoEnvelope::of(tzm::IsoPortReady()));
  const QString start = reCreate && script.contains(QStringLiteral("startReCreate"))
                            ? QStringLiteral("startReCreate")
                            : QStringLiteral("start");
  run(script.value(start).toArray(), 0);

  tzm::IsoFrameReader reader;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {  // the UI context closed the port
      if (!script.value(QStringLiteral("ignoreInputClose")).toBool()) quit(0);
      input.setEnabled(false);
      return;
    }
    for (const IsoEnvelope& command : reader.feed(QByteArray(buffer, n))) onCommand(command);
    if (reader.failed()) quit(2);
  });
  return app.exec();
}
