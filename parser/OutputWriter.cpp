// The output seam of a pass: the fixed block and its flushes.
#include "ParserInternal.h"

#include <algorithm>

namespace HTMLParser {

namespace {
// WriteBuffer takes 32-bit counts.
void WriteAll(vcl::TStream& Stream, const char* Data, std::size_t Size) {
    constexpr std::size_t Piece = std::size_t{1} << 30;
    while (Size) {
        const std::size_t N = std::min(Size, Piece);
        Stream.WriteBuffer(Data, static_cast<std::int32_t>(N));
        Data += N;
        Size -= N;
    }
}
} // namespace

detail::TOutputWriter::TOutputWriter(vcl::TStream& Stream)
    : FStream(&Stream), FBlock(std::make_unique_for_overwrite<char[]>(BlockSize)) {}

detail::TOutputWriter::TOutputWriter(std::string& Text)
    : FText(&Text), FBlock(std::make_unique_for_overwrite<char[]>(BlockSize)) {}

void detail::TOutputWriter::Deliver(const char* Data, std::size_t Size) {
    if (FText)
        FText->append(Data, Size);
    else
        WriteAll(*FStream, Data, Size);
}

void detail::TOutputWriter::Flush() {
    FlushRun();
    if (FUsed == 0)
        return;
    const std::size_t N = FUsed;
    FUsed = 0;
    Deliver(FBlock.get(), N);
}

void detail::TOutputWriter::WriteRun() {
    const char* Run = FRunFirst;
    const auto Size = static_cast<std::size_t>(FRunEnd - FRunFirst);
    FRunFirst = FRunEnd = nullptr;
    // NOTE: a stream is handed whole blocks, so a run goes through the block as any piece does;
    // a string takes a long run as it lies, after what the block holds, in one copy.
    if (!FText || Size < RunAppend) {
        Copy(Run, Size);
        return;
    }
    if (FUsed != 0) {
        const std::size_t N = FUsed;
        FUsed = 0;
        Deliver(FBlock.get(), N);
    }
    Deliver(Run, Size);
}

void detail::TOutputWriter::CloseWindowQuietly() noexcept {
    try {
        CloseWindow();
    } catch (...) {
        // The pass is failing already: its exception is the one the caller gets.
        FWindowFirst = FWindowLast = nullptr;
    }
}

void detail::TOutputWriter::WriteLarge(const char* Data, std::size_t Size) {
    // Top the block up and hand it over whole, then pass a remainder of a block or more straight
    // through: every write but the last is at least one block.
    const std::size_t Room = BlockSize - FUsed;
    std::memcpy(FBlock.get() + FUsed, Data, Room);
    FUsed = BlockSize;
    Data += Room;
    Size -= Room;
    Flush();
    if (Size >= BlockSize) {
        Deliver(Data, Size);
    } else {
        std::memcpy(FBlock.get(), Data, Size);
        FUsed = Size;
    }
}

} // namespace HTMLParser
