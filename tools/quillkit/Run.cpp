// Running the files: a pool of workers, each file's output written in argument order, in-place
// rewrites through a temporary file, messages and the progress line on standard error.
#include "Quillkit.h"

#include "vcl/Classes.h"
#include "vcl/HandleStream.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillkit {

namespace {

using Clock = std::chrono::steady_clock;

// ---- The library's settings -------------------------------------------------------------------

void Configure(HTMLParser::THTMLParser& Parser, const TOptions& O) {
    Parser.SetConvertTagName(O.TagCase);
    Parser.SetConvertParamName(O.ParamCase);
    Parser.SetMaxLineLength(O.MaxLineLength);
    Parser.SetTagSyntax(O.HTMLSyntax ? HTMLParser::tsHTML : HTMLParser::tsSimple);
}

void Pass(HTMLParser::THTMLParser& Parser, vcl::TStream& In, vcl::TStream& Out) {
    Parser.ParseStream(In, Out);
}

// ---- Standard error ---------------------------------------------------------------------------

// Messages and the progress line share standard error; a message first clears the line.
class TStderr {
public:
    void Message(const std::string& Text) {
        std::lock_guard Lock(FMutex);
        ClearLocked();
        WriteLocked("quillkit: " + Text + "\n");
    }
    void Progress(const std::string& Line, bool Terminal) {
        std::lock_guard Lock(FMutex);
        if (Terminal) {
            WriteLocked("\r" + Line + "\033[K");
            FLineShown = true;
        } else {
            WriteLocked(Line + "\n");
        }
    }
    void ClearProgress() {
        std::lock_guard Lock(FMutex);
        ClearLocked();
    }
    void EndProgressLine() {
        std::lock_guard Lock(FMutex);
        if (FLineShown)
            WriteLocked("\n");
        FLineShown = false;
    }

private:
    void ClearLocked() {
        if (FLineShown)
            WriteLocked("\r\033[K");
        FLineShown = false;
    }
    static void WriteLocked(const std::string& S) {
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

    std::mutex FMutex;
    bool FLineShown = false;
};

// ---- Progress ---------------------------------------------------------------------------------

struct TCounters {
    std::atomic<std::uint64_t> BytesRead{0};
    std::atomic<std::size_t> FilesDone{0};
    std::size_t Files = 0;
    // The sizes of the regular files among the inputs; Known is false when one is not regular.
    std::uint64_t TotalBytes = 0;
    bool TotalKnown = true;
};

std::string ProgressLine(const TCounters& C, Clock::duration Elapsed) {
    const double Seconds = std::chrono::duration<double>(Elapsed).count();
    const auto Bytes = static_cast<double>(C.BytesRead.load());
    const double Rate = Seconds > 0 ? Bytes / Seconds : 0;
    char Line[160];
    int N = std::snprintf(Line, sizeof Line, "quillkit: %zu/%zu files, %.1f MB, %.1f MB/s",
                          C.FilesDone.load(), C.Files, Bytes / 1e6, Rate / 1e6);
    if (C.TotalKnown && Rate > 0 && N > 0 && static_cast<std::size_t>(N) < sizeof Line) {
        const double Left = std::max(0.0, (static_cast<double>(C.TotalBytes) - Bytes) / Rate);
        const auto S = static_cast<long>(Left + 0.5);
        std::snprintf(Line + N, sizeof Line - static_cast<std::size_t>(N), ", %ld:%02ld left",
                      S / 60, S % 60);
    }
    return Line;
}

// Shows the line until Stop: forced (--progress) at once and once more at the end; by default
// only on a terminal and only once the work has run for a second.
class TProgress {
public:
    TProgress(TSwitch Mode, const TCounters& Counters, TStderr& Err)
        : FCounters(Counters), FErr(Err), FTerminal(::isatty(STDERR_FILENO) == 1),
          FForced(Mode == TSwitch::On), FStart(Clock::now()) {
        if (Mode == TSwitch::Off || (!FForced && !FTerminal))
            return;
        FThread = std::thread([this] { Loop(); });
    }
    ~TProgress() { Stop(); }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Stop() {
        if (!FThread.joinable())
            return;
        {
            std::lock_guard Lock(FMutex);
            FStopping = true;
        }
        FWake.notify_all();
        FThread.join();
        if (FForced) {
            FErr.Progress(ProgressLine(FCounters, Clock::now() - FStart), FTerminal);
            FErr.EndProgressLine();
        } else {
            FErr.ClearProgress();
        }
    }

private:
    void Loop() {
        const auto Tick = FTerminal ? std::chrono::milliseconds(200) : std::chrono::seconds(1);
        const auto Delay =
            FForced ? Clock::duration::zero() : Clock::duration(std::chrono::seconds(1));
        std::unique_lock Lock(FMutex);
        while (!FWake.wait_for(Lock, Tick, [this] { return FStopping; })) {
            const auto Elapsed = Clock::now() - FStart;
            if (Elapsed >= Delay)
                FErr.Progress(ProgressLine(FCounters, Elapsed), FTerminal);
        }
    }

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

// ---- Streams ----------------------------------------------------------------------------------

// An input that counts what it hands out, for the progress line.
class TCountingInput : public vcl::THandleStream {
public:
    TCountingInput(int Fd, std::string Name, bool Owns, std::atomic<std::uint64_t>& Count)
        : THandleStream(Fd, std::move(Name), Owns), FCount(Count) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        const std::int32_t N = THandleStream::Read(Buffer, Count);
        FCount.fetch_add(static_cast<std::uint64_t>(N), std::memory_order_relaxed);
        return N;
    }

private:
    std::atomic<std::uint64_t>& FCount;
};

// Takes everything and keeps nothing: the rewritten document of a list command.
class TNullStream : public vcl::TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t Count) override { return Count; }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }
};

// The run was cancelled (standard output failed): the job stops where it is.
struct TCancelled {};

// ---- Output in argument order -----------------------------------------------------------------

// Job I's output goes straight to standard output while I is the head (every earlier job's
// output written); until then it is held in memory. A job may start only within a window of
// jobs after the head, so at most that many outputs are held, whatever the number of files.
class TOrderedOutput {
public:
    class TSink : public vcl::TStream {
    public:
        TSink(TOrderedOutput& Owner, std::size_t Index) : FOwner(Owner), FIndex(Index) {}
        std::int32_t Read(void*, std::int32_t) override { return 0; }
        std::int32_t Write(const void* Buffer, std::int32_t Count) override {
            if (FOwner.FCancelled.load(std::memory_order_relaxed))
                throw TCancelled();
            if (Count <= 0)
                return 0;
            const auto* Bytes = static_cast<const char*>(Buffer);
            if (FOwner.FHead.load(std::memory_order_acquire) != FIndex) {
                FHeld.append(Bytes, static_cast<std::size_t>(Count));
                return Count;
            }
            if (!FHeld.empty()) {
                FOwner.Emit(FHeld);
                FHeld.clear();
                FHeld.shrink_to_fit();
            }
            FOwner.Emit({Bytes, static_cast<std::size_t>(Count)});
            return Count;
        }
        std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }

    private:
        friend class TOrderedOutput;
        TOrderedOutput& FOwner;
        std::size_t FIndex;
        std::string FHeld;
    };

    TOrderedOutput(vcl::THandleStream& Out, TStderr& Err, std::size_t Count, std::size_t Window)
        : FOut(Out), FErr(Err), FCount(Count), FDone(Window), FWindow(Window) {}

    // Waits until job Index may start; false once the run is cancelled.
    bool WaitToStart(std::size_t Index) {
        std::unique_lock Lock(FMutex);
        FMoved.wait(Lock, [&] { return FCancelled || Index < FHead + FWindow; });
        return !FCancelled;
    }

    // Job Index is done: its output and then its message go out in turn, now or when the head
    // reaches it.
    void Finish(TSink& Sink, std::string Message) {
        std::unique_lock Lock(FMutex);
        FDone[Sink.FIndex % FWindow] = TResult{std::move(Sink.FHeld), std::move(Message)};
        if (FHead != Sink.FIndex)
            return;
        // This thread now writes every finished output from the head on.
        while (FHead < FCount && FDone[FHead % FWindow]) {
            TResult R = std::move(*FDone[FHead % FWindow]);
            FDone[FHead % FWindow].reset();
            Lock.unlock();
            if (!FCancelled.load()) {
                try {
                    Emit(R.Output);
                    Emit({});
                } catch (const TCancelled&) {
                }
            }
            if (!R.Message.empty())
                FErr.Message(R.Message);
            Lock.lock();
            FHead.store(FHead + 1, std::memory_order_release);
            FMoved.notify_all();
        }
    }

    void Cancel() {
        {
            std::lock_guard Lock(FMutex);
            FCancelled = true;
        }
        FMoved.notify_all();
    }

    // The first failure of standard output, if any.
    const std::optional<vcl::EHandleWriteError>& Failure() const { return FFailure; }

private:
    struct TResult {
        std::string Output;
        std::string Message;
    };

    // Writes to standard output (an empty Bytes flushes it); a failure cancels the run and is
    // kept for the end.
    void Emit(std::string_view Bytes) {
        try {
            if (Bytes.empty())
                FOut.Flush();
            std::size_t At = 0;
            while (At < Bytes.size()) {
                const auto N =
                    static_cast<std::int32_t>(std::min<std::size_t>(Bytes.size() - At, INT32_MAX));
                FOut.WriteBuffer(Bytes.data() + At, N);
                At += static_cast<std::size_t>(N);
            }
        } catch (const vcl::EHandleWriteError& E) {
            {
                std::lock_guard Lock(FFailureMutex);
                if (!FFailure)
                    FFailure.emplace(E);
            }
            Cancel();
            throw TCancelled();
        }
    }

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
    std::mutex FFailureMutex;
    std::optional<vcl::EHandleWriteError> FFailure;
};

// ---- Replacing a file -------------------------------------------------------------------------

std::string Reason(int Error) {
    return std::strerror(Error);
}

// A new file written beside Target and renamed over it by Commit; until then Target stays as it
// was, and a TReplaceFile dropped without Commit removes its temporary file.
class TReplaceFile {
public:
    // Mode and owner are Existing's when given, else those of a new file.
    TReplaceFile(std::string Target, const struct stat* Existing) : FTarget(std::move(Target)) {
        const std::size_t Slash = FTarget.rfind('/');
        std::string Temp =
            (Slash == std::string::npos ? std::string() : FTarget.substr(0, Slash + 1)) +
            ".quillkit.XXXXXX";
        const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
        if (Fd < 0)
            throw vcl::EFOpenError("cannot create a temporary file beside it: " + Reason(errno));
        FTemp = std::move(Temp);
        FStream.emplace(Fd, FTarget, true);
        mode_t Mode;
        if (Existing) {
            Mode = Existing->st_mode & 07777;
            if (::geteuid() == 0 && ::fchown(Fd, Existing->st_uid, Existing->st_gid) != 0) {
                // NOTE: an owner that cannot be kept is no reason to fail the rewrite.
            }
        } else {
            const mode_t Mask = ::umask(0);
            ::umask(Mask);
            Mode = 0666 & ~Mask;
        }
        if (::fchmod(Fd, Mode) != 0) {
            const int Error = errno;
            Discard();
            throw vcl::EFOpenError("cannot give the temporary file the file's mode: " +
                                   Reason(Error));
        }
    }
    ~TReplaceFile() { Discard(); }
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    vcl::THandleStream& Stream() { return *FStream; }

    // Puts the new file in Target's place; with a BackupSuffix the old file stays as
    // Target+BackupSuffix.
    void Commit(const std::string& BackupSuffix) {
        FStream->Flush();
        const int Fd = FStream->Handle();
        if (::fsync(Fd) != 0 && errno != EINVAL && errno != EROFS)
            throw vcl::EHandleWriteError("write error: " + Reason(errno), errno);
        FStream.reset();
        bool MovedAway = false;
        if (!BackupSuffix.empty()) {
            const std::string Backup = FTarget + BackupSuffix;
            if (::unlink(Backup.c_str()) != 0 && errno != ENOENT)
                throw vcl::EWriteError("cannot replace the backup " + EscapeName(Backup) + ": " +
                                       Reason(errno));
            // A second name for the original keeps Target in place until the rename; where the
            // file system has no hard links, the original moves to the backup name first.
            if (::link(FTarget.c_str(), Backup.c_str()) != 0) {
                if (::rename(FTarget.c_str(), Backup.c_str()) != 0)
                    throw vcl::EWriteError("cannot keep the original as " + EscapeName(Backup) +
                                           ": " + Reason(errno));
                MovedAway = true;
            }
        }
        if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
            const int Error = errno;
            if (MovedAway)
                ::rename((FTarget + BackupSuffix).c_str(), FTarget.c_str());
            throw vcl::EWriteError("cannot replace the file: " + Reason(Error));
        }
        FTemp.clear();
    }

private:
    void Discard() noexcept {
        FStream.reset();
        if (!FTemp.empty())
            ::unlink(FTemp.c_str());
        FTemp.clear();
    }

    std::string FTarget;
    std::string FTemp;
    std::optional<vcl::THandleStream> FStream;
};

// ---- One file ---------------------------------------------------------------------------------

// A file that could not be processed; the message is the text after "quillkit: ".
struct TFileError {
    std::string Message;
};

// Opens File for reading; regular files report their stat in Info.
int OpenInput(const std::string& File, struct stat& Info) {
    if (File == "-") {
        if (::fstat(STDIN_FILENO, &Info) != 0)
            Info = {};
        return STDIN_FILENO;
    }
    int Fd;
    do {
        Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        throw TFileError{DisplayName(File) + ": " + Reason(errno)};
    if (::fstat(Fd, &Info) != 0 || S_ISDIR(Info.st_mode)) {
        const int Error = S_ISDIR(Info.st_mode) ? EISDIR : errno;
        ::close(Fd);
        throw TFileError{DisplayName(File) + ": " + Reason(Error)};
    }
    return Fd;
}

class TJobRunner {
public:
    TJobRunner(const TOptions& O, TCounters& Counters) : FOptions(O), FCounters(Counters) {
        FWithNames = O.Names == TSwitch::On || (O.Names == TSwitch::Auto && O.Files.size() > 1);
    }

    // Processes file Index, writing its standard output to Sink; returns the message to print
    // (empty when it went well).
    std::string Process(std::size_t Index, vcl::TStream& Sink) {
        const std::string& File = FOptions.Files[Index];
        try {
            ProcessFile(File, Sink);
            return {};
        } catch (const TCancelled&) {
            throw;
        } catch (const TFileError& E) {
            return E.Message;
        } catch (const vcl::EParserError& E) {
            return DisplayName(File) + ": " + EscapeName(E.Message());
        } catch (const vcl::EHandleReadError& E) {
            return DisplayName(File) + ": " + Reason(E.OSError());
        } catch (const vcl::EHandleWriteError& E) {
            return OutputName(File) + ": write error: " + Reason(E.OSError());
        } catch (const vcl::Exception& E) {
            return OutputName(File) + ": " + EscapeName(E.Message());
        } catch (const std::bad_alloc&) {
            return DisplayName(File) + ": out of memory";
        } catch (const std::exception& E) {
            return DisplayName(File) + ": " + EscapeName(E.what());
        }
    }

private:
    std::string OutputName(const std::string& File) const {
        return FOptions.OutputFile ? EscapeName(*FOptions.OutputFile) : DisplayName(File);
    }

    void ProcessFile(const std::string& File, vcl::TStream& Sink) {
        struct stat Info {};
        const int Fd = OpenInput(File, Info);
        TCountingInput In(Fd, File == "-" ? "(standard input)" : File, File != "-",
                          FCounters.BytesRead);
        HTMLParser::THTMLParser Parser;
        Configure(Parser, FOptions);
        if (FOptions.Command == TCommand::List) {
            const std::string Prefix =
                FWithNames ? (File == "-" ? "(standard input)" : File) + ":" : std::string();
            std::string Line;
            Parser.SetOnHTMLTag(
                [&](vcl::TObject*, const std::string& TagName, HTMLParser::TParamsArray Params) {
                    for (const HTMLParser::TParamsArrayItem& Item : Params) {
                        if (!FOptions.ListSelector.Matches(TagName, Item.Name))
                            continue;
                        Line.assign(Prefix);
                        if (FOptions.Quoted)
                            Line.append(Item.Quote);
                        Line.append(Item.Value);
                        if (FOptions.Quoted)
                            Line.append(Item.Quote);
                        Line += '\n';
                        Sink.WriteBuffer(Line.data(), static_cast<std::int32_t>(Line.size()));
                    }
                });
            TNullStream Null;
            Pass(Parser, In, Null);
            return;
        }
        if (!FOptions.Sets.empty() || !FOptions.Removes.empty())
            Parser.SetOnHTMLTag([this](vcl::TObject*, const std::string& TagName,
                                       HTMLParser::TParamsArray Params) { Edit(TagName, Params); });
        if (FOptions.InPlace) {
            if (!S_ISREG(Info.st_mode))
                throw TFileError{DisplayName(File) +
                                 ": not a regular file, not rewritten in place"};
            TReplaceFile Out(File, &Info);
            Pass(Parser, In, Out.Stream());
            Out.Commit(FOptions.Suffix);
        } else if (FOptions.OutputFile) {
            WriteOutputFile(Parser, In);
        } else {
            Pass(Parser, In, Sink);
        }
    }

    void WriteOutputFile(HTMLParser::THTMLParser& Parser, vcl::TStream& In) {
        const std::string& Target = *FOptions.OutputFile;
        struct stat Info {};
        const bool Exists = ::stat(Target.c_str(), &Info) == 0;
        if (Exists && !S_ISREG(Info.st_mode)) {
            // A device or a pipe is written as it is: there is nothing to replace.
            int Fd;
            do {
                Fd = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC);
            } while (Fd < 0 && errno == EINTR);
            if (Fd < 0)
                throw TFileError{EscapeName(Target) + ": " + Reason(errno)};
            vcl::THandleStream Out(Fd, Target, true);
            Pass(Parser, In, Out);
            Out.Flush();
            return;
        }
        TReplaceFile Out(Target, Exists ? &Info : nullptr);
        Pass(Parser, In, Out.Stream());
        Out.Commit({});
    }

    void Edit(const std::string& TagName, HTMLParser::TParamsArray& Params) const {
        for (int I = Params.Length() - 1; I >= 0; --I)
            for (const TSelector& S : FOptions.Removes)
                if (S.Matches(TagName, Params[I].Name)) {
                    Params.Delete(I);
                    break;
                }
        for (HTMLParser::TParamsArrayItem& Item : Params)
            for (const TSetRule& R : FOptions.Sets)
                if (R.Selector.Matches(TagName, Item.Name))
                    HTMLParser::SetParamValue(Item, R.Value);
    }

    const TOptions& FOptions;
    TCounters& FCounters;
    bool FWithNames = false;
};

} // namespace

int Run(const TOptions& O) {
    TStderr Err;
    TCounters Counters;
    Counters.Files = O.Files.size();
    for (const std::string& File : O.Files) {
        struct stat Info {};
        const bool Found = File != "-" && ::stat(File.c_str(), &Info) == 0;
        if (Found && S_ISREG(Info.st_mode))
            Counters.TotalBytes += static_cast<std::uint64_t>(Info.st_size);
        else if (Found || File == "-")
            Counters.TotalKnown = false;
    }

    vcl::THandleStream Stdout(STDOUT_FILENO, "(standard output)");
    const std::size_t Workers = std::min<std::size_t>(O.Jobs, O.Files.size());
    // NOTE: a window of four jobs per worker keeps the workers busy past a slow file at the head
    // (on the corpus pages, -j 8 ran about a fifth faster than with a window of two per worker)
    // while holding at most that many outputs in memory.
    TOrderedOutput Output(Stdout, Err, O.Files.size(), 4 * Workers);
    TJobRunner Runner(O, Counters);
    std::atomic<std::size_t> Next{0};
    std::atomic<bool> AnyFailed{false};
    TProgress Progress(O.Progress, Counters, Err);

    auto Work = [&] {
        for (;;) {
            const std::size_t I = Next.fetch_add(1);
            if (I >= O.Files.size() || !Output.WaitToStart(I))
                return;
            TOrderedOutput::TSink Sink(Output, I);
            std::string Message;
            try {
                Message = Runner.Process(I, Sink);
            } catch (const TCancelled&) {
                return;
            }
            if (!Message.empty())
                AnyFailed = true;
            Counters.FilesDone.fetch_add(1);
            Output.Finish(Sink, std::move(Message));
        }
    };
    if (Workers <= 1) {
        Work();
    } else {
        std::vector<std::jthread> Pool;
        for (std::size_t W = 0; W < Workers; ++W)
            Pool.emplace_back(Work);
    }
    std::optional<vcl::EHandleWriteError> Failure = Output.Failure();
    if (!Failure) {
        try {
            Stdout.Flush();
        } catch (const vcl::EHandleWriteError& E) {
            Failure.emplace(E);
        }
    }
    Progress.Stop();
    if (Failure) {
        if (Failure->OSError() == EPIPE) {
            // The reader went away: end as cat does when the signal is not ignored, quietly.
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
        }
        Err.Message("(standard output): write error: " + Reason(Failure->OSError()));
        return ExitFailed;
    }
    return AnyFailed ? ExitFailed : ExitOK;
}

} // namespace quillkit
