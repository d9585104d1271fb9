// Unit HTMLParser: the selector parser and matcher (Selector.h).
#include "Selector.h"
#include "Ascii.h"
#include "CharRefs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace HTMLParser {

namespace {

// ---- Character classes of the selector grammar ------------------------------------------------

enum : std::uint8_t {
    scBlank = 1 << 0,     // space, TAB, LF, FF, CR: CSS whitespace
    scNameStart = 1 << 1, // a letter, "_", a byte of 128 or more or NUL: may start an identifier
    scName = 1 << 2,      // those, digits and "-": may continue one
    scHex = 1 << 3,       // 0-9 a-f A-F: the digits of an escape
    scNewline = 1 << 4,   // LF, FF, CR: what an escape cannot take
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> Classes{};
    for (unsigned char C : {' ', '\t', '\n', '\f', '\r'})
        Classes[C] |= scBlank;
    for (unsigned char C : {'\n', '\f', '\r'})
        Classes[C] |= scNewline;
    for (int C = 'a'; C <= 'z'; ++C)
        Classes[C] |= scNameStart | scName;
    for (int C = 'A'; C <= 'Z'; ++C)
        Classes[C] |= scNameStart | scName;
    for (int C = 128; C < 256; ++C)
        Classes[C] |= scNameStart | scName;
    // A NUL reads as U+FFFD, a character of identifiers.
    Classes[0] |= scNameStart | scName;
    Classes['_'] |= scNameStart | scName;
    Classes['-'] |= scName;
    for (int C = '0'; C <= '9'; ++C)
        Classes[C] |= scName | scHex;
    for (int C = 'a'; C <= 'f'; ++C)
        Classes[C] |= scHex;
    for (int C = 'A'; C <= 'F'; ++C)
        Classes[C] |= scHex;
    return Classes;
}

constexpr std::array<std::uint8_t, 256> Classes = MakeClasses();

inline bool Is(char C, std::uint8_t Class) noexcept {
    // The cast keeps the index in 0..255: where char is signed, a byte such as 0xC3 would
    // otherwise index before the table.
    return Classes[static_cast<unsigned char>(C)] & Class;
}

using detail::EqualsNoCase;
using detail::Lower;

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

bool Equals(std::string_view A, std::string_view B, bool NoCase) noexcept {
    return NoCase ? EqualsNoCase(A, B) : A == B;
}

// Whether Word is one of the blank-separated words of List.
bool HasWord(std::string_view List, std::string_view Word, bool NoCase) noexcept {
    // Each round skips blanks, then takes the run up to the next blank. For the list " a  bc " the
    // words tested are "a" and "bc". An empty Word, or one with a blank in it, therefore matches
    // nothing.
    std::size_t Pos = 0;
    while (Pos < List.size()) {
        while (Pos < List.size() && Is(List[Pos], scBlank))
            ++Pos;
        const std::size_t Start = Pos;
        while (Pos < List.size() && !Is(List[Pos], scBlank))
            ++Pos;
        // Start equals Pos only when the list ends in blanks; that empty run is not a word.
        if (Pos > Start && Equals(List.substr(Start, Pos - Start), Word, NoCase))
            return true;
    }
    return false;
}

// The attributes whose values HTML compares without regard to ASCII case in a selector without
// the "s" flag, sorted.
constexpr std::string_view CaseInsensitiveAttributes[] = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink",
};

static_assert(std::is_sorted(std::begin(CaseInsensitiveAttributes),
                             std::end(CaseInsensitiveAttributes)));

bool CaseInsensitiveAttribute(std::string_view Name) {
    std::string Lowered(Name);
    for (char& C : Lowered)
        C = Lower(C);
    return std::binary_search(std::begin(CaseInsensitiveAttributes),
                              std::end(CaseInsensitiveAttributes), Lowered);
}

} // namespace

// ---- The parsed form --------------------------------------------------------------------------

namespace {

enum class TTest : std::uint8_t {
    Type,     // the tag name (Name; empty for "*")
    Exists,   // [a]
    Equals,   // [a=v], #id
    Word,     // [a~=v], .class
    Dash,     // [a|=v]
    Prefix,   // [a^=v]
    Suffix,   // [a$=v]
    Contains, // [a*=v]
    Never,    // an attribute no element has ([\/]: a "/" ends a name)
};

enum class TCase : std::uint8_t {
    Exact,
    NoCase,
    Quirks, // #id and .class: without regard to ASCII case in a quirks-mode document
};

// Where a test leads: the index of the next test, or the verdict.
constexpr std::size_t Accept = std::numeric_limits<std::size_t>::max();
constexpr std::size_t Reject = Accept - 1;

// One test of the program a selector list compiles to. The tests stand in the order of the text;
// each says where to go on when it holds and when it fails, always to a later test or to a
// verdict, so a match runs through the list once, with no stack, whatever the nesting: ":not(X)"
// is X with the two ways out swapped, a compound jumps on to its next part or, failing, to the
// next compound of its list.
struct TLeaf {
    TTest Test = TTest::Type;
    TCase Case = TCase::Exact;
    std::size_t OnTrue = Accept;
    std::size_t OnFalse = Reject;
    std::string Name;
    // The value; for Contains with NoCase, in lower case.
    std::string Value;
    // For Contains: Border[K] is the longest proper border of the value's first K + 1 bytes.
    std::vector<std::uint32_t> Border;
};

// Whether Needle (in lower case when NoCase) occurs in Text: Knuth-Morris-Pratt over the bytes
// (ASCII letters folded when NoCase), so the cost is linear in Text whatever the needle.
bool Contains(std::string_view Text, const TLeaf& Leaf, bool NoCase) noexcept {
    const std::string_view Needle = Leaf.Value;
    const std::size_t Size = Needle.size();
    if (Size == 0 || Text.size() < Size)
        return false;
    std::size_t K = 0;
    for (std::size_t At = 0; At < Text.size(); ++At) {
        const char C = NoCase ? Lower(Text[At]) : Text[At];
        while (K > 0 && Needle[K] != C)
            K = Leaf.Border[K - 1];
        if (Needle[K] == C && ++K == Size)
            return true;
        if (K == 0) {
            // Nothing matched: on to the next byte that may start the needle.
            const char First = Needle[0];
            const std::size_t Rest = Text.size() - At - 1;
            if (!NoCase) {
                const void* Next = std::memchr(Text.data() + At + 1, First, Rest);
                if (!Next)
                    return false;
                At = static_cast<std::size_t>(static_cast<const char*>(Next) - Text.data()) - 1;
            } else {
                while (At + 1 < Text.size() && Lower(Text[At + 1]) != First)
                    ++At;
            }
        }
    }
    return false;
}

bool HasByte(std::string_view Text, char C) noexcept {
    return !Text.empty() && std::memchr(Text.data(), C, Text.size()) != nullptr;
}

bool Holds(const TLeaf& Leaf, const TTagView& Tag, bool Quirks) {
    if (Leaf.Test == TTest::Type)
        return Leaf.Name.empty() || EqualsNoCase(Tag.Name(), Leaf.Name);
    if (Leaf.Test == TTest::Never)
        return false;
    const std::optional<std::string_view> Found = Tag.Attribute(Leaf.Name);
    if (!Found)
        return false;
    if (Leaf.Test == TTest::Exists)
        return true;
    // The value as a browser's DOM holds it: decoded only when it holds what decoding changes,
    // so that most values are read in place.
    std::string_view Value = *Found;
    std::string Decoded;
    if (HasByte(Value, '&') || HasByte(Value, '\r') || HasByte(Value, '\0')) {
        Decoded = DecodeAttributeValue(Value);
        Value = Decoded;
    }
    const std::string_view Wanted = Leaf.Value;
    const bool NoCase = Leaf.Case == TCase::NoCase || (Leaf.Case == TCase::Quirks && Quirks);
    switch (Leaf.Test) {
    case TTest::Equals:
        return Equals(Value, Wanted, NoCase);
    case TTest::Word:
        return HasWord(Value, Wanted, NoCase);
    case TTest::Dash:
        return Equals(Value, Wanted, NoCase) ||
               (Value.size() > Wanted.size() && Value[Wanted.size()] == '-' &&
                Equals(Value.substr(0, Wanted.size()), Wanted, NoCase));
    case TTest::Prefix:
        return !Wanted.empty() && Value.size() >= Wanted.size() &&
               Equals(Value.substr(0, Wanted.size()), Wanted, NoCase);
    case TTest::Suffix:
        return !Wanted.empty() && Value.size() >= Wanted.size() &&
               Equals(Value.substr(Value.size() - Wanted.size()), Wanted, NoCase);
    case TTest::Contains:
        return Contains(Value, Leaf, NoCase);
    default:
        return false;
    }
}

// ---- The parser -------------------------------------------------------------------------------

// Reads the text from start to end with a stack of the open :not()s, never recursing; every fault
// raises ESelectorError at the byte it lies at.
class TSelectorReader {
public:
    // Only a view is kept, so the text must outlive the reader and stay unchanged while it is
    // read.
    explicit TSelectorReader(std::string_view Text) noexcept : FText(Text) {}

    std::vector<TLeaf> ReadAll();

private:
    enum class TState : std::uint8_t { StartCompound, InParts, AfterCompound };

    // The ways out of tests that wait for the place they lead to, chained through those ways
    // themselves: the slot of way Id (a test's index times two, plus one for "fails") holds the
    // next way of the chain until the place is known. Since every test starts out in a chain of
    // its own and is given its place once, reading costs time linear in the text.
    static constexpr std::size_t None = Reject - 1;
    struct TWays {
        std::size_t Head = None;
        std::size_t Tail = None;
    };
    std::size_t& Slot(std::size_t Way) noexcept {
        TLeaf& Leaf = FLeaves[Way / 2];
        return Way % 2 ? Leaf.OnFalse : Leaf.OnTrue;
    }
    void Join(TWays& To, TWays From) noexcept {
        if (From.Head == None)
            return;
        if (To.Head == None)
            To = From;
        else {
            Slot(To.Tail) = From.Head;
            To.Tail = From.Tail;
        }
    }
    // Every way of Ways leads to Place.
    void Lead(TWays& Ways, std::size_t Place) noexcept {
        for (std::size_t Way = Ways.Head; Way != None;) {
            const std::size_t Next = Way == Ways.Tail ? None : Slot(Way);
            Slot(Way) = Place;
            Way = Next;
        }
        Ways = TWays{};
    }
    // What a list being read still has to place: the ways out of its compounds that hold, and
    // those of its last compound that fail (which lead to the next compound, if one comes).
    struct TList {
        TWays True;
        TWays LastFalse;
    };
    // And a compound: its parts' ways out that fail, and the last part's that hold (which lead
    // to the next part, if one comes).
    struct TCompound {
        TWays False;
        TWays LastTrue;
        bool Empty = true;
    };
    // A compound or a :not() starts at the next test made.
    void StartPart(TCompound& Compound) noexcept {
        Lead(Compound.LastTrue, FLeaves.size());
        Compound.Empty = false;
    }
    void AddLeaf(TCompound& Compound, TLeaf Leaf) {
        StartPart(Compound);
        const std::size_t Way = 2 * FLeaves.size();
        Leaf.OnTrue = Leaf.OnFalse = None;
        FLeaves.push_back(std::move(Leaf));
        Compound.LastTrue = TWays{Way, Way};
        Join(Compound.False, TWays{Way + 1, Way + 1});
    }
    // The compound ends: the list goes on with the next compound, or ends.
    void EndCompound(TList& List, TCompound& Compound) noexcept {
        Join(List.True, Compound.LastTrue);
        List.LastFalse = Compound.False;
        Compound = TCompound{};
    }

    // Only chooses between two error messages, so it may accept a byte, such as a lone "-", that
    // ReadCompound would then refuse.
    static bool StartsCompound(char C) noexcept {
        return Is(C, scNameStart) || C == '\\' || C == '-' || C == '*' || C == '#' || C == '.' ||
               C == '[' || C == ':';
    }

    void ReadHead(TCompound& Compound);
    TLeaf ReadAttribute();
    // At a ":": true for ":not(" (read up to its "("), or raises for any other pseudo-class.
    void ReadNotStart();

    bool ValidEscape(std::size_t At) const noexcept {
        return At < FText.size() && FText[At] == '\\' &&
               (At + 1 >= FText.size() || !Is(FText[At + 1], scNewline));
    }
    bool StartsIdent(std::size_t At) const noexcept {
        if (At >= FText.size())
            return false;
        if (FText[At] == '-') {
            ++At;
            return At < FText.size() &&
                   (Is(FText[At], scNameStart) || FText[At] == '-' || ValidEscape(At));
        }
        return Is(FText[At], scNameStart) || ValidEscape(At);
    }
    std::string ReadIdent(const char* What);
    std::string ReadString();
    void ReadEscape(std::string& Out);
    // Passes a comment ("/*" to "*/", or to the end when it is not closed): CSS reads none as a
    // token, not even as a blank.
    void SkipComments() noexcept {
        while (FPos + 1 < FText.size() && FText[FPos] == '/' && FText[FPos + 1] == '*') {
            const std::size_t End = FText.find("*/", FPos + 2);
            FPos = End == std::string_view::npos ? FText.size() : End + 2;
        }
    }
    // Passes blanks and comments; true when a blank was among them.
    bool SkipBlanks() noexcept {
        bool Blank = false;
        for (;;) {
            SkipComments();
            if (FPos >= FText.size() || !Is(FText[FPos], scBlank))
                return Blank;
            Blank = true;
            while (FPos < FText.size() && Is(FText[FPos], scBlank))
                ++FPos;
        }
    }

    std::string Quoted(std::size_t At) const {
        const char C = FText[At];
        if (static_cast<unsigned char>(C) < 32 || C == 127)
            return "byte " + std::to_string(static_cast<unsigned char>(C));
        return std::string("\"") + C + "\"";
    }
    std::string Found() const {
        return FPos >= FText.size() ? std::string("the end") : Quoted(FPos);
    }
    std::string What(std::size_t At) const { return "unexpected " + Quoted(At); }

    // Reports the byte at FPos, counted from 1, so callers set FPos to the place of the fault
    // first. It never returns, which is why the code after a call can rely on the condition just
    // checked.
    [[noreturn]] void Fail(const std::string& Why) const {
        const std::size_t Position = FPos + 1;
        throw ESelectorError("Invalid selector \"" + std::string(FText) + "\": " + Why +
                                 " at position " + std::to_string(Position),
                             Position);
    }

    std::string_view FText;
    std::size_t FPos = 0;
    std::vector<TLeaf> FLeaves;
};

std::vector<TLeaf> TSelectorReader::ReadAll() {
    // The list and compound being read, and those that the open :not()s stand in, innermost last.
    TList List;
    TCompound Compound;
    std::vector<std::pair<TList, TCompound>> Open;
    TState State = TState::StartCompound;
    for (;;) {
        switch (State) {
        case TState::StartCompound:
            SkipBlanks();
            Lead(List.LastFalse, FLeaves.size());
            ReadHead(Compound);
            State = TState::InParts;
            continue;
        case TState::InParts: {
            SkipComments();
            const char C = FPos < FText.size() ? FText[FPos] : '\0';
            if (FPos >= FText.size()) {
                State = TState::AfterCompound;
            } else if (C == '#') {
                ++FPos;
                TLeaf Id;
                Id.Test = TTest::Equals;
                Id.Case = TCase::Quirks;
                Id.Name = "id";
                Id.Value = ReadIdent("an id after \"#\"");
                AddLeaf(Compound, std::move(Id));
            } else if (C == '.') {
                ++FPos;
                SkipComments();
                TLeaf Class;
                Class.Test = TTest::Word;
                Class.Case = TCase::Quirks;
                Class.Name = "class";
                Class.Value = ReadIdent("a class name after \".\"");
                AddLeaf(Compound, std::move(Class));
            } else if (C == '[') {
                AddLeaf(Compound, ReadAttribute());
            } else if (C == ':') {
                const std::size_t Start = FPos;
                ReadNotStart();
                if (Open.size() == TSelector::MaxNesting) {
                    FPos = Start;
                    Fail("nested too deeply");
                }
                StartPart(Compound);
                Open.emplace_back(List, Compound);
                List = TList{};
                Compound = TCompound{};
                State = TState::StartCompound;
            } else {
                State = TState::AfterCompound;
            }
            continue;
        }
        case TState::AfterCompound: {
            if (Compound.Empty)
                Fail("a selector expected, found " + Found());
            const std::size_t AfterCompound = FPos;
            const bool Blank = SkipBlanks();
            if (FPos >= FText.size()) {
                if (!Open.empty())
                    Fail("\")\" expected, found the end");
                EndCompound(List, Compound);
                Lead(List.True, Accept);
                Lead(List.LastFalse, Reject);
                return std::move(FLeaves);
            }
            const char C = FText[FPos];
            if (C == ',') {
                ++FPos;
                EndCompound(List, Compound);
                State = TState::StartCompound;
                continue;
            }
            if (C == ')' && !Open.empty()) {
                ++FPos;
                // The :not() holds where its list fails, and fails where the list holds.
                EndCompound(List, Compound);
                const TList Inner = List;
                std::tie(List, Compound) = Open.back();
                Open.pop_back();
                Compound.LastTrue = Inner.LastFalse;
                Join(Compound.False, Inner.True);
                State = TState::InParts;
                continue;
            }
            if (C == '>' || C == '+' || C == '~')
                Fail(std::string(C == '>'   ? "child combinator"
                                 : C == '+' ? "next-sibling combinator"
                                            : "subsequent-sibling combinator") +
                     " \"" + C + "\" is not supported (a selector matches one tag, not a tree)");
            if (Blank && StartsCompound(C)) {
                FPos = AfterCompound;
                Fail("descendant combinator (a blank between two selectors) is not supported (a "
                     "selector matches one tag, not a tree)");
            }
            Fail(What(FPos));
        }
        }
    }
}

void TSelectorReader::ReadHead(TCompound& Compound) {
    if (FPos < FText.size() && FText[FPos] == '*') {
        ++FPos;
        if (FPos < FText.size() && FText[FPos] == '|')
            Fail("namespaces (\"|\") are not supported");
        AddLeaf(Compound, TLeaf{});
    } else if (StartsIdent(FPos)) {
        TLeaf Type;
        Type.Name = ReadIdent("a tag name");
        if (FPos < FText.size() && FText[FPos] == '|')
            Fail("namespaces (\"|\") are not supported");
        AddLeaf(Compound, std::move(Type));
    }
}

TLeaf TSelectorReader::ReadAttribute() {
    ++FPos; // "["
    SkipBlanks();
    TLeaf Leaf;
    Leaf.Test = TTest::Exists;
    if (FPos < FText.size() && (FText[FPos] == '|' || FText[FPos] == '*'))
        Fail("namespaces (\"|\") are not supported");
    Leaf.Name = ReadIdent("an attribute name");
    if (FPos < FText.size() && FText[FPos] == '|' &&
        (FPos + 1 >= FText.size() || FText[FPos + 1] != '='))
        Fail("namespaces (\"|\") are not supported");
    SkipBlanks();
    if (FPos >= FText.size())
        Fail("\"]\" expected, found the end");
    // Without a flag, the values of the attributes HTML lists compare without regard to case.
    bool NoCase = false;
    if (FText[FPos] != ']') {
        const char C = FText[FPos];
        static constexpr std::pair<char, TTest> Operators[] = {
            {'~', TTest::Word},   {'|', TTest::Dash},     {'^', TTest::Prefix},
            {'$', TTest::Suffix}, {'*', TTest::Contains},
        };
        if (C == '=') {
            Leaf.Test = TTest::Equals;
            ++FPos;
        } else {
            bool Known = false;
            for (const auto& [Symbol, Test] : Operators)
                if (C == Symbol) {
                    const std::size_t At = FPos++;
                    SkipComments();
                    if (FPos < FText.size() && FText[FPos] == '=') {
                        Leaf.Test = Test;
                        ++FPos;
                        Known = true;
                    } else {
                        FPos = At;
                    }
                    break;
                }
            if (!Known)
                Fail("an operator (=, ~=, |=, ^=, $=, *=) or \"]\" expected, found " +
                     Quoted(FPos));
        }
        SkipBlanks();
        if (FPos >= FText.size())
            Fail("a value expected, found the end");
        const bool Quoted = FText[FPos] == '"' || FText[FPos] == '\'';
        if (Quoted)
            Leaf.Value = ReadString();
        else if (StartsIdent(FPos))
            Leaf.Value = ReadIdent("a value");
        else
            Fail("a value (an identifier or a quoted string) expected, found " +
                 this->Quoted(FPos));
        NoCase = CaseInsensitiveAttribute(Leaf.Name);
        const std::size_t AfterValue = FPos;
        SkipBlanks();
        // A flag is a token of its own: after a blank, a comment or the string's quote.
        if ((Quoted || FPos > AfterValue) && StartsIdent(FPos)) {
            const std::size_t FlagAt = FPos;
            const std::string Flag = ReadIdent("a flag");
            if (EqualsNoCase(Flag, "i")) {
                NoCase = true;
            } else if (EqualsNoCase(Flag, "s")) {
                NoCase = false;
            } else {
                FPos = FlagAt;
                Fail("unknown flag \"" + Flag + "\" (only i and s are known)");
            }
            SkipBlanks();
        }
    }
    if (FPos >= FText.size())
        Fail("\"]\" expected, found the end");
    if (FText[FPos] != ']')
        Fail("\"]\" expected, found " + Quoted(FPos));
    ++FPos;
    // A "/" or a blank ends an attribute's name, and a ">" its tag: no element has such a name.
    if (Leaf.Name.find_first_of("/> \t\n\f\r") != std::string::npos)
        Leaf.Test = TTest::Never;
    Leaf.Case = NoCase ? TCase::NoCase : TCase::Exact;
    if (Leaf.Test == TTest::Contains) {
        if (NoCase)
            for (char& C : Leaf.Value)
                C = Lower(C);
        Leaf.Border.assign(Leaf.Value.size(), 0);
        std::uint32_t K = 0;
        for (std::size_t I = 1; I < Leaf.Value.size(); ++I) {
            while (K > 0 && Leaf.Value[I] != Leaf.Value[K])
                K = Leaf.Border[K - 1];
            if (Leaf.Value[I] == Leaf.Value[K])
                ++K;
            Leaf.Border[I] = K;
        }
    }
    return Leaf;
}

void TSelectorReader::ReadNotStart() {
    const std::size_t Start = FPos;
    ++FPos; // ":"
    SkipComments();
    if (FPos < FText.size() && FText[FPos] == ':') {
        ++FPos;
        SkipComments();
        const std::string Name = StartsIdent(FPos) ? ReadIdent("a name") : std::string();
        FPos = Start;
        Fail("pseudo-element \"::" + Name + "\" is not supported");
    }
    if (!StartsIdent(FPos))
        Fail("a pseudo-class name expected after \":\", found " + Found());
    const std::string Name = ReadIdent("a pseudo-class name");
    if (!EqualsNoCase(Name, "not") || FPos >= FText.size() || FText[FPos] != '(') {
        FPos = Start;
        Fail("pseudo-class \":" + Name + "\" is not supported (only :not(...) is)");
    }
    ++FPos; // "("
}

// An identifier as CSS reads one: name bytes and escapes, a NUL as U+FFFD; What names it in the
// message when there is none.
std::string TSelectorReader::ReadIdent(const char* What) {
    if (!StartsIdent(FPos))
        Fail(std::string(What) + " expected, found " + Found());
    std::string Name;
    while (FPos < FText.size()) {
        const char C = FText[FPos];
        if (C == '\0') {
            Name += ReplacementCharacter;
            ++FPos;
        } else if (Is(C, scName)) {
            Name.push_back(C);
            ++FPos;
        } else if (ValidEscape(FPos)) {
            ReadEscape(Name);
        } else {
            break;
        }
    }
    return Name;
}

std::string TSelectorReader::ReadString() {
    const char Quote = FText[FPos];
    const std::size_t Start = FPos++;
    std::string Value;
    while (FPos < FText.size() && FText[FPos] != Quote) {
        const char C = FText[FPos];
        if (Is(C, scNewline)) {
            FPos = Start;
            Fail("a line break inside a quoted string");
        }
        if (C == '\\') {
            if (FPos + 1 < FText.size() && Is(FText[FPos + 1], scNewline)) {
                // An escaped line break (CR LF as one) continues the string.
                FPos +=
                    FText[FPos + 1] == '\r' && FPos + 2 < FText.size() && FText[FPos + 2] == '\n'
                        ? 3
                        : 2;
                continue;
            }
            if (FPos + 1 >= FText.size()) {
                ++FPos; // at the end, "\" escapes nothing
                break;
            }
            ReadEscape(Value);
        } else if (C == '\0') {
            Value += ReplacementCharacter;
            ++FPos;
        } else {
            Value.push_back(C);
            ++FPos;
        }
    }
    if (FPos >= FText.size()) {
        FPos = Start;
        Fail("the quoted string is not closed");
    }
    ++FPos;
    return Value;
}

// A valid escape: "\" and the escaped character, up to six hex digits (and one blank after them,
// CR LF as one) for a code point, written as UTF-8, or any other byte for itself; at the end of
// the text, and for a NUL, U+FFFD.
void TSelectorReader::ReadEscape(std::string& Out) {
    ++FPos; // "\"
    if (FPos >= FText.size() || FText[FPos] == '\0') {
        Out += ReplacementCharacter;
        FPos = std::min(FPos + 1, FText.size());
        return;
    }
    if (!Is(FText[FPos], scHex)) {
        Out.push_back(FText[FPos++]);
        return;
    }
    std::uint32_t Code = 0;
    for (int Digits = 0; Digits < 6 && FPos < FText.size() && Is(FText[FPos], scHex); ++Digits) {
        const char C = Lower(FText[FPos++]);
        Code = Code * 16 + static_cast<std::uint32_t>(C <= '9' ? C - '0' : C - 'a' + 10);
    }
    if (FPos < FText.size() && Is(FText[FPos], scBlank))
        FPos += FText[FPos] == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n' ? 2 : 1;
    if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        Code = 0xFFFD;
    if (Code < 0x80) {
        Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

// The message as what() shows it: control bytes and "\" written as escapes ("\n", "\x00", "\\"),
// so that a C string holds all of it.
std::string Shown(std::string_view Message) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Message.size());
    for (const char C : Message) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '\\')
            Out += "\\\\";
        else if (C == '\n')
            Out += "\\n";
        else if (C == '\r')
            Out += "\\r";
        else if (C == '\t')
            Out += "\\t";
        else if (U < 32 || U == 127)
            Out.append({'\\', 'x', Hex[U >> 4], Hex[U & 15]});
        else
            Out += C;
    }
    return Out;
}

} // namespace

ESelectorError::ESelectorError(std::string Msg, std::size_t Position)
    : vcl::Exception(std::move(Msg)), FPosition(Position), FShown(Shown(Message())) {}

const char* ESelectorError::what() const noexcept {
    return FShown.c_str();
}

struct TSelector::TList {
    std::string Text;
    std::vector<TLeaf> Program;
};

TSelector::TSelector(std::string_view Text) {
    auto List = std::make_shared<TList>();
    List->Text.assign(Text);
    List->Program = TSelectorReader(List->Text).ReadAll();
    FList = std::move(List);
}

bool TSelector::Matches(const TTagView& Tag) const {
    const std::string_view Name = Tag.Name();
    // Selectors describe elements, which start tags open: an end tag has nothing to match.
    if (!Name.empty() && Name.front() == '/')
        return false;
    const std::vector<TLeaf>& Program = FList->Program;
    const bool Quirks = Tag.QuirksMode();
    std::size_t At = 0;
    while (At < Program.size()) {
        const TLeaf& Leaf = Program[At];
        At = Holds(Leaf, Tag, Quirks) ? Leaf.OnTrue : Leaf.OnFalse;
    }
    return At == Accept;
}

const std::string& TSelector::Text() const noexcept {
    return FList->Text;
}

// ---- The adapters -----------------------------------------------------------------------------

std::optional<std::string_view> TParamsTagView::Attribute(std::string_view Name) const {
    // The first parameter of that name decides and later duplicates are ignored. The view returned
    // points into the item's own string, so it holds only while that item is unchanged.
    for (const TParamsArrayItem& Item : FParams)
        if (EqualsNoCase(Item.Name, Name))
            return std::string_view(Item.Value);
    return std::nullopt;
}

std::string_view THTMLTagView::Name() const {
    return FTag.Name();
}

std::optional<std::string_view> THTMLTagView::Attribute(std::string_view Name) const {
    // Get also takes the first parameter of that name and ignores case, so both adapters answer a
    // selector alike.
    return FTag.Get(Name);
}

bool THTMLTagView::QuirksMode() const {
    return FTag.QuirksMode();
}

} // namespace HTMLParser
