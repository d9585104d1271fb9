// Standard error: messages, and the progress line with files done, bytes, rate and time left.
#include "Progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace quilltool {

// Clearing and writing happen under one lock, so a redraw from the progress thread cannot land
// between them.
void TStderr::Message(const std::string& Text) {
    std::lock_guard Lock(FMutex);
    ClearLocked();
    WriteLocked("quillkit: " + Text + "\n");
}

void TStderr::Progress(const std::string& Line, bool Terminal) {
    std::lock_guard Lock(FMutex);
    if (Terminal) {
        // The line may be shorter than the one it replaces, so the escape after it erases the
        // leftover tail. No line feed follows, which is why FLineShown has to record that the
        // cursor still sits on it.
        WriteLocked("\r" + Line + "\033[K");
        FLineShown = true;
    } else {
        WriteLocked(Line + "\n");
    }
}

void TStderr::ClearProgress() {
    std::lock_guard Lock(FMutex);
    ClearLocked();
}

void TStderr::EndProgressLine() {
    std::lock_guard Lock(FMutex);
    if (FLineShown)
        WriteLocked("\n");
    FLineShown = false;
}

void TStderr::ClearLocked() {
    if (FLineShown)
        WriteLocked("\r\033[K");
    FLineShown = false;
}

// The caller holds FMutex. A short write moves At forward and the loop sends the rest.
void TStderr::WriteLocked(const std::string& S) {
    // NOTE: a standard error that cannot be written has nobody left to tell.
    std::size_t At = 0;
    while (At < S.size()) {
        const ssize_t N = ::write(STDERR_FILENO, S.data() + At, S.size() - At);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return;
        At += static_cast<std::size_t>(N);
    }
}

namespace {

std::string ProgressLine(const TCounters& C, std::chrono::steady_clock::duration Elapsed) {
    const double Seconds = std::chrono::duration<double>(Elapsed).count();
    const auto Bytes = static_cast<double>(C.BytesRead.load());
    const double Rate = Seconds > 0 ? Bytes / Seconds : 0;
    char Line[160];
    int N = std::snprintf(Line, sizeof Line, "quillkit: %zu/%zu files, %.1f MB, %.1f MB/s",
                          C.FilesDone.load(), C.Files, Bytes / 1e6, Rate / 1e6);
    // snprintf returns the length it wanted, so N can exceed the buffer when the line was cut;
    // Line + N would then point outside it. Rate above zero keeps the division below defined.
    if (C.TotalKnown && Rate > 0 && N > 0 && static_cast<std::size_t>(N) < sizeof Line) {
        // A file that grew after its size was taken can push Bytes past the total; the time left
        // then stays at zero.
        const double Left = std::max(0.0, (static_cast<double>(C.TotalBytes) - Bytes) / Rate);
        // Rounds to the nearest second: 89.6 becomes 90, shown as 1:30.
        const auto S = static_cast<long>(Left + 0.5);
        std::snprintf(Line + N, sizeof Line - static_cast<std::size_t>(N), ", %ld:%02ld left",
                      S / 60, S % 60);
    }
    return Line;
}

} // namespace

TProgress::TProgress(TSwitch Mode, const TCounters& Counters, TStderr& Err)
    : FCounters(Counters), FErr(Err), FTerminal(::isatty(STDERR_FILENO) == 1),
      FForced(Mode == TSwitch::On), FStart(Clock::now()) {
    if (Mode == TSwitch::Off || (!FForced && !FTerminal))
        return;
    try {
        FThread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // NOTE: a process or thread limit reached; the line is a courtesy, the work is not.
    }
}

// Without a thread, or on a second call such as the destructor's, there is nothing to join and
// nothing is printed.
void TProgress::Stop() {
    if (!FThread.joinable())
        return;
    {
        // Setting the flag under the mutex keeps Loop from testing it, missing the notification
        // and sleeping another tick.
        std::lock_guard Lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    // Joined before the last output, so Loop cannot redraw the line afterwards.
    FThread.join();
    if (FForced) {
        FErr.Progress(ProgressLine(FCounters, Clock::now() - FStart), FTerminal);
        FErr.EndProgressLine();
    } else {
        FErr.ClearProgress();
    }
}

void TProgress::Loop() {
    const auto Tick = FTerminal ? std::chrono::milliseconds(200) : std::chrono::seconds(1);
    const auto Delay = FForced ? Clock::duration::zero() : Clock::duration(std::chrono::seconds(1));
    std::unique_lock Lock(FMutex);
    // A timeout yields false and draws; FStopping yields true and ends the loop at once, mid-tick.
    while (!FWake.wait_for(Lock, Tick, [this] { return FStopping; })) {
        const auto Elapsed = Clock::now() - FStart;
        if (Elapsed >= Delay)
            FErr.Progress(ProgressLine(FCounters, Elapsed), FTerminal);
    }
}

} // namespace quilltool
