#pragma once
// Fixed texts that go into key derivation. Stored data and peers depend on them: they are
// chosen once and never changed. Golden vectors in the tests guard every one of them.

#include <array>
#include <string_view>

namespace tzm::ccc_fixed_tags {

// Layer-key label: layerKeyTag, layer index (decimal), cipherTag, cipher id (decimal),
// e.g. "tessamir/ccc/layer-key/v1/0/cipher/12".
inline constexpr std::string_view layerKeyTag = "tessamir/ccc/layer-key/v1/";
inline constexpr std::string_view cipherTag = "/cipher/";

// Channel root label: rootProductTag, schedule version, rootTag, channel uuid, rootComboTag,
// combo (decimal), rootIterationsTag, stored iteration count (decimal), e.g.
// "tessamir/phase1-v1/root-key/5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10/combo/1/iterations/1".
// The tags carry the separator '/'. Both numbers are decimal and last, so the label read from
// its end gives back every part: no two channels share a label.
inline constexpr std::string_view rootProductTag = "tessamir/";
inline constexpr std::string_view rootTag = "/root-key/";
inline constexpr std::string_view rootComboTag = "/combo/";
inline constexpr std::string_view rootIterationsTag = "/iterations/";

// Salt of the Argon2id layer for inputs shorter than 16 bytes: "tzm.ccc.argon2id".
inline constexpr std::array<unsigned char, 16> argon2ShortInputSalt = {
    't', 'z', 'm', '.', 'c', 'c', 'c', '.', 'a', 'r', 'g', 'o', 'n', '2', 'i', 'd'};

// The ratchet's four labels; each is hashed after the key it derives from:
//   chain label:      ratchetChainTag, channel uuid, ratchetSenderSeparator, sender uuid
//   message label:    channel uuid, ratchetMessageTag, then eight characters U+0000 to U+00FF
//                     whose codes are the counter's big-endian bytes
//   step label:       ratchetStepTag, channel uuid
//   asymmetric label: ratchetAsymmetricTag, channel uuid
// Every label is hashed as UTF-8, so a counter byte of 0x80 or more takes two bytes.
inline constexpr std::string_view ratchetChainTag = "tessamir/phase2-ratchet/chain/";
inline constexpr std::string_view ratchetSenderSeparator = "/sender/";
inline constexpr std::string_view ratchetMessageTag = "/tessamir/phase2-ratchet/message/";
inline constexpr std::string_view ratchetStepTag = "tessamir/phase2-ratchet/step/";
inline constexpr std::string_view ratchetAsymmetricTag = "tessamir/phase2-ratchet/asymmetric/";

}  // namespace tzm::ccc_fixed_tags
