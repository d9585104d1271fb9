// Faults found by an adversarial review of the parser, each pinned by the shape that showed it:
// handlers with state, handlers that replace themselves, and file names that are not what they
// seem.
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using Log = std::vector<std::string>;

namespace {

// Numbers the pictures of a document through a member: its state must advance from tag to tag,
// and it logs every copy made of it, so a pass that copies the handler per tag shows.
struct NumberingFunctor {
    Log* Events;
    int Count = 0;
    std::vector<int> Table = std::vector<int>(1000, 7); // something that costs to copy

    NumberingFunctor(Log& L) : Events(&L) {}
    NumberingFunctor(const NumberingFunctor& Other)
        : Events(Other.Events), Count(Other.Count), Table(Other.Table) {
        Events->push_back("copied");
    }
    NumberingFunctor(NumberingFunctor&&) noexcept = default;

    void operator()(vcl::TObject*, const std::string& Tag, TParamsArray Params) {
        if (Tag == "IMG" && Params.Length() > 0)
            Params[0].Value = "img" + std::to_string(++Count);
    }
};

} // namespace

// The pass calls the handler that OnHTMLTag holds, not a copy of it: a mutable lambda and a
// function object with members keep their state from tag to tag, nothing is copied per tag, and a
// handler that replaces or clears OnHTMLTag while it runs finishes its call on intact state.
TEST(HandlerState, StoredHandlerIsCalledItselfAndSurvivesReplacingItself) {
    struct Case {
        const char* What;
        std::function<void(THTMLParser&, Log&)> Install;
        std::string In, Out;
        Log Events;                              // what the handlers logged, in order
        std::string AgainIn = {}, AgainOut = {}; // a second pass, when not empty
    };
    const std::string Pictures = "<img src=a><img src=b><p><img src=c>";
    const std::vector<Case> Cases = {
        {"mutable lambda",
         [](THTMLParser& P, Log&) {
             P.SetOnHTMLTag(
                 [N = 0](vcl::TObject*, const std::string& Tag, TParamsArray Params) mutable {
                     if (Tag == "IMG")
                         Params[0].Value = "img" + std::to_string(++N);
                 });
         },
         Pictures,
         "<IMG src=img1><IMG src=img2><P><IMG src=img3>",
         {},
         "<img src=z>",
         "<IMG src=img4>"},
        {"function object with members, never copied during the pass",
         [](THTMLParser& P, Log& L) {
             P.SetOnHTMLTag(NumberingFunctor(L));
             L.clear(); // copies made while installing it do not count
         },
         Pictures,
         "<IMG src=img1><IMG src=img2><P><IMG src=img3>",
         {}},
        {"handler that replaces OnHTMLTag mid-call",
         [](THTMLParser& P, Log& L) {
             // Its captured text lives in the function object that the reassignment releases.
             P.SetOnHTMLTag([&P, &L, Mine = "first handler's own text"s](
                                vcl::TObject*, const std::string& Tag, TParamsArray Params) {
                 P.SetOnHTMLTag(
                     [&L, N = 0](vcl::TObject*, const std::string& T, TParamsArray Ps) mutable {
                         L.push_back("second " + T + " " + std::to_string(++N));
                         if (Ps.Length() > 0)
                             Ps[0].Value = "second";
                     });
                 L.push_back(Mine + " at " + Tag);
                 Params[0].Value = "first";
             });
         },
         Pictures,
         "<IMG src=first><IMG src=second><P><IMG src=second>",
         {"first handler's own text at IMG", "second IMG 1", "second P 2", "second IMG 3"}},
        {"handler that clears OnHTMLTag mid-call",
         [](THTMLParser& P, Log& L) {
             P.SetOnHTMLTag([&P, &L, Mine = "cleared handler's own text"s, N = 0](
                                vcl::TObject*, const std::string&, TParamsArray Params) mutable {
                 P.SetOnHTMLTag(nullptr);
                 L.push_back(Mine + " " + std::to_string(++N));
                 Params[0].Value = "x";
             });
         },
         Pictures,
         "<IMG src=x><IMG src=b><P><IMG src=c>",
         {"cleared handler's own text 1"}},
        {"handler that installs a copy of itself mid-call",
         [](THTMLParser& P, Log& L) {
             P.SetOnHTMLTag(
                 [&P, &L, N = 0](vcl::TObject*, const std::string&, TParamsArray Params) mutable {
                     ++N;
                     // The copy starts from the state the running handler has reached.
                     P.SetOnHTMLTag(P.OnHTMLTag());
                     L.push_back(std::to_string(N));
                     if (Params.Length() > 0)
                         Params[0].Value = std::to_string(N);
                 });
         },
         Pictures,
         "<IMG src=1><IMG src=2><P><IMG src=4>",
         {"1", "2", "3", "4"}},
    };
    for (const Case& C : Cases) {
        THTMLParser Parser;
        Log Events;
        C.Install(Parser, Events);
        EXPECT_EQ(Parser.ParseString(C.In), C.Out) << C.What;
        EXPECT_EQ(Events, C.Events) << C.What;
        // A second pass goes on from the state the first one left.
        if (!C.AgainIn.empty()) {
            EXPECT_EQ(Parser.ParseString(C.AgainIn), C.AgainOut) << C.What;
        }
    }
}

// The property's getter hands out the stored handler: calling it through the getter advances the
// same state that the pass advances.
TEST(HandlerState, GetterGivesTheStoredHandler) {
    THTMLParser Parser;
    EXPECT_FALSE(Parser.OnHTMLTag());
    Parser.SetOnHTMLTag([N = 0](vcl::TObject*, const std::string&, TParamsArray Params) mutable {
        Params[0].Value = std::to_string(++N);
    });
    TParamsArray Items(1);
    Parser.OnHTMLTag()(&Parser, "IMG", Items);
    EXPECT_EQ(Items[0].Value, "1");
    EXPECT_EQ(Parser.ParseString("<img src=a>"), "<IMG src=2>");
    Parser.SetOnHTMLTag(nullptr);
    EXPECT_FALSE(Parser.OnHTMLTag());
    EXPECT_EQ(Parser.ParseString("<img src=a>"), "<IMG src=a>");
}

// ParseFile("x.txt\0.html") must not parse x.txt: the name is refused with EFOpenError naming it
// (the 0 shown escaped) before anything is opened, and no event fires.
TEST(ParseFileNames, EmbeddedZeroIsRefusedBeforeAnythingIsOpened) {
    const std::filesystem::path Dir = std::filesystem::path(::testing::TempDir()) /
                                      ("quillkit_zero_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::ofstream(Dir / "x.txt") << "<b>not to be parsed</b>";
    const std::string Name = (Dir / "x.txt").string() + "\0.html"s;
    THTMLParser Parser;
    quillkit::test::Recorder Rec;
    Parser.SetOnHTMLTag(Rec.Handler());
    EXPECT_THROW_MSG(Parser.ParseFile(Name), vcl::EFOpenError,
                     "Cannot open file \"" + (Dir / "x.txt").string() +
                         "\\0.html\": the name holds a 0 byte, which no file name can");
    EXPECT_TRUE(Rec.Lines.empty());
    std::filesystem::remove_all(Dir);
}

// What the header promises a pass lets through besides the vcl::Exception family reaches the
// caller as it was raised: std::bad_alloc from the input or the handler, and a handler's own
// exception, whatever its type.
TEST(PassExceptions, BadAllocAndTheHandlersOwnExceptionsPassUnchanged) {
    THTMLParser Parser;
    // An input that cannot get the memory for its data.
    quillkit::test::TChunkedStream NoMemory("<a>");
    NoMemory.FailReadAt = 0;
    NoMemory.ReadFailure = [](std::int64_t) -> std::int32_t { throw std::bad_alloc(); };
    EXPECT_THROW(Parser.ParseStream(NoMemory), std::bad_alloc);

    struct NotAnException {
        int Code;
    };
    Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray) {
        if (Tag == "B")
            throw std::bad_alloc();
        if (Tag == "N")
            throw NotAnException{42};
    });
    EXPECT_THROW(Parser.ParseString("<a><b>"), std::bad_alloc);
    EXPECT_THROW_CHECK(Parser.ParseString("<a><n>"), NotAnException,
                       [&](const NotAnException& E) { EXPECT_EQ(E.Code, 42); });
}
