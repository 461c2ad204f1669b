#include "tessamir_core/ccc/ratchet_state_manager.h"

#include <algorithm>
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

RatchetStateManager::RatchetStateManager(QString boxName, std::shared_ptr<RecordSealing> sealing,
                                         stowbin::StowbinImpl& database)
    : boxName(std::move(boxName)), _sealing(std::move(sealing)), _database(database) {
  if (!_sealing) throw std::invalid_argument("RatchetStateManager needs a sealing context");
}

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
  try {
    _settleStoredStates(*_box);
  } catch (const std::exception& e) {
    // The states stay readable where they are; the next open tries again.
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] ERR: rewriting stored states: ") +
                       QString::fromUtf8(e.what()));
  }
}

void RatchetStateManager::_settleStoredStates(stowbin::Box<RatchetState>& box) {
  const QStringList plain = _sealing->plainOwners(RatchetState::kTypeId);
  int moved = 0;
  int rewritten = 0;
  int failed = 0;
  for (const stowbin::Key& key : box.keys()) {
    const std::shared_ptr<RatchetState> state = box.get(key);
    if (!state) continue;
    if (state->unsealFailed()) {
      ++failed;
      continue;
    }
    const stowbin::Key derived = keyOf(state->boxKey(_sealing->sealer()));
    if (derived != key) {
      // Written under the new key before the old one goes: a stop in between leaves two
      // copies, and the next open keeps the one under the derived key.
      if (!box.containsKey(derived)) box.put(derived, state->snapshot());
      box.remove(key);
      ++moved;
    } else if (plain.contains(state->stowbinKey())) {
      box.put(key, state);
      ++rewritten;
    }
  }
  if (failed > 0) {
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] ERR: %1 ratchet state(s) do not open "
                                      "with this installation's data key; they are kept as they "
                                      "are and not used")
                           .arg(failed));
  }
  if (moved + rewritten == 0) return;
  _sealing->takeCompactionDue(RatchetState::kTypeId);
  box.compact();
  Zlog::log()->info(QStringLiteral("[RatchetStateManager] %1 ratchet state(s) moved to derived "
                                   "keys, %2 sealed again; box compacted")
                        .arg(moved)
                        .arg(rewritten));
}

std::shared_ptr<stowbin::Box<RatchetState>> RatchetStateManager::_ensureBox() {
  if (!_box || !_box->isOpen()) _open();
  return _box;
}

QString RatchetStateManager::_buildKey(const QString& channelUuid,
                                       const QString& senderUuid) const {
  constexpr qsizetype kKeptKeys = 4096;  // far more pairs than a person talks with
  std::pair<QString, QString> pair(channelUuid, senderUuid);
  if (const auto it = _keys.constFind(pair); it != _keys.constEnd()) return *it;
  if (_keys.size() >= kKeptKeys) _keys.clear();
  QString key = RatchetState::boxKey(_sealing->sealer(), channelUuid, senderUuid);
  _keys.insert(std::move(pair), key);
  return key;
}

QCoro::Task<std::shared_ptr<RatchetState>> RatchetStateManager::load(QString channelUuid,
                                                                     QString senderUuid) {
  const auto box = _ensureBox();
  co_return box->get(keyOf(_buildKey(channelUuid, senderUuid)));
}

QCoro::Task<> RatchetStateManager::save(std::shared_ptr<RatchetState> state) {
  if (!state) throw std::invalid_argument("RatchetStateManager::save without a state");
  const auto box = _ensureBox();
  const stowbin::Key key = keyOf(_buildKey(state->channel, state->sender));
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
  const auto box = _ensureBox();
  box->remove(keyOf(_buildKey(channelUuid, senderUuid)));
  co_return;
}

std::vector<std::pair<stowbin::Key, std::shared_ptr<RatchetState>>>
RatchetStateManager::_statesOfChannel(const stowbin::Box<RatchetState>& box,
                                      const QString& channelUuid) const {
  // Every state is in memory with its channel opened: a scan finds a channel's states without
  // any index that would tie keys to one channel.
  std::vector<std::pair<stowbin::Key, std::shared_ptr<RatchetState>>> out;
  for (stowbin::Key& key : box.keys()) {
    std::shared_ptr<RatchetState> state = box.get(key);
    if (state && !state->unsealFailed() && state->channel == channelUuid) {
      out.emplace_back(std::move(key), std::move(state));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.second->sender < b.second->sender; });
  return out;
}

QCoro::Task<> RatchetStateManager::deleteChannel(QString channelUuid) {
  const auto box = _ensureBox();
  std::vector<stowbin::Key> keys;
  for (auto& [key, state] : _statesOfChannel(*box, channelUuid)) keys.push_back(std::move(key));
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
  for (auto& [key, state] : _statesOfChannel(*box, channelUuid)) out.append(std::move(state));
  co_return out;
}

QCoro::Task<> RatchetStateManager::close() {
  const auto box = std::exchange(_box, nullptr);
  if (box && box->isOpen()) box->close();
  co_return;
}

}  // namespace tzm
