// Standard output in argument order: each job's output goes straight out while it is the head
// (every earlier job's output written), and waits until then within a memory budget, beyond
// which it goes to an unlinked temporary file.
#pragma once

#include "Progress.h"

#include "vcl/Classes.h"
#include "vcl/HandleStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilltool {

// Writes all of Bytes to Stream, in pieces that fit the stream's 32-bit counts.
void WriteAll(vcl::TStream& Stream, std::string_view Bytes);

// The run was cancelled (standard output failed): the job stops where it is.
struct TCancelled {};

// A file descriptor, closed with its owner.
class TFd {
public:
    TFd() noexcept = default;
    explicit TFd(int Fd) noexcept : FFd(Fd) {}
    TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd& operator=(TFd&& Other) noexcept;
    ~TFd();
    int Get() const noexcept { return FFd; }
    explicit operator bool() const noexcept { return FFd >= 0; }

private:
    int FFd = -1;
};

// A file of our own in $TMPDIR (or /tmp) that no name leads to: it goes with its descriptor.
// Raises vcl::EWriteError.
TFd OpenTemporaryFile();

class TOrderedOutput {
public:
    // What job Index writes to standard output.
    class TSink : public vcl::TStream {
    public:
        TSink(TOrderedOutput& Owner, std::size_t Index) : FOwner(Owner), FIndex(Index) {}
        std::int32_t Read(void*, std::int32_t) override { return 0; }
        // Raises TCancelled once the run is cancelled, vcl::EWriteError when a held output
        // cannot be written to its temporary file.
        std::int32_t Write(const void* Buffer, std::int32_t Count) override;
        std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }

    private:
        friend class TOrderedOutput;
        struct THeld {
            std::string Memory; // counted in the owner's budget
            TFd Spill;          // what came after the budget ran out, in order
            std::uint64_t Spilled = 0;
        };
        void Hold(const char* Bytes, std::size_t Count);

        TOrderedOutput& FOwner;
        std::size_t FIndex;
        THeld FHeld;
    };

    // Count jobs; at most Window of them from the head on may be running or waiting; Budget
    // bytes of waiting output are held in memory in all.
    TOrderedOutput(vcl::THandleStream& Out, TStderr& Err, std::size_t Count, std::size_t Window,
                   std::uint64_t Budget);

    // Waits until job Index may start; false once the run is cancelled.
    bool WaitToStart(std::size_t Index);
    // Job Index is done: its output and then its message go out in turn, now or when the head
    // reaches it.
    void Finish(TSink& Sink, std::string Message);
    void Cancel();

    // The first failure of standard output, if any.
    const std::optional<vcl::EHandleWriteError>& Failure() const { return FFailure; }

private:
    struct TResult {
        TSink::THeld Output;
        std::string Message;
    };

    bool Reserve(std::size_t Count) noexcept;
    // Writes a held output and gives its memory back to the budget; a spill file that cannot be
    // read back is a message of that job's.
    void EmitHeld(TSink::THeld& Held, std::string& Message);
    // Writes to standard output (an empty Bytes flushes it); a failure cancels the run, is kept
    // for the end, and raises TCancelled.
    void Emit(std::string_view Bytes);

    vcl::THandleStream& FOut;
    TStderr& FErr;
    std::mutex FMutex;
    std::condition_variable FMoved;
    const std::size_t FCount;
    // The finished outputs not yet written, by job index modulo the window: only the jobs from
    // the head to the head plus the window can be running or finished and waiting.
    std::vector<std::optional<TResult>> FDone;
    std::atomic<std::size_t> FHead{0};
    std::atomic<bool> FCancelled{false};
    const std::size_t FWindow;
    const std::uint64_t FBudget;
    std::atomic<std::uint64_t> FHeldBytes{0};
    std::mutex FFailureMutex;
    std::optional<vcl::EHandleWriteError> FFailure;
};

} // namespace quilltool
