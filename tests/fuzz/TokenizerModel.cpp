/*
 * States what the tokenizer must do over a string held whole, with no buffer to refill. PassBlanks
 * moves the scan over blanks and counts lines, then ReadToken takes one token, so after a
 * completed step the current token is the bytes from FTokenStart up to FScan. The constructor
 * reads the first token; the skipping and copying methods repeat that pair until the target or the
 * end.
 */
#include "TokenizerModel.h"

#include <string>

namespace quillkit::test::fuzz {

namespace {

bool IsWordStart(unsigned char C) {
    return C == '!' || C == '-' || C == '/' || C == '_' || (C >= 'A' && C <= 'Z') ||
           (C >= 'a' && C <= 'z');
}

bool IsWordByte(unsigned char C) {
    return IsWordStart(C) || (C >= '0' && C <= '9');
}

} // namespace

TokenizerModel::TokenizerModel(std::string_view Input, std::optional<std::size_t> LongLineStart)
    : FIn(Input), FLongLineStart(LongLineStart.value_or(std::string_view::npos)) {
    SkipToNextToken(true, false);
}

std::string TokenizerModel::PassBlanks(bool Copy) {
    const std::size_t Start = FScan;
    // Every byte up to 32 is a blank, a zero byte included: it is data, not the end.
    while (FScan < FIn.size()) {
        // A line starts at offset 0 or after a line feed, which is a blank, so the scan reaches a
        // long line here and not inside a token.
        if (FScan == FLongLineStart) {
            // The run before the refill that fails has been written already.
            if (Copy)
                FOutput.append(FIn.substr(Start, FScan - Start));
            throw ModelLineTooLong{FLine};
        }
        const auto C = static_cast<unsigned char>(FIn[FScan]);
        if (C > 32)
            break;
        if (C == '\n')
            ++FLine;
        ++FScan;
    }
    std::string Run(FIn.substr(Start, FScan - Start));
    if (Copy)
        FOutput += Run;
    return Run;
}

void TokenizerModel::ReadToken(bool Copy) {
    FTokenStart = FScan;
    if (FScan == FIn.size()) {
        FToken = 0;
        return;
    }
    const auto C = static_cast<unsigned char>(FIn[FScan++]);
    if (IsWordStart(C)) {
        while (FScan < FIn.size() && IsWordByte(static_cast<unsigned char>(FIn[FScan])))
            ++FScan;
        // Bytes 0 and 1 are blanks, so 0 can only mean the end and 1 only a word.
        FToken = 1;
    } else {
        FToken = static_cast<char>(C);
    }
    if (Copy)
        CopyTokenToOutput();
}

std::string TokenizerModel::TokenString() const {
    return std::string(FIn.substr(FTokenStart, FScan - FTokenStart));
}

void TokenizerModel::CopyTokenToOutput() {
    FOutput += TokenString();
}

char TokenizerModel::SkipToNextToken(bool CopyBlanks, bool CopyToken) {
    PassBlanks(CopyBlanks);
    ReadToken(CopyToken);
    return FToken;
}

// The target's own text is left out of the result, though CopyOut still writes it to the output. A
// current token that is the target already gives an empty string.
std::string TokenizerModel::CopySkipToToken(char Target, bool CopyOut) {
    std::string R;
    while (FToken != Target && FToken != 0) {
        R += PassBlanks(CopyOut);
        ReadToken(CopyOut);
        if (FToken != Target)
            R += TokenString();
    }
    return R;
}

void TokenizerModel::CopyToToken(char Target) {
    while (FToken != Target && FToken != 0) {
        CopyTokenToOutput();
        SkipToNextToken(true, false);
    }
}

} // namespace quillkit::test::fuzz
