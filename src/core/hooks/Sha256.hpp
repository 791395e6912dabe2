// SHA-256, enough to compute the fingerprint under which an agent records that the user trusted
// a hook. Small and dependency-free, so the core library needs no cryptography package.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumereth {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

/// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace lumereth
