// TParamsArray's Delete and Insert: they change the one array that every holder shares, so a
// handler that drops or adds a parameter changes the rebuilt tag, unlike SetLength.
#include "EveryWay.h"
#include "HTMLParser.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using HTMLParser::TParamsArrayItem;

namespace {

std::string Names(const TParamsArray& A) {
    std::string S;
    for (const TParamsArrayItem& I : A)
        S += (S.empty() ? "" : ",") + I.Name + (I.Value.empty() ? "" : "=" + I.Value);
    return S;
}

std::string Rewrite(const std::string& In, std::function<void(TParamsArray&)> Edit) {
    THTMLParser Parser;
    Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string&, TParamsArray P) { Edit(P); });
    return Parser.ParseString(In);
}

// The tag rebuilt from the array OnHTMLTag edits, alone or after an OnTag handler that changes
// nothing.
quillkit::test::TWays RebuiltWays() {
    return quillkit::test::TWays().KeepSource(false).Events(
        {quillkit::test::TEvent::OnHTMLTag, quillkit::test::TEvent::Both});
}

} // namespace

TEST(ParamsArray, HandlerEditsReachTheRebuiltTag) {
    struct Case {
        const char* In;
        std::function<void(TParamsArray&)> Edit;
        const char* Out;
    };
    auto DropNamed = [](const char* Name) {
        return [Name](TParamsArray& P) {
            for (int I = P.Length() - 1; I >= 0; --I)
                if (P[I].Name == Name)
                    P.Delete(I);
        };
    };
    const TParamsArrayItem Clear{"clear", "all", '"'};
    const std::vector<Case> Cases = {
        {R"(<A STYLE="x" HREF="y" ID=z>)", DropNamed("style"), R"(<A href="y" id=z>)"},
        {R"(<A STYLE="x" HREF="y" ID=z>)", DropNamed("id"), R"(<A style="x" href="y">)"},
        {"<td a b c>",
         [](TParamsArray& P) {
             P.Delete(1);
             P.Delete(1);
             P.Delete(0);
         },
         "<TD>"},
        {"<br>", [&](TParamsArray& P) { P.Insert(0, Clear); }, R"(<BR clear="all">)"},
        {"<p a=1 b=2>", [&](TParamsArray& P) { P.Insert(1, Clear); }, R"(<P a=1 clear="all" b=2>)"},
        {"<p a=1 b=2>", [&](TParamsArray& P) { P.Insert(P.Length(), Clear); },
         R"(<P a=1 b=2 clear="all">)"},
        // An item of the array itself, inserted before itself: the copy is taken first.
        {"<p a=1 b=2>", [](TParamsArray& P) { P.Insert(0, P[1]); }, "<P b=2 a=1 b=2>"},
        // Grown by Insert, then shrunk by Delete, then grown again.
        {"<p a=1>",
         [&](TParamsArray& P) {
             for (int I = 0; I < 20; ++I)
                 P.Insert(0, Clear);
             for (int I = 0; I < 20; ++I)
                 P.Delete(1);
             P.Insert(1, {"z", "", {}});
         },
         R"(<P clear="all" z>)"},
    };
    // Both passes hand the handler the array they rebuild the tag from, also after an OnTag
    // handler that changes nothing.
    for (const Case& C : Cases)
        quillkit::test::RunEveryWay(RebuiltWays(), [&](const quillkit::test::TWay& Way) {
            THTMLParser Parser;
            Way.Prepare(Parser,
                        [&](vcl::TObject*, const std::string&, TParamsArray P) { C.Edit(P); });
            EXPECT_EQ(Way.Parse(Parser, C.In), C.Out) << C.In;
        });
}

// The pitfall the header warns about: shifting the items down and then shortening through
// SetLength leaves the parser's array at its old length, with the last item twice.
TEST(ParamsArray, ShiftThenSetLengthDuplicatesTheLastItem) {
    const std::string Out = Rewrite("<p a=1 b=2 c=3>", [](TParamsArray& P) {
        for (int I = 0; I + 1 < P.Length(); ++I)
            P[I] = P[I + 1];
        P.SetLength(P.Length() - 1);
        EXPECT_EQ(Names(P), "b=2,c=3");
    });
    EXPECT_EQ(Out, "<P b=2 c=3 c=3>");
}

TEST(ParamsArray, EveryHolderSeesDeleteAndInsertButNotSetLength) {
    TParamsArray A(3);
    A[0].Name = "a";
    A[1].Name = "b";
    A[2].Name = "c";
    const TParamsArray B = A;
    A.Delete(0);
    EXPECT_EQ(Names(B), "b,c");
    A.Insert(2, {"d", "4", {}});
    EXPECT_EQ(Names(B), "b,c,d=4");
    TParamsArray C = B;
    C.SetLength(1);
    C.Insert(0, {"x", "", {}});
    EXPECT_EQ(Names(C), "x,b");
    EXPECT_EQ(Names(A), "b,c,d=4");
    // A holder that outlives the others keeps the items.
    TParamsArray Kept = A;
    A = TParamsArray();
    EXPECT_EQ(Names(Kept), "b,c,d=4");
}

TEST(ParamsArray, IndexOutsideTheArrayRaisesAndChangesNothing) {
    TParamsArray A(2);
    A[0].Name = "a";
    A[1].Name = "b";
    EXPECT_THROW_MSG(A.Delete(2), std::out_of_range, "TParamsArray::Delete: index 2 outside 0..1");
    EXPECT_THROW_MSG(A.Delete(-1), std::out_of_range,
                     "TParamsArray::Delete: index -1 outside 0..1");
    EXPECT_THROW_MSG(A.Insert(3, {}), std::out_of_range,
                     "TParamsArray::Insert: index 3 outside 0..2");
    EXPECT_THROW_MSG(A.Insert(-1, {}), std::out_of_range,
                     "TParamsArray::Insert: index -1 outside 0..2");
    EXPECT_EQ(Names(A), "a,b");
    TParamsArray Empty;
    EXPECT_THROW_MSG(Empty.Delete(0), std::out_of_range,
                     "TParamsArray::Delete: index 0 outside 0..-1");
    Empty.Insert(0, {"n", "", {}});
    EXPECT_EQ(Names(Empty), "n");
}

// Tags without parameters: whatever a handler did to an earlier one's array (kept it, filled it),
// each tag starts from an empty array of its own.
TEST(ParamsArray, EachTagWithoutParametersStartsEmpty) {
    quillkit::test::RunEveryWay(RebuiltWays(), [](const quillkit::test::TWay& Way) {
        THTMLParser Parser;
        std::vector<TParamsArray> Kept;
        std::vector<int> Seen;
        int Tag = 0;
        Way.Prepare(Parser, [&](vcl::TObject*, const std::string&, TParamsArray P) {
            Seen.push_back(P.Length());
            if (Tag % 3 == 0)
                P.Insert(0, {"n" + std::to_string(Tag), "", {}});
            if (Tag % 3 == 1)
                Kept.push_back(P);
            ++Tag;
        });
        EXPECT_EQ(Way.Parse(Parser, "<a><b><c><d><e><f>"), "<A n0><B><C><D n3><E><F>");
        EXPECT_EQ(Seen, std::vector<int>(6, 0));
        for (const TParamsArray& P : Kept)
            EXPECT_EQ(P.Length(), 0);
    });
}

TEST(ParamsArray, ALengthNoBlockCanHoldIsRefused) {
    // The size of the block would wrap around: nothing may be allocated or constructed.
    for (std::size_t Length : {SIZE_MAX, SIZE_MAX / sizeof(TParamsArrayItem) + 2}) {
        SCOPED_TRACE(Length);
        EXPECT_THROW_MSG(TParamsArray A(Length), std::length_error,
                         "TParamsArray: " + std::to_string(Length) +
                             " items are more than one array can hold");
    }
}
