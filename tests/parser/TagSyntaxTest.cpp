// The tsHTML tag syntax: where markup starts, tag names, parameters, raw text, and the cases
// under which the simple syntax turns inert text into markup or hides a parameter from a handler.
// Every case runs whole and in one-byte reads, which must agree.
#include "EveryWay.h"
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

// Runs HTML fragments through the parser and compares the rebuilt text and the recorded tag events
// with fixed expectations. Rows like these go through RunCases, which parses the same input once
// as a string and once from a stream, so markup cut between reads has to give the same result as
// uncut markup. Other tests set both syntaxes side by side on one input. The last ones move the
// cut points through long documents, compare streamed with returned output and check the error for
// a line that is too long.
struct SyntaxCase {
    std::string In;
    std::string Out;                 // rebuilt under the default conversions, no handler edits
    std::vector<std::string> Events; // "NAME [name|quote|value] ..."
};

// The cases' events are recorded through OnHTMLTag, alone or after an OnTag handler that changes
// nothing; their output is the rebuilt one, and a stream is read to its end.
void RunCases(const std::vector<SyntaxCase>& Cases,
              HTMLParser::TTagSyntax Syntax = HTMLParser::tsHTML) {
    const TWays Ways =
        TWays().Syntax(Syntax).KeepSource(false).Events({TEvent::OnHTMLTag, TEvent::Both});
    for (const SyntaxCase& C : Cases)
        RunEveryWay(Ways, [&](const TWay& Way) {
            THTMLParser Parser;
            Recorder Rec;
            Way.Prepare(Parser, Rec.Handler());
            std::int64_t LeftAt = -1;
            EXPECT_EQ(Way.Parse(Parser, C.In, &LeftAt), C.Out) << "input: " << C.In;
            EXPECT_EQ(LeftAt, static_cast<std::int64_t>(C.In.size())) << "input: " << C.In;
            EXPECT_EQ(Rec.Lines, C.Events) << "input: " << C.In;
        });
}

} // namespace

// ---- Where markup starts ----------------------------------------------------------------------

TEST(TagSyntaxHTML, OnlyALetterSlashBangOrQuestionMarkAfterALessThanOpensMarkup) {
    RunCases({
        {"a < b", "a < b", {}},
        {"1 < script>alert(1)", "1 < script>alert(1)", {}},
        {"<\0script>alert(1)"s, "<\0script>alert(1)"s, {}},
        {"<\tscript>alert(1)", "<\tscript>alert(1)", {}},
        {"if a<3 b>2", "if a<3 b>2", {}},
        {"<<b>", "<<B>", {"B"}},
        {"<", "<", {}},
        {"x</", "x</", {}},
        {"<a", "<a", {}},
    });
}

TEST(TagSyntaxHTML, CommentsAndDeclarationsAreCopiedWithoutEvents) {
    // A comment closes at "-->" or "--!>", and "<!-->" and "<!--->" are complete as they stand.
    // "<!--!>" is not, so in "<!--!><b>--><i>" the b is comment text and i is the first event. An
    // unclosed comment is copied to the end of the input. In other declarations the first ">" is
    // the end: "<!x <b>" is one piece, with no event for b.
    RunCases({
        {"<!DOCTYPE html><p>", "<!DOCTYPE html><P>", {"P"}},
        {"<!-- a <b> c --><i>", "<!-- a <b> c --><I>", {"I"}},
        {"<!--\n<b title=\"x\">\n--><i>", "<!--\n<b title=\"x\">\n--><I>", {"I"}},
        {"<!--a--!><i>", "<!--a--!><I>", {"I"}},
        {"<!--><i>", "<!--><I>", {"I"}},
        {"<!---><i>", "<!---><I>", {"I"}},
        {"<!--!><b>--><i>", "<!--!><b>--><I>", {"I"}},
        {"<!-- a -- b ---><i>", "<!-- a -- b ---><I>", {"I"}},
        {"<!-- open <b>", "<!-- open <b>", {}},
        {"<?xml version=\"1.0\"?><i>", "<?xml version=\"1.0\"?><I>", {"I"}},
        {"<![CDATA[x]]><i>", "<![CDATA[x]]><I>", {"I"}},
        {"<!x <b>", "<!x <b>", {}},
        {"</3><i>", "</3><I>", {"I"}},
        {"</ b><i>", "</ b><I>", {"I"}},
        {"</><i>", "</><I>", {"I"}},
        {"<!", "<!", {}},
        {"<!-", "<!-", {}},
    });
}

// ---- Tag names --------------------------------------------------------------------------------

TEST(TagSyntaxHTML, TagNamesRunToABlankSlashOrGreaterThan) {
    // A slash after the name ends it and becomes a parameter of its own, so "<br/>" is written
    // "<BR />". The slash that opens an end tag belongs to the name, hence the event /A. Neither
    // "<" nor a 0 byte ends a name: "<a<b>" is one tag called A<B.
    RunCases({
        {"<fb:like href=x>", "<FB:LIKE href=x>", {"FB:LIKE [href||x]"}},
        {"<h1>T</h1>", "<H1>T</H1>", {"H1", "/H1"}},
        {"<my-element>", "<MY-ELEMENT>", {"MY-ELEMENT"}},
        {"<a\0b>"s, "<A\0B>"s, {"A\0B"s}},
        {"<a<b>", "<A<B>", {"A<B"}},
        {"<br/>", "<BR />", {"BR [/||]"}},
        {"<a/b>", "<A / b>", {"A [/||] [b||]"}},
        {"</A >", "</A>", {"/A"}},
        {"</div\nclass=x>", "</DIV class=x>", {"/DIV [class||x]"}},
    });
}

// ---- Parameters -------------------------------------------------------------------------------

TEST(TagSyntaxHTML, ParametersFollowTheAttributeRules) {
    RunCases({
        {R"(<td class = "column">)", R"(<TD class="column">)", {R"(TD [class|"|column])"}},
        {"<x a= \"b\" c =d>", "<X a=\"b\" c=d>", {"X [a|\"|b] [c||d]"}},
        {"<img\fsrc=x\r\nalt='a b'>", "<IMG src=x alt='a b'>", {"IMG [src||x] [alt|'|a b]"}},
        {R"(<a href="x"target=_top>)",
         R"(<A href="x" target=_top>)",
         {R"(A [href|"|x] [target||_top])"}},
        {R"(<x a='say "hi"' b="it's">)",
         R"(<X a='say "hi"' b="it's">)",
         {R"(X [a|'|say "hi"] [b|"|it's])"}},
        {"<x =a>", "<X =a>", {"X [=a||]"}},
        {"<x a==b>", "<X a==b>", {"X [a||=b]"}},
        {"<x a=>", "<X a>", {"X [a||]"}},
        {R"(<x a="" b>)", "<X a b>", {R"(X [a|"|] [b||])"}},
        {"<x a=b\"c'd<e=f`g>", "<X a=b\"c'd<e=f`g>", {"X [a||b\"c'd<e=f`g]"}},
        {"<x a\"b='c'>", "<X a\"b='c'>", {"X [a\"b|'|c]"}},
        {"<X A=1 B=\"2\">", "<X a=1 b=\"2\">", {"X [a||1] [b|\"|2]"}},
        {"<a\nhref=\"x\ny\"\n>", "<A href=\"x\ny\">", {"A [href|\"|x\ny]"}},
        {"<x a=1 a=2>", "<X a=1 a=2>", {"X [a||1] [a||2]"}},
        {"<x a=\"1\0 2\"\0y>"s, "<X a=\"1\0 2\" \0y>"s, {"X [a|\"|1\0 2] [\0y||]"s}},
        {"<img src=\"x\"/>", "<IMG src=\"x\" />", {"IMG [src|\"|x] [/||]"}},
        {"<x / / a>", "<X / / a>", {"X [/||] [/||] [a||]"}},
        {"<x a/>", "<X a />", {"X [a||] [/||]"}},
        {"<x a=b/>", "<X a=b/>", {"X [a||b/]"}},
        {"<p a=\"b>", "<p a=\"b>", {}},
        {"<p a", "<p a", {}},
    });
}

// With no handler the tag is rebuilt from where its items lie in the source, without an array:
// it must write what the rebuild of OnHTMLTag's array (a handler that changes nothing) writes,
// under every conversion, and for a tag too large for the writer's block.
TEST(TagSyntaxHTML, WithoutAHandlerTheRebuildIsTheArrays) {
    std::string Large = "<Wide";
    for (int I = 0; I < 15000; ++I)
        Large += I % 3 == 0 ? " A=\"x y\"" : I % 3 == 1 ? "\nb='1'/" : " =C";
    Large += ">";
    const std::string Inputs[] = {
        "<td class = \"column\"><x a= \"b\" c =d><img\fsrc=x\r\nalt='a b'>",
        "<a href=\"x\"target=_top><x a='say \"hi\"' b=\"it's\"><x =a><x a==b><x a=>",
        "<x a=\"\" b><x a=b\"c'd<e=f`g><x a\"b='c'><X A=1 B=\"2\"><a\nhref=\"x\ny\"\n>",
        "<img src=\"x\"/><x / / a><x a/><x a=b/></Div Q=1><p a=\"b>",
        Large,
    };
    for (const std::string& In : Inputs)
        for (const HTMLParser::TConvertTo To :
             {HTMLParser::doNotConvert, HTMLParser::toUpperCase, HTMLParser::toLowerCase}) {
            THTMLParser Plain, Arrayed;
            Arrayed.SetOnHTMLTag(
                [](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) {});
            for (THTMLParser* P : {&Plain, &Arrayed}) {
                P->SetTagSyntax(HTMLParser::tsHTML);
                P->SetConvertTagName(To);
                P->SetConvertParamName(To);
            }
            EXPECT_EQ(Plain.ParseString(In), Arrayed.ParseString(In))
                << "conversion " << int(To) << ", input: " << In.substr(0, 80);
        }
}

// ---- Raw text ---------------------------------------------------------------------------------

TEST(TagSyntaxHTML, RawTextRunsToTheMatchingEndTag) {
    // An end tag counts when a blank, a slash or ">" follows its name: "</script/x>" ends the
    // script, "</scriptx>" is text. "</script" at the end of the input has none of these and gives
    // no event. A slash in the start tag does not close the element, so the text after "<script/>"
    // is still raw. After plaintext even its own end tag is text.
    RunCases({
        {"<script>if (a<b) x=\"<i>\";</script><b>",
         "<SCRIPT>if (a<b) x=\"<i>\";</SCRIPT><B>",
         {"SCRIPT", "/SCRIPT", "B"}},
        {"<SCRIPT type=text/javascript>a</ScRiPt >b",
         "<SCRIPT type=text/javascript>a</SCRIPT>b",
         {"SCRIPT [type||text/javascript]", "/SCRIPT"}},
        {"<script>a</script/x>", "<SCRIPT>a</SCRIPT / x>", {"SCRIPT", "/SCRIPT [/||] [x||]"}},
        {"<script>a</script\nb>", "<SCRIPT>a</SCRIPT b>", {"SCRIPT", "/SCRIPT [b||]"}},
        {"<script>t = \"</scriptx>\";</script>",
         "<SCRIPT>t = \"</scriptx>\";</SCRIPT>",
         {"SCRIPT", "/SCRIPT"}},
        {"<style>a > b <i></style>", "<STYLE>a > b <i></STYLE>", {"STYLE", "/STYLE"}},
        {"<title><b>x</b></title>", "<TITLE><b>x</b></TITLE>", {"TITLE", "/TITLE"}},
        {"<textarea><p></TEXTAREA>", "<TEXTAREA><p></TEXTAREA>", {"TEXTAREA", "/TEXTAREA"}},
        {"<xmp><p></xmp>", "<XMP><p></XMP>", {"XMP", "/XMP"}},
        {"<iframe><p></iframe>", "<IFRAME><p></IFRAME>", {"IFRAME", "/IFRAME"}},
        {"<noembed><p></noembed>", "<NOEMBED><p></NOEMBED>", {"NOEMBED", "/NOEMBED"}},
        {"<noframes><p></noframes>", "<NOFRAMES><p></NOFRAMES>", {"NOFRAMES", "/NOFRAMES"}},
        {"<plaintext><b></plaintext><i>", "<PLAINTEXT><b></plaintext><i>", {"PLAINTEXT"}},
        // Scripting is enabled, as in every mainstream browser: noscript is raw text.
        {"<noscript><i></noscript>", "<NOSCRIPT><i></NOSCRIPT>", {"NOSCRIPT", "/NOSCRIPT"}},
        {"<scripts><b>", "<SCRIPTS><B>", {"SCRIPTS", "B"}},
        {"<script>never closed <b>", "<SCRIPT>never closed <b>", {"SCRIPT"}},
        {"<script>x</script", "<SCRIPT>x</script", {"SCRIPT"}},
        {"<script>x</scrip", "<SCRIPT>x</scrip", {"SCRIPT"}},
        {"<script/>a<b></script>", "<SCRIPT />a<b></SCRIPT>", {"SCRIPT [/||]", "/SCRIPT"}},
        // Inside "<!--" a "<script>" double-escapes: its "</script>" does not end the script.
        {"<script><!--<script>x</script>--></script>",
         "<SCRIPT><!--<script>x</script>--></SCRIPT>",
         {"SCRIPT", "/SCRIPT"}},
    });
}

// ---- What the simple syntax does to real and hostile pages, and what tsHTML does --------------

TEST(TagSyntaxHTML, TheSimpleSyntaxMutationsAndBypassesDoNotHappen) {
    struct Case {
        std::string In, Simple, HTML;
    };
    const Case Cases[] = {
        // A ">" in a quoted value ends the tag and drops the link's href.
        {R"(<a data-pos="Section1->Reviews" href="/r">)",
         R"(<A data-pos="Section1-">Reviews" href="/r">)",
         R"(<A data-pos="Section1->Reviews" href="/r">)"},
        // Blanks around "=" split a parameter.
        {R"(<td class = "column">)", "<TD class  column>", R"(<TD class="column">)"},
        // A name stops at ":"; a comment is split into words.
        {"<fb:like>", "<FB :like>", "<FB:LIKE>"},
        {"<!-- a  b -->", "<!-- a b -->", "<!-- a  b -->"},
        // An attribute value becomes a running script.
        {R"(<img alt="x><script>alert(1)</script>">)",
         R"(<IMG alt="x"><script>alert(1)</script>">)",
         R"(<IMG alt="x><script>alert(1)</script>">)"},
        // Text becomes a tag.
        {"1 < script>", "1 <script>", "1 < script>"},
        {"<\0script>"s, "<script>", "<\0script>"s},
        {"<\tscript>", "<script>", "<\tscript>"},
        // A string in a script loses its blank and ends the script early.
        {R"(<script>s = "< /script>"; t = 1;</script>)",
         R"(<script>s = "</script>"; t = 1;</SCRIPT>)",
         R"(<SCRIPT>s = "< /script>"; t = 1;</SCRIPT>)"},
    };
    for (const Case& C : Cases) {
        // One parser serves both runs: the first relies on tsSimple being the default, and
        // SetTagSyntax then takes effect for the next ParseString.
        THTMLParser Parser;
        EXPECT_EQ(Parser.ParseString(C.In), C.Simple) << "tsSimple: " << C.In;
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        EXPECT_EQ(Parser.ParseString(C.In), C.HTML) << "tsHTML: " << C.In;
    }
}

// A handler that removes every event-handler parameter reaches each one under tsHTML; under
// tsSimple a tab, a form feed or a "/" before the parameter hides it.
TEST(TagSyntaxHTML, AHandlerThatRemovesEventHandlersSeesThemAll) {
    struct Case {
        std::string In, Simple, HTML;
    };
    const Case Cases[] = {
        {"<img src=x onerror=alert(1)>", "<IMG src=x>", "<IMG src=x>"},
        {"<img src=x\tonerror=alert(1)>", "<IMG src=x\tonerror=alert(1)>", "<IMG src=x>"},
        {"<img src=x\fonerror=alert(1)>", "<IMG src=x\fonerror=alert(1)>", "<IMG src=x>"},
        {"<img src=x /onerror=alert(1)>", "<IMG src=x /onerror=alert(1)>", "<IMG src=x />"},
        {"<img/onerror=alert(1) src=x>", "<IMG/ONERROR =alert(1) src=x>", "<IMG / src=x>"},
        {"<body onload = alert(1)>", "<BODY alert(1)>", "<BODY>"},
    };
    const TWays Ways = TWays().KeepSource(false).Events({TEvent::OnHTMLTag, TEvent::Both});
    for (const Case& C : Cases) {
        RunEveryWay(Ways, [&](const TWay& Way) {
            THTMLParser Parser;
            Way.Prepare(Parser, [](vcl::TObject*, const std::string&, TParamsArray Params) {
                for (auto& Item : Params)
                    // The handler of docs/SECURITY.md.
                    if (Item.Name.size() > 2 && vcl::StrLIComp("on", Item.Name.c_str(), 2) == 0)
                        Item.Name = Item.Value = "";
            });
            std::string Out = Way.Parse(Parser, C.In);
            // The removed parameters leave their separating space; compare without it.
            for (std::size_t At; (At = Out.find("  ")) != std::string::npos;)
                Out.erase(At, 1);
            for (std::size_t At; (At = Out.find(" >")) != std::string::npos;)
                Out.erase(At, 1);
            EXPECT_EQ(Out, Way.Syntax == HTMLParser::tsHTML ? C.HTML : C.Simple) << C.In;
        });
    }
}

// ---- Refills and long lines -------------------------------------------------------------------

// Tags, comments and raw text that straddle refills come back as they do in one piece.
TEST(TagSyntaxHTML, ChunkingNeverChangesTheResult) {
    const std::string Pieces[] = {
        "<a href=\"x\ny\"\ntitle='t'\n>",
        "<!--\n<b>\n--!>",
        "<script>\nif (a<b)\n</script\n>",
        "<!DOCTYPE\nhtml>",
        "<img\nsrc=x\n/>",
        "<!-->",
    };
    for (const std::string& Piece : Pieces) {
        for (std::size_t Offset = 4080; Offset < 4100; ++Offset) {
            // Filler lines put the piece's start at Offset, so it straddles the buffer's end.
            std::string Doc = quillkit::test::Filler(Offset - 1) + "\n" + Piece + "\n<i>tail";
            THTMLParser Whole;
            Whole.SetTagSyntax(HTMLParser::tsHTML);
            const std::string Expected = Whole.ParseString(Doc);
            EXPECT_EQ(Expected.substr(0, Offset), Doc.substr(0, Offset));
            EXPECT_NE(Expected.find("<I>tail"), std::string::npos) << Piece;
            for (const std::int32_t Chunk : {1, 7, 4095, 4096}) {
                THTMLParser Parser;
                Parser.SetTagSyntax(HTMLParser::tsHTML);
                TChunkedStream In(Doc, Chunk);
                EXPECT_EQ(Parser.ParseStream(In), Expected) << Piece << " at " << Offset;
            }
        }
    }
}

// The streaming overload writes what ParseString returns, also for a tag longer than a buffer
// under a raised line limit.
TEST(TagSyntaxHTML, StreamingOutputIsWhatParseStringReturns) {
    const std::string Docs[] = {
        "<p a=\"x>y\">t</p><!-- c --><script>a<b</script>",
        "<a title=\"" + std::string(10000, 'x') + "\" href=y>" + quillkit::test::Filler(9000),
        "<textarea>" + quillkit::test::Filler(9000) + "</textarea><b>",
    };
    for (const std::string& Doc : Docs) {
        THTMLParser Parser;
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Parser.SetMaxLineLength(1 << 16);
        const std::string Expected = Parser.ParseString(Doc);
        TChunkedStream In(Doc, 333);
        vcl::TStringStream Out;
        Parser.ParseStream(In, Out);
        EXPECT_EQ(Out.DataString(), Expected) << Doc.substr(0, 60);
    }
}

TEST(TagSyntaxHTML, ALineThatDoesNotFitFailsAsUnderTheSimpleSyntax) {
    const std::string Doc = "<p>\n<a href=\"x\">\n" + std::string(5000, 'x') + "\n";
    RunEveryWay(TWays().Events({TEvent::OnHTMLTag, TEvent::Both}), [&](const TWay& Way) {
        THTMLParser Parser;
        Recorder Rec;
        Way.Prepare(Parser, Rec.Handler());
        EXPECT_THROW_MSG(Way.Parse(Parser, Doc), vcl::EParserError,
                         quillkit::test::LineTooLongMessage(3));
        EXPECT_EQ(Rec.Lines, (std::vector<std::string>{"P", "A [href|\"|x]"}));
    });
}
