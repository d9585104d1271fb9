// One pass of ParseString over a generated document of a given shape and size, for the
// linear-cost check (scripts/linear-cost): callgrind counts the instructions of
// quillkit_cost_pass alone, and --rss reports the peak memory the process needed on top of what
// it held before the document was made. It also prints the number of tags and parameter items
// the handler saw, and the most items in one tag: each item of the tag being handled costs a
// fixed amount of memory. The shape edited-tag is edited as it passes (many removals and an
// addition in one tag of many items), the others are only read.
//
// Two shapes are selectors rather than documents: "deep-not", a selector list of BYTES bytes made
// of :not() chains as deep as TSelector allows, matched against a few tags, and "contains", one
// tag whose value of BYTES bytes is searched by *= (with the i flag) for a needle of BYTES / 32
// bytes that almost matches everywhere. The selector is made inside the counted pass.
#include "HTMLParser.h"
#include "Selector.h"
#include "Shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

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

namespace {
bool ReadAsHTML = false; // the shape needs the tree construction

// A selector shape: the selector and the document it is matched in.
struct TSelectorShape {
    std::string Selector;
    std::string Doc;
};

std::optional<TSelectorShape> MakeSelectorShape(std::string_view Shape, std::size_t Size) {
    if (Shape == "deep-not") {
        std::string Chain;
        for (std::size_t I = 0; I < HTMLParser::TSelector::MaxNesting; ++I)
            Chain += ":not(";
        Chain += "x";
        Chain.append(HTMLParser::TSelector::MaxNesting, ')');
        std::string Selector = Chain;
        while (Selector.size() + 1 + Chain.size() <= Size)
            Selector += "," + Chain;
        return TSelectorShape{Selector, "<a href=x><b>t</b><x>\n"};
    }
    if (Shape == "contains") {
        std::string Needle(Size / 32 - 1, 'a');
        return TSelectorShape{"[title*=\"" + Needle + "b\" i]",
                              "<p title=\"" + std::string(Size, 'A') + "\">\n"};
    }
    return std::nullopt;
}
} // namespace

// The shape made here, not among the benchmark's: one tag of many items, every other one an
// event handler, for a pass that edits it.
constexpr std::string_view EditedTag = "edited-tag";

// Whether this pass edits its tags: what `quillkit rewrite --remove '*.on*' --add a.rel=x` does,
// through OnTag with the source kept (the items removed from the last down, one added).
bool Edits = false;

// The one function whose instructions the check counts. With a selector, the tsHTML pass with
// the tool's settings matches every tag against it.
extern "C" __attribute__((noinline)) void
quillkit_cost_pass(const std::string* Doc, std::string* Out, const std::string* Selector) {
    HTMLParser::THTMLParser Parser(nullptr);
    if (ReadAsHTML)
        Parser.SetTagSyntax(HTMLParser::tsHTML);
    long Tags = 0;
    long Items = 0;
    int MostItems = 0;
    if (Selector) {
        const HTMLParser::TSelector Where(*Selector);
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Parser.SetKeepSource(true);
        Parser.SetMaxLineLength(static_cast<std::int32_t>(Doc->size() + 1));
        Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            Tags += Where.Matches(Tag) ? 1 : 0;
            Items += Tag.Count();
            MostItems = std::max(MostItems, Tag.Count());
        });
        *Out = Parser.ParseString(*Doc);
        std::printf("tags %ld items %ld most_items_in_a_tag %d\n", Tags, Items, MostItems);
        return;
    }
    if (Edits) {
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Parser.SetKeepSource(true);
        Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            ++Tags;
            Items += Tag.Count();
            MostItems = std::max(MostItems, Tag.Count());
            for (int I = Tag.Count() - 1; I >= 0; --I)
                if (Tag.ParamName(I).substr(0, 2) == "on")
                    Tag.Remove(I);
            Tag.Set("rel", "noopener");
        });
    } else {
        Parser.SetOnHTMLTag(
            [&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray Params) {
                ++Tags;
                Items += Params.Length();
                MostItems = std::max(MostItems, Params.Length());
            });
    }
    *Out = Parser.ParseString(*Doc);
    std::printf("tags %ld items %ld most_items_in_a_tag %d\n", Tags, Items, MostItems);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s SHAPE BYTES [--rss]\n  shapes: text tags open-tag lt-only params "
                     "script quotes long-lines deep reconstruct scopes foreign-end "
                     "formatting-attrs noahs-ark adoption edited-tag "
                     "deep-not contains\n",
                     argv[0]);
        return 2;
    }
    const long Base = StatusKiB("VmRSS:");
    ReadAsHTML = shapes::ReadAsHTML(argv[1]);
    const std::size_t Size = std::strtoul(argv[2], nullptr, 10);
    Edits = argv[1] == EditedTag;
    std::optional<std::string> Doc = Edits ? shapes::Fill(Size, "<a", " onclick=x data-n=1\n", ">")
                                           : shapes::Make(argv[1], Size);
    const std::optional<TSelectorShape> Selector = MakeSelectorShape(argv[1], Size);
    if (Selector)
        Doc = Selector->Doc;
    if (!Doc) {
        std::fprintf(stderr, "%s: unknown shape \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    std::string Out;
    quillkit_cost_pass(&*Doc, &Out, Selector ? &Selector->Selector : nullptr);
    // A selector counts as input: the pass holds it, made into tests.
    std::printf("input %zu output %zu\n", Doc->size() + (Selector ? Selector->Selector.size() : 0),
                Out.size());
    if (argc > 3 && std::strcmp(argv[3], "--rss") == 0)
        std::printf("peak_extra_kib %ld\n", StatusKiB("VmHWM:") - Base);
    return 0;
}
