// Unit HTMLParser: THTMLTag, the tag that the OnTag event hands out, and TTagEvent. Included by
// HTMLParser.h; a program includes that one. The header needs C++17.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/System.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser {

class THTMLParser;
class TTagOutline;
namespace detail {
class TWindow;
} // namespace detail

// What the Content of THTMLTag's Before, After and Replace holds: HTML, written as it is, or text,
// whose "&", "<", ">", '"' and "'" are written as character references.
enum TContentKind : std::uint8_t { ckHTML = 0, ckText = 1 };

// One start or end tag during an OnTag call. Every view it returns points into the pass's buffer
// or into the tag itself and is valid until the call returns, except that an edit of the
// parameters may move what earlier views of parameter names and values show (read them again
// after an edit). Indexes run 0..Count()-1; any other raises std::out_of_range.
//
// Edits change what the pass writes for this tag, and OnHTMLTag, when assigned too, is then
// given the items as they are left. With KeepSource on only the changed bytes are written (a
// changed value in place of the old one, a removed item with the blanks before it, an added item
// as a space and its rebuilt form after the item before it, and a blank or empty quotes where the
// items left would otherwise run together); with it off the tag is rebuilt from
// the items as "<NAME a=\"1\" b>". A tag is not an element: Before, After, Replace and RemoveTag
// act on this tag's own bytes, never on what lies between it and its end tag.
class THTMLTag {
public:
    THTMLTag(const THTMLTag&) = delete;
    THTMLTag& operator=(const THTMLTag&) = delete;

    // The tag name converted as ConvertTagName says; an end tag's begins with "/".
    std::string_view Name() const noexcept { return FName; }
    // The tag name as written (an end tag's with its "/").
    std::string_view SourceName() const noexcept { return FSourceName; }
    bool IsEndTag() const noexcept { return !FSourceName.empty() && FSourceName.front() == '/'; }
    // The line of the tag's "<", counted from 1.
    std::int64_t Line() const noexcept;
    // The tag's bytes from its "<" to its ">" (under tsSimple, to the end of the input for a tag
    // cut short).
    std::string_view Source() const noexcept { return FSource; }
    // Whether the document is in quirks mode as far as the tsHTML pass has read it (no document
    // type before the first tag, or an old one); always false under tsSimple.
    bool QuirksMode() const noexcept { return FQuirks; }

    // The parameters, in order: the name converted as ConvertParamName says, the value raw (as
    // written, without its quotes, no reference decoded), the quote that opened the value ('"',
    // '\'' or '\0' for a bare value or none).
    int Count() const noexcept {
        return static_cast<int>(FOrdered ? FOrder.size() - FGapSize : FSourceCount);
    }
    std::string_view ParamName(int I) const { return NameOf(EntryAt(I)); }
    std::string_view ParamValue(int I) const { return ValueOf(EntryAt(I)); }
    char ParamQuote(int I) const { return QuoteOf(EntryAt(I)); }
    // Parameter I's value as a browser's DOM holds it: ParamValue(I) through
    // DecodeAttributeValue (CharRefs.h), character references decoded.
    std::string DecodedValue(int I) const;
    // The index of the first parameter of that name (ASCII case ignored), or -1.
    int Find(std::string_view Name) const noexcept;
    // The value of the first parameter of that name (ASCII case ignored), or std::nullopt.
    std::optional<std::string_view> Get(std::string_view Name) const;

    // Gives parameter I the value Value, quoted as the free SetParamValue says: a quoted item
    // keeps its quote (and that quote in Value becomes a reference), a bare one stays bare when
    // it can and takes double quotes when it cannot.
    void SetParamValue(int I, std::string_view Value);
    // Sets the first parameter of that name, or adds one after the last parameter that is not a
    // trailing "/" (an empty Value adds a bare name).
    void Set(std::string_view Name, std::string_view Value);
    // Removes parameter I; the later ones move down one.
    void Remove(int I);
    // Content to write before the tag, after it, or in its place (each call adds to what the
    // earlier ones gave; a later Replace replaces an earlier one). RemoveTag is Replace("").
    void Before(std::string_view Content, TContentKind Kind = ckHTML);
    void After(std::string_view Content, TContentKind Kind = ckHTML);
    void Replace(std::string_view Content, TContentKind Kind = ckHTML);
    void RemoveTag();
    // Whether Replace or RemoveTag was called: the tag itself is then not written.
    bool IsReplaced() const noexcept { return FReplaced; }

private:
    friend class THTMLParser;

    // NOTE: the tag's items are read in its source, through the pass's outline of it, and are
    // not copied: a tag may hold an item for every byte of its source. An item gets storage of
    // its own only when an edit changes or adds it (TItem), and the order of the items (FOrder)
    // is made at the first edit. An entry names an item: below FSourceCount the source item of
    // that index as it came, else FItems[entry - FSourceCount].
    struct TItem {
        // The name: a view into the tag's source (or FConverted) when it came from there, else
        // Name.size() bytes at NameAt in FNames (which may move while items are added).
        std::string_view Name;
        std::size_t NameAt = 0;
        std::uint32_t NewValue = 0; // the value's index in FNewValues
        std::int32_t Origin = -1;   // the source item it is, -1 when added
        char Quote = '\0';
        bool NameOwned = false;
    };

    THTMLTag() = default;
    ~THTMLTag() = default;

    // For the pass: starts a tag of source name SourceName (which must outlive the call), whose
    // bytes are Source and whose items Outline places there.
    void Start(std::string_view SourceName, std::string_view Source, const TTagOutline& Outline,
               std::uint8_t ConvertName, std::uint8_t ConvertParams, const detail::TWindow* Parser);
    // The entry of item I, checked: the readers are inline, the failure is not.
    std::uint32_t EntryAt(int I) const {
        if (static_cast<std::size_t>(I) >= static_cast<std::size_t>(Count()))
            BadIndex(I);
        return FOrdered ? OrderAt(static_cast<std::size_t>(I)) : static_cast<std::uint32_t>(I);
    }
    // The entry of item I (unchecked).
    std::uint32_t Entry(std::size_t I) const noexcept {
        return FOrdered ? OrderAt(I) : static_cast<std::uint32_t>(I);
    }
    // Where item I (unchecked) lies in FOrder.
    std::size_t OrderPlace(std::size_t I) const noexcept { return I < FGapAt ? I : I + FGapSize; }
    std::uint32_t OrderAt(std::size_t I) const noexcept { return FOrder[OrderPlace(I)]; }
    // Makes the order of the items, as the first edit needs it.
    void MakeOrder();
    // Moves the gap of FOrder to item I.
    void MoveGap(std::size_t I) noexcept;
    // A new item of its own, with a value slot, for entry FSourceCount + the index returned.
    std::size_t NewItem();
    [[noreturn]] void BadIndex(int I) const;
    std::string_view NameOf(std::uint32_t Entry) const noexcept;
    std::string_view ValueOf(std::uint32_t Entry) const noexcept;
    char QuoteOf(std::uint32_t Entry) const noexcept;
    std::int32_t OriginOf(std::uint32_t Entry) const noexcept {
        return Entry < FSourceCount ? static_cast<std::int32_t>(Entry)
                                    : FItems[Entry - FSourceCount].Origin;
    }
    // Whether the item of Entry is the source's as it came.
    bool IsSource(std::uint32_t Entry) const noexcept { return Entry < FSourceCount; }
    // Whether an edit changed the items (a value set, an item removed or added).
    bool ItemsChanged() const noexcept { return FItemsChanged; }

    // The converted name: a view of the source name when conversion changes nothing, else of
    // FNameText.
    std::string_view FName;
    std::string FNameText;
    std::string_view FSourceName;
    std::string_view FSource;
    const TTagOutline* FOutline = nullptr;
    std::size_t FSourceCount = 0;
    // With FNamesConverted, the tag's source with its item names converted as ConvertParamName
    // says: source names are read there, at their own offsets.
    std::string FConverted;
    bool FNamesConverted = false;
    const detail::TWindow* FParser = nullptr;
    std::uint8_t FConvertParams = 0;
    // The items that edits made, reused from tag to tag (FUsed of them in use).
    std::vector<TItem> FItems;
    std::size_t FUsed = 0;
    // NOTE: FOrder has a gap, FGapSize unused places before item FGapAt, that moves to where
    // the last removal or addition was: a handler that removes or adds items walking up or down
    // the tag moves each item once or not at all, so many edits of a long tag cost what the tag
    // holds, not its square.
    std::vector<std::uint32_t> FOrder;
    bool FOrdered = false;
    std::size_t FGapAt = 0;
    std::size_t FGapSize = 0;
    std::string FNames;
    // The values that edits gave, reused from tag to tag (FNewUsed of them in use).
    std::vector<std::string> FNewValues;
    std::size_t FNewUsed = 0;
    std::string FBefore;
    std::string FAfter;
    std::string FReplacement;
    bool FReplaced = false;
    bool FItemsChanged = false;
    bool FQuirks = false; // set by the tsHTML pass after Start
};

// OnTag: Sender is the parser, Tag the current tag (see THTMLTag).
using TTagEvent = std::function<void(vcl::TObject* Sender, THTMLTag& Tag)>;

} // namespace HTMLParser
