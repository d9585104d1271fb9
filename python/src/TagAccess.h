// What the Python Tag object reads and edits, over what the library hands a handler for one tag.
// The binding's only contact with the library's tag event: Tag in Module.cpp calls nothing else,
// so moving to another event changes this file alone.
#pragma once

#include "HTMLParser.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillkit_python {

// An edit the library cannot make in this build; the binding raises NotImplementedError with it.
struct TNotSupported {
    std::string Message;
};

// Whether Content is written as HTML or as text (with & < > " ' as character references).
enum class TContentKind { Text, HTML };

// One tag during its event, over the converted name and the parameter array of OnHTMLTag. Names
// are lower case (the pass converts both); separating "/" items of tsHTML are not attributes and
// are skipped by every reader; a value is raw HTML, "" for an attribute without one.
class TTagAccess {
public:
    TTagAccess(const std::string& TagName, HTMLParser::TParamsArray& Params) noexcept
        : FTagName(TagName), FParams(Params) {}

    // The name without the "/" of an end tag.
    std::string_view Name() const noexcept;
    bool IsEnd() const noexcept { return !FTagName.empty() && FTagName.front() == '/'; }
    // The tag's line; raises TNotSupported: OnHTMLTag does not say it.
    std::int64_t Line() const;

    // The attributes in document order, I in 0..Count()-1.
    std::size_t Count() const noexcept;
    std::string_view AttrName(std::size_t I) const noexcept { return Item(I).Name; }
    std::string_view AttrValue(std::size_t I) const noexcept { return Item(I).Value; }
    // The first attribute named Name (ASCII case ignored).
    std::optional<std::string_view> Get(std::string_view Name) const noexcept;

    // Sets the first attribute named Name, or adds one after the last attribute (before a trailing
    // "/"), quoted so that it stays one value; no Value writes the bare name.
    void Set(std::string_view Name, std::optional<std::string_view> Value);
    // Removes every attribute named Name; false when there was none.
    bool Remove(std::string_view Name);

    // Content around or instead of the tag, and dropping it; TNotSupported in this build.
    void Before(std::string_view Content, TContentKind Kind);
    void After(std::string_view Content, TContentKind Kind);
    void Replace(std::string_view Content, TContentKind Kind);
    void RemoveTag();

private:
    // The index in FParams of attribute I.
    int Index(std::size_t I) const noexcept;
    const HTMLParser::TParamsArrayItem& Item(std::size_t I) const noexcept {
        return FParams[Index(I)];
    }
    int Find(std::string_view Name) const noexcept;

    const std::string& FTagName;
    HTMLParser::TParamsArray& FParams;
};

// Whether Name can stand as an attribute name that reads back as itself under both syntaxes.
bool ValidAttrName(std::string_view Name) noexcept;

} // namespace quillkit_python
