// Running the files: a pool of workers over the arguments, each file's output written in argument
// order, messages and the progress line on standard error.
#include "Files.h"
#include "Jobs.h"
#include "Output.h"
#include "Progress.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quilltool {

namespace {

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

class TJobRunner {
public:
    TJobRunner(const TOptions& O, TCounters& Counters) : FOptions(O), FCounters(Counters) {
        FWithNames = O.Names == TSwitch::On || (O.Names == TSwitch::Auto && O.Files.size() > 1);
    }

    // Processes file Index, writing its standard output to Sink; returns the message to print
    // (empty when it went well). Every name in a message is escaped once, where it is put in.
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
            return LineMessage(File, E);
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

    // list: whether any value was listed; rewrite: whether any file's result differs from it
    // (under -i and --diff, which look).
    bool AnyMatched() const noexcept { return FMatched.load(); }

private:
    // "FILE:LINE: message", as compilers and grep -n write it, where the error names its line.
    static std::string LineMessage(const std::string& File, const vcl::EParserError& E) {
        std::string_view Text = E.Message();
        if (E.Line() <= 0)
            return DisplayName(File) + ": " + EscapeName(Text);
        const std::string Suffix = " on line " + std::to_string(E.Line());
        if (Text.ends_with(Suffix))
            Text.remove_suffix(Suffix.size());
        return DisplayName(File) + ":" + std::to_string(E.Line()) + ": " + EscapeName(Text);
    }

    std::string OutputName(const std::string& File) const {
        return FOptions.OutputFile ? EscapeName(*FOptions.OutputFile) : DisplayName(File);
    }

    void ProcessFile(const std::string& File, vcl::TStream& Sink) {
        struct stat Info {};
        const bool InPlace = FOptions.Command == TCommand::Rewrite && FOptions.InPlace;
        const int Fd = OpenInput(File, Info, InPlace);
        TCountingInput In(Fd, File == "-" ? "(standard input)" : File, File != "-",
                          FCounters.BytesRead);
        if (FOptions.Command == TCommand::List) {
            if (ListFile(FOptions, FWithNames ? (File == "-" ? "(standard input)" : File) : "", In,
                         Sink))
                FMatched = true;
        } else if (RewriteFile(FOptions, File, Info, In, Sink)) {
            FMatched = true;
        }
    }

    const TOptions& FOptions;
    TCounters& FCounters;
    bool FWithNames = false;
    std::atomic<bool> FMatched{false};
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
    RemoveTemporariesOnSignal(Workers);
    // NOTE: a window of four jobs per worker keeps the workers busy past a slow file at the head
    // (on the corpus pages, -j 8 ran about a fifth faster than with a window of two per worker);
    // what waits in it is held within HeldOutputBudget.
    TOrderedOutput Output(Stdout, Err, O.Files.size(), 4 * Workers, HeldOutputBudget);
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
    {
        // Workers that cannot be made (a process or thread limit) mean fewer workers; with none
        // at all this thread does the work alone.
        std::vector<std::jthread> Pool;
        if (Workers > 1) {
            try {
                for (std::size_t W = 0; W < Workers; ++W)
                    Pool.emplace_back(Work);
            } catch (const std::system_error&) {
            }
        }
        if (Pool.empty())
            Work();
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
    // list and links, as grep: 1 also when no file had a match; --diff, as a formatter's check:
    // 1 also when a file would change.
    if ((O.Command == TCommand::List && !Runner.AnyMatched()) || (O.Diff && Runner.AnyMatched()))
        return ExitFailed;
    return AnyFailed ? ExitFailed : ExitOK;
}

} // namespace quilltool
