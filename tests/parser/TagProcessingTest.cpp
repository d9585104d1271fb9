// Tag processing: splitting a tag's inner text into items, the name conversions, the event and its
// edits, and rebuilding the tag.
#include "EveryWay.h"
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_literals;
using HTMLParser::string1;
using HTMLParser::TConvertTo;
using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using quillkit::test::Recorder;

namespace {

// Checks how a tag is cut into name, quote and value items, shown to a handler and written back. A
// row like this becomes a tag by joining Name, a space and Inner; a parser with a recording
// handler runs it, and both the event line and the returned text are compared. Later tests pass
// ready item lists to DoTagEvent, or use TParamsArray, string1 and SetParamValue directly. Handler
// edits reach the output because copies of a TParamsArray share one array until one of them is
// resized.
struct TagCase {
    std::string Name, Inner;
    std::string Event; // what the handler saw: "NAME [name|quote|value] ..."
    std::string Rebuilt;
};

// The default syntax and conversions, the tag rebuilt; the event recorded through OnHTMLTag, alone
// or after an OnTag handler that changes nothing.
void RunTagCases(const std::vector<TagCase>& Cases) {
    using quillkit::test::TEvent;
    const auto Ways = quillkit::test::TWays()
                          .Syntax(HTMLParser::tsSimple)
                          .KeepSource(false)
                          .Events({TEvent::OnHTMLTag, TEvent::Both});
    for (const auto& C : Cases)
        quillkit::test::RunEveryWay(Ways, [&](const quillkit::test::TWay& Way) {
            THTMLParser Parser;
            Recorder Rec;
            Way.Prepare(Parser, Rec.Handler());
            const std::string In = "<" + C.Name + " " + C.Inner + ">";
            EXPECT_EQ(Way.Parse(Parser, In), C.Rebuilt) << "tag: " << In;
            EXPECT_EQ(Rec.Lines, std::vector<std::string>{C.Event}) << "tag: " << In;
        });
}

} // namespace

// The worked examples under the default conversions. After a kept closing quote only a blank (or
// the end) is consumed, so the next item starts right after the quote.
TEST(TagProcessing, WorkedExamples) {
    // A blank outside quotes splits items even next to "=". So a = "b" gives three: a, a lone "="
    // with empty name and value, and b, whose leading quote is dropped. The empty item still gets
    // its separating space, hence the two spaces in "<TD a  b>". In a ="b" the second item has no
    // name but keeps its quote. A tab does not split, so A=1, tab, B=2 is one item. An empty
    // quoted value is written as the name alone.
    RunTagCases({
        {"img", "SRC=\"a.gif\" Alt='Logo' border=0", "IMG [src|\"|a.gif] [alt|'|Logo] [border||0]",
         "<IMG src=\"a.gif\" alt='Logo' border=0>"},
        {"br", "", "BR", "<BR>"},
        {"br", "/", "BR [/||]", "<BR />"},
        {"td", "width=5 nowrap", "TD [width||5] [nowrap||]", "<TD width=5 nowrap>"},
        {"td", "a = \"b\"", "TD [a||] [||] [b||]", "<TD a  b>"},
        {"td", "a= \"b\"", "TD [a||] [b||]", "<TD a b>"},
        {"td", "a =\"b\"", "TD [a||] [|\"|b]", "<TD a =\"b\">"},
        {"p", "a=\"\"", "P [a|\"|]", "<P a>"},
        {"a", "href=\"x.htm\"target=_top", "A [href|\"|x.htm] [target||_top]",
         "<A href=\"x.htm\" target=_top>"},
        {"x", "\"b c\" d", "X [b c||] [d||]", "<X b c d>"},
        {"x", "A=1\tB=2", "X [a||1\tB=2]", "<X a=1\tB=2>"},
        {"x", "a=\"b c\"\nd", "X [a|\"|b c] [d||]", "<X a=\"b c\" d>"},
        {"x", "href=\"a.cgi?x=1&y=2\"", "X [href|\"|a.cgi?x=1&y=2]", "<X href=\"a.cgi?x=1&y=2\">"},
        {"x", "a=\" b \"", "X [a|\"| b ]", "<X a=\" b \">"},
        {"img", "alt=\"it's\"", "IMG [alt|\"|it's]", "<IMG alt=\"it's\">"},
        {"img", "alt=\"it's\" width=5", "IMG [alt|\"|it's] [width||5]",
         "<IMG alt=\"it's\" width=5>"},
        {"a", "onclick=\"alert('hi')\" x=1", "A [onclick|\"|alert('hi')] [x||1]",
         "<A onclick=\"alert('hi')\" x=1>"},
        {"x", "a='say \"hi\"'", "X [a|'|say \"hi\"]", "<X a='say \"hi\"'>"},
        {"x", "a=\"b' c=d", "X [a|\"|b' c=d]", "<X a=\"b' c=d\">"},
        {"x", "=x", "X [||x]", "<X =x>"},
    });
}

TEST(TagProcessing, CharacterAfterClosingQuote) {
    // The closing quote itself ends the item, so a="b"c=d and a="b" c=d give the same items and
    // text. In a="b"=c the second item starts at the "=" and has an empty name and the value c. A
    // CR LF after the quote leaves no empty item between the two parameters.
    RunTagCases({
        {"x", "a=\"b\"c=d", "X [a|\"|b] [c||d]", "<X a=\"b\" c=d>"},
        {"x", "a='b'c=d", "X [a|'|b] [c||d]", "<X a='b' c=d>"},
        {"x", "a=\"b\"=c", "X [a|\"|b] [||c]", "<X a=\"b\" =c>"},
        {"x", "a=\"b\" c=d", "X [a|\"|b] [c||d]", "<X a=\"b\" c=d>"},
        {"x", "a=\"b\"\r\nc=d", "X [a|\"|b] [c||d]", "<X a=\"b\" c=d>"},
        // A leading quote is dropped; its closing quote ends the item and is consumed.
        {"x", "\"b c\"d", "X [b c||] [d||]", "<X b c d>"},
    });
}

TEST(TagProcessing, UnbalancedQuotes) {
    // Without its closing quote a value runs to the end of the tag, and the rebuild adds the
    // missing quote: a="b comes back as a="b". A quote of the other kind does not close it, so
    // a='b" has the value b" in single quotes.
    RunTagCases({
        {"x", "a=\"b", "X [a|\"|b]", "<X a=\"b\">"},
        {"x", "a=\"", "X [a|\"|]", "<X a>"},
        {"x", "a='b\"", "X [a|'|b\"]", "<X a='b\"'>"},
    });
}

// A 0 byte inside a tag is ordinary text of the item it stands in.
TEST(TagProcessing, ZeroBytesInsideTags) {
    // The s suffix matters: without it a literal would be cut at its first 0 byte when it becomes
    // a std::string, and input and expectation would both lose the rest.
    RunTagCases({
        {"img", "alt=a\0b src=c"s, "IMG [alt||a\0b] [src||c]"s, "<IMG alt=a\0b src=c>"s},
        {"img", "alt=\"x\0y\""s, "IMG [alt|\"|x\0y]"s, "<IMG alt=\"x\0y\">"s},
        {"x", "a\0b"s, "X [a\0b||]"s, "<X a\0b>"s},
    });
    // Next to the tag name 0 bytes are dropped, unlike those inside a parameter.
    THTMLParser Parser;
    EXPECT_EQ(Parser.ParseString("<\0p\0>"s), "<P>");
}

TEST(TagProcessing, ConversionsApplyToNamesOnly) {
    // All pairs of settings are run because tag and parameter names are converted independently.
    // The tables below are indexed by the enum's value, so their entries must follow the order
    // doNotConvert, toUpperCase, toLowerCase; renumbering the enum would break the expectations.
    const TConvertTo All[] = {HTMLParser::doNotConvert, HTMLParser::toUpperCase,
                              HTMLParser::toLowerCase};
    // Index: the TConvertTo value. Only ASCII letters change; values and quotes never do.
    const std::string Tag[] = {"Img", "IMG", "img"};
    const std::string Src[] = {"SRC", "SRC", "src"};
    const std::string Alt[] = {"Alt", "ALT", "alt"};
    // The bytes C9 and E9 lie outside ASCII and stay as they are, while the t between them becomes
    // T under toUpperCase.
    const std::string Acc[] = {"\xC9t\xE9", "\xC9T\xE9", "\xC9t\xE9"};
    for (TConvertTo T : All) {
        for (TConvertTo P : All) {
            THTMLParser Parser;
            Parser.SetConvertTagName(T);
            Parser.SetConvertParamName(P);
            Recorder Rec;
            Parser.SetOnHTMLTag(Rec.Handler());
            const std::string Out = Parser.ParseString("<Img SRC=A.gif Alt=\"X y\" \xC9t\xE9=V>");
            EXPECT_EQ(Out, "<" + Tag[T] + " " + Src[P] + "=A.gif " + Alt[P] + "=\"X y\" " + Acc[P] +
                               "=V>")
                << static_cast<int>(T) << "/" << static_cast<int>(P);
            // The size is asserted first because Lines[0] below needs an entry. Four characters
            // cover the three-letter name and its blank, which shows that the handler is given the
            // converted name.
            ASSERT_EQ(Rec.Lines.size(), 1u);
            EXPECT_EQ(Rec.Lines[0].substr(0, 4), Tag[T] + " ");
        }
    }
}

// Names of every length up to past two words, made of every byte a simple item's name can hold,
// each byte in every place of a word: only the ASCII letters turn, whatever surrounds them (the
// bytes next to the letters, those with the top bit set, the words' ends), in OnHTMLTag's array,
// in OnTag's views and in the rebuilt tag.
TEST(TagProcessing, ConversionTurnsOnlyASCIILettersInNamesOfAnyLength) {
    std::string Bytes;
    for (int B = 1; B < 256; ++B)
        if (std::string_view("\n\r \"'=>").find(static_cast<char>(B)) == std::string_view::npos)
            Bytes += static_cast<char>(B);
    for (const TConvertTo To : {HTMLParser::toUpperCase, HTMLParser::toLowerCase}) {
        const auto Converted = [To](std::string Name) {
            for (char& C : Name) {
                if (To == HTMLParser::toUpperCase && C >= 'a' && C <= 'z')
                    C = static_cast<char>(C - 'a' + 'A');
                if (To == HTMLParser::toLowerCase && C >= 'A' && C <= 'Z')
                    C = static_cast<char>(C - 'A' + 'a');
            }
            return Name;
        };
        for (std::size_t Length = 1; Length <= 20; ++Length) {
            // One tag of every name of this length, framed by plain items, so that the trim of the
            // tag's inner text leaves the bytes of the names alone.
            // Bytes in a row, and bytes 27 apart, which leaves a letter that turns between two
            // that do not.
            std::vector<std::string> Names{"z"};
            for (const std::size_t Step : {1, 27})
                for (std::size_t Start = 0; Start < Bytes.size(); ++Start) {
                    std::string Name;
                    for (std::size_t I = 0; I < Length; ++I)
                        Name += Bytes[(Start + I * Step) % Bytes.size()];
                    Names.push_back(Name);
                }
            Names.push_back("z");
            std::string Input = "<x", Expected = "<x";
            for (const std::string& Name : Names) {
                Input += "\n" + Name; // lines of one name: the tag is longer than a line may be
                Expected += " " + Converted(Name);
            }
            Input += ">";
            Expected += ">";
            // Twice: the second tag's items are copied into the storage the first one's left.
            Input += Input;
            Expected += Expected;
            // The names as OnHTMLTag's array holds them, alone or after OnTag's tag showed them.
            for (const bool Tagged : {false, true}) {
                THTMLParser Parser;
                Parser.SetConvertTagName(HTMLParser::doNotConvert);
                Parser.SetConvertParamName(To);
                std::vector<std::string> Seen, Shown;
                if (Tagged)
                    Parser.SetOnTag([&Shown](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
                        for (int I = 0; I < Tag.Count(); ++I)
                            Shown.emplace_back(Tag.ParamName(I));
                    });
                Parser.SetOnHTMLTag(
                    [&Seen](vcl::TObject*, const std::string&, TParamsArray Params) {
                        for (const auto& Item : Params)
                            Seen.push_back(Item.Name);
                    });
                const std::string Way = std::to_string(Length) + "/" +
                                        std::to_string(static_cast<int>(To)) + "/" +
                                        (Tagged ? "OnTag" : "OnHTMLTag");
                EXPECT_EQ(Parser.ParseString(Input), Expected) << Way;
                ASSERT_EQ(Seen.size(), 2 * Names.size()) << Way;
                ASSERT_EQ(Shown.size(), Tagged ? Seen.size() : 0u) << Way;
                for (std::size_t I = 0; I < Seen.size(); ++I) {
                    EXPECT_EQ(Seen[I], Converted(Names[I % Names.size()])) << Way << "/" << I;
                    if (Tagged) {
                        EXPECT_EQ(Shown[I], Seen[I]) << Way << "/" << I;
                    }
                }
            }
        }
    }
}

// An item splits at its first "=", wherever it lies in the item (in the first, second or third
// word of its bytes, or nowhere), beside bytes that differ from "=" in one bit.
TEST(TagProcessing, ItemSplitsAtItsFirstEqualsWhereverItLies) {
    const std::string Near = "<\xBD\x3C?|5-a}9"; // "=" with one bit changed, and plain bytes
    std::string Input, Expected;
    std::vector<std::pair<std::string, std::string>> Items; // name and value, as split
    for (std::size_t Length = 0; Length <= 20; ++Length) {
        std::string Name;
        for (std::size_t I = 0; I < Length; ++I)
            Name += Near[I % Near.size()];
        Items.emplace_back(Name, "x=y");
        Items.emplace_back(Name.empty() ? "q" : Name, ""); // no "=" at all
        Input += "<p " + Name + "=x=y " + Items.back().first + ">";
        Expected += "<p " + Name + "=x=y " + Items.back().first + ">";
    }
    THTMLParser Parser;
    Parser.SetConvertTagName(HTMLParser::doNotConvert);
    Parser.SetConvertParamName(HTMLParser::doNotConvert);
    std::vector<std::pair<std::string, std::string>> Seen;
    Parser.SetOnHTMLTag([&Seen](vcl::TObject*, const std::string&, TParamsArray Params) {
        for (const auto& Item : Params)
            Seen.emplace_back(Item.Name, Item.Value);
    });
    EXPECT_EQ(Parser.ParseString(Input), Expected);
    EXPECT_EQ(Seen, Items);
}

// ---- What a handler's changes do ---------------------------------------------------------------

TEST(TagProcessing, HandlerEdits) {
    using Edit = std::function<void(TParamsArray&)>;
    struct Case {
        const char* What;
        Edit Apply;
        std::string Out;
    };
    const std::string Unchanged = "<IMG src=\"a.gif\" alt='x'>";
    const std::vector<Case> Cases = {
        {"new value", [](TParamsArray& P) { P[0].Value = "b.gif"; }, "<IMG src=\"b.gif\" alt='x'>"},
        {"empty value", [](TParamsArray& P) { P[0].Value.clear(); }, "<IMG src alt='x'>"},
        {"new quote", [](TParamsArray& P) { P[0].Quote = '\''; }, "<IMG src='a.gif' alt='x'>"},
        {"empty quote", [](TParamsArray& P) { P[0].Quote = ""; }, "<IMG src=a.gif alt='x'>"},
        {"long quote keeps its first", [](TParamsArray& P) { P[1].Quote = std::string("\"'"); },
         "<IMG src=\"a.gif\" alt=\"x\">"},
        {"new name, not converted", [](TParamsArray& P) { P[0].Name = "SRC"; },
         "<IMG SRC=\"a.gif\" alt='x'>"},
        {"empty name and value",
         [](TParamsArray& P) {
             // An item with empty name and value is written as nothing, but its separating space
             // remains, which explains the two spaces in the result. The quote still stored in the
             // item does not appear.
             P[0].Name.clear();
             P[0].Value.clear();
         },
         "<IMG  alt='x'>"},
        {"nothing escaped", [](TParamsArray& P) { P[0].Value = "a\"b>"; },
         "<IMG src=\"a\"b>\" alt='x'>"},
        {"through a copy",
         [](TParamsArray& P) {
             TParamsArray Copy = P;
             Copy[1].Value = "y";
         },
         "<IMG src=\"a.gif\" alt='y'>"},
        {"through iteration",
         [](TParamsArray& P) {
             for (auto& Item : P)
                 Item.Value.clear();
         },
         "<IMG src alt>"},
        {"shrunk", [](TParamsArray& P) { P.SetLength(0); }, Unchanged},
        {"grown",
         [](TParamsArray& P) {
             P.SetLength(5);
             P[4].Name = "new";
         },
         Unchanged},
        {"resized, then edited",
         [](TParamsArray& P) {
             // The length is already 2, yet SetLength still gives P an array of its own, so the
             // edit after it never reaches the parser. Edits have to come before any SetLength.
             P.SetLength(2);
             P[0].Value = "lost";
         },
         Unchanged},
    };
    for (const auto& C : Cases) {
        THTMLParser Parser;
        Parser.SetOnHTMLTag(
            [&](vcl::TObject*, const std::string&, TParamsArray Params) { C.Apply(Params); });
        EXPECT_EQ(Parser.ParseString("<img src=\"a.gif\" alt='x'>"), C.Out) << C.What;
    }
}

// ---- DoTagEvent on raw items -------------------------------------------------------------------

TEST(DoTagEvent, SplitsRawItemsAndRebuilds) {
    struct Case {
        std::vector<std::string> Items;
        std::string Event, Text;
    };
    // The first "=" divides an item, so a=b=c is a with the value b=c. Where there is an "=", both
    // sides are trimmed, and the quotes are looked for after that: a= "q" with a trailing blank
    // still has the quoted value q. A value has to begin with a quote to count as quoted, so a=q"
    // keeps its last character as text. The items "" and "=" both end up empty, and each adds one
    // space.
    const std::vector<Case> Cases = {
        {{"SRC=\"a\"", "x"}, "P [src|\"|a] [x||]", "<P src=\"a\" x>"},
        {{}, "P", "<P>"},
        {{" X "}, "P [ x ||]", "<P  x >"}, // no "=": the name is not trimmed
        {{" a = b "}, "P [a||b]", "<P a=b>"},
        {{"a=b=c"}, "P [a||b=c]", "<P a=b=c>"},
        {{"a=\"x'"}, "P [a|\"|x']", "<P a=\"x'\">"},
        {{"a='"}, "P [a|'|]", "<P a>"},
        {{"a= \"q\" "}, "P [a|\"|q]", "<P a=\"q\">"},
        {{"a=q\""}, "P [a||q\"]", "<P a=q\">"},
        {{"", "="}, "P [||] [||]", "<P  >"},
        {{"alt=a\0b"s}, "P [alt||a\0b]"s, "<P alt=a\0b>"s},
    };
    for (const auto& C : Cases) {
        THTMLParser Parser;
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        vcl::TStringList List;
        for (const auto& I : C.Items)
            List.Add(I);
        std::string Name = "p";
        // Text starts out filled so that the comparison below fails if DoTagEvent appends instead
        // of replacing. Name is changed in place too, from p to P.
        std::string Text = "left over";
        Parser.DoTagEvent(Name, List, Text);
        EXPECT_EQ(Name, "P");
        EXPECT_EQ(Text, C.Text);
        EXPECT_EQ(Rec.Lines, std::vector<std::string>{C.Event});
        EXPECT_EQ(List.Count(), static_cast<int>(C.Items.size())) << "the list is the caller's";
    }
}

namespace {
// A TStrings that is not a TStringList, as a host may hand to DoTagEvent.
class VectorStrings : public vcl::TStrings {
public:
    int Add(const std::string& S) override {
        FItems.push_back(S);
        return static_cast<int>(FItems.size()) - 1;
    }
    int Count() const override { return static_cast<int>(FItems.size()); }
    // at() throws std::out_of_range for an index past the end; a negative Index becomes a huge
    // std::size_t in the cast and throws too.
    std::string Strings(int Index) const override {
        return FItems.at(static_cast<std::size_t>(Index));
    }
    void Clear() override { FItems.clear(); }

private:
    std::vector<std::string> FItems;
};

// A TStringList whose strings read differently from what it stores: DoTagEvent must go through
// the list's own Strings.
class PrefixedList : public vcl::TStringList {
public:
    // The qualified call reads the stored string; an unqualified Strings(Index) would call this
    // override again without end. A stored b is thus read as data-b.
    std::string Strings(int Index) const override { return "data-" + TStringList::Strings(Index); }
};
} // namespace

TEST(DoTagEvent, TakesItemsFromAnyTStrings) {
    VectorStrings Plain;
    PrefixedList Prefixed;
    for (vcl::TStrings* L : std::initializer_list<vcl::TStrings*>{&Plain, &Prefixed}) {
        L->Add("A='1'");
        L->Add("b");
    }
    THTMLParser Parser;
    std::string Name = "x", Text;
    Parser.DoTagEvent(Name, Plain, Text);
    EXPECT_EQ(Text, "<X a='1' b>");
    // The first call left Name as X, so it is set back to give the second call the same input.
    // Reading past the override would produce a='1' here instead of data-a='1'.
    Name = "x";
    Parser.DoTagEvent(Name, Prefixed, Text);
    EXPECT_EQ(Text, "<X data-a='1' data-b>");
}

TEST(DoTagEvent, WithoutHandlerStillConvertsAndRebuilds) {
    THTMLParser Parser;
    // Neither setting is what the defaults do, which would give A and href, so the result shows
    // that the conversions are applied even with no handler set.
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::doNotConvert);
    vcl::TStringList List;
    List.Add("HREF='x'");
    std::string Name = "A";
    std::string Text;
    Parser.DoTagEvent(Name, List, Text);
    EXPECT_EQ(Name, "a");
    EXPECT_EQ(Text, "<a HREF='x'>");
}

TEST(DoTagEvent, HandlerExceptionPassesThrough) {
    THTMLParser Parser;
    Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray Params) {
        throw std::runtime_error(Tag + " with " + std::to_string(Params.Length()));
    });
    vcl::TStringList List;
    List.Add("a=1");
    List.Add("b");
    std::string Name = "img";
    std::string Text;
    EXPECT_THROW_MSG(Parser.DoTagEvent(Name, List, Text), std::runtime_error, "IMG with 2");
}

// ---- The tag types -----------------------------------------------------------------------------

TEST(TagTypes, ParamsArraySharesUntilResized) {
    TParamsArray A(2);
    ASSERT_EQ(A.Length(), 2);
    TParamsArray B = A;
    B[0].Name = "n";
    B[1].Quote = '"';
    EXPECT_EQ(A[0].Name, "n") << "copies share one array";
    EXPECT_EQ(A[1].Quote, string1('"'));

    // SetLength affects the holder it is called on: B grows to three items while A stays at two.
    // The write of m to B[0].Name below therefore leaves n in A.
    B.SetLength(3);
    EXPECT_EQ(B.Length(), 3);
    EXPECT_EQ(A.Length(), 2);
    EXPECT_EQ(B[0].Name, "n") << "a resized copy keeps the items it had";
    B[0].Name = "m";
    EXPECT_EQ(A[0].Name, "n") << "the resized holder has its own array";

    TParamsArray Empty;
    EXPECT_EQ(Empty.Length(), 0);
    EXPECT_EQ(Empty.begin(), Empty.end());
    int Count = 0;
    for (const auto& Item : A)
        Count += Item.Name.empty() ? 0 : 1;
    EXPECT_EQ(Count, 1);
}

TEST(TagTypes, String1HoldsAtMostOneChar) {
    struct Case {
        string1 S;
        std::string_view Expected;
    };
    // A null pointer of type const char*, which string1 has to take as empty rather than read
    // through.
    const char* Null = nullptr;
    const std::vector<Case> Cases = {
        {string1(), ""},
        {string1('q'), "q"},
        {string1("\"x"), "\""},
        {string1(std::string("'long")), "'"},
        {string1(std::string_view("ab", 1)), "a"},
        {string1(""), ""},
        {string1(Null), ""},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(std::string_view(C.S), C.Expected);
        EXPECT_EQ(C.S.empty(), C.Expected.empty());
    }
    string1 Q;
    Q = std::string("xyz");
    EXPECT_EQ(Q.str(), "x");
    Q = "";
    EXPECT_TRUE(Q.empty());
}

// ---- SetParamValue -----------------------------------------------------------------------------

namespace {

// The value a reader of HTML takes from the written one: the two entities SetParamValue writes.
std::string DecodeQuoteEntities(std::string S) {
    // Each match is replaced by one character and the search starts again; the text gets shorter
    // every time, so the loop ends. Text such as &amp;quot; contains neither entity and passes
    // unchanged.
    for (const auto& [Entity, Char] :
         {std::pair<std::string, char>{"&quot;", '"'}, {"&#39;", '\''}})
        for (std::size_t At; (At = S.find(Entity)) != std::string::npos;)
            S.replace(At, Entity.size(), 1, Char);
    return S;
}

} // namespace

TEST(SetParamValue, QuotesWhatABareValueCannotHoldAndEncodesOnlyTheQuote) {
    struct Case {
        string1 QuoteBefore;
        std::string Value;
        std::string QuoteAfter, Written; // Item.Quote and Item.Value afterwards
    };
    // The value say "hi" it's shows the choice. With a double quote in the item it is written say
    // &quot;hi&quot; it's, with a single one say "hi" it&#39;s: the quote character in use is
    // encoded and the other is left alone. A bare item gets double quotes when its value needs
    // them, and an empty value does.
    const std::vector<Case> Cases = {
        {"", "b.gif", "", "b.gif"},
        {"", "a&amp;b/c?d", "", "a&amp;b/c?d"}, // raw HTML: nothing encoded
        {"", "", "\"", ""},
        {"", "a b", "\"", "a b"},
        {"", "a\tb", "\"", "a\tb"},
        {"", "a\fb", "\"", "a\fb"},
        {"", "a\x01", "\"", "a\x01"},
        {"", "a\0b"s, "\"", "a\0b"s},
        {"", "x=1", "\"", "x=1"},
        {"", "a<b", "\"", "a<b"},
        {"", "a>b", "\"", "a>b"},
        {"", "`x`", "\"", "`x`"},
        {"", "it's", "\"", "it's"},
        {"", "say \"hi\"", "\"", "say &quot;hi&quot;"},
        {"\"", "say \"hi\" it's", "\"", "say &quot;hi&quot; it's"},
        {"'", "say \"hi\" it's", "'", "say \"hi\" it&#39;s"},
        {"'", "plain", "'", "plain"},
        {"\"", "", "\"", ""},
        {"x", "a b", "\"", "a b"}, // a quote of another kind counts as none
        {"x", "ab", "", "ab"},
    };
    for (const auto& C : Cases) {
        // The item starts with the value old, so a SetParamValue that left it alone would fail the
        // comparison below.
        HTMLParser::TParamsArrayItem Item{"n", "old", C.QuoteBefore};
        HTMLParser::SetParamValue(Item, C.Value);
        EXPECT_EQ(Item.Quote.str(), C.QuoteAfter) << C.Value;
        EXPECT_EQ(Item.Value, C.Written) << C.Value;
        EXPECT_EQ(Item.Name, "n");
    }
}

// The raw value the pass reads back is the given value with the rebuilt parameter's one quote
// character written as its entity and nothing else changed: values that hold entities, a CR or
// text that only looks encoded come back byte for byte, so the pass neither decodes nor encodes
// twice; so too when the pass keeps the tag's source and writes only the changed item anew. Under
// the simple syntax values with a ">" are left out, as below.
TEST(SetParamValue, RawValueReadBackIsTheValueWithItsQuoteAsAnEntity) {
    const std::string Values[] = {"x&amp;y",     "&quot;", "it&#39;s", "a&b",    "say \"hi\" it's",
                                  "&#x6a;s:",    "a\r\nb", "a\rb",     "a\nb",   "&amp;quot;",
                                  "caf\xc3\xa9", "",       "plain",    "a>b&gt;"};
    auto WithEntity = [](const std::string& V, const std::string& Quote) {
        if (Quote.empty())
            return V;
        const std::string Entity = Quote == "\"" ? "&quot;" : "&#39;";
        std::string Out;
        for (char C : V)
            Out += C == Quote[0] ? Entity : std::string(1, C);
        return Out;
    };
    // The value is set through OnHTMLTag, alone or after an OnTag handler that changes nothing.
    const auto Ways = quillkit::test::TWays().Events(
        {quillkit::test::TEvent::OnHTMLTag, quillkit::test::TEvent::Both});
    quillkit::test::RunEveryWay(Ways, [&](const quillkit::test::TWay& Way) {
        const auto Syntax = Way.Syntax;
        for (const char* Quote : {"", "\"", "'"}) {
            for (const std::string& V : Values) {
                if (Syntax == HTMLParser::tsSimple && V.find('>') != std::string::npos)
                    continue;
                THTMLParser Writer;
                Way.Prepare(Writer, [&](vcl::TObject*, const std::string&, TParamsArray P) {
                    P[0].Quote = Quote;
                    HTMLParser::SetParamValue(P[0], V);
                });
                const std::string Rebuilt = Way.Parse(Writer, "<x a=1 b=2>");
                THTMLParser Reader;
                Reader.SetTagSyntax(Syntax);
                std::vector<HTMLParser::TParamsArrayItem> Seen;
                Reader.SetOnHTMLTag([&](vcl::TObject*, const std::string&, TParamsArray P) {
                    Seen.assign(P.begin(), P.end());
                });
                Reader.ParseString(Rebuilt);
                ASSERT_EQ(Seen.size(), 2u) << Rebuilt;
                // A quoted item keeps its quote (an empty value is written as the name alone);
                // a bare one stays bare or gets double quotes.
                const std::string Got = Seen[0].Quote.str();
                if (*Quote && !V.empty())
                    EXPECT_EQ(Got, Quote) << Rebuilt;
                else
                    EXPECT_TRUE(Got.empty() || Got == "\"") << Rebuilt;
                EXPECT_EQ(Seen[0].Value, WithEntity(V, Got)) << Rebuilt;
                EXPECT_EQ(Seen[1].Value, "2") << Rebuilt;
            }
        }
    });
}

// Whatever the value, the rebuilt tag reads back under either syntax as the same parameters, the
// one set holding exactly the value (once its quote entities are read as a browser reads them).
// The simple syntax ends a tag at any ">", so values with one are left to tsHTML.
TEST(SetParamValue, RebuiltTagReadsBackAsTheValue) {
    const std::string Values[] = {"b.gif",       "",       "a b", "\"", "'",   "\"'",
                                  "x=\"1\" y=2", "a\r\nb", "=",   "<b", "`",   " lead",
                                  "trail\t ",    "a\0b"s,  "a>b", ">",  "\f/>"};
    const auto Ways = quillkit::test::TWays().KeepSource(false).Events(
        {quillkit::test::TEvent::OnHTMLTag, quillkit::test::TEvent::Both});
    quillkit::test::RunEveryWay(Ways, [&](const quillkit::test::TWay& Way) {
        const auto Syntax = Way.Syntax;
        for (const char* Quote : {"", "\"", "'"}) {
            for (const std::string& V : Values) {
                if (Syntax == HTMLParser::tsSimple && V.find('>') != std::string::npos)
                    continue;
                THTMLParser Writer;
                Way.Prepare(Writer, [&](vcl::TObject*, const std::string&, TParamsArray P) {
                    P[0].Quote = Quote;
                    HTMLParser::SetParamValue(P[0], V);
                });
                const std::string Rebuilt = Way.Parse(Writer, "<x a=1 b=2>");
                THTMLParser Reader;
                Reader.SetTagSyntax(Syntax);
                std::vector<HTMLParser::TParamsArrayItem> Seen;
                Reader.SetOnHTMLTag([&](vcl::TObject*, const std::string&, TParamsArray P) {
                    Seen.assign(P.begin(), P.end());
                });
                EXPECT_EQ(Reader.ParseString(Rebuilt), Rebuilt);
                ASSERT_EQ(Seen.size(), 2u) << Rebuilt;
                EXPECT_EQ(Seen[0].Name, "a") << Rebuilt;
                EXPECT_EQ(DecodeQuoteEntities(Seen[0].Value), V) << Rebuilt;
                EXPECT_EQ(Seen[1].Name, "b") << Rebuilt;
                EXPECT_EQ(Seen[1].Value, "2") << Rebuilt;
            }
        }
    });
}
