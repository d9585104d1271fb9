// A whole-string reference of the rewrite that THTMLParser performs, written from the rules of the
// pass alone: no tokenizer, no buffer, no stream. Tests and fuzzers hold the library to it on every
// document whose lines fit the tokenizer's buffer.
#pragma once

#include "HTMLParser.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillkit::test::model {

// One parameter as the handler sees it; Quote is empty or one character.
struct Item {
    std::string Name;
    std::string Value;
    std::string Quote;
    // Which source item of its tag this came from; -1 for one a handler added. Not compared.
    int Origin = -1;
    friend bool operator==(const Item& A, const Item& B) {
        return A.Name == B.Name && A.Value == B.Value && A.Quote == B.Quote;
    }
};

// Where one source item lay in its tag: offsets from the tag's "<". The item runs over
// [Start, End), its name over [NameStart, NameEnd), its value's bytes over [ValueStart, ValueEnd).
struct ItemSpan {
    std::size_t Start = 0, NameStart = 0, NameEnd = 0, ValueStart = 0, ValueEnd = 0, End = 0;
    bool HasValue = false;
};

// One firing of OnHTMLTag: the converted tag name and the parameters before the handler ran.
struct Event {
    std::string TagName;
    std::vector<Item> Params;
    friend bool operator==(const Event&, const Event&) = default;
};

// Stands in for the handler. It receives the tag's index in the document, the converted name and
// the parser's items, which it may edit in place; it may throw, which ends the rewrite.
using Editor = std::function<void(std::size_t TagIndex, const std::string& TagName,
                                  std::vector<Item>& Params)>;

struct Settings {
    HTMLParser::TConvertTo ConvertTagName = HTMLParser::toUpperCase;
    HTMLParser::TConvertTo ConvertParamName = HTMLParser::toLowerCase;
    HTMLParser::TTagSyntax TagSyntax = HTMLParser::tsSimple;
    bool KeepSource = false;
};

struct Result {
    std::string Output;
    std::vector<Event> Events;
    // For each event, the offset of the token current when it fires: the tag's ">", or the end of
    // the document for a tag left open. A pass stopped there gives the input back to this offset.
    std::vector<std::size_t> EventOffsets;
    // Under tsHTML, each event's tag as the handler left it (its converted name and items).
    std::vector<Event> Left;
    // Under tsHTML, a pass that the rules end with an EParserError of their own (a refused
    // encoding, elements nested too deeply): its message, and the offset the scan has reached
    // then. Output and Events hold what was done before it.
    std::optional<std::string> ParserError;
    std::size_t ParserErrorAt = 0;
};

// The rewritten document and the events in document order. Defined for every document; the
// library agrees with it only when FirstLongLine(Doc) is empty. An exception from Edit leaves
// this function; when Partial is given it holds what was done up to that tag.
Result Rewrite(std::string_view Doc, const Settings& Options = {}, const Editor& Edit = {},
               Result* Partial = nullptr);

// Rewrite under tsHTML, into R (ReferenceModelHTML.cpp).
Result RewriteHTML(std::string_view Doc, const Settings& Options, const Editor& Edit, Result& R);

// A tag as KeepSource writes it: Source from its "<" to its ">", its name ending at NameEnd, its
// items as split (Original, with Spans) and as the handler left them (Edited, each with its
// Origin).
std::string KeepSourceTag(std::string_view Source, std::size_t NameEnd,
                          const std::vector<ItemSpan>& Spans, const std::vector<Item>& Original,
                          const std::vector<Item>& Edited);

// The number (from 1) of the first line that needs BufferSize bytes or more, its line feed
// counted; empty when every line fits.
std::optional<int> FirstLongLine(std::string_view Doc,
                                 std::size_t BufferSize = HTMLParser::TStreamParser::BufferSize);

// S with its ASCII letters converted as How says (the conversion of names under both syntaxes).
std::string ConvertCase(std::string_view S, HTMLParser::TConvertTo How);

// The raw parameter items of a trimmed inner text, and one item split into its three parts.
std::vector<std::string> SplitItems(std::string_view Inner);
Item SplitItem(std::string_view Raw);

} // namespace quillkit::test::model
