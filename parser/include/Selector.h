// Unit HTMLParser: CSS selectors matched against one tag at a time.
//
// A TSelector is a list of compound selectors ("img", "a[href^=http]", "*.note:not([hidden])",
// "link[rel~=stylesheet i], script"): a tag matches the list when it matches one of them, and a
// compound when it matches every part. A rewriter sees one tag at a time and builds no tree, so
// combinators (descendant " ", child ">", "+", "~") and the pseudo-classes that need a tree are
// refused when the selector is made, with a message naming them. Matching follows what a
// browser's querySelector matches on an HTML element: names are compared without regard to ASCII
// case, values exactly, except with the "i" flag, for the attributes HTML lists as compared
// without regard to case (type, rel, target, lang, ...) unless the "s" flag is given, and for
// #id and .class in a quirks-mode document. Values are matched as the DOM holds them, decoded by
// DecodeAttributeValue (CharRefs.h). A selector sees no namespace: HTML's list applies to a tag
// inside svg or math too, where a browser compares exactly. The header needs C++17, like
// HTMLParser.h.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace HTMLParser {

// A selector that cannot be made: its text does not parse, or it asks for what one tag cannot
// tell (a combinator, a tree pseudo-class). The message quotes the selector and names the
// position, counted in bytes from 1.
class ESelectorError : public vcl::Exception {
public:
    ESelectorError(std::string Msg, std::size_t Position);
    // The message with its control bytes and "\" written as escapes ("\n", "\x00", "\\"), whole
    // even when the selector holds a NUL; Message() has the bytes as they are.
    const char* what() const noexcept override;
    // Where in the selector's text the fault lies, counted in bytes from 1.
    std::size_t Position() const noexcept { return FPosition; }

private:
    std::size_t FPosition;
    std::string FShown;
};

// The one tag a selector looks at: its name and its attributes, read-only. Name() of an end tag
// starts with "/" (as the pass gives it), and an end tag matches no selector.
class TTagView {
public:
    virtual std::string_view Name() const = 0;
    // The value of the first attribute of that name (ASCII case ignored), as written (the
    // selector decodes it); std::nullopt when the tag has none. An attribute without a value has
    // the empty value.
    virtual std::optional<std::string_view> Attribute(std::string_view Name) const = 0;
    // Whether the tag belongs to a document in quirks mode, where #id and .class compare without
    // regard to ASCII case. False unless the adapter knows better.
    virtual bool QuirksMode() const { return false; }

protected:
    TTagView() = default;
    TTagView(const TTagView&) = default;
    TTagView& operator=(const TTagView&) = default;
    ~TTagView() = default;
};

// The arguments of OnHTMLTag as a TTagView; both must outlive it. It knows no document, so no
// quirks mode.
class TParamsTagView final : public TTagView {
public:
    TParamsTagView(std::string_view TagName, const TParamsArray& Params) noexcept
        : FName(TagName), FParams(Params) {}
    std::string_view Name() const override { return FName; }
    std::optional<std::string_view> Attribute(std::string_view Name) const override;

private:
    std::string_view FName;
    const TParamsArray& FParams;
};

// The tag of OnTag as a TTagView; the tag must outlive it.
class THTMLTagView final : public TTagView {
public:
    explicit THTMLTagView(const THTMLTag& Tag) noexcept : FTag(Tag) {}
    std::string_view Name() const override;
    std::optional<std::string_view> Attribute(std::string_view Name) const override;
    bool QuirksMode() const override;

private:
    const THTMLTag& FTag;
};

// A parsed selector list, immutable; copies share it, and one may be used by many threads.
//
// Grammar (blanks are space, TAB, LF, FF, CR; comments "/* */" are nothing, not even a blank;
// identifiers as CSS writes them, "\" escapes included, a NUL read as U+FFFD; a value is a quoted
// string or an identifier):
//   list     = compound { "," compound }
//   compound = [ type | "*" ] { "#" id | "." class | "[" attr [ op value [ "i" | "s" ] ] "]"
//              | ":not(" list ")" }            (at least one part)
//   op       = "=" | "~=" | "|=" | "^=" | "$=" | "*="
// #id compares the id attribute, .class looks for a word of the class attribute (words split at
// blanks). [a~=v] looks for the word v, [a|=v] for v or a value starting "v-"; [a^=v], [a$=v] and
// [a*=v] never match an empty v. :not() nests up to MaxNesting deep; nothing recurses on the
// depth, and matching costs time linear in the selector and the values it reads.
class TSelector {
public:
    // The deepest nesting of :not() a selector may have; one more raises ESelectorError "nested
    // too deeply".
    static constexpr std::size_t MaxNesting = 1024;

    // Parses Text. Raises ESelectorError naming the position of the first fault.
    explicit TSelector(std::string_view Text);

    // Whether the tag matches any selector of the list.
    bool Matches(const TTagView& Tag) const;
    bool Matches(const THTMLTag& Tag) const { return Matches(THTMLTagView(Tag)); }
    bool Matches(std::string_view TagName, const TParamsArray& Params) const {
        return Matches(TParamsTagView(TagName, Params));
    }

    // The text the selector was made from.
    const std::string& Text() const noexcept;

private:
    struct TList;
    std::shared_ptr<const TList> FList;
};

} // namespace HTMLParser
