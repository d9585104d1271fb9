// Unit HTMLParser's own helpers, shared by its source files and not installed.
#pragma once

#include "vcl/Classes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace HTMLParser::detail {

// Raises vcl::Exception naming Value when it cannot be a line limit (below 1).
void CheckMaxLineLength(std::int32_t Value);

// The one output seam of a pass: the tokenizer's copies and the rebuilt tags both arrive here, in
// document order. Over a stream it gathers them in one fixed block and hands the stream whole
// blocks (what is left of a piece longer than a block goes straight through), so a file costs one
// write per block, not one per text run and tag. Over a string it appends. The destructor writes
// nothing: the owner flushes, also on its failure path, so that nothing is thrown from a
// destructor.
class TOutputWriter {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;

    explicit TOutputWriter(vcl::TStream& Stream);
    explicit TOutputWriter(std::string& Text) noexcept : FText(&Text) {}
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    void Write(const char* Data, std::size_t Size) {
        if (FText) {
            FText->append(Data, Size);
        } else if (Size <= BlockSize - FUsed) {
            std::memcpy(FBlock.get() + FUsed, Data, Size);
            FUsed += Size;
        } else {
            WriteLarge(Data, Size);
        }
    }
    void Write(std::string_view Text) { Write(Text.data(), Text.size()); }

    // Hands what the block holds to the stream (WriteBuffer: a stream that takes few bytes per
    // call is called again, one that takes none raises EWriteError). The block is emptied first,
    // so after a failing write no byte is offered twice.
    void Flush();

private:
    void WriteLarge(const char* Data, std::size_t Size);

    std::string* FText = nullptr;
    vcl::TStream* FStream = nullptr;
    std::unique_ptr<char[]> FBlock;
    std::size_t FUsed = 0;
};

} // namespace HTMLParser::detail
