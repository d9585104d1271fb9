// Standard error: one-line messages and the progress line, which share it.
#pragma once

#include "Tool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quilltool {

// Messages and the progress line share standard error; a message first clears the line.
class TStderr {
public:
    // Writes "quillkit: " Text and a line feed.
    void Message(const std::string& Text);
    // Shows Line: redrawn in place on a terminal, one line each time elsewhere.
    void Progress(const std::string& Line, bool Terminal);
    void ClearProgress();
    void EndProgressLine();

private:
    void ClearLocked();
    static void WriteLocked(const std::string& S);

    std::mutex FMutex;
    bool FLineShown = false;
};

// What the progress line counts; shared by the workers.
struct TCounters {
    std::atomic<std::uint64_t> BytesRead{0};
    std::atomic<std::size_t> FilesDone{0};
    std::size_t Files = 0;
    // The sizes of the regular files among the inputs; Known is false when one is not regular.
    std::uint64_t TotalBytes = 0;
    bool TotalKnown = true;
};

// Shows the line until Stop: forced (--progress) at once and once more at the end; by default
// only on a terminal and only once the work has run for a second. Where no thread can be made
// for it, there is no progress line, and the work goes on.
class TProgress {
public:
    TProgress(TSwitch Mode, const TCounters& Counters, TStderr& Err);
    ~TProgress() { Stop(); }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    void Loop();

    const TCounters& FCounters;
    TStderr& FErr;
    const bool FTerminal;
    const bool FForced;
    const Clock::time_point FStart;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace quilltool
