// One holder at a time per key, for read-change-write sequences of coroutines on one thread
// that must not interleave at their awaits:
//
//   auto hold = co_await _locks.lock(key);   // waits while another holds the key
//   ...read, await, change, write...
//                                            // `hold` lets go at scope end
//
// Waiters of one key get it in the order they asked; the next one is resumed inside the
// release. Single-threaded, no event loop needed. The lock must outlive every holder and
// waiter, and a waiting coroutine must not be destroyed; a key that nobody holds takes no
// memory.
#pragma once

#include <coroutine>
#include <deque>
#include <map>
#include <utility>

namespace tzm {

template <class Key>
class KeyedAsyncLock {
 public:
  class Hold {
   public:
    Hold(KeyedAsyncLock* lock, Key key) : _lock(lock), _key(std::move(key)) {}
    Hold(Hold&& other) noexcept
        : _lock(std::exchange(other._lock, nullptr)), _key(std::move(other._key)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (_lock) _lock->release(_key);
    }

   private:
    KeyedAsyncLock* _lock;
    Key _key;
  };

  class Awaiter {
   public:
    Awaiter(KeyedAsyncLock* lock, Key key) : _lock(lock), _key(std::move(key)) {}
    bool await_ready() {
      auto [it, fresh] = _lock->_waiters.try_emplace(_key);
      return fresh;  // nobody held the key: it is ours now
    }
    void await_suspend(std::coroutine_handle<> waiter) { _lock->_waiters[_key].push_back(waiter); }
    Hold await_resume() { return Hold(_lock, _key); }

   private:
    KeyedAsyncLock* _lock;
    Key _key;
  };

  [[nodiscard]] Awaiter lock(Key key) { return Awaiter(this, std::move(key)); }

 private:
  // Passes the key to its first waiter, or frees it.
  void release(const Key& key) {
    auto it = _waiters.find(key);
    if (it == _waiters.end()) return;
    if (it->second.empty()) {
      _waiters.erase(it);
      return;
    }
    const std::coroutine_handle<> next = it->second.front();
    it->second.pop_front();
    next.resume();
  }

  // A key is present while held; its queue lists who waits for it.
  std::map<Key, std::deque<std::coroutine_handle<>>> _waiters;
};

}  // namespace tzm
