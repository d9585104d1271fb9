// Standard output in argument order, with the waiting outputs held within a budget.
#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace quilltool {

// A stream write takes a signed 32-bit count, so 5 GiB goes out as two pieces of 2147483647 bytes
// and one of 1073741826. Empty Bytes writes nothing.
void WriteAll(vcl::TStream& Stream, std::string_view Bytes) {
    while (!Bytes.empty()) {
        const auto N = static_cast<std::int32_t>(std::min<std::size_t>(Bytes.size(), INT32_MAX));
        Stream.WriteBuffer(Bytes.data(), N);
        Bytes.remove_prefix(static_cast<std::size_t>(N));
    }
}

// The descriptor held before is closed first, and Other is left with -1 so that only one owner
// closes it. Without the self check, an assignment to itself would close the descriptor it should
// keep.
TFd& TFd::operator=(TFd&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
}

TFd::~TFd() {
    if (FFd >= 0)
        ::close(FFd);
}

TFd OpenTemporaryFile() {
    const char* Dir = std::getenv("TMPDIR");
    if (!Dir || !*Dir)
        Dir = "/tmp";
    int Fd = ::open(Dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Fd < 0) {
        // NOTE: file systems without O_TMPFILE: a named file, unlinked at once.
        std::string Name = std::string(Dir) + "/quillkit-held.XXXXXX";
        // mkostemp writes the chosen name over the X's, so Name has to be a buffer of our own.
        Fd = ::mkostemp(Name.data(), O_CLOEXEC);
        if (Fd >= 0)
            ::unlink(Name.c_str());
    }
    if (Fd < 0)
        throw vcl::EWriteError(std::string("cannot hold the output in a temporary file in ") + Dir +
                               ": " + std::strerror(errno));
    return TFd(Fd);
}

namespace {

// A write may take only part of the bytes, so the loop goes on from where it stopped. A return of
// 0 sets no errno and is reported as a full disk.
void WriteFd(int Fd, const char* Bytes, std::size_t Count) {
    while (Count > 0) {
        const ssize_t N = ::write(Fd, Bytes, Count);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            throw vcl::EWriteError(std::string("cannot hold the output in a temporary file: ") +
                                   std::strerror(N < 0 ? errno : ENOSPC));
        Bytes += N;
        Count -= static_cast<std::size_t>(N);
    }
}

} // namespace

std::int32_t TOrderedOutput::TSink::Write(const void* Buffer, std::int32_t Count) {
    if (FOwner.FCancelled.load(std::memory_order_relaxed))
        throw TCancelled();
    if (Count <= 0)
        return 0;
    const auto* Bytes = static_cast<const char*>(Buffer);
    // The acquire pairs with the release store in Finish: a job that sees itself as head also
    // knows that the earlier output is written. If the head arrives just after this check, the
    // bytes are held and go out with the next Write or with Finish.
    if (FOwner.FHead.load(std::memory_order_acquire) != FIndex) {
        Hold(Bytes, static_cast<std::size_t>(Count));
        return Count;
    }
    // What was held while waiting is older than Buffer and must go out first. EmitHeld leaves
    // FHeld empty, so later writes go straight to Emit.
    if (!FHeld.Memory.empty() || FHeld.Spill) {
        std::string Message;
        FOwner.EmitHeld(FHeld, Message);
        if (!Message.empty())
            throw vcl::EReadError(Message);
    }
    FOwner.Emit({Bytes, static_cast<std::size_t>(Count)});
    return Count;
}

void TOrderedOutput::TSink::Hold(const char* Bytes, std::size_t Count) {
    // Once a spill file exists, everything later goes there too, even if the budget has room
    // again; EmitHeld writes Memory before Spill, so going back to memory would reorder the
    // output.
    if (!FHeld.Spill && FOwner.Reserve(Count)) {
        FHeld.Memory.append(Bytes, Count);
        return;
    }
    if (!FHeld.Spill)
        FHeld.Spill = OpenTemporaryFile();
    WriteFd(FHeld.Spill.Get(), Bytes, Count);
    FHeld.Spilled += Count;
}

TOrderedOutput::TOrderedOutput(vcl::THandleStream& Out, TStderr& Err, std::size_t Count,
                               std::size_t Window, std::uint64_t Budget)
    : FOut(Out), FErr(Err), FCount(Count), FDone(Window), FWindow(Window), FBudget(Budget) {}

// Workers reserve without a lock: a failed exchange reloads Held, and the limit is checked again.
// With a budget of 100 and 90 held, 10 more fit and 11 are refused, leaving the total unchanged.
bool TOrderedOutput::Reserve(std::size_t Count) noexcept {
    std::uint64_t Held = FHeldBytes.load(std::memory_order_relaxed);
    do {
        if (Held + Count > FBudget)
            return false;
    } while (!FHeldBytes.compare_exchange_weak(Held, Held + Count, std::memory_order_relaxed));
    return true;
}

bool TOrderedOutput::WaitToStart(std::size_t Index) {
    std::unique_lock Lock(FMutex);
    FMoved.wait(Lock, [&] { return FCancelled || Index < FHead + FWindow; });
    return !FCancelled;
}

void TOrderedOutput::EmitHeld(TSink::THeld& Held, std::string& Message) {
    const std::size_t InMemory = Held.Memory.size();
    // The destructor gives back the budget and closes the spill file on every way out, including a
    // TCancelled from Emit.
    struct TGiveBack {
        TOrderedOutput& Owner;
        TSink::THeld& Held;
        std::size_t Count;
        ~TGiveBack() {
            Owner.FHeldBytes.fetch_sub(Count, std::memory_order_relaxed);
            Held.Memory = std::string();
            Held.Spill = TFd();
            Held.Spilled = 0;
        }
    } GiveBack{*this, Held, InMemory};
    Emit(Held.Memory);
    if (!Held.Spill)
        return;
    // Hold's writes left the file offset at the end, so reading has to start over from 0.
    if (::lseek(Held.Spill.Get(), 0, SEEK_SET) != 0) {
        Message = std::string("cannot read back the held output: ") + std::strerror(errno);
        return;
    }
    constexpr std::size_t Chunk = 1024 * 1024;
    const auto Buffer = std::make_unique_for_overwrite<char[]>(Chunk);
    std::uint64_t Left = Held.Spilled;
    while (Left > 0) {
        const ssize_t N =
            ::read(Held.Spill.Get(), Buffer.get(), std::min<std::uint64_t>(Chunk, Left));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            Message = std::string("cannot read back the held output: ") +
                      (N < 0 ? std::strerror(errno) : "it is shorter than written");
            return;
        }
        Emit({Buffer.get(), static_cast<std::size_t>(N)});
        Left -= static_cast<std::uint64_t>(N);
    }
}

void TOrderedOutput::Finish(TSink& Sink, std::string Message) {
    std::unique_lock Lock(FMutex);
    // With a window of 4, jobs 6 and 10 share slot 2. WaitToStart holds job 10 back until the head
    // is 7, and by then slot 2 has been emptied.
    FDone[Sink.FIndex % FWindow] = TResult{std::move(Sink.FHeld), std::move(Message)};
    if (FHead != Sink.FIndex)
        return;
    // This thread now writes every finished output from the head on.
    while (FHead < FCount && FDone[FHead % FWindow]) {
        TResult R = std::move(*FDone[FHead % FWindow]);
        FDone[FHead % FWindow].reset();
        // Writing happens unlocked so that other jobs can store their results meanwhile, and
        // because a failing Emit calls Cancel, which takes FMutex itself. FHead still names this
        // job, so no other thread enters the loop.
        Lock.unlock();
        // After a cancel the output is dropped, but the message is still shown and the head still
        // moves on.
        if (!FCancelled.load()) {
            try {
                std::string ReadBack;
                EmitHeld(R.Output, ReadBack);
                Emit({});
                if (!ReadBack.empty())
                    R.Message = R.Message.empty() ? ReadBack : R.Message + "; " + ReadBack;
            } catch (const TCancelled&) {
            }
        }
        if (!R.Message.empty())
            FErr.Message(R.Message);
        Lock.lock();
        // Moved only after the output and message are out, since the next job may write directly
        // from here on.
        FHead.store(FHead + 1, std::memory_order_release);
        FMoved.notify_all();
    }
}

void TOrderedOutput::Cancel() {
    {
        std::lock_guard Lock(FMutex);
        // Set under the mutex so that a thread in WaitToStart cannot miss the wake-up between
        // testing its condition and going to sleep.
        FCancelled = true;
    }
    FMoved.notify_all();
}

void TOrderedOutput::Emit(std::string_view Bytes) {
    try {
        if (Bytes.empty())
            FOut.Flush();
        WriteAll(FOut, Bytes);
    } catch (const vcl::EHandleWriteError& E) {
        {
            // Only the first failure is kept; it is stored before Cancel makes the other jobs
            // stop.
            std::lock_guard Lock(FFailureMutex);
            if (!FFailure)
                FFailure.emplace(E);
        }
        Cancel();
        throw TCancelled();
    }
}

} // namespace quilltool
