// Unit HTMLParser: the document pass and what it keeps for a tag, from the moment a scanner of
// either syntax holds the tag's record (its source, where its name ends, the outline of its items)
// to the moment the tag is written and the tree told. Private to the unit.
#pragma once

#include "ParserInternal.h"
#include "TreeFeedback.h"
#include "Window.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser {

namespace detail {
// Splits one item of the simple syntax into Out's name (converted as ConvertName says), value and
// quote, assigning into the item's strings, so their storage is reused (HTMLParser.cpp).
void SplitParamItem(std::string_view Item, TParamsArrayItem& Out, TConvertTo ConvertName);
} // namespace detail

// Which source item each position of the pass's array came from (-1: inserted by the handler),
// kept by Delete and Insert while the array's block points here. Empty while no item has moved.
struct TParamsArray::TOrigins {
    std::vector<std::int32_t> Of;
};

// What OnTag's tag keeps besides the views it shows: reads go to the tag's source through its
// outline; an item gets storage of its own only when an edit changes or adds it (TItem), and the
// order of the items (Order) is made at the first edit. An entry names an item: below SourceCount
// the source item of that index as it came, else Items[entry - SourceCount].
class THTMLTag::TState {
public:
    struct TItem {
        // The name: a view into the tag's source (or Converted) when it came from there, else
        // Name.size() bytes at NameAt in Names (which may move while items are added).
        std::string_view Name;
        std::size_t NameAt = 0;
        std::uint32_t NewValue = 0; // the value's index in NewValues
        std::int32_t Origin = -1;   // the source item it is, -1 when added
        char Quote = '\0';
        bool NameOwned = false;
    };

    // The entry of item I (unchecked).
    std::uint32_t Entry(std::size_t I) const noexcept {
        return Ordered ? OrderAt(I) : static_cast<std::uint32_t>(I);
    }
    // The entry of item I of a tag of Count items, checked (std::out_of_range).
    std::uint32_t EntryAt(int I, int Count) const {
        if (static_cast<std::size_t>(I) >= static_cast<std::size_t>(Count)) [[unlikely]]
            BadIndex(I, Count);
        return Entry(static_cast<std::size_t>(I));
    }
    // Raises std::out_of_range for index I of a tag of Count items.
    [[noreturn]] static void BadIndex(int I, int Count);
    // Where item I (unchecked) lies in Order.
    std::size_t OrderPlace(std::size_t I) const noexcept { return I < GapAt ? I : I + GapSize; }
    std::uint32_t OrderAt(std::size_t I) const noexcept { return Order[OrderPlace(I)]; }
    // The name as the handler is shown it, converted as ConvertParamName says (a source name is
    // converted when it is first read so, in a copy of the source at its own offsets).
    std::string_view ShownName(std::uint32_t Entry) {
        const std::string_view Name = RawName(Entry);
        return Entry >= SourceCount || !detail::Changes(Name, ConvertParams) ? Name
                                                                             : ConvertedName(Entry);
    }
    // The name as it stands, for comparisons that ignore case.
    std::string_view RawName(std::uint32_t Entry) const noexcept {
        if (Entry < SourceCount)
            return (*Outline)[Entry].Name(Source);
        const TItem& Item = Items[Entry - SourceCount];
        return Item.NameOwned ? std::string_view(Names).substr(Item.NameAt, Item.Name.size())
                              : Item.Name;
    }
    // Source item Entry's name converted, in Converted.
    std::string_view ConvertedName(std::uint32_t Entry);
    std::string_view ValueOf(std::uint32_t Entry) const noexcept {
        if (Entry < SourceCount)
            return (*Outline)[Entry].Value(Source);
        return NewValues[Items[Entry - SourceCount].NewValue];
    }
    char QuoteOf(std::uint32_t Entry) const noexcept {
        if (Entry < SourceCount)
            return (*Outline)[Entry].Quote(Source);
        return Items[Entry - SourceCount].Quote;
    }
    std::int32_t OriginOf(std::uint32_t Entry) const noexcept {
        return Entry < SourceCount ? static_cast<std::int32_t>(Entry)
                                   : Items[Entry - SourceCount].Origin;
    }
    // Whether the item of Entry is the source's as it came.
    bool IsSource(std::uint32_t Entry) const noexcept { return Entry < SourceCount; }
    // Makes the order of the items, as the first edit needs it.
    void MakeOrder();
    // Moves the gap of Order to item I.
    void MoveGap(std::size_t I) noexcept;
    // A new item of its own, with a value slot, for entry SourceCount + the index returned.
    std::size_t NewItem();
    // Forgets what the last tag's edits and contents left, once a tag had any.
    void Reset() noexcept;

    std::string_view Source;
    const TTagOutline* Outline = nullptr;
    std::size_t SourceCount = 0;
    const detail::TWindow* Parser = nullptr;
    TConvertTo ConvertParams = doNotConvert;
    // The converted name: of NameText when conversion changes the source name.
    std::string NameText;
    // With NamesConverted, the tag's source with the item names read so far converted as
    // ConvertParamName says: a converted name is read there, at its own offsets.
    std::string Converted;
    bool NamesConverted = false;
    // The items that edits made, reused from tag to tag (Used of them in use).
    std::vector<TItem> Items;
    std::size_t Used = 0;
    // NOTE: Order has a gap, GapSize unused places before item GapAt, that moves to where the
    // last removal or addition was: a handler that removes or adds items walking up or down the
    // tag moves each item once or not at all, so many edits of a long tag cost what the tag holds,
    // not its square.
    std::vector<std::uint32_t> Order;
    bool Ordered = false;
    std::size_t GapAt = 0;
    std::size_t GapSize = 0;
    std::string Names;
    // The values that edits gave, reused from tag to tag (NewUsed of them in use).
    std::vector<std::string> NewValues;
    std::size_t NewUsed = 0;
    std::string Before;
    std::string After;
    std::string Replacement;
    bool ItemsChanged = false;
    // Whether an edit or a content call came since the tag started: only then is there anything
    // to forget at the next one.
    bool Touched = false;
};

// NOTE: everything a tag needs lives here for the whole pass and is reused, so that a tag costs
// no allocation once the pass has seen one as large: the record of the current tag (its name,
// its source, the outline of its items), OnTag's tag, and the pass's TParamsArray, whose block of
// items (their strings keeping their storage) serves tag after tag. The handler shares that
// array. When the handler kept a copy of it, the pass leaves the block to the array and takes a
// new one for the next tag, so no holder ever sees it change; items that an Insert moved out of
// the block come back into it.
class THTMLParser::TPass {
public:
    // A pass of Owner's settings (read here, once) writing to Output.
    TPass(THTMLParser& Owner, detail::TOutputWriter& Output);
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;
    ~TPass();

    // The document pass over Input, in the syntax that Owner's TagSyntax names.
    static void Run(THTMLParser& Owner, vcl::TStream& Input, detail::TOutputWriter& Output);
    // The pass over Window (ParseString's text in place), which has its pending bytes written
    // before this returns or throws.
    static void Run(THTMLParser& Owner, detail::TWindow& Window, detail::TOutputWriter& Output);
    // The public DoTagEvent: Params split as simple items, OnHTMLTag fired, the tag rebuilt.
    static void TagEvent(THTMLParser& Owner, std::string& TagName, vcl::TStrings& Params,
                         std::string& TagText);

    // The record of the current tag, filled by the scanner of either syntax: the bytes from its
    // "<" to its ">" (a view into the tokenizer's buffer or into SourceSpill; under tsSimple,
    // when the source is not recorded, the inner text alone, with NameEnd 0), where its name ends
    // in them, and the outline of its items there, the one record of them that every reader
    // shares.
    std::string_view Source;
    std::string SourceSpill;
    std::size_t NameEnd = 0;
    TTagOutline Spans;

    // What the tree must see of a tag once it is written: nothing (OnTag replaced it), its
    // outline, OnTag's tag or OnHTMLTag's array, as the handler left them (what a browser reads
    // back from the output).
    enum TSeen : std::uint8_t { seNothing, seOutline, seTag, seArray };

    // The one decision of a tag whose record is in hand: fires OnTag and then OnHTMLTag as they
    // are assigned, writes the tag (its source, its source with the edits spliced in, or rebuilt)
    // and says what the tree must see (Seen). Name is the tag's name as written (an end tag's
    // with its "/"); when OnHTMLTag fires it is converted in place, as the handler is given it
    // (the tree, which reads it afterwards, ignores its case). Quirks is what OnTag's tag says of
    // the document.
    TSeen Tag(std::string& Name, const detail::TWindow& Parser, bool Quirks) {
        // Nothing can change the tag and its source is kept: most tags of a pass with no
        // handler, decided here, without a call.
        if (FKeepSource && !*FOwner.FOnTag && !*FOwner.FOnHTMLTag) {
            FOutput.Write(Source);
            return seOutline;
        }
        return Decide(Name, Parser, Quirks);
    }
    // The items of what Tag said the tree must see (not seNothing).
    tshtml::TAttributes Seen(TSeen What) const noexcept {
        if (What == seTag)
            return tshtml::TAttributes(FTag);
        if (What == seArray)
            return tshtml::TAttributes(FArray.begin(), static_cast<std::size_t>(FArray.Length()));
        return tshtml::TAttributes(Source, Spans);
    }
    // Whether a tag that starts now is recorded (kept, measured or shown to OnTag), and whether
    // the simple syntax must outline its items (anything but a source kept with no handler).
    bool Records() const noexcept { return FKeepSource || FTagLimit || *FOwner.FOnTag; }
    bool Outlines() const noexcept { return !FKeepSource || *FOwner.FOnHTMLTag || *FOwner.FOnTag; }

    bool KeepSource() const noexcept { return FKeepSource; }
    std::size_t TagLimit() const noexcept { return FTagLimit; }

private:
    class TOutlineItems;
    class TArrayItems;
    class TTagItems;

    void SimpleSyntax(detail::TWindow& Window);
    void HTMLSyntax(detail::TWindow& Parser);

    // Tag, for a tag that a handler may change or that is rebuilt.
    TSeen Decide(std::string& Name, const detail::TWindow& Parser, bool Quirks);
    // Starts OnTag's tag on the current record.
    void StartTag(std::string_view SourceName, const detail::TWindow& Parser, bool Quirks);
    // Count items for the current tag, in the array that the handler will share; their fields
    // hold whatever an earlier tag left.
    TParamsArrayItem* ArrayItems(std::size_t Count);
    // The array that OnHTMLTag is given, from the items of either sequence.
    template <typename TItems> void FillArray(const TItems& Items);
    // Fires OnHTMLTag with the array, Name converted in place first.
    void FireArray(std::string& Name);
    // The one writer: the tag with the items as Items holds them, with what OnTag gave to go
    // before, after or in its place (Contents, when it fired). A rebuilt tag is named TagName:
    // as the handler was shown it, or, for a sequence of raw names, as written (then converted).
    template <typename TItems>
    void Write(std::string_view TagName, const TItems& Items, const THTMLTag::TState* Contents);
    template <typename TItems> void Splice(const TItems& Items);
    template <typename TItems> void Rebuild(std::string_view TagName, const TItems& Items);

    THTMLParser& FOwner;
    detail::TOutputWriter& FOutput;
    const bool FKeepSource;
    const std::size_t FTagLimit; // MaxTagLength, 0 for none
    // The name conversions, read per tag: a handler that changes them changes the next tag.
    TConvertTo ConvertName() const noexcept { return FOwner.FConvertTagName; }
    TConvertTo ConvertParams() const noexcept { return FOwner.FConvertParamName; }
    // NOTE: the stored handlers, held for the pass: a handler that replaces or clears itself
    // while it runs finishes its call intact (the owner's setting then refers to a new one), and
    // the next tag takes the new one up. A reference per call would cost two atomic operations a
    // tag.
    template <typename TEvent>
    static const std::shared_ptr<TEvent>& Held(std::shared_ptr<TEvent>& Mine,
                                               const std::shared_ptr<TEvent>& Owners) {
        if (Mine != Owners) [[unlikely]]
            Mine = Owners;
        return Mine;
    }
    std::shared_ptr<TTagEvent> FOnTag;
    std::shared_ptr<THTMLTagEvent> FOnHTMLTag;
    // The rebuilt tag when it does not fit the writer's block.
    std::string FTagText;
    // OnTag's view of the current tag.
    THTMLTag FTag;
    TParamsArray FArray;
    TParamsArray::TOrigins FOrigins;

    // The simple syntax's tag name, copied before the inner text is read, and its inner text
    // when it runs past a refill.
    std::string FSimpleName;
    std::string FSimpleInner;
};

} // namespace HTMLParser
