#include "tessamir_core/ccc/ratchet_state_manager.h"

#include <exception>
#include <string>
#include <utility>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

stowbin::Key keyOf(const QString& text) {
  return stowbin::Key(text.toStdString());
}

}  // namespace

RatchetStateManager::RatchetStateManager(QString boxName, stowbin::StowbinImpl& database)
    : boxName(std::move(boxName)), _database(database) {}

QCoro::Task<> RatchetStateManager::open() {
  _open();
  co_return;
}

void RatchetStateManager::_open() {
  if (_box && _box->isOpen()) return;
  try {
    _box = _database.openBox<RatchetState>(boxName.toStdString());
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] Failed to open box: ") +
                       QString::fromUtf8(e.what()));
    throw;
  }
}

std::shared_ptr<stowbin::Box<RatchetState>> RatchetStateManager::_ensureBox() {
  if (!_box || !_box->isOpen()) _open();
  return _box;
}

QString RatchetStateManager::_buildKey(const QString& channelUuid, const QString& senderUuid) {
  return channelUuid + QLatin1Char('_') + senderUuid;
}

QCoro::Task<std::shared_ptr<RatchetState>> RatchetStateManager::load(QString channelUuid,
                                                                     QString senderUuid) {
  co_return _ensureBox()->get(keyOf(_buildKey(channelUuid, senderUuid)));
}

QCoro::Task<> RatchetStateManager::save(std::shared_ptr<RatchetState> state) {
  if (!state) throw std::invalid_argument("RatchetStateManager::save without a state");
  const auto box = _ensureBox();
  const stowbin::Key key = keyOf(state->stowbinKey());
  std::shared_ptr<RatchetState> live = box->get(key);
  if (live && live != state) {
    *live = *state;
  } else {
    live = std::move(state);
  }
  box->put(key, live);
  co_return;
}

QCoro::Task<> RatchetStateManager::remove(QString channelUuid, QString senderUuid) {
  _ensureBox()->remove(keyOf(_buildKey(channelUuid, senderUuid)));
  co_return;
}

std::vector<stowbin::Key> RatchetStateManager::_keysOfChannel(const stowbin::Box<RatchetState>& box,
                                                              const QString& channelUuid) const {
  const std::string prefix = (channelUuid + QLatin1Char('_')).toStdString();
  std::vector<stowbin::Key> out;
  for (stowbin::Key& key : box.keys()) {
    const auto* text = std::get_if<std::string>(&key);
    if (text && text->starts_with(prefix)) out.push_back(std::move(key));
  }
  return out;
}

QCoro::Task<> RatchetStateManager::deleteChannel(QString channelUuid) {
  const auto box = _ensureBox();
  const std::vector<stowbin::Key> keys = _keysOfChannel(*box, channelUuid);
  if (keys.empty()) co_return;
  box->deleteAll(keys);
  Zlog::log()->debug(
      QStringLiteral("[RatchetStateManager] Deleted %1 ratchet state(s) for channel %2")
          .arg(keys.size())
          .arg(Zlog::fingerprint(channelUuid)));
}

QCoro::Task<QList<std::shared_ptr<RatchetState>>> RatchetStateManager::listForChannel(
    QString channelUuid) {
  const auto box = _ensureBox();
  QList<std::shared_ptr<RatchetState>> out;
  for (const stowbin::Key& key : _keysOfChannel(*box, channelUuid)) {
    if (auto state = box->get(key)) out.append(std::move(state));
  }
  co_return out;
}

QCoro::Task<> RatchetStateManager::close() {
  const auto box = std::exchange(_box, nullptr);
  if (box && box->isOpen()) box->close();
  co_return;
}

}  // namespace tzm
