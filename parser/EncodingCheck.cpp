/*
 * Decides whether a document is in an encoding that the byte-wise pass cannot read, and names that
 * encoding. One route takes the document's first bytes: byte order marks and UTF-16 patterns are
 * tested first, and only then does a forward scan look for a declaring meta tag. The other route
 * takes the attribute values of a meta tag that has already been parsed. Both end in a binary
 * search of one sorted label table, whose entry carries the name to refuse by, or an empty name
 * when the encoding can be read. A null entry means something else: no known encoding was named.
 */
#include "EncodingCheck.h"
#include "Ascii.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace HTMLParser::tshtml {

namespace {

// Both views refer to string literals, so an entry, and a Refused view handed on from it, stays
// valid for the whole run and never depends on the document's buffer.
struct TLabel {
    std::string_view Label;
    std::string_view Refused; // the encoding's name when the pass cannot read it, else empty
};

// Every label of the Encoding standard, in byte order.
constexpr TLabel Labels[] = {
    {"866", {}},
    {"ansi_x3.4-1968", {}},
    {"arabic", {}},
    {"ascii", {}},
    {"asmo-708", {}},
    {"big5", {}},
    {"big5-hkscs", {}},
    {"chinese", {}},
    {"cn-big5", {}},
    {"cp1250", {}},
    {"cp1251", {}},
    {"cp1252", {}},
    {"cp1253", {}},
    {"cp1254", {}},
    {"cp1255", {}},
    {"cp1256", {}},
    {"cp1257", {}},
    {"cp1258", {}},
    {"cp819", {}},
    {"cp866", {}},
    {"csbig5", {}},
    {"cseuckr", {}},
    {"cseucpkdfmtjapanese", {}},
    {"csgb2312", {}},
    {"csibm866", {}},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "ISO-2022-KR"},
    {"csiso58gb231280", {}},
    {"csiso88596e", {}},
    {"csiso88596i", {}},
    {"csiso88598e", {}},
    {"csiso88598i", {}},
    {"csisolatin1", {}},
    {"csisolatin2", {}},
    {"csisolatin3", {}},
    {"csisolatin4", {}},
    {"csisolatin5", {}},
    {"csisolatin6", {}},
    {"csisolatin9", {}},
    {"csisolatinarabic", {}},
    {"csisolatincyrillic", {}},
    {"csisolatingreek", {}},
    {"csisolatinhebrew", {}},
    {"cskoi8r", {}},
    {"csksc56011987", {}},
    {"csmacintosh", {}},
    {"csshiftjis", {}},
    {"csunicode", {}},
    {"cyrillic", {}},
    {"dos-874", {}},
    {"ecma-114", {}},
    {"ecma-118", {}},
    {"elot_928", {}},
    {"euc-jp", {}},
    {"euc-kr", {}},
    {"gb18030", {}},
    {"gb2312", {}},
    {"gb_2312", {}},
    {"gb_2312-80", {}},
    {"gbk", {}},
    {"greek", {}},
    {"greek8", {}},
    {"hebrew", {}},
    {"hz-gb-2312", "HZ-GB-2312"},
    {"ibm819", {}},
    {"ibm866", {}},
    {"iso-10646-ucs-2", {}},
    {"iso-2022-cn", "ISO-2022-CN"},
    {"iso-2022-cn-ext", "ISO-2022-CN-EXT"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "ISO-2022-KR"},
    {"iso-8859-1", {}},
    {"iso-8859-10", {}},
    {"iso-8859-11", {}},
    {"iso-8859-13", {}},
    {"iso-8859-14", {}},
    {"iso-8859-15", {}},
    {"iso-8859-16", {}},
    {"iso-8859-2", {}},
    {"iso-8859-3", {}},
    {"iso-8859-4", {}},
    {"iso-8859-5", {}},
    {"iso-8859-6", {}},
    {"iso-8859-6-e", {}},
    {"iso-8859-6-i", {}},
    {"iso-8859-7", {}},
    {"iso-8859-8", {}},
    {"iso-8859-8-e", {}},
    {"iso-8859-8-i", {}},
    {"iso-8859-9", {}},
    {"iso-ir-100", {}},
    {"iso-ir-101", {}},
    {"iso-ir-109", {}},
    {"iso-ir-110", {}},
    {"iso-ir-126", {}},
    {"iso-ir-127", {}},
    {"iso-ir-138", {}},
    {"iso-ir-144", {}},
    {"iso-ir-148", {}},
    {"iso-ir-149", {}},
    {"iso-ir-157", {}},
    {"iso-ir-58", {}},
    {"iso8859-1", {}},
    {"iso8859-10", {}},
    {"iso8859-11", {}},
    {"iso8859-13", {}},
    {"iso8859-14", {}},
    {"iso8859-15", {}},
    {"iso8859-2", {}},
    {"iso8859-3", {}},
    {"iso8859-4", {}},
    {"iso8859-5", {}},
    {"iso8859-6", {}},
    {"iso8859-7", {}},
    {"iso8859-8", {}},
    {"iso8859-9", {}},
    {"iso88591", {}},
    {"iso885910", {}},
    {"iso885911", {}},
    {"iso885913", {}},
    {"iso885914", {}},
    {"iso885915", {}},
    {"iso88592", {}},
    {"iso88593", {}},
    {"iso88594", {}},
    {"iso88595", {}},
    {"iso88596", {}},
    {"iso88597", {}},
    {"iso88598", {}},
    {"iso88599", {}},
    {"iso_8859-1", {}},
    {"iso_8859-15", {}},
    {"iso_8859-1:1987", {}},
    {"iso_8859-2", {}},
    {"iso_8859-2:1987", {}},
    {"iso_8859-3", {}},
    {"iso_8859-3:1988", {}},
    {"iso_8859-4", {}},
    {"iso_8859-4:1988", {}},
    {"iso_8859-5", {}},
    {"iso_8859-5:1988", {}},
    {"iso_8859-6", {}},
    {"iso_8859-6:1987", {}},
    {"iso_8859-7", {}},
    {"iso_8859-7:1987", {}},
    {"iso_8859-8", {}},
    {"iso_8859-8:1988", {}},
    {"iso_8859-9", {}},
    {"iso_8859-9:1989", {}},
    {"koi", {}},
    {"koi8", {}},
    {"koi8-r", {}},
    {"koi8-u", {}},
    {"koi8_r", {}},
    {"korean", {}},
    {"ks_c_5601-1987", {}},
    {"ks_c_5601-1989", {}},
    {"ksc5601", {}},
    {"ksc_5601", {}},
    {"l1", {}},
    {"l2", {}},
    {"l3", {}},
    {"l4", {}},
    {"l5", {}},
    {"l6", {}},
    {"l9", {}},
    {"latin1", {}},
    {"latin2", {}},
    {"latin3", {}},
    {"latin4", {}},
    {"latin5", {}},
    {"latin6", {}},
    {"logical", {}},
    {"mac", {}},
    {"macintosh", {}},
    {"ms_kanji", {}},
    {"replacement", "replacement"},
    {"shift-jis", {}},
    {"shift_jis", {}},
    {"sjis", {}},
    {"sun_eu_greek", {}},
    {"tis-620", {}},
    {"ucs-2", {}},
    {"unicode", {}},
    {"unicode-1-1-utf-8", {}},
    {"unicode20utf8", {}},
    {"unicodefeff", {}},
    {"unicodefffe", {}},
    {"us-ascii", {}},
    {"utf-16", {}},
    {"utf-16be", {}},
    {"utf-16le", {}},
    {"utf-8", {}},
    {"utf8", {}},
    {"visual", {}},
    {"windows-1250", {}},
    {"windows-1251", {}},
    {"windows-1252", {}},
    {"windows-1253", {}},
    {"windows-1254", {}},
    {"windows-1255", {}},
    {"windows-1256", {}},
    {"windows-1257", {}},
    {"windows-1258", {}},
    {"windows-31j", {}},
    {"windows-874", {}},
    {"windows-949", {}},
    {"x-cp1250", {}},
    {"x-cp1251", {}},
    {"x-cp1252", {}},
    {"x-cp1253", {}},
    {"x-cp1254", {}},
    {"x-cp1255", {}},
    {"x-cp1256", {}},
    {"x-cp1257", {}},
    {"x-cp1258", {}},
    {"x-euc-jp", {}},
    {"x-gbk", {}},
    {"x-mac-cyrillic", {}},
    {"x-mac-roman", {}},
    {"x-mac-ukrainian", {}},
    {"x-sjis", {}},
    {"x-unicode20utf8", {}},
    {"x-user-defined", {}},
    {"x-x-big5", {}},
};

// FindLabel's binary search relies on this order. The strict comparison rejects a repeated label
// as well as a misplaced one, and the assertion below turns either into a compile error. The order
// is by byte, not by number: "iso-8859-10" stands before "iso-8859-2", and "iso_8859-15" before
// "iso_8859-1:1987", since '5' is less than ':'.
constexpr bool SortedLabels() {
    for (std::size_t I = 1; I < std::size(Labels); ++I)
        if (!(Labels[I - 1].Label < Labels[I].Label))
            return false;
    return true;
}
static_assert(SortedLabels());

// A vertical tab is not in this set, so it counts as part of a label, name or value.
inline bool IsBlank(char C) noexcept {
    return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

using detail::Lower;

// The label's entry (blanks around it ignored, ASCII case ignored), or nullptr for no encoding.
const TLabel* FindLabel(std::string_view Text) noexcept {
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    // The longest label, "cseucpkdfmtjapanese", has 19 bytes, so a text over 32 can match nothing
    // and is turned away before the copy could overrun the buffer. A table entry longer than the
    // buffer would never be found.
    char Buffer[32];
    if (Text.empty() || Text.size() > sizeof Buffer)
        return nullptr;
    for (std::size_t I = 0; I < Text.size(); ++I)
        Buffer[I] = Lower(Text[I]);
    const std::string_view Key(Buffer, Text.size());
    const TLabel* It =
        std::lower_bound(std::begin(Labels), std::end(Labels), Key,
                         [](const TLabel& L, std::string_view K) { return L.Label < K; });
    // The search gives the first entry not below Key, which for an unknown label is merely its
    // neighbour: "latin7" lands on "logical". Only the equality test tells a hit from a miss.
    return It != std::end(Labels) && It->Label == Key ? It : nullptr;
}

// The standard's "extract a character encoding from a meta element", on a content value.
const TLabel* FromContent(std::string_view Value) noexcept {
    // P is where the next search starts. In "text/html; charset=iso-2022-jp" the word is found at
    // 11, P moves to the "=" at 18, and the label is the 11 bytes from 19 on.
    std::size_t P = 0;
    for (;;) {
        // "charset", ASCII case ignored.
        std::size_t At = std::string_view::npos;
        for (std::size_t I = P; I + 7 <= Value.size(); ++I) {
            bool Match = true;
            // Case is folded here because MetaDeclaration passes the content value as it got it;
            // the prescan's values are in lower case already.
            for (std::size_t J = 0; Match && J < 7; ++J)
                Match = Lower(Value[I + J]) == "charset"[J];
            if (Match) {
                At = I;
                break;
            }
        }
        if (At == std::string_view::npos)
            return nullptr;
        P = At + 7;
        while (P < Value.size() && IsBlank(Value[P]))
            ++P;
        // A "charset" without "=" is passed over, not taken as a failure: in "charset charset=gbk"
        // the second search starts at 8 and succeeds. P grows by at least 7 each round, so the
        // loop ends.
        if (P >= Value.size() || Value[P] != '=')
            continue; // looked for again from here
        ++P;
        while (P < Value.size() && IsBlank(Value[P]))
            ++P;
        if (P >= Value.size())
            return nullptr;
        if (Value[P] == '"' || Value[P] == '\'') {
            // The closing quote must be the same character as the opening one. Without it the
            // value names no encoding, rather than running to the end of the text.
            const std::size_t Close = Value.find(Value[P], P + 1);
            if (Close == std::string_view::npos)
                return nullptr;
            return FindLabel(Value.substr(P + 1, Close - P - 1));
        }
        // An unquoted label ends at a blank or ";", so "charset=gbk; x" gives "gbk". An empty
        // stretch, as in "charset=;", makes FindLabel return nullptr.
        std::size_t End = P;
        while (End < Value.size() && !IsBlank(Value[End]) && Value[End] != ';')
            ++End;
        return FindLabel(Value.substr(P, End - P));
    }
}

// The prescan over the first bytes: the standard's algorithm, whose every step stops at the end
// of what it may read.
class TPrescan {
public:
    // Keeps a view, not a copy, so the bytes must outlive the object. An object serves for one
    // Run, since the position is not set back.
    explicit TPrescan(std::string_view Head) noexcept : FHead(Head) {}
    // The entry of the declared encoding, nullptr when none is declared.
    const TLabel* Run();

private:
    // GetAttribute fills both strings in lower case, so they can be compared directly with
    // lower-case literals.
    struct TAttribute {
        std::string Name, Value;
    };
    bool At(std::size_t P) const noexcept { return P < FHead.size(); }
    // Does no bounds check: a call must follow a successful At for the same position.
    char Byte(std::size_t P) const noexcept { return FHead[P]; }
    // The standard's "get an attribute"; nullopt when there is none (or the text ends).
    std::optional<TAttribute> GetAttribute();
    // Reads a <meta> whose "<meta" and the byte after it were seen.
    std::optional<const TLabel*> Meta();

    std::string_view FHead;
    // Shared by Run, Meta and GetAttribute, each going on where the last one stopped. It only
    // moves forward, which is what makes the scan end.
    std::size_t FPos = 0;
};

// At the end of a tag this returns nullopt with the position still on the ">", which Run then
// steps over. If the text ends inside an attribute, the part read so far is dropped.
std::optional<TPrescan::TAttribute> TPrescan::GetAttribute() {
    while (At(FPos) && (IsBlank(Byte(FPos)) || Byte(FPos) == '/'))
        ++FPos;
    if (!At(FPos) || Byte(FPos) == '>')
        return std::nullopt;
    TAttribute A;
    for (;; ++FPos) {
        if (!At(FPos))
            return std::nullopt;
        const char C = Byte(FPos);
        // An "=" in first place belongs to the name, so "=x" is an attribute named "=x". A
        // returned name is therefore never empty.
        if (C == '=' && !A.Name.empty()) {
            ++FPos;
            break;
        }
        // Blanks may stand before the "=": "a = b" is one attribute, while "a b" returns "a" with
        // an empty value and leaves the position on "b".
        if (IsBlank(C)) {
            while (At(FPos) && IsBlank(Byte(FPos)))
                ++FPos;
            if (!At(FPos))
                return std::nullopt;
            if (Byte(FPos) != '=')
                return A;
            ++FPos;
            break;
        }
        // The "/" or ">" is left unread, so that the next call skips the slash or sees the tag's
        // end.
        if (C == '/' || C == '>')
            return A;
        A.Name += Lower(C);
    }
    while (At(FPos) && IsBlank(Byte(FPos)))
        ++FPos;
    if (!At(FPos))
        return std::nullopt;
    const char Quote = Byte(FPos);
    if (Quote == '"' || Quote == '\'') {
        for (++FPos;; ++FPos) {
            if (!At(FPos))
                return std::nullopt;
            if (Byte(FPos) == Quote) {
                ++FPos;
                return A;
            }
            A.Value += Lower(Byte(FPos));
        }
    }
    // As in "charset=>": the value is empty and the ">" stays for the next call.
    if (Quote == '>')
        return A;
    // Quote holds the value's first byte here but has not been consumed, so the loop reads it
    // again. A "/" is part of an unquoted value: "charset=utf-8/>" gives "utf-8/", which matches
    // no label.
    for (;; ++FPos) {
        if (!At(FPos))
            return std::nullopt;
        if (IsBlank(Byte(FPos)) || Byte(FPos) == '>')
            return A;
        A.Value += Lower(Byte(FPos));
    }
}

// Returns nullopt when this tag settles nothing and the scan should go on; a returned entry is
// never null.
std::optional<const TLabel*> TPrescan::Meta() {
    std::vector<std::string> Names; // an attribute named again is skipped
    bool GotPragma = false;
    int NeedPragma = -1; // -1 null, 0 false, 1 true
    const TLabel* Charset = nullptr;
    bool CharsetSet = false;
    while (const std::optional<TAttribute> A = GetAttribute()) {
        if (std::find(Names.begin(), Names.end(), A->Name) != Names.end())
            continue;
        Names.push_back(A->Name);
        if (A->Name == "http-equiv") {
            GotPragma = GotPragma || A->Value == "content-type";
        } else if (A->Name == "content") {
            // A charset attribute outranks content in either order: seen first it blocks this
            // branch, even with an unknown label, and seen later it overwrites the entry and drops
            // the need for http-equiv.
            if (!CharsetSet) {
                if (const TLabel* L = FromContent(A->Value)) {
                    Charset = L;
                    CharsetSet = true;
                    NeedPragma = 1;
                }
            }
        } else if (A->Name == "charset") {
            Charset = FindLabel(A->Value);
            CharsetSet = true;
            NeedPragma = 0;
        }
    }
    // The http-equiv test waits until the attributes are read, because http-equiv may come after
    // content. A tag is passed over when it declares nothing, when its content lacks the matching
    // http-equiv, or when its label is unknown.
    if (NeedPragma < 0 || (NeedPragma == 1 && !GotPragma) || !Charset)
        return std::nullopt;
    return Charset;
}

const TLabel* TPrescan::Run() {
    // Lit must be in lower case, as only the document's bytes are folded.
    auto StartsWithNoCase = [this](std::size_t P, std::string_view Lit) {
        if (P + Lit.size() > FHead.size())
            return false;
        for (std::size_t I = 0; I < Lit.size(); ++I)
            if (Lower(FHead[P + I]) != Lit[I])
                return false;
        return true;
    };
    auto IsLetter = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); };
    while (At(FPos)) {
        if (Byte(FPos) != '<') {
            ++FPos;
            continue;
        }
        // Must come before the general "<!" case, which would stop at the first ">" and so read a
        // meta tag inside a comment as a real one.
        if (StartsWithNoCase(FPos, "<!--")) {
            // To the first ">" that ends "-->", whose dashes may be those of "<!--".
            const std::size_t P = FHead.find("-->", FPos + 2);
            if (P == std::string_view::npos)
                return nullptr;
            FPos = P + 3;
            continue;
        }
        // The byte after the name is checked so that "<metadata" is treated as an ordinary tag.
        // The position is then set on that blank or slash, which GetAttribute skips.
        if (StartsWithNoCase(FPos, "<meta") && At(FPos + 5) &&
            (IsBlank(Byte(FPos + 5)) || Byte(FPos + 5) == '/')) {
            FPos += 5;
            if (const std::optional<const TLabel*> Found = Meta())
                return *Found;
            continue;
        }
        if (At(FPos + 1) && (IsLetter(Byte(FPos + 1)) ||
                             (Byte(FPos + 1) == '/' && At(FPos + 2) && IsLetter(Byte(FPos + 2))))) {
            // Another tag: its name, then its attributes, read and dropped.
            while (At(FPos) && !IsBlank(Byte(FPos)) && Byte(FPos) != '>')
                ++FPos;
            // Reading the attributes, instead of looking for the next ">", keeps a "<meta
            // charset=...>" inside a quoted value from being taken for a tag.
            while (GetAttribute()) {
            }
            ++FPos;
            continue;
        }
        // Doctypes, processing instructions and a "</" without a letter after it run to the next
        // ">", with quotes given no meaning. With no ">" left there is nothing more to scan.
        if (At(FPos + 1) &&
            (Byte(FPos + 1) == '!' || Byte(FPos + 1) == '/' || Byte(FPos + 1) == '?')) {
            const std::size_t Gt = FHead.find('>', FPos + 1);
            if (Gt == std::string_view::npos)
                return nullptr;
            FPos = Gt + 1;
            continue;
        }
        ++FPos;
    }
    return nullptr;
}

} // namespace

std::string_view RefusedEncoding(std::string_view Head) {
    auto Starts = [Head](std::string_view Bytes) {
        return Head.size() >= Bytes.size() && Head.substr(0, Bytes.size()) == Bytes;
    };
    using namespace std::string_view_literals;
    // A UTF-8 byte order mark settles the matter before the prescan, so a meta tag that names a
    // refused encoding has no effect after it.
    if (Starts("\xEF\xBB\xBF"sv))
        return {};
    // The sv suffix keeps the zero bytes in the pattern. As a plain literal it would end at the
    // first zero and leave just "<", which most HTML documents start with.
    if (Starts("\xFF\xFE"sv) || Starts("<\0?\0x\0"sv))
        return "UTF-16LE";
    if (Starts("\xFE\xFF"sv) || Starts("\0<\0?\0x"sv))
        return "UTF-16BE";
    const TLabel* Declared = TPrescan(Head).Run();
    return Declared ? Declared->Refused : std::string_view();
}

TMetaDeclaration MetaDeclaration(bool HasCharset, std::string_view Charset,
                                 std::string_view HttpEquiv, bool HasContent,
                                 std::string_view Content) {
    const TLabel* Label = HasCharset ? FindLabel(Charset) : nullptr;
    // An unknown charset label falls through to content here, unlike in TPrescan::Meta, where it
    // rules content out. The size test keeps the indexing below within HttpEquiv, and the
    // comparison is with the whole value, blanks not trimmed.
    if (!Label && HasContent && HttpEquiv.size() == 12) {
        bool Pragma = true;
        for (std::size_t I = 0; Pragma && I < 12; ++I)
            Pragma = Lower(HttpEquiv[I]) == "content-type"[I];
        if (Pragma)
            Label = FromContent(Content);
    }
    if (!Label)
        return {};
    // Refused may be empty here too, so a caller has to look at Declares to tell a readable
    // encoding from no declaration.
    return {true, Label->Refused};
}

// Encoding goes into the text as it is, so it should be a non-empty name, such as one taken from
// Refused.
std::string RefusedMessage(std::string_view Encoding) {
    return "The document is encoded in " + std::string(Encoding) +
           ", which tsHTML cannot read (it reads UTF-8 and the ASCII-compatible encodings)";
}

} // namespace HTMLParser::tshtml
