// Every way a pass can fail: a handler that throws at each tag in turn, a line too long at the
// first and at a later refill, files that cannot be read, input streams whose reads or seeks fail,
// and an output that refuses a write. Each must reach the caller as the exception it is, free all
// that the call made (counted by the counting allocator, and again by LeakSanitizer and valgrind),
// and leave the caller's stream usable.
#include "CountingAllocator.h"
#include "Differential.h"
#include "ExpectThrow.h"
#include "HandlerScript.h"
#include "ReferenceModel.h"
#include "TestStreams.h"
#include "TestSupport.h"

#include "HTMLParser.h"
#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::TStreamParser;
using quillkit::test::TChunkedStream;
using quillkit::test::TRecordingStream;
using quillkit::test::model::HandlerFault;

int OpenDescriptors() {
    int N = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++N;
    return N;
}

// Runs Call, which must raise E; returns the message. Fails the test when anything allocated
// inside Call is still held once the exception has been handled.
template <class E, class F> std::string ExpectThrowsCleanly(F&& Call) {
    std::string Message;
    Message.reserve(1024); // taken before counting, so the message copied in costs no block
    const long Before = quillkit::test::allocations::LiveBlocks();
    quillkit::test::ExpectThrowAt<E>(__FILE__, __LINE__, "the failing call", Call,
                                     [&Message](const E& Ex) { Message = Ex.what(); });
    const long Leaked = quillkit::test::allocations::LiveBlocks() - Before;
    EXPECT_EQ(Leaked, 0) << "blocks left behind by the failing call";
    return Message;
}

std::string ReadRest(vcl::TStream& S) {
    std::string Rest(static_cast<std::size_t>(S.Size() - S.Position()), '\0');
    if (!Rest.empty())
        S.ReadBuffer(Rest.data(), static_cast<std::int32_t>(Rest.size()));
    return Rest;
}

// A document of six tags, two of them opening and closing a script block (no events), the last
// one left open, and long enough that the later tags lie beyond the first refill.
std::string SixTags() {
    std::string Doc = "<html lang=en>\n<p a=1>text\n";
    for (int I = 0; I < 80; ++I)
        Doc += "filler line to push the later tags past the first refill of the buffer\n";
    Doc += "<script>if (a<b) go();</script>\n<img src=\"a.gif\">\n<i";
    return Doc;
}

TEST(FailurePaths, HandlerThrowingAtEachTagLeavesNothingAndGivesTheStreamBack) {
    const std::string Doc = SixTags();
    const quillkit::test::model::Result Model = quillkit::test::model::Rewrite(Doc);
    ASSERT_EQ(Model.Events.size(), 4u);
    for (std::size_t K = 0; K < Model.Events.size(); ++K) {
        SCOPED_TRACE("throwing at tag " + std::to_string(K));
        // A script byte whose low three bits are 5 and whose fourth bit is set throws.
        std::string Script(Model.Events.size(), '\0');
        Script[K] = '\x0d';
        THTMLParser Parser(nullptr);
        Parser.SetOnHTMLTag(quillkit::test::model::HandlerScript(Script).Handler());
        vcl::TStringStream Input(Doc);
        const std::string Msg =
            ExpectThrowsCleanly<HandlerFault>([&] { (void)Parser.ParseStream(Input); });
        EXPECT_EQ(Msg, HandlerFault(K).what());
        // The stream stands at the token that was current: the tag's ">", or the end.
        EXPECT_EQ(Input.Position(), static_cast<std::int64_t>(Model.EventOffsets[K]));
        const std::string Rest = ReadRest(Input);
        EXPECT_EQ(Rest, Doc.substr(Model.EventOffsets[K]));
        // And a new pass can start from there.
        Input.Seek(static_cast<std::int64_t>(Model.EventOffsets[K]), vcl::soBeginning);
        Parser.SetOnHTMLTag({});
        EXPECT_EQ(Parser.ParseStream(Input), quillkit::test::model::Rewrite(Rest).Output);
    }
}

TEST(FailurePaths, LineTooLongAtTheFirstRefillRestoresTheStream) {
    const std::string Prefix = "already read;";
    const std::string Doc = Prefix + "<a>" + std::string(5000, 'x') + "\n<b>";
    vcl::TStringStream Input(Doc);
    Input.Seek(static_cast<std::int64_t>(Prefix.size()), vcl::soBeginning);
    THTMLParser Parser(nullptr);
    int Events = 0;
    Parser.SetOnHTMLTag(
        [&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) { ++Events; });
    const std::string Msg =
        ExpectThrowsCleanly<vcl::EParserError>([&] { (void)Parser.ParseStream(Input); });
    EXPECT_EQ(Msg, quillkit::test::LineTooLongMessage(1));
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(Input.Position(), static_cast<std::int64_t>(Prefix.size()));
    EXPECT_EQ(ReadRest(Input), Doc.substr(Prefix.size()));
}

TEST(FailurePaths, LineTooLongAtALaterRefillNamesItsLine) {
    std::string Doc;
    for (int I = 0; I < 120; ++I)
        Doc += "<p class=line" + std::to_string(I) + ">some text on this line</p>\n";
    Doc += std::string(4200, 'y') + "\n<b>";
    const std::string Want = quillkit::test::LineTooLongMessage(121);
    THTMLParser Parser(nullptr);
    EXPECT_EQ(ExpectThrowsCleanly<vcl::EParserError>([&] { (void)Parser.ParseString(Doc); }), Want);
    vcl::TStringStream Input(Doc);
    EXPECT_EQ(ExpectThrowsCleanly<vcl::EParserError>([&] { (void)Parser.ParseStream(Input); }),
              Want);
    // Where the stream stands after a later refill failed is the tokenizer's choice; it must
    // still be a usable stream within the data.
    EXPECT_GE(Input.Position(), 0);
    EXPECT_LE(Input.Position(), Input.Size());
    Input.Seek(0, vcl::soBeginning);
    EXPECT_EQ(ReadRest(Input), Doc);
}

class TempDir {
public:
    TempDir() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "quillkit-XXXXXX").string();
        if (!mkdtemp(Pattern.data()))
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        FPath = Pattern;
    }
    ~TempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

TEST(FailurePaths, FilesThatCannotBeReadRaiseANamedErrorAndFireNothing) {
    TempDir Dir;
    const std::string Missing = (Dir.Path() / "no-such-page.html").string();
    const std::string Long = (Dir.Path() / "long-line.html").string();
    std::ofstream(Long) << "<a>\n" << std::string(6000, 'z') << "\n";
    THTMLParser Parser(nullptr);
    int Events = 0;
    Parser.SetOnHTMLTag(
        [&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) { ++Events; });
    const int Descriptors = OpenDescriptors();

    const std::string NotThere =
        ExpectThrowsCleanly<vcl::EFOpenError>([&] { (void)Parser.ParseFile(Missing); });
    EXPECT_NE(NotThere.find(Missing), std::string::npos) << NotThere;
    EXPECT_NE(NotThere.find(std::strerror(ENOENT)), std::string::npos) << NotThere;

    const std::string IsDir =
        ExpectThrowsCleanly<vcl::EFOpenError>([&] { (void)Parser.ParseFile(Dir.Path().string()); });
    EXPECT_NE(IsDir.find(Dir.Path().string()), std::string::npos) << IsDir;
    EXPECT_EQ(Events, 0);

    // A pass that fails inside a file still closes it.
    EXPECT_EQ(ExpectThrowsCleanly<vcl::EParserError>([&] { (void)Parser.ParseFile(Long); }),
              quillkit::test::LineTooLongMessage(2));
    EXPECT_EQ(Events, 1);
    EXPECT_EQ(OpenDescriptors(), Descriptors);
}

TEST(FailurePaths, ReadErrorsPassThroughUnchanged) {
    std::string Doc;
    for (int I = 0; I < 1000; ++I)
        Doc += "<td>" + std::to_string(I) + "</td>\n";
    // At the first refill (inside the tokenizer's constructor) and at a later one.
    for (const std::int64_t FailAt : {std::int64_t{0}, std::int64_t{5000}}) {
        SCOPED_TRACE("read fails at " + std::to_string(FailAt));
        TChunkedStream Input(Doc);
        Input.FailReadAt = FailAt;
        THTMLParser Parser(nullptr);
        const std::string Msg =
            ExpectThrowsCleanly<vcl::EReadError>([&] { (void)Parser.ParseStream(Input); });
        EXPECT_EQ(Msg, "test stream: read failed at offset " + std::to_string(FailAt));
        EXPECT_GE(Input.Pos(), 0);
        EXPECT_LE(Input.Pos(), FailAt);
    }
}

TEST(FailurePaths, AFailingSeekOnGivingInputBackIsSwallowed) {
    const std::string Doc = "<a href=x>link</a>\n";
    TChunkedStream Input(Doc);
    Input.FailSeek = true;
    THTMLParser Parser(nullptr);
    const long Before = quillkit::test::allocations::LiveBlocks();
    {
        const std::string Out = Parser.ParseStream(Input);
        EXPECT_EQ(Out, quillkit::test::model::Rewrite(Doc).Output);
    }
    EXPECT_EQ(quillkit::test::allocations::LiveBlocks(), Before);
    // The failure that ends the constructor wins over the seek that fails while cleaning up.
    TChunkedStream Long(std::string(5000, 'q'));
    Long.FailSeek = true;
    EXPECT_EQ(ExpectThrowsCleanly<vcl::EParserError>([&] { (void)Parser.ParseStream(Long); }),
              quillkit::test::LineTooLongMessage(1));
}

TEST(FailurePaths, AFailingOutputWriteReachesTheCaller) {
    const std::string Doc = "  \n<a href=x>link text</a> and more words after the tag\n";
    struct OutCase {
        std::int64_t Limit;
        bool Throws;
    };
    // Refusing the leading blanks (inside the constructor), and failing or writing short later.
    for (const OutCase C : {OutCase{0, true}, OutCase{10, true}, OutCase{10, false}}) {
        SCOPED_TRACE("write limit " + std::to_string(C.Limit) +
                     (C.Throws ? ", throws" : ", short"));
        vcl::TStringStream Input(Doc);
        TRecordingStream Output;
        Output.WriteLimit = C.Limit;
        Output.WriteThrows = C.Throws;
        Output.Offered.reserve(64); // the stream's own record of the calls is made before counting
        const std::string Msg = ExpectThrowsCleanly<vcl::EWriteError>([&] {
            TStreamParser Tokens(Input, &Output);
            while (Tokens.Token() != HTMLParser::tokEnd) {
                Tokens.CopyTokenToOutput();
                Tokens.SkipToken(true);
            }
        });
        EXPECT_FALSE(Msg.empty());
        EXPECT_LE(static_cast<std::int64_t>(Output.Data.size()), C.Limit);
        // What was written is a prefix of the input, and the input stream is still usable.
        EXPECT_EQ(Output.Data, Doc.substr(0, Output.Data.size()));
        EXPECT_GE(Input.Position(), 0);
        EXPECT_LE(Input.Position(), Input.Size());
        if (C.Limit == 0) {
            EXPECT_EQ(Input.Position(), 0) << "a constructor that fails gives all input back";
        }
    }
}

} // namespace
