// The two rules of Tagscope's tag handler, run by a parser of their own: no application object
// and no window exist in this program. The parser converts no names here, so each case also
// shows that the rules compare names without regard to case.
#include "DemoFormDetail.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// What one parse yields: the document as rebuilt by the parser, and the lines that the rule added
// on the way.
struct TRun {
    std::string Document;
    std::vector<std::string> Lines;
};

// Gives the rule a fresh parser and list, so runs share nothing. UpdateMode picks the rule: true
// replaces picture addresses, false collects links.
TRun RunRule(bool UpdateMode, const std::string& Html) {
    HTMLParser::THTMLParser Parser;
    // Names stay as written, so an IMG tag reaches the rule in capitals and has to be matched
    // there.
    Parser.SetConvertTagName(HTMLParser::doNotConvert);
    Parser.SetConvertParamName(HTMLParser::doNotConvert);
    vcl::TStringList Lines;
    Parser.SetOnHTMLTag(
        [&](vcl::TObject*, const std::string& TagName, HTMLParser::TParamsArray TagParams) {
            // The rule has two outlets: changes to TagParams come back in the rebuilt document,
            // and links go to Lines.
            DemoForm::detail::ApplyTagRule(UpdateMode, TagName, TagParams, Lines);
        });
    // Parsing fills Lines as a side effect, so they can be copied only after this line.
    TRun Run{Parser.ParseString(Html), {}};
    for (int I = 0; I < Lines.Count(); ++I) {
        Run.Lines.push_back(Lines.Strings(I));
    }
    return Run;
}

// The document as the parser rebuilds it when no handler touches it.
std::string Untouched(const std::string& Html) {
    // Must be set up like the parser in RunRule, or a difference between the two results could
    // come from the settings and not from the rule.
    HTMLParser::THTMLParser Parser;
    Parser.SetConvertTagName(HTMLParser::doNotConvert);
    Parser.SetConvertParamName(HTMLParser::doNotConvert);
    return Parser.ParseString(Html);
}

struct TUpdateCase {
    const char* Name;
    std::string Html;
    std::string Expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TUpdateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The imgx tag and the lowsrc and srcset parameters show that names must match as a whole and not
// by a part. In the same tag an alt with the same value as src stays, so the choice goes by name
// and not by content.
const TUpdateCase UpdateCases[] = {
    {"QuotesKept", R"(<img src="a.gif"> <img src='b.gif'> <img src=c.gif>)",
     R"(<img src="XXXXX.GIF"> <img src='XXXXX.GIF'> <img src=XXXXX.GIF>)"},
    {"SrcOnlyOnImg", R"(<frame src="f.htm"><input type=image src="i.gif"><imgx src="x.gif">)",
     R"(<frame src="f.htm"><input type=image src="i.gif"><imgx src="x.gif">)"},
    {"BackgroundOnAnyTag",
     R"(<body background="b.gif"><table background='t.gif'><td class=x background=c.gif>)",
     R"(<body background="XXXXX.GIF"><table background='XXXXX.GIF'><td class=x background=XXXXX.GIF>)"},
    {"NamesInAnyCase", R"(<IMG SRC="a.gif"><Img sRc='b.gif'><TD BACKGROUND=c.gif>)",
     R"(<IMG SRC="XXXXX.GIF"><Img sRc='XXXXX.GIF'><TD BACKGROUND=XXXXX.GIF>)"},
    {"OtherParametersKept", R"(<img alt="a.gif" lowsrc="l.gif" src="a.gif" width=5 srcset=a.gif>)",
     R"(<img alt="a.gif" lowsrc="l.gif" src="XXXXX.GIF" width=5 srcset=a.gif>)"},
    {"TwoSrcBothReplaced", R"(<img src="a.gif" src='b.gif'>)",
     R"(<img src="XXXXX.GIF" src='XXXXX.GIF'>)"},
    {"BareOrEmptySrcGetsThePlaceholder", R"(<img src> <img src="">)",
     R"(<img src=XXXXX.GIF> <img src="XXXXX.GIF">)"},
    {"TextAndOtherTagsPassAsRebuilt", "<p>Fish &amp; <b>chips</b></p>\r\n",
     "<p>Fish &amp; <b>chips</b></p>\r\n"},
};

class UpdatePictureURLs : public testing::TestWithParam<TUpdateCase> {};

TEST_P(UpdatePictureURLs, ReplacesExactlyThePictureAddresses) {
    const TUpdateCase& Case = GetParam();
    // One run gives both results, so a rule that also collected links in update mode would fail on
    // the second check.
    const TRun Run = RunRule(true, Case.Html);
    EXPECT_EQ(Run.Document, Case.Expected);
    EXPECT_TRUE(Run.Lines.empty()) << "update mode adds no lines";
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdatePictureURLs, testing::ValuesIn(UpdateCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TGrabCase {
    const char* Name;
    std::string Html;
    // Values as written, quotes included. An empty list means that nothing was added.
    std::vector<std::string> Expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TGrabCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// A bare href gives an empty line, but href="" gives a line of two quote characters. The abbr and
// closing tags show that the name must be exactly "a". The last case holds bytes that are not
// valid UTF-8, which must pass through undecoded.
const TGrabCase GrabCases[] = {
    {"HrefsInOrderWithTheirQuotes",
     R"(<a href="a.htm">A</a> <A HREF='b.htm' Href=c.htm>)",
     {R"("a.htm")", "'b.htm'", "c.htm"}},
    {"HrefWithoutValueGivesEmptyLine", R"(<a href>x</a><a href="">y</a>)", {"", R"("")"}},
    {"OtherParametersOfALinkIgnored",
     R"(<a name="n" target=_top href=t.htm title="x">)",
     {"t.htm"}},
    {"HrefOnOtherTagsIgnored",
     R"(<link href="s.css"><area href="m.htm"><abbr href="x"><base href="b/"></a href="e">)",
     {}},
    {"LinkWithoutHrefGivesNothing", R"(<a name="top">Top</a>)", {}},
    {"NoTagsGiveNothing", "plain text, a > b", {}},
    {"BytesPassUnchanged",
     "<a href=\"caf\xC3\xA9.html\"><a href=\xE9t\xE9>",
     {"\"caf\xC3\xA9.html\"", "\xE9t\xE9"}},
};

class GrabLinks : public testing::TestWithParam<TGrabCase> {};

TEST_P(GrabLinks, ListsTheHrefsOfLinksAndChangesNothing) {
    const TGrabCase& Case = GetParam();
    const TRun Run = RunRule(false, Case.Html);
    EXPECT_EQ(Run.Lines, Case.Expected);
    // Compared with an untouched rebuild and not with the input, so any change the parser makes by
    // itself is not blamed on the rule.
    EXPECT_EQ(Run.Document, Untouched(Case.Html)) << "grab mode only reads the parameters";
}

INSTANTIATE_TEST_SUITE_P(Cases, GrabLinks, testing::ValuesIn(GrabCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
