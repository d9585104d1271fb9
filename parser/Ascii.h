// ASCII case for the unit's own comparisons of names: only the letters A..Z and a..z differ by
// case, every other byte stands for itself. Private to unit HTMLParser.
#pragma once

#include <cstddef>
#include <string_view>

namespace HTMLParser::detail {

constexpr char Lower(char C) noexcept {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C;
}

// Whether A and B are the same text with their ASCII letters compared without regard to case.
constexpr bool EqualsNoCase(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I]))
            return false;
    return true;
}

} // namespace HTMLParser::detail
