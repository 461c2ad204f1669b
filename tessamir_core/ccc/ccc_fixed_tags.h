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

// Salt of the Argon2id layer for inputs shorter than 16 bytes: "tzm.ccc.argon2id".
inline constexpr std::array<unsigned char, 16> argon2ShortInputSalt = {
    't', 'z', 'm', '.', 'c', 'c', 'c', '.', 'a', 'r', 'g', 'o', 'n', '2', 'i', 'd'};

}  // namespace tzm::ccc_fixed_tags
