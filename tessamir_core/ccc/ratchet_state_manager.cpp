/*
 * Keeps ratchet states in one box under derived keys and moves each state's older checkpoints and
 * public keys into span records in a second box. Loads, saves and deletions go through _ensureBox,
 * which opens both boxes on demand: stored states move to their derived keys first, then span
 * records are merged back into the states in memory. A save settles which object is live, has
 * _storeHistory write the spans that fell behind, and puts the state last. _history remembers per
 * state which spans are stored, with counts that spare the next save a comparison; it describes
 * the open boxes only, so opening and closing clear it.
 */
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

constexpr const char* kHistoryKeyPurpose = "ratchet state history";

// The distance from begin() to the first entry at or above `counter`: with entries 0, 50 and 100,
// counter 100 gives 2. An empty map gives 0.
qsizetype countBelow(const ByteValuesMap& map, qint64 counter) {
  return map.lowerBound(counter) - map.begin();
}

qint64 spanOf(qint64 counter) {
  return counter / RatchetStateManager::kHistorySpan;
}

// The first counter of the span before the one the state has reached: a late message walks from
// a checkpoint at most a span back, and its keys are in the state's own record.
qint64 historyBoundary(const RatchetState& state) {
  // With the higher counter at 5120 the state is in span 5, so the boundary is 4 * 1024 = 4096.
  // Through counter 2047 the result is 0, and max() keeps span 0 from giving a negative one.
  const qint64 top = std::max(state.lastSentCounter, state.lastReceivedCounter);
  return std::max<qint64>(spanOf(top) - 1, 0) * RatchetStateManager::kHistorySpan;
}

// The lowest counter a history record holds; -1 for none.
qint64 lowestCounter(const RatchetState& record) {
  qint64 low = -1;
  for (const ByteValuesMap* map : {&record.checkpoints, &record.asymmetricRatchetPublicKeys}) {
    // The maps run in ascending order, so the first entry of each is its lowest and no full scan
    // is needed.
    if (!map->isEmpty() && (low < 0 || map->begin()->first < low)) low = map->begin()->first;
  }
  return low;
}

// `into` with the entries of `from` it lacks, rebuilt in one ascending pass.
void mergeInto(ByteValuesMap& into, const ByteValuesMap& from) {
  if (from.isEmpty()) return;
  ByteValuesMap merged;
  auto a = into.begin();
  auto b = from.begin();
  while (a != into.end() || b != from.end()) {
    if (b == from.end() || (a != into.end() && a->first <= b->first)) {
      // On a shared counter `from` is stepped past before the entry of `into` is inserted, so the
      // value of `into` wins and the counter goes in once.
      if (b != from.end() && b->first == a->first) ++b;
      merged.insert(a->first, a->second);
      ++a;
    } else {
      merged.insert(b->first, b->second);
      ++b;
    }
  }
  into = std::move(merged);
}

// The entries of `map` in [from, to).
ByteValuesMap entriesBetween(const ByteValuesMap& map, qint64 from, qint64 to) {
  ByteValuesMap out;
  for (auto it = map.lowerBound(from); it != map.end() && it->first < to; ++it) {
    out.insert(it->first, it->second);
  }
  return out;
}

}  // namespace

RatchetStateManager::RatchetStateManager(QString boxName, std::shared_ptr<RecordSealing> sealing,
                                         stowbin::StowbinImpl& database)
    : boxName(boxName),
      historyBoxName(boxName + QStringLiteral("_history")),
      _sealing(std::move(sealing)),
      _database(database) {
  // Tests the member, because the parameter of nearly the same name was moved from in the
  // initializer list.
  if (!_sealing) throw std::invalid_argument("RatchetStateManager needs a sealing context");
}

QCoro::Task<> RatchetStateManager::open() {
  _open();
  co_return;
}

void RatchetStateManager::_open() {
  // Both boxes must be open to return early: if only one was closed, or the second failed to open
  // last time, both are opened again.
  if (_box && _box->isOpen() && _historyBox && _historyBox->isOpen()) return;
  // The span keys and counts belong to the boxes as they were read before. _mergeHistory fills in
  // the spans again but leaves `known` false, so the first save of each state compares its spans.
  _history.clear();
  try {
    _box = _database.openBox<RatchetState>(boxName.toStdString());
    _historyBox = _database.openBox<RatchetState>(historyBoxName.toStdString());
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] Failed to open box: ") +
                       QString::fromUtf8(e.what()));
    throw;
  }
  try {
    // Has to come before _mergeHistory, which looks states up under their derived keys and treats
    // a record whose state it does not find there as an orphan.
    _settleStoredStates(*_box);
  } catch (const std::exception& e) {
    // The states stay readable where they are; the next open tries again.
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] ERR: rewriting stored states: ") +
                       QString::fromUtf8(e.what()));
  }
  // Without its history a state still decrypts every message from its record's checkpoints on;
  // the next open tries again.
  try {
    _mergeHistory();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[RatchetStateManager] ERR: reading ratchet history: ") +
                       QString::fromUtf8(e.what()));
  }
}

void RatchetStateManager::_mergeHistory() {
  struct Found {
    std::shared_ptr<RatchetState> state;
    std::vector<std::shared_ptr<RatchetState>> records;
  };
  // Records are grouped by state first and merged afterwards, so each state is looked up under the
  // key its records' channel and sender give, whatever key a record itself lies under.
  QHash<QString, Found> found;
  std::vector<stowbin::Key> orphans;
  for (stowbin::Key& key : _historyBox->keys()) {
    const std::shared_ptr<RatchetState> record = _historyBox->get(key);
    if (!record || record->unsealFailed()) continue;  // kept as it is, like such a state
    const qint64 low = lowestCounter(*record);
    const QString stateKey = _buildKey(record->channel, record->sender);
    Found& f = found[stateKey];
    if (!f.state) f.state = _box->get(keyOf(stateKey));
    // A record without entries goes the same way as one without a state: it has no counter to tell
    // its span from.
    if (!f.state || low < 0) {
      orphans.push_back(std::move(key));
      continue;
    }
    f.records.push_back(record);
    // The record's key is a keyed id from which the span cannot be read, so the span comes from
    // the lowest counter: 2050 / 1024 gives span 2.
    _history[stateKey].spans.insert(spanOf(low), std::move(key));
  }
  for (const Found& f : std::as_const(found)) {
    // Looking up a pair without a state still left an entry in `found`.
    if (!f.state) continue;
    for (const auto& record : f.records) {
      mergeInto(f.state->checkpoints, record->checkpoints);
      mergeInto(f.state->asymmetricRatchetPublicKeys, record->asymmetricRatchetPublicKeys);
    }
  }
  if (!orphans.empty()) {
    _historyBox->deleteAll(orphans);
    Zlog::log()->info(QStringLiteral("[RatchetStateManager] %1 ratchet history record(s) of no "
                                     "state deleted")
                          .arg(orphans.size()));
  }
}

stowbin::Key RatchetStateManager::_spanKey(const RatchetState& state, qint64 span) const {
  return keyOf(QString::fromLatin1(
      _sealing->sealer()
          .keyedId(QByteArray(kHistoryKeyPurpose),
                   {state.channel.toUtf8(), state.sender.toUtf8(), QByteArray::number(span)})
          .toHex()));
}

void RatchetStateManager::_storeHistory(const QString& key, RatchetState& state, bool replaced) {
  History& h = _history[key];
  const ByteValuesMap& keys = state.asymmetricRatchetPublicKeys;
  const ByteValuesMap& checkpoints = state.checkpoints;
  // The counts describe this object as the last save left it. After a failed write, a reopening or
  // a replacement they prove nothing, and the comparison starts from span 0.
  const bool trusted = h.known && !replaced;
  const qint64 to =
      trusted ? std::max(h.storedFrom, historyBoundary(state)) : historyBoundary(state);
  // Entries below storedFrom are only ever added (a sync, an old message's checkpoint) or thinned
  // (which shrinks a map by about half): their counts tell whether the spans still hold them.
  const bool spansHold = trusted && countBelow(keys, h.storedFrom) == h.keysBelow &&
                         countBelow(checkpoints, h.storedFrom) == h.checkpointsBelow &&
                         keys.size() >= h.keys && checkpoints.size() >= h.checkpoints;
  const qint64 from = spansHold ? h.storedFrom : 0;
  // The second condition matters even when no span lies below `to`: a new state saved over a long
  // one has `to` at 0, skips the first loop, and still needs the old spans removed.
  if (from < to || !spansHold) {
    // Stays false until the writes are done, so if one throws, the next save compares all spans
    // again.
    h.known = false;
    stowbin::Box<RatchetState>::Entries puts;
    std::vector<stowbin::Key> removed;
    // Both ends are multiples of kHistorySpan. Going from 4096 to 5120 visits span 4 alone.
    for (qint64 span = spanOf(from); span < spanOf(to); ++span) {
      const qint64 low = span * kHistorySpan;
      ByteValuesMap spanCheckpoints = entriesBetween(checkpoints, low, low + kHistorySpan);
      ByteValuesMap spanKeys = entriesBetween(keys, low, low + kHistorySpan);
      const auto stored = h.spans.constFind(span);
      const std::shared_ptr<RatchetState> record =
          stored == h.spans.constEnd() ? nullptr : _historyBox->get(*stored);
      if (record && record->checkpoints == spanCheckpoints &&
          record->asymmetricRatchetPublicKeys == spanKeys) {
        continue;
      }
      // The old key is queued for deletion at once. It is taken off the list below if the new
      // record gets the same key, and goes for good if the span is now empty or the key derived
      // now differs.
      if (stored != h.spans.constEnd()) removed.push_back(*stored);
      h.spans.remove(span);
      if (spanCheckpoints.isEmpty() && spanKeys.isEmpty()) continue;
      // The root and chain keys stay empty; channel and sender are what lead _mergeHistory back to
      // the state.
      auto fresh =
          std::make_shared<RatchetState>(ByteValues(), ByteValues(), state.channel, state.sender);
      fresh->checkpoints = std::move(spanCheckpoints);
      fresh->asymmetricRatchetPublicKeys = std::move(spanKeys);
      stowbin::Key spanKey = _spanKey(state, span);
      std::erase(removed, spanKey);
      h.spans.insert(span, spanKey);
      puts.emplace_back(std::move(spanKey), std::move(fresh));
    }
    // Spans from `to` on are the state record's.
    for (auto it = h.spans.begin(); it != h.spans.end();) {
      // After a roll-back from counter 5120 to 3000, `to` falls from 4096 to 1024, so the records
      // of spans 1 to 3 go and the state's own record holds those entries again.
      if (it.key() >= spanOf(to)) {
        removed.push_back(it.value());
        it = h.spans.erase(it);
      } else {
        ++it;
      }
    }
    // New records go in before old ones are deleted, so a stop in between leaves a record too many
    // instead of a gap.
    if (!puts.empty()) _historyBox->putAll(std::move(puts));
    if (!removed.empty()) _historyBox->deleteAll(removed);
  }
  h.known = true;
  h.storedFrom = to;
  // Taken from the maps as they are now; the next save checks its own counts against these.
  h.keys = keys.size();
  h.checkpoints = checkpoints.size();
  h.keysBelow = countBelow(keys, to);
  h.checkpointsBelow = countBelow(checkpoints, to);
  // Must be set before the caller puts the state, whose own record holds only the entries from
  // here on.
  state._storedFrom = to;
}

void RatchetStateManager::_forgetHistory(const std::vector<QString>& keys) {
  std::vector<stowbin::Key> removed;
  for (const QString& key : keys) {
    const auto it = _history.constFind(key);
    if (it == _history.constEnd()) continue;
    // The span keys are known only from _history, so they are collected before the entry is
    // erased.
    for (const stowbin::Key& span : it->spans) removed.push_back(span);
    _history.erase(it);
  }
  if (!removed.empty()) _historyBox->deleteAll(removed);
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
  // A box already settled is not written to, so an ordinary restart leaves the file as it was.
  if (moved + rewritten == 0) return;
  _sealing->takeCompactionDue(RatchetState::kTypeId);
  box.compact();
  Zlog::log()->info(QStringLiteral("[RatchetStateManager] %1 ratchet state(s) moved to derived "
                                   "keys, %2 sealed again; box compacted")
                        .arg(moved)
                        .arg(rewritten));
}

std::shared_ptr<stowbin::Box<RatchetState>> RatchetStateManager::_ensureBox() {
  // Callers use _historyBox directly after this call, so both boxes are checked although only _box
  // is returned.
  if (!_box || !_box->isOpen() || !_historyBox || !_historyBox->isOpen()) _open();
  return _box;
}

QString RatchetStateManager::_buildKey(const QString& channelUuid,
                                       const QString& senderUuid) const {
  return _stateKey(channelUuid, senderUuid)->text;
}

std::shared_ptr<const RatchetStateManager::StateKey> RatchetStateManager::_stateKey(
    const QString& channelUuid, const QString& senderUuid) const {
  // Three steps, cheapest first: the last pair asked for, the cache of pairs, and only then the
  // keyed hash.
  if (_lastKey && _lastPair.first == channelUuid && _lastPair.second == senderUuid) {
    return _lastKey;
  }
  constexpr qsizetype kKeptKeys = 4096;  // far more pairs than a person talks with
  std::pair<QString, QString> pair(channelUuid, senderUuid);
  std::shared_ptr<const StateKey> built = _keys.value(pair);
  if (!built) {
    // The whole cache is dropped at the limit. Keys already handed out stay valid, since their
    // holders share ownership.
    if (_keys.size() >= kKeptKeys) _keys.clear();
    QString text = RatchetState::boxKey(_sealing->sealer(), channelUuid, senderUuid);
    // Built before `text` is moved into the StateKey.
    stowbin::Key key = keyOf(text);
    built = std::make_shared<const StateKey>(StateKey{std::move(text), std::move(key)});
    _keys.insert(pair, built);
  }
  _lastPair = std::move(pair);
  _lastKey = built;
  return built;
}

QCoro::Task<std::shared_ptr<RatchetState>> RatchetStateManager::load(QString channelUuid,
                                                                     QString senderUuid) {
  // The coroutine takes its strings by value, so they live in its own frame while loadNow gets
  // references to them.
  co_return loadNow(channelUuid, senderUuid);
}

std::shared_ptr<RatchetState> RatchetStateManager::loadNow(const QString& channelUuid,
                                                           const QString& senderUuid) {
  const auto box = _ensureBox();
  return box->get(_stateKey(channelUuid, senderUuid)->key);
}

QCoro::Task<> RatchetStateManager::save(std::shared_ptr<RatchetState> state) {
  if (!state) throw std::invalid_argument("RatchetStateManager::save without a state");
  const auto box = _ensureBox();
  const std::shared_ptr<const StateKey> key = _stateKey(state->channel, state->sender);
  std::shared_ptr<RatchetState> live = box->get(key->key);
  // Decided before `live` may be reassigned. A first save counts as replaced too, since there is
  // no live object yet.
  const bool replaced = live != state;
  if (live && live != state) {
    *live = *state;
  } else {
    live = std::move(state);
  }
  // Runs before the put because it sets the storedFrom the state's record is written with, and the
  // older entries must be in their spans by then.
  _storeHistory(key->text, *live, replaced);
  box->put(key->key, live);
  co_return;
}

QCoro::Task<> RatchetStateManager::remove(QString channelUuid, QString senderUuid) {
  const auto box = _ensureBox();
  const std::shared_ptr<const StateKey> key = _stateKey(channelUuid, senderUuid);
  // The state goes before its history: a stop in between leaves span records without a state,
  // which the next open deletes. The other order could leave a state without its older keys.
  box->remove(key->key);
  _forgetHistory({key->text});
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
    // A state whose seal did not open is passed over before its channel is compared.
    if (state && !state->unsealFailed() && state->channel == channelUuid) {
      out.emplace_back(std::move(key), std::move(state));
    }
  }
  // The box's own order follows the derived ids, which say nothing about the senders.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.second->sender < b.second->sender; });
  return out;
}

QCoro::Task<> RatchetStateManager::deleteChannel(QString channelUuid) {
  const auto box = _ensureBox();
  std::vector<stowbin::Key> keys;
  std::vector<QString> keyTexts;
  for (auto& [key, state] : _statesOfChannel(*box, channelUuid)) {
    // The text is the state's index in _history and has to be read before the key is moved away on
    // the next statement.
    keyTexts.push_back(QString::fromStdString(std::get<std::string>(key)));
    keys.push_back(std::move(key));
  }
  if (keys.empty()) co_return;
  box->deleteAll(keys);
  _forgetHistory(keyTexts);
  Zlog::log()->debug(
      QStringLiteral("[RatchetStateManager] Deleted %1 ratchet state(s) for channel %2")
          .arg(keys.size())
          .arg(Zlog::fingerprint(channelUuid)));
}

QCoro::Task<QList<std::shared_ptr<RatchetState>>> RatchetStateManager::listForChannel(
    QString channelUuid) {
  const auto box = _ensureBox();
  QList<std::shared_ptr<RatchetState>> out;
  // Only the shared pointers are moved; the caller gets the live objects the box holds.
  for (auto& [key, state] : _statesOfChannel(*box, channelUuid)) out.append(std::move(state));
  co_return out;
}

QCoro::Task<> RatchetStateManager::close() {
  _history.clear();
  for (auto* slot : {&_box, &_historyBox}) {
    // The slot is emptied before the box is closed, so the next use opens a new one even if
    // close() throws. A second call finds null and does nothing.
    const auto box = std::exchange(*slot, nullptr);
    if (box && box->isOpen()) box->close();
  }
  co_return;
}

}  // namespace tzm
