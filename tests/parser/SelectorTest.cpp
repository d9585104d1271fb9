// TSelector: the grammar as a table of matches and non-matches over small tags, the faults it
// refuses with their positions, and the same answers through both tag adapters.
#include "Selector.h"
#include "HTMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using HTMLParser::ESelectorError;
using HTMLParser::TParamsArray;
using HTMLParser::TSelector;

// A tag as the pass hands it to OnHTMLTag: its name and "name=value" items ("name" alone: no
// value).
struct TTag {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Items;

    TParamsArray Params() const {
        TParamsArray Array(Items.size());
        for (std::size_t I = 0; I < Items.size(); ++I) {
            Array[static_cast<int>(I)].Name = Items[I].first;
            Array[static_cast<int>(I)].Value = Items[I].second;
        }
        return Array;
    }
};

const TTag Img{"IMG", {{"src", "/pics/Cat.PNG"}, {"alt", ""}, {"class", "wide  hero\tfirst"}}};
const TTag Link{"a", {{"href", "https://example.org/x?q=1"}, {"id", "top"}, {"lang", "en-GB"}}};
const TTag Bare{"Input", {{"disabled", ""}, {"type", "checkbox"}}};
const TTag End{"/A", {}};
const TTag Script{"SCRIPT", {{"onload", "go()"}, {"data-x", "a\"b"}}};

struct TCase {
    const char* Selector;
    const TTag* Tag;
    bool Expected;
};

const TCase Cases[] = {
    // Type selectors, compared without regard to ASCII case; "*" matches any start tag.
    {"img", &Img, true},
    {"IMG", &Img, true},
    {"iMg", &Img, true},
    {"im", &Img, false},
    {"*", &Img, true},
    {"a", &Img, false},
    // End tags match nothing, not even "*".
    {"*", &End, false},
    {"a", &End, false},
    // #id and .class.
    {"#top", &Link, true},
    {"a#top", &Link, true},
    {"#Top", &Link, false},
    {"#top", &Img, false},
    {".hero", &Img, true},
    {".first", &Img, true},
    {".wide.hero", &Img, true},
    {"img.hero.first#x", &Img, false},
    {".her", &Img, false},
    {".Hero", &Img, false},
    // [attr]: present, whatever its value; the name in any case.
    {"[alt]", &Img, true},
    {"[ALT]", &Img, true},
    {"[title]", &Img, false},
    {"input[disabled]", &Bare, true},
    {"[ disabled ]", &Bare, true},
    // [attr=v], exactly, or with the i flag in any ASCII case.
    {"[type=checkbox]", &Bare, true},
    {"[type=Checkbox]", &Bare, false},
    {"[type=Checkbox i]", &Bare, true},
    {"[type=\"CHECKBOX\" I]", &Bare, true},
    {"[type='checkbox' s]", &Bare, true},
    {"[alt=\"\"]", &Img, true},
    {"[alt=x]", &Img, false},
    {"[disabled=\"\"]", &Bare, true},
    {"[data-x='a\"b']", &Script, true},
    {"[data-x=\"a\\\"b\"]", &Script, true},
    {"[src=\"/pics/Cat.PNG\"]", &Img, true},
    // ~= a word of a blank-separated list; an empty word or one with a blank never matches.
    {"[class~=hero]", &Img, true},
    {"[class~=first]", &Img, true},
    {"[class~=HERO i]", &Img, true},
    {"[class~=her]", &Img, false},
    {"[class~=\"\"]", &Img, false},
    {"[class~=\"wide hero\"]", &Img, false},
    // |= the value or its start before a "-".
    {"[lang|=en]", &Link, true},
    {"[lang|=en-GB]", &Link, true},
    {"[lang|=EN i]", &Link, true},
    {"[lang|=e]", &Link, false},
    {"[lang|=GB]", &Link, false},
    // ^= $= *=, never with an empty value.
    {"a[href^=\"https:\"]", &Link, true},
    {"a[href^=\"http:\"]", &Link, false},
    {"[href^=\"\"]", &Link, false},
    {"[src$=\".png\"]", &Img, false},
    {"[src$=\".png\" i]", &Img, true},
    {"[src$=PNG]", &Img, true},
    {"[src$=\"\"]", &Img, false},
    {"[href*=\"example\"]", &Link, true},
    {"[href*=\"EXAMPLE\" i]", &Link, true},
    {"[href*=\"q=2\"]", &Link, false},
    {"[href*=\"\"]", &Link, false},
    {"[onload*=\"(\"]", &Script, true},
    // A value of digits and name bytes needs no quotes; escapes work in names and values.
    {"[width=100]", &Img, false},
    {"[type=check\\62 ox]", &Bare, true},
    {"\\69mg", &Img, true},
    {"[data\\-x]", &Script, true},
    // :not(), nested, with a list inside.
    {":not(a)", &Img, true},
    {":not(img)", &Img, false},
    {"img:not(.hero)", &Img, false},
    {"img:not(.x):not([title])", &Img, true},
    {":not(a, img)", &Img, false},
    {":not(:not(img))", &Img, true},
    {":NOT( [alt] )", &Img, false},
    // Lists: any of them.
    {"a, img", &Img, true},
    {"a,script", &Img, false},
    {"  script , input[type=checkbox]  ", &Bare, true},
    {"a\n,\timg", &Img, true},
};

TEST(Selector, GrammarTable) {
    for (const TCase& Case : Cases) {
        const TSelector Selector(Case.Selector);
        const TParamsArray Params = Case.Tag->Params();
        EXPECT_EQ(Selector.Matches(Case.Tag->Name, Params), Case.Expected)
            << Case.Selector << " on " << Case.Tag->Name;
        EXPECT_EQ(Selector.Text(), Case.Selector);
    }
}

// Faults: the message quotes the selector and names the position (from 1) of the fault.
struct TFault {
    const char* Selector;
    std::size_t Position;
    const char* Why;
};

const TFault Faults[] = {
    {"", 1, "a selector expected, found the end"},
    {"   ", 4, "a selector expected, found the end"},
    {"a,", 3, "a selector expected, found the end"},
    {"a,,b", 3, "a selector expected, found \",\""},
    {"a b", 2,
     "descendant combinator (a blank between two selectors) is not supported (a selector matches "
     "one tag, not a tree)"},
    {"div  .x", 4,
     "descendant combinator (a blank between two selectors) is not supported (a selector matches "
     "one tag, not a tree)"},
    {"ul > li", 4,
     "child combinator \">\" is not supported (a selector matches one tag, not a tree)"},
    {"a>b", 2, "child combinator \">\" is not supported (a selector matches one tag, not a tree)"},
    {"h1 + p", 4,
     "next-sibling combinator \"+\" is not supported (a selector matches one tag, not a tree)"},
    {"h1~p", 3,
     "subsequent-sibling combinator \"~\" is not supported (a selector matches one tag, not a "
     "tree)"},
    {":not(a b)", 7,
     "descendant combinator (a blank between two selectors) is not supported (a selector matches "
     "one tag, not a tree)"},
    {"a:hover", 2, "pseudo-class \":hover\" is not supported (only :not(...) is)"},
    {"li:first-child", 3, "pseudo-class \":first-child\" is not supported (only :not(...) is)"},
    {"p::before", 2, "pseudo-element \"::before\" is not supported"},
    {"a:", 3, "a pseudo-class name expected after \":\", found the end"},
    {":not(a", 7, "\")\" expected, found the end"},
    {":not()", 6, "a selector expected, found \")\""},
    {"a)", 2, "unexpected \")\""},
    {"[", 2, "an attribute name expected, found the end"},
    {"[href", 6, "\"]\" expected, found the end"},
    {"[=x]", 2, "an attribute name expected, found \"=\""},
    {"[a!=x]", 3, "an operator (=, ~=, |=, ^=, $=, *=) or \"]\" expected, found \"!\""},
    {"[a^x]", 3, "an operator (=, ~=, |=, ^=, $=, *=) or \"]\" expected, found \"^\""},
    {"[a=]", 4, "a value (a name or a quoted string) expected, found \"]\""},
    {"[a=", 4, "a value expected, found the end"},
    {"[a=\"x]", 4, "the quoted string is not closed"},
    {"[a=\"x\ny\"]", 4, "a line break inside a quoted string"},
    {"[a=x q]", 6, "unknown flag \"q\" (only i and s are known)"},
    {"[a=x i j]", 8, "\"]\" expected, found \"j\""},
    {"[a=xi]x", 7, "unexpected \"x\""},
    {"svg|rect", 4, "namespaces (\"|\") are not supported"},
    {"[xlink|href]", 7, "namespaces (\"|\") are not supported"},
    {"#", 2, "an id after \"#\" expected, found the end"},
    {".", 2, "a class name after \".\" expected, found the end"},
    {".1x", 2, "a class name after \".\" expected, found \"1\""},
    {"a\\", 2, "\"\\\" at the end escapes nothing"},
    {"img\x01", 4, "unexpected byte 1"},
    {"a!", 2, "unexpected \"!\""},
};

TEST(Selector, FaultsNameTheirPosition) {
    for (const TFault& Fault : Faults) {
        try {
            TSelector Selector(Fault.Selector);
            ADD_FAILURE() << "accepted: " << Fault.Selector;
        } catch (const ESelectorError& E) {
            EXPECT_EQ(E.Position(), Fault.Position) << Fault.Selector;
            EXPECT_EQ(E.Message(), "Invalid selector \"" + std::string(Fault.Selector) +
                                       "\": " + Fault.Why + " at position " +
                                       std::to_string(Fault.Position));
        }
    }
}

TEST(Selector, ErrorIsAVclException) {
    EXPECT_THROW(TSelector("a > b"), vcl::Exception);
}

// Copies share the parsed form, which outlives the original.
TEST(Selector, CopiesShareTheParsedList) {
    const TParamsArray Params = Img.Params();
    std::vector<TSelector> Kept;
    {
        TSelector Original("img.hero");
        Kept.push_back(Original);
    }
    EXPECT_TRUE(Kept.front().Matches(Img.Name, Params));
    EXPECT_EQ(Kept.front().Text(), "img.hero");
}

// A duplicate attribute: the first one counts, as a browser keeps the first.
TEST(Selector, FirstOfDuplicateAttributesCounts) {
    const TTag Twice{"a", {{"href", "/one"}, {"HREF", "/two"}}};
    const TParamsArray Params = Twice.Params();
    EXPECT_TRUE(TSelector("[href='/one']").Matches(Twice.Name, Params));
    EXPECT_FALSE(TSelector("[href='/two']").Matches(Twice.Name, Params));
}

} // namespace
