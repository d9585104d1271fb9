// KeepSource: a rewrite changes only the bytes of what a handler changed, under both tag syntaxes,
// whole and in one-byte reads; and MaxTagLength, which bounds the bytes of one tag.
#include "EveryWay.h"
#include "ExpectThrow.h"
#include "HTMLParser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using HTMLParser::TParamsArray;
using HTMLParser::TParamsArrayItem;
using quillkit::test::RunEveryWay;
using quillkit::test::TEvent;
using quillkit::test::TWay;
using quillkit::test::TWays;

using TEdit = std::function<void(const std::string& Tag, TParamsArray& Items)>;

// The comparison is exact, so callers pass names as the handler sees them after conversion: "src"
// finds an item written Src. Of duplicates the first is returned, and -1 means none.
int Find(const TParamsArray& Items, const std::string& Name) {
    for (int I = 0; I < Items.Length(); ++I)
        if (Items[I].Name == Name)
            return I;
    return -1;
}

// The edits of the table, each on the first tag that has what it needs.
TEdit SetValue(std::string Name, std::string Value) {
    // Captured by value, because the parameters are gone by the time the handler runs. Only Value
    // changes and Quote is left alone, so the new text goes inside the old quotes, or stays bare.
    return [=](const std::string&, TParamsArray& Items) {
        if (int I = Find(Items, Name); I >= 0)
            Items[I].Value = Value;
    };
}
TEdit SetSafely(std::string Name, std::string Value) {
    // Unlike SetValue, this goes through SetParamValue, which may change the quote to suit the
    // value: title=x set to "a b" comes out as title="a b".
    return [=](const std::string&, TParamsArray& Items) {
        if (int I = Find(Items, Name); I >= 0)
            HTMLParser::SetParamValue(Items[I], Value);
    };
}
TEdit Delete(int Index) {
    return [=](const std::string&, TParamsArray& Items) {
        // The edit runs on each tag of the input, so a tag with too few items is passed over.
        if (Index < Items.Length())
            Items.Delete(Index);
    };
}
TEdit Insert(int Index, TParamsArrayItem Item) {
    // Works on IMG alone, in the converted upper-case spelling, so other tags of an input stay as
    // they are. An Index of -1 stands for the end, worked out from the length at the time of the
    // call.
    return [=](const std::string& Tag, TParamsArray& Items) {
        if (Tag == "IMG")
            Items.Insert(Index < 0 ? Items.Length() : Index, Item);
    };
}
TEdit Then(TEdit First, TEdit Second) {
    // The second edit sees what the first one left. Delete(0) twice therefore removes items 0 and
    // 1 of the source, since the second item has moved to index 0 by then.
    return [=](const std::string& Tag, TParamsArray& Items) {
        First(Tag, Items);
        Second(Tag, Items);
    };
}

// Only is an int so that -1 can stand for both syntaxes. The test casts it to TTagSyntax only when
// it is 0 or more.
struct TCase {
    const char* Name;
    std::string Input;
    TEdit Edit; // empty: no handler at all
    std::string Expected;
    // Only under this syntax, when the syntaxes read the input differently.
    int Only = -1;
};

const TParamsArrayItem Alt{"alt", "x", '"'};

std::vector<TCase> Cases() {
    // Nothing is a real handler, unlike the empty {} of the first case. The parser has to keep the
    // bytes both without a handler and after calling one that leaves the items alone.
    const TEdit Nothing = [](const std::string&, TParamsArray&) {};
    const std::string Odd = "<IMG  src = \"a.gif\"\n  ALT='x' border=0 />text<br/><P\n>"
                            "<a href=\"x\"target=_top>&amp; <!-- c --> <b CLASS=\"\">x</b>";
    // A new value replaces only the old value's bytes, while a new name or quote has the item
    // written afresh. Either way the blanks around it stay. A deleted item takes the blanks before
    // it along: deleting href from <a  href="x"\n   title="t" id=i> leaves <a\n   title="t" id=i>,
    // with the line break that belonged to title.
    return {
        {"no handler, odd spacing, quotes, case and line breaks", Odd, {}, Odd},
        {"a handler that changes nothing", Odd, Nothing, Odd},
        {"a tag cut short by the end", "text <img src=a", Nothing, "text <img src=a"},
        {"a double-quoted value", "<img alt=\"x\"  src=\"a.gif\" >", SetValue("src", "b.png"),
         "<img alt=\"x\"  src=\"b.png\" >"},
        {"a single-quoted value", "<img src='a.gif'\n>", SetValue("src", "b.png"),
         "<img src='b.png'\n>"},
        {"a bare value", "<img src=a.gif width=1>", SetValue("src", "b.png"),
         "<img src=b.png width=1>"},
        {"blanks around the equals sign stay (html syntax)", "<img src = \"a\">",
         SetValue("src", "b"), "<img src = \"b\">", HTMLParser::tsHTML},
        {"a quoted value made empty", "<img alt=\"x\" src=y>", SetValue("alt", ""),
         "<img alt=\"\" src=y>"},
        {"a bare value made empty drops its equals sign", "<img alt=x src=y>", SetValue("alt", ""),
         "<img alt src=y>"},
        {"a quote change rebuilds the item", "<a title=x  href=y>", SetSafely("title", "a b"),
         "<a title=\"a b\"  href=y>"},
        {"a value for a bare name", "<input checked  name=a>", SetSafely("checked", "yes"),
         "<input checked=yes  name=a>"},
        {"a name change rebuilds the item", "<a HREF='x' id=1>",
         [](const std::string&, TParamsArray& Items) { Items[0].Name = "src"; },
         "<a src='x' id=1>"},
        {"delete the first item", "<a  href=\"x\"\n   title=\"t\" id=i>", Delete(0),
         "<a\n   title=\"t\" id=i>"},
        {"delete a middle item", "<a href=\"x\"\n   title=\"t\" id=i>", Delete(1),
         "<a href=\"x\" id=i>"},
        {"delete the last item", "<a href=\"x\"\n  id=i\n>", Delete(1), "<a href=\"x\"\n>"},
        {"delete every item", "<a href=x id=i >", Then(Delete(0), Delete(0)), "<a >"},
        {"insert first", "<img src=a>", Insert(0, Alt), "<img alt=\"x\" src=a>"},
        {"insert in the middle", "<img src=a\nwidth=1>", Insert(1, Alt),
         "<img src=a alt=\"x\"\nwidth=1>"},
        {"insert last", "<IMG src=a >", Insert(-1, Alt), "<IMG src=a alt=\"x\" >"},
        {"insert after a trailing slash item", "<img src=a />", Insert(-1, Alt),
         "<img src=a / alt=\"x\">"},
        {"insert into a tag without items", "<img>", Insert(-1, Alt), "<img alt=\"x\">"},
        {"delete, then change a later item", "<a id=1 href=\"x\" title=t>",
         Then(Delete(0), SetValue("title", "u")), "<a href=\"x\" title=u>"},
        {"delete and insert in the same place", "<img a=1 b=2 c=3>",
         Then(Delete(1), Insert(1, Alt)), "<img a=1 alt=\"x\" c=3>"},
        {"a handler that keeps a copy of the array", "<img src=a><img src=b>",
         [Kept = std::make_shared<std::vector<TParamsArray>>()](const std::string&,
                                                                TParamsArray& Items) {
             // The vector sits behind a shared pointer because the lambda's call operator is const
             // and std::function copies the lambda. When the second tag arrives, the items kept
             // from the first are changed, and the output must still show src=a: a tag's bytes are
             // settled once its handler has returned.
             Kept->push_back(Items);
             if (Kept->size() == 2)
                 (*Kept)[0][0].Value = "changed after its tag";
         },
         "<img src=a><img src=b>"},
        {"only the changed tag of many changes", "<p class=a>\n<img src=a.gif>\n<p class=b>",
         SetValue("src", "b.gif"), "<p class=a>\n<img src=b.gif>\n<p class=b>"},
        {"blanks after the < stay (simple syntax)", "<  img   src=a>", SetValue("src", "b"),
         "<  img   src=b>", HTMLParser::tsSimple},
        {"a script block stays (simple syntax)", "<script x=1>if (a<b) c;</script ><b x=1>",
         SetValue("x", "2"), "<script x=1>if (a<b) c;</script ><b x=2>", HTMLParser::tsSimple},
        {"a quoted item keeps its quotes (simple syntax)", "<a \"b c\" d=1>", SetValue("d", "2"),
         "<a \"b c\" d=2>", HTMLParser::tsSimple},
        {"a value holding > (html syntax)", "<a title=\"1 > 0\" href=x>", SetValue("href", "y"),
         "<a title=\"1 > 0\" href=y>", HTMLParser::tsHTML},
        {"raw text stays (html syntax)", "<style a=1>p<b>{}</style><b a=1>", SetValue("a", "2"),
         "<style a=2>p<b>{}</style><b a=2>", HTMLParser::tsHTML},
        {"an end tag keeps its name (html syntax)", "</DIV  x=1 >", SetValue("x", "2"),
         "</DIV  x=2 >", HTMLParser::tsHTML},
    };
}

// The edit goes through OnHTMLTag, alone or after an OnTag handler that changes nothing; a case
// without an edit runs under every set of events, each handler changing nothing.
TEST(KeepSource, WritesOnlyWhatTheHandlerChanged) {
    for (const TCase& Case : Cases()) {
        TWays Ways;
        Ways.KeepSource(true);
        if (Case.Only >= 0)
            Ways.Syntax(static_cast<HTMLParser::TTagSyntax>(Case.Only));
        // The edits work on a TParamsArray, which OnHTMLTag hands out. With OnTag alone they would
        // not run, and the expected output could not come about.
        if (Case.Edit)
            Ways.Events({TEvent::OnHTMLTag, TEvent::Both});
        RunEveryWay(Ways, [&](const TWay& Way) {
            // A new parser for each way, so no setting or handler carries over from the last one.
            HTMLParser::THTMLParser Parser;
            HTMLParser::THTMLTagEvent Edit;
            if (Case.Edit)
                Edit = [&Case](vcl::TObject*, const std::string& Tag, TParamsArray Items) {
                    // Items is the handler's own copy, named so that it can bind to the edit's
                    // reference. Inserts and deletes reach the parser through it just as changed
                    // values do.
                    Case.Edit(Tag, Items);
                };
            Way.Prepare(Parser, Edit);
            EXPECT_EQ(Way.Parse(Parser, Case.Input), Case.Expected) << Case.Name;
        });
    }
}

TEST(KeepSource, EveryEntryPointKeepsSource) {
    const std::string Page = "<IMG  Src='a'  >\n<br/>";
    HTMLParser::THTMLParser Parser;
    Parser.SetKeepSource(true);
    quillkit::test::Recorder Events;
    Parser.SetOnHTMLTag(Events.Handler());
    EXPECT_EQ(Parser.ParseString(Page), Page);
    // The form with an output stream returns no text here, so the result is read from Out.
    vcl::TStringStream In(Page), Out("");
    Parser.ParseStream(In, Out);
    EXPECT_EQ(Out.DataString(), Page);
    // The handler saw the converted names, as without KeepSource.
    EXPECT_EQ(Events.Lines.at(0), "IMG [src|'|a]");
}

TEST(KeepSource, OffByDefaultAndTheRebuildUnchanged) {
    HTMLParser::THTMLParser Parser;
    EXPECT_FALSE(Parser.KeepSource());
    // Without KeepSource the tag is built again: the name is converted to IMG and the two blanks
    // become one.
    EXPECT_EQ(Parser.ParseString("<img  src='a' />"), "<IMG src='a' />");
}

TEST(KeepSource, TagsAcrossRefillsKeepTheirBytes) {
    // A tag over many lines is read across refills of the 4096-byte buffer.
    std::string Tag = "<img src=a";
    // The lines take 10 × 19 + 90 × 21 + 300 × 23 = 8980 bytes. With the 10 bytes before them and
    // the 2 after, the tag has 8992, more than two buffers, so it crosses at least two refills
    // wherever it starts.
    for (int I = 0; I < 400; ++I)
        Tag += "\n  data-" + std::to_string(I) + "=\"value " + std::to_string(I) + "\"";
    Tag += "\n>";
    const std::string Page = quillkit::test::Filler(4000) + Tag + "tail";
    RunEveryWay(TWays().KeepSource(true).Events({TEvent::OnHTMLTag, TEvent::Both}),
                [&](const TWay& Way) {
                    HTMLParser::THTMLParser Parser;
                    Way.Prepare(Parser, [](vcl::TObject*, const std::string&, TParamsArray Items) {
                        // The last item is changed before the first, so the two edits lie at
                        // opposite ends of the tag, with refills in between. Both keep their
                        // quoting: "last" stays in double quotes and b stays bare.
                        Items[Items.Length() - 1].Value = "last";
                        Items[0].Value = "b";
                    });
                    // 1 << 20 is 1048576, far more than the whole page, so no line in it can reach
                    // the limit.
                    Parser.SetMaxLineLength(1 << 20);
                    // The expected text is made from the source by two replacements, 5 and 9 being
                    // the lengths of "src=a" and "value 399". Each other byte therefore has to
                    // come through unchanged.
                    std::string Expected = Page;
                    Expected.replace(Expected.find("src=a"), 5, "src=b");
                    Expected.replace(Expected.find("value 399"), 9, "last");
                    EXPECT_EQ(Way.Parse(Parser, Page), Expected);
                });
}

// ---- Splices that a browser reads as made -------------------------------------------------------

// One edit, made the same through either event: remove the first item of a name, or set it (as
// THTMLTag::Set and the free SetParamValue quote), adding it before the trailing "/" items when
// the tag has none.
struct TSpliceEdit {
    // When Remove is set, Value is not read, and a name that the tag lacks leaves it unchanged.
    bool Remove = false;
    std::string Name, Value;
};

// The items a tag has, as "name=value" lines (a quote is a way of writing, not part of the item).
std::string ItemsOf(const std::string& Tag,
                    const std::vector<std::pair<std::string, std::string>>& Items) {
    // A tag IMG with src=a gives "IMG [src=a]". A name without a value and one with an empty value
    // both give "[m=]", so m and m="" compare as equal.
    std::string S = Tag;
    for (const auto& [Name, Value] : Items)
        S += " [" + Name + "=" + Value + "]";
    return S;
}

// Left is filled during the parse and Output after it. The tests read Output back and compare the
// result with Left.
struct TSpliced {
    std::string Output;
    std::vector<std::string> Left; // the items of each tag as the handler left them
};

// The ways a splice runs: tsHTML with KeepSource, the edits made through one event or the other,
// every way of reading.
TWays SpliceWays() {
    // Splice puts the edits into one handler, chosen by FiresOnTag, so each way here fires one
    // event and not both.
    return TWays()
        .Syntax(HTMLParser::tsHTML)
        .KeepSource(true)
        .Events({TEvent::OnHTMLTag, TEvent::OnTag});
}

TSpliced Splice(const std::string& Input, const std::vector<TSpliceEdit>& Edits, const TWay& Way) {
    HTMLParser::THTMLParser Parser;
    TSpliced R;
    if (Way.FiresOnTag()) {
        // Capturing by reference is enough: the handler runs only inside Way.Parse below, while R
        // and Edits are still alive.
        Way.Prepare(Parser, {}, [&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            for (const TSpliceEdit& Edit : Edits) {
                // Looked up anew for each edit, because an earlier Remove or Set may have moved
                // the items. With Remove set and nothing found, neither branch runs.
                const int I = Tag.Find(Edit.Name);
                if (Edit.Remove && I >= 0)
                    Tag.Remove(I);
                else if (!Edit.Remove)
                    Tag.Set(Edit.Name, Edit.Value);
            }
            std::vector<std::pair<std::string, std::string>> Items;
            for (int J = 0; J < Tag.Count(); ++J)
                Items.emplace_back(Tag.ParamName(J), Tag.ParamValue(J));
            // Taken after all the edits, once for each tag. The names and values are copied into
            // strings, so Left holds no views into the tag when the handler returns.
            R.Left.push_back(ItemsOf(std::string(Tag.Name()), Items));
        });
    } else {
        Way.Prepare(Parser, [&](vcl::TObject*, const std::string& Tag, TParamsArray A) {
            for (const TSpliceEdit& Edit : Edits) {
                // As THTMLTag::Find: the first of that name, ASCII case ignored.
                int I = 0;
                while (I < A.Length() && vcl::LowerCase(A[I].Name) != vcl::LowerCase(Edit.Name))
                    ++I;
                const bool Found = I < A.Length();
                if (Edit.Remove && Found) {
                    A.Delete(I);
                } else if (!Edit.Remove && Found) {
                    HTMLParser::SetParamValue(A[I], Edit.Value);
                } else if (!Edit.Remove) {
                    // Steps back over trailing "/" items so that the new one lands before them.
                    // For <br x="1"//> the items are x, / and /, At goes from 3 to 1, and adding
                    // y=2 gives <br x="1" y=2 //>.
                    int At = A.Length();
                    while (At > 0 && A[At - 1].Name == "/" && A[At - 1].Value.empty())
                        --At;
                    // Starts without a quote and leaves the choice to SetParamValue, so 2 stays
                    // bare and "a b" gets quotes. The item is complete before Insert takes it.
                    TParamsArrayItem Added{Edit.Name, "", '\0'};
                    HTMLParser::SetParamValue(Added, Edit.Value);
                    A.Insert(At, Added);
                }
            }
            std::vector<std::pair<std::string, std::string>> Items;
            for (const TParamsArrayItem& Item : A)
                Items.emplace_back(Item.Name, Item.Value);
            R.Left.push_back(ItemsOf(Tag, Items));
        });
    }
    R.Output = Way.Parse(Parser, Input);
    return R;
}

// What a browser's tokenizer reads in Output: each tag's name and items.
std::vector<std::string> ReadBack(const std::string& Output) {
    // A plain parser under tsHTML, without the edits or KeepSource. Only its events matter, and
    // the text that ParseString returns is dropped.
    HTMLParser::THTMLParser Parser;
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    std::vector<std::string> Read;
    Parser.SetOnHTMLTag([&Read](vcl::TObject*, const std::string& Tag, TParamsArray A) {
        std::vector<std::pair<std::string, std::string>> Items;
        for (const TParamsArrayItem& Item : A)
            Items.emplace_back(Item.Name, Item.Value);
        Read.push_back(ItemsOf(Tag, Items));
    });
    Parser.ParseString(Output);
    return Read;
}

TEST(KeepSource, SplicesReadBackAsTheItemsTheHandlerLeft) {
    // One edit for one input, with the exact bytes it must give through both events.
    struct TSpliceCase {
        const char* Name;
        std::string Input;
        TSpliceEdit Edit;
        std::string Expected;
    };
    const TSpliceEdit RemoveOnclick{true, "onclick", ""};
    // The blank that stays after a removal keeps names apart: taking onclick out of <s
    // onclick="a"vg> without it would give <svg>, another element. In <p m d=1 =f>, removing d
    // would leave m =f, which reads as m with the value f, so m is written as m="". This table
    // hides the function Cases above.
    const TSpliceCase Cases[] = {
        // Removing an item leaves a blank between the tag name and the next item, and between
        // two items, where only the removed one stood between them.
        {"a removed item between the name and a name", "<s onclick=\"a\"vg><style>x</style>",
         RemoveOnclick, "<s vg><style>x</style>"},
        {"a removed item between two items", "<a x=\"1\"y=\"2\">", {true, "x", ""}, "<a y=\"2\">"},
        {"the blank a removed item took is the source's",
         "<a\fx=\"1\"y=2>",
         {true, "x", ""},
         "<a\fy=2>"},
        {"a removed item between CR LF", "<a\r\nx='1'y=2>", {true, "x", ""}, "<a\r\ny=2>"},
        {"a removed item after a quote holding >", "<a t=\"1>2\"z=1 onclick=f>", RemoveOnclick,
         "<a t=\"1>2\"z=1>"},
        {"a name after a valueless name, the item between removed",
         "<p m d=1 =f>",
         {true, "d", ""},
         "<p m=\"\" =f>"},
        {"a name of = after the tag name", "<p d=1 =f>", {true, "d", ""}, "<p =f>"},
        {"a removed slash between the name and an item", "<a/b>", {true, "/", ""}, "<a b>"},
        {"a removed slash between two names", "<a x/y>", {true, "/", ""}, "<a x y>"},
        {"a removed slash between a name and a slash", "<a x//>", {true, "/", ""}, "<a x/>"},
        {"a removed item before a slash", "<s onclick=\"a\"/vg>", RemoveOnclick, "<s/vg>"},
        // A "/" that an item after it kept from closing the tag stays apart from the ">".
        {"the item after a slash removed",
         "<svg a /b><circle/>",
         {true, "b", ""},
         "<svg a / ><circle/>"},
        {"the item right after a slash removed", "<svg a/b>", {true, "b", ""}, "<svg a/ >"},
        {"the item after a slash and a blank removed", "<svg/\tb\t>", {true, "b", ""}, "<svg/\t>"},
        {"the item after a slash removed, blanks after it",
         "<svg a/ b\n>",
         {true, "b", ""},
         "<svg a/\n>"},
        {"the first of duplicates removed", "<a x=1 x=2>", {true, "x", ""}, "<a x=2>"},
        {"a removed end tag item", "</a x=\"1\"y>", {true, "x", ""}, "</a y>"},
        // A value written bare before a "/" is kept apart from it.
        {"a bare name given a bare value before a slash",
         "<svg x/>",
         {false, "x", "v"},
         "<svg x=v />"},
        {"an item added before a slash after a quote",
         "<img src=\"a.gif\"/>",
         {false, "loading", "lazy"},
         "<img src=\"a.gif\" loading=lazy />"},
        {"a bare item added before slashes",
         "<br x=\"1\"//>",
         {false, "y", "2"},
         "<br x=\"1\" y=2 //>"},
        {"a quoted value before a slash",
         "<svg x=\"1\"/>",
         {false, "x", "v w"},
         "<svg x=\"v w\"/>"},
        {"a bare value that holds a slash", "<a x=`a`/>", {false, "x", "b/"}, "<a x=b/>"},
        // An item added after a valueless "x=" does not become its value.
        {"added after x= before >",
         "<a href=\"h\" x=>",
         {false, "rel", "noopener"},
         "<a href=\"h\" x=\"\" rel=noopener>"},
        {"added after x= and a blank",
         "<iframe src=\"s\" x= >",
         {false, "sandbox", ""},
         "<iframe src=\"s\" x= \"\" sandbox>"},
        {"added after x= and CR", "<a x=\r>", {false, "rel", "a b"}, "<a x=\r\"\" rel=\"a b\">"},
        // What needs nothing stays as it was.
        {"a removed item between blanks", "<a x=1\n y=2\n z=3>", {true, "y", ""}, "<a x=1\n z=3>"},
        {"a value set in place before a name", "<a x=\"1\"y>", {false, "x", "2"}, "<a x=\"2\"y>"},
        {"an item added after a name", "<a x>", {false, "y", "1"}, "<a x y=1>"},
    };
    // Additions need the same care. In <svg x/>, x=v directly before the slash would read as the
    // value v/, hence x=v />. In <a href="h" x=>, the x= would take rel=noopener as its value,
    // hence x="" before it.
    for (const TSpliceCase& Case : Cases)
        RunEveryWay(SpliceWays(), [&](const TWay& Way) {
            const TSpliced R = Splice(Case.Input, {Case.Edit}, Way);
            EXPECT_EQ(R.Output, Case.Expected) << Case.Name;
            // Expected fixes the bytes and this check fixes their meaning. An output could match a
            // wrong expectation in the table, but then it would not read back as the items the
            // handler left.
            EXPECT_EQ(ReadBack(R.Output), R.Left) << Case.Name;
        });
}

// Random tags of every shape a splice meets, random edits through both events: the output reads
// back with the items the handler left, and both events write the same bytes.
TEST(KeepSource, RandomSplicesReadBackAsTheItemsTheHandlerLeft) {
    // "/p" makes an end tag, so items on end tags are covered too.
    const char* const Names[] = {"a", "svg", "img", "/p"};
    // Pieces may run together when the gap is empty: a and b=1 give the one item ab=1. That does
    // no harm, because the items compared are those the parser found, not this list.
    const char* const Pieces[] = {
        "a",   "b=1",     "c=\"x y\"", "d='>'", "e=",    "=f",   "/",      "g=`h`",
        "`i`", "k=\"1\"", "A=2",       "l='r'", "m = n", "o=p/", "q=\"\"", "b=3",
    };
    // The empty gap is listed twice, so that two in nine picks leave items touching, where a
    // splice has to supply a blank.
    const char* const Gaps[] = {"", "", " ", "  ", "\r", "\r\n", "\f", "\t", "\n "};
    const char* const EditNames[] = {"a", "b", "c", "e", "=f", "/", "g", "k", "rel", "o"};
    const char* const Values[] = {"v", "a b", "", "x/", "1", "'\"", "=", "`"};
    // The fixed seed gives one build the same tags on each run, so a failure can be repeated. The
    // distribution may draw differently with another standard library.
    std::mt19937 Random(20261229);
    const auto Pick = [&Random](const auto& From) {
        // The bounds are inclusive, hence the - 1. Taking From by reference keeps it an array,
        // without which std::size would not work.
        return From[std::uniform_int_distribution<std::size_t>(0, std::size(From) - 1)(Random)];
    };
    for (int Round = 0; Round < 1500; ++Round) {
        std::string Tag = std::string("<") + Pick(Names);
        // N is drawn once, in the initialiser, and lies between 0 and 5. Drawing it in the
        // condition would change the bound on each turn.
        for (int I = 0, N = static_cast<int>(Random() % 6); I < N; ++I)
            Tag += std::string(Pick(Gaps)) + Pick(Pieces);
        Tag += std::string(Pick(Gaps)) + (Random() % 3 == 0 ? "/>" : ">");
        std::vector<TSpliceEdit> Edits;
        std::string Described;
        for (int I = 0, N = 1 + static_cast<int>(Random() % 3); I < N; ++I) {
            // Initialisers in braces are evaluated from left to right, so the three draws come in
            // a fixed order.
            TSpliceEdit Edit{Random() % 2 == 0, Pick(EditNames), Pick(Values)};
            // A "/" holds no value that a browser could read back.
            Edit.Remove = Edit.Remove || Edit.Name == "/";
            Described += (Edit.Remove ? " -" : " +") + Edit.Name + "=" + Edit.Value;
            Edits.push_back(Edit);
        }
        const std::string Input = "x" + Tag + "y";
        // The output of the first way becomes the reference for the others, which ties both events
        // and every way of reading to the same bytes.
        std::optional<std::string> First;
        RunEveryWay(SpliceWays(), [&](const TWay& Way) {
            const TSpliced R = Splice(Input, Edits, Way);
            const std::string Where =
                "\"" + Input + "\"" + Described + ", wrote \"" + R.Output + "\"";
            // Read back first, so that a splice with a changed meaning is reported as such before
            // any difference between ways. Where carries the input, the edits and the output,
            // without which a random failure could not be traced.
            ASSERT_EQ(ReadBack(R.Output), R.Left) << Where;
            if (!First)
                First = R.Output;
            ASSERT_EQ(R.Output, *First) << Where;
        });
        // ASSERT_EQ leaves only the lambda, so the rounds have to be stopped here. Otherwise one
        // fault could be reported hundreds of times.
        if (HasFailure())
            return;
    }
}

// ---- MaxTagLength -------------------------------------------------------------------------------

TEST(MaxTagLength, RefusesALongerTagNamingItsLine) {
    struct TLimitCase {
        std::string Input;
        std::int32_t Limit;
        std::int64_t Line; // 0: passes
    };
    // 2 + 20000 + 1 + 3000 + 1 = 23004 bytes, with a line break inside, so the tag is longer than
    // several 4096-byte reads and ends on a later line than it starts.
    const std::string Long = "<a" + std::string(20000, ' ') + "\n" + std::string(3000, 'x') + ">";
    const TLimitCase Cases[] = {
        {"<a b=1>", 7, 0},          {"<a b=1>", 6, 1},
        {"x\ny\n<a\nb=1\n>", 5, 3}, {"x\n" + Long, 1000, 2},
        {"x\n" + Long, 0, 0},       {"x\n" + Long, static_cast<std::int32_t>(Long.size()), 0},
    };
    for (const TLimitCase& Case : Cases)
        RunEveryWay(TWays(), [&](const TWay& Way) {
            HTMLParser::THTMLParser Parser;
            Way.Prepare(Parser);
            Parser.SetMaxTagLength(Case.Limit);
            // The first line of Long is over 20000 bytes, so the line limit is raised above the
            // whole input and only MaxTagLength can refuse it.
            Parser.SetMaxLineLength(1 << 20);
            // Only the first 12 bytes go into the trace, since Long would fill the report.
            SCOPED_TRACE(Case.Input.substr(0, 12) + ", limit " + std::to_string(Case.Limit));
            if (Case.Line == 0) {
                EXPECT_NO_THROW(Way.Parse(Parser, Case.Input));
                // Leaves the lambda only; the remaining ways still run.
                return;
            }
            EXPECT_THROW_CHECK(
                Way.Parse(Parser, Case.Input), vcl::EParserError, [&](const vcl::EParserError& E) {
                    // The line is checked twice, in the message and in the exception's own Line,
                    // so the two cannot drift apart.
                    EXPECT_EQ(E.Message(), quillkit::test::TagTooLongMessage(Case.Line));
                    EXPECT_EQ(E.Line(), Case.Line);
                });
        });
}

TEST(MaxTagLength, ScriptContentIsNoTag) {
    // Under the simple syntax the tags inside a script block pass unchanged: its text is not
    // counted as the length of the tag that opened it.
    const std::string Page = "<script>" + quillkit::test::Filler(10000) + "</script><b>";
    HTMLParser::THTMLParser Parser;
    // 9 is the length of </script>, the longest tag of the page. Counting even a little of the
    // text between the tags towards <script>, which has 8 bytes, would pass the limit and throw.
    Parser.SetMaxTagLength(9);
    EXPECT_NO_THROW(Parser.ParseString(Page));
}

TEST(MaxTagLength, RefusesANegativeValue) {
    HTMLParser::THTMLParser Parser;
    EXPECT_THROW_MSG(Parser.SetMaxTagLength(-1), vcl::Exception,
                     "Invalid MaxTagLength -1: the longest tag must be 0 (no limit) or more bytes");
    // The refused value must leave the old one in place, here the default 0, which means no limit.
    EXPECT_EQ(Parser.MaxTagLength(), 0);
}

} // namespace

// ---- On the saved pages -------------------------------------------------------------------------

namespace {

// Each pair is a page's name and its text. An empty result makes the test below skip rather than
// fail.
std::vector<std::pair<std::string, std::string>> CorpusPages() {
    return quillkit::test::ReadPages(std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages");
}

// The edits of a typical rewrite: a new picture address, no event handlers, a parameter added.
void TypicalEdit(const std::string& Tag, TParamsArray Items) {
    // Runs backwards, because Delete moves the later items down: going forwards, the item after a
    // deleted one would be passed over. rfind with position 0 matches only at the start, so
    // onclick goes and content stays.
    for (int I = Items.Length() - 1; I >= 0; --I)
        if (Items[I].Name.rfind("on", 0) == 0)
            Items.Delete(I);
    if (Tag != "IMG")
        return;
    if (int I = Find(Items, "src"); I >= 0)
        HTMLParser::SetParamValue(Items[I], "/x.gif");
    // Steps before a closing "/" item, so that in <img src=a /> the new parameter goes in front of
    // the slash and the slash still ends the tag.
    int At = Items.Length();
    if (At > 0 && Items[At - 1].Name == "/")
        --At;
    Items.Insert(At, TParamsArrayItem{"loading", "lazy", '"'});
}

} // namespace

TEST(KeepSourceCorpus, NoOpRewritesAreIdenticalAndEditsReadBackAsMade) {
    const auto Pages = CorpusPages();
    if (Pages.empty())
        GTEST_SKIP() << "no corpus at " << QUILLKIT_CORPUS_DIR;
    for (HTMLParser::TTagSyntax Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML}) {
        HTMLParser::THTMLParser Parser;
        Parser.SetKeepSource(true);
        Parser.SetTagSyntax(Syntax);
        // 16 << 20 is 16777216, set high so that saved pages with very long lines are not refused.
        Parser.SetMaxLineLength(16 << 20);
        // Counts matches for one syntax, two for each page: one without a handler and one with a
        // handler that does nothing.
        int Identical = 0;
        for (const auto& [Name, Page] : Pages) {
            SCOPED_TRACE(Name + ", syntax " + std::to_string(Syntax));
            // Clears the handler that the previous page left behind, which recorded into that
            // page's Read.
            Parser.SetOnHTMLTag(nullptr);
            // Adds the comparison as 0 or 1, so a mismatch does not print a whole page into the
            // report.
            Identical += Parser.ParseString(Page) == Page;
            Parser.SetOnHTMLTag([](vcl::TObject*, const std::string&, TParamsArray) {});
            Identical += Parser.ParseString(Page) == Page;
            // What the edited page holds, read back, is what the handler left. (The simple syntax
            // has pages whose tags end inside a quoted value; an item added after such a value
            // reads back as part of it, so that syntax is checked for identity alone.)
            if (Syntax == HTMLParser::tsSimple)
                continue;
            quillkit::test::Recorder Made, Read;
            Parser.SetOnHTMLTag([&Made](vcl::TObject*, const std::string& Tag, TParamsArray A) {
                TypicalEdit(Tag, A);
                // A still shows the edits although TypicalEdit took its array by value, because
                // the copies share their items. The line recorded is thus the tag as edited.
                Made.Lines.push_back(quillkit::test::DescribeTag(Tag, A));
            });
            const std::string Edited = Parser.ParseString(Page);
            Parser.SetOnHTMLTag(Read.Handler());
            // This pass does two jobs: Read records the tags of the edited page, and the page must
            // again come through unchanged.
            EXPECT_EQ(Parser.ParseString(Edited), Edited);
            EXPECT_EQ(Read.Lines.size(), Made.Lines.size());
            // Stops at the shorter list, so a differing number of tags, reported above, does not
            // lead to reading past the end.
            for (std::size_t I = 0; I < std::min(Read.Lines.size(), Made.Lines.size()); ++I)
                if (Read.Lines[I] != Made.Lines[I]) {
                    ADD_FAILURE() << "tag " << I << " reads back as\n  " << Read.Lines[I]
                                  << "\nbut was made as\n  " << Made.Lines[I];
                    // Only the first difference is reported, since one extra or missing tag shifts
                    // all that follow.
                    break;
                }
        }
        EXPECT_EQ(Identical, 2 * static_cast<int>(Pages.size()));
    }
}
