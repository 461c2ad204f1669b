// Test support: how every command's handler answers a failure, shared by the in-process command
// loop test and the worker-process command table. One row per command the handlers take (the
// loop answers KnockKnockCmd, CleanupTempAttachmentsCmd and CloseCmd itself).
#pragma once

#include <gmock/gmock.h>

#include <QHash>
#include <QString>
#include <QVariantMap>

#include "tessamir_core/iso_records/iso_records.h"

namespace tzm::test {

// The records a failure sends, in order ("R" the failed reply, "M" the MiscError), its log line
// ("" none, "L" "[PBGi] name error: ", "S" "[PBGi] name() error: ") and the handler's name.
struct FailurePatternRow {
  // Position matters: "MR", as for ConnectRelayCmd, puts the MiscError before the failed reply,
  // while "RM" is the reverse. A row with "M" alone describes a command whose failure brings no
  // failed reply at all, only the MiscError.
  const char* order;
  // "L" and "S" differ only in the parentheses: SendMsgCmd gives "[PBGi] _procSendMsgCmd error: ",
  // ShareChannelCmd gives "[PBGi] _shareChannelCmd() error: ".
  const char* log;
  // Spelled out because it can't be derived from the command: SendMsgCmd maps to _procSendMsgCmd
  // and GetPrevMessagesCmd to _getNextMessagesCmd.
  const char* handler;
};

// Keyed by the command's type name. Look a command up with contains() or find(): value() on an
// unlisted one yields a row of null pointers. QHash keeps no order, so a loop over the rows must
// not depend on one.
inline const QHash<QString, FailurePatternRow>& handlerFailurePatterns() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. The rows point at string literals and can be copied freely.
  static const QHash<QString, FailurePatternRow> table = {
      {"UpdateChannelLifecycleCmd", {"RM", "L", "_updateChannelLifecycleCmd"}},
      {"ReloadChannelMessagesCmd", {"RM", "L", "_reloadChannelMessagesCmd"}},
      {"ClearChannelMessagesCmd", {"RM", "L", "_clearChannelMessagesCmd"}},
      {"DeleteChatProfileCmd", {"RM", "L", "_deleteChatProfileCmd"}},
      {"GetChatProfilesCmd", {"RM", "L", "_getChatProfilesCmd"}},
      {"SaveChatProfileCmd", {"RM", "L", "_saveChatProfileCmd"}},
      {"ExportAttachmentToTempCmd", {"R", "L", "_exportAttachmentToTempCmd"}},
      {"LoadAttachmentsMetaCmd", {"R", "L", "_loadAttachmentsMetaCmd"}},
      {"LoadAttachmentFileCmd", {"R", "L", "_loadAttachmentFileCmd"}},
      {"LoadAttachmentThumbnailCmd", {"R", "L", "_loadAttachmentThumbnailCmd"}},
      {"DeleteAttachmentMessageCmd", {"R", "L", "_deleteAttachmentMessageCmd"}},
      {"RetryAttachmentTransferCmd", {"R", "L", "_retryAttachmentTransferCmd"}},
      {"CancelAttachmentTransferCmd", {"R", "L", "_cancelAttachmentTransferCmd"}},
      {"DisposePreparedPackageCmd", {"R", "L", "_disposePreparedPackageCmd"}},
      {"RemovePreparedAttachmentCmd", {"R", "L", "_removePreparedAttachmentCmd"}},
      {"PrepareAttachmentsCmd", {"R", "L", "_prepareAttachmentsCmd"}},
      {"SendAttachmentsCmd", {"RM", "L", "_sendAttachmentsCmd"}},
      {"SendReactionCmd", {"RM", "L", "_procSendReactionCmd"}},
      {"SetSharedChannelConfirmationCmd", {"R", "S", "_setSharedChannelConfirmationCmd"}},
      {"GetSharedChannelCmd", {"R", "S", "_getSharedChannelCmd"}},
      {"GetChannelDetailsCmd", {"R", "S", "_getChannelDetailsCmd"}},
      {"ShareChannelCmd", {"R", "S", "_shareChannelCmd"}},
      {"DebugCmd", {"R", "", "_debugCmd"}},
      {"SetRelayActiveCmd", {"MR", "", "_setRelayActiveCmd"}},
      {"DisconnectRelayCmd", {"MR", "", "_disconnectRelayCmd"}},
      {"ConnectRelayCmd", {"MR", "", "_connectRelayCmd"}},
      {"SetActiveViewingChannelsCmd", {"M", "", "_setActiveViewingChannelsCmd"}},
      {"ViewChannelCmd", {"M", "", "_viewChannelCmd"}},
      {"GetPrevMessagesCmd", {"M", "", "_getNextMessagesCmd"}},
      {"GetRecentMessagesCmd", {"M", "", "_getRecentMessagesCmd"}},
      {"SetDisplayAliasCmd", {"R", "", "_setDisplayAliasCmd"}},
      {"AddRelayOnlyCmd", {"M", "", "_addRelayOnlyCmd"}},
      {"AddRelayAddPoolsCmd", {"M", "", "_addRelayAddPoolsCmd"}},
      {"ResetAppCmd", {"M", "", "_resetAppCmd"}},
      {"SetDeveloperModeCmd", {"M", "", "_setDeveloperModeCmd"}},
      {"StoreUserSettingsCmd", {"M", "", "_storeUserSettingsCmd"}},
      {"StoreSettingsCmd", {"M", "", "_storeSettingsCmd"}},
      {"RemoveChannelCmd", {"M", "", "_removeChannelCmd"}},
      {"AddRelayPoolCmd", {"M", "", "_addRelayPoolCmd"}},
      {"UpdateRelayPoolCmd", {"M", "", "_updateRelayPoolCmd"}},
      {"UpdateChannelCmd", {"RM", "L", "_updateChannelCmd"}},
      {"AddChannelCmd", {"RM", "L", "_addChannelCmd"}},
      {"SendMsgCmd", {"RM", "L", "_procSendMsgCmd"}},
  };
  return table;
}

// The fields of a failed reply beyond "false": what the handler fills in from the command (its
// map form, as far as it could be read) and the error's text.
inline void expectFailedForm(const QString& command, const IsoEnvelope& reply,
                             const QVariantMap& cmd, const QString& error) {
  // The checks below are non-fatal, so one call reports every mismatch. A command without a branch
  // of its own, such as UpdateChannelCmd, gets only the success check.
  const QVariantMap& p = reply.payload;
  // Not every reply has this field. One without it passes here, so this does not prove that the
  // field exists.
  if (p.contains("success")) EXPECT_EQ(p.value("success"), QVariant(false));
  if (command == "AddChannelCmd") EXPECT_EQ(p.value("dbid"), QVariant(qint64(-1)));
  // The error arrives inside the ordinary text field: for the error "boom" the text must be
  // "Error: boom".
  if (command == "DebugCmd") EXPECT_EQ(p.value("text").toString(), "Error: " + error);
  if (command == "GetSharedChannelCmd") {
    // The outcome travels as a plain number, so renumbering SharePkgResult has to be followed
    // here.
    EXPECT_EQ(p.value("result"), QVariant(qint64(1))) << "SharePkgResult.error";
    EXPECT_EQ(p.value("error").toString(), error);
    EXPECT_TRUE(isoIsNull(p.value("channel")));
  }
  if (command == "PrepareAttachmentsCmd") {
    // The id is echoed from the command. If the command's map has no packageId, the expected value
    // is the empty string.
    EXPECT_EQ(p.value("packageId").toString(), cmd.value("packageId").toString());
    EXPECT_TRUE(p.value("items").toList().isEmpty());
  }
  // The substrings cover the remove, dispose, retry and cancel commands. PrepareAttachmentsCmd
  // needs its own comparison, since "PreparedAttachment" has a "d" that its name lacks. A new
  // command whose name contains one of these parts falls under the error check too.
  const bool carriesError =
      command == "PrepareAttachmentsCmd" || command == "ShareChannelCmd" ||
      command == "SendAttachmentsCmd" || command.contains("PreparedAttachment") ||
      command.contains("PreparedPackage") || command.contains("AttachmentTransfer") ||
      command == "DeleteAttachmentMessageCmd";
  // A missing field reads as an empty string, so pass a non-empty error for this to tell anything.
  if (carriesError) EXPECT_EQ(p.value("error").toString(), error);
  if (command == "SendMsgCmd") {
    // The whole map is compared, so an extra or missing key fails as well. localSerial must be
    // present but hold no value. A send that runs past its time limit is answered with this same
    // form.
    EXPECT_EQ(p, (QVariantMap{{"success", false}, {"localSerial", QVariant()}, {"queued", false}}));
  }
  // Compared with a default-constructed result, so the expectation follows that type's defaults
  // when fields are added.
  if (command == "ClearChannelMessagesCmd") EXPECT_EQ(p, ClearChannelMessagesResult().toMap());
  if (command == "UpdateChannelLifecycleCmd") {
    EXPECT_EQ(p.value("deletedCount"), QVariant(qint64(0)));
  }
  if (command == "LoadAttachmentsMetaCmd") EXPECT_TRUE(isoIsNull(p.value("meta")));
  if (command == "LoadAttachmentFileCmd" || command == "LoadAttachmentThumbnailCmd") {
    EXPECT_TRUE(isoIsNull(p.value("bytes")));
  }
  if (command == "ExportAttachmentToTempCmd") EXPECT_TRUE(isoIsNull(p.value("path")));
  // A missing list also converts to an empty one and passes.
  if (command == "GetChatProfilesCmd") EXPECT_TRUE(p.value("profiles").toList().isEmpty());
  if (command == "GetChannelDetailsCmd") {
    EXPECT_TRUE(isoIsNull(p.value("shareInvites")));
    EXPECT_TRUE(isoIsNull(p.value("media")));
  }
  if (command == "SendAttachmentsCmd") EXPECT_TRUE(isoIsNull(p.value("attachmentKey")));
}

}  // namespace tzm::test
