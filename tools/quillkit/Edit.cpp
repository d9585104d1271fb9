// The edits of rewrite: --set, --add, --remove and --replace, read from the command line and
// applied to one tag's parameters. --replace runs PCRE2 (Debian libpcre2-dev).
#include "Tool.h"

#include "vcl/SysUtils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quilltool {

namespace {

std::string PcreMessage(int Code) {
    PCRE2_UCHAR Buffer[256];
    if (pcre2_get_error_message(Code, Buffer, sizeof Buffer) < 0)
        return "error " + std::to_string(Code);
    return reinterpret_cast<const char*>(Buffer);
}

struct TCodeDeleter {
    void operator()(pcre2_code* Code) const noexcept { pcre2_code_free(Code); }
};
struct TMatchDataDeleter {
    void operator()(pcre2_match_data* Data) const noexcept { pcre2_match_data_free(Data); }
};
using TCodePtr = std::unique_ptr<pcre2_code, TCodeDeleter>;

TCodePtr Compile(std::string_view Regex, std::uint32_t Options, int& Error, PCRE2_SIZE& Offset) {
    return TCodePtr(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Regex.data()), Regex.size(), Options,
                                  &Error, &Offset, nullptr));
}

// pcre2_substitute into a string, grown once when the first guess is too small. Returns the
// count of substitutions (0: no match) or PCRE2's negative error.
int Substitute(const pcre2_code* Code, std::string_view Subject, const std::string& Replacement,
               std::uint32_t Options, std::string& Result, PCRE2_SIZE& Length) {
    const std::unique_ptr<pcre2_match_data, TMatchDataDeleter> Data(
        pcre2_match_data_create_from_pattern(Code, nullptr));
    if (!Data)
        throw std::bad_alloc();
    Options |= PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
    Result.resize(Subject.size() + Replacement.size() + 64);
    for (int Attempt = 0;; ++Attempt) {
        Length = Result.size();
        const int N = pcre2_substitute(
            Code, reinterpret_cast<PCRE2_SPTR>(Subject.data()), Subject.size(), 0, Options,
            Data.get(), nullptr, reinterpret_cast<PCRE2_SPTR>(Replacement.data()),
            Replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(Result.data()), &Length);
        if (N == PCRE2_ERROR_NOMEMORY && Attempt == 0) {
            Result.resize(Length);
            continue;
        }
        if (N >= 0)
            Result.resize(Length);
        return N;
    }
}

// Splits s/REGEX/REPLACEMENT/FLAGS at its delimiters. In REGEX a backslash keeps the byte after it
// (PCRE2 reads \/ as /). REPLACEMENT comes back in PCRE2's syntax: sed's & becomes $0, \1 to \9
// become ${1} to ${9} (\\0 is $0, as in GNU sed), and \&, \\ and a backslash before the delimiter
// give that byte, while $ keeps its meaning for PCRE2 ($1, ${name}, $$). A backslash before any
// other byte is kept as it is, as the tool always wrote it.
struct TParts {
    std::string Regex, Replacement, Flags;
};

TParts SplitSubstitution(std::string_view Text, const std::string& Where) {
    if (Text.size() < 2 || Text[0] != 's')
        throw TUsageError{Where + ": not s/REGEX/REPLACEMENT/FLAGS"};
    const char Delimiter = Text[1];
    if (Delimiter == '\\' || Delimiter == '\n' ||
        std::isalnum(static_cast<unsigned char>(Delimiter)))
        throw TUsageError{Where + ": the delimiter after s may be no letter, digit, backslash or "
                                  "line feed"};
    TParts Parts;
    std::size_t I = 2;
    for (std::string* Part : {&Parts.Regex, &Parts.Replacement}) {
        const bool Replacement = Part == &Parts.Replacement;
        for (;;) {
            if (I >= Text.size())
                throw TUsageError{Where + ": no closing '" + std::string(1, Delimiter) +
                                  "' after " + (Replacement ? "the replacement" : "the pattern")};
            const char C = Text[I++];
            if (C == Delimiter)
                break;
            if (Replacement && C == '&') {
                *Part += "$0";
                continue;
            }
            if (C == '\\' && I < Text.size()) {
                const char Next = Text[I++];
                if (Replacement && Next >= '0' && Next <= '9') {
                    *Part += "${";
                    *Part += Next;
                    *Part += '}';
                } else if (Replacement && Next == '$') {
                    *Part += "$$"; // the character itself, as \& is
                } else if (Replacement && (Next == Delimiter || Next == '\\' || Next == '&')) {
                    *Part += Next;
                } else {
                    *Part += C;
                    *Part += Next;
                }
                continue;
            }
            *Part += C;
        }
    }
    Parts.Flags = std::string(Text.substr(I));
    return Parts;
}

} // namespace

struct TSubstitution::TCode {
    TCodePtr Code;
};

TSubstitution TSubstitution::Parse(std::string_view Text, std::string_view What) {
    const std::string Where = std::string(What) + ": '" + std::string(Text) + "'";
    const TParts Parts = SplitSubstitution(Text, Where);
    std::uint32_t Options = 0;
    TSubstitution S;
    for (const char F : Parts.Flags) {
        if (F == 'g')
            S.FGlobal = true;
        else if (F == 'i')
            Options |= PCRE2_CASELESS;
        else
            throw TUsageError{Where + ": unknown flag '" + std::string(1, F) +
                              "' (the flags are g and i)"};
    }
    int Error = 0;
    PCRE2_SIZE Offset = 0;
    TCodePtr Code = Compile(Parts.Regex, Options, Error, Offset);
    if (!Code)
        throw TUsageError{Where + ": " + PcreMessage(Error) + " at offset " +
                          std::to_string(Offset) + " of the pattern '" + Parts.Regex + "'"};
    // NOTE: a replacement's faults ($9 without a ninth group, an unknown name, a lone $) show only
    // when it is used, so it is used once here, on an empty subject that "(?:REGEX)|" always
    // matches: the same groups, so the same faults.
    TCodePtr Probe = Compile("(?:" + Parts.Regex + ")|", Options, Error, Offset);
    if (Probe) {
        std::string Result;
        PCRE2_SIZE Length = 0;
        const int N = Substitute(Probe.get(), {}, Parts.Replacement, 0, Result, Length);
        if (N < 0)
            throw TUsageError{Where + ": " + PcreMessage(N) + " at offset " +
                              std::to_string(Length) + " of the replacement '" + Parts.Replacement +
                              "'"};
    }
    S.FCode = std::make_shared<const TCode>(TCode{std::move(Code)});
    S.FReplacement = Parts.Replacement;
    return S;
}

std::optional<std::string> TSubstitution::Apply(std::string_view Value) const {
    std::string Result;
    PCRE2_SIZE Length = 0;
    const int N = Substitute(FCode->Code.get(), Value, FReplacement,
                             FGlobal ? PCRE2_SUBSTITUTE_GLOBAL : 0, Result, Length);
    if (N == 0 || N == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (N == PCRE2_ERROR_NOMEMORY)
        throw std::bad_alloc();
    if (N < 0)
        throw TEditError{"--replace: " + PcreMessage(N)};
    return Result;
}

TEdit ParseEdit(TEdit::TKind Kind, std::string_view Text) {
    static constexpr const char* Options[] = {"--set", "--add", "--remove", "--replace"};
    const std::string Option = Options[Kind];
    TEdit E;
    E.Kind = Kind;
    if (Kind == TEdit::Remove) {
        E.Pattern = ParsePattern(Text, Option);
        return E;
    }
    const std::size_t Equals = Text.find('=');
    if (Equals == std::string_view::npos)
        throw TUsageError{Option + ": '" + std::string(Text) + "' is not TAG.PARAM=" +
                          (Kind == TEdit::Replace ? "s/REGEX/REPLACEMENT/FLAGS" : "VALUE")};
    E.Pattern = ParsePattern(Text.substr(0, Equals), Option);
    if (Kind == TEdit::Add && !E.Pattern.ParamIsName())
        throw TUsageError{Option + ": '" + std::string(Text) +
                          "': the parameter to add must be a name, without * or ?"};
    // Such a byte would end or split the name when the page is read again.
    if (Kind == TEdit::Add &&
        E.Pattern.Param.find_first_of("/>\"'<` \t\n\r\f") != std::string::npos)
        throw TUsageError{Option + ": '" + std::string(Text) +
                          "': a parameter name holds no blank, quote, /, <, > or `"};
    if (Kind == TEdit::Replace)
        E.Substitution = TSubstitution::Parse(Text.substr(Equals + 1), Option);
    else
        E.Value = std::string(Text.substr(Equals + 1));
    return E;
}

HTMLParser::TSelector ParseWhere(std::string_view Text, std::string_view What) {
    try {
        return HTMLParser::TSelector(Text);
    } catch (const HTMLParser::ESelectorError& E) {
        // The message quotes the selector and names the position, counted in bytes from 1.
        throw TUsageError{std::string(What) + ": " + E.Message()};
    }
}

bool MatchesAny(const std::vector<HTMLParser::TSelector>& Where, const HTMLParser::THTMLTag& Tag) {
    const HTMLParser::THTMLTagView View(Tag);
    return std::any_of(Where.begin(), Where.end(),
                       [&View](const HTMLParser::TSelector& S) { return S.Matches(View); });
}

bool TFirstNames::IsFirst(const HTMLParser::THTMLTag& Tag, int I) {
    // NOTE: a tag of few items is scanned, without allocation; past that the names seen so far go
    // into a set, filled once per tag, so that a tag of many items costs linear time.
    constexpr int Scanned = 32;
    const std::string_view Name = Tag.ParamName(I);
    if (I < Scanned) {
        for (int J = 0; J < I; ++J)
            if (vcl::CompareText(Tag.ParamName(J), Name) == 0)
                return false;
        return true;
    }
    for (; FFilled < I; ++FFilled)
        FSeen.insert(vcl::LowerCase(Tag.ParamName(FFilled)));
    FKey = vcl::LowerCase(Name);
    return !FSeen.contains(FKey);
}

void ApplyEdits(const std::vector<TEdit>& Edits, HTMLParser::THTMLTag& Tag,
                HTMLParser::TConvertTo ParamCase) {
    thread_local TFirstNames First;
    const std::string_view TagName = Tag.Name();
    for (const TEdit& E : Edits) {
        if (!GlobMatch(E.Pattern.Tag, TagName))
            continue;
        bool Found = false;
        if (E.Kind == TEdit::Remove) {
            // Every copy of a name, so that a later one never becomes the first; from the last
            // down, so that a removal leaves the indexes still to come in place.
            for (int I = Tag.Count() - 1; I >= 0; --I)
                if (E.Pattern.MatchesParam(Tag, I))
                    Tag.Remove(I);
            continue;
        }
        // A value is set or replaced only in the first of its name, the one a browser keeps.
        First.Start();
        for (int I = 0; I < Tag.Count(); ++I) {
            if (!E.Pattern.MatchesParam(Tag, I))
                continue;
            Found = true;
            if (!First.IsFirst(Tag, I))
                continue;
            if (E.Kind != TEdit::Replace)
                Tag.SetParamValue(I, E.Value);
            else if (std::optional<std::string> New = E.Substitution->Apply(Tag.ParamValue(I)))
                Tag.SetParamValue(I, *New);
        }
        if (E.Kind != TEdit::Add || Found)
            continue;
        const std::string Name =
            ParamCase == HTMLParser::toUpperCase   ? vcl::UpperCase(E.Pattern.Param)
            : ParamCase == HTMLParser::toLowerCase ? vcl::LowerCase(E.Pattern.Param)
                                                   : E.Pattern.Param;
        // NOTE: an added parameter is written in double quotes, as the tool always wrote it
        // (THTMLTag::Set alone would leave a plain value bare). Set adds it before a closing "/";
        // a value holding a double quote makes it a double-quoted item, which SetParamValue
        // then keeps. No earlier item has the name (Found is false), so Find gives the new one.
        Tag.Set(Name, "\"");
        Tag.SetParamValue(Tag.Find(Name), E.Value);
    }
}

} // namespace quilltool
