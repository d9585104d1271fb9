// The test streams, one per behaviour: an input that hands its data out in chosen read sizes and
// fails on demand, an output that takes a few bytes per call, records its calls and fails on
// demand, and a generator of a long run of line feeds that holds none of it. All are in memory and
// never fail where they were not asked to.
#pragma once

#include "vcl/Classes.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quillkit::test {

// An input over a string. Each read is no larger than the next size of a cyclic list (a size of
// 0 counts as 1: a read of 0 means the end; no list: no limit). Seeks like a string stream.
// Counts reads and seeks.
//
// Faults on demand: once the position reaches FailReadAt (-1: never), a read calls ReadFailure,
// which by default raises EReadError "test stream: read failed at offset N" (a handler may raise
// anything else, or return a count the stream then returns); reads before it stop at FailReadAt,
// so the failure comes at that offset exactly. With FailSeek every Seek raises EStreamError.
class TChunkedStream : public vcl::TStream {
public:
    explicit TChunkedStream(std::string Data, std::vector<std::int32_t> ReadSizes = {});
    // Reads of at most MaxRead bytes.
    TChunkedStream(std::string Data, std::int32_t MaxRead)
        : TChunkedStream(std::move(Data), std::vector<std::int32_t>{MaxRead}) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

    const std::string& Data() const noexcept { return FData; }
    std::int64_t Pos() const noexcept { return FPosition; }
    void SetPos(std::int64_t Position) noexcept { FPosition = Position; }
    int Reads() const noexcept { return FReads; }
    int Seeks() const noexcept { return FSeeks; }

    std::int64_t FailReadAt = -1;
    std::function<std::int32_t(std::int64_t Position)> ReadFailure;
    bool FailSeek = false;

private:
    std::string FData;
    std::vector<std::int32_t> FReadSizes;
    std::size_t FNextSize = 0;
    std::int64_t FPosition = 0;
    int FReads = 0;
    int FSeeks = 0;
};

// An output that takes at most MaxPerWrite bytes per call. It keeps what it takes in Data and the
// count offered by every call in Offered; with Keep off it keeps neither (so that it allocates
// nothing and takes any size), only Written and Calls. Reads give nothing; Seek reports the size
// written.
//
// Faults on demand: the call numbered FailAtCall (from 0) takes half its bytes and raises
// EWriteError; later calls work. At most WriteLimit bytes are taken in all (-1: no limit): a call
// past it raises EWriteError "test stream: write failed after N bytes" when WriteThrows, or takes
// what still fits otherwise.
class TRecordingStream : public vcl::TStream {
public:
    explicit TRecordingStream(std::int32_t MaxPerWrite = std::numeric_limits<std::int32_t>::max())
        : FMax(MaxPerWrite) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

    bool Keep = true;
    std::string Data;
    std::vector<std::int32_t> Offered; // the count of every Write call, in order
    std::uint64_t Written = 0;
    int Calls = 0;

    int FailAtCall = -1;
    std::int64_t WriteLimit = -1;
    bool WriteThrows = true;

private:
    std::int32_t FMax;
};

// The byte "a", then Feeds line feeds, then a line of LongLine bytes of "x", made as it is read:
// each read fills the caller's buffer, and nothing of it is held, so the stream can be longer
// than memory. Seeks from the start or the current position only.
class TLineFeedStream : public vcl::TStream {
public:
    TLineFeedStream(std::int64_t Feeds, std::int64_t LongLine) : FFeeds(Feeds), FLong(LongLine) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

private:
    std::int64_t FFeeds;
    std::int64_t FLong;
    std::int64_t FPos = 0;
};

} // namespace quillkit::test
