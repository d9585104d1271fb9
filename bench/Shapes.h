// Generated inputs. The shapes, each a document of any size made of one repeated piece, are the
// inputs of the linear-cost check (tests/robustness/LinearCostShapes.cpp, run by
// scripts/linear-cost) and of the benchmark's flat-cost cases, which must cost the same per byte
// at every size. The synthetic page stands in for the corpus in parse_bench and, repeated, makes
// stream_bench's large documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace shapes {

inline constexpr std::string_view Names[] = {"text",   "tags",   "open-tag", "lt-only",
                                             "params", "script", "quotes",   "long-lines"};
// Shapes for the tree construction, read under tsHTML by the linear-cost check alone: "deep" at
// 16 MiB holds more open elements than a pass accepts.
inline constexpr std::string_view TreeNames[] = {
    "deep", "reconstruct", "scopes", "foreign-end", "formatting-attrs", "noahs-ark", "adoption"};

inline bool ReadAsHTML(std::string_view Shape) {
    for (const std::string_view Name : TreeNames)
        if (Shape == Name)
            return true;
    return false;
}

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
    // Elements left open, and the everyday misnesting whose formatting elements are reopened.
    if (Shape == "deep")
        return Fill(Size, "", "<div><p><b><i><u><s><em>x</p>y\n");
    if (Shape == "reconstruct") {
        // 2,040 formatting elements, closed, reopened by the text of each div above 2,000 spans.
        std::string Head;
        for (int I = 0; I < 2000; ++I)
            Head += "<span>\n";
        Head += "<div>\n";
        for (int I = 0; I < 2040; ++I)
            Head += "<b x=" + std::to_string(I) + ">\n";
        return Fill(Size, Head + "</div>\n", "<div>x</div>\n");
    }
    // A stack that grows by each piece, asked at each piece whether an element far down it is in
    // scope (a p under an object) and for the end tag of a name not open among open elements the
    // tables do not know: no answer may cost the depth of the stack.
    if (Shape == "scopes")
        return Fill(Size, "<p><object>\n", "<span><x>\n</y></p>\n");
    // The end tag of an svg element not open, over ever more open ones.
    if (Shape == "foreign-end")
        return Fill(Size, "<svg>\n", "<g>\n</x>\n");
    // One formatting element of ever more attributes, each of a name of its own: finding each
    // name's first for the formatting list may not cost the items before it.
    if (Shape == "formatting-attrs") {
        std::string Doc = "<b";
        for (std::size_t N = 0; Doc.size() + 16 < Size; ++N)
            Doc += "\na" + std::to_string(N) + "=x";
        Doc.resize(Size > 2 ? Size - 2 : 0, ' ');
        return Doc + "\n>";
    }
    // Formatting elements alike, three of each, under as many others, then a fourth of each: it
    // drops the earliest of its kind from below most of the list (the Noah's Ark clause), which
    // may not cost the entries above it.
    if (Shape == "noahs-ark") {
        const std::size_t Keys = Size / 80; // five pieces of about 16 bytes a key
        std::string Doc;
        Doc.reserve(Size);
        const auto Put = [&Doc, Keys](std::string_view Open, std::string_view Text) {
            for (std::size_t K = 0; K < Keys; ++K)
                Doc.append(Open).append(std::to_string(K)).append(">").append(Text);
        };
        for (int Copy = 0; Copy < 3; ++Copy)
            Put("<b x=", "bold\n");
        Put("<i y=", "italic\n");
        Put("<b x=", "bold\n");
        Doc.resize(Size, '\n');
        return Doc;
    }
    // One formatting element over as many blocks as it has end tags: each end tag moves it up a
    // block at a time (the adoption agency's rounds), which may not cost the blocks above it.
    if (Shape == "adoption") {
        const std::size_t Blocks = Size / 11; // "<div>\n" and "</b>\n" a block
        std::string Doc = "<b>\n";
        Doc.reserve(Size);
        for (std::size_t I = 0; I < Blocks; ++I)
            Doc.append("<div>\n");
        for (std::size_t I = 0; I < Blocks; ++I)
            Doc.append("</b>\n");
        Doc.resize(Size, '\n');
        return Doc;
    }
    return std::nullopt;
}

// A page of about 1 MiB, ending at a line end so that copies of it can follow each other, in the
// shape of the real ones: CRLF lines well under the buffer, about 18 tags per KiB, quoted and bare
// values, comments, script blocks with "<" in them, img and background parameters for the handler
// to replace. Fixed seed, so every run sees the same bytes.
inline std::string SyntheticPage() {
    std::uint32_t Seed = 12345;
    auto Next = [&Seed](std::uint32_t Range) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % Range;
    };
    static constexpr std::string_view Words[] = {
        "the",    "council", "said",  "on",        "Tuesday", "that",   "new",  "rules",
        "would",  "apply",   "from",  "January",   "and",     "cover",  "1200", "homes",
        "across", "the",     "city;", "residents", "&amp;",   "owners", "may",  "appeal"};
    std::string S = "<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\">\r\n"
                    "<title>Synthetic page</title>\r\n";
    for (int Block = 0; S.size() < (1u << 20); ++Block) {
        const std::string N = std::to_string(Block);
        if (Block % 16 == 0)
            S += "<script type=\"text/javascript\">\r\nvar n = " + N +
                 ";\r\nif (n < 10 && n > 2) { document.write(\"<div>\" + n + \"</div>\"); }\r\n"
                 "for (var i=0;i<n;i++) {}\r\n</script>\r\n";
        S += "<div class=\"story\" id=\"s" + N + "\"><h2><a href=\"/news/" + N +
             ".html\" target=_top>Headline " + N + "</a></h2>\r\n";
        S += "<img src=\"/img/pic" + N + ".jpg\" alt='Picture " + N + "' width=120 height=80>\r\n";
        S += "<p>";
        const std::uint32_t Count = 20 + Next(60);
        for (std::uint32_t W = 0; W < Count; ++W) {
            S += Words[Next(std::size(Words))];
            S += (W % 12 == 11) ? "\r\n" : " ";
        }
        S += "</p><!-- end of story " + N + " -->\r\n";
        if (Block % 4 == 0)
            S += "<table><tr><td background=\"cell.gif\" nowrap>x</td><td width=5>y</td></tr>"
                 "</table>\r\n";
        S += "</div>\r\n";
    }
    S += "</body></html>\r\n";
    return S;
}

} // namespace shapes
