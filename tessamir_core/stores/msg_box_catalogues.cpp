/*
 * Keeps one shared catalogue object per channel in memory and a separate copy of it in the
 * catalogue box. Loading returns a map that the owner then sets as the cache; until that happens
 * look-ups go to the box. Stores and deletions touch both places, and each half is skipped while
 * its cache or box is not there. Holders of a catalogue can ask whether theirs is still the cached
 * object, which is a comparison of pointers, not of contents.
 */
#include "tessamir_core/stores/msg_box_catalogues.h"

#include <exception>
#include <stdexcept>
#include <variant>

#include "tessamir_core/asyncz/loop_yield.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

bool isOpen(const std::shared_ptr<MsgBoxManagerDataBox>& box) {
  return box && box->isOpen();
}

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace

QCoro::Task<> MsgBoxCatalogues::storeMsgBoxManagerData(
    std::shared_ptr<MsgBoxManagerData> catalogue) {
  if (!catalogue) co_return;
  tryLogged({QStringLiteral("[MyStowbin] ERR: storeMsgBoxManagerData()\n")}, [&] {
    // The cache comes first, so a failing box write still leaves the newest record in memory.
    if (_msgBoxManagerDataMap) _msgBoxManagerDataMap->insert(catalogue->channel, catalogue);
    if (isOpen(msgBoxManagerDataBox)) {
      // The cached object goes on changing in place. With a copy, a catalogue stored at nextIndex
      // 1 and then incremented reads 2 in the cache and still 1 in the box.
      msgBoxManagerDataBox->put(stowbin::Key(catalogue->channel),
                                std::make_shared<MsgBoxManagerData>(catalogue->copyWith()));
    }
  });
}

void MsgBoxCatalogues::deleteMsgBoxManagerData(qint64 channelDbid) {
  tryLogged({QStringLiteral("[MyStowbin] ERR: deleteMsgBoxManagerData()\n")}, [&] {
    if (_msgBoxManagerDataMap) _msgBoxManagerDataMap->remove(channelDbid);
    if (isOpen(msgBoxManagerDataBox)) msgBoxManagerDataBox->remove(stowbin::Key(channelDbid));
  });
}

QCoro::Task<std::shared_ptr<MsgBoxManagerData>> MsgBoxCatalogues::getOrCreateMsgBoxManagerData(
    qint64 channelDbid) {
  try {
    co_return _getOrCreate(channelDbid);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: getOrCreateMsgBoxManagerData()\n") +
                       errorText(e));
    throw;
  }
}

std::shared_ptr<MsgBoxManagerData> MsgBoxCatalogues::_getOrCreate(qint64 channelDbid) {
  if (_msgBoxManagerDataMap) {
    // A channel missing from the map yields a null pointer, which falls through to the box.
    if (auto cached = _msgBoxManagerDataMap->value(channelDbid)) return cached;
  }
  const stowbin::Key key(channelDbid);
  const bool boxOpen = isOpen(msgBoxManagerDataBox);
  // A catalogue that did not reach the cache (none loaded yet, or skipped at the load) still
  // names the channel's boxes: read it rather than write a blank one over it.
  if (boxOpen && msgBoxManagerDataBox->containsKey(key)) {
    // When the stored value cannot be read, get() throws and control leaves before the put below,
    // so the blank never overwrites it.
    if (auto stored = msgBoxManagerDataBox->get(key)) {
      if (_msgBoxManagerDataMap) _msgBoxManagerDataMap->insert(channelDbid, stored);
      return stored;
    }
  }
  auto created = std::make_shared<MsgBoxManagerData>(MsgBoxManagerData::blank(channelDbid));
  if (boxOpen) {
    // Written before it is cached: if the put throws, the cache does not hold a catalogue that the
    // box never received.
    msgBoxManagerDataBox->put(key, std::make_shared<MsgBoxManagerData>(created->copyWith()));
  }
  if (_msgBoxManagerDataMap) _msgBoxManagerDataMap->insert(channelDbid, created);
  return created;
}

QCoro::Task<MsgBoxManagerDataMap> MsgBoxCatalogues::loadMsgBoxManagerData() {
  MsgBoxManagerDataMap loaded;
  if (!isOpen(msgBoxManagerDataBox)) co_return loaded;
  // An own reference keeps the box object alive across the suspensions below, even if the member
  // is reset meanwhile.
  const auto box = msgBoxManagerDataBox;
  std::vector<stowbin::Key> keys;
  try {
    keys = box->keys();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: loadMsgBoxManagerData()\n") + errorText(e));
    co_return loaded;
  }
  LoopSlice slice(std::chrono::milliseconds(10));  // the worker's loop runs in between
  for (const stowbin::Key& key : keys) {
    co_await slice.yieldIfDue();
    // One unreadable catalogue must not hide the channels stored after it.
    tryLogged({QStringLiteral("[MyStowbin] ERR: loadMsgBoxManagerData()\n")}, [&] {
      // Keys are a variant of types. A key that is no integer throws here, and tryLogged turns
      // that into a log line for this key alone.
      const auto* dbid = std::get_if<std::int64_t>(&key);
      if (!dbid) {
        throw std::runtime_error("key " + stowbin::keyToString(key) + " is not a channel dbid");
      }
      auto catalogue = box->get(key);
      // The key list was taken before the loop yields, so a channel deleted in between can arrive
      // here without a catalogue.
      if (!catalogue) {
        throw std::runtime_error("no catalogue under key " + stowbin::keyToString(key));
      }
      loaded.insert(*dbid, catalogue);
      Zlog::log()->debug(QStringLiteral("[MyStowbin] loadMsgBoxManagerData()  ") +
                         catalogue->toString());
    });
  }
  co_return loaded;
}

bool MsgBoxCatalogues::isCurrent(const std::shared_ptr<MsgBoxManagerData>& catalogue) const {
  if (!catalogue || !_msgBoxManagerDataMap) return true;
  // Identity is what counts: an equal copy is not current, and neither is the object of a channel
  // that was deleted, as the look-up then gives null.
  return _msgBoxManagerDataMap->value(catalogue->channel) == catalogue;
}

}  // namespace tzm
