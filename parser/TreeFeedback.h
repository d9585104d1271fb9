// The tree construction's feedback into the tsHTML tokenizer. Private to unit HTMLParser.
//
// A browser's tokenizer does not choose raw text by a start tag's name alone: the tree it builds
// decides. Inside <svg> and <math> nothing is raw text and "<![CDATA[" opens a CDATA section;
// after <frameset> most raw-text start tags are ignored, so what follows them is markup (and so
// inside <select> by the older rules, UseLegacySelect); <noscript> is raw text when scripting is
// enabled. TTreeFeedback follows the HTML
// standard's tree construction as far as these decisions need and builds no tree: it keeps the
// stack of open elements (names and namespaces only), the list of active formatting elements (so
// that an element the tree reopens is open here too), the quirks mode (from the document type),
// the insertion mode as far as it tells select, table, template and frameset apart, and the
// frameset-ok flag.
//
// What it knowingly leaves out (see TTagSyntax in HTMLParser.h): character references in the few
// attribute values it reads (encoding, type) beyond the numeric ones.
#pragma once

#include "HTMLParser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser {
class THTMLTag;
class TTagOutline;
} // namespace HTMLParser

namespace HTMLParser::tshtml {

// What the tokenizer reads after a tag.
enum class TContent : std::uint8_t {
    Markup,    // the data state
    RawText,   // RCDATA or RAWTEXT up to the end tag of EndName()
    Script,    // script data, with its escaped states, up to </script>
    PlainText, // everything to the end of the input
};

// A tag's parameters as the handler left them, read through Name and Value: the pass's items,
// those of a THTMLTag that OnTag edited, or, for a tag nobody could change, the places of its
// items in its source.
class TAttributes {
public:
    TAttributes(const TParamsArrayItem* Items, std::size_t Count) noexcept;
    explicit TAttributes(const THTMLTag& Tag) noexcept;
    // Source is the tag's text from its "<"; Outline the places of its items there.
    TAttributes(std::string_view Source, const TTagOutline& Outline) noexcept;
    std::size_t Count() const noexcept { return FCount; }
    std::string_view Name(std::size_t I) const { return FName(*this, I); }
    std::string_view Value(std::size_t I) const { return FValue(*this, I); }

private:
    using TGet = std::string_view (*)(const TAttributes&, std::size_t);
    const void* FSource;
    std::string_view FText; // the tag's source, for the spans
    std::size_t FCount;
    TGet FName;
    TGet FValue;
};

class TTreeFeedback {
public:
    // The deepest stack of open elements a pass accepts, and the longest list of active formatting
    // elements; one more raises EParserError "Elements nested too deeply". Real pages stay below
    // a few hundred; browsers render pages of tens of thousands (the bound is for memory: 40
    // bytes an open element and 2 to 4 of its slot, 40 an entry of the list and 2 to 4 of its
    // slot, and an eighth more of the list for entries dropped but not yet compacted, so at most
    // 93 MB at the bound; the pass keeps a second tree from the first <select> on).
    static constexpr std::size_t MaxDepth = 1000000;

    // What a pass does when the stack would grow past MaxDepth: raise, with this message.
    using TFail = std::function<void(const std::string& Message)>;
    static constexpr std::string_view TooDeep = "Elements nested too deeply";

    // Scripting as the pass's Scripting property says: off, <noscript> holds markup.
    explicit TTreeFeedback(TFail Fail, bool Scripting = true);

    // Tells the tree about a start or end tag as the browser will read it from the output (the
    // items as the handler left them; an end tag's Name begins with "/") and says what the
    // tokenizer reads after it. Calls Fail (which must throw) past MaxDepth.
    TContent Tag(std::string_view Name, const TAttributes& Items);
    // The lower-case name whose end tag ends the raw text that Tag announced.
    std::string_view EndName() const noexcept { return FEndName; }

    // From now on the tree follows the older rules for select (before 2025, and in html5lib):
    // inside a select most start tags are ignored, and a raw-text one is no element. By default it
    // follows the current ones: a select holds most content, read by the body's rules.
    void UseLegacySelect() noexcept { FLegacySelect = true; }

    // The encoding is known for certain (a byte order mark says it): a <meta> changes nothing.
    void EncodingCertain() noexcept { FEncodingKnown = true; }

    // True when "<![CDATA[" opens a CDATA section: the current node is a foreign element.
    bool CDataAllowed() const noexcept;
    // True while a "<!" declaration may be the document type that decides the quirks mode: the
    // pass then shows its bytes after the "<!" through Declaration, in pieces, Complete with the
    // piece that holds its ">".
    bool WatchesDeclaration() const noexcept { return FInitial; }
    void Declaration(const char* First, const char* Last, bool Complete);
    // The quirks mode of the document the next tag belongs to (a tag before any document type
    // puts it in quirks mode).
    bool QuirksMode() const noexcept { return FQuirks || FInitial; }
    // True while text matters to the tree (it may still switch to a frameset): the pass then
    // shows it every text run through Text.
    bool WatchesText() const noexcept {
        return FFramesetOk || FPending || FInitial || FMode == mBeforeBody || FTable == tColgroup;
    }
    // Text between tags (or of a CDATA section), in pieces of any size: text other than blanks
    // and NUL ends the frameset-ok flag. Returns the position from which the next piece must
    // start: a character reference cut by Last is looked at again with more text.
    const char* Text(const char* First, const char* Last, bool AtEnd);

#ifdef QUILLKIT_TREE_SHADOW
    // Text by the general loop, a byte at a time.
    const char* TextGeneral(const char* First, const char* Last, bool AtEnd);
    // Whether two trees are in the same state, every link and flag alike.
    bool SameState(const TTreeFeedback& Other) const;
    // How many tags the short ways took.
    std::uint64_t ShortTaken() const noexcept {
        return FShortTaken;
    }
#endif

private:
    friend class TTree;
    enum TNs : std::uint8_t { nsHTML, nsSVG, nsMathML };
    enum TMode : std::uint8_t {
        mBeforeBody, // initial, before html, before head, in head, after head
        mBody,       // in body, the table modes, in template, after body
        mSelect,
        mSelectInTable,
        mFrameset, // in frameset, after frameset, after after frameset: only noframes counts
    };
    // Which of the table modes mBody is in, if any.
    enum TTable : std::uint8_t { tNone, tTable, tCaption, tColgroup, tBody, tRow, tCell };
    // NOTE: the stack and the list refer to each other by index (Listed, At), kept right by every
    // change of either, so that neither is ever searched for the other's entry.
    //
    // No scope check or end tag walks the stack: each entry links down (Prev) to the next entry
    // of its chain: an HTML element of a name the table knows to the next of its name (from
    // FTop), any other entry to the next entry of its hash slot outside those (from FSlots).
    // The topmost entries of the kinds the rules stop at are kept in side stacks of indices,
    // pushed only when such an entry opens. Attach sets these from the entries below, Detach
    // undoes an entry's part in them; a change in the middle detaches the entries above it and
    // attaches them again.
    //
    // NOTE: 20 bytes: the stack is what a deep document costs (see MaxDepth).
    struct TEntry {
        // The hash of the lower-case name, in halves so that the entry keeps a 4-byte alignment:
        // names the tables do not know match by it.
        std::uint32_t HashLo, HashHi;
        std::int32_t Listed; // its entry in the list of active formatting elements, or -1
        std::uint16_t Id;    // the name's index in the name table
        TNs Ns;
        bool IntegrationPoint; // an HTML integration point (annotation-xml by its encoding)
        std::int32_t Prev = -1;
        TEntry(std::uint64_t H, std::uint16_t Name, TNs Space, bool Point) noexcept
            : HashLo(static_cast<std::uint32_t>(H)), HashHi(static_cast<std::uint32_t>(H >> 32)),
              Listed(-1), Id(Name), Ns(Space), IntegrationPoint(Point) {}
        std::uint64_t Hash() const noexcept { return std::uint64_t{HashHi} << 32 | HashLo; }
        // True when the entry is on its name's chain, false when on its slot's.
        bool ByName() const noexcept;
    };
    // An entry of the list of active formatting elements: a marker (Serial 0) or an element, open
    // (At: its place in the stack) or not (At -1), with its name and a hash of its attributes.
    // PrevSame links it down to the list's next entry of its name (markers have the name NoId),
    // from FListTop; an element's PrevKey to the next element of its key's slot, from FKeyTop.
    // The name of a dead entry of the list: past the known names and the one for the others.
    static constexpr std::uint16_t DeadId = 123;
    struct TFormat {
        std::uint32_t Serial; // which element it is, across the adoption agency's moves
        std::int32_t At;
        std::uint16_t Id;
        std::int32_t PrevSame;
        std::uint64_t Hash;
        std::uint64_t Attrs = 0;
        std::int32_t PrevKey = -1;
        std::int32_t NextSame = -1; // the list's next entry up of its name, or -1
        std::uint64_t Key() const noexcept { return (Hash * 31 + Attrs) * 0x9e3779b97f4a7c15ull; }
        // An entry the Noah's Ark clause dropped, left in place until the list is compacted: on
        // no chain, reopened by nothing, seen by nothing but the walks over positions.
        bool Dead() const noexcept { return Id == DeadId; }
    };
    struct TName {
        std::uint16_t Id;
        std::uint64_t Hash;
    };

    TName MakeName(std::string_view Name) const noexcept;
    // Tag for a name already made (End: an end tag, its "/" not in the name).
    TContent Tag(const TName& N, bool End, const TAttributes& Items);
    // The same by the general rules alone, without the short ways of the common body tags.
    TContent TagGeneral(const TName& N, bool End, const TAttributes& Items);
    // The short ways: true when they took the tag (the body's rules, outside tables, with an HTML
    // current node or none), false to leave it to the general rules.
    bool PlainStart(const TName& N, const TAttributes& Items);
    bool PlainEnd(const TName& N);
    static bool Is(const TEntry& E, std::uint16_t Id) noexcept {
        return E.Ns == nsHTML && E.Id == Id;
    }
    static bool Same(const TEntry& E, const TName& N) noexcept {
        return E.Id == N.Id && E.Hash() == N.Hash;
    }
    bool InForeign() const noexcept;
    static bool IsSpecial(const TEntry& E) noexcept;
    static bool IsScopeBoundary(const TEntry& E) noexcept;
    bool HasTemplate() const noexcept;
    // The topmost open HTML element of name Id, or -1.
    std::int32_t TopOf(std::uint16_t Id) const noexcept {
        return FTop[Id];
    }
    // The topmost open element that Same() calls N, in any namespace when HTMLOnly is false,
    // above the entry Above (-1: anywhere), or -1.
    std::int32_t TopNamed(const TName& N, std::int32_t Above, bool HTMLOnly) const noexcept;
    // The index of the nearest open HTML element Id (kH1: any heading) in the scope (0 default,
    // 1 button, 2 list item, 3 table, 4 select), or -1.
    int InScope(std::uint16_t Id, int Scope) const noexcept;
    std::size_t StackSlot(std::uint64_t Hash) const noexcept {
        return static_cast<std::size_t>(Hash >> FSlotShift);
    }
    std::size_t KeySlot(const TFormat& F) const noexcept {
        return static_cast<std::size_t>(F.Key() >> FKeyShift);
    }
    // NOTE: Attach may allocate (a side stack grows) only for an entry that adds to the stack;
    // attaching again the entries that a change in the middle detached never does.
    void Attach(std::size_t I);
    // Attach's part in the side stacks, for an entry of one of their kinds.
    void AttachSides(std::size_t I, std::uint8_t Kind);
    [[gnu::noinline]] void AttachUp(std::size_t I);
    void Detach(std::size_t I) noexcept;
    void ListAttach(std::size_t I) noexcept;
    void ListDetach(std::size_t I) noexcept;
    // The list's last entry of name Id after its last marker, or -1.
    std::int32_t ListedSinceMarker(std::uint16_t Id) const noexcept;
#ifndef NDEBUG
    // The answers of the links above, found the slow way: debug builds check each answer.
    int InScopeByWalk(std::uint16_t Id, int Scope) const noexcept;
    std::int32_t TopNamedByWalk(const TName& N, std::int32_t Above, bool HTMLOnly) const noexcept;
    std::int32_t ListedSinceMarkerByWalk(std::uint16_t Id) const noexcept;
    std::int32_t ThirdAlikeByWalk(const TFormat& New) const noexcept;
#endif
    void Push(const TName& N, TNs Ns, bool IntegrationPoint);
    void Pop() noexcept;
    // Changes in the middle of the stack or the list, the links between them kept right.
    void StackErase(std::size_t I) noexcept;
    void StackInsert(std::size_t I, const TEntry& E);
    // Moves the entry at First to Last and those between down a place, at a cost of the entries
    // moved (at most five: the adoption agency's round when it removes nothing), not of those
    // above. The entries moved must be HTML elements (no run of foreign ones starts or ends).
    void StackRotate(std::size_t First, std::size_t Last);
    // Makes FUp and keeps it from now on.
    void LinkUp();
    void ListErase(std::size_t I) noexcept;
    // Drops an entry as ListErase does, leaving it in place as a dead one; the list is compacted
    // once an eighth of it is dead, so that a drop costs no more than a few entries' moves.
    void ListKill(std::size_t I) noexcept;
    void ListCompact() noexcept;
    // Drops the dead entries at the end of the list, so that its last entry is a live one (asked
    // where the last entry is read; elsewhere positions are held across changes).
    void ListTrim() noexcept;
#ifdef QUILLKIT_TREE_SHADOW
    void ListEraseByRelink(std::size_t I) noexcept;
    bool FGeneral = false; // a shadow tree: the general rules and the old ways of changing lists
#endif
    void ListInsert(std::size_t I, const TFormat& F);
    void ListPush(const TFormat& F);
    void Link(std::size_t StackAt, std::size_t ListAt) noexcept;
    void Marker();
    void AddFormatting(const TAttributes& Items);
    // Reopens the formatting elements that were closed but not ended (the standard's
    // "reconstruct the active formatting elements").
    void Reconstruct();
    bool BlankReopens() const noexcept;
    void PopTo(std::size_t Index) noexcept;
    void GenerateImpliedEndTags(std::uint16_t Except) noexcept;
    void ClosePIfInButtonScope() noexcept;
    void ResetMode() noexcept;
    void LeaveBeforeBody() noexcept;
    void LeaveInitial() noexcept;
    TContent Raw(std::uint16_t Id, TContent Kind) noexcept;
    // A <meta> read by the head's rules: while the encoding is not yet certain, the first that
    // declares one decides it, and one that declares an encoding the pass cannot read is refused
    // (Fail with the refused encoding's message): a browser would read the page again in it.
    void Meta(const TAttributes& Items);

    // A start tag's trailing "/", asked for only where it matters (foreign content, svg and math).
    static bool SelfClosing(const TAttributes& Items);
    TContent StartTag(const TName& N, const TAttributes& Items);
    TContent StartForeign(const TName& N, const TAttributes& Items);
    TContent StartHTML(const TName& N, const TAttributes& Items);
    TContent StartInTable(const TName& N, const TAttributes& Items);
    TContent StartInBody(const TName& N, const TAttributes& Items);
    TContent StartInSelect(const TName& N, const TAttributes& Items);
    void EndTag(const TName& N);
    void EndHTML(const TName& N);
    bool EndInTable(const TName& N);
    void EndInSelect(const TName& N);
    void EndInBody(const TName& N);
    void AnyOtherEnd(const TName& N);
    void AdoptionAgency(const TName& N);

    // NOTE: bounded by MaxDepth; nothing else grows with nesting.
    std::vector<TEntry> FStack;
    // The open elements that bound the default scope, that are special, that end the walk of a
    // list item start tag (special but not address, div or p), bottom to top; and where each run
    // of foreign entries starts. Each holds -1 below its entries: its top is -1 for none.
    //
    // A side stack keeps its room and grows out of line, so that a push is a compare and a
    // store.
    class TSide {
    public:
        std::int32_t back() const noexcept { return FItems[FSize - 1]; }
        void push_back(std::int32_t At) {
            if (FSize == FItems.size()) [[unlikely]]
                Grow();
            FItems[FSize++] = At;
        }
        void pop_back() noexcept { --FSize; }
        // The first of its items (ascending) at or above At, or the end.
        std::int32_t* From(std::int32_t At) noexcept {
            return std::lower_bound(FItems.data() + 1, FItems.data() + FSize, At);
        }

#ifdef QUILLKIT_TREE_SHADOW
        bool operator==(const TSide& Other) const noexcept {
            return FSize == Other.FSize &&
                   std::equal(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FSize),
                              Other.FItems.begin());
        }
#endif

    private:
        [[gnu::noinline]] void Grow() {
            FItems.resize(2 * FItems.size());
        }
        std::vector<std::int32_t> FItems = std::vector<std::int32_t>(32, -1);
        std::size_t FSize = 1;
    };
    TSide FBoundaries, FSpecials, FItemStops, FForeignRuns;
    // The entry each entry's chain links down to it from (the next of its chain up), right for
    // every entry but a chain's top (whose entry is whatever was last above it): empty until a
    // move in the middle of the stack finds no entry of a chain near above it, then kept by
    // every link made (Attach reads FKinds, where every entry then has a kind that sends it to
    // the links up). NOTE: 4 bytes an open element only for such a document: a deep one that
    // moves nothing costs nothing more, and a tag no more.
    std::vector<std::int32_t> FUp;
    static std::int32_t SideTop(const TSide& Side) noexcept {
        return Side.back();
    }
    // The topmost open HTML element, or -1.
    std::int32_t TopHTML() const noexcept;
    // The list's last element of each key slot (the key's high bits), or -1: the Noah's Ark
    // clause looks at the elements of its slot alone.
    std::vector<std::int32_t> FKeyTop;
    TFail FFail;
    // The number of names the name table knows; the last slot of FTop and FListTop is for the
    // names it does not know (and, in FListTop, for the markers).
    static constexpr std::size_t KnownNames = 122;
    // The topmost open HTML element of each name, the topmost entry of each hash slot, and the
    // list's last entry of each name (-1: none).
    std::array<std::int32_t, KnownNames + 1> FTop;
    // The kinds of the entries by namespace and name, the tree's own copy (see FUp).
    std::array<std::array<std::uint8_t, KnownNames + 1>, 3> FKinds;
    // NOTE: FSlots and FKeyTop have at least half as many slots as the stack and the list have
    // entries (64 at first, doubled as they grow), so that a slot holds an entry or two of other
    // names or keys: a slot's walk costs no more than that, at any depth.
    std::vector<std::int32_t> FSlots;
    unsigned FSlotShift = 58, FKeyShift = 58; // 64 less the slots' bits
    // Doubles FSlots (FKeyTop) while the stack (list) will hold more than twice its slots,
    // linking the entries again.
    void GrowSlots(std::size_t Entries) {
        if (Entries > 2 * FSlots.size())
            Rehash(Entries);
    }
    void GrowKeys(std::size_t Entries) {
        if (Entries > 2 * FKeyTop.size())
            RehashKeys(Entries);
    }
    void Rehash(std::size_t Entries);
    void RehashKeys(std::size_t Entries);
    std::array<std::int32_t, KnownNames + 1> FListTop;
    // NOTE: bounded by MaxDepth too: every entry was opened, and a reopened one is open again.
    std::vector<TFormat> FActive;
    std::size_t FDead = 0; // dead entries in FActive
    std::uint32_t FSerial = 0;
    bool FPending = false; // a formatting element was closed: text may reopen it
    bool FInitial = true;  // nothing but comments and blanks yet: a document type may come
    bool FQuirks = false;  // the quirks mode: no document type, or one of the old ones
    std::string FDeclaration;
    TMode FMode = mBeforeBody;
    TTable FTable = tNone;
    bool FFramesetOk = true;
    bool FBodyStarted = false;
    bool FFormOpen = false; // the standard's form element pointer is set
    bool FInText = false;   // raw text is being read: its end tag closes it and does nothing else
    bool FScripting = true; // <noscript> is raw text; off, an ordinary element (in head, ignored)
    bool FEncodingKnown = false; // a byte order mark or a <meta> the tree read decided it
    bool FLegacySelect = false;
    std::string_view FEndName;
#ifdef QUILLKIT_TREE_SHADOW
    std::uint64_t FShortTaken = 0;
#endif
};

// The tree the pass follows: the current rules, and from the first <select> on a second tree
// on the older rules for select beside them (browsers not yet updated, and html5lib, read a
// select so). Where the two disagree on what follows a tag or on a CDATA section, the pass
// cannot be right for both: Fail is called (and must throw) with "Browsers read what follows
// <NAME> differently under the current and the older rules for select". Otherwise it answers as
// TTreeFeedback does.
class TTree {
public:
    explicit TTree(TTreeFeedback::TFail Fail, bool Scripting = true);

    TContent Tag(std::string_view Name, const TAttributes& Items);
    std::string_view EndName() const noexcept { return FTree.EndName(); }
    // True when "<![CDATA[" may open a CDATA section for either tree; then CDataOpens says
    // whether it does (calling Fail when only one of them reads one).
    bool CDataAllowed() const noexcept {
        return FTree.CDataAllowed() || (FLegacy && FLegacy->CDataAllowed());
    }
    bool CDataOpens();
    // A document type comes before any tag, so before a second tree.
    bool WatchesDeclaration() const noexcept { return FTree.WatchesDeclaration(); }
    void Declaration(const char* First, const char* Last, bool Complete) {
        FTree.Declaration(First, Last, Complete);
#ifdef QUILLKIT_TREE_SHADOW
        FShadowTree.Declaration(First, Last, Complete);
#endif
    }
    // Decided before any tag, so before a second tree.
    bool QuirksMode() const noexcept {
        return FTree.QuirksMode();
    }
    bool WatchesText() const noexcept {
        return FTree.WatchesText() || (FLegacy && FLegacy->WatchesText());
    }
    const char* Text(const char* First, const char* Last, bool AtEnd);
    void EncodingCertain() noexcept {
        FTree.EncodingCertain();
#ifdef QUILLKIT_TREE_SHADOW
        FShadowTree.EncodingCertain();
#endif
    }

#ifdef QUILLKIT_TREE_SHADOW
    // A build for the test of the short ways: beside the trees, a second pair told everything by
    // the general rules alone; after each tag and each piece of text their answers and states
    // are compared. The counts are the process's.
    struct TShadowCounts {
        std::uint64_t Compared = 0;   // tags and text pieces compared
        std::uint64_t Short = 0;      // tags the short ways took
        std::uint64_t Mismatches = 0; // comparisons that found a difference
        std::string First;            // what the first mismatch followed
    };
    static TShadowCounts& ShadowCounts() noexcept;
#endif

private:
    void Differs(std::string_view Construct) const;

    TTreeFeedback::TFail FFail;
    TTreeFeedback FTree;
    std::optional<TTreeFeedback> FLegacy;
#ifdef QUILLKIT_TREE_SHADOW
    void Shadow(TContent Next, TContent Expected, std::string_view What);
    TTreeFeedback FShadowTree;
    std::optional<TTreeFeedback> FShadowLegacy;
#endif
};

} // namespace HTMLParser::tshtml
