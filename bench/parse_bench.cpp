// Throughput of the tokenizer alone and of the whole rewriting pass, on the saved real pages whose
// lines fit the tokenizer's buffer and on a generated page that needs no corpus.
//
// One iteration processes every page of its set once, so "MB/s" (10^6 input bytes per second, the
// unit the peer harnesses print) compares directly with them. The pages are loaded before timing
// and read through a stream over the loaded bytes, so neither disk nor a copy of the input is
// timed; the ParseString case shows what the copy into a string stream adds.
//
//   parse_bench [--corpus=DIR] [benchmark flags]
// DIR holds fits.txt and pages/; it defaults to the folder the build was configured with.

#include "HTMLParser.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef QUILLKIT_CORPUS_DIR
#define QUILLKIT_CORPUS_DIR ""
#endif

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using HTMLParser::TStreamParser;

struct TPage {
    std::string Name;
    std::string Data;
};

struct TPageSet {
    std::string Label;
    std::vector<TPage> Pages;
    std::int64_t TotalBytes = 0;
};

// A read-only stream over bytes that someone else keeps alive: the benchmark reads its loaded
// pages without copying them for every pass.
class TViewStream : public vcl::TStream {
public:
    explicit TViewStream(std::string_view Data) : FData(Data) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        if (Count <= 0)
            return 0;
        const std::size_t N = std::min(static_cast<std::size_t>(Count), FData.size() - FPos);
        std::memcpy(Buffer, FData.data() + FPos, N);
        FPos += N;
        return static_cast<std::int32_t>(N);
    }
    std::int32_t Write(const void*, std::int32_t) override {
        throw vcl::EWriteError("TViewStream: the stream is read-only");
    }
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override {
        std::int64_t Base = 0;
        if (Origin == vcl::soCurrent)
            Base = static_cast<std::int64_t>(FPos);
        else if (Origin == vcl::soEnd)
            Base = static_cast<std::int64_t>(FData.size());
        const std::int64_t Target = Base + Offset;
        if (Target < 0 || Target > static_cast<std::int64_t>(FData.size()))
            throw vcl::EStreamError("TViewStream: seek to " + std::to_string(Target) +
                                    " outside 0.." + std::to_string(FData.size()));
        FPos = static_cast<std::size_t>(Target);
        return Target;
    }

private:
    std::string_view FData;
    std::size_t FPos = 0;
};

// Counts of one pass over a page set, kept for the report (not a measure of speed).
struct TPassStats {
    std::int64_t Tags = 0;
    std::int64_t Replaced = 0;
    std::int64_t OutBytes = 0;
};

// The job the peer harnesses do: every picture address becomes a placeholder, that is the src
// parameter of an img tag and a background parameter on any tag. Names match whatever their case.
void InstallPictureRewriter(THTMLParser& Parser, TPassStats& Stats) {
    Parser.SetOnHTMLTag(
        [&Stats](vcl::TObject*, const std::string& TagName, TParamsArray TagParams) {
            ++Stats.Tags;
            const bool IsImg = vcl::CompareText(TagName, "img") == 0;
            for (HTMLParser::TParamsArrayItem& Item : TagParams) {
                if ((IsImg && vcl::CompareText(Item.Name, "src") == 0) ||
                    vcl::CompareText(Item.Name, "background") == 0) {
                    Item.Value = "XXXXX.GIF";
                    ++Stats.Replaced;
                }
            }
        });
}

void ReportThroughput(benchmark::State& State, const TPageSet& Set) {
    const std::int64_t Bytes = State.iterations() * Set.TotalBytes;
    State.SetBytesProcessed(Bytes);
    State.counters["MB"] =
        benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsRate);
    State.counters["pages"] = static_cast<double>(Set.Pages.size());
}

// Tags and replacements are counted by the handler, so a pass without one reports its output only.
void ReportStats(benchmark::State& State, const TPassStats& Stats, bool WithHandler) {
    if (WithHandler) {
        State.counters["tags"] = static_cast<double>(Stats.Tags);
        State.counters["replaced"] = static_cast<double>(Stats.Replaced);
    }
    State.counters["out_bytes"] = static_cast<double>(Stats.OutBytes);
}

// A failing page ends the case with its name and the parser's message instead of a figure.
template <typename F> bool RunGuarded(benchmark::State& State, const TPage& Page, F&& Body) {
    try {
        Body();
        return true;
    } catch (const vcl::Exception& E) {
        State.SkipWithError((Page.Name + ": " + E.Message()).c_str());
        return false;
    }
}

// The tokenizer alone: every token is passed over, the blanks copied to an in-memory output.
void BM_Tokenize(benchmark::State& State, const TPageSet* Set) {
    std::int64_t Tokens = 0;
    for (auto _ : State) {
        Tokens = 0;
        for (const TPage& Page : Set->Pages) {
            const bool Ok = RunGuarded(State, Page, [&] {
                TViewStream In(Page.Data);
                vcl::TStringStream Out;
                TStreamParser Parser(In, &Out);
                while (Parser.Token() != HTMLParser::tokEnd) {
                    Parser.SkipToken(true);
                    ++Tokens;
                }
                benchmark::DoNotOptimize(Out.DataString().data());
            });
            if (!Ok)
                return;
        }
    }
    ReportThroughput(State, *Set);
    State.counters["tokens"] = static_cast<double>(Tokens);
}

enum class TPassInput { Stream, String };

// The whole pass, with the peers' job as handler or with none.
void BM_Pass(benchmark::State& State, const TPageSet* Set, bool WithHandler, TPassInput Input) {
    THTMLParser Parser;
    TPassStats Stats;
    if (WithHandler)
        InstallPictureRewriter(Parser, Stats);
    for (auto _ : State) {
        Stats = {};
        for (const TPage& Page : Set->Pages) {
            const bool Ok = RunGuarded(State, Page, [&] {
                std::string Result;
                if (Input == TPassInput::Stream) {
                    TViewStream In(Page.Data);
                    Result = Parser.ParseStream(In);
                } else {
                    Result = Parser.ParseString(Page.Data);
                }
                Stats.OutBytes += static_cast<std::int64_t>(Result.size());
                benchmark::DoNotOptimize(Result.data());
            });
            if (!Ok)
                return;
        }
    }
    ReportThroughput(State, *Set);
    ReportStats(State, Stats, WithHandler);
}

// The picture job under the tsHTML tag syntax, over the same pages as the tsSimple case beside it.
void BM_PassHTML(benchmark::State& State, const TPageSet* Set) {
    THTMLParser Parser;
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    TPassStats Stats;
    InstallPictureRewriter(Parser, Stats);
    for (auto _ : State) {
        Stats = {};
        for (const TPage& Page : Set->Pages) {
            const bool Ok = RunGuarded(State, Page, [&] {
                TViewStream In(Page.Data);
                const std::string Result = Parser.ParseStream(In);
                Stats.OutBytes += static_cast<std::int64_t>(Result.size());
                benchmark::DoNotOptimize(Result.data());
            });
            if (!Ok)
                return;
        }
    }
    ReportThroughput(State, *Set);
    ReportStats(State, Stats, true);
}

// A page of about 1 MiB in the shape of the real ones: CRLF lines well under the buffer, about
// 18 tags per KiB, quoted and bare values, comments, script blocks with "<" in them, img and
// background parameters for the handler to replace. Fixed seed, so every run sees the same bytes.
TPageSet MakeSyntheticSet() {
    std::uint32_t Seed = 12345;
    auto Next = [&Seed](std::uint32_t Range) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % Range;
    };
    static constexpr std::string_view Words[] = {
        "the",    "council", "said",  "on",        "Tuesday", "that",   "new",  "rules",
        "would",  "apply",   "from",  "January",   "and",     "cover",  "1200", "homes",
        "across", "the",     "city;", "residents", "&amp;",   "owners", "may",  "appeal"};
    std::string S = "<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\">\r\n"
                    "<title>Synthetic page</title>\r\n";
    for (int Block = 0; S.size() < (1u << 20); ++Block) {
        const std::string N = std::to_string(Block);
        if (Block % 16 == 0)
            S += "<script type=\"text/javascript\">\r\nvar n = " + N +
                 ";\r\nif (n < 10 && n > 2) { document.write(\"<div>\" + n + \"</div>\"); }\r\n"
                 "for (var i=0;i<n;i++) {}\r\n</script>\r\n";
        S += "<div class=\"story\" id=\"s" + N + "\"><h2><a href=\"/news/" + N +
             ".html\" target=_top>Headline " + N + "</a></h2>\r\n";
        S += "<img src=\"/img/pic" + N + ".jpg\" alt='Picture " + N + "' width=120 height=80>\r\n";
        S += "<p>";
        const std::uint32_t Count = 20 + Next(60);
        for (std::uint32_t W = 0; W < Count; ++W) {
            S += Words[Next(std::size(Words))];
            S += (W % 12 == 11) ? "\r\n" : " ";
        }
        S += "</p><!-- end of story " + N + " -->\r\n";
        if (Block % 4 == 0)
            S += "<table><tr><td background=\"cell.gif\" nowrap>x</td><td width=5>y</td></tr>"
                 "</table>\r\n";
        S += "</div>\r\n";
    }
    S += "</body></html>\r\n";
    TPageSet Set;
    Set.Label = "synthetic";
    Set.TotalBytes = static_cast<std::int64_t>(S.size());
    Set.Pages.push_back({"synthetic", std::move(S)});
    return Set;
}

std::optional<std::string> ReadFile(const std::filesystem::path& Path) {
    std::ifstream F(Path, std::ios::binary);
    if (!F)
        return std::nullopt;
    std::ostringstream Buf;
    Buf << F.rdbuf();
    return std::move(Buf).str();
}

// The pages named in DIR/fits.txt, read from DIR/pages; nothing when the list is absent. A listed
// page that cannot be read is reported and drops the whole set, so no figure covers fewer pages
// than it claims.
std::optional<TPageSet> LoadCorpus(const std::filesystem::path& Dir) {
    const std::filesystem::path List = Dir / "fits.txt";
    std::ifstream F(List);
    if (!F) {
        std::fprintf(stderr, "parse_bench: no corpus list at %s: the corpus cases are skipped\n",
                     List.string().c_str());
        return std::nullopt;
    }
    TPageSet Set;
    Set.Label = "corpus";
    std::string Name;
    while (std::getline(F, Name)) {
        while (!Name.empty() && (Name.back() == '\r' || Name.back() == ' '))
            Name.pop_back();
        if (Name.empty())
            continue;
        const std::filesystem::path Path = Dir / "pages" / Name;
        std::optional<std::string> Data = ReadFile(Path);
        if (!Data) {
            std::fprintf(stderr,
                         "parse_bench: cannot read %s (listed in %s): the corpus cases are "
                         "skipped\n",
                         Path.string().c_str(), List.string().c_str());
            return std::nullopt;
        }
        Set.TotalBytes += static_cast<std::int64_t>(Data->size());
        Set.Pages.push_back({Name, std::move(*Data)});
    }
    if (Set.Pages.empty()) {
        std::fprintf(stderr, "parse_bench: %s names no page: the corpus cases are skipped\n",
                     List.string().c_str());
        return std::nullopt;
    }
    return Set;
}

void RegisterCases(const TPageSet& Set) {
    const std::string L = Set.Label;
    benchmark::RegisterBenchmark(("Tokenize/" + L).c_str(), BM_Tokenize, &Set)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Pass/" + L + "/no_handler").c_str(), BM_Pass, &Set, false,
                                 TPassInput::Stream)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Pass/" + L + "/pictures").c_str(), BM_Pass, &Set, true,
                                 TPassInput::Stream)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Pass/" + L + "/pictures_tsHTML").c_str(), BM_PassHTML, &Set)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ParseString/" + L + "/pictures").c_str(), BM_Pass, &Set, true,
                                 TPassInput::String)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path CorpusDir = QUILLKIT_CORPUS_DIR;
    // Take our own flag out before Google Benchmark sees the rest.
    std::vector<char*> Args;
    for (int I = 0; I < argc; ++I) {
        constexpr std::string_view Flag = "--corpus=";
        const std::string_view A = argv[I];
        if (I > 0 && A.substr(0, Flag.size()) == Flag)
            CorpusDir = A.substr(Flag.size());
        else
            Args.push_back(argv[I]);
    }
    int Argc = static_cast<int>(Args.size());
    benchmark::Initialize(&Argc, Args.data());
    if (benchmark::ReportUnrecognizedArguments(Argc, Args.data()))
        return 1;

    // Both sets live until the end of main: the registered cases point at them.
    const TPageSet Synthetic = MakeSyntheticSet();
    RegisterCases(Synthetic);
    std::optional<TPageSet> Corpus;
    if (!CorpusDir.empty())
        Corpus = LoadCorpus(CorpusDir);
    else
        std::fprintf(stderr, "parse_bench: no corpus folder configured: the corpus cases are "
                             "skipped\n");
    if (Corpus)
        RegisterCases(*Corpus);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
