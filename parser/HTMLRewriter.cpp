// Unit HTMLParser: the pass fed in pieces (THTMLRewriter), and the standard streams as the pass's
// input and output (THTMLParser's std::istream and std::ostream overloads).
#include "HTMLRewriter.h"
#include "TagPass.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <ostream>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace HTMLParser {

// ---- The standard streams ---------------------------------------------------------------------

std::int32_t detail::TStdInput::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    // NOTE: a short read at the end sets failbit with eofbit: that is the end, not a failure, so
    // the stream is left at its end as a loop over it would leave it (eof() true, failbit clear).
    FStream.read(static_cast<char*>(Buffer), Count);
    const auto N = static_cast<std::int32_t>(FStream.gcount());
    FRead += N;
    if (FStream.bad())
        throw vcl::EReadError(vcl::LoadResString(&vcl::SReadError) +
                              ": the std::istream failed (badbit)");
    if (FStream.eof())
        FStream.clear(FStream.rdstate() & ~std::ios::failbit);
    else if (FStream.fail())
        throw vcl::EReadError(vcl::LoadResString(&vcl::SReadError) +
                              ": the std::istream failed (failbit)");
    return N;
}

std::int32_t detail::TStdInput::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("The input std::istream cannot be written");
}

std::int64_t detail::TStdInput::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    // NOTE: the tokenizer gives back what it did not read with a move by 0 after a complete pass;
    // that leaves the stream alone, at its end (tellg there would set failbit).
    if (Offset == 0 && Origin == vcl::soCurrent)
        return FRead;
    const std::ios::seekdir Dir = Origin == vcl::soBeginning ? std::ios::beg
                                  : Origin == vcl::soEnd     ? std::ios::end
                                                             : std::ios::cur;
    // The end state of a finished read must not stop the move (seekg clears eofbit itself only
    // since C++11, and not failbit).
    FStream.clear(FStream.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    FStream.seekg(Offset, Dir);
    const std::streamoff Position = FStream.tellg();
    if (!FStream || Position < 0) {
        FStream.clear(FStream.rdstate() & ~std::ios::failbit);
        throw vcl::EStreamError("Cannot seek in the input std::istream");
    }
    FRead += Offset;
    return Position;
}

std::int32_t detail::TStdOutput::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    FStream.write(static_cast<const char*>(Buffer), Count);
    if (!FStream)
        throw vcl::EWriteError(vcl::LoadResString(&vcl::SWriteError) + ": the std::ostream failed");
    return Count;
}

std::int32_t detail::TStdOutput::Read(void*, std::int32_t) {
    throw vcl::EReadError("The output std::ostream cannot be read");
}

std::int64_t detail::TStdOutput::Seek(std::int64_t, vcl::TSeekOrigin) {
    throw vcl::EStreamError("The output std::ostream cannot seek");
}

std::string THTMLParser::ParseStream(std::istream& Stream) {
    detail::TStdInput Input(Stream);
    return ParseStream(Input);
}

void THTMLParser::ParseStream(std::istream& Input, std::ostream& Output) {
    detail::TStdInput In(Input);
    detail::TStdOutput Out(Output);
    ParseStream(In, Out);
}

// ---- THTMLRewriter ----------------------------------------------------------------------------

namespace {

// Raised from the pass's read when the rewriter is destroyed mid-document: it unwinds the pass,
// which catches nothing, and never leaves the thread.
struct TAbandoned {};

// The callback sink as the stream the pass writes its blocks to.
class TSinkStream : public vcl::TStream {
public:
    explicit TSinkStream(THTMLRewriter::TSink Sink) : FSink(std::move(Sink)) {}
    std::int32_t Read(void*, std::int32_t) override {
        throw vcl::EReadError("The sink of a THTMLRewriter cannot be read");
    }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        if (Count > 0 && FSink)
            FSink({static_cast<const char*>(Buffer), static_cast<std::size_t>(Count)});
        return Count;
    }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override {
        throw vcl::EStreamError("The sink of a THTMLRewriter cannot seek");
    }

private:
    THTMLRewriter::TSink FSink;
};

} // namespace

// NOTE: the two threads share every field, and the turn decides who may touch them: the caller
// while FWorkerTurn is false, the pass's thread while it is true. The turn is given with a release
// store and taken with an acquire load, which orders every access before it against every access
// after it.
class THTMLRewriter::TImpl {
public:
    TImpl(THTMLParser& Parser, std::unique_ptr<vcl::TStream> Owned, vcl::TStream& Output)
        : FParser(Parser), FOwnedOutput(std::move(Owned)), FOutput(Output) {}
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    ~TImpl() {
        if (!FThread.joinable())
            return;
        // A handler that destroys its own rewriter would wait here for itself.
        if (std::this_thread::get_id() == FThread.get_id())
            std::terminate();
        if (!FDone) {
            FAbandoned = true;
            RunPass();
        }
        FThread.join();
    }

    void Write(std::string_view Chunk) {
        CheckUsable("Write");
        if (Chunk.empty())
            return;
        if (!FThread.joinable()) {
            FChunk = Chunk;
            Start();
            AfterTurn();
            return;
        }
        // NOTE: the pass waits for FRequestSize bytes and reads on until it has them: a chunk
        // that does not complete them goes straight into its buffer, and the pass stays asleep.
        const std::size_t N = std::min(Chunk.size(), FRequestSize - FFilled);
        std::memcpy(FRequest + FFilled, Chunk.data(), N);
        FFilled += N;
        Chunk.remove_prefix(N);
        if (FFilled < FRequestSize)
            return;
        FChunk = Chunk;
        RunPass();
        AfterTurn();
    }

    void End() {
        CheckUsable("End");
        FEnding = true;
        if (FThread.joinable())
            RunPass();
        else
            Start();
        AfterTurn();
        FFinished = FEnded = true;
    }

    bool Finished() const noexcept { return FFinished; }

    // The pass's read (on its thread): what the current chunk still holds, or else, after the
    // output so far has gone to the sink, what the caller gives next; 0 at the end.
    std::int32_t Read(char* Buffer, std::int32_t Count) {
        if (Count <= 0)
            return 0;
        const auto Wanted = static_cast<std::size_t>(Count);
        if (!FChunk.empty()) {
            const std::size_t N = std::min(Wanted, FChunk.size());
            std::memcpy(Buffer, FChunk.data(), N);
            FChunk.remove_prefix(N);
            return static_cast<std::int32_t>(N);
        }
        if (FEnding)
            return 0;
        FWriter->Flush();
        FRequest = Buffer;
        FRequestSize = Wanted;
        FFilled = 0;
        WaitForCaller();
        FRequest = nullptr;
        if (FAbandoned)
            throw TAbandoned{};
        return static_cast<std::int32_t>(FFilled);
    }

private:
    class TInput : public vcl::TStream {
    public:
        explicit TInput(TImpl& Impl) noexcept : FImpl(Impl) {}
        std::int32_t Read(void* Buffer, std::int32_t Count) override {
            return FImpl.Read(static_cast<char*>(Buffer), Count);
        }
        std::int32_t Write(const void*, std::int32_t) override {
            throw vcl::EWriteError("The input of a THTMLRewriter cannot be written");
        }
        // Only the tokenizer's giving back of what it did not read asks: the chunks are gone, so
        // that is refused (and the tokenizer swallows it).
        std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override {
            throw vcl::EStreamError("The input of a THTMLRewriter cannot seek");
        }

    private:
        TImpl& FImpl;
    };

    void CheckUsable(const char* What) const {
        const std::string Name = std::string("THTMLRewriter: ") + What;
        if (FThread.joinable() && std::this_thread::get_id() == FThread.get_id())
            throw vcl::Exception(Name + " called by the pass's own handler or sink");
        if (FEnded)
            throw vcl::Exception(Name + " after End");
        if (FFinished)
            throw vcl::Exception(Name + " after the pass failed (" + FFailureText + ")");
    }

    void Start() {
        FWorkerTurn.store(true, std::memory_order_relaxed);
        try {
            FThread = std::thread([this] { Run(); });
        } catch (...) {
            FWorkerTurn.store(false, std::memory_order_relaxed);
            FFinished = true;
            FFailureText = "its thread could not start";
            throw;
        }
        AwaitTurn(false);
    }

    // The caller's side: the pass runs until it waits for input again or ends.
    void RunPass() {
        GiveTurn(true);
        AwaitTurn(false);
    }

    // The pass's side: the caller runs until it gives the pass more input, the end, or up.
    void WaitForCaller() {
        GiveTurn(false);
        AwaitTurn(true);
    }

    void GiveTurn(bool Worker) noexcept {
        FWorkerTurn.store(Worker, std::memory_order_release);
        FWorkerTurn.notify_one();
    }

    // NOTE: a thread woken from its sleep in the kernel took up to 100 us to run again on the
    // (busy) machine this was measured on, against 2 or 3 us for a round trip of two threads that
    // watched the turn: the other side's turn is mostly short (a refill's worth of the pass, or
    // the caller's next chunk at hand), so the waiting side watches for a while before it sleeps,
    // first spinning, then yielding its processor (the other side may be waiting for it there).
    void AwaitTurn(bool Worker) noexcept {
        constexpr auto Watch = std::chrono::microseconds(100);
        const auto Until = std::chrono::steady_clock::now() + Watch;
        for (unsigned I = 1; FWorkerTurn.load(std::memory_order_acquire) != Worker; ++I) {
            if (I < 128) {
#if defined(__SSE2__)
                _mm_pause();
#endif
                continue;
            }
            if (std::chrono::steady_clock::now() >= Until) {
                while (FWorkerTurn.load(std::memory_order_acquire) != Worker)
                    FWorkerTurn.wait(!Worker, std::memory_order_acquire);
                return;
            }
            std::this_thread::yield();
        }
    }

    // After the pass gave the turn back: a chunk is never kept past its Write, and a pass that
    // ended is joined and its failure raised here.
    void AfterTurn() {
        FChunk = {};
        if (!FDone)
            return;
        FThread.join();
        FFinished = true;
        if (std::exception_ptr Failure = std::exchange(FFailure, nullptr)) {
            try {
                std::rethrow_exception(Failure);
            } catch (const std::exception& E) {
                FFailureText = E.what();
            } catch (...) {
                FFailureText = "an exception of the handler's";
            }
            std::rethrow_exception(Failure);
        }
    }

    // The pass's thread.
    void Run() noexcept {
        try {
            detail::TOutputWriter Writer(FOutput);
            FWriter = &Writer;
            TInput Input(*this);
            // What the pass made before a failure reaches the sink, as ParseStream's does. An
            // abandoned pass has nothing left to hand over: it is abandoned in a read, which
            // handed the block over before it waited.
            detail::PassAndFlush(Writer, [&] { THTMLParser::TPass::Run(FParser, Input, Writer); });
        } catch (const TAbandoned&) {
        } catch (...) {
            FFailure = std::current_exception();
        }
        FWriter = nullptr;
        FDone = true;
        GiveTurn(false);
    }

    THTMLParser& FParser;
    std::unique_ptr<vcl::TStream> FOwnedOutput;
    vcl::TStream& FOutput;
    std::thread FThread;
    std::atomic<bool> FWorkerTurn{false};
    // The caller's chunk, while its Write runs.
    std::string_view FChunk;
    // The read the pass waits to have filled: where, how much, how much is there.
    char* FRequest = nullptr;
    std::size_t FRequestSize = 0;
    std::size_t FFilled = 0;
    detail::TOutputWriter* FWriter = nullptr;
    bool FEnding = false;    // End was called: the pass reads to the end of what it has
    bool FAbandoned = false; // the destructor ends the pass
    bool FDone = false;      // the pass's thread has finished its work
    std::exception_ptr FFailure;
    bool FFinished = false; // End returned or the pass failed
    bool FEnded = false;
    std::string FFailureText;
};

THTMLRewriter::THTMLRewriter(THTMLParser& Parser, TSink Sink) {
    auto Stream = std::make_unique<TSinkStream>(std::move(Sink));
    vcl::TStream& Output = *Stream;
    FImpl = std::make_unique<TImpl>(Parser, std::move(Stream), Output);
}

THTMLRewriter::THTMLRewriter(THTMLParser& Parser, std::ostream& Output) {
    auto Stream = std::make_unique<detail::TStdOutput>(Output);
    vcl::TStream& Out = *Stream;
    FImpl = std::make_unique<TImpl>(Parser, std::move(Stream), Out);
}

THTMLRewriter::THTMLRewriter(THTMLParser& Parser, vcl::TStream& Output)
    : FImpl(std::make_unique<TImpl>(Parser, nullptr, Output)) {}

THTMLRewriter::~THTMLRewriter() = default;

void THTMLRewriter::Write(std::string_view Chunk) {
    FImpl->Write(Chunk);
}

void THTMLRewriter::End() {
    FImpl->End();
}

bool THTMLRewriter::Finished() const noexcept {
    return FImpl->Finished();
}

} // namespace HTMLParser
