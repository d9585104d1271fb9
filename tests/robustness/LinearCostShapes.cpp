// One pass of ParseString over a generated document of a given shape and size, for the
// linear-cost check (scripts/linear-cost): callgrind counts the instructions of
// quillkit_cost_pass alone, and --rss reports the peak memory the process needed on top of what
// it held before the document was made. It also prints the number of tags and parameter items
// the handler saw, and the most items in one tag: each item of the tag being handled costs a
// fixed amount of memory.
#include "HTMLParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Repeats Unit after Head until the document holds Size bytes (the last copy cut short), then
// puts Tail at the end.
std::string Fill(std::size_t Size, std::string_view Head, std::string_view Unit,
                 std::string_view Tail = {}) {
    std::string Doc(Head);
    Doc.reserve(Size);
    while (Doc.size() + Tail.size() < Size)
        Doc.append(Unit.substr(0, Size - Tail.size() - Doc.size()));
    Doc.append(Tail);
    return Doc;
}

std::string ManyParams() {
    std::string Tag = "<x";
    for (int I = 0; I < 4000; ++I) {
        Tag += " p" + std::to_string(I) + "=\"v\"";
        if (I % 50 == 49)
            Tag += '\n';
    }
    return Tag + ">\n";
}

std::string LongLine() {
    std::string Line;
    while (Line.size() < 4094)
        Line += "<b>bold</b> words ";
    Line.resize(4094);
    return Line + '\n'; // 4095 bytes with its line feed: the longest line that fits
}

bool MakeShape(std::string_view Shape, std::size_t Size, std::string& Doc) {
    if (Shape == "text")
        Doc = Fill(Size, "", "The quick brown fox jumps over the lazy dog, 12345 times.\n");
    else if (Shape == "tags")
        Doc = Fill(Size, "", "<a href=\"x.htm\" class=c>t</a><br/><img src='i.gif' alt=x>\n");
    else if (Shape == "open-tag")
        Doc = Fill(Size, "<div ", "a=1 b='2' c=\"3\" d\n");
    else if (Shape == "lt-only")
        Doc = Fill(Size, "", "a < b <c << d\n");
    else if (Shape == "params")
        Doc = Fill(Size, "", ManyParams());
    else if (Shape == "script")
        Doc =
            Fill(Size, "<script>\n", "if (a<b && c>d) { x = \"<i>\" + '</b>'; }\n", "</script>\n");
    else if (Shape == "quotes")
        Doc = Fill(Size, "", "<p a=\"b c='d>text \" ' \" <q x='y>\n");
    else if (Shape == "long-lines")
        Doc = Fill(Size, "", LongLine());
    else
        return false;
    return true;
}

long StatusKiB(const char* Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    const std::size_t Len = std::strlen(Field);
    while (std::getline(Status, Line))
        if (Line.compare(0, Len, Field) == 0)
            return std::atol(Line.c_str() + Len + 1);
    return -1;
}

} // namespace

// The one function whose instructions the check counts.
extern "C" __attribute__((noinline)) void quillkit_cost_pass(const std::string* Doc,
                                                             std::string* Out) {
    HTMLParser::THTMLParser Parser(nullptr);
    long Tags = 0;
    long Items = 0;
    int MostItems = 0;
    Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray Params) {
        ++Tags;
        Items += Params.Length();
        MostItems = std::max(MostItems, Params.Length());
    });
    *Out = Parser.ParseString(*Doc);
    std::printf("tags %ld items %ld most_items_in_a_tag %d\n", Tags, Items, MostItems);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s SHAPE BYTES [--rss]\n  shapes: text tags open-tag lt-only params "
                     "script quotes long-lines\n",
                     argv[0]);
        return 2;
    }
    const long Base = StatusKiB("VmRSS:");
    std::string Doc;
    if (!MakeShape(argv[1], std::strtoul(argv[2], nullptr, 10), Doc)) {
        std::fprintf(stderr, "%s: unknown shape \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    std::string Out;
    quillkit_cost_pass(&Doc, &Out);
    std::printf("input %zu output %zu\n", Doc.size(), Out.size());
    if (argc > 3 && std::strcmp(argv[3], "--rss") == 0)
        std::printf("peak_extra_kib %ld\n", StatusKiB("VmHWM:") - Base);
    return 0;
}
