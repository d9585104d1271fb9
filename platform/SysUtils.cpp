/*
 * Text helpers and the base exception used by the streams. Case conversion and comparison work
 * byte by byte and change ASCII letters only, so the result does not depend on the locale and
 * UTF-8 sequences pass through whole. Format checks its directives strictly against the arguments
 * and raises on a mismatch, and EscapedText makes names with control bytes printable before they
 * go into a message.
 */
#include "vcl/SysUtils.h"

#include <algorithm>
#include <charconv>

namespace vcl {

namespace {

constexpr char AsciiUpper(char C) noexcept {
    return C >= 'a' && C <= 'z' ? char(C - 32) : C;
}
constexpr char AsciiLower(char C) noexcept {
    return C >= 'A' && C <= 'Z' ? char(C + 32) : C;
}

} // namespace

Exception::Exception(std::string Msg) : FMessage(std::move(Msg)) {}

const char* Exception::what() const noexcept {
    return FMessage.c_str();
}

// Walks the format once and takes one argument per directive, in order. Only %s, %d and %% are
// known; widths and precisions are refused.
std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args) {
    std::string Result;
    Result.reserve(Fmt.size() + 16);
    auto Arg = Args.begin();
    for (std::size_t I = 0; I < Fmt.size(); ++I) {
        if (Fmt[I] != '%') {
            Result += Fmt[I];
            continue;
        }
        // Steps onto the letter after the percent sign; a lone percent at the end has none.
        if (++I == Fmt.size())
            throw Exception("Format \"" + std::string(Fmt) + "\" ends inside a directive");
        const char Directive = Fmt[I];
        if (Directive == '%') {
            Result += '%';
            continue;
        }
        if (Arg == Args.end())
            throw Exception("Format \"" + std::string(Fmt) +
                            "\" has more directives than arguments");
        // The type must fit the letter: a number given to %s raises rather than being converted.
        if (Directive == 's' && std::holds_alternative<std::string_view>(*Arg)) {
            Result += std::get<std::string_view>(*Arg);
        } else if (Directive == 'd' && std::holds_alternative<std::int64_t>(*Arg)) {
            // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run
            // out of room.
            char Digits[24];
            auto [End, Ec] =
                std::to_chars(Digits, Digits + sizeof Digits, std::get<std::int64_t>(*Arg));
            Result.append(Digits, End);
        } else {
            throw Exception("Format \"" + std::string(Fmt) + "\": argument " +
                            std::to_string(Arg - Args.begin() + 1) + " does not fit %" + Directive);
        }
        ++Arg;
    }
    // Arguments left over are an error too, so a message cannot silently lose one.
    if (Arg != Args.end())
        throw Exception("Format \"" + std::string(Fmt) + "\" has fewer directives than arguments");
    return Result;
}

// Strips every byte up to 32, control bytes included, from both ends. The unsigned cast keeps
// bytes above 127 from counting as negative and being trimmed.
std::string Trim(std::string_view S) {
    std::size_t First = 0, Last = S.size();
    while (First < Last && static_cast<unsigned char>(S[First]) <= 32)
        ++First;
    while (Last > First && static_cast<unsigned char>(S[Last - 1]) <= 32)
        --Last;
    return std::string(S.substr(First, Last - First));
}

std::string UpperCase(std::string_view S) {
    std::string Result(S);
    std::transform(Result.begin(), Result.end(), Result.begin(), AsciiUpper);
    return Result;
}

std::string LowerCase(std::string_view S) {
    std::string Result(S);
    std::transform(Result.begin(), Result.end(), Result.begin(), AsciiLower);
    return Result;
}

// Compares as upper case, so "_" (95) sorts after the letters. The bytes are compared unsigned,
// which puts those above 127 last.
int CompareText(std::string_view S1, std::string_view S2) {
    const std::size_t Common = std::min(S1.size(), S2.size());
    for (std::size_t I = 0; I < Common; ++I) {
        const auto C1 = static_cast<unsigned char>(AsciiUpper(S1[I]));
        const auto C2 = static_cast<unsigned char>(AsciiUpper(S2[I]));
        if (C1 != C2)
            return C1 < C2 ? -1 : 1;
    }
    // When the common part is equal the shorter string comes first: "ab" against "ABC" gives -1.
    return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
}

int StrLIComp(const char* Str1, const char* Str2, std::size_t MaxLen) {
    for (std::size_t I = 0; I < MaxLen; ++I) {
        const auto C1 = static_cast<unsigned char>(AsciiUpper(Str1[I]));
        const auto C2 = static_cast<unsigned char>(AsciiUpper(Str2[I]));
        if (C1 != C2)
            return C1 < C2 ? -1 : 1;
        // Both strings end here, so nothing beyond their terminators is read even when MaxLen is
        // larger.
        if (C1 == 0)
            break;
    }
    return 0;
}

// Positions count from 1, so that 0 can mean not found: "b" in "abc" gives 2. An empty Substr also
// gives 0.
int AnsiPos(std::string_view Substr, std::string_view S) {
    if (Substr.empty())
        return 0;
    const std::size_t P = S.find(Substr);
    return P == std::string_view::npos ? 0 : static_cast<int>(P) + 1;
}

// Keeps the slash, so a file name can be appended directly: "a/b.txt" gives "a/". A name without a
// slash gives an empty string.
std::string ExtractFilePath(std::string_view FileName) {
    const std::size_t P = FileName.rfind('/');
    return P == std::string_view::npos ? std::string() : std::string(FileName.substr(0, P + 1));
}

std::string EscapedText(std::string_view S) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Result;
    Result.reserve(S.size());
    for (const char C : S) {
        const auto B = static_cast<unsigned char>(C);
        // Bytes above 127 pass unchanged, so UTF-8 names stay readable. The backslash is escaped
        // as well, or a name holding a literal "\n" would look like one with a line feed.
        if (B >= 32 && B != 127 && C != '\\') {
            Result += C;
            continue;
        }
        Result += '\\';
        switch (C) {
        case '\0':
            Result += '0';
            break;
        case '\t':
            Result += 't';
            break;
        case '\n':
            Result += 'n';
            break;
        case '\r':
            Result += 'r';
            break;
        case '\\':
            Result += '\\';
            break;
        default:
            Result += 'x';
            // High half first: byte 27 gives 1 and 11, written as \x1b.
            Result += Hex[B >> 4];
            Result += Hex[B & 15];
            break;
        }
    }
    return Result;
}

} // namespace vcl
