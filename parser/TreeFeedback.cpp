#include "TreeFeedback.h"
#include "Ascii.h"

#include "EncodingCheck.h"
#include "HTMLTag.h"
#include "ParserInternal.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace HTMLParser::tshtml {

namespace {

// The element names the rules below name, in byte order: a name's index is its Id.
enum : std::uint16_t {
    // The values are implicit, so this order must match Names entry by entry. Sorted checks the
    // strings alone and would not notice two enumerators swapped here; a new element goes into
    // both lists at the same place.
    kA,
    kAddress,
    kAnnotationXml,
    kApplet,
    kArea,
    kArticle,
    kAside,
    kB,
    kBase,
    kBasefont,
    kBgsound,
    kBig,
    kBlockquote,
    kBody,
    kBr,
    kButton,
    kCaption,
    kCenter,
    kCode,
    kCol,
    kColgroup,
    kDd,
    kDesc,
    kDetails,
    kDialog,
    kDir,
    kDiv,
    kDl,
    kDt,
    kEm,
    kEmbed,
    kFieldset,
    kFigcaption,
    kFigure,
    kFont,
    kFooter,
    kForeignobject,
    kForm,
    kFrame,
    kFrameset,
    kH1,
    kH2,
    kH3,
    kH4,
    kH5,
    kH6,
    kHead,
    kHeader,
    kHgroup,
    kHr,
    kHtml,
    kI,
    kIframe,
    kImage,
    kImg,
    kInput,
    kKeygen,
    kLi,
    kLink,
    kListing,
    kMain,
    kMalignmark,
    kMarquee,
    kMath,
    kMenu,
    kMeta,
    kMglyph,
    kMi,
    kMn,
    kMo,
    kMs,
    kMtext,
    kNav,
    kNobr,
    kNoembed,
    kNoframes,
    kNoscript,
    kObject,
    kOl,
    kOptgroup,
    kOption,
    kP,
    kParam,
    kPlaintext,
    kPre,
    kRb,
    kRp,
    kRt,
    kRtc,
    kRuby,
    kS,
    kScript,
    kSearch,
    kSection,
    kSelect,
    kSmall,
    kSource,
    kSpan,
    kStrike,
    kStrong,
    kStyle,
    kSub,
    kSummary,
    kSup,
    kSvg,
    kTable,
    kTbody,
    kTd,
    kTemplate,
    kTextarea,
    kTfoot,
    kTh,
    kThead,
    kTitle,
    kTr,
    kTrack,
    kTt,
    kU,
    kUl,
    kVar,
    kWbr,
    kXmp,
    // Must stay last: it is the size of the tables indexed by Id and, as NoId, the Id of an
    // unknown name.
    NameCount,
};

// Leaving out a string makes the last entry an empty view, which sorts before its neighbour, so
// the assertion on Sorted stops the build.
constexpr std::array<std::string_view, NameCount> Names = {
    "a",
    "address",
    "annotation-xml",
    "applet",
    "area",
    "article",
    "aside",
    "b",
    "base",
    "basefont",
    "bgsound",
    "big",
    "blockquote",
    "body",
    "br",
    "button",
    "caption",
    "center",
    "code",
    "col",
    "colgroup",
    "dd",
    "desc",
    "details",
    "dialog",
    "dir",
    "div",
    "dl",
    "dt",
    "em",
    "embed",
    "fieldset",
    "figcaption",
    "figure",
    "font",
    "footer",
    "foreignobject",
    "form",
    "frame",
    "frameset",
    "h1",
    "h2",
    "h3",
    "h4",
    "h5",
    "h6",
    "head",
    "header",
    "hgroup",
    "hr",
    "html",
    "i",
    "iframe",
    "image",
    "img",
    "input",
    "keygen",
    "li",
    "link",
    "listing",
    "main",
    "malignmark",
    "marquee",
    "math",
    "menu",
    "meta",
    "mglyph",
    "mi",
    "mn",
    "mo",
    "ms",
    "mtext",
    "nav",
    "nobr",
    "noembed",
    "noframes",
    "noscript",
    "object",
    "ol",
    "optgroup",
    "option",
    "p",
    "param",
    "plaintext",
    "pre",
    "rb",
    "rp",
    "rt",
    "rtc",
    "ruby",
    "s",
    "script",
    "search",
    "section",
    "select",
    "small",
    "source",
    "span",
    "strike",
    "strong",
    "style",
    "sub",
    "summary",
    "sup",
    "svg",
    "table",
    "tbody",
    "td",
    "template",
    "textarea",
    "tfoot",
    "th",
    "thead",
    "title",
    "tr",
    "track",
    "tt",
    "u",
    "ul",
    "var",
    "wbr",
    "xmp",
};

// One past the last Id. FOpen has a slot for it, so unknown elements can be counted without a
// test; the other tables here do not, so In and the name lookup have to keep it out.
constexpr std::uint16_t NoId = NameCount;

// Strict comparison, so a duplicate name fails as well as one out of order.
constexpr bool Sorted() {
    for (std::size_t I = 1; I < Names.size(); ++I)
        if (!(Names[I - 1] < Names[I]))
            return false;
    return true;
}
static_assert(Sorted());

// Turns a list of Ids into a table of flags, so that membership costs one load however long the
// list is. The flags start as false.
constexpr std::array<bool, NameCount> MakeSet(std::initializer_list<std::uint16_t> Ids) {
    std::array<bool, NameCount> Set{};
    for (const std::uint16_t Id : Ids)
        Set[Id] = true;
    return Set;
}

// The range test makes NoId a member of no set. Without it an unknown element would read one past
// the end of the table.
bool In(const std::array<bool, NameCount>& Set, std::uint16_t Id) noexcept {
    return Id < NameCount && Set[Id];
}

// The HTML elements of the standard's "special" category.
constexpr auto Special =
    MakeSet({kAddress,    kApplet,   kArea,   kArticle, kAside,     kBase,     kBasefont, kBgsound,
             kBlockquote, kBody,     kBr,     kButton,  kCaption,   kCenter,   kCol,      kColgroup,
             kDd,         kDetails,  kDir,    kDiv,     kDl,        kDt,       kEmbed,    kFieldset,
             kFigcaption, kFigure,   kFooter, kForm,    kFrame,     kFrameset, kH1,       kH2,
             kH3,         kH4,       kH5,     kH6,      kHead,      kHeader,   kHgroup,   kHr,
             kHtml,       kIframe,   kImg,    kInput,   kKeygen,    kLi,       kLink,     kListing,
             kMain,       kMarquee,  kMenu,   kMeta,    kNav,       kNoembed,  kNoframes, kNoscript,
             kObject,     kOl,       kP,      kParam,   kPlaintext, kPre,      kScript,   kSearch,
             kSection,    kSelect,   kSource, kStyle,   kSummary,   kTable,    kTbody,    kTd,
             kTemplate,   kTextarea, kTfoot,  kTh,      kThead,     kTitle,    kTr,       kTrack,
             kUl,         kWbr,      kXmp});
// Elements that enter the list of active formatting elements. Pop notes their closing so that
// Reconstruct can reopen them, and EndInBody sends their end tags to AdoptionAgency.
constexpr auto Formatting =
    MakeSet({kA, kB, kBig, kCode, kEm, kFont, kI, kNobr, kS, kSmall, kStrike, kStrong, kTt, kU});
// Start tags that leave foreign content (font only with color, face or size).
constexpr auto Breakout = MakeSet(
    {kB,     kBig,   kBlockquote, kBody,   kBr,   kCenter, kCode,  kDd, kDiv,  kDl,   kDt,
     kEm,    kEmbed, kH1,         kH2,     kH3,   kH4,     kH5,    kH6, kHead, kHr,   kI,
     kImg,   kLi,    kListing,    kMenu,   kMeta, kNobr,   kOl,    kP,  kPre,  kRuby, kS,
     kSmall, kSpan,  kStrong,     kStrike, kSub,  kSup,    kTable, kTt, kU,    kUl,   kVar});
// Start tags that close an open p first.
constexpr auto ClosesP = MakeSet(
    {kAddress, kArticle,  kAside,      kBlockquote, kCenter,  kDetails, kDialog, kDir,  kDiv,
     kDl,      kFieldset, kFigcaption, kFigure,     kFooter,  kHeader,  kHgroup, kMain, kMenu,
     kNav,     kOl,       kP,          kSearch,     kSection, kSummary, kUl});
// End tags that pop to their element when it is in scope.
constexpr auto BlockEnd = MakeSet(
    {kAddress, kArticle, kAside,    kBlockquote, kButton, kCenter, kDetails, kDialog,  kDir,
     kDiv,     kDl,      kFieldset, kFigcaption, kFigure, kFooter, kHeader,  kHgroup,  kListing,
     kMain,    kMenu,    kNav,      kOl,         kPre,    kSearch, kSection, kSummary, kUl});
constexpr auto Void =
    MakeSet({kArea, kBase, kBasefont, kBgsound, kBr, kCol, kEmbed, kFrame, kHr, kImg, kImage,
             kInput, kKeygen, kLink, kMeta, kParam, kSource, kTrack, kWbr});
// Elements whose end tags may be left out; GenerateImpliedEndTags pops them from the top of the
// stack.
constexpr auto Implied = MakeSet({kDd, kDt, kLi, kOptgroup, kOption, kP, kRb, kRp, kRt, kRtc});
// The six levels act as one group: InScope takes kH1 to mean any of them.
constexpr auto Headings = MakeSet({kH1, kH2, kH3, kH4, kH5, kH6});
// The table element itself is not in the set, because in a cell or a caption it nests where these
// close something. Callers that want it too test kTable beside the set.
constexpr auto TableParts =
    MakeSet({kCaption, kCol, kColgroup, kTbody, kTd, kTfoot, kTh, kThead, kTr});
// MathML elements whose content follows the HTML rules, apart from mglyph and malignmark start
// tags. They also bound scopes, through IsSpecial.
constexpr auto MathText = MakeSet({kMi, kMo, kMn, kMs, kMtext});

// How the body's rules take a start or end tag of each name (the last entry for names the table
// does not know) when nothing open changes their handling: in the body, outside tables, with an
// HTML current node. Each class does what the general rules do there and nothing else; General
// leaves the tag to them.
enum TBodyStart : std::uint8_t {
    sGeneral,
    sIgnore,     // no element: dropped, or read by other modes only
    sVoid,       // reopens the formatting elements, ends frameset-ok, pushes nothing
    sFormatting, // reopens, pushes, lists
    sA,          // as sFormatting when no a is listed since the last marker
    sPush,       // reopens, pushes
    sClosePPush, // closes a p in button scope, pushes
};
enum TBodyEnd : std::uint8_t {
    eGeneral,
    eIgnore,     // body, html: nothing
    eTop,        // pops the current node when it is the element: its scope holds it
    eFormatting, // the adoption agency's first steps when the current node is the element
    eOther,      // any other end tag: pops the current node when it is the element
};
// The names StartInBody and EndInBody name a case of their own for.
constexpr auto StartCases = MakeSet(
    {kMeta,    kHtml,     kHead,     kBase,     kBasefont, kBgsound,   kLink,   kParam,    kSource,
     kTrack,   kCaption,  kCol,      kColgroup, kFrame,    kTbody,     kTd,     kTfoot,    kTh,
     kThead,   kTr,       kBody,     kFrameset, kTitle,    kNoscript,  kStyle,  kNoframes, kNoembed,
     kScript,  kTemplate, kH1,       kH2,       kH3,       kH4,        kH5,     kH6,       kPre,
     kListing, kForm,     kLi,       kDd,       kDt,       kPlaintext, kButton, kA,        kNobr,
     kB,       kBig,      kCode,     kEm,       kFont,     kI,         kS,      kSmall,    kStrike,
     kStrong,  kTt,       kU,        kApplet,   kMarquee,  kObject,    kTable,  kArea,     kBr,
     kEmbed,   kImg,      kImage,    kKeygen,   kWbr,      kInput,     kHr,     kTextarea, kXmp,
     kIframe,  kSelect,   kOptgroup, kOption,   kRb,       kRtc,       kRp,     kRt,       kMath,
     kSvg});
constexpr auto EndCases = MakeSet({kTemplate, kBody, kHtml, kForm, kP, kLi, kDd, kDt, kH1, kH2, kH3,
                                   kH4, kH5, kH6, kApplet, kMarquee, kObject, kBr});
constexpr std::array<TBodyStart, NameCount + 1> MakeBodyStarts() {
    std::array<TBodyStart, NameCount + 1> Starts{};
    for (std::uint16_t Id = 0; Id < NameCount; ++Id) {
        if (!StartCases[Id])
            Starts[Id] = ClosesP[Id] ? sClosePPush : sPush;
        else if (Formatting[Id] && Id != kA && Id != kNobr)
            Starts[Id] = sFormatting;
    }
    for (const std::uint16_t Id :
         {kHtml, kHead, kBase, kBasefont, kBgsound, kLink, kParam, kSource, kTrack, kCaption, kCol,
          kColgroup, kFrame, kTbody, kTd, kTfoot, kTh, kThead, kTr})
        Starts[Id] = sIgnore;
    for (const std::uint16_t Id : {kArea, kBr, kEmbed, kImg, kImage, kKeygen, kWbr})
        Starts[Id] = sVoid;
    Starts[kA] = sA;
    Starts[NameCount] = sPush;
    return Starts;
}
constexpr auto BodyStarts = MakeBodyStarts();
constexpr std::array<TBodyEnd, NameCount + 1> MakeBodyEnds() {
    std::array<TBodyEnd, NameCount + 1> Ends{};
    for (std::uint16_t Id = 0; Id < NameCount; ++Id) {
        if (EndCases[Id])
            continue;
        if (BlockEnd[Id])
            Ends[Id] = eTop;
        else if (Formatting[Id])
            Ends[Id] = eFormatting;
        else if (Id != kSelect)
            Ends[Id] = eOther;
    }
    for (const std::uint16_t Id : {kP, kLi, kDd, kDt, kH1, kH2, kH3, kH4, kH5, kH6})
        Ends[Id] = eTop;
    Ends[kBody] = Ends[kHtml] = eIgnore;
    Ends[NameCount] = eOther;
    return Ends;
}
constexpr auto BodyEnds = MakeBodyEnds();

// What an open element is to the rules that walk the stack, by namespace and name: a boundary of
// the default scope, special, and special but not address, div or p (a list item start tag's walk
// ends there).
// fForeign marks every foreign element, fByName an HTML element of a known name (linked on its
// name's chain, not its slot's): the stack's bookkeeping reads one byte for an element.
// fUp, in a tree's own copy of the table alone, marks every entry once the tree keeps the links
// up (TTreeFeedback::FUp).
enum : std::uint8_t {
    fBoundary = 1,
    fSpecial = 2,
    fItemStop = 4,
    fForeign = 8,
    fByName = 16,
    fUp = 32,
};
// The kinds that have a part in the side stacks.
constexpr std::uint8_t fSides = fBoundary | fSpecial | fItemStop | fForeign;
constexpr std::array<std::array<std::uint8_t, NameCount + 1>, 3> MakeKinds() {
    std::array<std::array<std::uint8_t, NameCount + 1>, 3> Kinds{};
    for (std::uint16_t Id = 0; Id < NameCount; ++Id)
        if (Special[Id])
            Kinds[0][Id] =
                Id == kAddress || Id == kDiv || Id == kP ? fSpecial : fSpecial | fItemStop;
    for (const std::uint16_t Id :
         {kApplet, kCaption, kHtml, kTable, kTd, kTh, kMarquee, kObject, kTemplate})
        Kinds[0][Id] |= fBoundary;
    // Foreign elements: the special ones are scope boundaries too.
    for (const std::uint16_t Id : {kForeignobject, kDesc, kTitle})
        Kinds[1][Id] = fBoundary | fSpecial | fItemStop;
    for (const std::uint16_t Id : {kMi, kMo, kMn, kMs, kMtext, kAnnotationXml})
        Kinds[2][Id] = fBoundary | fSpecial | fItemStop;
    for (std::uint16_t Id = 0; Id <= NameCount; ++Id) {
        if (Id < NameCount)
            Kinds[0][Id] |= fByName;
        Kinds[1][Id] |= fForeign;
        Kinds[2][Id] |= fForeign;
    }
    return Kinds;
}
constexpr auto Kinds = MakeKinds();

using detail::Lower;

// Lowers A alone, so Want must already be in lower case or a letter in it can never match.
bool EqualsNoCase(std::string_view A, std::string_view Want) noexcept {
    if (A.size() != Want.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Want[I])
            return false;
    return true;
}

// The value of the first attribute named Name (ASCII case ignored), if there is one.
std::optional<std::string_view> Attribute(const TAttributes& Items, std::string_view Name) {
    // The first match wins: in HTML a repeated attribute is dropped in favour of the earlier one.
    for (std::size_t I = 0; I < Items.Count(); ++I)
        if (EqualsNoCase(Items.Name(I), Name))
            return Items.Value(I);
    return std::nullopt;
}

// A value as the browser reads it, for the few values the tree reads whole: numeric character
// references to ASCII characters are decoded (named ones are left as written).
std::string DecodeASCII(std::string_view Value) {
    std::string Out;
    for (std::size_t I = 0; I < Value.size(); ++I) {
        char C = Value[I];
        if (C == '&' && I + 2 < Value.size() && Value[I + 1] == '#') {
            std::size_t K = I + 2;
            const bool Hex = K < Value.size() && (Value[K] == 'x' || Value[K] == 'X');
            K += Hex;
            unsigned Code = 0;
            const std::size_t Digits = K;
            for (; K < Value.size() && Code < 0x110000; ++K) {
                const char D = Lower(Value[K]);
                if (D >= '0' && D <= '9')
                    Code = Code * (Hex ? 16 : 10) + static_cast<unsigned>(D - '0');
                else if (Hex && D >= 'a' && D <= 'f')
                    Code = Code * 16 + static_cast<unsigned>(D - 'a' + 10);
                else
                    break;
            }
            if (K > Digits && Code > 0 && Code < 128) {
                C = static_cast<char>(Code);
                I = K < Value.size() && Value[K] == ';' ? K : K - 1;
            }
        }
        Out += C;
    }
    return Out;
}

// A value as the browser reads it, ASCII case ignored, is Want (in lower case).
bool ValueIs(std::string_view Value, std::string_view Want) {
    return Value.size() >= Want.size() && EqualsNoCase(DecodeASCII(Value), Want);
}

// Hashes byte by byte, lowering as it goes, so DIV and div agree. It serves names too long for the
// two-word form and the attribute names in AddFormatting.
constexpr std::uint64_t HashLower(std::string_view Name) noexcept {
    std::uint64_t H = 14695981039346656037ull;
    for (const char C : Name) {
        H ^= static_cast<unsigned char>(Lower(C));
        H *= 1099511628211ull;
    }
    return H;
}

// A name of up to 16 bytes is hashed as two little-endian words, lowered eight bytes at a time
// (one pass over the name's bytes per tag is what the tables cost otherwise); a longer one by
// HashLower. NameHash and MakeName give the same hash for the same name.
constexpr std::uint64_t LowerWord(std::uint64_t W) noexcept {
    // Multiplying Ones by a byte value puts that value into all eight bytes, so one addition tests
    // eight characters.
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t High = 0x8080808080808080ull;
    const std::uint64_t Low7 = W & ~High;
    // A byte's high bit: set in AtLeast when its low 7 bits are >= 'A', in Above when > 'Z' (no
    // sum carries into the next byte); bytes with their high bit set are not letters.
    const std::uint64_t AtLeast = Low7 + Ones * (0x80u - 'A');
    // The added value is 37 per byte: 'Z' is 90 and gives 127, bit clear; the next character gives
    // 128, bit set.
    const std::uint64_t Above = Low7 + Ones * (0x7fu - 'Z');
    // A byte is a capital when its AtLeast bit is set, its Above bit is clear and its own high bit
    // is clear. The surviving 0x80 shifted right by two is 0x20, the ASCII case bit. For 'Q',
    // 0x51, the sums are 0x90 and 0x76, so 0x20 is added and gives 0x71, 'q'.
    return W | (((AtLeast & ~Above) & ~W & High) >> 2);
}
// Size is mixed in because the words are padded with zeros: a name and the same name with a NUL at
// its end have equal words and differ in length alone. For names of up to eight bytes W1 is zero
// and its product drops out.
constexpr std::uint64_t BlockHash(std::uint64_t W0, std::uint64_t W1, std::size_t Size) noexcept {
    // Two multiplications mix every byte into the high bits, which pick the slot.
    return (W0 + Size) * 0x9e3779b97f4a7c15ull ^ W1 * 0xc2b2ae3d27d4eb4full;
}
// The first sixteen bytes of a name: W0 has bytes 0 to 7 and W1 bytes 8 to 15, the earliest in the
// lowest position, with unused bytes zero.
struct TNameWords {
    std::uint64_t W0 = 0, W1 = 0;
};
// Builds the words by shifts, so it can run at compile time and does not depend on the machine's
// byte order. "svg" gives 0x677673: s lowest, then v, then g.
constexpr TNameWords WordsOf(std::string_view Name) noexcept {
    TNameWords W;
    for (std::size_t I = 0; I < Name.size() && I < 16; ++I)
        (I < 8 ? W.W0 : W.W1) |= std::uint64_t{static_cast<unsigned char>(Name[I])}
                                 << (8 * (I % 8));
    W.W0 = LowerWord(W.W0);
    W.W1 = LowerWord(W.W1);
    return W;
}
// Fills the tables and names the elements the table rules insert themselves. It has to agree with
// MakeName bit for bit, or lookups would miss their slots.
constexpr std::uint64_t NameHash(std::string_view Name) noexcept {
    if (Name.size() > 16)
        return HashLower(Name);
    const TNameWords W = WordsOf(Name);
    return BlockHash(W.W0, W.W1, Name.size());
}

constexpr std::array<std::uint64_t, NameCount> MakeNameHashes() {
    std::array<std::uint64_t, NameCount> Hashes{};
    for (std::uint16_t Id = 0; Id < NameCount; ++Id)
        Hashes[Id] = NameHash(Names[Id]);
    return Hashes;
}
constexpr std::array<std::uint64_t, NameCount> NameHashes = MakeNameHashes();
// The known names' words (every known name has at most 16 bytes).
constexpr std::array<TNameWords, NameCount> MakeNameWords() {
    std::array<TNameWords, NameCount> Words{};
    for (std::uint16_t Id = 0; Id < NameCount; ++Id)
        Words[Id] = WordsOf(Names[Id]);
    return Words;
}
constexpr std::array<TNameWords, NameCount> NameWords = MakeNameWords();
constexpr bool ShortNames() {
    for (const std::string_view Name : Names)
        if (Name.size() > 16)
            return false;
    return true;
}
static_assert(ShortNames());

// The known names by a perfect hash of their lower-case words: every known name has a slot of
// its own, so a name is looked up with one multiplication, one slot and one comparison of its
// words, no probe. The multiplier is the first of a fixed sequence under which no two known
// names share a slot.
constexpr unsigned DirectBits = 12;
constexpr std::uint64_t DirectKey(std::uint64_t W0, std::uint64_t W1) noexcept {
    return W0 ^ (W1 << 1 | W1 >> 63);
}
constexpr std::size_t DirectSlot(std::uint64_t W0, std::uint64_t W1, std::uint64_t M) noexcept {
    return static_cast<std::size_t>((DirectKey(W0, W1) * M) >> (64 - DirectBits));
}
using TDirect = std::array<std::uint8_t, std::size_t{1} << DirectBits>;
static_assert(NameCount < 255, "a slot holds an Id in a byte, 255 for none");
constexpr std::uint8_t NoSlot = 255;
// The table under multiplier M, or an empty optional when two names share a slot.
constexpr std::optional<TDirect> MakeDirect(std::uint64_t M) {
    TDirect Slots{};
    for (std::uint8_t& Slot : Slots)
        Slot = NoSlot;
    for (std::uint16_t Id = 0; Id < NameCount; ++Id) {
        std::uint8_t& Slot = Slots[DirectSlot(NameWords[Id].W0, NameWords[Id].W1, M)];
        if (Slot != NoSlot)
            return std::nullopt;
        Slot = static_cast<std::uint8_t>(Id);
    }
    return Slots;
}
constexpr std::uint64_t FindMultiplier() {
    std::uint64_t M = 0x9e3779b97f4a7c15ull;
    for (int Try = 0; Try < 1000; ++Try, M += 0x2545f4914f6cdd1eull)
        if (MakeDirect(M | 1))
            return M | 1;
    return 0;
}
constexpr std::uint64_t DirectMultiplier = FindMultiplier();
static_assert(DirectMultiplier != 0, "no multiplier gives every known name a slot of its own");
constexpr TDirect DirectIds = *MakeDirect(DirectMultiplier);

// The first Size (at most 16) bytes at P as two little-endian words, zero above them: loads that
// may overlap, no call and no loop.
inline TNameWords LoadWords(const char* P, std::size_t Size) noexcept {
    TNameWords W;
    if (Size >= 8) {
        std::memcpy(&W.W0, P, 8);
        if (Size > 8) {
            // The bytes from 8 on are the last Size - 8 of the word that ends the name.
            std::memcpy(&W.W1, P + Size - 8, 8);
            W.W1 >>= 8 * (16 - Size);
        }
    } else if (Size >= 4) {
        std::uint32_t Head, Tail;
        std::memcpy(&Head, P, 4);
        std::memcpy(&Tail, P + Size - 4, 4);
        W.W0 = Head | (std::uint64_t{Tail} >> (8 * (8 - Size))) << 32;
    } else if (Size > 0) {
        // The first, middle and last byte: all of a name of one to three bytes.
        const auto Byte = [P](std::size_t I) {
            return std::uint64_t{static_cast<unsigned char>(P[I])};
        };
        W.W0 = Byte(0) | Byte(Size / 2) << (8 * (Size / 2)) | Byte(Size - 1) << (8 * (Size - 1));
    }
    return W;
}

// A hash of a name, ASCII case ignored, equal to NameHash's.
inline std::uint64_t NameHashFast(std::string_view Name) noexcept {
    if (Name.size() > 16)
        return HashLower(Name);
    const TNameWords W = LoadWords(Name.data(), Name.size());
    return BlockHash(LowerWord(W.W0), LowerWord(W.W1), Name.size());
}

// A hash of a value as written, eight bytes a step.
inline std::uint64_t ValueHash(std::string_view Value) noexcept {
    std::uint64_t H = (Value.size() + 1) * 0x9e3779b97f4a7c15ull;
    const char* P = Value.data();
    std::size_t Left = Value.size();
    for (; Left > 16; P += 16, Left -= 16) {
        std::uint64_t A, B;
        std::memcpy(&A, P, 8);
        std::memcpy(&B, P + 8, 8);
        H = (H ^ A) * 0xbf58476d1ce4e5b9ull ^ B * 0x94d049bb133111ebull;
        H ^= H >> 29;
    }
    const TNameWords W = LoadWords(P, Left);
    H = (H ^ W.W0) * 0xbf58476d1ce4e5b9ull ^ W.W1 * 0x94d049bb133111ebull;
    return H ^ H >> 31;
}

} // namespace

TTreeFeedback::TTreeFeedback(TFail Fail, bool Scripting)
    : FFail(std::move(Fail)), FScripting(Scripting) {
    static_assert(sizeof(FKinds) == sizeof(Kinds));
    std::memcpy(FKinds.data(), Kinds.data(), sizeof(Kinds));
    static_assert(KnownNames == NameCount && DeadId == NameCount + 1);
    FTop.fill(-1);
    FListTop.fill(-1);
    FSlots.assign(std::size_t{1} << (64 - FSlotShift), -1);
    FKeyTop.assign(std::size_t{1} << (64 - FKeyShift), -1);
    // Room for what most pages hold at once, so that a page costs an allocation or two.
    FStack.reserve(64);
    FActive.reserve(32);
}

TTreeFeedback::TName TTreeFeedback::MakeName(std::string_view Name) const noexcept {
    // NOTE: asked for every tag: the name is read as two words (loads that may overlap, no
    // call), lowered, and looked up in the direct table; only a name it does not know is hashed.
    const std::size_t Size = Name.size();
    if (Size > 16)
        return {NoId, HashLower(Name)};
    const TNameWords Words = LoadWords(Name.data(), Size);
    std::uint64_t W0 = LowerWord(Words.W0), W1 = Words.W1;
    if (W1)
        W1 = LowerWord(W1);
    const std::uint8_t Id = DirectIds[DirectSlot(W0, W1, DirectMultiplier)];
    if (Id != NoSlot && NameWords[Id].W0 == W0 && NameWords[Id].W1 == W1 &&
        Names[Id].size() == Size)
        return {Id, NameHashes[Id]};
    return {NoId, BlockHash(W0, W1, Size)};
}

// Looks at the current node alone. Inside an SVG foreignObject this is still true until an HTML
// element is pushed there, because the integration point itself belongs to SVG.
bool TTreeFeedback::InForeign() const noexcept {
    return !FStack.empty() && FStack.back().Ns != nsHTML;
}

// CDATA sections exist in foreign content only; elsewhere the same characters start a comment.
bool TTreeFeedback::CDataAllowed() const noexcept {
    return InForeign() && FMode != mFrameset;
}

bool TTreeFeedback::HasTemplate() const noexcept {
    return FTop[kTemplate] >= 0;
}

bool TTreeFeedback::TEntry::ByName() const noexcept {
    return Kinds[Ns][Id] & fByName;
}

std::int32_t TTreeFeedback::TopHTML() const noexcept {
    if (FStack.empty())
        return -1;
    if (FStack.back().Ns == nsHTML)
        return static_cast<std::int32_t>(FStack.size() - 1);
    return FForeignRuns.back() - 1;
}

void TTreeFeedback::Attach(std::size_t I) {
    TEntry& E = FStack[I];
    const auto At = static_cast<std::int32_t>(I);
    const std::uint8_t Kind = FKinds[E.Ns][E.Id];
    std::int32_t& Top = Kind & fByName ? FTop[E.Id] : FSlots[StackSlot(E.Hash())];
    E.Prev = Top;
    Top = At;
    // Last, so that the common entry, of no such kind, costs no call and no saved register.
    if (Kind & (fSides | fUp))
        AttachSides(I, Kind);
}

void TTreeFeedback::AttachSides(std::size_t I, std::uint8_t Kind) {
    const auto At = static_cast<std::int32_t>(I);
    if (Kind & fBoundary)
        FBoundaries.push_back(At);
    if (Kind & fSpecial)
        FSpecials.push_back(At);
    if (Kind & fItemStop)
        FItemStops.push_back(At);
    if ((Kind & fForeign) && (I == 0 || FStack[I - 1].Ns == nsHTML))
        FForeignRuns.push_back(At);
    // Last and out of line, so that a tree without the links up saves no register for them.
    if (Kind & fUp)
        AttachUp(I);
}

void TTreeFeedback::AttachUp(std::size_t I) {
    if (I >= FUp.size())
        FUp.resize(std::max(2 * FUp.size(), I + 1), -1);
    FUp[I] = -1;
    if (FStack[I].Prev >= 0)
        FUp[static_cast<std::size_t>(FStack[I].Prev)] = static_cast<std::int32_t>(I);
}

void TTreeFeedback::Detach(std::size_t I) noexcept {
    // NOTE: I is the topmost entry of its chain and of the side stacks: entries go from the top
    // down.
    const TEntry& E = FStack[I];
    const auto At = static_cast<std::int32_t>(I);
    // NOTE: the link up of the entry below is left as it is: a chain's top has none, and one is
    // asked for only of an entry with a chain's entry above it.
    const std::uint8_t Kind = Kinds[E.Ns][E.Id];
    if (Kind & fSides) {
        if (Kind & fBoundary)
            FBoundaries.pop_back();
        if (Kind & fSpecial)
            FSpecials.pop_back();
        if (Kind & fItemStop)
            FItemStops.pop_back();
        if ((Kind & fForeign) && FForeignRuns.back() == At)
            FForeignRuns.pop_back();
    }
    assert(SideTop(FBoundaries) < At && SideTop(FSpecials) < At && SideTop(FItemStops) < At &&
           SideTop(FForeignRuns) < At);
    (Kind & fByName ? FTop[E.Id] : FSlots[StackSlot(E.Hash())]) = E.Prev;
}

void TTreeFeedback::ListAttach(std::size_t I) noexcept {
    TFormat& F = FActive[I];
    if (F.Dead())
        return;
    F.PrevSame = FListTop[F.Id];
    F.NextSame = -1;
    if (F.PrevSame >= 0)
        FActive[static_cast<std::size_t>(F.PrevSame)].NextSame = static_cast<std::int32_t>(I);
    FListTop[F.Id] = static_cast<std::int32_t>(I);
    if (F.Serial != 0) {
        std::int32_t& Slot = FKeyTop[KeySlot(F)];
        F.PrevKey = Slot;
        Slot = static_cast<std::int32_t>(I);
    }
}

void TTreeFeedback::ListDetach(std::size_t I) noexcept {
    const TFormat& F = FActive[I];
    if (F.Dead())
        return;
    FListTop[F.Id] = F.PrevSame;
    if (F.PrevSame >= 0)
        FActive[static_cast<std::size_t>(F.PrevSame)].NextSame = -1;
    if (F.Serial != 0)
        FKeyTop[KeySlot(F)] = F.PrevKey;
}

void TTreeFeedback::Rehash(std::size_t Entries) {
    while (Entries > 2 * (std::size_t{1} << (64 - FSlotShift)))
        --FSlotShift;
    FSlots.assign(std::size_t{1} << (64 - FSlotShift), -1);
    for (std::size_t I = 0; I < FStack.size(); ++I)
        if (!FStack[I].ByName()) {
            std::int32_t& Slot = FSlots[StackSlot(FStack[I].Hash())];
            FStack[I].Prev = Slot;
            Slot = static_cast<std::int32_t>(I);
        }
    if (!FUp.empty())
        LinkUp();
}

void TTreeFeedback::LinkUp() {
    FUp.assign(std::max(FStack.capacity(), std::size_t{1}), -1);
    for (std::size_t I = 0; I < FStack.size(); ++I)
        if (FStack[I].Prev >= 0)
            FUp[static_cast<std::size_t>(FStack[I].Prev)] = static_cast<std::int32_t>(I);
    for (auto& Space : FKinds)
        for (std::uint8_t& Kind : Space)
            Kind |= fUp;
}

void TTreeFeedback::RehashKeys(std::size_t Entries) {
    while (Entries > 2 * (std::size_t{1} << (64 - FKeyShift)))
        --FKeyShift;
    FKeyTop.assign(std::size_t{1} << (64 - FKeyShift), -1);
    for (std::size_t I = 0; I < FActive.size(); ++I)
        if (FActive[I].Serial != 0 && !FActive[I].Dead()) {
            std::int32_t& Slot = FKeyTop[KeySlot(FActive[I])];
            FActive[I].PrevKey = Slot;
            Slot = static_cast<std::int32_t>(I);
        }
}

std::int32_t TTreeFeedback::TopNamed(const TName& N, std::int32_t Above,
                                     bool HTMLOnly) const noexcept {
    // A known name's HTML elements are on its chain, every other entry on its slot's.
    std::int32_t Found = N.Id != NoId && FTop[N.Id] > Above ? FTop[N.Id] : -1;
    if (N.Id == NoId || !HTMLOnly) {
        // NOTE: the slot's entries above Above and Found are looked at; other names share a
        // slot only by chance (see FSlots).
        for (std::int32_t I = FSlots[StackSlot(N.Hash)]; I > std::max(Above, Found);
             I = FStack[static_cast<std::size_t>(I)].Prev) {
            const TEntry& E = FStack[static_cast<std::size_t>(I)];
            if (Same(E, N) && (!HTMLOnly || E.Ns == nsHTML)) {
                Found = I;
                break;
            }
        }
    }
    assert(Found == TopNamedByWalk(N, Above, HTMLOnly));
    return Found;
}

std::int32_t TTreeFeedback::ListedSinceMarker(std::uint16_t Id) const noexcept {
    const std::int32_t Found = FListTop[Id] > FListTop[NoId] ? FListTop[Id] : -1;
    assert(Found == ListedSinceMarkerByWalk(Id));
    return Found;
}

#ifndef NDEBUG
std::int32_t TTreeFeedback::TopNamedByWalk(const TName& N, std::int32_t Above,
                                           bool HTMLOnly) const noexcept {
    for (std::size_t I = FStack.size(); I-- > 0 && static_cast<std::int32_t>(I) > Above;)
        if (Same(FStack[I], N) && (!HTMLOnly || FStack[I].Ns == nsHTML))
            return static_cast<std::int32_t>(I);
    return -1;
}

std::int32_t TTreeFeedback::ThirdAlikeByWalk(const TFormat& New) const noexcept {
    std::size_t Same = 0;
    for (std::size_t I = FActive.size(); I-- > 0 && FActive[I].Serial != 0;)
        if (!FActive[I].Dead() && FActive[I].Id == New.Id && FActive[I].Hash == New.Hash &&
            FActive[I].Attrs == New.Attrs && ++Same == 3)
            return static_cast<std::int32_t>(I);
    return -1;
}

std::int32_t TTreeFeedback::ListedSinceMarkerByWalk(std::uint16_t Id) const noexcept {
    for (std::size_t I = FActive.size(); I-- > 0 && FActive[I].Serial != 0;)
        if (FActive[I].Id == Id)
            return static_cast<std::int32_t>(I);
    return -1;
}
#endif

void TTreeFeedback::Pop() noexcept {
    const TEntry& Top = FStack.back();
    if (Top.Listed >= 0)
        FActive[static_cast<std::size_t>(Top.Listed)].At = -1;
    Detach(FStack.size() - 1);
    const struct {
        std::uint16_t Id;
        TNs Ns;
    } E{Top.Id, Top.Ns};
    FStack.pop_back();
    if (E.Ns != nsHTML)
        return;
    if (In(Formatting, E.Id))
        FPending = true; // it may be reopened
    // The elements whose end clears the list of active formatting elements to their marker.
    switch (E.Id) {
    case kTd:
    case kTh:
    case kCaption:
    case kTemplate:
    case kApplet:
    case kMarquee:
    case kObject:
        while (!FActive.empty() && FActive.back().Serial != 0)
            ListErase(FActive.size() - 1);
        if (!FActive.empty())
            ListErase(FActive.size() - 1);
        break;
    default:
        break;
    }
}

void TTreeFeedback::Link(std::size_t StackAt, std::size_t ListAt) noexcept {
    FStack[StackAt].Listed = static_cast<std::int32_t>(ListAt);
    FActive[ListAt].At = static_cast<std::int32_t>(StackAt);
}

void TTreeFeedback::StackErase(std::size_t I) noexcept {
    if (FStack[I].Listed >= 0)
        FActive[static_cast<std::size_t>(FStack[I].Listed)].At = -1;
    for (std::size_t J = FStack.size(); J-- > I;)
        Detach(J);
    FStack.erase(FStack.begin() + static_cast<std::ptrdiff_t>(I));
    for (std::size_t J = I; J < FStack.size(); ++J) {
        Attach(J);
        if (FStack[J].Listed >= 0)
            FActive[static_cast<std::size_t>(FStack[J].Listed)].At = static_cast<std::int32_t>(J);
    }
}

void TTreeFeedback::StackInsert(std::size_t I, const TEntry& E) {
    GrowSlots(FStack.size() + 1);
    for (std::size_t J = FStack.size(); J-- > I;)
        Detach(J);
    FStack.insert(FStack.begin() + static_cast<std::ptrdiff_t>(I), E);
    for (std::size_t J = I; J < FStack.size(); ++J) {
        Attach(J);
        if (FStack[J].Listed >= 0)
            FActive[static_cast<std::size_t>(FStack[J].Listed)].At = static_cast<std::int32_t>(J);
    }
}

void TTreeFeedback::StackRotate(std::size_t First, std::size_t Last) {
    // Each chain with entries here is linked again through them in their new order, between the
    // entry of the chain below them (Below) and the one above (Above, -1: the chain's top).
    struct TChain {
        std::int32_t* Top;
        std::int32_t Topmost, Below, Above;
    };
    std::array<TChain, 5> Chains;
    std::size_t Count = 0;
    const auto ChainOf = [this](const TEntry& E) {
        return Kinds[E.Ns][E.Id] & fByName ? &FTop[E.Id] : &FSlots[StackSlot(E.Hash())];
    };
    assert(Last - First < Chains.size());
    const auto Find = [&Chains](const std::int32_t* Top) -> TChain& {
        std::size_t C = 0;
        while (Chains[C].Top != Top)
            ++C;
        return Chains[C];
    };
    std::size_t Open = 0; // chains whose entry above is not yet known
    for (std::size_t Q = Last + 1; Q-- > First;) {
        const TEntry& E = FStack[Q];
        assert(E.Ns == nsHTML);
        std::int32_t* Top = ChainOf(E);
        std::size_t C = 0;
        while (C < Count && Chains[C].Top != Top)
            ++C;
        if (C == Count) {
            const bool Above = *Top > static_cast<std::int32_t>(Last);
            Chains[Count++] = {Top, static_cast<std::int32_t>(Q), -1, Above ? -2 : -1};
            Open += Above ? 1 : 0;
        }
        Chains[C].Below = E.Prev;
    }
    assert(Count <= Chains.size());
    if (Open > 0 && FUp.empty()) {
        // NOTE: the next entry of a chain is most often near: a few entries are looked at for
        // it; past them the links up are made, once, and kept.
        const std::size_t Near = std::min(FStack.size(), Last + 1 + 16);
        for (std::size_t Q = Last + 1; Q < Near && Open > 0; ++Q) {
            const std::int32_t P = FStack[Q].Prev;
            if (P >= static_cast<std::int32_t>(First) && P <= static_cast<std::int32_t>(Last)) {
                Find(ChainOf(FStack[Q])).Above = static_cast<std::int32_t>(Q);
                --Open;
            }
        }
        if (Open > 0)
            LinkUp();
    }
    if (!FUp.empty())
        for (std::size_t C = 0; C < Count; ++C)
            if (Chains[C].Above == -2)
                Chains[C].Above = FUp[static_cast<std::size_t>(Chains[C].Topmost)];
    std::rotate(FStack.begin() + static_cast<std::ptrdiff_t>(First),
                FStack.begin() + static_cast<std::ptrdiff_t>(First + 1),
                FStack.begin() + static_cast<std::ptrdiff_t>(Last + 1));
    for (std::size_t Q = First; Q <= Last; ++Q) {
        TEntry& E = FStack[Q];
        TChain& C = Find(ChainOf(E));
        E.Prev = C.Below;
        if (!FUp.empty() && C.Below >= 0)
            FUp[static_cast<std::size_t>(C.Below)] = static_cast<std::int32_t>(Q);
        C.Below = static_cast<std::int32_t>(Q);
        if (E.Listed >= 0)
            FActive[static_cast<std::size_t>(E.Listed)].At = static_cast<std::int32_t>(Q);
    }
    for (std::size_t C = 0; C < Count; ++C) {
        const TChain& Chain = Chains[C];
        assert(Chain.Above != -2);
        if (!FUp.empty())
            FUp[static_cast<std::size_t>(Chain.Below)] = Chain.Above;
        if (Chain.Above >= 0)
            FStack[static_cast<std::size_t>(Chain.Above)].Prev = Chain.Below;
        else
            *Chain.Top = Chain.Below;
    }
    // The side stacks hold as many of the entries here as before, at their new places.
    const auto Renumber = [this, First, Last](TSide& Side, std::uint8_t Kind) {
        std::int32_t* At = Side.From(static_cast<std::int32_t>(First));
        for (std::size_t Q = First; Q <= Last; ++Q)
            if (Kinds[nsHTML][FStack[Q].Id] & Kind)
                *At++ = static_cast<std::int32_t>(Q);
    };
    Renumber(FBoundaries, fBoundary);
    Renumber(FSpecials, fSpecial);
    Renumber(FItemStops, fItemStop);
}

void TTreeFeedback::ListErase(std::size_t I) noexcept {
#ifdef QUILLKIT_TREE_SHADOW
    if (FGeneral) {
        ListEraseByRelink(I);
        return;
    }
#endif
    // NOTE: the entries above I move down a place: each index above I that a link, a chain's
    // top or an open element holds goes down by one, and the link to I takes I's own. One step
    // an entry, no chain walked: the Noah's Ark clause erases an entry below all the others of
    // its kind, under a list that only the markers bound.
    const TFormat& F = FActive[I];
    const auto Gone = static_cast<std::int32_t>(I);
    if (F.At >= 0)
        FStack[static_cast<std::size_t>(F.At)].Listed = -1;
    const std::int32_t SamePrev = F.PrevSame, KeyPrev = F.PrevKey;
    if (F.Dead()) {
        --FDead;
    } else {
        if (FListTop[F.Id] == Gone)
            FListTop[F.Id] = SamePrev;
        if (SamePrev >= 0)
            FActive[static_cast<std::size_t>(SamePrev)].NextSame =
                F.NextSame >= 0 ? F.NextSame - 1 : -1;
        if (F.Serial != 0) {
            std::int32_t& Top = FKeyTop[KeySlot(F)];
            if (Top == Gone)
                Top = KeyPrev;
        }
    }
    for (std::size_t J = I + 1; J < FActive.size(); ++J) {
        TFormat& E = FActive[J];
        if (E.Dead())
            continue;
        const auto At = static_cast<std::int32_t>(J);
        if (E.PrevSame == Gone)
            E.PrevSame = SamePrev;
        else if (E.PrevSame > Gone)
            --E.PrevSame;
        else if (E.PrevSame >= 0)
            FActive[static_cast<std::size_t>(E.PrevSame)].NextSame = At - 1;
        if (E.NextSame > Gone)
            --E.NextSame;
        if (FListTop[E.Id] == At)
            FListTop[E.Id] = At - 1;
        if (E.Serial != 0) {
            if (E.PrevKey == Gone)
                E.PrevKey = KeyPrev;
            else if (E.PrevKey > Gone)
                --E.PrevKey;
            std::int32_t& Top = FKeyTop[KeySlot(E)];
            if (Top == At)
                Top = At - 1;
        }
        if (E.At >= 0)
            FStack[static_cast<std::size_t>(E.At)].Listed = At - 1;
    }
    FActive.erase(FActive.begin() + static_cast<std::ptrdiff_t>(I));
}

void TTreeFeedback::ListTrim() noexcept {
    while (!FActive.empty() && FActive.back().Dead()) {
        FActive.pop_back();
        --FDead;
    }
}

void TTreeFeedback::ListKill(std::size_t I) noexcept {
    TFormat& F = FActive[I];
    const auto Gone = static_cast<std::int32_t>(I);
    if (F.At >= 0)
        FStack[static_cast<std::size_t>(F.At)].Listed = -1;
    // Off its name's chain, both ways linked.
    if (F.NextSame >= 0)
        FActive[static_cast<std::size_t>(F.NextSame)].PrevSame = F.PrevSame;
    else
        FListTop[F.Id] = F.PrevSame;
    if (F.PrevSame >= 0)
        FActive[static_cast<std::size_t>(F.PrevSame)].NextSame = F.NextSame;
    // Off its key slot's chain. NOTE: the walk passes the entries of the slot above it: the
    // clause drops the earliest of three alike since the last marker, so they are the two others
    // and what shares the slot by chance.
    std::int32_t* Link = &FKeyTop[KeySlot(F)];
    while (*Link != Gone)
        Link = &FActive[static_cast<std::size_t>(*Link)].PrevKey;
    *Link = F.PrevKey;
    F.Id = DeadId;
    F.At = -1;
    F.PrevSame = F.NextSame = F.PrevKey = -1;
    ++FDead;
    ListTrim();
    if (FDead >= 16 && FDead * 8 >= FActive.size())
        ListCompact();
}

void TTreeFeedback::ListCompact() noexcept {
    // Every link, top and open element's entry moves to the entry's new place.
    std::vector<std::int32_t> To(FActive.size(), -1);
    std::size_t Live = 0;
    for (std::size_t I = 0; I < FActive.size(); ++I)
        if (!FActive[I].Dead())
            To[I] = static_cast<std::int32_t>(Live++);
    const auto Map = [&To](std::int32_t& Index) {
        if (Index >= 0)
            Index = To[static_cast<std::size_t>(Index)];
    };
    for (std::size_t I = 0; I < FActive.size(); ++I) {
        TFormat& F = FActive[I];
        if (F.Dead())
            continue;
        Map(F.PrevSame);
        Map(F.NextSame);
        Map(F.PrevKey);
        if (F.At >= 0)
            FStack[static_cast<std::size_t>(F.At)].Listed = To[I];
        FActive[static_cast<std::size_t>(To[I])] = F;
    }
    FActive.resize(Live);
    FDead = 0;
    for (std::int32_t& Top : FListTop)
        Map(Top);
    for (std::int32_t& Top : FKeyTop)
        Map(Top);
}

#ifdef QUILLKIT_TREE_SHADOW
// ListErase as it was, every entry above detached and attached again: the shadow trees use it.
void TTreeFeedback::ListEraseByRelink(std::size_t I) noexcept {
    const TFormat& F = FActive[I];
    if (F.At >= 0)
        FStack[static_cast<std::size_t>(F.At)].Listed = -1;
    for (std::size_t J = FActive.size(); J-- > I;)
        ListDetach(J);
    if (F.Dead())
        --FDead;
    FActive.erase(FActive.begin() + static_cast<std::ptrdiff_t>(I));
    for (std::size_t J = I; J < FActive.size(); ++J) {
        ListAttach(J);
        if (FActive[J].At >= 0)
            FStack[static_cast<std::size_t>(FActive[J].At)].Listed = static_cast<std::int32_t>(J);
    }
}
#endif

void TTreeFeedback::ListInsert(std::size_t I, const TFormat& F) {
    static_assert(sizeof(TFormat) == 40, "the list is what a page of formatting elements costs");
    if (FActive.size() - FDead >= MaxDepth)
        FFail(std::string(TooDeep) + " (more than " + std::to_string(MaxDepth) + " open)");
    GrowKeys(FActive.size() - FDead + 1);
    for (std::size_t J = FActive.size(); J-- > I;)
        ListDetach(J);
    FActive.insert(FActive.begin() + static_cast<std::ptrdiff_t>(I), F);
    for (std::size_t J = I; J < FActive.size(); ++J) {
        ListAttach(J);
        if (FActive[J].At >= 0)
            FStack[static_cast<std::size_t>(FActive[J].At)].Listed = static_cast<std::int32_t>(J);
    }
}

void TTreeFeedback::ListPush(const TFormat& F) {
    ListInsert(FActive.size(), F);
}

void TTreeFeedback::Marker() {
    ListPush({0, -1, NoId, -1, 0});
}

void TTreeFeedback::AddFormatting(const TAttributes& Items) {
    // The element just pushed. Three of the same name and attributes since the last marker
    // are enough: the earliest goes (the standard's "Noah's Ark" clause).
    const TEntry& E = FStack.back();
    // NOTE: the attributes as a set: a hash of each name with its value, of the first item of
    // each name alone, combined so that their order does not count.
    // Names compare without case on both sides: "X" repeats "x", and a browser keeps the first.
    std::uint64_t Attrs = 0;
    const std::size_t Count = Items.Count();
    const auto Add = [&](std::size_t I) {
        Attrs ^= NameHashFast(Items.Name(I)) * 31 + ValueHash(Items.Value(I));
    };
    if (Count <= 32) {
        // NOTE: each name read once (a view's reader may convert it each time it is asked).
        // (Left uninitialised: a tag has mostly an item or two.)
        const char* SeenAt[32];
        std::size_t SeenSize[32];
        for (std::size_t I = 0; I < Count; ++I) {
            const std::string_view Name = Items.Name(I);
            SeenAt[I] = Name.data();
            SeenSize[I] = Name.size();
            if (Name == "/")
                continue;
            bool First = true;
            for (std::size_t Earlier = 0; First && Earlier < I; ++Earlier)
                First = !detail::EqualsNoCase({SeenAt[Earlier], SeenSize[Earlier]}, Name);
            if (First)
                Attrs ^= NameHashFast(Name) * 31 + ValueHash(Items.Value(I));
        }
    } else {
        // NOTE: a tag of many items finds each name's first among the items of its name's hash,
        // sorted, so that a formatting element of thousands of attributes costs n log n, not n².
        // Reserved for the named items alone: a tag of "/" separators needs no room, so one item a
        // byte costs no more than its record.
        std::size_t Named = 0;
        for (std::size_t I = 0; I < Count; ++I)
            Named += Items.Name(I) != "/";
        std::vector<std::pair<std::uint64_t, std::size_t>> Keys;
        Keys.reserve(Named);
        for (std::size_t I = 0; I < Count; ++I)
            if (Items.Name(I) != "/")
                Keys.emplace_back(NameHashFast(Items.Name(I)), I);
        std::sort(Keys.begin(), Keys.end());
        for (std::size_t K = 0, End = 0; K < Keys.size(); K = End) {
            for (End = K; End < Keys.size() && Keys[End].first == Keys[K].first;)
                ++End;
            for (std::size_t J = K; J < End; ++J) {
                bool First = true;
                for (std::size_t L = K; First && L < J; ++L)
                    First = !detail::EqualsNoCase(Items.Name(Keys[L].second),
                                                  Items.Name(Keys[J].second));
                if (First)
                    Add(Keys[J].second);
            }
        }
    }
    const TFormat New{++FSerial, static_cast<std::int32_t>(FStack.size() - 1), E.Id, -1, E.Hash(),
                      Attrs};
    // NOTE: never more than three of a kind are listed, so the third found from the end is the
    // earliest. The walk goes down the elements of the new one's key slot after the last marker:
    // others share the slot only by chance (see FSlots).
    std::int32_t Third = -1;
    std::size_t Same = 0;
    for (std::int32_t I = FKeyTop[KeySlot(New)]; I > FListTop[NoId];
         I = FActive[static_cast<std::size_t>(I)].PrevKey) {
        const TFormat& F = FActive[static_cast<std::size_t>(I)];
        if (F.Id == E.Id && F.Hash == E.Hash() && F.Attrs == Attrs && ++Same == 3) {
            Third = I;
            break;
        }
    }
    assert(Third == ThirdAlikeByWalk(New));
    if (Third >= 0) {
#ifdef QUILLKIT_TREE_SHADOW
        if (FGeneral)
            ListErase(static_cast<std::size_t>(Third));
        else
#endif
            ListKill(static_cast<std::size_t>(Third));
    }
    ListPush(New);
    FStack.back().Listed = static_cast<std::int32_t>(FActive.size() - 1);
}

void TTreeFeedback::Reconstruct() {
    // NOTE: asked before most start tags; only a formatting element popped since the last time
    // can have left the stack. Each entry knows whether it is open: the walk back goes over the
    // entries it reopens and one more.
    if (!FPending)
        return;
    FPending = false;
    ListTrim();
    if (FActive.empty() || FActive.back().Serial == 0 || FActive.back().At >= 0)
        return;
    std::size_t I = FActive.size() - 1;
    while (I > 0 && FActive[I - 1].Serial != 0 && FActive[I - 1].At < 0)
        --I;
    for (; I < FActive.size(); ++I) {
        if (FActive[I].Dead())
            continue;
        Push({FActive[I].Id, FActive[I].Hash}, nsHTML, false);
        FActive[I].Serial = ++FSerial;
        Link(FStack.size() - 1, I);
    }
}

// The element at Index goes too. Popping one at a time, instead of shrinking the stack at once,
// keeps the counts and markers right.
void TTreeFeedback::PopTo(std::size_t Index) noexcept {
    while (FStack.size() > Index)
        Pop();
}

bool TTreeFeedback::IsSpecial(const TEntry& E) noexcept {
    return Kinds[E.Ns][E.Id] & fSpecial;
}

bool TTreeFeedback::IsScopeBoundary(const TEntry& E) noexcept {
    return Kinds[E.Ns][E.Id] & fBoundary;
}

int TTreeFeedback::InScope(std::uint16_t Id, int Scope) const noexcept {
    const std::int32_t Top =
        Id == kH1 ? std::max({FTop[kH1], FTop[kH2], FTop[kH3], FTop[kH4], FTop[kH5], FTop[kH6]})
                  : FTop[Id];
    if (Top < 0)
        return -1;
    // The element is in scope when no boundary of the scope is open above it (the element
    // itself may be one).
    std::int32_t Bound = -1;
    switch (Scope) {
    case 0:
        Bound = SideTop(FBoundaries);
        break;
    case 1:
        Bound = std::max(SideTop(FBoundaries), FTop[kButton]);
        break;
    case 2:
        Bound = std::max({SideTop(FBoundaries), FTop[kOl], FTop[kUl]});
        break;
    case 3:
        Bound = std::max({FTop[kHtml], FTop[kTable], FTop[kTemplate]});
        break;
    default:
        // Select scope: everything but optgroup and option bounds it. NOTE: the walk is short:
        // the rules that ask for it put no more than an optgroup and an option above a select.
        Bound = static_cast<std::int32_t>(FStack.size()) - 1;
        while (Bound > Top && (Is(FStack[static_cast<std::size_t>(Bound)], kOptgroup) ||
                               Is(FStack[static_cast<std::size_t>(Bound)], kOption)))
            --Bound;
        break;
    }
    const int Found = Top >= Bound ? Top : -1;
    assert(Found == InScopeByWalk(Id, Scope));
    return Found;
}

#ifndef NDEBUG
int TTreeFeedback::InScopeByWalk(std::uint16_t Id, int Scope) const noexcept {
    for (std::size_t I = FStack.size(); I-- > 0;) {
        const TEntry& E = FStack[I];
        if (E.Ns == nsHTML && (E.Id == Id || (Id == kH1 && In(Headings, E.Id))))
            return static_cast<int>(I);
        bool Boundary = false;
        switch (Scope) {
        case 0:
            Boundary = IsScopeBoundary(E);
            break;
        case 1:
            Boundary = IsScopeBoundary(E) || Is(E, kButton);
            break;
        case 2:
            Boundary = IsScopeBoundary(E) || Is(E, kOl) || Is(E, kUl);
            break;
        case 3:
            Boundary = Is(E, kHtml) || Is(E, kTable) || Is(E, kTemplate);
            break;
        default:
            Boundary = !(Is(E, kOptgroup) || Is(E, kOption));
            break;
        }
        if (Boundary)
            return -1;
    }
    return -1;
}
#endif

void TTreeFeedback::Push(const TName& N, TNs Ns, bool IntegrationPoint) {
    if (FStack.size() >= MaxDepth)
        FFail(std::string(TooDeep) + " (more than " + std::to_string(MaxDepth) + " open)");
    static_assert(sizeof(TEntry) == 20, "the stack is what a deep document costs");
    GrowSlots(FStack.size() + 1);
    FStack.emplace_back(N.Hash, N.Id, Ns, IntegrationPoint);
    Attach(FStack.size() - 1);
}

// Pops from the top while the element's end tag may be implied, stopping at Except. NoId as Except
// makes no exception, since it is in no set.
void TTreeFeedback::GenerateImpliedEndTags(std::uint16_t Except) noexcept {
    while (!FStack.empty() && FStack.back().Ns == nsHTML && In(Implied, FStack.back().Id) &&
           FStack.back().Id != Except)
        Pop();
}

// Closes the nearest p together with what is open inside it. With p and b open, a div closes both;
// b stays in the active list and Text or a later tag reopens it inside the div. A button in
// between shields an outer p.
void TTreeFeedback::ClosePIfInButtonScope() noexcept {
    const int At = InScope(kP, 1);
    if (At >= 0) {
        GenerateImpliedEndTags(kP);
        PopTo(static_cast<std::size_t>(At));
    }
}

void TTreeFeedback::ResetMode() noexcept {
    FTable = tNone;
    // The topmost of the elements that decide the mode.
    const std::int32_t Deciding =
        std::max({FLegacySelect ? FTop[kSelect] : -1, FTop[kTd], FTop[kTh], FTop[kTr], FTop[kTbody],
                  FTop[kThead], FTop[kTfoot], FTop[kCaption], FTop[kColgroup], FTop[kTable],
                  FTop[kTemplate]});
    if (Deciding >= 0) {
        switch (FStack[static_cast<std::size_t>(Deciding)].Id) {
        case kSelect:
            // In a table when the nearest table below it is nearer than the nearest template.
            FMode = FTop[kTable] > FTop[kTemplate] ? mSelectInTable : mSelect;
            return;
        case kTd:
        case kTh:
            FMode = mBody;
            FTable = tCell;
            return;
        case kTr:
            FMode = mBody;
            FTable = tRow;
            return;
        case kTbody:
        case kThead:
        case kTfoot:
            FMode = mBody;
            FTable = tBody;
            return;
        case kCaption:
            FMode = mBody;
            FTable = tCaption;
            return;
        case kColgroup:
            FMode = mBody;
            FTable = tColgroup;
            return;
        case kTable:
            FMode = mBody;
            FTable = tTable;
            return;
        case kTemplate:
            FMode = mBody;
            return;
        default:
            break;
        }
    }
    FMode = FBodyStarted ? mBody : mBeforeBody;
}

// Prepares for an element whose content is not markup. Such elements are not pushed: FInText
// stands in for them until Tag sees the next end tag. Plain text has no end, so it leaves FInText
// false. FEndName views the static Names and so stays valid.
TContent TTreeFeedback::Raw(std::uint16_t Id, TContent Kind) noexcept {
    FEndName = Names[Id];
    FInText = Kind != TContent::PlainText;
    return Kind;
}

void TTreeFeedback::Meta(const TAttributes& Items) {
    if (FEncodingKnown)
        return;
    const std::optional<std::string_view> Charset = Attribute(Items, "charset");
    const std::optional<std::string_view> HttpEquiv = Attribute(Items, "http-equiv");
    const std::optional<std::string_view> Content = Attribute(Items, "content");
    const TMetaDeclaration Declared =
        MetaDeclaration(Charset.has_value(), Charset ? DecodeASCII(*Charset) : std::string(),
                        HttpEquiv ? DecodeASCII(*HttpEquiv) : std::string(), Content.has_value(),
                        Content ? DecodeASCII(*Content) : std::string());
    if (!Declared.Declares)
        return;
    FEncodingKnown = true;
    if (!Declared.Refused.empty())
        FFail(RefusedMessage(Declared.Refused));
}

// FBodyStarted outlives the mode, because ResetMode needs to know later which of the two modes to
// go back to.
void TTreeFeedback::LeaveBeforeBody() noexcept {
    if (FMode == mBeforeBody) {
        FMode = mBody;
        FBodyStarted = true;
    }
}

// ---- Tags -------------------------------------------------------------------------------------

TAttributes::TAttributes(const TParamsArrayItem* Items, std::size_t Count) noexcept
    : FSource(Items), FCount(Count),
      FName([](const TAttributes& A, std::size_t I) -> std::string_view {
          return static_cast<const TParamsArrayItem*>(A.FSource)[I].Name;
      }),
      FValue([](const TAttributes& A, std::size_t I) -> std::string_view {
          return static_cast<const TParamsArrayItem*>(A.FSource)[I].Value;
      }) {}

TAttributes::TAttributes(const THTMLTag& Tag) noexcept
    : FSource(&Tag), FCount(static_cast<std::size_t>(Tag.Count())),
      FName([](const TAttributes& A, std::size_t I) {
          return static_cast<const THTMLTag*>(A.FSource)->ParamName(static_cast<int>(I));
      }),
      FValue([](const TAttributes& A, std::size_t I) {
          return static_cast<const THTMLTag*>(A.FSource)->ParamValue(static_cast<int>(I));
      }) {}

TAttributes::TAttributes(std::string_view Source, const TTagOutline& Outline) noexcept
    : FSource(&Outline), FText(Source), FCount(Outline.Count()),
      FName([](const TAttributes& A, std::size_t I) {
          return (*static_cast<const TTagOutline*>(A.FSource))[I].Name(A.FText);
      }),
      FValue([](const TAttributes& A, std::size_t I) {
          return (*static_cast<const TTagOutline*>(A.FSource))[I].Value(A.FText);
      }) {}

TContent TTreeFeedback::Tag(std::string_view Name, const TAttributes& Items) {
    const bool End = !Name.empty() && Name.front() == '/';
    return Tag(MakeName(End ? Name.substr(1) : Name), End, Items);
}

[[gnu::always_inline]] inline TContent TTreeFeedback::Tag(const TName& N, bool End,
                                                          const TAttributes& Items) {
    // NOTE: most tags come in the body outside tables with an HTML current node, where the
    // common names take the short ways below; each does what TagGeneral would do there.
    if (FMode == mBody && FTable == tNone && !FInitial && !FInText &&
        (FStack.empty() || FStack.back().Ns == nsHTML)) [[likely]] {
        if (End ? PlainEnd(N) : PlainStart(N, Items)) {
#ifdef QUILLKIT_TREE_SHADOW
            ++FShortTaken;
#endif
            return TContent::Markup;
        }
    }
    return TagGeneral(N, End, Items);
}

bool TTreeFeedback::PlainStart(const TName& N, const TAttributes& Items) {
    switch (BodyStarts[N.Id]) {
    case sGeneral:
        return false;
    case sIgnore:
        return true;
    case sVoid:
        Reconstruct();
        FFramesetOk = false;
        return true;
    case sA:
        if (ListedSinceMarker(kA) >= 0)
            return false;
        [[fallthrough]];
    case sFormatting:
        Reconstruct();
        Push(N, nsHTML, false);
        AddFormatting(Items);
        return true;
    case sPush:
        Reconstruct();
        Push(N, nsHTML, false);
        return true;
    case sClosePPush:
        ClosePIfInButtonScope();
        Push(N, nsHTML, false);
        return true;
    }
    return false;
}

bool TTreeFeedback::PlainEnd(const TName& N) {
    const TBodyEnd Kind = BodyEnds[N.Id];
    if (Kind == eIgnore)
        return true;
    if (Kind == eGeneral || FStack.empty())
        return false;
    const TEntry& Top = FStack.back(); // an HTML element
    if (!Same(Top, N))
        return false;
    if (Kind == eFormatting && Top.Listed >= 0) {
        // The element is the formatting element and no special element lies above it.
        const std::int32_t Listed = Top.Listed;
        if (ListedSinceMarker(N.Id) != Listed)
            return false;
        Pop();
        ListErase(static_cast<std::size_t>(Listed));
        return true;
    }
    // The element is in its scope (the current node is), no implied end tag pops it (it is not
    // the current node's to imply, or is excepted), so the pop to it pops the current node alone.
    Pop();
    return true;
}

TContent TTreeFeedback::TagGeneral(const TName& N, bool End, const TAttributes& Items) {
    LeaveInitial();
    if (End) {
        if (FInText) {
            FInText = false; // the end tag that ended the raw text: the element is gone
            return TContent::Markup;
        }
        if (FMode != mFrameset)
            EndTag(N);
        return TContent::Markup;
    }
    return StartTag(N, Items);
}

// The closing slash is the last item, named "/" and without a value. A slash earlier in the tag
// does not count.
bool TTreeFeedback::SelfClosing(const TAttributes& Items) {
    const std::size_t Count = Items.Count();
    return Count > 0 && Items.Name(Count - 1) == "/" && Items.Value(Count - 1).empty();
}

TContent TTreeFeedback::StartTag(const TName& N, const TAttributes& Items) {
    // NOTE: most start tags come in the body outside tables with an HTML current node, where the
    // checks below and StartHTML's all lead to StartInBody.
    if (FMode == mBody && FTable == tNone && (FStack.empty() || FStack.back().Ns == nsHTML))
        return StartInBody(N, Items);
    // In a frameset noframes alone still matters, because its content is raw text.
    if (FMode == mFrameset)
        return N.Id == kNoframes ? Raw(kNoframes, TContent::RawText) : TContent::Markup;
    if (!FStack.empty()) {
        const TEntry& Top = FStack.back();
        // HTML rules apply at an HTML node, at an integration point, in MathML text elements
        // except for mglyph and malignmark, and for an svg directly in annotation-xml. Anything
        // else stays in the foreign namespace.
        const bool HTMLRules = Top.Ns == nsHTML || Top.IntegrationPoint ||
                               (Top.Ns == nsMathML && In(MathText, Top.Id) && N.Id != kMglyph &&
                                N.Id != kMalignmark) ||
                               (Top.Ns == nsMathML && Top.Id == kAnnotationXml && N.Id == kSvg);
        if (!HTMLRules)
            return StartForeign(N, Items);
    }
    return StartHTML(N, Items);
}

// Expects a foreign current node, which StartTag has checked.
TContent TTreeFeedback::StartForeign(const TName& N, const TAttributes& Items) {
    const bool Font = N.Id == kFont && (Attribute(Items, "color") || Attribute(Items, "face") ||
                                        Attribute(Items, "size"));
    if (In(Breakout, N.Id) || Font) {
        // Leaves foreign content up to the nearest place where HTML rules hold. StartTag then
        // takes the HTML path, so the second dispatch cannot come back here with the same tag.
        while (!FStack.empty() && FStack.back().Ns != nsHTML && !FStack.back().IntegrationPoint &&
               !(FStack.back().Ns == nsMathML && In(MathText, FStack.back().Id)))
            Pop();
        return StartTag(N, Items);
    }
    // A child takes its parent's namespace: whatever opens inside svg is SVG, even if HTML has an
    // element of that name.
    const TNs Ns = FStack.back().Ns;
    // Self-closing works in foreign content, so such an element never becomes the current node.
    if (SelfClosing(Items))
        return TContent::Markup;
    bool Point = false;
    if (Ns == nsSVG) {
        Point = N.Id == kForeignobject || N.Id == kDesc || N.Id == kTitle;
    } else if (N.Id == kAnnotationXml) {
        // annotation-xml holds HTML only when its encoding names one of two types; ValueIs ignores
        // case and reads numeric references.
        const std::optional<std::string_view> Encoding = Attribute(Items, "encoding");
        Point = Encoding &&
                (ValueIs(*Encoding, "text/html") || ValueIs(*Encoding, "application/xhtml+xml"));
    }
    Push(N, Ns, Point);
    // A title, style or script kept in foreign content does not switch to raw text, unlike its
    // HTML namesake.
    return TContent::Markup;
}

TContent TTreeFeedback::StartHTML(const TName& N, const TAttributes& Items) {
    switch (FMode) {
    case mSelect:
    case mSelectInTable:
        return StartInSelect(N, Items);
    case mBeforeBody:
        switch (N.Id) {
        case kMeta:
            Meta(Items);
            return TContent::Markup;
        case kHtml:
        case kHead:
        case kBase:
        case kBasefont:
        case kBgsound:
        case kLink:
            return TContent::Markup;
        case kBody:
            LeaveBeforeBody();
            FFramesetOk = false;
            return TContent::Markup;
        case kFrameset:
            FMode = mFrameset;
            PopTo(0);
            return TContent::Markup;
        case kTitle:
            return Raw(kTitle, TContent::RawText);
        case kNoscript:
            // NOTE: without scripting the head's noscript holds the head's own elements, and
            // anything else closes it and the head as it would close the head alone.
            if (!FScripting)
                return TContent::Markup;
            return Raw(kNoscript, TContent::RawText);
        case kNoframes:
        case kStyle:
            return Raw(N.Id, TContent::RawText);
        case kScript:
            return Raw(kScript, TContent::Script);
        case kTemplate:
            Push(N, nsHTML, false);
            Marker();
            FFramesetOk = false;
            FMode = mBody;
            FTable = tNone;
            return TContent::Markup;
        default:
            LeaveBeforeBody();
            break;
        }
        break;
    default:
        break;
    }
    if (FTable != tNone && (In(TableParts, N.Id) || N.Id == kTable))
        return StartInTable(N, Items);
    if (FTable == tTable || FTable == tBody || FTable == tRow || FTable == tColgroup) {
        if (FTable == tColgroup && N.Id != kTemplate) {
            // Anything but col and template ends the column group.
            if (!FStack.empty() && Is(FStack.back(), kColgroup)) {
                Pop();
                FTable = tTable;
                return StartHTML(N, Items);
            }
            return TContent::Markup;
        }
        if (N.Id == kInput) {
            const std::optional<std::string_view> Type = Attribute(Items, "type");
            if (Type && ValueIs(*Type, "hidden"))
                return TContent::Markup;
        }
        if (N.Id == kForm) {
            if (!FFormOpen && !HasTemplate())
                FFormOpen = true;
            return TContent::Markup;
        }
    }
    return StartInBody(N, Items);
}

// Each case either pushes the tag's element or closes one level, sets FTable to the level outside
// it and dispatches again. Missing levels are added the same way: a td right after table pushes
// tbody, comes back in tBody and pushes tr, comes back in tRow and pushes the td with its marker.
TContent TTreeFeedback::StartInTable(const TName& N, const TAttributes& Items) {
    auto ClearTo = [this](std::initializer_list<std::uint16_t> Stops) {
        // Pops to one of Stops, which itself stays open. html start tags are not pushed as HTML
        // elements, so an empty stack plays that part; template stops the loop to keep its content
        // apart from the table outside.
        while (!FStack.empty()) {
            const TEntry& E = FStack.back();
            if (E.Ns == nsHTML && (E.Id == kHtml || E.Id == kTemplate ||
                                   std::find(Stops.begin(), Stops.end(), E.Id) != Stops.end()))
                break;
            Pop();
        }
    };
    // Elements the page may leave out. Their hashes must be those MakeName would give, so that a
    // written end tag finds them.
    const TName Tbody{kTbody, NameHash("tbody")};
    const TName Tr{kTr, NameHash("tr")};
    const TName Colgroup{kColgroup, NameHash("colgroup")};
    switch (FTable) {
    case tCaption:
        if (In(TableParts, N.Id)) { // a table nests
            const int At = InScope(kCaption, 3);
            if (At < 0)
                return TContent::Markup;
            GenerateImpliedEndTags(NoId);
            PopTo(static_cast<std::size_t>(At));
            FTable = tTable;
            return StartHTML(N, Items);
        }
        break;
    case tCell:
        if (In(TableParts, N.Id)) { // a table nests
            // The larger index is the innermost of the two cell kinds; both are -1 when no cell is
            // open.
            const int At = std::max(InScope(kTd, 3), InScope(kTh, 3));
            if (At < 0)
                return TContent::Markup;
            GenerateImpliedEndTags(NoId);
            PopTo(static_cast<std::size_t>(At));
            // A second td without an end tag thus closes the first, comes back in the row state
            // and opens beside it.
            FTable = tRow;
            return StartHTML(N, Items);
        }
        break;
    case tColgroup:
        if (N.Id == kCol)
            return TContent::Markup;
        if (!FStack.empty() && Is(FStack.back(), kColgroup)) {
            Pop();
            FTable = tTable;
            return StartHTML(N, Items);
        }
        return TContent::Markup;
    case tRow:
        if (N.Id == kTd || N.Id == kTh) {
            ClearTo({kTr});
            Push(N, nsHTML, false);
            Marker();
            FTable = tCell;
            return TContent::Markup;
        }
        {
            // Any other table tag ends the row. A tr found in scope also guarantees that ClearTo
            // stops on it and not on a template, so the Pop below removes the row itself.
            const int At = InScope(kTr, 3);
            if (At < 0)
                return TContent::Markup;
            ClearTo({kTr});
            Pop();
            FTable = tBody;
            return StartHTML(N, Items);
        }
    case tBody:
        if (N.Id == kTr) {
            ClearTo({kTbody, kThead, kTfoot});
            Push(N, nsHTML, false);
            FTable = tRow;
            return TContent::Markup;
        }
        // A cell without a row: a tr is inserted and the cell is dispatched again inside it.
        if (N.Id == kTd || N.Id == kTh) {
            ClearTo({kTbody, kThead, kTfoot});
            Push(Tr, nsHTML, false);
            FTable = tRow;
            return StartHTML(N, Items);
        }
        // Without an open section there is nothing to close, and the Pop below would hit a wrong
        // element.
        if (InScope(kTbody, 3) < 0 && InScope(kThead, 3) < 0 && InScope(kTfoot, 3) < 0)
            return TContent::Markup;
        ClearTo({kTbody, kThead, kTfoot});
        Pop();
        FTable = tTable;
        return StartHTML(N, Items);
    case tTable:
        switch (N.Id) {
        case kCaption:
            ClearTo({kTable});
            Push(N, nsHTML, false);
            Marker();
            FTable = tCaption;
            return TContent::Markup;
        case kColgroup:
            ClearTo({kTable});
            Push(N, nsHTML, false);
            FTable = tColgroup;
            return TContent::Markup;
        case kCol:
            ClearTo({kTable});
            Push(Colgroup, nsHTML, false);
            FTable = tColgroup;
            return TContent::Markup;
        case kTbody:
        case kThead:
        case kTfoot:
            ClearTo({kTable});
            Push(N, nsHTML, false);
            FTable = tBody;
            return TContent::Markup;
        case kTd:
        case kTh:
        case kTr:
            ClearTo({kTable});
            Push(Tbody, nsHTML, false);
            FTable = tBody;
            return StartHTML(N, Items);
        case kTable: {
            // A table directly inside a table's structure closes the open one, and the new one
            // becomes its sibling. The scope test also keeps the repeated dispatch from looping
            // when there is none to close.
            const int At = InScope(kTable, 3);
            if (At < 0)
                return TContent::Markup;
            PopTo(static_cast<std::size_t>(At));
            ResetMode();
            return StartHTML(N, Items);
        }
        default:
            break;
        }
        break;
    case tNone:
        break;
    }
    return StartInBody(N, Items);
}

TContent TTreeFeedback::StartInBody(const TName& N, const TAttributes& Items) {
    auto PushHTML = [&] {
        Push(N, nsHTML, false);
        return TContent::Markup;
    };
    switch (N.Id) {
    case kMeta:
        Meta(Items);
        return TContent::Markup;
    case kHtml:
    case kHead:
    case kBase:
    case kBasefont:
    case kBgsound:
    case kLink:
    case kParam:
    case kSource:
    case kTrack:
        return TContent::Markup;
    case kCaption:
    case kCol:
    case kColgroup:
    case kFrame:
    case kTbody:
    case kTd:
    case kTfoot:
    case kTh:
    case kThead:
    case kTr:
        return TContent::Markup;
    case kBody:
        FFramesetOk = false;
        return TContent::Markup;
    case kFrameset:
        if (FFramesetOk) {
            FMode = mFrameset;
            PopTo(0);
        }
        return TContent::Markup;
    case kTitle:
        return Raw(kTitle, TContent::RawText);
    case kNoscript:
        if (!FScripting) {
            Reconstruct();
            return PushHTML();
        }
        return Raw(kNoscript, TContent::RawText);
    case kStyle:
    case kNoframes:
    case kNoembed:
        return Raw(N.Id, TContent::RawText);
    case kScript:
        return Raw(kScript, TContent::Script);
    case kTemplate:
        FFramesetOk = false;
        Push(N, nsHTML, false);
        Marker();
        FMode = mBody;
        FTable = tNone;
        return TContent::Markup;
    case kH1:
    case kH2:
    case kH3:
    case kH4:
    case kH5:
    case kH6:
        ClosePIfInButtonScope();
        if (!FStack.empty() && FStack.back().Ns == nsHTML && In(Headings, FStack.back().Id))
            Pop();
        return PushHTML();
    case kPre:
    case kListing:
        ClosePIfInButtonScope();
        FFramesetOk = false;
        return PushHTML();
    case kForm:
        if (FFormOpen && !HasTemplate())
            return TContent::Markup;
        ClosePIfInButtonScope();
        if (!HasTemplate())
            FFormOpen = true;
        return PushHTML();
    case kLi:
    case kDd:
    case kDt: {
        FFramesetOk = false;
        // The nearest open item of the kind closes unless an element that ends the walk (it is
        // one itself) lies above it.
        const std::int32_t Item = N.Id == kLi ? FTop[kLi] : std::max(FTop[kDd], FTop[kDt]);
        if (Item >= 0 && SideTop(FItemStops) == Item) {
            GenerateImpliedEndTags(FStack[static_cast<std::size_t>(Item)].Id);
            PopTo(static_cast<std::size_t>(Item));
        }
        ClosePIfInButtonScope();
        return PushHTML();
    }
    case kPlaintext:
        ClosePIfInButtonScope();
        return Raw(kPlaintext, TContent::PlainText);
    case kButton: {
        const int At = InScope(kButton, 0);
        if (At >= 0) {
            GenerateImpliedEndTags(NoId);
            PopTo(static_cast<std::size_t>(At));
        }
        Reconstruct();
        FFramesetOk = false;
        return PushHTML();
    }
    case kA:
        if (const std::int32_t I = ListedSinceMarker(kA); I >= 0) {
            const std::uint32_t Serial = FActive[static_cast<std::size_t>(I)].Serial;
            AdoptionAgency(N);
            // The adoption agency may have left it: it goes from both lists now (an element that
            // is open is listed).
            for (std::int32_t J = FListTop[kA]; J >= 0;
                 J = FActive[static_cast<std::size_t>(J)].PrevSame)
                if (FActive[static_cast<std::size_t>(J)].Serial == Serial) {
                    const std::int32_t At = FActive[static_cast<std::size_t>(J)].At;
                    ListErase(static_cast<std::size_t>(J));
                    if (At >= 0)
                        StackErase(static_cast<std::size_t>(At));
                    break;
                }
        }
        Reconstruct();
        Push(N, nsHTML, false);
        AddFormatting(Items);
        return TContent::Markup;
    case kNobr:
        Reconstruct();
        if (InScope(kNobr, 0) >= 0) {
            AdoptionAgency(N);
            Reconstruct();
        }
        Push(N, nsHTML, false);
        AddFormatting(Items);
        return TContent::Markup;
    case kB:
    case kBig:
    case kCode:
    case kEm:
    case kFont:
    case kI:
    case kS:
    case kSmall:
    case kStrike:
    case kStrong:
    case kTt:
    case kU:
        Reconstruct();
        Push(N, nsHTML, false);
        AddFormatting(Items);
        return TContent::Markup;
    case kApplet:
    case kMarquee:
    case kObject:
        Reconstruct();
        FFramesetOk = false;
        Push(N, nsHTML, false);
        Marker();
        return TContent::Markup;
    case kTable:
        if (!FQuirks)
            ClosePIfInButtonScope();
        FFramesetOk = false;
        Push(N, nsHTML, false);
        FTable = tTable;
        return TContent::Markup;
    case kArea:
    case kBr:
    case kEmbed:
    case kImg:
    case kImage:
    case kKeygen:
    case kWbr:
        Reconstruct();
        FFramesetOk = false;
        return TContent::Markup;
    case kInput: {
        if (!FLegacySelect) {
            // An input ends the select it is in.
            if (const int At = InScope(kSelect, 0); At >= 0)
                PopTo(static_cast<std::size_t>(At));
        }
        Reconstruct();
        const std::optional<std::string_view> Type = Attribute(Items, "type");
        if (!Type || !ValueIs(*Type, "hidden"))
            FFramesetOk = false;
        return TContent::Markup;
    }
    case kHr:
        ClosePIfInButtonScope();
        if (!FLegacySelect && InScope(kSelect, 0) >= 0)
            GenerateImpliedEndTags(NoId);
        FFramesetOk = false;
        return TContent::Markup;
    case kTextarea:
        FFramesetOk = false;
        return Raw(kTextarea, TContent::RawText);
    case kXmp:
        ClosePIfInButtonScope();
        Reconstruct();
        FFramesetOk = false;
        return Raw(kXmp, TContent::RawText);
    case kIframe:
        FFramesetOk = false;
        return Raw(kIframe, TContent::RawText);
    case kSelect:
        if (!FLegacySelect) {
            // A select in a select ends it and is ignored.
            if (const int At = InScope(kSelect, 0); At >= 0) {
                PopTo(static_cast<std::size_t>(At));
                return TContent::Markup;
            }
        }
        Reconstruct();
        FFramesetOk = false;
        Push(N, nsHTML, false);
        if (FLegacySelect)
            FMode = FTable != tNone ? mSelectInTable : mSelect;
        return TContent::Markup;
    case kOptgroup:
    case kOption:
        if (!FLegacySelect && InScope(kSelect, 0) >= 0)
            GenerateImpliedEndTags(N.Id == kOption ? std::uint16_t{kOptgroup} : NoId);
        else if (!FStack.empty() && Is(FStack.back(), kOption))
            Pop();
        Reconstruct();
        return PushHTML();
    case kRb:
    case kRtc:
        if (InScope(kRuby, 0) >= 0)
            GenerateImpliedEndTags(NoId);
        return PushHTML();
    case kRp:
    case kRt:
        if (InScope(kRuby, 0) >= 0)
            GenerateImpliedEndTags(kRtc);
        return PushHTML();
    case kMath:
    case kSvg:
        Reconstruct();
        if (!SelfClosing(Items))
            Push(N, N.Id == kSvg ? nsSVG : nsMathML, false);
        return TContent::Markup;
    default:
        if (In(ClosesP, N.Id)) {
            ClosePIfInButtonScope();
        } else {
            Reconstruct();
        }
        return PushHTML();
    }
}

TContent TTreeFeedback::StartInSelect(const TName& N, const TAttributes& Items) {
    // Tells whether a select was open. ResetMode has to follow the pops, since the mode outside
    // depends on what remains.
    auto CloseSelect = [this] {
        const int At = InScope(kSelect, 4);
        if (At < 0)
            return false;
        PopTo(static_cast<std::size_t>(At));
        ResetMode();
        return true;
    };
    // A table tag ends the select and is dispatched again to the table around it. col and colgroup
    // are excluded and fall to the default below.
    if (FMode == mSelectInTable && (N.Id == kTable || In(TableParts, N.Id)) && N.Id != kCol &&
        N.Id != kColgroup) {
        CloseSelect();
        return StartHTML(N, Items);
    }
    switch (N.Id) {
    case kOption:
        if (!FStack.empty() && Is(FStack.back(), kOption))
            Pop();
        Push(N, nsHTML, false);
        return TContent::Markup;
    case kOptgroup:
        // The option must go first: it may be the child of the optgroup, which is then the current
        // node.
        if (!FStack.empty() && Is(FStack.back(), kOption))
            Pop();
        if (!FStack.empty() && Is(FStack.back(), kOptgroup))
            Pop();
        Push(N, nsHTML, false);
        return TContent::Markup;
    case kSelect:
        // A select inside a select acts as its end tag and opens nothing.
        CloseSelect();
        return TContent::Markup;
    case kInput:
    case kKeygen:
    case kTextarea:
        // These controls cannot live in a select: they close it and are handled outside. With none
        // to close they are dropped, which also avoids an endless dispatch.
        if (!CloseSelect())
            return TContent::Markup;
        return StartHTML(N, Items);
    case kScript:
        return Raw(kScript, TContent::Script);
    case kTemplate:
        FFramesetOk = false;
        Push(N, nsHTML, false);
        Marker();
        FMode = mBody;
        FTable = tNone;
        return TContent::Markup;
    default:
        return TContent::Markup; // ignored: style, title, xmp, plaintext, svg, ... are no elements
    }
}

void TTreeFeedback::EndTag(const TName& N) {
    // NOTE: most end tags come in the body outside tables with an HTML current node, where
    // EndHTML's checks all lead to EndInBody.
    if (FMode == mBody && FTable == tNone && !InForeign()) {
        EndInBody(N);
        return;
    }
    if (InForeign()) {
        // The nearest foreign element of that name closes; an HTML element reached first hands
        // the tag to the HTML rules.
        if (const std::int32_t At = TopNamed(N, TopHTML(), false); At >= 0) {
            PopTo(static_cast<std::size_t>(At));
            return;
        }
    }
    EndHTML(N);
}

void TTreeFeedback::EndHTML(const TName& N) {
    switch (FMode) {
    case mFrameset:
        return;
    case mSelect:
    case mSelectInTable:
        EndInSelect(N);
        return;
    case mBeforeBody:
        if (N.Id == kTemplate)
            break;
        // Before the body only these end tags count, and they start it; others are dropped.
        if (N.Id != kBody && N.Id != kHtml && N.Id != kBr)
            return;
        LeaveBeforeBody();
        break;
    case mBody:
        break;
    }
    // The table rules come first; what they decline is treated as body content.
    if (FTable != tNone && EndInTable(N))
        return;
    EndInBody(N);
}

// True when the table's rules took the tag.
bool TTreeFeedback::EndInTable(const TName& N) {
    // After a part closes, the mode comes from the stack, which also finds the outer cell when a
    // nested table ends.
    auto PopToAndReset = [this](int At) {
        if (At >= 0) {
            PopTo(static_cast<std::size_t>(At));
            ResetMode();
        }
    };
    switch (N.Id) {
    case kTable: {
        const int At = InScope(kTable, 3);
        PopToAndReset(At);
        return true;
    }
    // Ignored inside a table, and reported as taken so that the body rules do not see them.
    case kBody:
    case kHtml:
        return true;
    case kCaption:
    case kCol:
    case kColgroup:
    case kTbody:
    case kTfoot:
    case kThead:
    case kTr:
    case kTd:
    case kTh: {
        if (N.Id == kCol)
            return true;
        const int At = InScope(N.Id, 3);
        // Not open in this table: the tag is dropped, not passed on.
        if (At < 0)
            return true;
        if (N.Id == kTbody || N.Id == kTfoot || N.Id == kThead) {
            // Rows and cells inside close with it.
            PopToAndReset(At);
            return true;
        }
        GenerateImpliedEndTags(NoId);
        // The end tag of a row inside a cell pops the cell, whose marker Pop clears, then the row;
        // ResetMode finds the section and sets tBody.
        PopToAndReset(At);
        return true;
    }
    default:
        return false;
    }
}

void TTreeFeedback::EndInSelect(const TName& N) {
    if (FMode == mSelectInTable && (N.Id == kTable || In(TableParts, N.Id)) && N.Id != kCol &&
        N.Id != kColgroup) {
        // A table end tag that matches nothing open leaves the select alone. Otherwise the select
        // closes first and the tag is handled again outside it.
        if (InScope(N.Id, 3) < 0)
            return;
        const int At = InScope(kSelect, 4);
        if (At >= 0) {
            PopTo(static_cast<std::size_t>(At));
            ResetMode();
        }
        EndHTML(N);
        return;
    }
    switch (N.Id) {
    case kOptgroup:
        // An open option directly in an optgroup is closed first, so that the optgroup becomes the
        // current node and the next test can pop it.
        if (FStack.size() >= 2 && Is(FStack.back(), kOption) &&
            Is(FStack[FStack.size() - 2], kOptgroup))
            Pop();
        if (!FStack.empty() && Is(FStack.back(), kOptgroup))
            Pop();
        return;
    case kOption:
        if (!FStack.empty() && Is(FStack.back(), kOption))
            Pop();
        return;
    case kSelect: {
        const int At = InScope(kSelect, 4);
        if (At >= 0) {
            PopTo(static_cast<std::size_t>(At));
            ResetMode();
        }
        return;
    }
    case kTemplate:
        EndInBody(N);
        return;
    default:
        return;
    }
}

void TTreeFeedback::EndInBody(const TName& N) {
    auto PopToIf = [this](int At, std::uint16_t Except) {
        if (At >= 0) {
            GenerateImpliedEndTags(Except);
            PopTo(static_cast<std::size_t>(At));
        }
    };
    switch (N.Id) {
    case kTemplate:
        if (FTop[kTemplate] >= 0) {
            PopTo(static_cast<std::size_t>(FTop[kTemplate]));
            ResetMode();
        }
        return;
    case kBody:
    case kHtml:
        return;
    case kForm: {
        const int At = InScope(kForm, 0);
        if (!HasTemplate()) {
            const bool Open = FFormOpen;
            FFormOpen = false;
            if (Open && At >= 0) {
                GenerateImpliedEndTags(NoId);
                StackErase(static_cast<std::size_t>(At));
            }
            return;
        }
        PopToIf(At, NoId);
        return;
    }
    case kP: {
        PopToIf(InScope(kP, 1), kP);
        return;
    }
    case kLi:
        PopToIf(InScope(kLi, 2), kLi);
        return;
    case kDd:
    case kDt:
        PopToIf(InScope(N.Id, 0), N.Id);
        return;
    case kH1:
    case kH2:
    case kH3:
    case kH4:
    case kH5:
    case kH6:
        PopToIf(InScope(kH1, 0), NoId);
        return;
    case kApplet:
    case kMarquee:
    case kObject:
        PopToIf(InScope(N.Id, 0), NoId);
        return;
    case kBr:
        Reconstruct();
        FFramesetOk = false;
        return;
    default:
        break;
    }
    if (In(BlockEnd, N.Id) || (N.Id == kSelect && !FLegacySelect)) {
        PopToIf(InScope(N.Id, 0), NoId);
        return;
    }
    if (In(Formatting, N.Id)) {
        AdoptionAgency(N);
        return;
    }
    AnyOtherEnd(N);
}

void TTreeFeedback::AnyOtherEnd(const TName& N) {
    if (FStack.empty())
        return;
    // The nearest open HTML element of that name closes, unless a special element lies above it
    // (it may be one itself).
    const std::int32_t Special = SideTop(FSpecials);
    const std::int32_t At = TopNamed(N, Special - 1, true);
    if (At < 0)
        return;
    GenerateImpliedEndTags(N.Id);
    PopTo(static_cast<std::size_t>(At));
}

void TTreeFeedback::AdoptionAgency(const TName& N) {
    // The standard's adoption agency algorithm on the stack and the list of active formatting
    // elements; of the tree it moves, only what stays open matters here.
    if (!FStack.empty() && FStack.back().Ns == nsHTML && Same(FStack.back(), N) &&
        FStack.back().Listed < 0) {
        Pop();
        return;
    }
#ifdef QUILLKIT_TREE_SHADOW
    // The shadow trees move every entry above, as the rules say.
    const bool General = FGeneral;
#else
    constexpr bool General = false;
#endif
    for (int Round = 0; Round < 8; ++Round) {
        // The formatting element: the last in the list since the last marker with that name.
        const std::int32_t Listed = ListedSinceMarker(N.Id);
        std::size_t Fa = Listed >= 0 ? static_cast<std::size_t>(Listed) : FActive.size();
        if (Fa == FActive.size()) {
            if (Round == 0)
                AnyOtherEnd(N);
            return;
        }
        if (FActive[Fa].At < 0) {
            ListErase(Fa);
            return;
        }
        const auto Fe = static_cast<std::size_t>(FActive[Fa].At);
        if (SideTop(FBoundaries) > static_cast<std::int32_t>(Fe))
            return; // not in scope
        std::size_t Fb = Fe + 1;
        while (Fb < FStack.size() && !IsSpecial(FStack[Fb]))
            ++Fb;
        if (Fb == FStack.size()) {
            PopTo(Fe);
            ListErase(Fa);
            return;
        }
        // When every node between is kept (a clone takes its place), the round moves no more
        // than the formatting element, the nodes between and the furthest block: the rest stays
        // where it is, in the stack and the list.
        bool Keeps = !General && Fb - Fe <= 4 && FStack[Fb].Ns == nsHTML;
        for (std::size_t Node = Fe + 1; Keeps && Node < Fb; ++Node)
            Keeps = FStack[Node].Listed >= 0;
        // The bookmark: where the formatting element's new entry goes in the list.
        std::size_t Bookmark = Fa;
        bool LastIsFb = true;
        std::size_t Node = Fb;
        for (int Inner = 1;; ++Inner) {
            --Node;
            if (Node == Fe)
                break;
            std::int32_t At = FStack[Node].Listed;
            if (Inner > 3 && At >= 0) {
                ListErase(static_cast<std::size_t>(At));
                if (static_cast<std::size_t>(At) < Bookmark)
                    --Bookmark;
                if (static_cast<std::size_t>(At) < Fa)
                    --Fa;
                At = -1;
            }
            if (At < 0) {
                StackErase(Node);
                --Fb;
                continue;
            }
            // A clone takes the node's places in both lists.
            FActive[static_cast<std::size_t>(At)].Serial = ++FSerial;
            if (LastIsFb)
                Bookmark = static_cast<std::size_t>(At) + 1;
            LastIsFb = false;
        }
        // The formatting element's clone goes into the list at the bookmark and into the stack
        // just after the furthest block.
        if (Keeps && Bookmark == Fa) {
            // In the entry's place; as full and with as many key slots as the insertion makes.
            if (FActive.size() - FDead >= MaxDepth)
                FFail(std::string(TooDeep) + " (more than " + std::to_string(MaxDepth) + " open)");
            GrowKeys(FActive.size() - FDead + 1);
            FActive[Fa].Serial = ++FSerial;
        } else {
            TFormat Clone = FActive[Fa];
            Clone.Serial = ++FSerial;
            Clone.At = -1;
            ListInsert(Bookmark, Clone);
            ListErase(Bookmark <= Fa ? Fa + 1 : Fa);
        }
        const std::size_t CloneAt = Bookmark <= Fa ? Bookmark : Bookmark - 1;
        FStack[Fe].Listed = -1;
        if (Keeps) {
            StackRotate(Fe, Fb);
        } else {
            const TEntry Element = FStack[Fe];
            StackErase(Fe);
            --Fb;
            StackInsert(Fb + 1, Element);
        }
        Link(Keeps ? Fb : Fb + 1, CloneAt);
    }
}

// ---- The document type ------------------------------------------------------------------------

namespace {

// Public identifiers (in lower case) whose prefix puts a document in quirks mode.
constexpr std::string_view QuirksPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//"};

// The prefix must be in lower case already, as EqualsNoCase lowers its first argument alone.
bool StartsNoCase(std::string_view S, std::string_view Lower) noexcept {
    return S.size() >= Lower.size() && EqualsNoCase(S.substr(0, Lower.size()), Lower);
}

// Whether a DOCTYPE token read from Text (the bytes after "<!DOCTYPE", up to its ">") puts the
// document in quirks mode: the standard's DOCTYPE states, then its list.
bool QuirksDoctype(std::string_view Text, bool Complete) noexcept {
    auto Blank = [](char C) {
        return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
    };
    std::size_t P = 0;
    auto SkipBlanks = [&] {
        while (P < Text.size() && Blank(Text[P]))
            ++P;
    };
    if (!Complete)
        return true; // cut by the end of the input
    SkipBlanks();
    std::size_t NameStart = P;
    // The name runs to a blank or the end, so "html" directly followed by other characters is
    // another name and means quirks.
    while (P < Text.size() && !Blank(Text[P]) && Text[P] != '>')
        ++P;
    if (P == NameStart)
        return true; // no name
    const bool Html = EqualsNoCase(Text.substr(NameStart, P - NameStart), "html");
    bool HasPublic = false, HasSystem = false;
    std::string_view Public, System;
    SkipBlanks();
    // Expects P to be on the opening quote, which both callers check. On success P is just past
    // the closing quote and Id views the text between.
    auto Quoted = [&](std::string_view& Id) {
        // A quoted identifier; false when a ">" or the end comes first.
        const char Quote = Text[P++];
        const std::size_t Start = P;
        while (P < Text.size() && Text[P] != Quote && Text[P] != '>')
            ++P;
        if (P >= Text.size() || Text[P] != Quote)
            return false;
        Id = Text.substr(Start, P - Start);
        ++P;
        return true;
    };
    if (P < Text.size() && Text[P] != '>') {
        const bool IsPublic = StartsNoCase(Text.substr(P), "public");
        if (!IsPublic && !StartsNoCase(Text.substr(P), "system"))
            return true; // a bogus doctype
        // Both keywords have six letters, so one step serves either.
        P += 6;
        SkipBlanks();
        // The keyword must be followed by a quoted identifier.
        if (P >= Text.size() || (Text[P] != '"' && Text[P] != '\''))
            return true;
        if (!Quoted(IsPublic ? Public : System))
            return true;
        (IsPublic ? HasPublic : HasSystem) = true;
        SkipBlanks();
        // A system identifier may follow a public one directly, even without a blank. The flags
        // keep an absent identifier apart from an empty one.
        if (IsPublic && P < Text.size() && (Text[P] == '"' || Text[P] == '\'')) {
            if (!Quoted(System))
                return true;
            HasSystem = true;
            SkipBlanks();
        }
        if (P < Text.size() && Text[P] != '>' && IsPublic && !HasSystem)
            return true; // a bogus doctype after the public identifier
    }
    // Reached with any identifiers well formed. For " html" there are none, so both flags are
    // false and the last line answers no: a plain html document type is not quirks.
    if (!Html)
        return true;
    if (HasPublic) {
        for (const std::string_view Prefix : QuirksPrefixes)
            if (StartsNoCase(Public, Prefix))
                return true;
        if (EqualsNoCase(Public, "-//w3o//dtd w3 html strict 3.0//en//") ||
            EqualsNoCase(Public, "-/w3c/dtd html 4.0 transitional/en") ||
            EqualsNoCase(Public, "html"))
            return true;
        // For these two prefixes a system identifier, even an empty one, keeps the document out of
        // quirks mode.
        if (!HasSystem && (StartsNoCase(Public, "-//w3c//dtd html 4.01 frameset//") ||
                           StartsNoCase(Public, "-//w3c//dtd html 4.01 transitional//")))
            return true;
    }
    return HasSystem &&
           EqualsNoCase(System, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

} // namespace

// May be called with several pieces of one declaration; they are gathered until Complete is true
// and judged then.
void TTreeFeedback::Declaration(const char* First, const char* Last, bool Complete) {
    // NOTE: kept up to a bound; a longer declaration is no document type a browser knows.
    const std::size_t Room = FDeclaration.size() < 1024 ? 1024 - FDeclaration.size() : 0;
    FDeclaration.append(First, std::min(Room, static_cast<std::size_t>(Last - First)));
    if (!Complete)
        return;
    const std::string_view Text = FDeclaration;
    // Other declarations have no effect and leave FInitial as it was.
    if (StartsNoCase(Text, "doctype")) {
        FInitial = false;
        // Seven is the length of "doctype". A text that filled the buffer may be cut short, so it
        // is not parsed and counts as quirks.
        FQuirks = Text.size() >= 1024 || QuirksDoctype(Text.substr(7), true);
    }
    // Has to wait until here, because Text is a view into this buffer.
    FDeclaration.clear();
}

void TTreeFeedback::LeaveInitial() noexcept {
    // Tag and Text both call this, and only the first call before a document type has an effect.
    if (FInitial) {
        FInitial = false;
        FQuirks = true; // no document type came first
    }
}

// ---- Text -------------------------------------------------------------------------------------

namespace {

// The length of the character reference to a blank (TAB, LF, FF, CR, space) at P, 0 when there
// is none, -1 when the bytes that decide lie beyond Last.
int BlankReference(const char* P, const char* Last, bool AtEnd) noexcept {
    const std::size_t Have = static_cast<std::size_t>(Last - P);
    // Compared with exact case. When the bytes so far agree but run out and more may come, the
    // answer is -1.
    for (const std::string_view Named : {std::string_view("&Tab;"), std::string_view("&NewLine;")})
        if (Have >= Named.size() ? std::memcmp(P, Named.data(), Named.size()) == 0
                                 : !AtEnd && std::memcmp(P, Named.data(), Have) == 0)
            return Have >= Named.size() ? static_cast<int>(Named.size()) : -1;
    // The caller has seen the ampersand, so a single byte leaves even the number sign open.
    if (Have < 2 || P[1] != '#')
        return Have < 2 && !AtEnd ? -1 : 0;
    const char* Q = P + 2;
    const bool Hex = Q < Last && (*Q == 'x' || *Q == 'X');
    Q += Hex;
    unsigned Code = 0;
    const char* Digits = Q;
    for (; Q < Last; ++Q) {
        const char D = Lower(*Q);
        unsigned V;
        if (D >= '0' && D <= '9')
            V = static_cast<unsigned>(D - '0');
        else if (Hex && D >= 'a' && D <= 'f')
            V = static_cast<unsigned>(D - 'a' + 10);
        else
            break;
        // Capped on each digit, so leading zeros and long runs are read to their end without
        // overflow.
        Code = std::min(Code * (Hex ? 16u : 10u) + V, 0x110000u);
    }
    // More digits or a semicolon may follow: "&#3" could still become "&#32;", a space.
    if (Q == Last && !AtEnd)
        return -1;
    if (Q == Digits)
        return 0;
    if (Code != 9 && Code != 10 && Code != 12 && Code != 13 && Code != 32)
        return 0;
    // The semicolon is optional but counts when present: "&#32;" gives 5 and "&#32" gives 4.
    return static_cast<int>(Q - P) + (Q < Last && *Q == ';');
}

} // namespace

bool TTreeFeedback::BlankReopens() const noexcept {
    // Text is read by the body's rules (which reopen formatting elements for any character) in
    // the body, a caption and a cell, and at an integration point; a table's own text of blanks
    // stays in the table.
    if (FMode != mBody || (InForeign() && !FStack.back().IntegrationPoint &&
                           !(FStack.back().Ns == nsMathML && In(MathText, FStack.back().Id))))
        return false;
    // In the table's structure the current node decides. If something like a div is open there,
    // blanks belong to it and follow the body's rules.
    if (FTable == tTable || FTable == tBody || FTable == tRow) {
        if (FStack.empty())
            return false;
        const TEntry& Top = FStack.back();
        return !(Top.Ns == nsHTML && (Top.Id == kTable || Top.Id == kTbody || Top.Id == kTfoot ||
                                      Top.Id == kThead || Top.Id == kTr || Top.Id == kTemplate));
    }
    return FTable != tColgroup;
}

namespace {

// What a byte of text is to the frameset-ok flag: a blank, a NUL (both leave it), or other text.
enum : std::uint8_t { tOther = 0, tBlank = 1, tNul = 2 };
constexpr std::array<std::uint8_t, 256> MakeTextBytes() {
    std::array<std::uint8_t, 256> Bytes{};
    for (const char C : {'\t', '\n', '\f', '\r', ' '})
        Bytes[static_cast<unsigned char>(C)] = tBlank;
    Bytes[0] = tNul;
    return Bytes;
}
constexpr auto TextBytes = MakeTextBytes();

} // namespace

const char* TTreeFeedback::Text(const char* First, const char* Last, bool AtEnd) {
    if (FMode == mFrameset || FMode == mSelect || FMode == mSelectInTable) {
        FFramesetOk = FFramesetOk && FMode != mFrameset;
        return Last;
    }
    for (const char* P = First; P < Last; ++P) {
        // NOTE: a run of blanks and NULs in one loop of one look-up a byte; a blank reopens the
        // formatting elements where text does (once: nothing else changes within the run).
        std::uint8_t Seen = 0;
        for (; P < Last; ++P) {
            const std::uint8_t Class = TextBytes[static_cast<unsigned char>(*P)];
            if (Class == tOther)
                break;
            Seen |= Class;
        }
        const bool Blank = Seen & tBlank;
        if (Blank && FPending && BlankReopens())
            Reconstruct();
        if (P == Last)
            break;
        const char C = *P;
        if (C == '&') {
            const int Length = BlankReference(P, Last, AtEnd);
            if (Length < 0)
                return P;
            if (Length > 0) {
                if (FPending && BlankReopens())
                    Reconstruct();
                P += Length - 1;
                continue;
            }
        }
        FFramesetOk = false;
        LeaveInitial();
        LeaveBeforeBody();
        if (FMode == mBody && FTable == tColgroup && !FStack.empty() &&
            Is(FStack.back(), kColgroup)) {
            Pop(); // text ends a column group
            FTable = tTable;
        }
        if (FPending && FMode == mBody &&
            (!InForeign() || FStack.back().IntegrationPoint ||
             (FStack.back().Ns == nsMathML && In(MathText, FStack.back().Id))))
            Reconstruct();
        return Last;
    }
    return Last;
}

#ifdef QUILLKIT_TREE_SHADOW
// Text as it was read before its blank runs took one table look-up a byte: the shadow build
// compares the two.
const char* TTreeFeedback::TextGeneral(const char* First, const char* Last, bool AtEnd) {
    if (FMode == mFrameset || FMode == mSelect || FMode == mSelectInTable) {
        FFramesetOk = FFramesetOk && FMode != mFrameset;
        return Last;
    }
    for (const char* P = First; P < Last; ++P) {
        // NOTE: a run of blanks and NULs in one loop; a blank reopens the formatting elements
        // where text does (once: nothing else changes within the run).
        bool Blank = false;
        for (; P < Last; ++P) {
            const char B = *P;
            if (B == '\t' || B == '\n' || B == '\f' || B == '\r' || B == ' ')
                Blank = true;
            else if (B != '\0')
                break;
        }
        if (Blank && FPending && BlankReopens())
            Reconstruct();
        if (P == Last)
            break;
        const char C = *P;
        if (C == '&') {
            const int Length = BlankReference(P, Last, AtEnd);
            if (Length < 0)
                return P;
            if (Length > 0) {
                if (FPending && BlankReopens())
                    Reconstruct();
                P += Length - 1;
                continue;
            }
        }
        FFramesetOk = false;
        LeaveInitial();
        LeaveBeforeBody();
        if (FMode == mBody && FTable == tColgroup && !FStack.empty() &&
            Is(FStack.back(), kColgroup)) {
            Pop(); // text ends a column group
            FTable = tTable;
        }
        if (FPending && FMode == mBody &&
            (!InForeign() || FStack.back().IntegrationPoint ||
             (FStack.back().Ns == nsMathML && In(MathText, FStack.back().Id))))
            Reconstruct();
        return Last;
    }
    return Last;
}
#endif

// ---- Both rules for select ----------------------------------------------------------------------

TTree::TTree(TTreeFeedback::TFail Fail, bool Scripting)
    : FFail(Fail), FTree(std::move(Fail), Scripting)
#ifdef QUILLKIT_TREE_SHADOW
      ,
      FShadowTree(FTree)
#endif
{
#ifdef QUILLKIT_TREE_SHADOW
    FShadowTree.FGeneral = true;
#endif
}

void TTree::Differs(std::string_view Construct) const {
    FFail("Browsers read what follows " + std::string(Construct) +
          " differently under the current and the older rules for select");
}

TContent TTree::Tag(std::string_view Name, const TAttributes& Items) {
    // NOTE: the name is looked up once for both trees.
    const bool End = !Name.empty() && Name.front() == '/';
    const TTreeFeedback::TName N = FTree.MakeName(End ? Name.substr(1) : Name);
    // The two trees are alike up to the first select, so the second starts as a copy.
    if (!FLegacy && !End && N.Id == kSelect) {
        FLegacy.emplace(FTree);
        FLegacy->UseLegacySelect();
#ifdef QUILLKIT_TREE_SHADOW
        FShadowLegacy.emplace(FShadowTree);
        FShadowLegacy->UseLegacySelect();
#endif
    }
#ifdef QUILLKIT_TREE_SHADOW
    const std::uint64_t Short = FTree.FShortTaken + (FLegacy ? FLegacy->FShortTaken : 0);
#endif
    const TContent Next = FTree.Tag(N, End, Items);
    const TContent Old = FLegacy ? FLegacy->Tag(N, End, Items) : Next;
#ifdef QUILLKIT_TREE_SHADOW
    ShadowCounts().Short += FTree.FShortTaken + (FLegacy ? FLegacy->FShortTaken : 0) - Short;
    const TContent Expected = FShadowTree.TagGeneral(N, End, Items);
    const TContent ExpectedOld =
        FShadowLegacy ? FShadowLegacy->TagGeneral(N, End, Items) : Expected;
    Shadow(Next == Expected && Old == ExpectedOld ? TContent::Markup : TContent::PlainText,
           TContent::Markup, Name);
#endif
    if (FLegacy &&
        (Old != Next || (Next == TContent::RawText && FLegacy->EndName() != FTree.EndName()))) {
        std::string Construct = "<";
        for (const char C : Name)
            Construct += Lower(C);
        Differs(Construct + ">");
    }
    return Next;
}

#ifdef QUILLKIT_TREE_SHADOW
TTree::TShadowCounts& TTree::ShadowCounts() noexcept {
    static TShadowCounts Counts;
    return Counts;
}

void TTree::Shadow(TContent Next, TContent Expected, std::string_view What) {
    TShadowCounts& Counts = ShadowCounts();
    ++Counts.Compared;
    const bool Alike = Next == Expected && FTree.SameState(FShadowTree) &&
                       (!FLegacy || FLegacy->SameState(*FShadowLegacy));
    if (!Alike && Counts.Mismatches++ == 0)
        Counts.First = std::string(What);
}

bool TTreeFeedback::SameState(const TTreeFeedback& O) const {
    // Dead entries are the list's own business: the lists compare as compacted.
    if (FDead != 0 || O.FDead != 0) {
        TTreeFeedback A(*this), B(O);
        A.ListCompact();
        B.ListCompact();
        return A.SameState(B);
    }
    // The links up, once made, are the links down turned round.
    const auto UpRight = [](const TTreeFeedback& T) {
        if (T.FUp.empty())
            return true;
        if (T.FUp.size() < T.FStack.size())
            return false;
        for (std::size_t I = 0; I < T.FStack.size(); ++I)
            if (T.FStack[I].Prev >= 0 &&
                T.FUp[static_cast<std::size_t>(T.FStack[I].Prev)] != static_cast<std::int32_t>(I))
                return false;
        return true;
    };
    if (!UpRight(*this) || !UpRight(O))
        return false;
    const auto SameEntry = [](const TEntry& A, const TEntry& B) {
        return A.Hash() == B.Hash() && A.Listed == B.Listed && A.Id == B.Id && A.Ns == B.Ns &&
               A.IntegrationPoint == B.IntegrationPoint && A.Prev == B.Prev;
    };
    const auto SameFormat = [](const TFormat& A, const TFormat& B) {
        return A.Serial == B.Serial && A.At == B.At && A.Id == B.Id && A.PrevSame == B.PrevSame &&
               A.Hash == B.Hash && A.Attrs == B.Attrs && A.PrevKey == B.PrevKey;
    };
    return std::equal(FStack.begin(), FStack.end(), O.FStack.begin(), O.FStack.end(), SameEntry) &&
           std::equal(FActive.begin(), FActive.end(), O.FActive.begin(), O.FActive.end(),
                      SameFormat) &&
           FBoundaries == O.FBoundaries && FSpecials == O.FSpecials && FItemStops == O.FItemStops &&
           FForeignRuns == O.FForeignRuns && FKeyTop == O.FKeyTop && FTop == O.FTop &&
           FSlots == O.FSlots && FSlotShift == O.FSlotShift && FKeyShift == O.FKeyShift &&
           FListTop == O.FListTop && FSerial == O.FSerial && FPending == O.FPending &&
           FInitial == O.FInitial && FQuirks == O.FQuirks && FDeclaration == O.FDeclaration &&
           FMode == O.FMode && FTable == O.FTable && FFramesetOk == O.FFramesetOk &&
           FBodyStarted == O.FBodyStarted && FFormOpen == O.FFormOpen && FInText == O.FInText &&
           FScripting == O.FScripting && FEncodingKnown == O.FEncodingKnown &&
           FLegacySelect == O.FLegacySelect && FEndName == O.FEndName;
}
#endif

bool TTree::CDataOpens() {
    const bool Opens = FTree.CDataAllowed();
    if (FLegacy && FLegacy->CDataAllowed() != Opens)
        Differs("<![CDATA[");
    return Opens;
}

const char* TTree::Text(const char* First, const char* Last, bool AtEnd) {
    const char* Next = FTree.WatchesText() ? FTree.Text(First, Last, AtEnd) : Last;
    // A piece the first tree looks at again is shown again to the second, which reads it alike.
    if (FLegacy && FLegacy->WatchesText())
        Next = std::min(Next, FLegacy->Text(First, Last, AtEnd));
#ifdef QUILLKIT_TREE_SHADOW
    const char* Expected =
        FShadowTree.WatchesText() ? FShadowTree.TextGeneral(First, Last, AtEnd) : Last;
    if (FShadowLegacy && FShadowLegacy->WatchesText())
        Expected = std::min(Expected, FShadowLegacy->TextGeneral(First, Last, AtEnd));
    Shadow(TContent::Markup, Next == Expected ? TContent::Markup : TContent::PlainText, "text");
#endif
    return Next;
}

} // namespace HTMLParser::tshtml
