// Unit HTMLParser: THTMLTag, the tag that the OnTag event hands out, and TTagEvent. Included by
// HTMLParser.h; a program includes that one. The header needs C++17.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/System.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser {

class THTMLParser;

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
    int Count() const noexcept { return FCount; }
    std::string_view ParamName(int I) const;
    std::string_view ParamValue(int I) const;
    char ParamQuote(int I) const;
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
    // What the pass and the edits keep of the tag (the pass's own, parser/TagPass.h): made once
    // per pass, reused from tag to tag.
    class TState;

    THTMLTag();
    ~THTMLTag();

    std::string_view FName;
    std::string_view FSourceName;
    std::string_view FSource;
    std::unique_ptr<TState> F;
    int FCount = 0;
    bool FReplaced = false;
    bool FQuirks = false;
};

// OnTag: Sender is the parser, Tag the current tag (see THTMLTag).
using TTagEvent = std::function<void(vcl::TObject* Sender, THTMLTag& Tag)>;

} // namespace HTMLParser
