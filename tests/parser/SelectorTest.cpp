// TSelector: the grammar as a table of matches and non-matches over small tags, the faults it
// refuses with their positions, and the same answers through both tag adapters.
#include "Selector.h"
#include "ExpectThrow.h"
#include "HTMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::string_view_literals;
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
// Values of the attributes HTML compares without regard to case, one that it does not, and the
// "/" item of a self-closing tag.
const TTag Anchor{"a",
                  {{"rel", "Alternate StyleSheet"},
                   {"target", "_BLANK"},
                   {"hreflang", "EN-us"},
                   {"title", "Hello"},
                   {"/", ""}}};
// U+FFFD in a name, a class and a value: what a NUL or an escape at the end reads as.
const TTag Odd{"a\xEF\xBF\xBD", {{"class", "a\xEF\xBF\xBD"}, {"title", "x\xEF\xBF\xBDy"}}};
// Values a browser's DOM holds decoded: references, CR LF and CR, a NUL.
const TTag Encoded{"a",
                   {{"href", "&#104;ttp://x/?a=1&amp;b=2"},
                    {"title", "a\r\nb\rc"},
                    {"alt", std::string("x\0y", 3)},
                    {"class", "&#x48;ero b"},
                    {"id", "&region=7"}}};
// A value whose repeats make a naive substring search back up.
const TTag Repeats{"p", {{"title", "abababcabab ababa"}}};

struct TCase {
    std::string_view Selector;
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
    {"[type='checkbox' s]", &Bare, true},
    {"[src=\"/pics/cat.png\"]", &Img, false},
    {"[src=\"/pics/cat.png\" i]", &Img, true},
    // The attributes HTML lists compare without regard to ASCII case unless the s flag says.
    {"[type=Checkbox]", &Bare, true},
    {"[type=Checkbox i]", &Bare, true},
    {"[type=\"CHECKBOX\" I]", &Bare, true},
    {"[type=Checkbox s]", &Bare, false},
    {"[TYPE=\"CHECKBOX\" S]", &Bare, false},
    {"[rel~=STYLESHEET]", &Anchor, true},
    {"[rel~=STYLESHEET s]", &Anchor, false},
    {"[rel~=StyleSheet s]", &Anchor, true},
    {"[rel^=alternate]", &Anchor, true},
    {"[rel$=sheet]", &Anchor, true},
    {"[rel*=\"E S\"]", &Anchor, true},
    {"[target=_blank]", &Anchor, true},
    {"[hreflang|=en]", &Anchor, true},
    {"[hreflang|=en s]", &Anchor, false},
    {"[title=hello]", &Anchor, false},
    {"[title*=ELL]", &Anchor, false},
    {"[title=hello i]", &Anchor, true},
    // A flag right after a quoted value.
    {"[target=\"_blank\"i]", &Anchor, true},
    {"[title='hello'I]", &Anchor, true},
    {"[title=\"Hello\"s]", &Anchor, true},
    {"[title~=\"\"s]", &Anchor, false},
    // The "/" of a self-closing tag is no attribute.
    {"[\\/]", &Anchor, false},
    {"[\\/=\"\"]", &Anchor, false},
    {"a:not([\\/])", &Anchor, true},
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
    // *= where a partial match must fall back to a shorter one.
    {"[title*=ababc]", &Repeats, true},
    {"[title*=abababc]", &Repeats, true},
    {"[title*=\"cabab a\"]", &Repeats, true},
    {"[title*=ababa]", &Repeats, true},
    {"[title*=ABABC i]", &Repeats, true},
    {"[title*=ABABC]", &Repeats, false},
    {"[title*=abcb]", &Repeats, false},
    {"[title*=\"ababa \"]", &Repeats, false},
    // An unquoted value is an identifier; escapes work in names and values.
    {"[width=\"100\"]", &Img, false},
    {"[class~=-x]", &Img, false},
    {"[type=check\\62 ox]", &Bare, true},
    {"[type=check\\62\r\nox]", &Bare, true},
    {"\\69mg", &Img, true},
    {"[data\\-x]", &Script, true},
    // A "\" at the end, a NUL and an escaped zero read as U+FFFD.
    {"a\\", &Odd, true},
    {".a\\", &Odd, true},
    {"a\\", &Link, false},
    {"a\0"sv, &Odd, true},
    {"[title=\"x\0y\"]"sv, &Odd, true},
    {"[title=x\\0 y]", &Odd, true},
    {"[title=\"x\\\0y\"]"sv, &Odd, true},
    // Values are matched decoded, as the DOM holds them.
    {"[href^=\"http\"]", &Encoded, true},
    {"[href*=\"a=1&b=2\"]", &Encoded, true},
    {"[href*=\"&amp;\"]", &Encoded, false},
    {"[title=\"a\\a b\\a c\"]", &Encoded, true},
    {"[title$=\"b\\a c\"]", &Encoded, true},
    {"[alt=\"x\\fffd y\"]", &Encoded, true},
    {".Hero", &Encoded, true},
    {"[class~=\"&#x48;ero\"]", &Encoded, false},
    {"#\\&region\\=7", &Encoded, true},
    // Comments are nothing, not even a blank; one left open runs to the end.
    {"img/**/.hero", &Img, true},
    {"/**/img", &Img, true},
    {"img/* x */[alt]/**/:not(a)", &Img, true},
    {"[alt=/**/\"\"]", &Img, true},
    {"[/**/class/**/~=/**/HERO/**/i/**/]", &Img, true},
    {"[class~/**/=hero]", &Img, true},
    {"./**/hero", &Img, true},
    {":/**/not(a)", &Img, true},
    {"img /* x", &Img, true},
    {"a, /* img */ p", &Img, false},
    // :not(), nested, with a list inside.
    {":not(a)", &Img, true},
    {":not(img)", &Img, false},
    {"img:not(.hero)", &Img, false},
    {"img:not(.x):not([title])", &Img, true},
    {":not(a, img)", &Img, false},
    {":not(:not(img))", &Img, true},
    {":NOT( [alt] )", &Img, false},
    {":not(:not(:not(img)))", &Img, false},
    {":not(a, :not(img))", &Img, true},
    {":not(img.x, a.hero), a", &Img, true},
    {":not(img.x, img.hero), a", &Img, false},
    {"img:not(:not(.hero), .x).first", &Img, true},
    {"img:not(:not(.hero), .first)", &Img, false},
    {"a:not(img), img:not(:not(#x)), [alt]", &Img, true},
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
    {"[a=]", 4, "a value (an identifier or a quoted string) expected, found \"]\""},
    // An unquoted value and an id are identifiers: no number, no lone "-".
    {"[a=1]", 4, "a value (an identifier or a quoted string) expected, found \"1\""},
    {"[a=-1]", 4, "a value (an identifier or a quoted string) expected, found \"-\""},
    {"[a=1px]", 4, "a value (an identifier or a quoted string) expected, found \"1\""},
    {"#1", 2, "an id after \"#\" expected, found \"1\""},
    {"#-", 2, "an id after \"#\" expected, found \"-\""},
    {"#x/**/y", 7, "unexpected \"y\""},
    // A "\" before a line break escapes nothing.
    {"a\\\n", 2, "unexpected \"\\\""},
    {"[a=\"x\\", 4, "the quoted string is not closed"},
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
    {"a/**/b", 6, "unexpected \"b\""},
    {"a /**/b", 2,
     "descendant combinator (a blank between two selectors) is not supported (a selector matches "
     "one tag, not a tree)"},
    {"[a~ =b]", 3, "an operator (=, ~=, |=, ^=, $=, *=) or \"]\" expected, found \"~\""},
    {"img\x01", 4, "unexpected byte 1"},
    {"a!", 2, "unexpected \"!\""},
};

TEST(Selector, FaultsNameTheirPosition) {
    for (const TFault& Fault : Faults) {
        EXPECT_THROW_CHECK(
            TSelector Selector(Fault.Selector), ESelectorError, [&](const ESelectorError& E) {
                EXPECT_EQ(E.Position(), Fault.Position) << Fault.Selector;
                EXPECT_EQ(E.Message(), "Invalid selector \"" + std::string(Fault.Selector) +
                                           "\": " + Fault.Why + " at position " +
                                           std::to_string(Fault.Position));
            });
    }
}

TEST(Selector, ErrorIsAVclException) {
    EXPECT_THROW_MSG(TSelector("a > b"), vcl::Exception,
                     "Invalid selector \"a > b\": child combinator \">\" is not supported (a "
                     "selector matches one tag, not a tree) at position 3");
}

// what() is a C string: the selector's control bytes and backslashes are written as escapes, so a
// NUL does not cut the message short; Message() keeps the bytes.
TEST(Selector, WhatShowsControlBytesEscaped) {
    const struct {
        std::string_view Selector;
        const char* Shown;
    } Shown[] = {
        {"img\0!"sv, "Invalid selector \"img\\x00!\": unexpected \"!\" at position 5"},
        {"a\n!"sv, "Invalid selector \"a\\n!\": unexpected \"!\" at position 3"},
        {"\\61\t!"sv, "Invalid selector \"\\\\61\\t!\": unexpected \"!\" at position 5"},
    };
    for (const auto& Case : Shown) {
        EXPECT_THROW_CHECK(
            TSelector Selector(Case.Selector), ESelectorError, [&](const ESelectorError& E) {
                EXPECT_EQ(std::string(E.what()), Case.Shown);
                // Message() is the same text with the selector's bytes as they are.
                const std::string Escaped = Case.Shown;
                const std::size_t Open = Escaped.find('"') + 1;
                const std::size_t Close = Escaped.find("\": ");
                EXPECT_EQ(E.Message(), Escaped.substr(0, Open) + std::string(Case.Selector) +
                                           Escaped.substr(Close));
            });
    }
}

std::string Nested(std::size_t Depth, std::string_view Inner) {
    std::string Text;
    for (std::size_t I = 0; I < Depth; ++I)
        Text += ":not(";
    Text += Inner;
    Text.append(Depth, ')');
    return Text;
}

// :not() nests as deep as MaxNesting and matches as its depth says; one level more, or far more,
// is refused at the ":" that goes too deep, without the stack growing with the text.
TEST(Selector, NestingHasALimitAndNoRecursion) {
    const TParamsArray Params = Img.Params();
    const std::size_t Max = TSelector::MaxNesting;
    for (const std::size_t Depth : {Max - 1, Max}) {
        const TSelector Selector(Nested(Depth, "img"));
        EXPECT_EQ(Selector.Matches(Img.Name, Params), Depth % 2 == 0) << Depth;
        const TSelector Listed(Nested(Depth, "a, img.hero") + ", a");
        EXPECT_EQ(Listed.Matches(Img.Name, Params), Depth % 2 == 0) << Depth;
    }
    for (const std::size_t Depth : {Max + 1, std::size_t{200000}}) {
        EXPECT_THROW_CHECK(TSelector Selector(Nested(Depth, "img")), ESelectorError,
                           [&](const ESelectorError& E) {
                               EXPECT_EQ(E.Position(), 5 * Max + 1) << Depth;
                               EXPECT_EQ(E.Message(), "Invalid selector \"" + Nested(Depth, "img") +
                                                          "\": nested too deeply at position " +
                                                          std::to_string(5 * Max + 1));
                           });
    }
}

// In a quirks-mode document (no document type, or an old one) #id and .class compare without
// regard to ASCII case, as browsers do; attribute selectors on id and class do not, and nor does
// anything under tsSimple or through OnHTMLTag's arguments, which know no document.
TEST(Selector, QuirksModeIdAndClass) {
    const char* const Selectors[] = {"#top", ".hero", "[id=top]", "[class~=hero]"};
    const struct {
        HTMLParser::TTagSyntax Syntax;
        const char* Head;
        bool Quirks;
    } Documents[] = {
        {HTMLParser::tsHTML, "", true},
        {HTMLParser::tsHTML, "<!-- x --><!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">",
         true},
        {HTMLParser::tsHTML, "<!DOCTYPE html>", false},
        {HTMLParser::tsHTML, "\xEF\xBB\xBF<!DOCTYPE html>", false},
        {HTMLParser::tsSimple, "", false},
    };
    for (const auto& Document : Documents)
        for (const char* Text : Selectors) {
            const TSelector Selector(Text);
            const bool Expected = Document.Quirks && Text[0] != '[';
            std::vector<bool> Seen;
            HTMLParser::THTMLParser Parser;
            Parser.SetTagSyntax(Document.Syntax);
            Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
                Seen.push_back(Selector.Matches(Tag));
                EXPECT_EQ(Tag.QuirksMode(), Document.Quirks);
            });
            Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Name, TParamsArray Params) {
                EXPECT_FALSE(Selector.Matches(Name, Params)) << Text;
            });
            Parser.ParseString(std::string(Document.Head) + "<div ID=Top CLASS='x HERO'>");
            EXPECT_EQ(Seen, std::vector<bool>{Expected}) << Text << " after " << Document.Head;
        }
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
