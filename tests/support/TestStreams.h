// Streams for tests and fuzzers: an input that hands its data out in chosen read sizes, a stream
// that fails on demand, and an output that takes a few bytes per call and records its calls. All
// are in memory and never fail where they were not asked to.
#pragma once

#include "vcl/Classes.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillkit::test {

// Returns its data in reads no larger than the next size of a cyclic list (sizes of 0 count as
// 1: a read of 0 means the end). Seeks like a string stream. Counts reads and seeks.
class TChunkedStream : public vcl::TStream {
public:
    TChunkedStream(std::string Data, std::vector<std::int32_t> ReadSizes);

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

    std::int64_t Pos() const noexcept { return FPosition; }
    int Reads() const noexcept { return FReads; }

private:
    std::string FData;
    std::vector<std::int32_t> FReadSizes;
    std::size_t FNextSize = 0;
    std::int64_t FPosition = 0;
    int FReads = 0;
};

// A stream over a string that raises EReadError once its position reaches FailReadAt (or never,
// with -1), raises EStreamError on every Seek when FailSeek, and accepts at most WriteLimit bytes
// in all (-1: no limit), raising EWriteError on a write past it when WriteThrows, or writing short
// otherwise.
class TFaultyStream : public vcl::TStream {
public:
    struct TFaults {
        std::int64_t FailReadAt = -1;
        bool FailSeek = false;
        std::int64_t WriteLimit = -1;
        bool WriteThrows = true;
    };
    TFaultyStream(std::string Data, TFaults Faults);

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

    const std::string& Data() const noexcept { return FData; }
    std::int64_t Pos() const noexcept { return FPosition; }

private:
    std::string FData;
    TFaults FFaults;
    std::int64_t FPosition = 0;
    std::int64_t FWritten = 0;
};

// An output stream that takes at most MaxPerWrite bytes per call and records each call's size. The
// call numbered FailAtCall (from 0) takes half its bytes and raises EWriteError; later calls work.
// Reads give nothing; Seek reports the size written.
class TRecordingStream : public vcl::TStream {
public:
    explicit TRecordingStream(std::int32_t MaxPerWrite = std::numeric_limits<std::int32_t>::max())
        : FMax(MaxPerWrite) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

    std::string Data;
    std::vector<std::int32_t> Offered; // the count of every Write call, in order
    int FailAtCall = -1;

private:
    std::int32_t FMax;
};

} // namespace quillkit::test
