// TStreamParser: token kinds, character classes, copying, the 4096-byte refill and the give-back of
// unread input.
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;
using HTMLParser::tokEnd;
using HTMLParser::tokSymbol;
using HTMLParser::TStreamParser;
using quillkit::test::Filler;
using quillkit::test::TChunkedStream;

namespace {

// Used as a read size that no document here reaches, so a Read is never cut short by the chunk
// limit.
constexpr std::int32_t kWhole = std::numeric_limits<std::int32_t>::max();
// Read sizes that every stream-shape test runs with: all at once, one byte, odd pieces, and sizes
// around the buffer's.
const std::vector<std::int32_t> kChunks = {kWhole, 1, 2, 7, 4095, 4096, 4097};

// Turns a token into readable text for comparison: a word keeps its text behind "w:", a printable
// byte such as '<' (60) gives "c:<", and the rest become a number, so byte 233 gives "#233".
std::string Kind(char K, const std::string& Text) {
    // Where char is signed, byte 0xE9 would be -23 as a plain char and print as "#-23"; the cast
    // keeps the number in 0 to 255.
    const auto B = static_cast<unsigned char>(K);
    if (K == tokSymbol)
        return "w:" + Text;
    // The range 33 to 126 leaves out 127, which has no visible form and so comes out as "#127".
    if (B > 32 && B < 127)
        return std::string("c:") + K;
    return "#" + std::to_string(B);
}

// The tokens of In, as "w:word", "c:<" or "#233", joined by spaces.
std::string TokensOf(const std::string& In, std::int32_t Chunk = kWhole) {
    TChunkedStream S(In, Chunk);
    TStreamParser P(S, nullptr);
    std::string Out;
    // The constructor has already read the first token, so the loop tests the current token before
    // it advances; advancing first would lose the first token.
    while (P.Token() != tokEnd) {
        if (!Out.empty())
            Out += ' ';
        Out += Kind(P.Token(), P.TokenString());
        P.SkipToken(false);
    }
    return Out;
}

// Runs a document through the tokenizer copying everything: text runs token by token, and each tag
// by the copying skip to its ">". Returns the output and, in Inner, the text collected for each
// tag. If the tokenizer loses or repeats a byte, the output differs from the input.
std::string CopyAll(const std::string& In, std::int32_t Chunk, std::vector<std::string>* Inner) {
    // The caller picks how many bytes a Read may hand out, so one document can be run with refills
    // fed in different pieces.
    TChunkedStream S(In, Chunk);
    vcl::TStringStream Out;
    {
        // The inner scope matters: the tokenizer's destructor moves the stream back over unread
        // input, so the position can be checked only after P is gone.
        TStreamParser P(S, &Out);
        while (P.Token() != tokEnd) {
            P.CopyTokenToOutput();
            if (P.Token() == '<') {
                // The "<" is already written. This writes any blanks and the token after it,
                // usually the tag's name, which is why the text put in Inner starts behind the
                // name: for "<a href=x>" it is " href=x".
                P.SkipToNextToken(true, true);
                std::string R = P.CopySkipToToken('>', true);
                if (Inner)
                    Inner->push_back(std::move(R));
            }
            // The copying skip has already written the ">", so only the blanks behind it are still
            // due. Calling CopyTokenToOutput here for a tag would write the ">" twice.
            P.SkipToken(true);
        }
    }
    // An EXPECT is used because a fatal ASSERT needs a function that returns void, and this one
    // returns a string. The check catches a tokenizer that reports the end while input is left.
    EXPECT_EQ(S.Pos(), static_cast<std::int64_t>(In.size())) << "stream not left at its end";
    return Out.DataString();
}

// States the byte classes a second time, apart from the tokenizer, so that the expected tokens do
// not come from the code under test. Digits are missing on purpose: they continue a word but
// cannot begin one.
bool IsWordStart(unsigned B) {
    return B == '!' || B == '-' || B == '/' || B == '_' || (B >= 'A' && B <= 'Z') ||
           (B >= 'a' && B <= 'z');
}
bool IsDigit(unsigned B) {
    return B >= '0' && B <= '9';
}

} // namespace

// ---- Token kinds and character classes --------------------------------------------------------

TEST(TokenizerKinds, TableOfInputs) {
    struct Case {
        std::string In, Tokens;
    };
    // The literal with \x01 and \x1F is split because a hex escape swallows each hex digit that
    // follows, and 'e' and 'f' are hex digits. Inputs that hold a 0 byte need the s suffix; as
    // plain literals they would end at the first 0.
    const std::vector<Case> Cases = {
        {"", ""},
        {" \t\r\n\f ", ""},
        {"a-1/!_", "w:a-1/!_"},
        {"1a", "c:1 w:a"},
        {"<br/>", "c:< w:br/ c:>"},
        {"<!--x-->", "c:< w:!--x-- c:>"},
        {"caf\xE9s", "w:caf #233 w:s"},
        {"x=\"y\" 'z'", "w:x c:= c:\" w:y c:\" c:' w:z c:'"},
        {"a\tb\rc\fd\x01"
         "e\x1F"
         "f",
         "w:a w:b w:c w:d w:e w:f"},
        {"9 42", "c:9 c:4 c:2"},
        {"A_z09-", "w:A_z09-"},
        {"\x7F\x80\xFF", "#127 #128 #255"},
        {"a.b?c", "w:a c:. w:b c:? w:c"},
        {"~@[`{", "c:~ c:@ c:[ c:` c:{"},
        // A 0 byte is data: a blank between tokens, never the end of the input.
        {"a\0b"s, "w:a w:b"},
        {"\0\0<p>\0"s, "c:< w:p c:>"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TokensOf(C.In), C.Tokens) << "input: " << C.In;
}

// Every byte, alone and after a word: blanks separate, word starts begin words, digits only
// continue them, everything else is a token of its own.
TEST(TokenizerKinds, EveryByteClass) {
    // The counter is wider than a byte because an unsigned char would wrap from 255 to 0 and the
    // loop would never end.
    for (unsigned B = 0; B < 256; ++B) {
        const char C = static_cast<char>(B);
        const std::string Bs(1, C);
        std::string Before; // tokens of C followed by "x"
        std::string After;  // tokens of "x" followed by C
        // Bytes 0 to 32 count as blanks, the 0 byte included, so only the "x" is left as a token
        // on either side.
        if (B <= 32) {
            Before = "w:x";
            After = "w:x";
        } else if (IsWordStart(B)) {
            // A word start joins its neighbour in both orders: 'A' gives the single words "Ax" and
            // "xA".
            Before = "w:" + Bs + "x";
            After = "w:x" + Bs;
        } else if (IsDigit(B)) {
            // Order matters for a digit: "7x" is the token 7 and then the word x, while "x7" is
            // one word.
            Before = Kind(C, Bs) + " w:x";
            After = "w:x" + Bs;
        } else {
            // Other bytes break a word on both sides: "<x" and "x<" each give two tokens.
            Before = Kind(C, Bs) + " w:x";
            After = "w:x " + Kind(C, Bs);
        }
        EXPECT_EQ(TokensOf(Bs + "x"), Before) << "byte " << B;
        EXPECT_EQ(TokensOf("x" + Bs), After) << "byte " << B;
    }
}

TEST(TokenizerKinds, LinesCountLineFeedsOnly) {
    TChunkedStream S("a\nb\r\nc\rd\n\ne\0\0f"s);
    TStreamParser P(S, nullptr);
    std::vector<std::int32_t> Seen;
    while (P.Token() != tokEnd) {
        Seen.push_back(P.Line());
        P.SkipToken(false);
    }
    EXPECT_EQ(Seen, (std::vector<std::int32_t>{1, 2, 3, 3, 5, 5}));
}

// ---- Construction and the copying operations --------------------------------------------------

TEST(TokenizerCreate, EmptyInputIsEndAndWritesNothing) {
    TChunkedStream S("");
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    EXPECT_EQ(P.Token(), tokEnd);
    EXPECT_EQ(P.TokenString(), "");
    EXPECT_EQ(Out.DataString(), "");
    // The end of the input is learned by asking the stream, so even an empty one must have been
    // read at least once.
    EXPECT_GE(S.Reads(), 1);
}

TEST(TokenizerCreate, BlanksOnlyGoToOutputAndCountLines) {
    const std::string In = "  \n\t\r\n \n";
    TChunkedStream S(In);
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    EXPECT_EQ(P.Token(), tokEnd);
    EXPECT_EQ(Out.DataString(), In);
    EXPECT_EQ(P.Line(), 4);
}

TEST(TokenizerCreate, LeadingBlanksCopiedFirstTokenCurrent) {
    TChunkedStream S(" \n x y");
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    EXPECT_EQ(P.Token(), tokSymbol);
    EXPECT_EQ(P.TokenString(), "x");
    EXPECT_EQ(P.Line(), 2);
    // The constructor writes the leading blanks but not the "x"; the first token reaches the
    // output only when the caller copies it.
    EXPECT_EQ(Out.DataString(), " \n ");
}

TEST(TokenizerCopy, SkipToNextTokenFlags) {
    struct Case {
        bool CopyBlanks, CopyToken;
        std::string Out;
    };
    // The two flags act independently, so the four combinations are tried. The "a" appears in none
    // of the outputs, because moving on does not write the token being left.
    for (const Case& C : {Case{false, false, ""}, Case{true, false, " \n "},
                          Case{false, true, "bc"}, Case{true, true, " \n bc"}}) {
        TChunkedStream S("a \n bc");
        vcl::TStringStream Out;
        TStreamParser P(S, &Out);
        EXPECT_EQ(P.SkipToNextToken(C.CopyBlanks, C.CopyToken), tokSymbol);
        EXPECT_EQ(P.TokenString(), "bc");
        EXPECT_EQ(Out.DataString(), C.Out) << C.CopyBlanks << C.CopyToken;
    }
}

TEST(TokenizerCopy, SkipBlanksReadsNoToken) {
    TChunkedStream S("ab  \n b");
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    P.SkipBlanks(true);
    EXPECT_EQ(P.Token(), tokSymbol);
    EXPECT_EQ(Out.DataString(), "  \n ");
    EXPECT_EQ(P.Line(), 2);
    // SkipBlanks stopped in front of "b" without taking it; had it read the token, this call would
    // find the end instead. The line feed was already counted by SkipBlanks.
    EXPECT_EQ(P.SkipToken(false), tokSymbol);
    EXPECT_EQ(P.TokenString(), "b");
}

TEST(TokenizerCopy, CopyAllGivesInputBackForEveryReadSize) {
    // The long documents put tags, blanks and 0 bytes near the places where a refill happens. The
    // last one has 2000 lines of 9 bytes, 18000 in total, so it needs several refills.
    const std::vector<std::string> Docs = {
        "",
        "   ",
        "word",
        "<p>\r\n  hello <b>world</b> \t\n",
        "tail blanks  \n\n ",
        "zero\0bytes\0<a\0b>\0"s,
        Filler(4095) + "<a href=x>" + Filler(9000) + "</a>  ",
        quillkit::test::Lines(2000, "\0ab <i>\0"s),
    };
    for (const auto& Doc : Docs)
        for (auto Chunk : kChunks)
            EXPECT_EQ(CopyAll(Doc, Chunk, nullptr), Doc) << "chunk " << Chunk;
}

TEST(TokenizerCopy, CopyToTokenMatchesItsLoop) {
    const std::string In = "ab <c> d\n<e";
    // 'x' does not occur in the input, so that round covers running to the end without a match.
    // For '<' both outputs are "ab ": the target becomes current but is not written.
    for (char Target : {'<', '>', 'x'}) {
        // Each tokenizer needs a stream of its own, since reading moves the stream's position.
        TChunkedStream S1(In), S2(In);
        vcl::TStringStream O1, O2;
        TStreamParser P1(S1, &O1), P2(S2, &O2);
        P1.CopyToToken(Target);
        // Without the test for tokEnd the loop would not stop for 'x', which is never found.
        while (P2.Token() != Target && P2.Token() != tokEnd) {
            P2.CopyTokenToOutput();
            P2.SkipToken(true);
        }
        EXPECT_EQ(O1.DataString(), O2.DataString()) << Target;
        EXPECT_EQ(P1.Token(), P2.Token());
        EXPECT_EQ(P1.TokenString(), P2.TokenString());
    }
}

// ---- Skipping to a token ----------------------------------------------------------------------

TEST(TokenizerSkipTo, CollectsInnerTextAndStopsAtTarget) {
    TChunkedStream S("<img src=\"a.gif\"\n  alt=x>  tail");
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    ASSERT_EQ(P.Token(), '<');
    P.SkipToken(false);
    ASSERT_EQ(P.TokenString(), "img");
    // The collected text starts right behind the current token, so "img" is not in it, and it ends
    // before the target. Blanks and line feeds between are kept as they stand.
    EXPECT_EQ(P.SkipToToken('>'), " src=\"a.gif\"\n  alt=x");
    EXPECT_EQ(P.Token(), '>');
    EXPECT_EQ(P.TokenString(), ">");
    EXPECT_EQ(P.Line(), 2);
    // Out is attached, yet SkipToToken writes nothing; CopySkipToToken is the variant that does.
    EXPECT_EQ(Out.DataString(), "");
    // Already at the target: nothing collected, nothing moves.
    EXPECT_EQ(P.SkipToToken('>'), "");
    EXPECT_EQ(P.TokenString(), ">");
    EXPECT_EQ(P.SkipToken(true), tokSymbol);
    EXPECT_EQ(P.TokenString(), "tail");
    EXPECT_EQ(Out.DataString(), "  ");
}

// Targets that are words or digits can stand inside a word, where they are no token of their own:
// the skip must go token by token there, not byte by byte.
TEST(TokenizerSkipTo, WordAndDigitTargets) {
    struct Case {
        std::string In;
        char Target;
        std::string Collected, TargetText;
        std::int32_t Line;
    };
    // In "x a1 b 1z" the 1 of "a1" belongs to a word and is passed over, while the 1 of "1z" is a
    // token because a digit cannot begin a word. In "x 19" the digits are two tokens, so the 1 is
    // collected on the way to the 9.
    const std::vector<Case> Cases = {
        {"<  = \"\n abc d", tokSymbol, "  = \"\n ", "abc", 2},
        {"x a1 b 1z", '1', " a1 b ", "1", 1},
        {"x 19", '9', " 1", "9", 1},
    };
    for (const auto& C : Cases) {
        TChunkedStream S(C.In);
        vcl::TStringStream Out;
        TStreamParser P(S, &Out);
        EXPECT_EQ(P.CopySkipToToken(C.Target, true), C.Collected) << C.In;
        EXPECT_EQ(P.Token(), C.Target) << C.In;
        EXPECT_EQ(P.TokenString(), C.TargetText) << C.In;
        EXPECT_EQ(P.Line(), C.Line) << C.In;
        EXPECT_EQ(Out.DataString(), C.Collected + C.TargetText) << C.In;
    }
    // Across refills: a lone 9 after thousands of words that hold a 9.
    const std::string Doc = "<" + quillkit::test::Lines(400, "a9 = 'x9' ;") + " 9 end";
    // If " 9 " starts at offset p, the 9 stands at p + 1. Taking p bytes from offset 1 therefore
    // covers 1 to p: it leaves out the "<" and keeps the blank before the 9.
    const std::string Expected = Doc.substr(1, Doc.rfind(" 9 ") + 1 - 1);
    for (auto Chunk : {kWhole, 1, 7}) {
        TChunkedStream S(Doc, Chunk);
        vcl::TStringStream Out;
        TStreamParser P(S, &Out);
        EXPECT_EQ(P.CopySkipToToken('9', true), Expected) << "chunk " << Chunk;
        EXPECT_EQ(Out.DataString(), Expected + "9") << "chunk " << Chunk;
        EXPECT_EQ(P.Line(), 401);
        EXPECT_EQ(P.SkipToken(false), tokSymbol);
        EXPECT_EQ(P.TokenString(), "end");
    }
}

TEST(TokenizerSkipTo, NoTargetCollectsTheRest) {
    TChunkedStream S("<a b='c' \n d");
    TStreamParser P(S, nullptr);
    P.SkipToken(false);
    // When the target is missing the call does not raise: it returns what was left, blanks
    // included, and the end becomes the current token. A second call at the end collects nothing.
    EXPECT_EQ(P.SkipToToken('>'), " b='c' \n d");
    EXPECT_EQ(P.Token(), tokEnd);
    EXPECT_EQ(P.SkipToToken('>'), "");
    EXPECT_EQ(P.Token(), tokEnd);
}

TEST(TokenizerSkipTo, CopyOutWritesTextAndTarget) {
    TChunkedStream S("<a b = c>d");
    vcl::TStringStream Out;
    TStreamParser P(S, &Out);
    P.SkipToken(false);
    // The returned text stops before the target, but the output includes it.
    EXPECT_EQ(P.CopySkipToToken('>', true), " b = c");
    EXPECT_EQ(Out.DataString(), " b = c>");
    // The ">" is still the current token after the skip, so copying it writes it again. A caller
    // that goes on after CopySkipToToken must advance without this call.
    P.CopyTokenToOutput();
    EXPECT_EQ(Out.DataString(), " b = c>>");
}

// A tag whose text crosses a refill comes back whole, and the copying skip writes each of its
// bytes once. The filler length moves the refill over every byte of the tag.
TEST(TokenizerSkipTo, TagStraddlingRefill) {
    const std::string Tag = "<a\nhref=\"x y\"\n  title='t'\n>";
    const std::string Inner = "\nhref=\"x y\"\n  title='t'\n";
    // The tag has 27 bytes and starts one byte behind the filler. At 4060 it ends before offset
    // 4096 and at 4100 it starts after it, so the sizes between put the boundary at each point of
    // the tag. Its three line feeds also let a refill's text end inside the tag.
    for (std::size_t Size = 4060; Size <= 4100; ++Size) {
        const std::string Doc = Filler(Size) + "\n" + Tag + " after\n";
        for (auto Chunk : {kWhole, 1, 5}) {
            std::vector<std::string> Collected;
            EXPECT_EQ(CopyAll(Doc, Chunk, &Collected), Doc) << Size << "/" << Chunk;
            EXPECT_EQ(Collected, std::vector<std::string>{Inner}) << Size << "/" << Chunk;
        }
    }
}

// ---- The nil output stream and short reads ----------------------------------------------------

namespace {
// Drives every advancing operation over In and logs what each returns.
std::string Trace(const std::string& In, vcl::TStream* Out, std::int32_t Chunk) {
    TChunkedStream S(In, Chunk);
    TStreamParser P(S, Out);
    std::string T;
    // The argument is evaluated before the body runs, so an operation called inside it has
    // finished when the line and token are read: each entry shows the state after its step.
    auto Log = [&](const std::string& What) {
        T += What + "@" + std::to_string(P.Line()) + " " + Kind(P.Token(), P.TokenString()) + "\n";
    };
    Log("create");
    // The steps rotate through five operations. Steps 2 and 3 may stand still when their target is
    // already current, but the other three advance by at least a token, so the loop reaches the
    // end.
    for (int Step = 0; P.Token() != tokEnd; ++Step) {
        switch (Step % 5) {
        case 0:
            P.CopyTokenToOutput();
            Log("skip" + std::string(1, P.SkipToken(true)));
            break;
        case 1:
            Log("next" + std::string(1, P.SkipToNextToken(true, true)));
            break;
        case 2:
            Log("to[" + P.SkipToToken('>') + "]");
            break;
        case 3:
            Log("copyto[" + P.CopySkipToToken('<', true) + "]");
            break;
        default:
            P.SkipBlanks(true);
            // SkipBlanks has just written the blanks, so passing false here loses none of them.
            Log("blanks" + std::string(1, P.SkipToken(false)));
            break;
        }
    }
    return T;
}
} // namespace

TEST(TokenizerOutput, NilOutputChangesNothingButTheWriting) {
    const std::string Doc = "<p a=1>x  <b>y</b>\n" + Filler(5000) + "<i\n>z <q>";
    for (auto Chunk : {kWhole, 1}) {
        vcl::TStringStream Out;
        EXPECT_EQ(Trace(Doc, nullptr, Chunk), Trace(Doc, &Out, Chunk));
        // Shows that the second run really wrote something; otherwise the equal traces would say
        // little about the output's influence.
        EXPECT_FALSE(Out.DataString().empty());
    }
}

// A stream that hands out fewer bytes than asked must not change a single token: no word is cut
// where a read happened to end.
TEST(TokenizerShortReads, SameTokensForEveryReadSize) {
    const std::vector<std::string> Docs = {
        "hello world",
        "<a href=\"longish-value\">anchor text</a>",
        Filler(4090) + "<img src=abcdefghijklmnop>" + Filler(300),
        quillkit::test::Lines(700, "one two three four"),
    };
    for (const auto& Doc : Docs) {
        // The reference comes from the tokenizer itself, reading without a chunk limit, so this
        // loop shows agreement between read sizes rather than correct tokens.
        const std::string Expected = TokensOf(Doc);
        for (auto Chunk : kChunks)
            EXPECT_EQ(TokensOf(Doc, Chunk), Expected) << "chunk " << Chunk;
    }
    // A fixed expected value for the hardest case: five reads of one byte must still make one
    // word.
    EXPECT_EQ(TokensOf("hello", 1), "w:hello");
}

// ---- The refill at the buffer's size ----------------------------------------------------------

namespace {
// An input near the line length limit and how it should end.
struct LineCase {
    const char* What;
    std::string In;
    std::optional<std::int32_t> FailLine; // nullopt: the input is read to its end
};

// The cases pin the limit from both sides: a line may take 4095 bytes with its line feed counted.
// So 4094 letters and a line feed pass, while 4095 letters and a line feed make 4096 and fail. The
// same limit holds for a last line without a line feed.
std::vector<LineCase> LineCases() {
    const std::string Short = quillkit::test::Lines(500, "abcdefgh"); // 4500 bytes, 500 lines
    return {
        {"4095 bytes, no line feed", std::string(4095, 'a'), std::nullopt},
        {"4096 bytes, no line feed", std::string(4096, 'a'), 1},
        {"line of 4095 with its line feed", std::string(4094, 'a') + "\nb", std::nullopt},
        {"line of 4096 with its line feed", std::string(4095, 'a') + "\nb", 1},
        {"exactly 4096 bytes ending in a line feed", std::string(4095, 'a') + "\n", 1},
        {"long third line", "ab\ncd\n" + std::string(4096, 'x'), 3},
        {"long line after many refills", Short + std::string(5000, 'x'), 501},
        {"last line of 4095 after refills", Short + std::string(4095, 'x'), std::nullopt},
        {"line of 4095 with line feed after refills", Short + std::string(4094, 'x') + "\nend",
         std::nullopt},
        {"carriage returns end no line",
         quillkit::test::Lines(1, "") + std::string(3000, '\r') + std::string(3000, 'y'), 2},
        {"CR LF lines", quillkit::test::Lines(2000, "ab\r"), std::nullopt},
        {"blanks only", std::string(5000, ' '), 1},
        // A 0 byte is data and counts no line, so 4096 of them are one line too long.
        {"4096 zero bytes", std::string(4096, '\0'), 1},
        {"zero bytes then a long line", "a\0\n\0"s + std::string(4100, 'q'), 2},
    };
}
} // namespace

TEST(TokenizerRefill, LineTooLongNamesTheLine) {
    for (const auto& C : LineCases()) {
        for (auto Chunk : kChunks) {
            SCOPED_TRACE(std::string(C.What) + ", chunk " + std::to_string(Chunk));
            // Inputs within the limit must come through unchanged; the ones that should fail go on
            // to the check below.
            if (!C.FailLine) {
                EXPECT_EQ(CopyAll(C.In, Chunk, nullptr), C.In);
                continue;
            }
            // The line named must be the same for each read size, so the count may not depend on
            // where a read ended.
            EXPECT_THROW_CHECK(
                CopyAll(C.In, Chunk, nullptr), vcl::EParserError, [&](const vcl::EParserError& E) {
                    EXPECT_EQ(E.Message(), quillkit::test::LineTooLongMessage(*C.FailLine));
                    EXPECT_STREQ(E.what(), E.Message().c_str());
                });
        }
    }
}

// The longest word that fits: 4095 bytes come back as one token, with the end right behind it.
TEST(TokenizerRefill, LongWordOfBufferSizeMinusOne) {
    TChunkedStream S(std::string(4095, 'w'));
    TStreamParser P(S, nullptr);
    EXPECT_EQ(P.Token(), tokSymbol);
    EXPECT_EQ(P.TokenString(), std::string(4095, 'w'));
    EXPECT_EQ(P.SkipToken(false), tokEnd);
}

// A failed first refill has no destructor to run: the constructor itself gives the input back.
TEST(TokenizerRefill, FailedCreateGivesTheStreamBack) {
    for (auto Chunk : {kWhole, 1}) {
        TChunkedStream S("abc" + std::string(5000, 'x'), Chunk);
        // The stream starts at 3 rather than 0, so a constructor that merely rewound to the
        // beginning would be caught by the position check.
        S.SetPos(3);
        EXPECT_THROW_MSG({ TStreamParser P(S, nullptr); }, vcl::EParserError,
                         quillkit::test::LineTooLongMessage(1));
        EXPECT_EQ(S.Pos(), 3) << "chunk " << Chunk;
    }
}

// ---- Errors -----------------------------------------------------------------------------------

TEST(TokenizerErrors, ErrorCarriesMessageAndLine) {
    const std::string Expected =
        vcl::Format(vcl::LoadResString(&vcl::SParseError), {"bad thing", std::int64_t{3}});
    TChunkedStream S("a\nb\nc d");
    TStreamParser P(S, nullptr);
    P.SkipToken(false);
    P.SkipToken(false);
    ASSERT_EQ(P.Line(), 3);
    // Pointers to members let both functions run through the same check: same class, same message,
    // same line.
    for (auto Raise : {&TStreamParser::Error, &TStreamParser::ErrorStr}) {
        EXPECT_THROW_MSG((P.*Raise)("bad thing"), vcl::EParserError, Expected);
    }
}

TEST(TokenizerErrors, StreamFailuresPassThrough) {
    {
        TChunkedStream S("abc");
        // Fails the very first read, so the exception leaves the constructor.
        S.FailReadAt = 0;
        EXPECT_THROW_MSG(TStreamParser P(S, nullptr), vcl::EReadError,
                         "test stream: read failed at offset 0");
    }
    {
        TChunkedStream S(Filler(10000));
        // Offset 5000 lies beyond the first 4096 bytes, so construction succeeds and the failure
        // comes out of a later SkipToken. In both blocks the stream's own class and message must
        // arrive unaltered.
        S.FailReadAt = 5000;
        EXPECT_THROW_MSG(
            {
                TStreamParser P(S, nullptr);
                while (P.Token() != tokEnd)
                    P.SkipToken(false);
            },
            vcl::EReadError, "test stream: read failed at offset 5000");
    }
}

// ---- Giving the unread input back -------------------------------------------------------------

TEST(TokenizerGiveBack, StreamStandsAtCurrentTokenStart) {
    struct Case {
        const char* What;
        std::string In;
        std::int64_t StartAt;
        std::string StopAt; // the token current when the tokenizer goes; "" runs to the end
    };
    const std::string Big = Filler(6000) + " MARK rest " + Filler(3000);
    // Blanks already passed are not given back: "  abc def" stopped at "abc" leaves the stream at
    // 2. Positions count from the stream's beginning, so "def" in the input started at 3 is
    // expected at 9.
    const std::vector<Case> Cases = {
        {"first token", "  abc def", 0, "abc"},
        {"started mid-stream", "xyz  abc def", 3, "def"},
        {"after a refill", Big, 0, "MARK"},
        {"end of input", Big, 0, ""},
        {"zero bytes are not the end", "ab\0cd\0"s, 0, ""},
    };
    for (const auto& C : Cases) {
        for (auto Chunk : {kWhole, 1, 1000}) {
            TChunkedStream S(C.In, Chunk);
            S.SetPos(C.StartAt);
            {
                TStreamParser P(S, nullptr);
                // A real token has a non-empty text, so an empty StopAt matches none of them and
                // the loop runs until tokEnd.
                while (P.Token() != tokEnd && P.TokenString() != C.StopAt)
                    P.SkipToken(false);
            }
            // The search begins at StartAt because the tokenizer never sees the bytes before it.
            const auto Expected = C.StopAt.empty()
                                      ? C.In.size()
                                      : C.In.find(C.StopAt, static_cast<std::size_t>(C.StartAt));
            EXPECT_EQ(S.Pos(), static_cast<std::int64_t>(Expected))
                << C.What << ", chunk " << Chunk;
        }
    }
}

TEST(TokenizerGiveBack, FailingSeekIsSwallowed) {
    TChunkedStream S("abc def");
    S.FailSeek = true;
    // A destructor is noexcept by default, so an exception leaving it would call std::terminate
    // and end the whole test program, not just fail this check.
    EXPECT_NO_THROW({
        TStreamParser P(S, nullptr);
        EXPECT_EQ(P.TokenString(), "abc");
    });
    // Proves that the destructor tried to seek; without it the test would also pass if no
    // give-back were attempted.
    EXPECT_GE(S.Seeks(), 1);
}
