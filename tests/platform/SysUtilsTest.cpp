// vcl50 string routines, Format, the exception base and the resource strings.
#include "vcl/SysUtils.h"
#include "ExpectThrow.h"
#include "vcl/Classes.h"
#include "vcl/Consts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {
// Runs the string routines, Format, the exception classes and the resource strings against
// expected results, mostly from tables whose failure output names the row. Sign reduces a
// comparison result to -1, 0 or 1, so the tables fix the order of two texts but not the size of
// the number returned. The later cases build on the earlier ones: resource strings are loaded and
// then passed through Format, which shows that their directives fit the arguments in type and
// order.
int Sign(int V) {
    return (V > 0) - (V < 0);
}
} // namespace

TEST(StringRoutines, Trim) {
    struct Case {
        std::string In, Out;
    };
    // Only the ends are trimmed, so the zero inside "a\0b" stays. \x7F and \xA0 are above 32 and
    // stay as well; where char is signed, \xA0 is negative and would be trimmed unless compared as
    // unsigned.
    const std::vector<Case> Cases = {
        {"", ""},
        {"   ", ""},
        {"\t a b \r\n", "a b"},
        {"\0\x01x\x1F\0"s, "x"}, // every code up to 32 is trimmed, 0 included
        {"\x7F x \x7F", "\x7F x \x7F"},
        {"\xA0y\xA0", "\xA0y\xA0"},
        {" a\0b "s, "a\0b"s},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(vcl::Trim(C.In), C.Out) << C.In;
}

TEST(StringRoutines, CaseConversionTouchesAsciiLettersOnly) {
    // The characters @, [, ` and { stand right beside the letter ranges and would expose a bound
    // that is off by one. \xE9 and \xC9 are a case pair in Latin-1 and must stay as they are.
    const std::string In = "aZ09_-\xE9\xC9@[`{\0"s;
    EXPECT_EQ(vcl::UpperCase(In), "AZ09_-\xE9\xC9@[`{\0"s);
    EXPECT_EQ(vcl::LowerCase(In), "az09_-\xE9\xC9@[`{\0"s);
    EXPECT_EQ(vcl::UpperCase(""), "");
}

TEST(StringRoutines, CompareText) {
    struct Case {
        std::string A, B;
        int Sign;
    };
    // "B" against "a" gives 1 only after folding, since the raw codes are 66 and 97. \xE9 and \xC9
    // are not folded and compare as unsigned bytes, 233 over 201. The last row differs only after
    // a zero, so the whole length counts.
    const std::vector<Case> Cases = {
        {"abc", "ABC", 0},      {"", "", 0},         {"a", "b", -1},
        {"B", "a", 1},          {"ab", "abc", -1},   {"abc", "ab", 1},
        {"", "a", -1},          {"\xE9", "\xC9", 1}, {"a\0b"s, "A\0B"s, 0},
        {"a\0b"s, "a\0c"s, -1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Sign(vcl::CompareText(C.A, C.B)), C.Sign) << C.A << " vs " << C.B;
}

TEST(StringRoutines, StrLIComp) {
    struct Case {
        const char *A, *B;
        std::size_t Max;
        int Sign;
    };
    // The comparison ends at Max or at the terminating zero, whichever comes first. "abc" and
    // "abd" are equal within 2, "script" beats "scrip" at the sixth character, "ab" and "AB" stop
    // at their zeros well before 10, and a Max of 0 compares nothing.
    const std::vector<Case> Cases = {
        {"script", "SCRIPT", 6, 0},    {"script", "ScriptING", 6, 0},
        {"/script", "/SCRIPTX", 7, 0}, {"script", "scrip", 6, 1},
        {"script", "noscript", 6, 1},  {"abc", "abd", 2, 0},
        {"abc", "ABD", 3, -1},         {"x", "y", 0, 0},
        {"ab", "AB", 10, 0},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Sign(vcl::StrLIComp(C.A, C.B, C.Max)), C.Sign) << C.A << " vs " << C.B;
}

TEST(StringRoutines, AnsiPos) {
    // Positions count from 1, which leaves 0 free to mean not found. The first "=" in "a=b=c" has
    // index 1, so the result is 2.
    EXPECT_EQ(vcl::AnsiPos("=", "a=b=c"), 2);
    EXPECT_EQ(vcl::AnsiPos("=", "abc"), 0);
    EXPECT_EQ(vcl::AnsiPos("=", ""), 0);
    EXPECT_EQ(vcl::AnsiPos("bc", "abcbc"), 2);
    EXPECT_EQ(vcl::AnsiPos("=", "="), 1);
    // Zero bytes are counted like others and do not end the search.
    EXPECT_EQ(vcl::AnsiPos("=", "\0\0="s), 3);
    EXPECT_EQ(vcl::AnsiPos("abcd", "abc"), 0);
}

TEST(StringRoutines, ExtractFilePath) {
    struct Case {
        std::string In, Out;
    };
    // The last slash is kept, so path and file name can be joined again without adding one. With
    // no slash the result is empty.
    for (const auto& C : std::vector<Case>{
             {"/a/b/c.htm", "/a/b/"}, {"c.htm", ""}, {"/c.htm", "/"}, {"dir/", "dir/"}, {"", ""}})
        EXPECT_EQ(vcl::ExtractFilePath(C.In), C.Out) << C.In;
}

TEST(StringRoutines, LineStart) {
    // The line feeds stand at 2, 5 and 6, so lines start at 0, 3, 6 and 7. A line feed belongs to
    // the line it ends: position 5 gives 3, while 6 is an empty line that starts at itself.
    const std::string Buf = "ab\ncd\n\nef";
    const char* B = Buf.data();
    struct Case {
        std::size_t Pos, Start;
    };
    // The start is just after the last line feed before the position, never after the position.
    for (const Case& C : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 3}, Case{4, 3}, Case{5, 3},
                          Case{6, 6}, Case{7, 7}, Case{8, 7}})
        EXPECT_EQ(vcl::LineStart(B, B + C.Pos) - B, static_cast<std::ptrdiff_t>(C.Start))
            << "position " << C.Pos;
    std::string Mutable = Buf;
    // A writable pointer must work too; position 4 lies in "cd", which starts at 3.
    char* M = Mutable.data();
    EXPECT_EQ(vcl::LineStart(M, M + 4), M + 3);
}

// ---- Format -----------------------------------------------------------------------------------

TEST(FormatRoutine, AppliesDirectives) {
    struct Case {
        std::string Fmt;
        std::vector<vcl::TVarRec> Args;
        std::string Out;
    };
    // 9000000000 does not fit in 32 bits, so a narrowed number would show. The explicit length 3
    // carries the zero in "a\0b" through %s.
    const std::vector<Case> Cases = {
        {"%s at line %d", {std::string_view("x"), std::int64_t{5}}, "x at line 5"},
        {"100%%", {}, "100%"},
        {"%d", {std::int64_t{-42}}, "-42"},
        {"%d", {std::int64_t{9000000000}}, "9000000000"},
        {"[%s]", {std::string_view("")}, "[]"},
        {"%s%s", {std::string_view("a\0b", 3), std::string_view("c")}, "a\0bc"s},
        {"no directives", {}, "no directives"},
    };
    for (const auto& C : Cases) {
        // Format takes an initializer list; replay the table's arguments through one.
        std::string Out;
        // The length of an initializer list is fixed where it is written, hence one branch per
        // count. The last branch passes two arguments, so a row with three needs a new branch.
        switch (C.Args.size()) {
        case 0:
            Out = vcl::Format(C.Fmt, {});
            break;
        case 1:
            Out = vcl::Format(C.Fmt, {C.Args[0]});
            break;
        default:
            Out = vcl::Format(C.Fmt, {C.Args[0], C.Args[1]});
            break;
        }
        EXPECT_EQ(Out, C.Out) << C.Fmt;
    }
}

TEST(FormatRoutine, MismatchedArgumentsRaise) {
    // The message numbers arguments from 1, and a mismatch raises in both directions: text for %d
    // and a number for %s.
    EXPECT_THROW_MSG(vcl::Format("%d", {std::string_view("text")}), vcl::Exception,
                     "Format \"%d\": argument 1 does not fit %d");
    EXPECT_THROW_MSG(vcl::Format("%s", {std::int64_t{1}}), vcl::Exception,
                     "Format \"%s\": argument 1 does not fit %s");
    EXPECT_THROW_MSG(vcl::Format("%s and %s", {std::string_view("one")}), vcl::Exception,
                     "Format \"%s and %s\" has more directives than arguments");
    EXPECT_THROW_MSG(vcl::Format("%s %d", {}), vcl::Exception,
                     "Format \"%s %d\" has more directives than arguments");
}

// ---- Exceptions and resource strings ----------------------------------------------------------

TEST(Exceptions, CarryTheirMessageThroughEveryBase) {
    // Caught as std::exception, the object must still give its text through what() and be
    // recognised as an EStreamError.
    EXPECT_THROW_CHECK(throw vcl::EFOpenError("cannot open x"), std::exception,
                       [](const std::exception& E) {
                           EXPECT_STREQ(E.what(), "cannot open x");
                           EXPECT_NE(dynamic_cast<const vcl::EStreamError*>(&E), nullptr);
                       });
    const vcl::EParserError P("line 3");
    EXPECT_EQ(P.Message(), "line 3");
    EXPECT_STREQ(P.what(), "line 3");
}

TEST(ResourceStrings, ParseErrorHoldsMessageThenLine) {
    const std::string Fmt = vcl::LoadResString(&vcl::SParseError);
    // Both values are unlikely to occur in the message's own wording, so finding them means that
    // Format put them there.
    const std::string Msg = vcl::Format(Fmt, {std::string_view("MSGTEXT"), std::int64_t{4711}});
    const auto At = Msg.find("MSGTEXT");
    ASSERT_NE(At, std::string::npos) << Msg;
    // Searching from At onwards proves the order as well: a line number placed before the message
    // would not be found.
    EXPECT_NE(Msg.find("4711", At), std::string::npos) << Msg;

    const std::string TooLong = vcl::LoadResString(&vcl::SLineTooLong);
    EXPECT_FALSE(TooLong.empty());
    EXPECT_EQ(TooLong.find('%'), std::string::npos) << "a message text, not a format";
    // The text goes in as an argument and must come out unchanged inside the full message.
    EXPECT_NE(vcl::Format(Fmt, {TooLong, std::int64_t{2}}).find(TooLong), std::string::npos);
}

TEST(ResourceStrings, StreamFormatsTakeNameAndReason) {
    for (const vcl::TResStringRec* R :
         {&vcl::SFOpenErrorEx, &vcl::SReadErrorEx, &vcl::SWriteErrorEx, &vcl::SSeekErrorEx}) {
        // All four formats get the same two texts, so each must take two %s directives with the
        // name before the reason.
        const std::string Msg = vcl::Format(vcl::LoadResString(R),
                                            {std::string_view("/f.htm"), std::string_view("why")});
        const auto At = Msg.find("/f.htm");
        ASSERT_NE(At, std::string::npos) << R->Identifier << ": " << Msg;
        EXPECT_NE(Msg.find("why", At), std::string::npos) << R->Identifier << ": " << Msg;
    }
    // These two are used without arguments, so only their presence is checked.
    EXPECT_FALSE(vcl::LoadResString(&vcl::SReadError).empty());
    EXPECT_FALSE(vcl::LoadResString(&vcl::SWriteError).empty());
}
