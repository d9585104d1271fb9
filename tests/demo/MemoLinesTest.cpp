// The string-list view of the text box, through which the rules write into memOut.
#include "DemoFormDetail.h"
#include "ExpectThrow.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DemoForm::detail::TMemoLines;

// Reads through Count and Strings alone, so comparing the result checks that the two agree.
std::vector<std::string> AllLines(const vcl::TStrings& Lines) {
    std::vector<std::string> Result;
    for (int I = 0; I < Lines.Count(); ++I) {
        Result.push_back(Lines.Strings(I));
    }
    return Result;
}

// Breaks end lines rather than separate them: "\na\n\n" holds three breaks and counts as three
// lines, with no fourth after the last break. Add returns the index of the new line, here 0, 1 and
// 2.
TEST(MemoLines, EmptyLinesCountAndEveryLineEndsWithABreak) {
    QPlainTextEdit Memo;
    TMemoLines Lines(Memo);
    EXPECT_EQ(Lines.Count(), 0);

    EXPECT_EQ(Lines.Add(""), 0);
    EXPECT_EQ(Lines.Count(), 1) << "one empty line is not an empty box";
    EXPECT_EQ(Lines.Add("a"), 1);
    EXPECT_EQ(Lines.Add(""), 2);
    EXPECT_EQ(AllLines(Lines), (std::vector<std::string>{"", "a", ""}));
    EXPECT_EQ(Memo.toPlainText(), QString("\na\n\n"));
}

TEST(MemoLines, OneAddOfADocumentMakesALinePerBreak) {
    QPlainTextEdit Memo;
    TMemoLines Lines(Memo);
    Lines.Add("first");
    // Three breaks make four lines, at indexes 1 to 4. The "\r\n" must count as one break, or an
    // empty line would show up between "crlf" and "cr".
    EXPECT_EQ(Lines.Add("lf\ncrlf\r\ncr\rlast"), 1) << "the index of the text's first line";
    EXPECT_EQ(AllLines(Lines), (std::vector<std::string>{"first", "lf", "crlf", "cr", "last"}));
}

// Add has to end the unfinished line first, or the box would hold the single line "typedadded".
TEST(MemoLines, ALineTypedWithoutItsBreakStaysALine) {
    QPlainTextEdit Memo;
    Memo.setPlainText("typed");
    TMemoLines Lines(Memo);
    EXPECT_EQ(Lines.Count(), 1);
    EXPECT_EQ(Lines.Add("added"), 1);
    EXPECT_EQ(AllLines(Lines), (std::vector<std::string>{"typed", "added"}));
}

TEST(MemoLines, ShowsUtf8AndGivesItBack) {
    QPlainTextEdit Memo;
    TMemoLines Lines(Memo);
    // The two bytes C3 A9 are one character in the box and must come back as the same two bytes.
    Lines.Add("caf\xC3\xA9");
    EXPECT_EQ(Memo.toPlainText(), QString::fromUtf8("caf\xC3\xA9\n"));
    EXPECT_EQ(Lines.Strings(0), "caf\xC3\xA9");
}

TEST(MemoLines, ClearEmptiesTheBox) {
    QPlainTextEdit Memo;
    TMemoLines Lines(Memo);
    Lines.Add("a\nb");
    Lines.Clear();
    EXPECT_EQ(Lines.Count(), 0);
    EXPECT_TRUE(Memo.toPlainText().isEmpty());
}

TEST(MemoLines, IndexOutsideTheLinesNamesIndexBoxAndCount) {
    QPlainTextEdit Memo;
    // The expected message quotes this object name.
    Memo.setObjectName("memOut");
    TMemoLines Lines(Memo);
    Lines.Add("only");
    // With one line only index 0 is valid, so these are the nearest bad indexes on either side.
    for (const int Index : {-1, 1}) {
        EXPECT_THROW_MSG(static_cast<void>(Lines.Strings(Index)), vcl::EStringListError,
                         "Line index " + std::to_string(Index) +
                             " out of bounds in text box memOut (count 1)");
    }
}

} // namespace
