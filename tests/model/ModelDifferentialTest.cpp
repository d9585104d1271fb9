// The library against the whole-string reference model: known answers that pin the model itself,
// generated documents under every setting, read size and scripted handler, the line-length rule,
// and the saved real pages whose lines fit the buffer.
#include "Differential.h"
#include "EveryWay.h"
#include "ReferenceModel.h"

#include "HTMLParser.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

using namespace std::string_literals;
using quillkit::test::RunEveryWay;
using quillkit::test::TEvent;
using quillkit::test::TWay;
using quillkit::test::TWays;
using quillkit::test::model::Compare;
using quillkit::test::model::DiffCase;
using quillkit::test::model::Settings;

namespace {

// The ways a known case runs: the handler script through OnHTMLTag or OnTag, every KeepSource
// setting and way of reading, under the syntax of the case.
TWays ModelWays(HTMLParser::TTagSyntax Syntax) {
    return TWays().Syntax(Syntax).Events({TEvent::OnHTMLTag, TEvent::OnTag});
}

// The case of the differential harness that Doc, Options and Script make, read the way Way has it.
DiffCase CaseOf(const TWay& Way, std::string Doc, Settings Options, std::string Script = "") {
    Options.TagSyntax = Way.Syntax;
    Options.KeepSource = Way.KeepSource;
    return {std::move(Doc), Options, std::move(Script), Way.ReadSizes(), Way.FiresOnTag()};
}

struct KnownCase {
    std::string Doc;
    std::string Expected;
};

// Answers worked out by hand from the rules, default settings, no handler. They pin the model;
// the library must give the same.
const KnownCase KnownCases[] = {
    {"", ""},
    {"plain \r\n text\t with\0zero\x80\xff"s, "plain \r\n text\t with\0zero\x80\xff"s},
    {R"(<img SRC="a.gif" Alt='Logo' border=0>)", R"(<IMG src="a.gif" alt='Logo' border=0>)"},
    {R"(<td a = "b">)", "<TD a  b>"},
    {R"(<td a= "b">)", "<TD a b>"},
    {R"(<td a ="b">)", R"(<TD a ="b">)"},
    // A kept closing quote swallows only a blank after it.
    {R"(<a href="x.htm"target=_top>)", R"(<A href="x.htm" target=_top>)"},
    {R"(<x a="b"c=d>)", R"(<X a="b" c=d>)"},
    {R"(<td a="b""c">)", R"(<TD a="b" c>)"},
    {R"(<x "b c" d>)", "<X b c d>"},
    {"<x A=1\tB=2>", "<X a=1\tB=2>"},
    {R"(<x a="b' c=d>)", R"(<X a="b' c=d">)"},
    {R"(<x a='say "hi"'>)", R"(<X a='say "hi"'>)"},
    {R"(<p a="" b=">)", "<P a b>"},
    {"< b>", "<B>"},
    {"a < b > c", "a <B> c"},
    {"text <  \n ", "text <>"},
    {"<>", "<>>"},
    {R"(<a x="1>2">)", R"(<A x="1">2">)"},
    {"</a>", "</A>"},
    {"<!-- Hello World -->", "<!-- hello world -->"},
    {"<!--comment-->", "<!--COMMENT-->"},
    {"<i>open", "<I>open"},
    {"<i x=1", "<I x=1>"},
    {"<SCRIPT>if (a<b) x = \"<i>\";</ScRiPt><b>", "<SCRIPT>if (a<b) x = \"<i>\";</ScRiPt><B>"},
    {"<script>a < b</script>", "<script>a <b</script>"},
    {"<noscript><i></noscript>", "<NOSCRIPT><I></NOSCRIPT>"},
    {"<Scripting><i></scriptx><i>", "<Scripting><i></scriptx><I>"},
    {"<script><script></script></script>", "<script><script></script></SCRIPT>"},
    {"</script><i>", "</SCRIPT><I>"},
    {"<script>\n<i>", "<script>\n<i>"},
    // A zero byte is data: a blank between tokens, item text inside a tag.
    {"x\0<b>y"s, "x\0<B>y"s},
    {"<\0i>"s, "<I>"s},
    {"<a\0b=1>"s, "<A b=1>"},
    {"<a x=\"1\0 2\" \0y>"s, "<A x=\"1\0 2\" \0y>"s},
};

TEST(ReferenceModel, KnownAnswersHoldForModelAndLibrary) {
    for (const KnownCase& C : KnownCases) {
        SCOPED_TRACE("document \"" + quillkit::test::model::Escape(C.Doc) + "\"");
        EXPECT_EQ(quillkit::test::model::Rewrite(C.Doc).Output, C.Expected);
        RunEveryWay(ModelWays(HTMLParser::tsSimple),
                    [&](const TWay& Way) { EXPECT_EQ(Compare(CaseOf(Way, C.Doc, {})), ""); });
    }
}

// Documents built from fragments that reach every rule: names that open and close script blocks,
// comments, quotes of both kinds, stray "=" and ">", zero bytes and high bytes, and line breaks
// often enough that most documents fit the buffer while still crossing refills.
class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint32_t Seed) : FRandom(Seed) {}

    std::string Next(std::size_t Fragments) {
        static const std::vector<std::string> Text{"a", "Hello", "x1", "1a", "\xc3\xa9", "&amp;",
                                                   "=", "\"",    "'",  ">",  "/",        "!--"};
        static const std::vector<std::string> Blanks{" ", "\n", "\r\n", "\t", "\0"s, "\r", "  "};
        static const std::vector<std::string> Names{
            "a",      "IMG",     "br/",      "/a",  "script", "SCRIPT", "/script", "/ScRiPt",
            "script", "Scripts", "noscript", "!--", "!--x--", "-x",     "_y",      "/",
            "1",      "=",       ">",        "",    "<",      "\"",     "\x90"};
        static const std::vector<std::string> Params{
            "a=1",  "b=\"x y\"", "c='it\"s'",  "\"q\"",     "=",         " = ",
            "\"",   "'",         "d=\"e\"f=g", "h=\">\"",   "SRC=x.gif", "n",
            "e=''", "k=\"\"",    "\0z"s,       "v=\"a\nb\""};
        std::string Doc;
        for (std::size_t I = 0; I < Fragments; ++I) {
            switch (Pick(6)) {
            case 0:
            case 1:
                Doc += Text[Pick(Text.size())];
                break;
            case 2:
                Doc += Blanks[Pick(Blanks.size())];
                break;
            case 3:
                Doc += "<";
                if (Pick(4) == 0)
                    Doc += Blanks[Pick(Blanks.size())];
                Doc += Names[Pick(Names.size())];
                break;
            case 4:
                Doc += Blanks[Pick(3)];
                Doc += Params[Pick(Params.size())];
                break;
            default:
                Doc += ">";
                break;
            }
        }
        return Doc;
    }

    Settings NextSettings() {
        return {static_cast<HTMLParser::TConvertTo>(Pick(3)),
                static_cast<HTMLParser::TConvertTo>(Pick(3))};
    }

    std::string NextScript() {
        std::string S(Pick(5), '\0');
        for (char& C : S)
            C = static_cast<char>(Pick(256));
        return S;
    }

    std::vector<std::int32_t> NextReadPlan() {
        switch (Pick(3)) {
        case 0:
            return {};
        case 1:
            return {1};
        default: {
            std::vector<std::int32_t> Plan(1 + Pick(6));
            for (auto& Size : Plan)
                Size = static_cast<std::int32_t>(1 + Pick(5000));
            return Plan;
        }
        }
    }

    std::size_t Pick(std::size_t N) {
        return std::uniform_int_distribution<std::size_t>(0, N - 1)(FRandom);
    }

private:
    std::mt19937 FRandom;
};

TEST(ReferenceModel, GeneratedDocumentsAgreeUnderEverySettingAndReadPlan) {
    DocumentGenerator Gen(20261222);
    int Failures = 0;
    for (int I = 0; I < 3000 && Failures < 5; ++I) {
        // Mostly short documents; every tenth one long enough for several refills.
        DiffCase Case{Gen.Next(I % 10 == 0 ? 2500 : 1 + Gen.Pick(60)), Gen.NextSettings(),
                      Gen.NextScript(), Gen.NextReadPlan()};
        // Each case rebuilt and with the source kept.
        for (const bool Keep : {false, true}) {
            Case.Options.KeepSource = Keep;
            const std::string Diff = Compare(Case);
            if (!Diff.empty()) {
                ++Failures;
                ADD_FAILURE() << "case " << I << (Keep ? " with KeepSource: " : ": ") << Diff;
            }
        }
    }
}

// The same through OnTag: its edits (values set with their quoting, parameters set or added by
// name, removed) and throws, against the model's items edited as the rules say.
TEST(ReferenceModel, GeneratedDocumentsAgreeThroughOnTag) {
    DocumentGenerator Gen(20261224);
    int Failures = 0;
    for (int I = 0; I < 3000 && Failures < 5; ++I) {
        DiffCase Case{Gen.Next(I % 10 == 0 ? 2500 : 1 + Gen.Pick(60)), Gen.NextSettings(),
                      Gen.NextScript(), Gen.NextReadPlan()};
        Case.ViaOnTag = true;
        for (const bool Keep : {false, true}) {
            Case.Options.KeepSource = Keep;
            const std::string Diff = Compare(Case);
            if (!Diff.empty()) {
                ++Failures;
                ADD_FAILURE() << "case " << I << (Keep ? " with KeepSource: " : ": ") << Diff;
            }
        }
    }
}

// A document of lines of the given sizes, each size counting its line feed except for the last
// line when NoFinalLineFeed; every line holds a tag so that events fire up to the failing line.
std::string Lines(const std::vector<std::size_t>& Sizes, bool NoFinalLineFeed = false) {
    std::string Doc;
    for (std::size_t I = 0; I < Sizes.size(); ++I) {
        const bool Last = I + 1 == Sizes.size();
        const std::size_t Body = Last && NoFinalLineFeed ? Sizes[I] : Sizes[I] - 1;
        std::string Line = "<p n=" + std::to_string(I) + ">";
        Line.resize(Body, 'x');
        Doc += Line;
        if (!(Last && NoFinalLineFeed))
            Doc += '\n';
    }
    return Doc;
}

TEST(ReferenceModel, LineTooLongExactlyWhenALineNeedsTheWholeBuffer) {
    struct LineCase {
        std::vector<std::size_t> Sizes;
        bool NoFinalLineFeed;
        std::string Script;
    };
    const LineCase Cases[] = {
        {{4095}, true, ""},             // fits
        {{4096}, true, ""},             // line 1, no line feed
        {{4095}, false, ""},            // fits with its line feed
        {{4096}, false, ""},            // line 1 with its line feed
        {{100, 4095, 4096}, false, ""}, // line 3 at a later refill
        {{3000, 3000, 5000, 9000}, true, ""},
        {{4095, 4095, 4095, 4095}, false, ""},
        {{1, 1, 8000}, true, ""},
        // A handler fault on a tag before the long line wins; one after it is never reached.
        {{100, 5000}, false, "\x0d"},
        {{100, 5000}, false, "\x05\x0d"},
    };
    for (const LineCase& C : Cases) {
        const std::string Doc = Lines(C.Sizes, C.NoFinalLineFeed);
        SCOPED_TRACE("line sizes " + ::testing::PrintToString(C.Sizes));
        RunEveryWay(ModelWays(HTMLParser::tsSimple), [&](const TWay& Way) {
            EXPECT_EQ(Compare(CaseOf(Way, Doc, {}, C.Script)), "");
        });
    }
    // Lone carriage returns end no line as far as the buffer is concerned.
    std::string CrOnly;
    for (int I = 0; I < 3000; ++I)
        CrOnly += "<b>\r";
    EXPECT_EQ(Compare({CrOnly, {}, "", {}}), "");
    EXPECT_TRUE(quillkit::test::model::FirstLongLine(CrOnly).has_value());
}

TEST(ReferenceModel, RandomLineLengthsAroundTheLimit) {
    std::mt19937 Random(4096);
    for (int I = 0; I < 150; ++I) {
        std::vector<std::size_t> Sizes(1 + Random() % 5);
        for (auto& S : Sizes)
            S = 4090 + Random() % 10 - (Random() % 3 == 0 ? 2000 : 0);
        const std::string Doc = Lines(Sizes, Random() % 2 == 0);
        const std::vector<std::int32_t> Plan{static_cast<std::int32_t>(1 + Random() % 4096)};
        EXPECT_EQ(Compare({Doc, {}, "", Plan}), "")
            << "line sizes " << ::testing::PrintToString(Sizes);
    }
}

TEST(ReferenceModel, TextWithoutTagsComesBackByteForByte) {
    std::mt19937 Random(7);
    HTMLParser::THTMLParser Parser(nullptr);
    for (int I = 0; I < 50; ++I) {
        std::string Doc(Random() % 12000, '\0');
        for (char& C : Doc) {
            do
                C = static_cast<char>(Random() % 256);
            while (C == '<');
            if (Random() % 50 == 0)
                C = '\n';
        }
        if (quillkit::test::model::FirstLongLine(Doc))
            continue;
        EXPECT_EQ(Parser.ParseString(Doc), Doc);
    }
}

std::filesystem::path CorpusDir() {
    return QUILLKIT_CORPUS_DIR;
}

// Every saved page: those listed in fits.txt must agree with the model, also under other settings,
// a handler and uneven reads; every other page has a line that does not fit and must fail with
// EParserError naming that line, after firing exactly the events of the tags before it.
TEST(ReferenceModel, SavedPagesAgree) {
    std::ifstream FitsList(CorpusDir() / "fits.txt");
    if (!FitsList || !std::filesystem::is_directory(CorpusDir() / "pages"))
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::set<std::string> Fits;
    for (std::string Name; std::getline(FitsList, Name);)
        if (!Name.empty())
            Fits.insert(Name);
    std::size_t Pages = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(CorpusDir() / "pages")) {
        const std::string Name = Entry.path().filename().string();
        std::ifstream Page(Entry.path(), std::ios::binary);
        ASSERT_TRUE(Page) << Name;
        std::stringstream Content;
        Content << Page.rdbuf();
        const std::string Doc = Content.str();
        const bool Fit = Fits.count(Name) != 0;
        EXPECT_EQ(quillkit::test::model::FirstLongLine(Doc).has_value(), !Fit) << Name;
        EXPECT_EQ(Compare({Doc, {}, "", {}}), "") << Name;
        if (Fit) {
            EXPECT_EQ(Compare({Doc,
                               {HTMLParser::doNotConvert, HTMLParser::toUpperCase},
                               "\x01\x0b\x13",
                               {1000, 1, 3000}}),
                      "")
                << Name;
        }
        ++Pages;
    }
    EXPECT_GE(Pages, Fits.size());
}

} // namespace

// ---- tsHTML -----------------------------------------------------------------------------------

namespace {

Settings HTMLSettings(HTMLParser::TConvertTo Tag = HTMLParser::toUpperCase,
                      HTMLParser::TConvertTo Param = HTMLParser::toLowerCase) {
    return {Tag, Param, HTMLParser::tsHTML};
}

// Answers worked out by hand from the standard's tokenizer states; they pin the tsHTML model.
const KnownCase HTMLKnownCases[] = {
    {"a < b <3 <\0x <\tx"s, "a < b <3 <\0x <\tx"s},
    {R"(<td class = "a>b" x=1/>)", R"(<TD class="a>b" x=1/>)"},
    {"<br/><img src='x'/>", "<BR /><IMG src='x' />"},
    {"<!-- <b> --><!--><!---><!--a--!><i>", "<!-- <b> --><!--><!---><!--a--!><I>"},
    {"<!DOCTYPE html><?x?></3></><i>", "<!DOCTYPE html><?x?></3></><I>"},
    {"<script>a</scripts>b</Script\t>c", "<SCRIPT>a</scripts>b</SCRIPT>c"},
    {"<textarea><b></textarea ><b>", "<TEXTAREA><b></TEXTAREA><B>"},
    {"<plaintext></plaintext><b>", "<PLAINTEXT></plaintext><b>"},
    {"<a href=\"x", "<a href=\"x"},
    {"<a b", "<a b"},
    {"<x =y a==b c=>", "<X =y a==b c>"},
    {"<x a\"b='c' d\ne>", "<X a\"b='c' d e>"},
};

// Documents of fragments that reach every rule of tsHTML: each way a "<" may open markup or stay
// text, the raw text elements and near misses of their end tags, comment ends and near misses,
// every attribute state, the five blanks and the bytes that are not blanks there.
std::string NextHTMLDocument(DocumentGenerator& Gen, std::size_t Fragments) {
    static const std::vector<std::string> Text{
        "a",  "x1",  "\xc3\xa9", "&amp;", "=",   "\"", "'",  ">",   "/",    "-",
        "--", "-->", "--!>",     "!",     "]]>", "<",  "<3", "< b", "<\0a"s};
    static const std::vector<std::string> Blanks{" ", "\n", "\r\n", "\t", "\f", "\0"s, "\v"};
    static const std::vector<std::string> Opens{"<", "<", "<", "</", "<!--", "<!", "<?", "</ "};
    static const std::vector<std::string> Names{
        "a",       "IMG",    "br",      "script",   "SCRIPT",    "style",    "Title",   "textarea",
        "xmp",     "iframe", "noembed", "noframes", "plaintext", "noscript", "scriptx", "svg",
        "fb:like", "x\0y"s,  "h1",      "my-el",    "a<b",       "-x",       "DOCTYPE", "3"};
    static const std::vector<std::string> Params{
        "a=1",  " b = \"x>y\"", "c='it\"s'", "/",      "d=\"e\"f=g", "=x",
        "h",    "\tonerror=x",  "k=",        "l=\"\"", "m=a\"b",     "n='a\nb'",
        "/o=p", "q = r",        "\"s\"",     "t=u/",   "v=\"",       "w='"};
    std::string Doc;
    for (std::size_t I = 0; I < Fragments; ++I) {
        switch (Gen.Pick(7)) {
        case 0:
        case 1:
            Doc += Text[Gen.Pick(Text.size())];
            break;
        case 2:
            Doc += Blanks[Gen.Pick(Blanks.size())];
            break;
        case 3:
        case 4:
            Doc += Opens[Gen.Pick(Opens.size())];
            Doc += Names[Gen.Pick(Names.size())];
            break;
        case 5:
            Doc += Blanks[Gen.Pick(5)];
            Doc += Params[Gen.Pick(Params.size())];
            break;
        default:
            Doc += Gen.Pick(3) == 0 ? "/>" : ">";
            break;
        }
    }
    return Doc;
}

} // namespace

TEST(ReferenceModelHTML, KnownAnswersHoldForModelAndLibrary) {
    for (const KnownCase& C : HTMLKnownCases) {
        SCOPED_TRACE("document \"" + quillkit::test::model::Escape(C.Doc) + "\"");
        EXPECT_EQ(quillkit::test::model::Rewrite(C.Doc, HTMLSettings()).Output, C.Expected);
        RunEveryWay(ModelWays(HTMLParser::tsHTML), [&](const TWay& Way) {
            EXPECT_EQ(Compare(CaseOf(Way, C.Doc, HTMLSettings())), "");
        });
    }
}

TEST(ReferenceModelHTML, GeneratedDocumentsAgreeUnderEverySettingAndReadPlan) {
    DocumentGenerator Gen(9);
    int Failures = 0;
    for (int I = 0; I < 3000 && Failures < 5; ++I) {
        const Settings Base = Gen.NextSettings();
        DiffCase Case{NextHTMLDocument(Gen, I % 10 == 0 ? 2500 : 1 + Gen.Pick(60)),
                      HTMLSettings(Base.ConvertTagName, Base.ConvertParamName), Gen.NextScript(),
                      Gen.NextReadPlan()};
        for (const bool Keep : {false, true}) {
            Case.Options.KeepSource = Keep;
            const std::string Diff = Compare(Case);
            if (!Diff.empty()) {
                ++Failures;
                ADD_FAILURE() << "case " << I << (Keep ? " with KeepSource: " : ": ") << Diff;
            }
        }
    }
}

TEST(ReferenceModelHTML, GeneratedDocumentsAgreeThroughOnTag) {
    DocumentGenerator Gen(24);
    int Failures = 0;
    for (int I = 0; I < 3000 && Failures < 5; ++I) {
        const Settings Base = Gen.NextSettings();
        DiffCase Case{NextHTMLDocument(Gen, I % 10 == 0 ? 2500 : 1 + Gen.Pick(60)),
                      HTMLSettings(Base.ConvertTagName, Base.ConvertParamName), Gen.NextScript(),
                      Gen.NextReadPlan()};
        Case.ViaOnTag = true;
        for (const bool Keep : {false, true}) {
            Case.Options.KeepSource = Keep;
            const std::string Diff = Compare(Case);
            if (!Diff.empty()) {
                ++Failures;
                ADD_FAILURE() << "case " << I << (Keep ? " with KeepSource: " : ": ") << Diff;
            }
        }
    }
}

// The line rule holds under tsHTML as under tsSimple, whatever markup the long line holds.
TEST(ReferenceModelHTML, LineTooLongExactlyWhenALineNeedsTheWholeBuffer) {
    const std::string Fillers[] = {"x", "<!--", "<script>", "<a href=\"", "<style>a"};
    for (const std::string& Open : Fillers) {
        for (const std::size_t Size : {4095u, 4096u, 5000u}) {
            std::string Doc = "<p>\n" + Open;
            Doc.resize(4 + Size - 1, 'y');
            Doc += "\n<b>end";
            SCOPED_TRACE(Open + " " + std::to_string(Size));
            RunEveryWay(ModelWays(HTMLParser::tsHTML), [&](const TWay& Way) {
                EXPECT_EQ(Compare(CaseOf(Way, Doc, HTMLSettings(), "\x0d\x01")), "");
            });
        }
    }
}

TEST(ReferenceModelHTML, SavedPagesAgree) {
    std::ifstream FitsList(CorpusDir() / "fits.txt");
    if (!FitsList || !std::filesystem::is_directory(CorpusDir() / "pages"))
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::size_t Pages = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(CorpusDir() / "pages")) {
        std::ifstream Page(Entry.path(), std::ios::binary);
        ASSERT_TRUE(Page) << Entry.path();
        std::stringstream Content;
        Content << Page.rdbuf();
        const std::string Doc = Content.str();
        EXPECT_EQ(Compare({Doc, HTMLSettings(), "", {}}), "") << Entry.path().filename();
        EXPECT_EQ(Compare({Doc,
                           HTMLSettings(HTMLParser::doNotConvert, HTMLParser::toUpperCase),
                           "\x01\x0b\x13",
                           {1000, 1, 3000}}),
                  "")
            << Entry.path().filename();
        ++Pages;
    }
    EXPECT_GT(Pages, 0u);
}
