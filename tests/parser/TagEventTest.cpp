// OnTag: THTMLTag's readers and each edit under both tag syntaxes, KeepSource on and off, whole
// and in one-byte reads (a tag across a refill included); OnTag beside OnHTMLTag; and a selector
// deciding which tags a handler edits.
#include "EveryWay.h"
#include "ExpectThrow.h"
#include "HTMLParser.h"
#include "Selector.h"
#include "TestSupport.h"
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using HTMLParser::ckHTML;
using HTMLParser::ckText;
using HTMLParser::THTMLParser;
using HTMLParser::THTMLTag;
using HTMLParser::TParamsArray;
using HTMLParser::tsHTML;
using HTMLParser::tsSimple;
using HTMLParser::TTagSyntax;

using quillkit::test::RunEveryWay;
using quillkit::test::TEvent;
using quillkit::test::TWay;
using quillkit::test::TWays;

using TTagEdit = std::function<void(THTMLTag& Tag)>;

// Every syntax, KeepSource off and on, every way of reading; OnTag alone, and OnTag followed by
// an OnHTMLTag that changes nothing, which must write the same: OnHTMLTag gets the items as OnTag
// left them.
const TWays OnTagWays = TWays().Events({TEvent::OnTag, TEvent::Both});

// Runs Edit through OnTag the way Way has it.
std::string Rewrite(const TWay& Way, const std::string& Input, const TTagEdit& Edit) {
    // Each call gets a fresh parser, so no setting or state of one way reaches the next.
    THTMLParser Parser;
    // The handler holds Edit by reference, which works because the parser that stores it ends with
    // this call. The empty second argument means the test brings no OnHTMLTag handler of its own.
    Way.Prepare(Parser, {}, [&Edit](vcl::TObject*, THTMLTag& Tag) { Edit(Tag); });
    return Way.Parse(Parser, Input);
}

// The edits of the table act on the IMG (or INPUT, A) tags only.
TTagEdit OnImg(std::function<void(THTMLTag&)> Edit) {
    // Edit is captured by value, since the returned function outlives the parameter. The names
    // compared are upper case because the default conversion turns tag names. An end tag's name
    // carries its slash, as "/A", so the edit skips it.
    return [Edit](THTMLTag& Tag) {
        if (Tag.Name() == "IMG" || Tag.Name() == "INPUT" || Tag.Name() == "A")
            Edit(Tag);
    };
}

// One row of the table. It runs under both syntaxes, so its input has to be one that both read
// alike; inputs they read differently belong in EditsOfOneSyntax.
struct TCase {
    const char* Name;
    std::string Input;
    TTagEdit Edit;
    std::string Rebuilt; // KeepSource off
    std::string Kept;    // KeepSource on
};

// The doubled blank, the upper case SRC, the line break and the three quote styles make visible
// which bytes an edit touched. The items are src at 0, alt at 1 and width at 2, and the cases
// below use these indexes.
const std::string Page = "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x' width=10>!</p>";

std::vector<TCase> Cases() {
    // In the Kept strings only the changed item differs from the input, and a removed item takes
    // the blanks before it along. Remove(0) on Page cuts two blanks and SRC="a.gif", so the line
    // break before alt follows IMG directly. The Rebuilt strings have one blank between items
    // whatever the input had.
    return {
        {"no edit", Page, [](THTMLTag&) {}, "<P>Hi <IMG src=\"a.gif\" alt='x' width=10>!</P>",
         Page},
        {"a double-quoted value", Page,
         OnImg([](THTMLTag& T) { T.SetParamValue(T.Find("src"), "b.gif"); }),
         "<P>Hi <IMG src=\"b.gif\" alt='x' width=10>!</P>",
         "<p>Hi <IMG  SRC=\"b.gif\"\n alt='x' width=10>!</p>"},
        {"the same value again", Page, OnImg([](THTMLTag& T) { T.SetParamValue(0, "a.gif"); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x' width=10>!</P>", Page},
        {"a single-quoted value takes its quote as a reference", Page,
         OnImg([](THTMLTag& T) { T.Set("ALT", "it's"); }),
         "<P>Hi <IMG src=\"a.gif\" alt='it&#39;s' width=10>!</P>",
         "<p>Hi <IMG  SRC=\"a.gif\"\n alt='it&#39;s' width=10>!</p>"},
        {"a bare value stays bare", Page, OnImg([](THTMLTag& T) { T.Set("width", "20"); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x' width=20>!</P>",
         "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x' width=20>!</p>"},
        {"a bare value that needs quotes gets them", Page,
         OnImg([](THTMLTag& T) { T.Set("width", "1 \"2\""); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x' width=\"1 &quot;2&quot;\">!</P>",
         "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x' width=\"1 &quot;2&quot;\">!</p>"},
        {"a bare value made empty drops its equals sign", Page,
         OnImg([](THTMLTag& T) { T.Set("width", ""); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x' width>!</P>",
         "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x' width>!</p>"},
        {"a value for a bare name", "<input  disabled type=checkbox>",
         OnImg([](THTMLTag& T) { T.Set("disabled", "yes"); }), "<INPUT disabled=yes type=checkbox>",
         "<input  disabled=yes type=checkbox>"},
        {"add an item", Page, OnImg([](THTMLTag& T) { T.Set("loading", "lazy"); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x' width=10 loading=lazy>!</P>",
         "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x' width=10 loading=lazy>!</p>"},
        {"add an item before a trailing slash", "<img src=\"a\" />",
         OnImg([](THTMLTag& T) { T.Set("loading", "lazy"); }), "<IMG src=\"a\" loading=lazy />",
         "<img src=\"a\" loading=lazy />"},
        {"add an item to a tag without any", "<img>",
         OnImg([](THTMLTag& T) { T.Set("alt", "a <b>"); }), "<IMG alt=\"a <b>\">",
         "<img alt=\"a <b>\">"},
        {"add a bare name", "<video src=x></video>",
         [](THTMLTag& T) {
             // The end tag arrives as "/VIDEO", so it gets no item. The empty value makes Set
             // write the name alone, without an equals sign.
             if (T.Name() == "VIDEO")
                 T.Set("controls", "");
         },
         "<VIDEO src=x controls></VIDEO>", "<video src=x controls></video>"},
        {"remove the first item", Page, OnImg([](THTMLTag& T) { T.Remove(0); }),
         "<P>Hi <IMG alt='x' width=10>!</P>", "<p>Hi <IMG\n alt='x' width=10>!</p>"},
        {"remove a middle item", Page, OnImg([](THTMLTag& T) { T.Remove(1); }),
         "<P>Hi <IMG src=\"a.gif\" width=10>!</P>", "<p>Hi <IMG  SRC=\"a.gif\" width=10>!</p>"},
        {"remove the last item", Page, OnImg([](THTMLTag& T) { T.Remove(2); }),
         "<P>Hi <IMG src=\"a.gif\" alt='x'>!</P>", "<p>Hi <IMG  SRC=\"a.gif\"\n alt='x'>!</p>"},
        {"remove every item", Page, OnImg([](THTMLTag& T) {
             // Count is read anew in each round because a removal moves the later items down. For
             // Page index 0 is src, then alt, then width.
             while (T.Count() > 0)
                 T.Remove(0);
         }),
         "<P>Hi <IMG>!</P>", "<p>Hi <IMG>!</p>"},
        {"remove, then set a later item", Page, OnImg([](THTMLTag& T) {
             T.Remove(0);
             // The removal moved width from index 2 to 1, so its place has to be looked up after
             // it; an index found before would be out of range now.
             T.SetParamValue(T.Find("width"), "5");
         }),
         "<P>Hi <IMG alt='x' width=5>!</P>", "<p>Hi <IMG\n alt='x' width=5>!</p>"},
        {"remove, then set the removed name anew", Page, OnImg([](THTMLTag& T) {
             T.Remove(0);
             // With src gone, Set finds nothing to change and adds an item at the end. It is
             // written bare, as c.gif needs no quotes, and takes over neither the place nor the
             // double quotes of the old one.
             T.Set("src", "c.gif");
         }),
         "<P>Hi <IMG alt='x' width=10 src=c.gif>!</P>",
         "<p>Hi <IMG\n alt='x' width=10 src=c.gif>!</p>"},
        {"drop the event handlers", "<a href=x onclick=\"go()\"\n  ONMOUSEOVER='h()' id=1>t</a>",
         OnImg([](THTMLTag& T) {
             // The loop runs backwards since a removal shifts only the items after it. Going
             // forwards, removing onclick at 1 would move onmouseover from 2 to 1 and the next
             // step would miss it. ONMOUSEOVER passes the "on" test because ParamName returns the
             // converted, lower case name.
             for (int I = T.Count() - 1; I >= 0; --I)
                 if (T.ParamName(I).substr(0, 2) == "on")
                     T.Remove(I);
         }),
         "<A href=x id=1>t</A>", "<a href=x id=1>t</a>"},
        {"content before and after", Page, OnImg([](THTMLTag& T) {
             // Pieces given to Before are written in the order of the calls, so "<b>" stands ahead
             // of "[" and both ahead of the tag.
             T.Before("<b>", ckHTML);
             T.Before("[", ckText);
             // As ckText the piece is escaped: the <, the & and both kinds of quote come out as
             // references.
             T.After("a<b & \"c\" 'd'", ckText);
             // Without a second argument the piece goes out as HTML, so this </b> stays a tag.
             T.After("</b>");
         }),
         "<P>Hi <b>[<IMG src=\"a.gif\" alt='x' width=10>a&lt;b &amp; &quot;c&quot; &#39;d&#39;</b>!"
         "</P>",
         "<p>Hi <b>[<IMG  SRC=\"a.gif\"\n alt='x' width=10>a&lt;b &amp; &quot;c&quot; "
         "&#39;d&#39;</b>!</p>"},
        {"replace the tag", Page, OnImg([](THTMLTag& T) {
             T.Replace("first");
             // The second Replace takes the place of the first, and "first" does not show in the
             // output. What After adds still follows the replacement.
             T.Replace("<pic>", ckText);
             T.After(".");
         }),
         "<P>Hi &lt;pic&gt;.!</P>", "<p>Hi &lt;pic&gt;.!</p>"},
        {"remove the tag", Page, OnImg([](THTMLTag& T) { T.RemoveTag(); }), "<P>Hi !</P>",
         "<p>Hi !</p>"},
        {"an end tag is edited on its own", "<p>a</p>",
         [](THTMLTag& T) {
             // Both the start and the end tag reach this handler; the test lets only </p> through,
             // so a single <br> is written.
             if (T.IsEndTag())
                 T.Before("<br>");
         },
         "<P>a<br></P>", "<p>a<br></p>"},
        {"only the changed tag of many changes", "<p class=a>\n<img src=a.gif>\n<p class=b>",
         OnImg([](THTMLTag& T) { T.Set("src", "b.gif"); }),
         "<P class=a>\n<IMG src=b.gif>\n<P class=b>", "<p class=a>\n<img src=b.gif>\n<p class=b>"},
    };
}

TEST(TagEvent, EditsTable) {
    for (const TCase& Case : Cases())
        RunEveryWay(OnTagWays, [&](const TWay& Way) {
            // The expected text depends on KeepSource alone. Syntax, size of the reads and the
            // choice of events must therefore make no difference to any row.
            EXPECT_EQ(Rewrite(Way, Case.Input, Case.Edit),
                      Way.KeepSource ? Case.Kept : Case.Rebuilt)
                << Case.Name;
        });
}

// Edits where the syntaxes read the input differently.
TEST(TagEvent, EditsOfOneSyntax) {
    // Like TCase, but with the syntax fixed, as the other one would read the same input in another
    // way.
    struct TSyntaxCase {
        const char* Name;
        TTagSyntax Syntax;
        std::string Input;
        TTagEdit Edit;
        std::string Rebuilt;
        std::string Kept;
    };
    const TSyntaxCase SyntaxCases[] = {
        {"blanks after the < stay (simple syntax)", tsSimple, "<  img   src=a>",
         OnImg([](THTMLTag& T) { T.Set("src", "b"); }), "<IMG src=b>", "<  img   src=b>"},
        {"a script block fires nothing (simple syntax)", tsSimple,
         "<script x=1>if (a<b) c;</script ><b x=1>",
         [](THTMLTag& T) {
             // The script tag has an x item too, so an event for it would show as x=2. Its block
             // passes untouched instead, which is why <script stays lower case even in the rebuilt
             // output.
             if (T.Find("x") >= 0)
                 T.Set("x", "2");
         },
         "<script x=1>if (a<b) c;</script ><B x=2>", "<script x=1>if (a<b) c;</script ><b x=2>"},
        {"a value holding > (html syntax)", tsHTML, "<a title=\"1 > 0\" href=x>",
         OnImg([](THTMLTag& T) { T.Set("href", "y"); }), "<A title=\"1 > 0\" href=y>",
         "<a title=\"1 > 0\" href=y>"},
        {"blanks around = stay (html syntax)", tsHTML, "<img src = \"a\">",
         OnImg([](THTMLTag& T) { T.Set("src", "b"); }), "<IMG src=\"b\">", "<img src = \"b\">"},
        {"an end tag's items (html syntax)", tsHTML, "</DIV  x=1 >",
         [](THTMLTag& T) { T.Set("x", "2"); }, "</DIV x=2>", "</DIV  x=2 >"},
        {"a tag cut short by the end (simple syntax)", tsSimple, "text <img src=a",
         [](THTMLTag&) {}, "text <IMG src=a>", "text <img src=a"},
        {"an edit of a tag cut short by the end (simple syntax)", tsSimple, "text <img alt=x src=a",
         OnImg([](THTMLTag& T) {
             // Set comes first, while src is at index 1; Remove(0) then drops alt. The rebuilt tag
             // gets a closing > of its own, while the kept source stays open as it came.
             T.Set("src", "b");
             T.Remove(0);
         }),
         "text <IMG src=b>", "text <img src=b"},
        // A browser drops a tag that the end of the input cuts off: it is no element, fires no
        // event, and its bytes pass as they came.
        {"a tag cut short by the end fires nothing (html syntax)", tsHTML, "text <img alt=x a ='a'",
         [](THTMLTag& T) {
             // These edits would change the output if the event fired, so the unchanged text
             // proves that it did not.
             T.Set("src", "b");
             T.Remove(0);
         },
         "text <img alt=x a ='a'", "text <img alt=x a ='a'"},
        {"a cut tag after a tag (html syntax)", tsHTML, "<b x=1><a href=\"x",
         [](THTMLTag& T) { T.Set("x", "2"); }, "<B x=2><a href=\"x", "<b x=2><a href=\"x"},
    };
    // The shared ways are copied and narrowed to the syntax of the case; KeepSource, the reads and
    // the events still vary.
    for (const TSyntaxCase& Case : SyntaxCases)
        RunEveryWay(TWays(OnTagWays).Syntax(Case.Syntax), [&](const TWay& Way) {
            EXPECT_EQ(Rewrite(Way, Case.Input, Case.Edit),
                      Way.KeepSource ? Case.Kept : Case.Rebuilt)
                << Case.Name;
        });
}

// What the readers say of each tag, one line per tag.
std::string DescribeTag(const THTMLTag& Tag) {
    std::string Line = std::string(Tag.Name()) + "|" + std::string(Tag.SourceName()) + "|" +
                       (Tag.IsEndTag() ? "end" : "start") + "|line " + std::to_string(Tag.Line()) +
                       "|" + std::string(Tag.Source());
    for (int I = 0; I < Tag.Count(); ++I) {
        // A bare value has the quote 0, which is written as an empty field: SRC=b.gif gives
        // [src||b.gif], while ALT="" gives [alt|"|].
        const char Quote = Tag.ParamQuote(I);
        Line += " [" + std::string(Tag.ParamName(I)) + "|" + (Quote ? std::string(1, Quote) : "") +
                "|" + std::string(Tag.ParamValue(I)) + "]";
    }
    return Line;
}

std::vector<std::string> Record(const TWay& Way, const std::string& Input) {
    THTMLParser Parser;
    std::vector<std::string> Lines;
    // DescribeTag returns a string of its own, so nothing recorded refers to the tag after the
    // handler has returned.
    Way.Prepare(Parser, {},
                [&Lines](vcl::TObject*, THTMLTag& Tag) { Lines.push_back(DescribeTag(Tag)); });
    Way.Parse(Parser, Input);
    return Lines;
}

// The IMG tag begins at offset 4080 (24 + 5 + 3001 + 1050), so 16 of its bytes, up to the A of
// ALT, lie before offset 4096. Changing the length of any earlier line moves this split, and the
// refill may then miss the tag.
TEST(TagEvent, ReadersTable) {
    // Lines 3 and 4 fill the 4096-byte buffer up to the first line of the IMG tag, whose later
    // lines come with its first refill.
    const std::string Input = "<A Href=\"/x\" title='t'>\n</a>\n" + std::string(3000, 'x') + "\n" +
                              std::string(1050, 'x') +
                              "<Img\nSRC=b.gif ALT=\"\"\n  data-x=&amp;>\n";
    const std::vector<std::string> Expected = {
        "A|A|start|line 1|<A Href=\"/x\" title='t'> [href|\"|/x] [title|'|t]",
        "/A|/a|end|line 2|</a>",
        "IMG|Img|start|line 4|<Img\nSRC=b.gif ALT=\"\"\n  data-x=&amp;> [src||b.gif] [alt|\"|] "
        "[data-x||&amp;]",
    };
    RunEveryWay(OnTagWays, [&](const TWay& Way) { EXPECT_EQ(Record(Way, Input), Expected); });
}

// A name is converted when the handler reads it, never in the source: every view read stays valid
// and shows its converted name while the handler reads on and reads the names again, and a kept
// source is written with its names as they came.
TEST(TagEvent, NamesAreConvertedAsReadAndNotInTheSource) {
    const std::string Input = "<p a=1><A Href=\"/x\" b TITLE='t' data-X=2>"
                              "<Img SRC=\"" +
                              std::string(200, 'y') + "\" ALT Lang=en>";
    // One list per tag, in input order. The upper case expectation is derived from this one, so
    // only these names need changing along with Input.
    const std::vector<std::vector<std::string>> Lower = {
        {"a"}, {"href", "b", "title", "data-x"}, {"src", "alt", "lang"}};
    for (const HTMLParser::TConvertTo To : {HTMLParser::toLowerCase, HTMLParser::toUpperCase}) {
        std::vector<std::vector<std::string>> Expected = Lower;
        for (auto& Names : Expected)
            for (std::string& Name : Names)
                Name = To == HTMLParser::toUpperCase ? vcl::UpperCase(Name) : Name;
        RunEveryWay(OnTagWays, [&](const TWay& Way) {
            THTMLParser Parser;
            std::vector<std::vector<std::string>> Seen;
            Way.Prepare(Parser, {}, [&Seen](vcl::TObject*, THTMLTag& Tag) {
                // The views are collected without copying, so a later ParamName that moved or
                // overwrote an earlier name would show up in the comparison below.
                std::vector<std::string_view> Views;
                for (int I = 0; I < Tag.Count(); ++I)
                    Views.push_back(Tag.ParamName(I));
                // The second reading goes backwards, so each name is asked for again after others
                // have been converted in between.
                for (int I = Tag.Count() - 1; I >= 0; --I)
                    EXPECT_EQ(Tag.ParamName(I), Views[static_cast<std::size_t>(I)]);
                // The names are copied into strings here, while the handler still runs; the views
                // are not used after it returns.
                Seen.emplace_back(Views.begin(), Views.end());
            });
            Parser.SetConvertParamName(To);
            const std::string Output = Way.Parse(Parser, Input);
            EXPECT_EQ(Seen, Expected);
            // Only the kept source can equal the input, as a rebuilt tag is written with the
            // converted names.
            if (Way.KeepSource) {
                EXPECT_EQ(Output, Input);
            }
        });
    }
}

// Removals and additions anywhere, in any order, leave the items in order, as a plain list of
// them does; and the tag written holds them.
TEST(TagEvent, EditsAnywhereKeepTheItemsInOrder) {
    // The tag starts with 300 items, p0=0 to p299=299, none of them quoted.
    std::string Input = "<a";
    for (int I = 0; I < 300; ++I)
        Input += " p" + std::to_string(I) + "=" + std::to_string(I);
    Input += ">";
    // Fixed seeds repeat the same edits in every run, so the seed and step in a failure message
    // are enough to find it again.
    for (const unsigned Seed : {1u, 2u, 3u}) {
        std::mt19937 Random(Seed);
        // Want is the plain list that goes through the same edits as the tag. It is filled from
        // the tag itself, before the first edit.
        std::vector<std::pair<std::string, std::string>> Want;
        THTMLParser Parser;
        Parser.SetTagSyntax(tsHTML);
        Parser.SetKeepSource(true);
        Parser.SetOnTag([&](vcl::TObject*, THTMLTag& Tag) {
            for (int I = 0; I < Tag.Count(); ++I)
                Want.emplace_back(Tag.ParamName(I), Tag.ParamValue(I));
            for (int Step = 0; Step < 600; ++Step) {
                const auto I = static_cast<int>(Random() % (Want.size() + 1));
                // Runs up and down the tag as handlers do, with jumps between.
                if (Random() % 3 != 0 && I < static_cast<int>(Want.size())) {
                    Tag.Remove(I);
                    Want.erase(Want.begin() + I);
                } else {
                    // The step number makes the name new each time, and it cannot clash with the p
                    // names. Set therefore adds at the end and never changes an existing item,
                    // which is what emplace_back on Want assumes.
                    const std::string Name = "n" + std::to_string(Step);
                    Tag.Set(Name, "v");
                    Want.emplace_back(Name, "v");
                }
                if (I < static_cast<int>(Want.size()) && Random() % 4 == 0) {
                    Tag.SetParamValue(I, "w");
                    Want[static_cast<std::size_t>(I)].second = "w";
                }
                // A failed ASSERT returns from the handler only, not from the test, so the parse
                // and the comparison after it still run.
                ASSERT_EQ(Tag.Count(), static_cast<int>(Want.size())) << "step " << Step;
            }
            for (int I = 0; I < Tag.Count(); ++I)
                ASSERT_EQ(
                    std::make_pair(std::string(Tag.ParamName(I)), std::string(Tag.ParamValue(I))),
                    Want[static_cast<std::size_t>(I)])
                    << "item " << I << ", seed " << Seed;
        });
        const std::string Output = Parser.ParseString(Input);
        std::vector<std::pair<std::string, std::string>> Read;
        // A second parser reads the output back through OnHTMLTag, so the written tag is checked
        // without relying on the THTMLTag that was edited.
        THTMLParser Reader;
        Reader.SetTagSyntax(tsHTML);
        Reader.SetOnHTMLTag([&Read](vcl::TObject*, const std::string&, TParamsArray Items) {
            for (const auto& Item : Items)
                Read.emplace_back(Item.Name, Item.Value);
        });
        Reader.ParseString(Output);
        EXPECT_EQ(Read, Want) << "seed " << Seed;
    }
}

TEST(TagEvent, FindAndGetIgnoreCaseAndIndexesAreChecked) {
    int Seen = 0;
    // The tag has href at 0 and id at 1, so 2 and -1 are the nearest indexes outside the range.
    // The calls that throw must leave the tag as it was, since the output is compared afterwards.
    const auto Check = [&Seen](vcl::TObject* Sender, THTMLTag& Tag) {
        ++Seen;
        EXPECT_NE(Sender, nullptr);
        EXPECT_EQ(Tag.Find("HREF"), 0);
        EXPECT_EQ(Tag.Find("Id"), 1);
        EXPECT_EQ(Tag.Find("missing"), -1);
        EXPECT_EQ(Tag.Get("ID"), std::optional<std::string_view>("b"));
        EXPECT_EQ(Tag.Get("nothing"), std::nullopt);
        EXPECT_THROW_MSG(Tag.ParamName(2), std::out_of_range,
                         "THTMLTag: parameter index 2 out of range 0..1");
        EXPECT_THROW_MSG(Tag.ParamValue(-1), std::out_of_range,
                         "THTMLTag: parameter index -1 out of range 0..1");
        EXPECT_THROW_MSG(Tag.SetParamValue(2, "x"), std::out_of_range,
                         "THTMLTag: parameter index 2 out of range 0..1");
        EXPECT_THROW_MSG(Tag.Remove(5), std::out_of_range,
                         "THTMLTag: parameter index 5 out of range 0..1");
        // The removal moves id down from 1 to 0, and Find has to give the new index at once.
        Tag.Remove(0);
        EXPECT_EQ(Tag.Find("id"), 0);
        EXPECT_EQ(Tag.Count(), 1);
    };
    int Passes = 0;
    RunEveryWay(OnTagWays, [&](const TWay& Way) {
        THTMLParser Parser;
        Way.Prepare(Parser, {}, Check);
        EXPECT_EQ(Way.Parse(Parser, "<a href=a id=b>"), Way.KeepSource ? "<a id=b>" : "<A id=b>");
        ++Passes;
    });
    // The input holds a single tag, so the number of calls has to equal the number of passes.
    EXPECT_EQ(Seen, Passes) << "one call per pass";
}

// OnTag fires for every tag that fires OnHTMLTag, just before it, and OnHTMLTag sees its edits.
TEST(TagEvent, FiresBeforeOnHTMLTagWhichSeesItsEdits) {
    const std::string Input = "<!-- <a> --><p id=1>x<script>if (a<b) {}</script><style>p>a{}"
                              "</style><br/><img src=a onload=f()></p>";
    RunEveryWay(TWays().Events({TEvent::Both}), [&](const TWay& Way) {
        THTMLParser Parser;
        std::vector<std::string> Tags, Log;
        const auto OnTag = [&Tags, &Log](vcl::TObject*, THTMLTag& Tag) {
            Tags.emplace_back(Tag.Name());
            Log.push_back("tag " + std::string(Tag.Name()));
            // The item is removed only where it exists, as Remove throws on the -1 that Find
            // returns for a missing name.
            if (const int I = Tag.Find("onload"); I >= 0)
                Tag.Remove(I);
            Tag.Set("data-seen", "1");
        };
        std::vector<std::string> Items;
        const auto OnHTMLTag = [&Log, &Items](vcl::TObject*, const std::string& Name,
                                              TParamsArray Params) {
            Log.push_back("html " + Name);
            std::string Line = Name;
            for (const auto& Item : Params)
                Line += " " + Item.Name + "=" + Item.Value;
            Items.push_back(Line);
        };
        Way.Prepare(Parser, OnHTMLTag, OnTag);
        Way.Parse(Parser, Input);
        // An empty list would let the comparisons below pass without checking anything.
        ASSERT_FALSE(Tags.empty());
        // The expected log is built from the names OnTag saw: each one twice in a row, first as
        // "tag", then as "html".
        std::vector<std::string> Pairs;
        for (const std::string& Name : Tags) {
            Pairs.push_back("tag " + Name);
            Pairs.push_back("html " + Name);
        }
        EXPECT_EQ(Log, Pairs);
        for (const std::string& Line : Items) {
            EXPECT_NE(Line.find("data-seen=1"), std::string::npos) << Line;
            EXPECT_EQ(Line.find("onload"), std::string::npos) << Line;
        }
        // The exact list holds for this syntax only, as the simple one fires nothing for a script
        // block. The <a> inside the comment is no tag and is absent.
        if (Way.Syntax == tsHTML) {
            EXPECT_EQ(Tags, (std::vector<std::string>{"P", "SCRIPT", "/SCRIPT", "STYLE", "/STYLE",
                                                      "BR", "IMG", "/P"}));
            // The slash of <br/> is an item with an empty value, and Set puts the new item in
            // front of it.
            EXPECT_EQ(Items[5], "BR data-seen=1 /=");
            EXPECT_EQ(Items[6], "IMG src=a data-seen=1");
        }
    });
}

// A handler may replace or clear OnTag while it runs: it finishes its call, later tags see the
// new setting.
TEST(TagEvent, HandlerReplacesItself) {
    THTMLParser Parser;
    // The counter is shared and captured by value, so it does not depend on the handler that is
    // replaced during its own call.
    auto Calls = std::make_shared<int>(0);
    Parser.SetOnTag([&Parser, Calls](vcl::TObject*, THTMLTag& Tag) {
        ++*Calls;
        // The replacement comes before the last statement on purpose: <A n=1> shows that the
        // running handler still finished its edit, and B and C show the new one at work.
        Parser.SetOnTag([](vcl::TObject*, THTMLTag& Later) { Later.Set("n", "2"); });
        Tag.Set("n", "1");
    });
    EXPECT_EQ(Parser.ParseString("<a><b><c>"), "<A n=1><B n=2><C n=2>");
    EXPECT_EQ(*Calls, 1);
    Parser.SetOnTag(nullptr);
    EXPECT_FALSE(Parser.OnTag());
    EXPECT_EQ(Parser.ParseString("<a>"), "<A>");
}

// The picture job and adding loading="lazy", each limited to the tags a selector matches.
TEST(TagEvent, SelectorPicksTheTags) {
    // The first branch takes img tags whose src ends in .gif in any letter case and that have no
    // loading item; the second takes image inputs. So a.GIF and d.gif match, b.png fails on its
    // ending and c.gif on its loading item.
    const HTMLParser::TSelector Pictures("img[src$='.gif' i]:not([loading]), input[type=image]");
    const std::string Input = "<img src=a.GIF><img src=b.png><img src=c.gif loading=eager>"
                              "<input type=image src=d.gif>";
    RunEveryWay(TWays(OnTagWays).KeepSource(true), [&](const TWay& Way) {
        THTMLParser Parser;
        Way.Prepare(Parser, {}, [&Pictures](vcl::TObject*, THTMLTag& Tag) {
            // The tag is matched before it is edited. Once loading is set, the same img would no
            // longer match.
            if (!Pictures.Matches(Tag))
                return;
            Tag.Set("src", "XXXXX.GIF");
            Tag.Set("loading", "lazy");
        });
        EXPECT_EQ(Way.Parse(Parser, Input),
                  "<img src=XXXXX.GIF loading=lazy><img src=b.png><img src=c.gif loading=eager>"
                  "<input type=image src=XXXXX.GIF loading=lazy>");
    });
}

// The examples of docs/API.md, as written there.
TEST(TagEvent, DocumentedExamples) {
    THTMLParser Parser;
    Parser.SetTagSyntax(tsHTML);
    Parser.SetKeepSource(true);
    Parser.SetOnTag([](vcl::TObject*, THTMLTag& Tag) {
        if (Tag.Name() != "IMG")
            return;
        // Find with SetParamValue changes an existing src only, where Set would add one to a
        // picture without it. The single quotes of the source stay.
        if (const int I = Tag.Find("src"); I >= 0)
            Tag.SetParamValue(I, "XXXXX.GIF");
    });
    EXPECT_EQ(Parser.ParseString("<img class=a SRC='cat.png'>"), "<img class=a SRC='XXXXX.GIF'>");
    Parser.SetOnTag([](vcl::TObject*, THTMLTag& Tag) {
        for (int I = Tag.Count() - 1; I >= 0; --I)
            if (Tag.ParamName(I).substr(0, 2) == "on")
                Tag.Remove(I);
    });
    EXPECT_EQ(Parser.ParseString("<a href=x onclick=\"go()\">"), "<a href=x>");
    const HTMLParser::TSelector Pictures("img:not([loading])");
    Parser.SetOnTag([&Pictures](vcl::TObject*, THTMLTag& Tag) {
        if (Pictures.Matches(Tag))
            Tag.Set("loading", "lazy");
    });
    EXPECT_EQ(Parser.ParseString("<img src=a.gif />"), "<img src=a.gif loading=lazy />");
    EXPECT_EQ(Parser.ParseString("<img loading=eager>"), "<img loading=eager>");
}

// What the handler throws ends the pass and reaches the caller unchanged.
TEST(TagEvent, HandlerExceptionPassesThrough) {
    RunEveryWay(OnTagWays, [](const TWay& Way) {
        THTMLParser Parser;
        Way.Prepare(Parser, {}, [](vcl::TObject*, THTMLTag& Tag) {
            // The <a> before it passes without a throw, so the exception comes from a pass already
            // under way.
            if (Tag.Name() == "B")
                throw std::runtime_error("stop at B");
        });
        EXPECT_THROW_MSG(Way.Parse(Parser, "<a>x<b>y"), std::runtime_error, "stop at B");
    });
}

// ---- On the saved pages -------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> CorpusPages() {
    // The directory comes from the build through the macro. An empty result makes the corpus test
    // skip rather than fail.
    return quillkit::test::ReadPages(std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages");
}

// A typical rewrite, made once through OnTag and once through OnHTMLTag: no event handlers, a
// new picture address, loading=lazy on every picture.
void TypicalTagEdit(THTMLTag& Tag) {
    for (int I = Tag.Count() - 1; I >= 0; --I)
        if (Tag.ParamName(I).substr(0, 2) == "on")
            Tag.Remove(I);
    // Event handlers have been removed from every kind of tag by now; the rest concerns pictures
    // only.
    if (Tag.Name() != "IMG")
        return;
    if (const int I = Tag.Find("src"); I >= 0)
        Tag.SetParamValue(I, "/x.gif");
    // Set covers both cases, a new value for an existing loading item and a new item ahead of a
    // trailing slash. TypicalArrayEdit has to spell out both by hand.
    Tag.Set("loading", "lazy");
}

// An exact comparison is enough because the parser has already turned the names to lower case. The
// first match wins, and -1 means none.
int FindItem(const TParamsArray& Items, const std::string& Name) {
    for (int I = 0; I < Items.Length(); ++I)
        if (Items[I].Name == Name)
            return I;
    return -1;
}

// The array comes by value, yet the edits reach the tag because copies share one array. SetLength
// would give this copy an array of its own, and the edits would be lost.
void TypicalArrayEdit(const std::string& Tag, TParamsArray Items) {
    for (int I = Items.Length() - 1; I >= 0; --I)
        if (Items[I].Name.rfind("on", 0) == 0)
            Items.Delete(I);
    if (Tag != "IMG")
        return;
    if (const int I = FindItem(Items, "src"); I >= 0)
        HTMLParser::SetParamValue(Items[I], "/x.gif");
    if (const int I = FindItem(Items, "loading"); I >= 0) {
        HTMLParser::SetParamValue(Items[I], "lazy");
        return;
    }
    int At = Items.Length();
    // The search steps back over trailing slash items, so the new item lands where Set would put
    // it. For <img src=a.gif /> the length is 2, At falls to 1 and the item goes between src and
    // the slash.
    while (At > 0 && Items[At - 1].Name == "/" && Items[At - 1].Value.empty())
        --At;
    Items.Insert(At, HTMLParser::TParamsArrayItem{"loading", "lazy", {}});
}

// Both events write the same pages, under both syntaxes, with KeepSource on and off; and OnTag
// changing nothing keeps every page byte for byte.
TEST(TagEventCorpus, OnTagWritesWhatOnHTMLTagWrites) {
    const auto Pages = CorpusPages();
    if (Pages.empty())
        GTEST_SKIP() << "no corpus at " << QUILLKIT_CORPUS_DIR;
    for (const TTagSyntax Syntax : {tsSimple, tsHTML}) {
        for (const bool Keep : {false, true}) {
            // The three parsers are reused for all pages of a setting, so state left over from one
            // page would show as a difference in a later one.
            THTMLParser ByTag, ByArray, Untouched;
            for (THTMLParser* Parser : {&ByTag, &ByArray, &Untouched}) {
                Parser->SetTagSyntax(Syntax);
                Parser->SetKeepSource(Keep);
                Parser->SetMaxLineLength(16 << 20);
            }
            ByTag.SetOnTag([](vcl::TObject*, THTMLTag& Tag) { TypicalTagEdit(Tag); });
            ByArray.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray Items) {
                TypicalArrayEdit(Tag, Items);
            });
            Untouched.SetOnTag([](vcl::TObject*, THTMLTag&) {});
            int Same = 0, Kept = 0;
            for (const auto& [Name, Text] : Pages) {
                const std::string Tagged = ByTag.ParseString(Text);
                // The result is kept as a bool so that a failure prints the page's name and
                // settings instead of two whole pages.
                const bool Equal = Tagged == ByArray.ParseString(Text);
                EXPECT_TRUE(Equal)
                    << Name << " (syntax " << int(Syntax) << ", keep " << Keep << ")";
                Same += Equal;
                // Untouched is run only with KeepSource on, as rebuilt tags need not match the
                // page. Kept therefore stays 0 otherwise, which the last check expects.
                if (Keep)
                    Kept += Untouched.ParseString(Text) == Text;
            }
            EXPECT_EQ(Same, static_cast<int>(Pages.size()));
            EXPECT_EQ(Kept, Keep ? static_cast<int>(Pages.size()) : 0);
        }
    }
}

} // namespace
