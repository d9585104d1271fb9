// tsHTML where the tree decides: the script data states, foreign content, select and frameset,
// noscript and template, the depth cap, and the encodings refused. Every case runs whole and in
// one-byte reads, which must agree; the cases of the attacks that the simple rule "raw text by
// the start tag's name" let through are among them.
#include "EveryWay.h"
#include "ExpectThrow.h"
#include "HTMLTag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using quillkit::test::Recorder;
using quillkit::test::RunEveryWay;
using quillkit::test::TChunkedStream;
using quillkit::test::TEvent;
using quillkit::test::TWay;
using quillkit::test::TWays;

namespace {

struct TreeCase {
    std::string In;
    std::string Out;                 // under the default conversions, no handler edits
    std::vector<std::string> Events; // "NAME [name|quote|value] ..."
};

// The cases' events are recorded through OnHTMLTag, alone or after an OnTag handler that changes
// nothing; their output is the rebuilt one.
void RunCases(const std::vector<TreeCase>& Cases, bool Scripting = true) {
    const TWays Ways = TWays()
                           .Syntax(HTMLParser::tsHTML)
                           .KeepSource(false)
                           .Events({TEvent::OnHTMLTag, TEvent::Both});
    for (const TreeCase& C : Cases)
        RunEveryWay(Ways, [&](const TWay& Way) {
            THTMLParser Parser;
            Recorder Rec;
            Way.Prepare(Parser, Rec.Handler());
            Parser.SetScripting(Scripting);
            EXPECT_EQ(Way.Parse(Parser, C.In), C.Out) << "input: " << C.In;
            EXPECT_EQ(Rec.Lines, C.Events) << "input: " << C.In;
        });
}

const std::string Img = "IMG [src||x] [onerror||alert(1)]";

} // namespace

// ---- Script data ------------------------------------------------------------------------------

TEST(TagSyntaxTree, AScriptEndsWhereTheScriptDataStatesEndIt) {
    RunCases({
        // The second "</script>" ends the script; the img is live.
        {R"(<script><!--<script>x</script><a title="--></script><img src=x onerror=alert(1)>">)",
         R"(<SCRIPT><!--<script>x</script><a title="--></SCRIPT><IMG src=x onerror=alert(1)>">)",
         {"SCRIPT", "/SCRIPT", Img}},
        // Escaped but not double-escaped: the first end tag ends it.
        {"<script><!-- x </script> y", "<SCRIPT><!-- x </SCRIPT> y", {"SCRIPT", "/SCRIPT"}},
        {"<script><!--<scripts></script><b>",
         "<SCRIPT><!--<scripts></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        {"<script><!-<script></script><b>",
         "<SCRIPT><!-<script></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        {"<script><!--><script></script><b>",
         "<SCRIPT><!--><script></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        // "-->" leaves the escape from the double-escaped state too.
        {"<script><!--<script>--></script><b>",
         "<SCRIPT><!--<script>--></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        // The double escape ends at "</script" and a blank, "/" or ">", any case.
        {"<script><!--<script/></SCRIPT\n>--><i></script><b>",
         "<SCRIPT><!--<script/></SCRIPT\n>--><i></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        {"<script><!--<script>x</scripty></script>--></script><b>",
         "<SCRIPT><!--<script>x</scripty></script>--></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        {"<script><!--<SCRIPT >a--></script><b>",
         "<SCRIPT><!--<SCRIPT >a--></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        // "</script>" leaves the double escape for the escape, where the next one ends it.
        {"<script><!--<script></script></script><b>",
         "<SCRIPT><!--<script></script></SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        // Never leaves the double escape: the rest is the script's.
        {"<script><!--<script></script><b>", "<SCRIPT><!--<script></script><b>", {"SCRIPT"}},
        {"<script>a<!--b</script>c", "<SCRIPT>a<!--b</SCRIPT>c", {"SCRIPT", "/SCRIPT"}},
    });
}

// ---- Foreign content --------------------------------------------------------------------------

TEST(TagSyntaxTree, InsideSvgAndMathNothingIsRawTextButAtIntegrationPoints) {
    RunCases({
        {"<svg><style><img src=x onerror=alert(1)></style></svg>",
         "<SVG><STYLE><IMG src=x onerror=alert(1)></STYLE></SVG>",
         {"SVG", "STYLE", Img, "/STYLE", "/SVG"}},
        {"<svg><script><b></script>",
         "<SVG><SCRIPT><B></SCRIPT>",
         {"SVG", "SCRIPT", "B", "/SCRIPT"}},
        {"<math><textarea><i></textarea>",
         "<MATH><TEXTAREA><I></TEXTAREA>",
         {"MATH", "TEXTAREA", "I", "/TEXTAREA"}},
        {"<svg><plaintext><i>", "<SVG><PLAINTEXT><I>", {"SVG", "PLAINTEXT", "I"}},
        // HTML integration points: foreignObject, desc and title in svg.
        {"<svg><title><style><i></style>",
         "<SVG><TITLE><STYLE><i></STYLE>",
         {"SVG", "TITLE", "STYLE", "/STYLE"}},
        {"<svg><foreignObject><textarea><i></textarea>",
         "<SVG><FOREIGNOBJECT><TEXTAREA><i></TEXTAREA>",
         {"SVG", "FOREIGNOBJECT", "TEXTAREA", "/TEXTAREA"}},
        {"<svg><desc></desc><style><i></style>",
         "<SVG><DESC></DESC><STYLE><I></STYLE>",
         {"SVG", "DESC", "/DESC", "STYLE", "I", "/STYLE"}},
        // MathML text integration points, except for mglyph and malignmark.
        {"<math><mi><xmp><i></xmp>", "<MATH><MI><XMP><i></XMP>", {"MATH", "MI", "XMP", "/XMP"}},
        {"<math><mtext><mglyph><style><i></style>",
         "<MATH><MTEXT><MGLYPH><STYLE><I></STYLE>",
         {"MATH", "MTEXT", "MGLYPH", "STYLE", "I", "/STYLE"}},
        // annotation-xml by its encoding.
        {"<math><annotation-xml encoding=\"Text/HTML\"><style><i></style>",
         "<MATH><ANNOTATION-XML encoding=\"Text/HTML\"><STYLE><i></STYLE>",
         {"MATH", "ANNOTATION-XML [encoding|\"|Text/HTML]", "STYLE", "/STYLE"}},
        {"<math><annotation-xml><style><i></style>",
         "<MATH><ANNOTATION-XML><STYLE><I></STYLE>",
         {"MATH", "ANNOTATION-XML", "STYLE", "I", "/STYLE"}},
        // Start tags that break out, and font only with color, face or size.
        {"<svg><p><style><i></style>",
         "<SVG><P><STYLE><i></STYLE>",
         {"SVG", "P", "STYLE", "/STYLE"}},
        {"<svg><font color=red><style><i></style>",
         "<SVG><FONT color=red><STYLE><i></STYLE>",
         {"SVG", "FONT [color||red]", "STYLE", "/STYLE"}},
        {"<svg><font><style><i></style>",
         "<SVG><FONT><STYLE><I></STYLE>",
         {"SVG", "FONT", "STYLE", "I", "/STYLE"}},
        // End tags: the svg closes, or an HTML element below it does; an unknown one does not.
        {"<svg></svg><style><i></style>",
         "<SVG></SVG><STYLE><i></STYLE>",
         {"SVG", "/SVG", "STYLE", "/STYLE"}},
        {"<div><svg><g></div><style><i></style>",
         "<DIV><SVG><G></DIV><STYLE><i></STYLE>",
         {"DIV", "SVG", "G", "/DIV", "STYLE", "/STYLE"}},
        {"<svg></div><style><i></style>",
         "<SVG></DIV><STYLE><I></STYLE>",
         {"SVG", "/DIV", "STYLE", "I", "/STYLE"}},
        {"<svg/><style><i></style>", "<SVG /><STYLE><i></STYLE>", {"SVG [/||]", "STYLE", "/STYLE"}},
        // A formatting element closed by </p> is reopened by the text after it, so an end tag
        // of its name inside svg still closes the svg.
        {"<p><b></p>x<svg></b><style><img src=x onerror=alert(1)></style>",
         "<P><B></P>x<SVG></B><STYLE><img src=x onerror=alert(1)></STYLE>",
         {"P", "B", "/P", "SVG", "/B", "STYLE", "/STYLE"}},
        {"<p><b></p><svg></b><style><i></style>",
         "<P><B></P><SVG></B><STYLE><i></STYLE>",
         {"P", "B", "/P", "SVG", "/B", "STYLE", "/STYLE"}},
        {"<b><p></b><svg></b><style><i></style>",
         "<B><P></B><SVG></B><STYLE><I></STYLE>",
         {"B", "P", "/B", "SVG", "/B", "STYLE", "I", "/STYLE"}},
        // Four alike: the list keeps three (the Noah's Ark clause), so the text reopens three,
        // three end tags close them and the fourth in svg closes nothing; four that differ in an
        // attribute are all reopened, and the fourth closes the svg.
        {"<p><b><b><b><b></p>x</b></b></b><svg></b><style><i></style>",
         "<P><B><B><B><B></P>x</B></B></B><SVG></B><STYLE><I></STYLE>",
         {"P", "B", "B", "B", "B", "/P", "/B", "/B", "/B", "SVG", "/B", "STYLE", "I", "/STYLE"}},
        {"<p><b><b id=1><b><b></p>x</b></b></b><svg></b><style><i></style>",
         "<P><B><B id=1><B><B></P>x</B></B></B><SVG></B><STYLE><i></STYLE>",
         {"P", "B", "B [id||1]", "B", "B", "/P", "/B", "/B", "/B", "SVG", "/B", "STYLE", "/STYLE"}},
        // CDATA sections inside foreign content only.
        {"<svg><![CDATA[<img src=x onerror=alert(1)>]]><b>",
         "<SVG><![CDATA[<img src=x onerror=alert(1)>]]><B>",
         {"SVG", "B"}},
        {"<svg><![CDATA[a]]]><b>", "<SVG><![CDATA[a]]]><B>", {"SVG", "B"}},
        {"<![CDATA[<img src=x onerror=alert(1)>]]>",
         "<![CDATA[<img src=x onerror=alert(1)>]]>",
         {}},
        {"<svg><![cdata[<b>]]>", "<SVG><![cdata[<b>]]>", {"SVG"}},
    });
}

// The Noah's Ark clause compares attributes as a browser holds them: of "x" and "X" the first
// alone, whichever path gives the tree its names (unconverted with the source kept). Four alike
// leave three to reopen, so the fourth </b> inside svg closes nothing and the img is live.
TEST(TagSyntaxTree, FormattingAttributesCompareNamesWithoutCase) {
    const std::string In = "<p><b x=1><b x=1 X=2><b x=1><b x=1></p>x</b></b></b>"
                           "<svg></b><style><img src=x onerror=f()></style>";
    const TWays Ways = TWays().Syntax(HTMLParser::tsHTML).Events({TEvent::OnTag, TEvent::Both});
    RunEveryWay(Ways, [&](const TWay& Way) {
        THTMLParser Parser;
        std::vector<std::string> Names;
        Way.Prepare(Parser, {}, [&Names](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            Names.emplace_back(Tag.Name());
        });
        Parser.SetConvertParamName(HTMLParser::doNotConvert);
        Way.Parse(Parser, In);
        EXPECT_EQ(std::count(Names.begin(), Names.end(), "IMG"), 1);
    });
}

// ---- Select, tables and frameset --------------------------------------------------------------

// A select holds most content, read by the body's rules, and the older rules (which ignored
// most start tags in it) read these the same way.
TEST(TagSyntaxTree, SelectAndFramesetIgnoreRawTextStartTags) {
    RunCases({
        {"<select><option>a<option>b</select><style><i></style>",
         "<SELECT><OPTION>a<OPTION>b</SELECT><STYLE><i></STYLE>",
         {"SELECT", "OPTION", "OPTION", "/SELECT", "STYLE", "/STYLE"}},
        {"<select><svg><style><b>", "<SELECT><SVG><STYLE><B>", {"SELECT", "SVG", "STYLE", "B"}},
        // A script is raw text in select; textarea is raw text, input ends the select.
        {"<select><script><b></script>",
         "<SELECT><SCRIPT><b></SCRIPT>",
         {"SELECT", "SCRIPT", "/SCRIPT"}},
        {"<select><textarea><b></textarea>",
         "<SELECT><TEXTAREA><b></TEXTAREA>",
         {"SELECT", "TEXTAREA", "/TEXTAREA"}},
        {"<select><input><xmp><b></xmp>",
         "<SELECT><INPUT><XMP><b></XMP>",
         {"SELECT", "INPUT", "XMP", "/XMP"}},
        {"<select></select><xmp><b></xmp>",
         "<SELECT></SELECT><XMP><b></XMP>",
         {"SELECT", "/SELECT", "XMP", "/XMP"}},
        {"<select><select><xmp><b></xmp>",
         "<SELECT><SELECT><XMP><b></XMP>",
         {"SELECT", "SELECT", "XMP", "/XMP"}},
        // In a table a cell's tag ends the select.
        {"<table><tr><td><select><td><xmp><b></xmp>",
         "<TABLE><TR><TD><SELECT><TD><XMP><b></XMP>",
         {"TABLE", "TR", "TD", "SELECT", "TD", "XMP", "/XMP"}},
        // A table in a cell nests: the cell stays open, and so does its marker, which keeps
        // the formatting element closed before it from being reopened inside the cell.
        {"<table><u><th><table><svg></u><noembed><img src=x onerror=alert(1)>",
         "<TABLE><U><TH><TABLE><SVG></U><NOEMBED><IMG src=x onerror=alert(1)>",
         {"TABLE", "U", "TH", "TABLE", "SVG", "/U", "NOEMBED", Img}},
        // After a frameset only noframes is raw text.
        {"<frameset><style><frame src=x onload=alert(1)>",
         "<FRAMESET><STYLE><FRAME src=x onload=alert(1)>",
         {"FRAMESET", "STYLE", "FRAME [src||x] [onload||alert(1)]"}},
        {"<frameset><noframes><b></noframes>",
         "<FRAMESET><NOFRAMES><b></NOFRAMES>",
         {"FRAMESET", "NOFRAMES", "/NOFRAMES"}},
        {"<p><frameset><xmp><b>", "<P><FRAMESET><XMP><B>", {"P", "FRAMESET", "XMP", "B"}},
        {"&#32;\n<frameset><xmp><b>", "&#32;\n<FRAMESET><XMP><B>", {"FRAMESET", "XMP", "B"}},
        // Text, an img, an explicit body or a </br> before it: the frameset is ignored.
        {"x<frameset><xmp><b></xmp>", "x<FRAMESET><XMP><b></XMP>", {"FRAMESET", "XMP", "/XMP"}},
        {"<img><frameset><xmp><b></xmp>",
         "<IMG><FRAMESET><XMP><b></XMP>",
         {"IMG", "FRAMESET", "XMP", "/XMP"}},
        {"<body><frameset><xmp><b></xmp>",
         "<BODY><FRAMESET><XMP><b></XMP>",
         {"BODY", "FRAMESET", "XMP", "/XMP"}},
        {"</br><frameset><xmp><b></xmp>",
         "</BR><FRAMESET><XMP><b></XMP>",
         {"/BR", "FRAMESET", "XMP", "/XMP"}},
    });
}

// Where the current rules for select and the older ones (which browsers not yet updated and
// html5lib follow) disagree on what is markup, the pass cannot be right for both: the document
// is refused, naming the construct and its line. Whole and in one-byte reads, under each
// handler and with none.
TEST(TagSyntaxTree, WhereTheTwoRulesForSelectDisagreeTheDocumentIsRefused) {
    struct Case {
        std::string In;
        std::string Construct;
    };
    const Case Cases[] = {
        // Raw text by the current rules, markup by the older ones (which ignored the tag).
        {"<select><style></select><img src=x onerror=alert(1)></style>", "<style>"},
        {"<select>\n<TITLE><b></title>", "<title>"},
        {"<select><td><xmp><b></xmp>", "<xmp>"},
        {"<table><select><plaintext>a<caption>b", "<plaintext>"},
        // Markup by the current rules (inside svg), raw text by the older ones.
        {"<select><svg><textarea><img src=x onerror=f()>", "<textarea>"},
        {"<select><svg><script><img src=x onerror=f()></script>", "<script>"},
        {"<select><svg><![CDATA[a>b<img src=x onerror=f()>]]>", "<![CDATA["},
        // A formatting element the older rules ignored, reopened after the select, is closed in
        // an svg, which takes the svg with it.
        {"<select><b></select>x<svg></b><style><img src=x onerror=f()></style>", "<style>"},
    };
    for (const Case& C : Cases) {
        const std::string Line = C.In.find('\n') != std::string::npos ? "2" : "1";
        RunEveryWay(TWays().Syntax(HTMLParser::tsHTML), [&](const TWay& Way) {
            THTMLParser Parser;
            Way.Prepare(Parser);
            EXPECT_THROW_MSG(Way.Parse(Parser, C.In), vcl::EParserError,
                             "Browsers read what follows " + C.Construct +
                                 " differently under the current and the older rules for "
                                 "select on line " +
                                 Line);
        });
    }
}

// ---- noscript, template, plaintext, RCDATA ----------------------------------------------------

TEST(TagSyntaxTree, NoscriptTemplatePlaintextAndRCDataAsTheStandardHasThem) {
    RunCases({
        {R"(<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>)",
         R"(<NOSCRIPT><p title="</NOSCRIPT><IMG src=x onerror=alert(1)>"></NOSCRIPT>)",
         {"NOSCRIPT", "/NOSCRIPT", Img, "/NOSCRIPT"}},
        {"<template><style><b></style></template><xmp><i></xmp>",
         "<TEMPLATE><STYLE><b></STYLE></TEMPLATE><XMP><i></XMP>",
         {"TEMPLATE", "STYLE", "/STYLE", "/TEMPLATE", "XMP", "/XMP"}},
        // A template in a select holds a body of its own.
        {"<select><template><xmp><b></xmp>",
         "<SELECT><TEMPLATE><XMP><b></XMP>",
         {"SELECT", "TEMPLATE", "XMP", "/XMP"}},
        {"<title><b></title><textarea><i></textarea>",
         "<TITLE><b></TITLE><TEXTAREA><i></TEXTAREA>",
         {"TITLE", "/TITLE", "TEXTAREA", "/TEXTAREA"}},
        {"<p><plaintext></plaintext><b>", "<P><PLAINTEXT></plaintext><b>", {"P", "PLAINTEXT"}},
    });
}

// Without scripting, noscript holds markup: in the body an ordinary element, in the head the
// head's own elements (a style in it is still raw text), and what a browser with scripts on reads
// as an attribute is a live tag.
TEST(TagSyntaxTree, WithoutScriptingNoscriptHoldsMarkup) {
    RunCases(
        {
            {R"(<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>)",
             R"(<NOSCRIPT><P title="</noscript><img src=x onerror=alert(1)>"></NOSCRIPT>)",
             {"NOSCRIPT", R"(P [title|"|</noscript><img src=x onerror=alert(1)>])", "/NOSCRIPT"}},
            {"<head><noscript><style><b></style><link href=a></noscript><title><i></title>",
             "<HEAD><NOSCRIPT><STYLE><b></STYLE><LINK href=a></NOSCRIPT><TITLE><i></TITLE>",
             {"HEAD", "NOSCRIPT", "STYLE", "/STYLE", "LINK [href||a]", "/NOSCRIPT", "TITLE",
              "/TITLE"}},
            {"<body><noscript><img src=a><xmp><b></xmp></noscript><noscript>",
             "<BODY><NOSCRIPT><IMG src=a><XMP><b></XMP></NOSCRIPT><NOSCRIPT>",
             {"BODY", "NOSCRIPT", "IMG [src||a]", "XMP", "/XMP", "/NOSCRIPT", "NOSCRIPT"}},
            // A noscript in a table is fostered out as an element; in a select it is ignored.
            {"<table><noscript><td><i></table><select><noscript><b>",
             "<TABLE><NOSCRIPT><TD><I></TABLE><SELECT><NOSCRIPT><B>",
             {"TABLE", "NOSCRIPT", "TD", "I", "/TABLE", "SELECT", "NOSCRIPT", "B"}},
        },
        false);
}

// ---- The quirks mode ---------------------------------------------------------------------------

// Without a document type (or with an old one) a <table> leaves an open <p> open, so a later </p>
// inside svg closes the svg; with <!DOCTYPE html> the table has closed it, and the </p> does not.
TEST(TagSyntaxTree, TheDocumentTypeDecidesWhetherATableClosesAParagraph) {
    const std::string Svg =
        "<p><table></table><svg></p><script><!--</script><img src=x onerror=alert(1)>-->";
    RunCases({
        {Svg,
         "<P><TABLE></TABLE><SVG></P><SCRIPT><!--</SCRIPT><IMG src=x onerror=alert(1)>-->",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "SCRIPT", "/SCRIPT", Img}},
        {"<!DOCTYPE html>" + Svg,
         "<!DOCTYPE html><P><TABLE></TABLE><SVG></P><SCRIPT><!--</script><img src=x "
         "onerror=alert(1)>-->",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "SCRIPT"}},
        {"<!-- c -->\n<!doctype html><p><table></table><svg></p><style><i></style>",
         "<!-- c -->\n<!doctype html><P><TABLE></TABLE><SVG></P><STYLE><I></STYLE>",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "STYLE", "I", "/STYLE"}},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p><table></table>"
         "<svg></p><style><i></style>",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><P><TABLE></TABLE>"
         "<SVG></P><STYLE><i></STYLE>",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "STYLE", "/STYLE"}},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
         "\"http://www.w3.org/TR/html4/loose.dtd\"><p><table></table><svg></p><style><i></style>",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
         "\"http://www.w3.org/TR/html4/loose.dtd\"><P><TABLE></TABLE><SVG></P><STYLE><I></STYLE>",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "STYLE", "I", "/STYLE"}},
        // A document type after the first tag is too late.
        {"<p><!DOCTYPE html><table></table><svg></p><style><i></style>",
         "<P><!DOCTYPE html><TABLE></TABLE><SVG></P><STYLE><i></STYLE>",
         {"P", "TABLE", "/TABLE", "SVG", "/P", "STYLE", "/STYLE"}},
    });
}

// ---- What the handlers change ------------------------------------------------------------------

// The tree reads the tags as the handlers left them, which is what a browser reads back: an
// encoding taken away from annotation-xml, a removed <svg>, a self-closing "/" dropped.
TEST(TagSyntaxTree, TheTreeSeesTheTagsAsTheHandlersLeftThem) {
    struct Case {
        std::string In, ByOnHTMLTag, ByOnTag;
    };
    const Case Cases[] = {
        {"<math><annotation-xml encoding=text/html><style><i></style>",
         "<MATH><ANNOTATION-XML><STYLE><I></STYLE>", "<MATH><ANNOTATION-XML><STYLE><I></STYLE>"},
        {"<svg><style><i></style>", "<SVG><STYLE><I></STYLE>", "<STYLE><i></STYLE>"},
        {"<svg/><style><i></style>", "<SVG><STYLE><I></STYLE>", "<SVG><STYLE><I></STYLE>"},
    };
    const TWays Ways = TWays()
                           .Syntax(HTMLParser::tsHTML)
                           .KeepSource(false)
                           .Events({TEvent::OnHTMLTag, TEvent::OnTag});
    for (const Case& C : Cases) {
        RunEveryWay(Ways, [&](const TWay& Way) {
            THTMLParser Parser;
            if (Way.FiresOnTag()) {
                Way.Prepare(Parser, {}, [](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
                    for (int I = Tag.Count() - 1; I >= 0; --I)
                        if (Tag.ParamName(I) == "encoding" || Tag.ParamName(I) == "/")
                            Tag.Remove(I);
                    if (Tag.Name() == "SVG" && Tag.Count() == 0 && Tag.Source() == "<svg>")
                        Tag.RemoveTag();
                });
            } else {
                // OnHTMLTag cannot remove a tag; it empties the svg's parameters only.
                Way.Prepare(Parser, [](vcl::TObject*, const std::string&, TParamsArray Params) {
                    for (int I = Params.Length() - 1; I >= 0; --I)
                        if (Params[I].Name == "encoding" || Params[I].Name == "/")
                            Params.Delete(I);
                });
            }
            EXPECT_EQ(Way.Parse(Parser, C.In), Way.FiresOnTag() ? C.ByOnTag : C.ByOnHTMLTag)
                << C.In;
        });
    }
}

// ---- Limits and encodings ---------------------------------------------------------------------

// Pages that browsers render deep: each passes, its bytes as they came, and so do the tags of an
// inline SVG sprite, whose self-closing "/" the tree must see on every path (with nothing to
// change a tag, the pass reads the items in the tag's source).
TEST(TagSyntaxTree, DeepPagesAndSpritesPass) {
    auto Repeat = [](std::string_view Unit, int Times) {
        std::string Doc;
        for (int I = 0; I < Times; ++I)
            Doc += Unit;
        return Doc;
    };
    const std::string Sprite =
        "<svg style=\"display:none\">" + Repeat("<path d=\"M0 0h1\"/>\n", 5000) + "</svg><p>x</p>";
    const std::vector<std::string> Docs = {
        Repeat("<div>\n", 10000),
        Repeat("<div>\n", 40000),
        Repeat("<font>\n", 20000),
        Repeat("<p><b><i><u><s><em>x</p>y\n", 2000),
        Sprite,
        // The same through the adoption agency: each </b> moves the b over a block.
        "<b>" + Repeat("<div>\n", 5000) + Repeat("</b>\n", 5000),
    };
    for (const std::string& Doc : Docs) {
        for (const bool Handler : {false, true}) {
            THTMLParser Parser;
            Parser.SetTagSyntax(HTMLParser::tsHTML);
            Parser.SetKeepSource(true);
            int Tags = 0;
            if (Handler)
                Parser.SetOnHTMLTag(
                    [&Tags](vcl::TObject*, const std::string&, TParamsArray) { ++Tags; });
            const std::string What = Doc.substr(0, 40) + (Handler ? " (handler)" : "");
            EXPECT_EQ(Parser.ParseString(Doc), Doc) << What;
            TChunkedStream In(Doc, 7);
            vcl::TStringStream Out;
            Parser.ParseStream(In, Out);
            EXPECT_EQ(Out.DataString(), Doc) << What;
            EXPECT_EQ(Tags > 0, Handler) << What;
        }
    }
}

// The tree answers scope checks and end tags from links kept beside the stack and the list;
// builds with assertions check every answer against a walk of the stack, and these documents take
// those checks through thousands of open elements of many names (the links' slots grow past
// 2,048 entries), foreign content, tables, templates, objects and the formatting list. In every
// build the bytes come back and the tag events agree whole and in reads of 5 bytes.
TEST(TagSyntaxTree, DeepDocumentsOfManyNamesReadAlikeWholeAndInPieces) {
    static const std::vector<std::string> Pieces = {"<div>",
                                                    "<p>",
                                                    "<span>",
                                                    "<x-a>",
                                                    "<x-b>",
                                                    "<li>",
                                                    "<dd>",
                                                    "<dt>",
                                                    "<ul>",
                                                    "<ol>",
                                                    "<button>",
                                                    "<object>",
                                                    "</object>",
                                                    "<table>",
                                                    "<td>",
                                                    "<tr>",
                                                    "</table>",
                                                    "<template>",
                                                    "</template>",
                                                    "<svg>",
                                                    "<g>",
                                                    "</g>",
                                                    "<math>",
                                                    "<mi>",
                                                    "</svg>",
                                                    "</math>",
                                                    "<b x=1>",
                                                    "<b x=2>",
                                                    "<i>",
                                                    "<a href=y>",
                                                    "</a>",
                                                    "</b>",
                                                    "</i>",
                                                    "<nobr>",
                                                    "</p>",
                                                    "</li>",
                                                    "</div>",
                                                    "</span>",
                                                    "</x-a>",
                                                    "</x-z>",
                                                    "</h2>",
                                                    "<h2>",
                                                    "<form>",
                                                    "</form>",
                                                    "text",
                                                    " ",
                                                    "<title>t</title>",
                                                    "<font color=r>",
                                                    "<u>"};
    std::uint32_t Seed = 7;
    auto Next = [&Seed](std::uint32_t Range) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % Range;
    };
    for (int Doc = 0; Doc < 6; ++Doc) {
        std::string In;
        // The first document lists thousands of formatting elements, all different.
        for (int B = 0; Doc == 0 && B < 3000; ++B)
            In += "<b x=" + std::to_string(B) + (B % 10 == 9 ? ">\n" : ">");
        // Start tags alone first, so that thousands of elements are open, then any piece.
        for (int Count = 0; Count < 12000; ++Count) {
            std::string Piece = Pieces[Next(static_cast<std::uint32_t>(Pieces.size()))];
            const std::uint32_t Kind = Next(8);
            if (Kind < 3)
                Piece = "<x-" + std::to_string(Next(40)) + ">";
            else if (Kind == 4)
                Piece = "</x-" + std::to_string(Next(40)) + ">";
            else if (Kind == 3)
                Piece = "<b x=" + std::to_string(Next(5000)) + ">";
            if (Count < 4000 && (Piece[1] == '/' || Piece == "<button>" || Piece == "<a href=y>"))
                continue;
            In += Piece;
            if (Next(8) == 0)
                In += '\n';
        }
        In += '\n';
        std::vector<std::string> Events[2];
        for (const int Chunk : {0, 5}) {
            THTMLParser Parser;
            Parser.SetTagSyntax(HTMLParser::tsHTML);
            Parser.SetKeepSource(true);
            Recorder Rec;
            Parser.SetOnHTMLTag(Rec.Handler());
            std::string Out;
            if (Chunk == 0) {
                Out = Parser.ParseString(In);
            } else {
                TChunkedStream Stream(In, Chunk);
                Out = Parser.ParseStream(Stream);
            }
            EXPECT_EQ(Out, In) << "document " << Doc;
            Events[Chunk != 0] = Rec.Lines;
        }
        EXPECT_EQ(Events[0], Events[1]) << "document " << Doc;
        EXPECT_GT(Events[0].size(), 1000u) << "document " << Doc;
    }
}

// Past the bound the pass stops; it is for memory, far above what pages hold.
TEST(TagSyntaxTree, TheStackOfOpenElementsIsBounded) {
    std::string Doc;
    for (int I = 0; I < 1000001; ++I)
        Doc += "<div>\n";
    THTMLParser Parser;
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    EXPECT_THROW_CHECK(Parser.ParseString(Doc), vcl::EParserError, [](const vcl::EParserError& E) {
        EXPECT_EQ(std::string(E.what()),
                  "Elements nested too deeply (more than 1000000 open) on line 1000001");
        EXPECT_EQ(E.Line(), 1000001);
    });
    // Elements that close keep the stack small, however many there are.
    std::string Flat;
    for (int I = 0; I < 5000; ++I)
        Flat += "<div><p>x</div>\n";
    EXPECT_EQ(Parser.ParseString(Flat).size(), Flat.size());
    // The default syntax has no tree and no bound.
    Parser.SetTagSyntax(HTMLParser::tsSimple);
    EXPECT_EQ(Parser.ParseString(Doc).size(), Doc.size());
}

TEST(TagSyntaxTree, DocumentsInEncodingsThatAreNotASCIICompatibleAreRefused) {
    struct Case {
        std::string In;
        std::string Refused; // the encoding named, or empty when the document is read
    };
    const std::string Long(1100, 'x');
    const Case Cases[] = {
        {"\xFF\xFE<\0p\0>\0"s, "UTF-16LE"},
        {"\xFE\xFF\0<\0p\0>"s, "UTF-16BE"},
        {"<\0?\0x\0m\0l\0"s, "UTF-16LE"},
        {"\0<\0?\0x\0m\0l"s, "UTF-16BE"},
        {"<meta charset=\"iso-2022-jp\"><p>", "ISO-2022-JP"},
        {"<META CHARSET=csISO2022JP>", "ISO-2022-JP"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-2022-KR\">",
         "ISO-2022-KR"},
        {"<meta content='text/html;charset = \"hz-gb-2312\"' http-equiv=content-type>",
         "HZ-GB-2312"},
        {"<meta/charset=replacement>", "replacement"},
        {"<title><meta charset=iso-2022-cn></title>", "ISO-2022-CN"},
        {"<meta charset=bogus><meta charset=iso-2022-jp>", "ISO-2022-JP"},
        {"<p title='<meta charset=iso-2022-jp>'><meta charset=iso-2022-jp>", "ISO-2022-JP"},
        // Read: a content without http-equiv, a later declaration, a comment, a UTF-8 byte order
        // mark, a <meta> that declares UTF-16 (read as UTF-8).
        {"<meta content=\"text/html; charset=iso-2022-jp\">", ""},
        {"<meta charset=utf-8><meta charset=iso-2022-jp>", ""},
        {"<!-- <meta charset=iso-2022-jp> --><p>", ""},
        {"\xEF\xBB\xBF<meta charset=iso-2022-jp>", ""},
        {"<meta charset=utf-16><p>", ""},
        {"<metacharset=iso-2022-jp>", ""},
        {"<title>" + Long + "</title>", ""},
    };
    for (const Case& C : Cases) {
        THTMLParser Parser;
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        // Blanks before the document are passed before the check, but not written; a byte order
        // mark must come first.
        const bool Blanks =
            C.In[0] != '\0' && static_cast<unsigned char>(C.In[0]) < 128 && C.In[1] != '\0';
        SCOPED_TRACE(C.In);
        TChunkedStream In((Blanks ? "\n " : "") + C.In, 1);
        vcl::TStringStream Out;
        if (C.Refused.empty()) {
            EXPECT_NO_THROW(Parser.ParseStream(In, Out)) << C.In;
            EXPECT_FALSE(Out.DataString().empty());
        } else {
            EXPECT_THROW_MSG(Parser.ParseStream(In, Out), vcl::EParserError,
                             "The document is encoded in " + C.Refused +
                                 ", which tsHTML cannot read (it reads UTF-8 and the "
                                 "ASCII-compatible encodings) on line " +
                                 (Blanks ? "2" : "1"));
            // Refused before anything is written, the blanks before it included.
            EXPECT_EQ(Out.DataString(), "") << C.In;
            EXPECT_TRUE(Rec.Lines.empty()) << C.In;
        }
        // The simple syntax reads every document as it always did.
        Parser.SetTagSyntax(HTMLParser::tsSimple);
        EXPECT_NO_THROW(Parser.ParseString(C.In)) << C.In;
    }
}

// A <meta> past the first 1024 bytes still changes the encoding where the tree reads it by the
// head's rules (in the head, and in the body, which hands it to them) while the encoding is not
// yet certain: the first that declares one decides. Refused then, with what was written so far
// in a stream; under every handler, and with none (the tree reads the tag's source then).
TEST(TagSyntaxTree, ALateMetaThatChangesTheEncodingIsRefusedToo) {
    struct Case {
        std::string In;
        std::string Refused; // empty: read
    };
    const std::string Long = std::string(1100, 'x') + "\n";
    const Case Cases[] = {
        {Long + "<meta charset=iso-2022-jp>", "ISO-2022-JP"},
        {"<head><title>" + Long +
             "</title><meta http-equiv=Content-Type "
             "content='text/html; charset=iso-2022-kr'>",
         "ISO-2022-KR"},
        {Long + "<meta charset=\"iso-2022&#45;jp\">", "ISO-2022-JP"},
        {Long + "<svg><meta charset=replacement>", "replacement"},
        {Long + "<table><meta charset=bogus><meta charset=hz-gb-2312>", "HZ-GB-2312"},
        // The prescan takes the one in the script, the tree the one after it.
        {"<script>'<meta charset=utf-8>'</script>\n<meta charset=iso-2022-jp>", "ISO-2022-JP"},
        // Read: an earlier declaration decided, a byte order mark did, the meta is text.
        {"<meta charset=utf-8>" + Long + "<meta charset=iso-2022-jp>", ""},
        {Long + "<meta http-equiv=content-type content='text/html; charset=windows-1252'>"
                "<meta charset=iso-2022-jp>",
         ""},
        {"\xEF\xBB\xBF" + Long + "<meta charset=iso-2022-jp>", ""},
        {Long + "<title><meta charset=iso-2022-jp></title><!-- <meta charset=iso-2022-jp> -->", ""},
        {Long + "<meta content='text/html; charset=iso-2022-jp'>", ""},
    };
    for (const Case& C : Cases) {
        const std::string What = C.In.substr(C.In.size() - 40);
        SCOPED_TRACE(What);
        RunEveryWay(TWays().Syntax(HTMLParser::tsHTML), [&](const TWay& Way) {
            THTMLParser Parser;
            Way.Prepare(Parser);
            if (C.Refused.empty())
                EXPECT_NO_THROW(Way.Parse(Parser, C.In)) << What;
            else
                EXPECT_THROW_MSG(Way.Parse(Parser, C.In), vcl::EParserError,
                                 "The document is encoded in " + C.Refused +
                                     ", which tsHTML cannot read (it reads UTF-8 and the "
                                     "ASCII-compatible encodings) on line 2");
        });
    }
}
