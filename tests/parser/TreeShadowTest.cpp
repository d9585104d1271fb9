// The tree's short ways against its general rules. This program links the unit built with
// QUILLKIT_TREE_SHADOW: every tree of a pass keeps a second one told every tag by the general
// rules alone, and after each tag and piece of text the answers and the whole states of the two
// are compared (TTree::ShadowCounts). Documents: the corpus's pages, the fuzz targets' committed
// inputs, and seeded random documents made of the constructs whose handling the short ways
// must leave alone (tables, select, foreign content, formatting elements reopened, misnested
// and listed thrice, framesets, raw text), each read with every way the tree is shown a tag.
#include "HTMLParser.h"
#include "HTMLTag.h"
#include "TreeFeedback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::tshtml::TTree;

// How the tree is shown the tags: the items as their source holds them (no handler), as an
// OnTag handler left them (one that edits formatting elements' attributes), as an OnHTMLTag
// handler's array holds them; with scripting on and off.
enum class TWay { Source, OnTag, OnHTMLTag, NoScripting };
constexpr TWay Ways[] = {TWay::Source, TWay::OnTag, TWay::OnHTMLTag, TWay::NoScripting};

void Read(const std::string& Doc, TWay Way) {
    THTMLParser Parser(nullptr);
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    Parser.SetKeepSource(true);
    Parser.SetScripting(Way != TWay::NoScripting);
    Parser.SetMaxLineLength(static_cast<std::int32_t>(Doc.size() + 1));
    if (Way == TWay::OnTag)
        Parser.SetOnTag([](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            // Every other formatting element's attributes change: the list compares them.
            static unsigned Count = 0;
            std::string Name(Tag.SourceName());
            for (char& C : Name)
                C = static_cast<char>(C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C);
            if (Name == "b" || Name == "a" || Name == "font")
                if (++Count % 2 == 0)
                    Tag.Set("class", "c" + std::to_string(Count % 3));
        });
    if (Way == TWay::OnHTMLTag)
        Parser.SetOnHTMLTag([](vcl::TObject*, const std::string&, HTMLParser::TParamsArray Params) {
            if (Params.Length() > 1)
                Params.Delete(0);
        });
    try {
        Parser.ParseString(Doc);
    } catch (const vcl::EParserError&) {
        // Refused (too deep, the two rules for select disagree, an encoding): compared up to there.
    }
}

std::string Slurp(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// A random document of Pieces fragments.
std::string RandomDocument(std::mt19937& Random, int Pieces) {
    static const std::vector<std::string> Fragments = {
        "<div>",
        "</div>",
        "<p>",
        "</p>",
        "<span>",
        "</span>",
        "<li>",
        "</li>",
        "<ul>",
        "</ul>",
        "<ol>",
        "</ol>",
        "<dd>",
        "<dt>",
        "</dd>",
        "<h1>",
        "</h1>",
        "<h2>",
        "</h3>",
        "<a href=x>",
        "<a href=y>",
        "</a>",
        "<A HREF=x>",
        "<b>",
        "</b>",
        "<B>",
        "<b class=c>",
        "<b CLASS=c>",
        "<i>",
        "</i>",
        "<em>",
        "</em>",
        "<strong>",
        "</strong>",
        "<font color=red>",
        "</font>",
        "<nobr>",
        "</nobr>",
        "<u>",
        "</u>",
        "<s>",
        "<code>",
        "</code>",
        "<img src=x>",
        "<br>",
        "</br>",
        "<wbr>",
        "<hr>",
        "<input type=hidden>",
        "<input>",
        "<table>",
        "</table>",
        "<tr>",
        "</tr>",
        "<td>",
        "</td>",
        "<th>",
        "<tbody>",
        "</tbody>",
        "<caption>",
        "</caption>",
        "<colgroup>",
        "<col>",
        "<select>",
        "</select>",
        "<option>",
        "</option>",
        "<optgroup>",
        "<svg>",
        "</svg>",
        "<math>",
        "</math>",
        "<mi>",
        "</mi>",
        "<foreignObject>",
        "</foreignObject>",
        "<desc>",
        "<g>",
        "</g>",
        "<path/>",
        "<mtext>",
        "<annotation-xml "
        "encoding=text/html>",
        "</annotation-xml>",
        "<frameset>",
        "</frameset>",
        "<frame>",
        "<body>",
        "</body>",
        "<html>",
        "</html>",
        "<head>",
        "</head>",
        "<title>t</title>",
        "<style>s</style>",
        "<script>x</script>",
        "<textarea>t</textarea>",
        "<noscript>",
        "</noscript>",
        "<template>",
        "</template>",
        "<object>",
        "</object>",
        "<applet>",
        "<marquee>",
        "</marquee>",
        "<button>",
        "</button>",
        "<form>",
        "</form>",
        "<pre>",
        "</pre>",
        "<listing>",
        "<xmp>x</xmp>",
        "<iframe>i</iframe>",
        "<ruby>",
        "<rt>",
        "<rp>",
        "</ruby>",
        "<x-y>",
        "</x-y>",
        "<custom>",
        "</custom>",
        "<address>",
        "</address>",
        "<center>",
        "</center>",
        "<blockquote>",
        "</blockquote>",
        "<section>",
        "</section>",
        "<meta charset=utf-8>",
        "<link rel=x>",
        "<param>",
        "<source>",
        "<area>",
        "<image>",
        "text",
        " ",
        "\n",
        "\t",
        "&#32;",
        "&Tab;",
        "&amp;",
        std::string("\0", 1),
        "x y",
        "<!-- c -->",
        "<!DOCTYPE html>",
        "<![CDATA[x]]>",
        "<plaintext>",
    };
    std::uniform_int_distribution<std::size_t> Pick(0, Fragments.size() - 1);
    std::string Doc;
    if (Random() % 2)
        Doc += "<!DOCTYPE html>";
    for (int I = 0; I < Pieces; ++I) {
        const std::string& F = Fragments[Pick(Random)];
        // No plaintext before the end: it would end the document's markup.
        if (F == "<plaintext>" && I + 1 < Pieces)
            continue;
        Doc += F;
    }
    return Doc;
}

// A document of formatting elements alike and not, many left open, dropped by the Noah's Ark
// clause under lists long enough to be compacted, closed, misnested and reopened: Keys names
// listed thrice, then as many others, then each name a fourth time, with random misnesting.
std::string FormattingDocument(std::mt19937& Random, int Keys) {
    static const std::vector<std::string> Between = {
        "</b>",      "</i>",   "<p>",        "</p>",    "x",        " ",
        "<div>",     "</div>", "<td>",       "<table>", "</table>", "<object>",
        "</object>", "</a>",   "<a href=z>", "<span>",  "</span>"};
    std::uniform_int_distribution<std::size_t> Pick(0, Between.size() - 1);
    std::string Doc;
    const auto Some = [&] {
        if (Random() % 4 == 0)
            Doc += Between[Pick(Random)];
    };
    for (int K = 0; K < Keys; ++K)
        for (int Copy = 0; Copy < 3; ++Copy) {
            Doc += "<b x=" + std::to_string(K) + ">";
            Some();
        }
    for (int K = 0; K < Keys; ++K) {
        Doc += "<i y=" + std::to_string(K) + ">";
        Some();
    }
    for (int K = 0; K < Keys; ++K) {
        Doc += Random() % 2 ? "<b x=" + std::to_string(K) + ">" : "<B X=" + std::to_string(K) + ">";
        Some();
    }
    return Doc;
}

// A document of formatting elements left open over long runs of blocks and others, then ended
// many times over: the adoption agency's rounds move them up through the runs, with formatting
// elements between (kept, or past three dropped), elements of other names, and the next of a
// name near and far above.
std::string AdoptionDocument(std::mt19937& Random, int Blocks) {
    static const std::vector<std::string> Opens = {
        "<div>",      "<div>",  "<div>",  "<p>",     "<section>", "<li>",     "<span>",
        "<i>",        "<b>",    "<u>",    "<em>",    "<x-y>",     "<td>",     "<svg>",
        "<a href=x>", "<code>", "<nobr>", "<table>", "<address>", "<object>", "text"};
    static const std::vector<std::string> Ends = {"</b>",  "</b>",   "</i>", "</a>", "</u>",
                                                  "</em>", "</div>", "</p>", "x",    "<br>"};
    std::uniform_int_distribution<std::size_t> Open(0, Opens.size() - 1), End(0, Ends.size() - 1);
    std::string Doc = Random() % 2 ? "<b>" : "<b><i>";
    const int Run = 1 + static_cast<int>(Random() % 24);
    for (int I = 0; I < Blocks; ++I) {
        // Runs of one name, so that the next of a name lies now near, now far above.
        const std::string& O = Opens[Open(Random)];
        for (int K = 1 + static_cast<int>(Random() % static_cast<unsigned>(Run)); K > 0; --K)
            Doc += Random() % 3 == 0 ? Opens[Open(Random)] : O;
    }
    for (int I = 0; I < Blocks; ++I)
        Doc += Random() % 4 == 0 ? Ends[End(Random)] : "</b>";
    return Doc;
}

TEST(TreeShortWays, DoWhatTheGeneralRulesDoOnPagesFuzzInputsAndRandomDocuments) {
    TTree::TShadowCounts& Counts = TTree::ShadowCounts();
    Counts = {};
    std::uint64_t Documents = 0;
    // NOTE: the corpus is input only; without it the pages are left out, the rest still runs.
    const std::filesystem::path Pages = std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages";
    if (std::filesystem::is_directory(Pages))
        for (const auto& Page : std::filesystem::directory_iterator(Pages)) {
            const std::string Doc = Slurp(Page.path());
            for (const TWay Way : Ways)
                Read(Doc, Way);
            ++Documents;
        }
    const std::filesystem::path Fuzz = std::filesystem::path(QUILLKIT_FUZZ_CORPUS_DIR);
    if (std::filesystem::is_directory(Fuzz))
        for (const auto& File : std::filesystem::recursive_directory_iterator(Fuzz))
            if (File.is_regular_file()) {
                Read(Slurp(File.path()), TWay::Source);
                ++Documents;
            }
    std::mt19937 Random(28);
    for (int I = 0; I < 4000; ++I) {
        const std::string Doc = RandomDocument(Random, 20 + static_cast<int>(Random() % 300));
        for (const TWay Way : Ways)
            Read(Doc, Way);
        ++Documents;
    }
    for (int I = 0; I < 200; ++I) {
        const std::string Doc = FormattingDocument(Random, 10 + static_cast<int>(Random() % 300));
        for (const TWay Way : Ways)
            Read(Doc, Way);
        ++Documents;
    }
    for (int I = 0; I < 200; ++I) {
        const std::string Doc = AdoptionDocument(Random, 10 + static_cast<int>(Random() % 150));
        for (const TWay Way : Ways)
            Read(Doc, Way);
        ++Documents;
    }
    std::printf("documents %llu, comparisons %llu (tags the short ways took %llu), "
                "mismatches %llu\n",
                static_cast<unsigned long long>(Documents),
                static_cast<unsigned long long>(Counts.Compared),
                static_cast<unsigned long long>(Counts.Short),
                static_cast<unsigned long long>(Counts.Mismatches));
    EXPECT_EQ(Counts.Mismatches, 0u) << "first after " << Counts.First;
    // The short ways were taken, so the comparisons tested them.
    EXPECT_GT(Counts.Short, 0u);
}

} // namespace
