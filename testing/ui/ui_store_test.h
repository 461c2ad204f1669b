// The fixture of tests of the UI stores and actions: a kit test (virtual time, a window with a
// registered page so alerts are kept) whose app state talks to a scripted worker bridge, with
// preferences and the UI log in a temp folder, and builders of chat spaces and messages.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QTemporaryDir>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/fake_worker_bridge.h"
#include "testing/ui/kit_test.h"

namespace tzm::testui {

template <class T>
struct Ended {
  bool done = false;
  std::optional<T> value;
  QString error;
};

class UiStoreTest : public KitTest {
 protected:
  static constexpr const char* kMe = "me-uuid";
  static constexpr const char* kMyself = "myself-uuid";

  UiStoreTest() {
    Zlog::clearLogList();
    Zlog::setLog(Zlog::logFileConsoleUI(logFile(), {.addToLogList = true}));
    AppInitPrefs::instance().init(temp.filePath(QStringLiteral("preferences.ini")));
    // Pages that check for the changelog do not cover themselves with it.
    AppInitPrefs::instance().setLastShownChangeLogVersion();
    AppState::destroy();
    AppState::create({.quit = [this](int code) { quitCodes.append(code); }});
    state().proc = fake;
    MyselfData myself = MyselfData::blank();
    myself.user->uuid = QString::fromLatin1(kMyself);
    state().myself = myself;
    ConnectionStateUI::instance().resetForTesting();
    GlobalUIAlert::registerPageContext(win->pushPage());
  }
  ~UiStoreTest() override {
    ConnectionStateUI::instance().resetForTesting();
    QCoro::waitFor(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
    Zlog::clearLogList();
  }

  static AppState& state() { return AppState::instance(); }
  static ConnectionStateUI& store() { return ConnectionStateUI::instance(); }
  QString logFile() const { return temp.filePath(QStringLiteral("tzm_ui.log")); }

  // A chat space with the own member kMe and the others given, filed in the store.
  std::shared_ptr<ChannelStateUI> channel(qint64 dbid, const QStringList& others = {"u1"},
                                          qint64 poolDbid = 1) {
    QHash<QString, std::shared_ptr<SomebodyStateUI>> members;
    for (const QString& uuid : others) {
      members.insert(uuid,
                     std::make_shared<SomebodyStateUI>(uuid, QStringLiteral("alias-") + uuid));
    }
    auto c = std::make_shared<ChannelStateUI>(
        dbid, SomebodyStateUI(QString::fromLatin1(kMe), QStringLiteral("Me")),
        QStringLiteral("chat ") + QString::number(dbid), members, poolDbid,
        QStringLiteral("channel-uuid-") + QString::number(dbid));
    QList<std::shared_ptr<ChannelStateUI>> all = store().channelStates;
    all.append(c);
    store().setChannelStates(all);
    return c;
  }

  static std::shared_ptr<MsgDataUI> message(const QString& content, const QString& from, qint64 ms,
                                            MsgType type = MsgType::text) {
    auto m = std::make_shared<MsgDataUI>(
        MsgData(content, type, from, QDateTime::fromMSecsSinceEpoch(ms)));
    m->me = from == QLatin1String(kMe);
    return m;
  }

  // A column at `index` showing the chat space, with a controller.
  std::shared_ptr<ChatColumnState> column(int index, const std::shared_ptr<ChannelStateUI>& c) {
    state().setColumnChannel(index, c);
    auto col = state().chatColumns.at(index);
    col->controller = std::make_shared<ChatWidgetController>();
    return col;
  }

  // Starts the task now; the result fills in when it ends.
  template <class T>
  std::shared_ptr<Ended<T>> start(QCoro::Task<T> task) {
    auto ended = std::make_shared<Ended<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Ended<T>> out) -> QCoro::Task<> {
      try {
        out->value = co_await std::move(t);
      } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
      }
      out->done = true;
    }(std::move(task), ended);
    return ended;
  }
  std::shared_ptr<Ended<bool>> start(QCoro::Task<> task) {
    auto ended = std::make_shared<Ended<bool>>();
    [](QCoro::Task<> t, std::shared_ptr<Ended<bool>> out) -> QCoro::Task<> {
      try {
        co_await std::move(t);
        out->value = true;
      } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
      }
      out->done = true;
    }(std::move(task), ended);
    return ended;
  }

  static bool logged(const QString& text) {
    return Zlog::logList().join(QLatin1Char('\n')).contains(text);
  }
  static QStringList alerts() { return GlobalUIAlert::alertList(); }

  QTemporaryDir temp;
  std::shared_ptr<FakeWorkerBridge> fake = std::make_shared<FakeWorkerBridge>();
  QList<int> quitCodes;
};

}  // namespace tzm::testui
