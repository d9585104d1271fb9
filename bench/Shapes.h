// Generated input shapes, each a document of any size made of one repeated piece: the inputs of
// the linear-cost check (tests/robustness/LinearCostShapes.cpp, run by scripts/linear-cost) and of
// the benchmark's flat-cost cases, which must cost the same per byte at every size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shapes {

inline constexpr std::string_view Names[] = {"text",   "tags",   "open-tag", "lt-only",
                                             "params", "script", "quotes",   "long-lines"};

// Repeats Unit after Head until the document holds Size bytes (the last copy cut short), then
// puts Tail at the end.
inline std::string Fill(std::size_t Size, std::string_view Head, std::string_view Unit,
                        std::string_view Tail = {}) {
    std::string Doc(Head);
    Doc.reserve(Size);
    while (Doc.size() + Tail.size() < Size)
        Doc.append(Unit.substr(0, Size - Tail.size() - Doc.size()));
    Doc.append(Tail);
    return Doc;
}

inline std::string ManyParams() {
    std::string Tag = "<x";
    for (int I = 0; I < 4000; ++I) {
        Tag += " p" + std::to_string(I) + "=\"v\"";
        if (I % 50 == 49)
            Tag += '\n';
    }
    return Tag + ">\n";
}

inline std::string LongLine() {
    std::string Line;
    while (Line.size() < 4094)
        Line += "<b>bold</b> words ";
    Line.resize(4094);
    return Line + '\n'; // 4095 bytes with its line feed: the longest line that fits
}

// The document of shape Shape and Size bytes; nothing for a name not in Names.
inline std::optional<std::string> Make(std::string_view Shape, std::size_t Size) {
    if (Shape == "text")
        return Fill(Size, "", "The quick brown fox jumps over the lazy dog, 12345 times.\n");
    if (Shape == "tags")
        return Fill(Size, "", "<a href=\"x.htm\" class=c>t</a><br/><img src='i.gif' alt=x>\n");
    if (Shape == "open-tag")
        return Fill(Size, "<div ", "a=1 b='2' c=\"3\" d\n");
    if (Shape == "lt-only")
        return Fill(Size, "", "a < b <c << d\n");
    if (Shape == "params")
        return Fill(Size, "", ManyParams());
    if (Shape == "script")
        return Fill(Size, "<script>\n", "if (a<b && c>d) { x = \"<i>\" + '</b>'; }\n",
                    "</script>\n");
    if (Shape == "quotes")
        return Fill(Size, "", "<p a=\"b c='d>text \" ' \" <q x='y>\n");
    if (Shape == "long-lines")
        return Fill(Size, "", LongLine());
    return std::nullopt;
}

} // namespace shapes
