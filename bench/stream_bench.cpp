// The streaming pass against the string-returning one, on a generated document of any size.
// Prints one line of figures per run; scripts/bench-stream runs each mode in its own process so
// that one mode's peak memory never shows in another's.
//
//   stream_bench stream BYTES        generated input -> ParseStream(Input, Output) -> discarded
//   stream_bench string BYTES        the same bytes in memory -> ParseString
//   stream_bench make-file PATH BYTES
//   stream_bench file-string PATH    ParseFile(PATH), the result dropped
//   stream_bench file-stream PATH    PATH -> ParseStream(Input, TFileStream(PATH.out))
//
// Figures: seconds of the pass alone, MB/s (10^6 input bytes per second), and the peak resident
// memory (VmHWM) before the pass and after it, in KiB.

#include "HTMLParser.h"
#include "Shapes.h"
#include "vcl/Classes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Copies of the page, cut at Total bytes, produced as they are read: the input takes no memory.
class TRepeatStream : public vcl::TStream {
public:
    TRepeatStream(const std::string& Page, std::int64_t Total) : FPage(Page), FTotal(Total) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        auto* Out = static_cast<char*>(Buffer);
        std::int32_t Done = 0;
        while (Done < Count && FPos < FTotal) {
            const std::size_t At =
                static_cast<std::size_t>(FPos % static_cast<std::int64_t>(FPage.size()));
            const std::size_t N = std::min<std::int64_t>(
                {static_cast<std::int64_t>(Count - Done),
                 static_cast<std::int64_t>(FPage.size() - At), FTotal - FPos});
            std::memcpy(Out + Done, FPage.data() + At, N);
            Done += static_cast<std::int32_t>(N);
            FPos += static_cast<std::int64_t>(N);
        }
        return Done;
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == vcl::soBeginning ? 0
                                  : Origin == vcl::soEnd     ? FTotal
                                                             : FPos;
        FPos = std::clamp<std::int64_t>(Base + Offset, 0, FTotal);
        return FPos;
    }

private:
    const std::string& FPage;
    std::int64_t FTotal;
    std::int64_t FPos = 0;
};

// Takes every byte and keeps none.
class TDiscardStream : public vcl::TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t Count) override {
        Written += Count;
        ++Writes;
        return Count;
    }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return Written; }
    std::int64_t Written = 0;
    std::int64_t Writes = 0;
};

long PeakKiB() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return -1;
}

using Clock = std::chrono::steady_clock;

void Report(const char* Mode, std::int64_t InBytes, std::int64_t OutBytes, Clock::duration Took,
            long PeakBefore, long PeakAfter, std::int64_t Writes = -1) {
    const double Seconds = std::chrono::duration<double>(Took).count();
    std::printf("%s in=%lld out=%lld seconds=%.3f MB/s=%.1f peak_before_KiB=%ld peak_after_KiB=%ld "
                "peak_growth_KiB=%ld writes=%lld\n",
                Mode, static_cast<long long>(InBytes), static_cast<long long>(OutBytes), Seconds,
                static_cast<double>(InBytes) / Seconds / 1e6, PeakBefore, PeakAfter,
                PeakAfter - PeakBefore, static_cast<long long>(Writes));
}

int Usage() {
    std::fprintf(stderr, "usage: stream_bench stream|string BYTES | make-file PATH BYTES | "
                         "file-string|file-stream PATH\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string Mode = argv[1];
    HTMLParser::THTMLParser Parser;
    const std::string Page = shapes::SyntheticPage();
    if (Mode == "stream" || Mode == "string" || Mode == "make-file") {
        const std::int64_t Total = std::atoll(argv[Mode == "make-file" ? 3 : 2]);
        if (Total <= 0)
            return Usage();
        TRepeatStream In(Page, Total);
        if (Mode == "make-file") {
            vcl::TFileStream Out(argv[2], vcl::fmCreate);
            std::string Block(1 << 20, '\0');
            for (std::int32_t N; (N = In.Read(Block.data(), 1 << 20)) > 0;)
                Out.WriteBuffer(Block.data(), N);
            return 0;
        }
        if (Mode == "stream") {
            TDiscardStream Out;
            const long Before = PeakKiB();
            const auto Start = Clock::now();
            Parser.ParseStream(In, Out);
            const auto Took = Clock::now() - Start;
            Report("stream", Total, Out.Written, Took, Before, PeakKiB(), Out.Writes);
        } else {
            std::string Doc(static_cast<std::size_t>(Total), '\0');
            In.ReadBuffer(Doc.data(),
                          static_cast<std::int32_t>(std::min<std::int64_t>(Total, INT32_MAX)));
            const long Before = PeakKiB();
            const auto Start = Clock::now();
            const std::string Out = Parser.ParseString(Doc);
            const auto Took = Clock::now() - Start;
            Report("string", Total, static_cast<std::int64_t>(Out.size()), Took, Before, PeakKiB());
        }
        return 0;
    }
    const std::string Path = argv[2];
    if (Mode == "file-string") {
        const long Before = PeakKiB();
        const auto Start = Clock::now();
        const std::string Out = Parser.ParseFile(Path);
        const auto Took = Clock::now() - Start;
        vcl::TFileStream Probe(Path, vcl::fmOpenRead);
        Report("file-string", Probe.Size(), static_cast<std::int64_t>(Out.size()), Took, Before,
               PeakKiB());
        return 0;
    }
    if (Mode == "file-stream") {
        const long Before = PeakKiB();
        const auto Start = Clock::now();
        std::int64_t InBytes = 0, OutBytes = 0;
        {
            vcl::TFileStream In(Path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
            vcl::TFileStream Out(Path + ".out", vcl::fmCreate);
            Parser.ParseStream(In, Out);
            InBytes = In.Position();
            OutBytes = Out.Position();
        }
        const auto Took = Clock::now() - Start;
        Report("file-stream", InBytes, OutBytes, Took, Before, PeakKiB());
        return 0;
    }
    return Usage();
}
