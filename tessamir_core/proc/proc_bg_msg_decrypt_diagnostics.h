// What a failed decryption leaves behind: an error line and, later, a decrypt-error item in
// the chat. For now a stand-in that writes one line and shows nothing.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "tessamir_core/data/store/my_stowbin.h"
#include "tessamir_core/proc/proc_msg_models.h"
#include "tessamir_core/proc/ui_send_abstract.h"
#include "tessamir_core/utilz/logger.h"

namespace tzm {

class ProcBgMsgDecryptDiagnostics {
 public:
  // `uiSend` must outlive the diagnostics.
  ProcBgMsgDecryptDiagnostics(UISendAbstract& uiSend, std::shared_ptr<MyStowbin> store,
                              LoggerPtr log)
      : _uiSend(uiSend), _store(std::move(store)), _log(std::move(log)) {}

  // "[PMSG] DECRYPT FAILED channel=<fingerprint> sender=... counter=... rolledBack=...: error"
  void logDecryptFailureDiagnostics(const QString& error, const InMsgData& job,
                                    bool rolledBack) const;
  QCoro::Task<> sendDecryptErrorToUi(QString error, InMsgData job, bool rolledBack);

 private:
  [[maybe_unused]] UISendAbstract& _uiSend;
  std::shared_ptr<MyStowbin> _store;
  LoggerPtr _log;
};

}  // namespace tzm
