// What TStreamParser must do, stated over the whole input at once: token kinds and texts, lines,
// the text each operation copies and collects, and the place where a line too long for the buffer
// stops the scan. The tokenizer fuzz target runs both side by side.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillkit::test::fuzz {

// Raised by the model where the tokenizer must raise EParserError for a line that does not fit.
struct ModelLineTooLong {
    int Line;
};

class TokenizerModel {
public:
    // LongLineStart: the offset of the first line that needs the whole buffer, if any.
    TokenizerModel(std::string_view Input, std::optional<std::size_t> LongLineStart);

    char Token() const noexcept { return FToken; }
    int Line() const noexcept { return FLine; }
    std::size_t TokenStart() const noexcept { return FTokenStart; }
    const std::string& Output() const noexcept { return FOutput; }
    std::string TokenString() const;

    void CopyTokenToOutput();
    char SkipToNextToken(bool CopyBlanks, bool CopyToken);
    std::string CopySkipToToken(char Target, bool CopyOut);
    void CopyToToken(char Target);

private:
    // Passes blanks, copying and collecting them; stops at a byte above 32 or at the end.
    std::string PassBlanks(bool Copy);
    void ReadToken(bool Copy);

    std::string_view FIn;
    std::size_t FLongLineStart;
    std::size_t FScan = 0;
    std::size_t FTokenStart = 0;
    char FToken = 0;
    int FLine = 1;
    std::string FOutput;
};

} // namespace quillkit::test::fuzz
