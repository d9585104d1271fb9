// Unit HTMLParser: attribute values decoded as an HTML tokenizer decodes them (CharRefs.h).
#include "CharRefs.h"

#include "EntityTable.h"

#include <algorithm>
#include <iterator>

namespace HTMLParser {

namespace {

bool IsDigit(char C) noexcept {
    return C >= '0' && C <= '9';
}
bool IsHexDigit(char C) noexcept {
    return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
bool IsAlnum(char C) noexcept {
    return IsDigit(C) || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

void AppendUTF8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

const detail::entities::TNamed* FindNamed(std::string_view Name) noexcept {
    const auto* End = std::end(detail::entities::Named);
    const auto* It = std::lower_bound(
        std::begin(detail::entities::Named), End, Name,
        [](const detail::entities::TNamed& E, std::string_view N) { return E.Name < N; });
    return It != End && It->Name == Name ? It : nullptr;
}

// The numeric reference at Value[At] (just after "&#"): appends its character and returns where
// it ends, or returns 0 when no digit follows (the text is then no reference).
std::size_t DecodeNumeric(std::string_view Value, std::size_t At, std::string& Out) {
    const bool Hex = At < Value.size() && (Value[At] == 'x' || Value[At] == 'X');
    std::size_t I = At + (Hex ? 1 : 0);
    const std::size_t Digits = I;
    char32_t Code = 0;
    for (; I < Value.size() && (Hex ? IsHexDigit(Value[I]) : IsDigit(Value[I])); ++I) {
        const char C = Value[I];
        const unsigned D = IsDigit(C) ? static_cast<unsigned>(C - '0')
                                      : static_cast<unsigned>((C | 0x20) - 'a' + 10);
        // Past the last code point the exact number no longer matters: it stands for U+FFFD.
        Code = std::min<char32_t>(Code * (Hex ? 16 : 10) + D, 0x110000);
    }
    if (I == Digits)
        return 0;
    if (I < Value.size() && Value[I] == ';')
        ++I;
    if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        Code = 0xFFFD;
    else if (Code >= 0x80 && Code <= 0x9F && detail::entities::C1[Code - 0x80] != 0)
        Code = detail::entities::C1[Code - 0x80];
    AppendUTF8(Out, Code);
    return I;
}

// The named reference at Value[At] (just after "&"): appends its text and returns where it ends,
// or returns 0 when there is none, or when it lacks its ";" and an "=" or a letter or digit
// follows (the standard leaves such text as it is in an attribute, for query strings).
std::size_t DecodeNamed(std::string_view Value, std::size_t At, std::string& Out) {
    std::size_t Run = At;
    while (Run < Value.size() && Run - At < detail::entities::LongestName && IsAlnum(Value[Run]))
        ++Run;
    if (Run < Value.size() && Value[Run] == ';' && Run - At < detail::entities::LongestName)
        ++Run;
    for (std::size_t End = Run; End > At; --End) {
        const detail::entities::TNamed* E = FindNamed(Value.substr(At, End - At));
        if (!E)
            continue;
        if (Value[End - 1] != ';' && End < Value.size() &&
            (Value[End] == '=' || IsAlnum(Value[End])))
            return 0;
        Out += E->Text;
        return End;
    }
    return 0;
}

} // namespace

std::string DecodeAttributeValue(std::string_view RawValue) {
    const std::string_view Value = RawValue;
    std::string Out;
    Out.reserve(Value.size());
    // A CR or a 0 never ends or starts a reference's name or digits, so reading them in the
    // same pass as the references gives what the input stream's newline rule and then the
    // tokenizer give.
    static constexpr std::string_view Special("&\r\0", 3);
    std::size_t I = 0;
    while (I < Value.size()) {
        const std::size_t At = Value.find_first_of(Special, I);
        if (At == std::string_view::npos) {
            Out.append(Value.substr(I));
            break;
        }
        Out.append(Value.substr(I, At - I));
        if (Value[At] == '\r') {
            Out += '\n';
            I = At + 1 < Value.size() && Value[At + 1] == '\n' ? At + 2 : At + 1;
            continue;
        }
        if (Value[At] == '\0') {
            Out += "\xEF\xBF\xBD";
            I = At + 1;
            continue;
        }
        const std::size_t End = At + 1 < Value.size() && Value[At + 1] == '#'
                                    ? DecodeNumeric(Value, At + 2, Out)
                                    : DecodeNamed(Value, At + 1, Out);
        if (End == 0) {
            // No reference: the ampersand is a byte like any other.
            Out += '&';
            I = At + 1;
        } else {
            I = End;
        }
    }
    return Out;
}

} // namespace HTMLParser
