// The byte classes of the component's own tokens, shared by TStreamParser and the simple syntax's
// pass. Private to unit HTMLParser.
#pragma once

#include <array>
#include <cstdint>

namespace HTMLParser::detail {

enum : std::uint8_t {
    ctBlank = 1 << 0,     // 0..32: skipped between tokens (0 only away from a sentinel)
    ctWordStart = 1 << 1, // ! - / _ A..Z a..z: starts a word
    ctWordByte = 1 << 2,  // a word start or 0..9: continues a word
};

constexpr std::array<std::uint8_t, 256> MakeCharTypes() {
    std::array<std::uint8_t, 256> Types{};
    for (int C = 0; C <= 32; ++C)
        Types[C] |= ctBlank;
    auto Word = [&Types](int C) { Types[C] |= ctWordStart | ctWordByte; };
    for (int C = 'A'; C <= 'Z'; ++C)
        Word(C);
    for (int C = 'a'; C <= 'z'; ++C)
        Word(C);
    Word('!');
    Word('-');
    Word('/');
    Word('_');
    for (int C = '0'; C <= '9'; ++C)
        Types[C] |= ctWordByte;
    return Types;
}

inline constexpr std::array<std::uint8_t, 256> CharTypes = MakeCharTypes();

inline bool IsWordStart(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctWordStart;
}
inline bool IsWordByte(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctWordByte;
}
inline bool IsBlank(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctBlank;
}

} // namespace HTMLParser::detail
