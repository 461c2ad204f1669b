// Decryption of stored messages when a chat's history is shown, and the time of one stored
// message for the lifecycle purge. Each record keeps its ciphertext with the sender and the
// sender's ratchet counter; its key is derived again from the sender's stored ratchet through
// its checkpoints, so no counter of the live ratchet moves. A derivation may add a checkpoint:
// it goes into the live state object (the one the manager holds), and is saved only while that
// object is still the stored one, so nothing older is ever saved over it.
//
// A record that cannot be decrypted becomes a decrypt-error placeholder; one that decrypts to
// something that is no message is deleted from storage. Records are handled one after another.
// Lives as long as the pipeline, on the worker's thread.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/ccc/ratchet_state_manager.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/data/msg_records.h"
#include "tessamir_core/stores/my_stowbin.h"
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

  // One message per record, in the records' order; malformed ones are deleted and left out.
  // Fails as a whole only when the channel's uuid is unknown (CryptoContextError).
  QCoro::Task<QList<MsgData>> decryptStoredMsgs(qint64 channelDbid,
                                                QList<std::shared_ptr<MsgDataEnc>> records);
  // The message's time; the epoch for a payload that is no message (so the purge takes it);
  // none when the record cannot be decrypted. Never fails. The caller keeps the record alive
  // until the task completes.
  QCoro::Task<std::optional<QDateTime>> extractMessageTimestamp(qint64 channelDbid,
                                                                const MsgDataEnc& record);
  // Why a decoded payload is no message; none when it is one.
  [[nodiscard]] static std::optional<QString> invalidDecodedPayloadReason(
      const QVariantMap& payload);

  // Fingerprints for diagnostic lines: the first 8 bytes of SHA-256 in hex.
  static QString _fpBytes(const QByteArray& bytes);
  // "none" for no text, "invalid-b64" when it is no base64url.
  static QString _fpB64Key(const std::optional<QString>& text);
  // Of the value's canonical JSON (maps with sorted keys).
  static QString _fpJsonValue(const QVariant& value);

 private:
  struct ChannelInfo;
  struct StoredContext;

  QCoro::Task<QString> _resolveChannelUuid(qint64 channelDbid);
  QCoro::Task<ChannelInfo> _channelInfo(qint64 channelDbid);
  QString _myIdentifier() const;
  // The context of one record; none (with the reason in `title`) when none can be built.
  QCoro::Task<std::optional<StoredContext>> _buildContext(const ChannelInfo& channel,
                                                          const MsgDataEnc& record,
                                                          bool keepSnapshot);
  // Saves the state only while it is still the pair's live object.
  QCoro::Task<> _saveIfLive(std::shared_ptr<RatchetState> state);
  // The key of the record again from checkpoint 0 of the snapshot; the message when that key
  // differs and decrypts it, else none.
  QCoro::Task<std::optional<MsgData>> _genesisReplay(const ChannelInfo& channel,
                                                     const MsgDataEnc& record,
                                                     const StoredContext& first);
  QString _diagnosticBlock(const ChannelInfo& channel, const MsgDataEnc& record,
                           const StoredContext& context) const;
  MsgData _buildDecryptErrorMsg(const QString& channelUuid, const QString& details,
                                const MsgDataEnc& record, const QString& title) const;
  QCoro::Task<> _deleteMalformed(qint64 channelDbid, const MsgDataEnc& record,
                                 const QString& failureText);

  LoggerPtr _log;
  MyStowbinMsgBoxManager& _msgBoxManager;
  std::shared_ptr<MyStowbin> _store;
  RatchetStateManager& _ratchetManager;
  std::shared_ptr<CryptoAbstract> _crypto;
  QHash<qint64, QString> _channelUuids;  // filled on first use, never emptied
};

}  // namespace tzm
