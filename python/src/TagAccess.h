// What the Python Tag object reads and edits, over the library's THTMLTag (the OnTag event). The
// binding's only contact with the tag event: Tag.cpp calls nothing else.
#pragma once

#include "HTMLParser.h"

#include <cstddef>
#include <cstdint>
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

// One tag during its OnTag call. Names are lower case (the pass converts both); the separating
// "/" items of tsHTML are not attributes and are skipped by every reader; a value is raw HTML, ""
// for an attribute without one.
class TTagAccess {
public:
    explicit TTagAccess(HTMLParser::THTMLTag& Tag) noexcept : FTag(Tag) {}

    // The name without the "/" of an end tag.
    std::string_view Name() const noexcept;
    bool IsEnd() const noexcept { return FTag.IsEndTag(); }
    // The line of the tag's "<", counted from 1.
    std::int64_t Line() const noexcept { return FTag.Line(); }

    // The number of attributes, and Visit(Name, Value) called for each in document order: one
    // walk over the items, whatever their number.
    std::size_t Count() const noexcept;
    template <class TVisit> void ForEach(TVisit&& Visit) const {
        for (int I = 0; I < FTag.Count(); ++I)
            if (!IsSeparator(I))
                Visit(FTag.ParamName(I), FTag.ParamValue(I));
    }
    // The first attribute named Name (ASCII case ignored).
    std::optional<std::string_view> Get(std::string_view Name) const;

    // Sets the first attribute named Name, or adds one after the last attribute (before a trailing
    // "/"), quoted so that it stays one value. No Value writes the name alone: an attribute that
    // had a value is then removed and added again, after the others.
    void Set(std::string_view Name, std::optional<std::string_view> Value);
    // Removes every attribute named Name; false when there was none.
    bool Remove(std::string_view Name);

    // Content around or instead of the tag, and dropping it.
    void Before(std::string_view Content, TContentKind Kind);
    void After(std::string_view Content, TContentKind Kind);
    void Replace(std::string_view Content, TContentKind Kind);
    void RemoveTag();

    // The library's tag, for a selector to match.
    const HTMLParser::THTMLTag& Tag() const noexcept { return FTag; }

private:
    bool IsSeparator(int I) const;

    HTMLParser::THTMLTag& FTag;
};

// Whether Name can stand as an attribute name that reads back as itself under both syntaxes.
bool ValidAttrName(std::string_view Name) noexcept;

} // namespace quillkit_python
