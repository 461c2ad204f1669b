// Decryption of stored messages when a chat's history is shown. For now it holds what it will
// work with: the stores, the ratchet states (through the same live objects as the loop) and the
// pipeline's current cipher provider.
#pragma once

#include <memory>

#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/ccc/ratchet_state_manager.h"
#include "tessamir_core/data/store/my_stowbin.h"
#include "tessamir_core/utilz/logger.h"

namespace tzm {

class ProcBgMsgColdStartDecrypt {
 public:
  // The managers must outlive it.
  ProcBgMsgColdStartDecrypt(LoggerPtr log, MyStowbinMsgBoxManager& msgBoxManager,
                            std::shared_ptr<MyStowbin> store, RatchetStateManager& ratchetManager)
      : _log(std::move(log)),
        _msgBoxManager(msgBoxManager),
        _store(std::move(store)),
        _ratchetManager(ratchetManager) {}

  // Set by the pipeline's provider choice; the same object the loop uses.
  void setCryptoProvider(std::shared_ptr<CryptoAbstract> crypto) { _crypto = std::move(crypto); }
  const std::shared_ptr<CryptoAbstract>& crypto() const { return _crypto; }

 private:
  LoggerPtr _log;
  [[maybe_unused]] MyStowbinMsgBoxManager& _msgBoxManager;
  std::shared_ptr<MyStowbin> _store;
  [[maybe_unused]] RatchetStateManager& _ratchetManager;
  std::shared_ptr<CryptoAbstract> _crypto;
};

}  // namespace tzm
