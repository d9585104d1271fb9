// Unit HTMLParser: the selector parser and matcher (Selector.h).
#include "Selector.h"
#include "Ascii.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace HTMLParser {

namespace {

// ---- Character classes of the selector grammar ------------------------------------------------

enum : std::uint8_t {
    scBlank = 1 << 0,     // space, TAB, LF, FF, CR: CSS whitespace
    scNameStart = 1 << 1, // a letter, "_" or a byte of 128 or more: may start an identifier
    scName = 1 << 2,      // those, digits and "-": may continue one
    scHex = 1 << 3,       // 0-9 a-f A-F: the digits of an escape
};

// Fills the table while compiling, and a byte can carry several classes at once: "a" gets
// scNameStart, scName and scHex, "7" gets scName and scHex, "z" no scHex.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> Classes{};
    for (unsigned char C : {' ', '\t', '\n', '\f', '\r'})
        Classes[C] |= scBlank;
    for (int C = 'a'; C <= 'z'; ++C)
        Classes[C] |= scNameStart | scName;
    for (int C = 'A'; C <= 'Z'; ++C)
        Classes[C] |= scNameStart | scName;
    // Every byte of a multi-byte UTF-8 character counts as a letter, so such names are read byte
    // by byte without being decoded.
    for (int C = 128; C < 256; ++C)
        Classes[C] |= scNameStart | scName;
    Classes['_'] |= scNameStart | scName;
    // A "-" only continues a name here; whether it may also begin one depends on the byte after
    // it, which StartsIdent looks at.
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

} // namespace

// ---- The parsed form --------------------------------------------------------------------------

namespace {

// The tests a part can make. "#id" and ".class" have no kind of their own: the reader turns them
// into Equals on "id" and Word on "class".
enum class TTest : std::uint8_t {
    Type,     // the tag name (Name; empty for "*")
    Exists,   // [a]
    Equals,   // [a=v], #id
    Word,     // [a~=v], .class
    Dash,     // [a|=v]
    Prefix,   // [a^=v]
    Suffix,   // [a$=v]
    Contains, // [a*=v]
    Not,      // :not(list)
};

// TPart and TCompound contain each other; a vector of a type not yet complete is allowed as a
// member, so this declaration is enough.
struct TCompound;

// One condition on a tag. Type uses Name alone, Not uses Inner alone, and the others look up the
// attribute Name, with Value and NoCase for those that compare. A default TPart is a Type with an
// empty Name, which is how "*" is stored.
struct TPart {
    TTest Test = TTest::Type;
    bool NoCase = false;
    std::string Name;
    std::string Value;
    std::vector<TCompound> Inner; // for Not
};

// Conditions that must all hold for the same tag. The reader puts a tag name or "*" first and
// never delivers a compound without parts.
struct TCompound {
    std::vector<TPart> Parts;
};

bool MatchesList(const std::vector<TCompound>& List, const TTagView& Tag);

bool MatchesPart(const TPart& Part, const TTagView& Tag) {
    if (Part.Test == TTest::Type)
        return Part.Name.empty() || EqualsNoCase(Tag.Name(), Part.Name);
    // Type and Not are settled before the lookup below, because a Not part has no attribute name.
    if (Part.Test == TTest::Not)
        return !MatchesList(Part.Inner, Tag);
    const std::optional<std::string_view> Found = Tag.Attribute(Part.Name);
    // A missing attribute fails every remaining test, so even [a=""] needs the attribute to be
    // there; only a :not() around it turns that into a match.
    if (!Found)
        return false;
    const std::string_view Value = *Found;
    const std::string_view Wanted = Part.Value;
    const bool NoCase = Part.NoCase;
    switch (Part.Test) {
    case TTest::Exists:
        return true;
    case TTest::Equals:
        return Equals(Value, Wanted, NoCase);
    case TTest::Word:
        return HasWord(Value, Wanted, NoCase);
    case TTest::Dash:
        // Matches the whole value or a beginning followed by "-": with "en" wanted, "en" and
        // "en-US" match and "english" does not. The size is compared first so that the index of
        // the "-" lies inside the value.
        return Equals(Value, Wanted, NoCase) ||
               (Value.size() > Wanted.size() && Value[Wanted.size()] == '-' &&
                Equals(Value.substr(0, Wanted.size()), Wanted, NoCase));
    case TTest::Prefix:
        // An empty Wanted is refused here and in the next two tests; otherwise it would match
        // every value, since each one begins with, ends with and contains the empty string.
        return !Wanted.empty() && Value.size() >= Wanted.size() &&
               Equals(Value.substr(0, Wanted.size()), Wanted, NoCase);
    case TTest::Suffix:
        return !Wanted.empty() && Value.size() >= Wanted.size() &&
               Equals(Value.substr(Value.size() - Wanted.size()), Wanted, NoCase);
    case TTest::Contains:
        if (Wanted.empty() || Value.size() < Wanted.size())
            return false;
        // Tries each place where Wanted still fits: with 5 bytes in Value and 2 in Wanted, At runs
        // from 0 to 3.
        for (std::size_t At = 0; At + Wanted.size() <= Value.size(); ++At)
            if (Equals(Value.substr(At, Wanted.size()), Wanted, NoCase))
                return true;
        return false;
    default:
        return false;
    }
}

// The list is an "or" of compounds and each compound an "and" of parts, both left at the first
// result that decides. An empty list matches nothing, while a compound without parts would match
// every tag, which is why ReadCompound refuses to return one.
bool MatchesList(const std::vector<TCompound>& List, const TTagView& Tag) {
    for (const TCompound& Compound : List) {
        bool All = true;
        for (const TPart& Part : Compound.Parts)
            if (!MatchesPart(Part, Tag)) {
                All = false;
                break;
            }
        if (All)
            return true;
    }
    return false;
}

// ---- The parser -------------------------------------------------------------------------------

// A recursive descent over the text; every fault raises ESelectorError at the byte it lies at.
class TSelectorReader {
public:
    // Only a view is kept, so the text must outlive the reader and stay unchanged while it is
    // read.
    explicit TSelectorReader(std::string_view Text) noexcept : FText(Text) {}

    std::vector<TCompound> ReadAll() {
        std::vector<TCompound> List = ReadList(false);
        if (FPos < FText.size())
            Fail(FText[FPos] == ')' ? "unbalanced \")\"" : What(FPos));
        return List;
    }

private:
    // A list up to the end of the text, or, Nested, up to the ")" of a :not(), which stays unread.
    std::vector<TCompound> ReadList(bool Nested) {
        std::vector<TCompound> List;
        for (;;) {
            SkipBlanks();
            // A compound is required at the start and after each comma, so an empty text, "a," and
            // "a,,b" all raise here.
            List.push_back(ReadCompound());
            // Remembered so that blanks before a comma or the end can be told from blanks between
            // two compounds.
            const std::size_t AfterCompound = FPos;
            SkipBlanks();
            if (FPos >= FText.size())
                return List;
            const char C = FText[FPos];
            if (C == ',') {
                ++FPos;
                continue;
            }
            if (Nested && C == ')')
                return List;
            // Blanks are already skipped, so "a>b" and "a > b" get the same message, at the
            // position of the sign.
            if (C == '>' || C == '+' || C == '~')
                Fail(std::string(C == '>'   ? "child combinator"
                                 : C == '+' ? "next-sibling combinator"
                                            : "subsequent-sibling combinator") +
                     " \"" + C + "\" is not supported (a selector matches one tag, not a tree)");
            // For "a b", AfterCompound is 1 and FPos is 2 at the "b"; FPos goes back to 1 so that
            // the error points at the blank, position 2. Without a blank, as in "a*", the byte is
            // merely unexpected.
            if (FPos > AfterCompound && StartsCompound(C)) {
                FPos = AfterCompound;
                Fail("descendant combinator (a blank between two selectors) is not supported (a "
                     "selector matches one tag, not a tree)");
            }
            Fail(What(FPos));
        }
    }

    // Only chooses between two error messages, so it may accept a byte, such as a lone "-", that
    // ReadCompound would then refuse.
    static bool StartsCompound(char C) noexcept {
        return Is(C, scNameStart) || C == '\\' || C == '-' || C == '*' || C == '#' || C == '.' ||
               C == '[' || C == ':';
    }

    // Reads an optional tag name or "*", then any number of "#", "." , "[" and ":" parts with no
    // blanks between them. "a.b#c[d]:not(e)" gives five parts, in that order.
    TCompound ReadCompound() {
        TCompound Compound;
        if (FPos < FText.size() && FText[FPos] == '*') {
            ++FPos;
            if (FPos < FText.size() && FText[FPos] == '|')
                Fail("namespaces (\"|\") are not supported");
            Compound.Parts.push_back(TPart{});
        } else if (FPos < FText.size() && StartsIdent(FPos)) {
            TPart Type;
            Type.Name = ReadIdent("a tag name");
            if (FPos < FText.size() && FText[FPos] == '|')
                Fail("namespaces (\"|\") are not supported");
            Compound.Parts.push_back(std::move(Type));
        }
        for (;;) {
            if (FPos >= FText.size())
                break;
            const char C = FText[FPos];
            if (C == '#') {
                ++FPos;
                TPart Id;
                Id.Test = TTest::Equals;
                Id.Name = "id";
                // ReadName, not ReadIdent, lets an id begin with a digit: "#1a" is read, whereas
                // ".1a" is refused below.
                Id.Value = ReadName("an id after \"#\"");
                Compound.Parts.push_back(std::move(Id));
            } else if (C == '.') {
                ++FPos;
                TPart Class;
                Class.Test = TTest::Word;
                Class.Name = "class";
                Class.Value = ReadIdent("a class name after \".\"");
                Compound.Parts.push_back(std::move(Class));
            } else if (C == '[') {
                Compound.Parts.push_back(ReadAttribute());
            } else if (C == ':') {
                Compound.Parts.push_back(ReadPseudo());
            } else {
                // What may follow a compound is for ReadList to judge, as it differs inside and
                // outside :not().
                break;
            }
        }
        if (Compound.Parts.empty())
            Fail(FPos >= FText.size() ? std::string("a selector expected, found the end")
                                      : "a selector expected, found " + Quoted(FPos));
        return Compound;
    }

    TPart ReadAttribute() {
        ++FPos; // "["
        SkipBlanks();
        TPart Part;
        // Stays Exists when "]" follows the name directly; an operator changes it.
        Part.Test = TTest::Exists;
        if (FPos < FText.size() && (FText[FPos] == '|' || FText[FPos] == '*'))
            Fail("namespaces (\"|\") are not supported");
        Part.Name = ReadIdent("an attribute name");
        // A "|" is part of the operator only when "=" comes next, so [a|=v] passes and [a|b] is
        // refused as a namespace.
        if (FPos < FText.size() && FText[FPos] == '|' &&
            (FPos + 1 >= FText.size() || FText[FPos + 1] != '='))
            Fail("namespaces (\"|\") are not supported");
        SkipBlanks();
        if (FPos >= FText.size())
            Fail("\"]\" expected, found the end");
        if (FText[FPos] != ']') {
            const char C = FText[FPos];
            static constexpr std::pair<char, TTest> Operators[] = {
                {'~', TTest::Word},   {'|', TTest::Dash},     {'^', TTest::Prefix},
                {'$', TTest::Suffix}, {'*', TTest::Contains},
            };
            if (C == '=') {
                Part.Test = TTest::Equals;
                ++FPos;
            } else {
                bool Known = false;
                // Both bytes of an operator must be present and adjacent; "~" alone, or "~ =",
                // leaves Known false.
                for (const auto& [Symbol, Test] : Operators)
                    if (C == Symbol && FPos + 1 < FText.size() && FText[FPos + 1] == '=') {
                        Part.Test = Test;
                        FPos += 2;
                        Known = true;
                        break;
                    }
                if (!Known)
                    Fail("an operator (=, ~=, |=, ^=, $=, *=) or \"]\" expected, found " +
                         Quoted(FPos));
            }
            SkipBlanks();
            if (FPos >= FText.size())
                Fail("a value expected, found the end");
            if (FText[FPos] == '"' || FText[FPos] == '\'')
                Part.Value = ReadString();
            else if (FText[FPos] == '\\' || Is(FText[FPos], scName))
                Part.Value = ReadName("a value"); // digits too: [width=100] reads as it looks
            else
                Fail("a value (a name or a quoted string) expected, found " + Quoted(FPos));
            const std::size_t AfterValue = FPos;
            SkipBlanks();
            // A flag is looked for only when at least one blank follows the value. In [a=v i] the
            // flag is "i", while [a=vi] has the value "vi".
            if (FPos < FText.size() && FPos > AfterValue && Is(FText[FPos], scNameStart)) {
                const std::size_t FlagAt = FPos;
                const std::string Flag = ReadIdent("a flag");
                // "i" makes the comparison ignore case; "s" is accepted and leaves NoCase false.
                if (EqualsNoCase(Flag, "i"))
                    Part.NoCase = true;
                else if (!EqualsNoCase(Flag, "s")) {
                    // ReadIdent has moved past the flag, so the position goes back for the message
                    // to point at its first byte.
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
        return Part;
    }

    TPart ReadPseudo() {
        // The errors about unsupported names go back to this ":" so that they point at the whole
        // construct and not behind it.
        const std::size_t Start = FPos;
        ++FPos; // ":"
        if (FPos < FText.size() && FText[FPos] == ':') {
            ++FPos;
            const std::string Name = StartsIdent(FPos) ? ReadIdent("a name") : std::string();
            FPos = Start;
            Fail("pseudo-element \"::" + Name + "\" is not supported");
        }
        if (FPos >= FText.size() || !StartsIdent(FPos))
            Fail(FPos >= FText.size()
                     ? "a pseudo-class name expected after \":\", found the end"
                     : "a pseudo-class name expected after \":\", found " + Quoted(FPos));
        const std::string Name = ReadIdent("a pseudo-class name");
        // The "(" must follow "not" directly: ":not" alone and ":not (a)" are both refused.
        if (!EqualsNoCase(Name, "not") || FPos >= FText.size() || FText[FPos] != '(') {
            FPos = Start;
            Fail("pseudo-class \":" + Name + "\" is not supported (only :not(...) is)");
        }
        ++FPos; // "("
        TPart Part;
        Part.Test = TTest::Not;
        // Reads a whole list, which may hold commas and further :not() parts, each level recursing
        // through ReadCompound. The part matches when no compound of the list does: :not(a,b)
        // takes any tag name but those two.
        Part.Inner = ReadList(true);
        // A nested list returns only at the end of the text or at its ")", so this one check tells
        // them apart.
        if (FPos >= FText.size())
            Fail("\")\" expected, found the end");
        ++FPos; // ")"
        return Part;
    }

    bool StartsIdent(std::size_t At) const noexcept {
        if (At >= FText.size())
            return false;
        // One leading "-" is passed over and the byte after it decides: "-a" and "--x" start an
        // identifier, "-1" and a lone "-" do not.
        if (FText[At] == '-')
            ++At;
        if (At >= FText.size())
            return false;
        // A backslash needs a byte after it to escape; the last test is reached with "-" only for
        // a second one.
        return Is(FText[At], scNameStart) || (FText[At] == '\\' && At + 1 < FText.size()) ||
               FText[At] == '-';
    }

    // An identifier; What names it in the message when there is none.
    std::string ReadIdent(const char* What) {
        if (!StartsIdent(FPos))
            Fail(std::string(What) + " expected, found " +
                 (FPos >= FText.size() ? std::string("the end") : Quoted(FPos)));
        return ReadName(What);
    }

    // The bytes of a name (an identifier that may start with a digit, as after "#").
    std::string ReadName(const char* What) {
        std::string Name;
        while (FPos < FText.size()) {
            const char C = FText[FPos];
            // An escape adds its character whatever its class, so "a\.b" gives the name "a.b"
            // where a plain "." would end it.
            if (C == '\\')
                ReadEscape(Name);
            else if (Is(C, scName))
                Name.push_back(FText[FPos++]);
            else
                break;
        }
        // Reached without a byte when nothing usable follows, as with "#" at the end or "# a".
        if (Name.empty())
            Fail(std::string(What) + " expected, found " +
                 (FPos >= FText.size() ? std::string("the end") : Quoted(FPos)));
        return Name;
    }

    std::string ReadString() {
        const char Quote = FText[FPos];
        // Keeps the place of the opening quote, where a broken or unclosed string is reported.
        const std::size_t Start = FPos++;
        std::string Value;
        while (FPos < FText.size() && FText[FPos] != Quote) {
            const char C = FText[FPos];
            if (C == '\n' || C == '\r' || C == '\f') {
                FPos = Start;
                Fail("a line break inside a quoted string");
            }
            if (C == '\\') {
                if (FPos + 1 < FText.size() &&
                    (FText[FPos + 1] == '\n' || FText[FPos + 1] == '\f')) {
                    // Both bytes are dropped and add nothing to the value; ReadEscape would have
                    // put the line break into it.
                    FPos += 2; // an escaped line break continues the string
                    continue;
                }
                ReadEscape(Value);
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

    // "\" and the escaped character: up to six hex digits (and one blank after them) for a code
    // point, written as UTF-8, or any other byte for itself.
    void ReadEscape(std::string& Out) {
        const std::size_t Start = FPos++;
        if (FPos >= FText.size()) {
            FPos = Start;
            Fail("\"\\\" at the end escapes nothing");
        }
        if (!Is(FText[FPos], scHex)) {
            // Takes one byte. For an escaped UTF-8 character that is its lead byte, and the
            // caller's loop copies the others as ordinary bytes.
            Out.push_back(FText[FPos++]);
            return;
        }
        std::uint32_t Code = 0;
        // Six digits give at most 0xFFFFFF, so Code cannot overflow. In "\31 23" the digits 3 and
        // 1 give 3 * 16 + 1 = 49, the character "1".
        for (int Digits = 0; Digits < 6 && FPos < FText.size() && Is(FText[FPos], scHex);
             ++Digits) {
            const char C = Lower(FText[FPos++]);
            Code = Code * 16 + static_cast<std::uint32_t>(C <= '9' ? C - '0' : C - 'a' + 10);
        }
        // One blank ends the escape and is dropped, which lets a digit follow: "\31 23" reads as
        // "123". A second blank is left for the caller.
        if (FPos < FText.size() && Is(FText[FPos], scBlank))
            ++FPos;
        // Zero, values past the last code point and surrogates have no valid UTF-8 form here and
        // become U+FFFD, the replacement character.
        if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
            Code = 0xFFFD;
        if (Code < 0x80) {
            Out.push_back(static_cast<char>(Code));
        } else if (Code < 0x800) {
            // Two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        } else if (Code < 0x10000) {
            // Three bytes, with the top 4 bits first: 0x20AC gives 0xE2, 0x82, 0xAC.
            Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        } else {
            // Four bytes, with the top 3 bits first: 0x1F600 gives 0xF0, 0x9F, 0x98, 0x80.
            Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        }
    }

    void SkipBlanks() noexcept {
        while (FPos < FText.size() && Is(FText[FPos], scBlank))
            ++FPos;
    }

    // At must lie inside the text, so callers handle the end first. Control bytes are given by
    // number, a TAB as "byte 9", to keep the message readable.
    std::string Quoted(std::size_t At) const {
        const char C = FText[At];
        if (static_cast<unsigned char>(C) < 32 || C == 127)
            return "byte " + std::to_string(static_cast<unsigned char>(C));
        return std::string("\"") + C + "\"";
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
};

} // namespace

// The text and what was read from it, kept together behind one pointer. The parts own their
// strings, so they do not depend on Text after the reading.
struct TSelector::TList {
    std::string Text;
    std::vector<TCompound> Compounds;
};

TSelector::TSelector(std::string_view Text) {
    auto List = std::make_shared<TList>();
    List->Text.assign(Text);
    // The reader looks at the stored copy, so the caller's Text need not outlive the constructor.
    // A fault raises ESelectorError before FList is set, and the half-built list is freed.
    List->Compounds = TSelectorReader(List->Text).ReadAll();
    FList = std::move(List);
}

bool TSelector::Matches(const TTagView& Tag) const {
    const std::string_view Name = Tag.Name();
    // Selectors describe elements, which start tags open: an end tag has nothing to match.
    if (!Name.empty() && Name.front() == '/')
        return false;
    // Without the test above, an end tag "/p" would match "*" and also :not(p), as its name
    // differs from "p".
    return MatchesList(FList->Compounds, Tag);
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

} // namespace HTMLParser
