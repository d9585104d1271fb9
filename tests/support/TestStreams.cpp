/*
 * Three in-memory streams let a test choose how bytes arrive and when calls fail. The chunked
 * input cuts each read to the smallest of several bounds, the recording output counts what it
 * accepts and can keep a copy, and the line-feed input works out its bytes from its position. The
 * fault settings are public fields consulted on every call, so a test can change them between
 * calls. Both inputs refuse writes by raising EWriteError.
 */
#include "TestStreams.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillkit::test {

namespace {

std::int64_t SeekTarget(std::int64_t Position, std::int64_t Size, std::int64_t Offset,
                        vcl::TSeekOrigin Origin) {
    std::int64_t Base = 0;
    if (Origin == vcl::soCurrent)
        Base = Position;
    else if (Origin == vcl::soEnd)
        Base = Size;
    const std::int64_t Target = Base + Offset;
    // Target == Size is allowed and means the end of the data. With Size 10, soEnd and -3 give 7,
    // while soEnd and +1 give 11 and raise.
    if (Target < 0 || Target > Size)
        throw vcl::EStreamError("test stream: seek to " + std::to_string(Target) + " outside 0.." +
                                std::to_string(Size));
    return Target;
}

} // namespace

TChunkedStream::TChunkedStream(std::string Data, std::vector<std::int32_t> ReadSizes)
    : FData(std::move(Data)), FReadSizes(std::move(ReadSizes)) {
    if (FReadSizes.empty())
        FReadSizes.push_back(std::numeric_limits<std::int32_t>::max());
}

std::int32_t TChunkedStream::Read(void* Buffer, std::int32_t Count) {
    ++FReads;
    // Tested before a size is picked, so a failing read counts in FReads but does not advance the
    // cycle of read sizes.
    if (FailReadAt >= 0 && FPosition >= FailReadAt) {
        if (ReadFailure)
            return ReadFailure(FPosition);
        throw vcl::EReadError("test stream: read failed at offset " + std::to_string(FPosition));
    }
    const std::int32_t Limit = std::max<std::int32_t>(1, FReadSizes[FNextSize]);
    FNextSize = (FNextSize + 1) % FReadSizes.size();
    std::int64_t N = std::min<std::int64_t>({static_cast<std::int64_t>(Count), Limit,
                                             static_cast<std::int64_t>(FData.size()) - FPosition});
    // With 10 bytes, position 4, Count 8, Limit 5 and FailReadAt 7, the minimum above is 5 and
    // this cuts it to 3; the next read starts at 7 and fails.
    if (FailReadAt >= 0)
        N = std::min(N, FailReadAt - FPosition);
    // Also covers a position that SetPos put past the end, where N is negative.
    if (N <= 0)
        return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
    FPosition += N;
    return static_cast<std::int32_t>(N);
}

std::int32_t TChunkedStream::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("test stream: the input is read-only");
}

std::int64_t TChunkedStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    ++FSeeks;
    if (FailSeek)
        throw vcl::EStreamError("test stream: seek failed");
    FPosition = SeekTarget(FPosition, static_cast<std::int64_t>(FData.size()), Offset, Origin);
    return FPosition;
}

std::int32_t TRecordingStream::Read(void*, std::int32_t) {
    return 0;
}

std::int32_t TRecordingStream::Write(const void* Buffer, std::int32_t Count) {
    std::int32_t N = std::min(Count, FMax);
    // Counted before any fault is raised, so a failing call has a number too.
    const int Call = Calls++;
    if (Keep)
        Offered.push_back(Count);
    // With WriteLimit 10, Written 8 and N 5, the call either raises and takes nothing, or takes 2.
    if (WriteLimit >= 0 && static_cast<std::int64_t>(Written) + N > WriteLimit) {
        if (WriteThrows)
            throw vcl::EWriteError("test stream: write failed after " + std::to_string(Written) +
                                   " bytes");
        N = static_cast<std::int32_t>(WriteLimit - static_cast<std::int64_t>(Written));
    }
    // Half is rounded down: of 5 bytes, 2 are recorded before the exception.
    if (Call == FailAtCall) {
        N /= 2;
        if (Keep)
            Data.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(N));
        Written += static_cast<std::uint64_t>(N);
        throw vcl::EWriteError("test stream: write " + std::to_string(FailAtCall) + " failed");
    }
    if (Keep)
        Data.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(std::max(N, 0)));
    Written += static_cast<std::uint64_t>(std::max(N, 0));
    return N;
}

std::int64_t TRecordingStream::Seek(std::int64_t, vcl::TSeekOrigin) {
    return static_cast<std::int64_t>(Written);
}

std::int32_t TLineFeedStream::Read(void* Buffer, std::int32_t Count) {
    char* Out = static_cast<char*>(Buffer);
    std::int32_t Done = 0;
    if (FPos == 0 && Count > 0) {
        Out[Done++] = 'a';
        ++FPos;
    }
    // Position 0 is the "a", 1..FFeeds are line feeds, then come FLong bytes of "x". With FFeeds
    // 3, FLong 2 and Count 8 from the start, N is 5, Feeds is 3, two "x" follow and the read
    // returns 6.
    const std::int64_t N = std::min<std::int64_t>(Count - Done, 1 + FFeeds + FLong - FPos);
    if (N <= 0)
        return Done;
    const std::int64_t Feeds = std::clamp<std::int64_t>(1 + FFeeds - FPos, 0, N);
    std::memset(Out + Done, '\n', static_cast<std::size_t>(Feeds));
    std::memset(Out + Done + Feeds, 'x', static_cast<std::size_t>(N - Feeds));
    FPos += N;
    return Done + static_cast<std::int32_t>(N);
}

std::int32_t TLineFeedStream::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("test stream: the input is read-only");
}

std::int64_t TLineFeedStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    FPos = (Origin == vcl::soCurrent ? FPos : 0) + Offset;
    return FPos;
}

} // namespace quillkit::test
