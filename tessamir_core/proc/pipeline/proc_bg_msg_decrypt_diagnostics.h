// What a failed decryption leaves behind: error lines with the sender's ratchet state before
// and after the failed step, and a decrypt-error item in the chat (pushed, never stored or
// sent) with a title and a readable summary. No line or text shows key material, and the
// channel uuid only by its fingerprint: the summary is shown to the person and may be passed
// on.
//
// The failure is the exception the incoming step caught. The state after the step must be a
// copy taken before the roll-back, which restores the live state in place.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <exception>
#include <memory>

#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/bloc/ui_send_abstract.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/utilz/logger.h"

namespace tzm {

// "[50, 100]": the state's checkpoint counters, never their keys.
QString ratchetCheckpointCounters(const RatchetState& state);

class ProcBgMsgDecryptDiagnostics {
 public:
  static constexpr const char* kRecoveryHint =
      "Recovery: this message cannot be auto-recovered. Ask the sender to send a fresh message "
      "or perform a channel rekey/resync.";

  // `uiSend` must outlive the diagnostics.
  ProcBgMsgDecryptDiagnostics(UISendAbstract& uiSend, std::shared_ptr<MyStowbin> store,
                              LoggerPtr log)
      : _uiSend(uiSend), _store(std::move(store)), _log(std::move(log)) {}

  // "Ratchet transition failed" (missing ratchet state), "Ratchet transition rejected" (other
  // bad ratchet material) or "Message could not be decrypted".
  static QString decryptErrorTitle(std::exception_ptr failure);

  // The decrypt-error item's details: the failure, the message's metadata, and each state
  // given.
  QString buildDecryptDiagnosticSummary(std::exception_ptr failure, const InMsgData& job,
                                        const std::shared_ptr<RatchetState>& stateAfterStep,
                                        bool rolledBack,
                                        const std::shared_ptr<RatchetState>& snapshot) const;
  // The "DECRYPT FAILED" line and one line per state given, at error level.
  void logDecryptFailureDiagnostics(std::exception_ptr failure, const InMsgData& job,
                                    const std::shared_ptr<RatchetState>& stateAfterStep,
                                    bool rolledBack,
                                    const std::shared_ptr<RatchetState>& snapshot) const;
  // Pushes the decrypt-error item to the job's channel; a failure is logged, never passed on.
  QCoro::Task<> sendDecryptErrorToUi(std::exception_ptr failure, InMsgData job,
                                     std::shared_ptr<RatchetState> stateAfterStep, bool rolledBack,
                                     std::shared_ptr<RatchetState> snapshot);

  // For a caller that kept only the failure's text and no states: a RatchetTransitionException
  // is told by its summary ("[<code>] ..."), anything else is a plain failure.
  void logDecryptFailureDiagnostics(const QString& error, const InMsgData& job,
                                    bool rolledBack) const;
  QCoro::Task<> sendDecryptErrorToUi(QString error, InMsgData job, bool rolledBack);
  static std::exception_ptr failureFromText(const QString& error);

 private:
  QString _myUuid() const;

  UISendAbstract& _uiSend;
  std::shared_ptr<MyStowbin> _store;
  LoggerPtr _log;
};

}  // namespace tzm
