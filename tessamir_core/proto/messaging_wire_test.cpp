// Wire-format guard for the relay protocol: every message with every field set, encoded by hand
// from the protocol's own field numbers and types, and the service's methods and kinds.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tessamir_core/proto/messaging.grpc.pb.h"

namespace {

namespace pb = google::protobuf;

// Lower-case digits, two a byte, with one space between bytes and none at either end: the tests
// compare this string character for character with the expected hex. The bytes are read as
// unsigned char because a signed ff would be -1 and index outside the digits.
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

// Undoes hexOf. For "08 ac", i = 0 gives 08, i = 2 is the space and i = 3 gives ac. Both digits of
// a byte must be written, since the index moves on by two whatever the pair holds.
std::string bytesOf(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// The name is the full one with its package, as in "messaging.Message"; an unknown name gives
// null. The prototype stays the factory's, while New() makes a separate empty message that the
// returned pointer owns.
std::unique_ptr<pb::Message> newMessage(const std::string& type) {
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// The text sets fields by name and the hex gives their numbers and encoding, so a renumbered field
// makes the two disagree. The hex lists fields in ascending field number, the order in which the
// generated code writes them.
struct Golden {
  const char* type;
  const char* text;  // the message in text form
  const char* hex;   // its wire bytes, written by hand
};

// Varints: 300 = ac 02; 2^32 = 80 80 80 80 10; 0xffffffff = ff ff ff ff 0f;
// 3,670,016 = 80 80 e0 01; a negative int32 or int64 is ten bytes, sign-extended.
const Golden kGolden[] = {
    {"messaging.SomebodyChannelMetadata", R"(notificationEnabled: true alias: "Al")",
     "08 01 12 02 41 6c"},
    {"messaging.ChannelAdminMetadata", R"(notificationAllowed: true alias: "Ch")",
     "08 01 12 02 43 68"},
    {"messaging.ChannelSubscription",
     R"(uuid: "c1" userMetadata { notificationEnabled: true } adminMetadata { alias: "A" })",
     "0a 02 63 31 12 02 08 01 1a 03 12 01 41"},
    {"messaging.RegisterRequest",
     R"(userUuid: "u" authChannel: "c" channelSubscriptions { uuid: "c" }
        channelSubscriptions { uuid: "d" } authToken: "t" relayAlias: "r")",
     "0a 01 75 12 01 63 1a 03 0a 01 63 1a 03 0a 01 64 22 01 74 2a 01 72"},
    {"messaging.RegisterResponse",
     R"(success: true token: "k" relayClientId: 300 channels: [1, 2, 300]
        fcmTokenProvided: true fcmStatus: FCM_ERROR)",
     "08 01 12 01 6b 18 ac 02 22 04 01 02 ac 02 28 01 30 02"},
    {"messaging.KnockKnockRequest", R"(userUuid: "u" token: "t")", "0a 01 75 12 01 74"},
    {"messaging.KnockKnockResponse", R"(success: true message: "ok" timestamp: -1)",
     "08 01 12 02 6f 6b 18 ff ff ff ff ff ff ff ff ff 01"},
    {"messaging.Message",
     R"(fromRlyUserId: 1 toRlyChanId: 2 options: 1 data: "\x00\xff" serverSeq: 4294967296
        senderUuid: "s" senderCounter: 7)",
     "08 01 10 02 18 01 22 02 00 ff 28 80 80 80 80 10 32 01 73 38 07"},
    {"messaging.MessageOne",
     R"(fromRlyUserId: 1 toRlyUserId: 2 toRlyChanId: 3 data: "d" senderUuid: "s"
        senderCounter: 4294967295)",
     "08 01 10 02 18 03 22 01 64 2a 01 73 30 ff ff ff ff 0f"},
    {"messaging.SendResponse", R"(error: "e")", "0a 01 65"},
    {"messaging.GetMessagesRequest", R"(rlyUserId: 12)", "08 0c"},
    {"messaging.AckRequest", R"(rlyUserId: 12 lastSeq: 57)", "08 0c 10 39"},
    {"messaging.AckResponse", R"(success: true error: "e" clearedCount: 3)",
     "08 01 12 01 65 18 03"},
    {"messaging.AttachmentChunk",
     R"(transferId: "x_1" sequenceNumber: 1 totalChunks: 2 chunkData: "ab" fromRlyUserId: 5
        toRlyChanId: 6 metadataJson: "{}" thumbnailData: "\x01" totalBytes: 3670016)",
     "0a 03 78 5f 31 10 01 18 02 22 02 61 62 28 05 30 06 3a 02 7b 7d 42 01 01 48 80 80 e0 01"},
    {"messaging.GetAttachmentRequest", R"(transferId: "x" rlyUserId: 5)", "0a 01 78 10 05"},
    {"messaging.CancelAttachmentRequest", R"(transferId: "x" rlyUserId: 5)", "0a 01 78 10 05"},
    {"messaging.RegisterMoreChannelsRequest",
     R"(relayClientId: 5 channelSubscriptions { uuid: "c" })", "08 05 12 03 0a 01 63"},
    {"messaging.RegisterMoreChannelsResponse", R"(success: true channelIds: [41, 42] error: "e")",
     "08 01 12 02 29 2a 1a 01 65"},
    {"messaging.GetChannelRequest", R"(uuid: "i")", "0a 01 69"},
    {"messaging.GetChannelResponse", R"(success: true data: "p" error: "e")",
     "08 01 12 01 70 1a 01 65"},
    {"messaging.ShareChannelRequest", R"(uuid: "i" data: "p" expirationMinutes: -1 options: 2)",
     "0a 01 69 12 01 70 18 ff ff ff ff ff ff ff ff ff 01 20 02"},
    {"messaging.ShareChannelResponse", R"(success: true error: "e")", "08 01 12 01 65"},
    {"messaging.RemoveChannelRequest", R"(rlyUserId: 5 channelUuid: "c")", "08 05 12 01 63"},
    {"messaging.RemoveChannelResponse", R"(success: true error: "e")", "08 01 12 01 65"},
    {"messaging.UpdateChannelRequest",
     R"(relayClientId: 5 channelId: 41 userMetadata { notificationEnabled: true }
        adminMetadata { notificationAllowed: true })",
     "08 05 10 29 1a 02 08 01 22 02 08 01"},
    {"messaging.UpdateChannelResponse", R"(success: true error: "e")", "08 01 12 01 65"},
};

// Each row is checked both ways, since a wrong encoder and a wrong decoder could otherwise agree
// with each other. Nested messages are length-delimited fields: in the ChannelSubscription row, 12
// is field 2 with wire type 2, 02 its length, and 08 01 the inner notificationEnabled.
TEST(MessagingWire, EveryMessageEncodesAndDecodesAsWrittenByHand) {
  // Touch the generated file so a static link keeps its descriptors.
  ASSERT_NE(messaging::Message::descriptor(), nullptr);
  // A message added at the top level of the proto file without a row in the table fails this
  // count.
  EXPECT_EQ(messaging::Message::descriptor()->file()->message_type_count(),
            static_cast<int>(std::size(kGolden)));

  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.type);
    auto msg = newMessage(g.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(pb::TextFormat::ParseFromString(g.text, msg.get()));
    EXPECT_EQ(hexOf(msg->SerializeAsString()), g.hex);

    // Decoded from the table's bytes and not from what msg was just serialised to, so reading is
    // held to the handwritten form on its own.
    auto decoded = newMessage(g.type);
    ASSERT_TRUE(decoded->ParseFromString(bytesOf(g.hex)));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*msg, *decoded));
  }
}

TEST(MessagingWire, AbsentFieldsReadAsDefaults) {
  messaging::RegisterResponse resp;
  // Tag 08 is field 1 and 18 is field 3, both varints, so only success and relayClientId are on
  // the wire; the parse succeeds without the others.
  ASSERT_TRUE(resp.ParseFromString(bytesOf("08 01 18 07")));
  EXPECT_TRUE(resp.success());
  EXPECT_EQ(resp.relayclientid(), 7u);
  EXPECT_EQ(resp.fcmstatus(), messaging::FCM_NONE);
  EXPECT_TRUE(resp.channels().empty());

  messaging::Message m;
  // 22 00 is field 4 with length 0: data is present but empty, and reads just as an absent one
  // would. serverSeq, field 5, is missing.
  ASSERT_TRUE(m.ParseFromString(bytesOf("08 01 22 00")));
  EXPECT_EQ(m.serverseq(), 0u);
  EXPECT_TRUE(m.data().empty());

  // A message the client sends carries no serverSeq on the wire.
  messaging::Message out;
  // The user id becomes 08 03 and the data 22 01 78. The whole string is compared, so an unset
  // field written out with its default value would show up as extra bytes.
  out.set_fromrlyuserid(3);
  out.set_data("x");
  EXPECT_EQ(hexOf(out.SerializeAsString()), "08 03 22 01 78");
}

// Each input goes wrong at one point. 22 04 promises four bytes and two follow; ac has its high
// bit set, so another varint byte must come; 22 05 promises five bytes and two follow; 0f is 1 <<
// 3 | 7, field 1 with wire type 7.
TEST(MessagingWire, TruncatedOrCorruptedBytesAreRejected) {
  messaging::RegisterResponse resp;
  EXPECT_FALSE(resp.ParseFromString(bytesOf("08 01 22 04 01 02")));  // packed list cut short
  EXPECT_FALSE(resp.ParseFromString(bytesOf("18 ac")));              // varint cut short
  messaging::AttachmentChunk chunk;
  EXPECT_FALSE(chunk.ParseFromString(bytesOf("22 05 61 62")));  // bytes field cut short
  EXPECT_FALSE(chunk.ParseFromString(bytesOf("0f 00")));        // wire type 7 does not exist
}

// Methods are looked up by name, so the table's order is free. The proto's order counts only in
// the last check, where method 0 must be RegisterClient.
TEST(MessagingWire, ServiceHasTheFourteenMethodsWithTheirKinds) {
  struct Method {
    const char* name;
    const char* request;
    const char* response;
    bool clientStreaming;
    bool serverStreaming;
  };
  // The two flags give the call's kind: false, false is one request and one answer; true, false is
  // a client stream, as for SendAttachment; false, true is a server stream, as for GetMessages and
  // GetAttachment.
  const Method methods[] = {
      {"RegisterClient", "RegisterRequest", "RegisterResponse", false, false},
      {"KnockKnock", "KnockKnockRequest", "KnockKnockResponse", false, false},
      {"SendMessage", "Message", "SendResponse", false, false},
      {"SendMessageOne", "MessageOne", "SendResponse", false, false},
      {"GetMessages", "GetMessagesRequest", "Message", false, true},
      {"AckMessages", "AckRequest", "AckResponse", false, false},
      {"SendAttachment", "AttachmentChunk", "SendResponse", true, false},
      {"GetAttachment", "GetAttachmentRequest", "AttachmentChunk", false, true},
      {"CancelAttachment", "CancelAttachmentRequest", "SendResponse", false, false},
      {"RegisterMoreChannels", "RegisterMoreChannelsRequest", "RegisterMoreChannelsResponse", false,
       false},
      {"GetChannel", "GetChannelRequest", "GetChannelResponse", false, false},
      {"ShareChannel", "ShareChannelRequest", "ShareChannelResponse", false, false},
      {"RemoveChannel", "RemoveChannelRequest", "RemoveChannelResponse", false, false},
      {"UpdateChannel", "UpdateChannelRequest", "UpdateChannelResponse", false, false},
  };
  // The generated code supplies the name to look up, and the literal below pins what that name is,
  // as it is part of every call's path.
  const pb::ServiceDescriptor* service = pb::DescriptorPool::generated_pool()->FindServiceByName(
      messaging::MessagingService::service_full_name());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(std::string(service->full_name()), "messaging.MessagingService");
  // With equal counts and each distinct name of the table found, the service can hold no method
  // that the table lacks.
  ASSERT_EQ(service->method_count(), static_cast<int>(std::size(methods)));
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    const pb::MethodDescriptor* md = service->FindMethodByName(m.name);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->input_type()->full_name(), std::string("messaging.") + m.request);
    EXPECT_EQ(md->output_type()->full_name(), std::string("messaging.") + m.response);
    EXPECT_EQ(md->client_streaming(), m.clientStreaming);
    EXPECT_EQ(md->server_streaming(), m.serverStreaming);
  }
  // gRPC paths are "/" + service + "/" + method.
  EXPECT_EQ("/" + std::string(service->full_name()) + "/" + service->method(0)->name(),
            "/messaging.MessagingService/RegisterClient");
}

}  // namespace
