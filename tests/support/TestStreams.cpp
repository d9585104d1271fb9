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
    if (Target < 0 || Target > Size)
        throw vcl::EStreamError("test stream: seek to " + std::to_string(Target) + " outside 0.." +
                                std::to_string(Size));
    return Target;
}

} // namespace

TChunkedStream::TChunkedStream(std::string Data, std::vector<std::int32_t> ReadSizes)
    : FData(std::move(Data)), FReadSizes(std::move(ReadSizes)) {
    if (FReadSizes.empty())
        FReadSizes.push_back(INT32_MAX);
}

std::int32_t TChunkedStream::Read(void* Buffer, std::int32_t Count) {
    ++FReads;
    const std::int32_t Limit = std::max<std::int32_t>(1, FReadSizes[FNextSize]);
    FNextSize = (FNextSize + 1) % FReadSizes.size();
    const auto Left = static_cast<std::int64_t>(FData.size()) - FPosition;
    const auto N = static_cast<std::int32_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(Count), Limit, Left}));
    if (N <= 0)
        return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
    FPosition += N;
    return N;
}

std::int32_t TChunkedStream::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("test stream: chunked input is read-only");
}

std::int64_t TChunkedStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    FPosition = SeekTarget(FPosition, static_cast<std::int64_t>(FData.size()), Offset, Origin);
    return FPosition;
}

TFaultyStream::TFaultyStream(std::string Data, TFaults Faults)
    : FData(std::move(Data)), FFaults(Faults) {}

std::int32_t TFaultyStream::Read(void* Buffer, std::int32_t Count) {
    if (FFaults.FailReadAt >= 0 && FPosition >= FFaults.FailReadAt)
        throw vcl::EReadError("test stream: read failed at offset " + std::to_string(FPosition));
    std::int64_t N =
        std::min<std::int64_t>(Count, static_cast<std::int64_t>(FData.size()) - FPosition);
    if (FFaults.FailReadAt >= 0)
        N = std::min(N, FFaults.FailReadAt - FPosition);
    if (N <= 0)
        return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
    FPosition += N;
    return static_cast<std::int32_t>(N);
}

std::int32_t TFaultyStream::Write(const void* Buffer, std::int32_t Count) {
    std::int64_t N = Count;
    if (FFaults.WriteLimit >= 0 && FWritten + N > FFaults.WriteLimit) {
        if (FFaults.WriteThrows)
            throw vcl::EWriteError("test stream: write failed after " + std::to_string(FWritten) +
                                   " bytes");
        N = FFaults.WriteLimit - FWritten;
    }
    const auto At = static_cast<std::size_t>(FPosition);
    if (FData.size() < At + static_cast<std::size_t>(N))
        FData.resize(At + static_cast<std::size_t>(N));
    if (N > 0)
        std::memcpy(FData.data() + At, Buffer, static_cast<std::size_t>(N));
    FPosition += N;
    FWritten += N;
    return static_cast<std::int32_t>(N);
}

std::int64_t TFaultyStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    if (FFaults.FailSeek)
        throw vcl::EStreamError("test stream: seek failed");
    FPosition = SeekTarget(FPosition, static_cast<std::int64_t>(FData.size()), Offset, Origin);
    return FPosition;
}

std::int32_t TRecordingStream::Read(void*, std::int32_t) {
    return 0;
}

std::int32_t TRecordingStream::Write(const void* Buffer, std::int32_t Count) {
    const std::int32_t N = std::min(Count, FMax);
    Offered.push_back(Count);
    if (static_cast<int>(Offered.size()) - 1 == FailAtCall) {
        Data.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(N / 2));
        throw vcl::EWriteError("TRecordingStream: write " + std::to_string(FailAtCall));
    }
    Data.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(N));
    return N;
}

std::int64_t TRecordingStream::Seek(std::int64_t, vcl::TSeekOrigin) {
    return static_cast<std::int64_t>(Data.size());
}

} // namespace quillkit::test
