// TAG.PARAM patterns, and how names are shown in messages.
#include "Tool.h"

namespace quilltool {

namespace {

constexpr char LowerASCII(char C) noexcept {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

} // namespace

bool GlobMatch(std::string_view Pattern, std::string_view Text) noexcept {
    // NOTE: the classic single-backtrack walk: on a mismatch only the last * takes one more byte,
    // which is enough because an earlier * can never need to match more than it did. Cost is at
    // most length times length, never exponential.
    std::size_t P = 0, T = 0;
    std::size_t StarP = std::string_view::npos, StarT = 0;
    while (T < Text.size()) {
        if (P < Pattern.size() && Pattern[P] == '*') {
            StarP = P++;
            StarT = T;
        } else if (P < Pattern.size() &&
                   (Pattern[P] == '?' || LowerASCII(Pattern[P]) == LowerASCII(Text[T]))) {
            ++P;
            ++T;
        } else if (StarP != std::string_view::npos) {
            P = StarP + 1;
            T = ++StarT;
        } else {
            return false;
        }
    }
    while (P < Pattern.size() && Pattern[P] == '*')
        ++P;
    return P == Pattern.size();
}

bool TPattern::ParamIsName() const noexcept {
    return Param.find_first_of("*?") == std::string::npos;
}

TPattern ParsePattern(std::string_view Text, std::string_view What) {
    const std::size_t Dot = Text.find('.');
    if (Dot == std::string_view::npos || Dot == 0 || Dot + 1 == Text.size())
        throw TUsageError{std::string(What) + ": '" + std::string(Text) +
                          "' is no TAG.PARAM selector (either side may hold * and ?)"};
    return {std::string(Text.substr(0, Dot)), std::string(Text.substr(Dot + 1))};
}

std::string EscapeName(std::string_view Name) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Name.size());
    for (const char C : Name) {
        const auto U = static_cast<unsigned char>(C);
        switch (C) {
        case '\\':
            Out += "\\\\";
            continue;
        case '\n':
            Out += "\\n";
            continue;
        case '\r':
            Out += "\\r";
            continue;
        case '\t':
            Out += "\\t";
            continue;
        default:
            break;
        }
        if (U < 32 || U == 127) {
            Out += "\\x";
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        } else {
            Out += C;
        }
    }
    return Out;
}

std::string DisplayName(const std::string& File) {
    return File == "-" ? "(standard input)" : EscapeName(File);
}

} // namespace quilltool
