// The pass reuses one block of parameter items from tag to tag. These tests catch a block reused
// while a handler still holds it, and items of an earlier tag leaking into a later one.
#include "HTMLParser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using quillkit::test::DescribeTag;
using quillkit::test::Recorder;

// Tags of falling, rising and zero parameter counts, so that a reused block is larger, smaller
// and absent in turn; values long enough to live on the heap.
const std::string Document = "<a href=\"first-value-on-the-heap.htm\" target=_top class='c'>"
                             "<img src=x.gif>"
                             "<br>"
                             "<td a=1 b=\"2\" c='3' d=four e>"
                             "<p x=\"second-value-on-the-heap.htm\">";

TEST(ParamsReuse, ArraysKeptByTheHandlerKeepTheirItems) {
    // Each case keeps the arrays of the tags it names; the arrays must afterwards describe exactly
    // their own tags, with the handler's edits, whatever the pass did with later tags.
    const std::vector<std::vector<int>> Kept = {{0, 1, 2, 3, 4}, {0}, {1, 3}, {3}, {4}};
    Recorder Expected;
    {
        THTMLParser Parser;
        Parser.SetOnHTMLTag([&Expected](vcl::TObject* S, const std::string& N, TParamsArray P) {
            if (P.Length() > 0)
                P[0].Value = "edited-" + N;
            Expected.Handler()(S, N, P);
        });
        Parser.ParseString(Document);
    }
    ASSERT_EQ(Expected.Lines.size(), 5u);
    for (const auto& Keep : Kept) {
        THTMLParser Parser;
        std::vector<std::pair<std::string, TParamsArray>> Held;
        int Tag = 0;
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Name, TParamsArray Params) {
            if (Params.Length() > 0)
                Params[0].Value = "edited-" + Name;
            for (int K : Keep)
                if (K == Tag)
                    Held.emplace_back(Name, Params);
            ++Tag;
        });
        const std::string Out = Parser.ParseString(Document);
        EXPECT_NE(Out.find("<P x=\"edited-P\">"), std::string::npos) << Out;
        ASSERT_EQ(Held.size(), Keep.size());
        for (std::size_t I = 0; I < Keep.size(); ++I)
            EXPECT_EQ(DescribeTag(Held[I].first, Held[I].second),
                      Expected.Lines[static_cast<std::size_t>(Keep[I])])
                << "tag " << Keep[I];
    }
}

TEST(ParamsReuse, LaterTagsSeeOnlyTheirOwnItems) {
    // A handler that rewrites every field of every item: a later tag with fewer items, or with
    // items lacking a value or a quote, must not show what the earlier tag was left with.
    THTMLParser Parser;
    Recorder Seen;
    Parser.SetOnHTMLTag([&Seen](vcl::TObject* S, const std::string& N, TParamsArray P) {
        Seen.Handler()(S, N, P);
        for (auto& Item : P) {
            Item.Name = "left-over-name-from-an-earlier-tag";
            Item.Value = "left-over-value-from-an-earlier-tag";
            Item.Quote = '\'';
        }
    });
    const std::string Out = Parser.ParseString("<x a=\"1\" b='2' c=3><y d e=><z f=\"\"><w>");
    EXPECT_EQ(Seen.Lines, (std::vector<std::string>{"X [a|\"|1] [b|'|2] [c||3]", "Y [d||] [e||]",
                                                    "Z [f|\"|]", "W"}));
    const std::string Left = " left-over-name-from-an-earlier-tag='left-over-value-from-an-"
                             "earlier-tag'";
    EXPECT_EQ(Out, "<X" + Left + Left + Left + "><Y" + Left + Left + "><Z" + Left + "><W>");
}

} // namespace

namespace {

TEST(ParamsReuse, InsertAndDeleteByTheHandlerReachOnlyTheirOwnTag) {
    // A handler that grows some arrays past the pass's block (Insert) and shrinks others (Delete):
    // each rebuilt tag shows its own edit, and the next tag starts from its own items only.
    THTMLParser Parser;
    Recorder Seen;
    int Tag = 0;
    Parser.SetOnHTMLTag([&](vcl::TObject* S, const std::string& N, TParamsArray P) {
        Seen.Handler()(S, N, P);
        if (Tag % 2 == 0)
            P.Insert(P.Length(), {"added", std::to_string(Tag), '"'});
        else if (P.Length() > 0)
            P.Delete(0);
        ++Tag;
    });
    const std::string Out = Parser.ParseString("<a x=1 y=2><b z=3><c><d w=4 v=5><e>");
    EXPECT_EQ(Seen.Lines, (std::vector<std::string>{"A [x||1] [y||2]", "B [z||3]", "C",
                                                    "D [w||4] [v||5]", "E"}));
    EXPECT_EQ(Out, "<A x=1 y=2 added=\"0\"><B><C added=\"2\"><D v=5><E added=\"4\">");
}

} // namespace
