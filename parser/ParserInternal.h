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

// memcpy for the short pieces a pass moves by the million (names, values, text runs): up to 16
// bytes as two overlapping loads and stores of a fixed size, which need no call; longer ones
// through memcpy.
inline void CopyBytes(char* Out, const char* In, std::size_t Size) noexcept {
    if (Size > 16) {
        std::memcpy(Out, In, Size);
    } else if (Size >= 8) {
        std::uint64_t Head, Tail;
        std::memcpy(&Head, In, 8);
        std::memcpy(&Tail, In + Size - 8, 8);
        std::memcpy(Out, &Head, 8);
        std::memcpy(Out + Size - 8, &Tail, 8);
    } else if (Size >= 4) {
        std::uint32_t Head, Tail;
        std::memcpy(&Head, In, 4);
        std::memcpy(&Tail, In + Size - 4, 4);
        std::memcpy(Out, &Head, 4);
        std::memcpy(Out + Size - 4, &Tail, 4);
    } else if (Size > 0) {
        // 1 to 3 bytes: the first, the middle and the last cover them all.
        Out[0] = In[0];
        Out[Size / 2] = In[Size / 2];
        Out[Size - 1] = In[Size - 1];
    }
}

// The one output seam of a pass: the tokenizer's copies and the rebuilt tags both arrive here, in
// document order, and are gathered in one fixed block. Over a stream it hands the stream whole
// blocks (what is left of a piece longer than a block goes straight through), so a file costs one
// write per block, not one per text run and tag; over a string it appends a block at a time, so
// that a piece costs a copy into the block and no call. The destructor writes nothing: the owner
// flushes, also on its failure path, so that nothing is thrown from a destructor.
class TOutputWriter {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;

    explicit TOutputWriter(vcl::TStream& Stream);
    explicit TOutputWriter(std::string& Text);
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    void Write(const char* Data, std::size_t Size) {
        if (Size <= BlockSize - FUsed) {
            CopyBytes(FBlock.get() + FUsed, Data, Size);
            FUsed += Size;
        } else {
            WriteLarge(Data, Size);
        }
    }
    void Write(std::string_view Text) { Write(Text.data(), Text.size()); }

    // Room for Size bytes in the block, or nullptr when it has less (the piece then goes through
    // Write, which keeps the blocks whole); Commit(N) makes the first N of them output. For a
    // piece built in place.
    char* TryReserve(std::size_t Size) noexcept {
        return Size <= BlockSize - FUsed ? FBlock.get() + FUsed : nullptr;
    }
    void Commit(std::size_t Size) noexcept { FUsed += Size; }

    // Hands what the block holds to the stream (WriteBuffer: a stream that takes few bytes per
    // call is called again, one that takes none raises EWriteError) or appends it to the string.
    // The block is emptied first, so after a failing write no byte is offered twice.
    void Flush();

private:
    void WriteLarge(const char* Data, std::size_t Size);
    // Data to the stream or the string, past the block.
    void Deliver(const char* Data, std::size_t Size);

    std::string* FText = nullptr;
    vcl::TStream* FStream = nullptr;
    std::unique_ptr<char[]> FBlock;
    std::size_t FUsed = 0;
};

} // namespace HTMLParser::detail
