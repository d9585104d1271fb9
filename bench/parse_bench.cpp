// Throughput of the whole rewriting pass, of the tokenizer alone and of the limit they are measured
// against, on the saved real pages whose lines fit the tokenizer's buffer, on a generated page
// shaped like them, and on generated shapes at two sizes (flat cost).
//
// Every set has its own baseline, Memchr/<set>: a copy of the same bytes into an output buffer
// that finds every "<" and the next ">" with memchr and copies the runs between, the "limit:
// memchr" of the peer harnesses. A case's figure is read as a ratio to that copy in the same run,
// which stays meaningful on a machine whose absolute speed drifts.
//
// One iteration processes every page of its set once, each page by its own call, so "MB/s" (10^6
// input bytes per second, the unit the peer harnesses print) compares directly with them. The pages
// are loaded before timing. Each case also counts, after one warm-up pass, the heap allocations of
// one pass (every operator new of the program is counted), reported per tag; the tags of a set are
// the handler calls of the pictures pass over it. The pictures job runs through OnHTMLTag, and
// through OnTag in the cases named _ontag, with the same output.
//
//   parse_bench [--corpus=DIR] [benchmark flags]
//   parse_bench [--corpus=DIR] --profile=SET[:tokenize|:tsHTML][:ontag]   one untimed pass for
//   callgrind (:ontag: the pictures job through OnTag, with KeepSource on)
// DIR holds fits.txt and pages/; it defaults to the folder the build was configured with. SET is a
// set's label: corpus, synthetic or shape-NAME-SIZE.

#include "HTMLParser.h"
#include "Shapes.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef QUILLKIT_CORPUS_DIR
#define QUILLKIT_CORPUS_DIR ""
#endif

// ---- Counting allocator ----------------------------------------------------------------------
// Every operator new of the program, the library's included, adds one. The cases run on one
// thread, and a plain counter keeps the cost of counting out of the timed loops.
namespace {
std::uint64_t Allocations = 0;

void* CountedAlloc(std::size_t Size) noexcept {
    ++Allocations;
    return std::malloc(Size == 0 ? 1 : Size);
}
void* CountedAlignedAlloc(std::size_t Size, std::align_val_t Align) noexcept {
    ++Allocations;
    const auto A = std::max(static_cast<std::size_t>(Align), sizeof(void*));
    return std::aligned_alloc(A, (std::max<std::size_t>(Size, 1) + A - 1) / A * A);
}
} // namespace

void* operator new(std::size_t Size) {
    if (void* P = CountedAlloc(Size))
        return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    return operator new(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return CountedAlloc(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return CountedAlloc(Size);
}
void* operator new(std::size_t Size, std::align_val_t Align) {
    if (void* P = CountedAlignedAlloc(Size, Align))
        return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size, std::align_val_t Align) {
    return operator new(Size, Align);
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete(void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
    std::free(P);
}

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
    // Handler calls of one pictures pass over the set, the tags outside script blocks; counted
    // when a case of the set first runs (TagsOf), so that a filtered run makes no other set's pass.
    mutable std::optional<std::int64_t> Tags;
};

std::int64_t TagsOf(const TPageSet& Set);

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

// The job the peer harnesses do, as the demo does it: tag and parameter names in lower case, and
// every picture address becomes a placeholder, that is the src parameter of an img tag and a
// background parameter on any tag. Names match whatever their case.
void InstallPictureRewriter(THTMLParser& Parser, TPassStats& Stats) {
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::toLowerCase);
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

// The same job through OnTag: the names come converted, only the matching values are set.
// SetParamValue keeps a quoted value's quotes and "XXXXX.GIF" needs none, so the output is byte for
// byte that of the OnHTMLTag job.
void InstallPictureTagger(THTMLParser& Parser, TPassStats& Stats) {
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::toLowerCase);
    Parser.SetOnTag([&Stats](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
        ++Stats.Tags;
        const bool IsImg = Tag.Name() == "img";
        for (int I = 0; I < Tag.Count(); ++I) {
            const std::string_view Name = Tag.ParamName(I);
            if ((IsImg && Name == "src") || Name == "background") {
                Tag.SetParamValue(I, "XXXXX.GIF");
                ++Stats.Replaced;
            }
        }
    });
}

// The output buffer of the memchr copy: grown, never shrunk, reused from page to page, as the
// peers' harnesses keep theirs.
class TOutBuffer {
public:
    void Clear() noexcept { FLength = 0; }
    void Put(const char* P, std::size_t N) {
        if (FLength + N > FCapacity)
            Grow(FLength + N);
        std::memcpy(FData.get() + FLength, P, N);
        FLength += N;
    }
    const char* Data() const noexcept { return FData.get(); }
    std::size_t Length() const noexcept { return FLength; }

private:
    void Grow(std::size_t Need) {
        std::size_t Capacity = FCapacity ? FCapacity : 65536;
        while (Capacity < Need)
            Capacity *= 2;
        auto Data = std::make_unique_for_overwrite<char[]>(Capacity);
        if (FLength)
            std::memcpy(Data.get(), FData.get(), FLength);
        FData = std::move(Data);
        FCapacity = Capacity;
    }

    std::unique_ptr<char[]> FData;
    std::size_t FLength = 0;
    std::size_t FCapacity = 0;
};

// The baseline: the page copied run by run, each "<" and the next ">" found with memchr, the text
// between tags and each tag as it stands put into the output. No tokens, no parameters, no handler.
void MemchrCopy(std::string_view Page, TOutBuffer& Out) {
    Out.Clear();
    const char* P = Page.data();
    const char* const End = P + Page.size();
    while (P < End) {
        const auto* Lt =
            static_cast<const char*>(std::memchr(P, '<', static_cast<std::size_t>(End - P)));
        if (!Lt) {
            Out.Put(P, static_cast<std::size_t>(End - P));
            break;
        }
        Out.Put(P, static_cast<std::size_t>(Lt - P));
        const auto* Gt =
            static_cast<const char*>(std::memchr(Lt, '>', static_cast<std::size_t>(End - Lt)));
        if (!Gt) {
            Out.Put(Lt, static_cast<std::size_t>(End - Lt));
            break;
        }
        Out.Put(Lt, static_cast<std::size_t>(Gt + 1 - Lt));
        P = Gt + 1;
    }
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

// One pass over every page of the set; false when a page failed (the case is then skipped).
template <typename F> bool PassOver(benchmark::State& State, const TPageSet& Set, F&& PerPage) {
    for (const TPage& Page : Set.Pages)
        if (!RunGuarded(State, Page, [&] { PerPage(Page); }))
            return false;
    return true;
}

// A warm-up pass, then one pass whose heap allocations are counted; both untimed. Tags per pass
// are the set's, or what the case's own handler counts in HandlerTags (the tags of another tag
// syntax). False when a page failed.
template <typename F>
bool CountAllocations(benchmark::State& State, const TPageSet& Set, F&& PerPage,
                      const std::int64_t* HandlerTags = nullptr) {
    if (!PassOver(State, Set, PerPage))
        return false;
    const std::uint64_t Before = Allocations;
    const std::int64_t TagsBefore = HandlerTags ? *HandlerTags : 0;
    if (!PassOver(State, Set, PerPage))
        return false;
    const auto Count = static_cast<double>(Allocations - Before);
    const std::int64_t Tags = HandlerTags ? *HandlerTags - TagsBefore : TagsOf(Set);
    State.counters["allocs"] = Count;
    if (Tags > 0)
        State.counters["allocs_per_tag"] = Count / static_cast<double>(Tags);
    return true;
}

// Tags is the number per pass, by default the set's.
void ReportThroughput(benchmark::State& State, const TPageSet& Set, std::int64_t Tags = -1) {
    if (Tags < 0)
        Tags = TagsOf(Set);
    const std::int64_t Bytes = State.iterations() * Set.TotalBytes;
    State.SetBytesProcessed(Bytes);
    State.counters["MB"] =
        benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsRate);
    State.counters["tags_per_s"] = benchmark::Counter(
        static_cast<double>(State.iterations() * Tags), benchmark::Counter::kIsRate);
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

void BM_Memchr(benchmark::State& State, const TPageSet* Set) {
    TOutBuffer Out;
    std::int64_t OutBytes = 0;
    auto PerPage = [&](const TPage& Page) {
        MemchrCopy(Page.Data, Out);
        OutBytes += static_cast<std::int64_t>(Out.Length());
        benchmark::DoNotOptimize(Out.Data());
    };
    if (!CountAllocations(State, *Set, PerPage))
        return;
    for (auto _ : State) {
        OutBytes = 0;
        PassOver(State, *Set, PerPage);
    }
    ReportThroughput(State, *Set);
    State.counters["out_bytes"] = static_cast<double>(OutBytes);
}

// The tokenizer alone: every token is passed over, the blanks copied to an in-memory output.
void BM_Tokenize(benchmark::State& State, const TPageSet* Set) {
    std::int64_t Tokens = 0;
    auto PerPage = [&](const TPage& Page) {
        TViewStream In(Page.Data);
        vcl::TStringStream Out;
        TStreamParser Parser(In, &Out);
        while (Parser.Token() != HTMLParser::tokEnd) {
            Parser.SkipToken(true);
            ++Tokens;
        }
        benchmark::DoNotOptimize(Out.DataString().data());
    };
    if (!CountAllocations(State, *Set, PerPage))
        return;
    for (auto _ : State) {
        Tokens = 0;
        if (!PassOver(State, *Set, PerPage))
            return;
    }
    ReportThroughput(State, *Set);
    State.counters["tokens"] = static_cast<double>(Tokens);
}

enum class TPassInput { Stream, String };

// The whole pass, with the peers' job as handler or with none, under either tag syntax.
void BM_Pass(benchmark::State& State, const TPageSet* Set, bool WithHandler, TPassInput Input,
             HTMLParser::TTagSyntax Syntax, bool KeepSource, bool TagEvent) {
    THTMLParser Parser;
    Parser.SetTagSyntax(Syntax);
    Parser.SetKeepSource(KeepSource);
    TPassStats Stats;
    if (WithHandler && TagEvent)
        InstallPictureTagger(Parser, Stats);
    else if (WithHandler)
        InstallPictureRewriter(Parser, Stats);
    auto PerPage = [&](const TPage& Page) {
        std::string Result;
        if (Input == TPassInput::Stream) {
            TViewStream In(Page.Data);
            Result = Parser.ParseStream(In);
        } else {
            Result = Parser.ParseString(Page.Data);
        }
        Stats.OutBytes += static_cast<std::int64_t>(Result.size());
        benchmark::DoNotOptimize(Result.data());
    };
    if (!CountAllocations(State, *Set, PerPage, WithHandler ? &Stats.Tags : nullptr))
        return;
    for (auto _ : State) {
        Stats = {};
        if (!PassOver(State, *Set, PerPage))
            return;
    }
    // With a handler the tags are its calls, which the tag syntax decides.
    ReportThroughput(State, *Set, WithHandler ? Stats.Tags : -1);
    ReportStats(State, Stats, WithHandler);
}

// The handler calls of one pictures pass over the set (0 when a page fails; its cases then fail
// with the page's message).
std::int64_t TagsOf(const TPageSet& Set) {
    if (!Set.Tags) {
        THTMLParser Parser;
        TPassStats Stats;
        InstallPictureRewriter(Parser, Stats);
        try {
            for (const TPage& Page : Set.Pages)
                Parser.ParseString(Page.Data);
            Set.Tags = Stats.Tags;
        } catch (const vcl::Exception&) {
            Set.Tags = 0;
        }
    }
    return *Set.Tags;
}

TPageSet MakeSet(std::string Label, std::string Data) {
    TPageSet Set;
    Set.Label = std::move(Label);
    Set.TotalBytes = static_cast<std::int64_t>(Data.size());
    Set.Pages.push_back({Set.Label, std::move(Data)});
    return Set;
}

TPageSet MakeSyntheticSet() {
    return MakeSet("synthetic", shapes::SyntheticPage());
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

// Every set gets its baseline and the target case; the page sets get the rest as well.
void RegisterCases(const TPageSet& Set, bool AllCases) {
    const std::string L = Set.Label;
    const auto Pass = [](const std::string& Name, const TPageSet& Of, bool WithHandler,
                         TPassInput Input, HTMLParser::TTagSyntax Syntax, bool KeepSource,
                         bool TagEvent = false) {
        benchmark::RegisterBenchmark(Name.c_str(), BM_Pass, &Of, WithHandler, Input, Syntax,
                                     KeepSource, TagEvent)
            ->Unit(benchmark::kMillisecond);
    };
    benchmark::RegisterBenchmark(("Memchr/" + L).c_str(), BM_Memchr, &Set)
        ->Unit(benchmark::kMillisecond);
    // Each pictures case rebuilds every tag (the default) and keeps the source (_keep).
    for (const bool Keep : {false, true}) {
        const std::string K = Keep ? "_keep" : "";
        Pass("ParseString/" + L + "/pictures" + K, Set, true, TPassInput::String,
             HTMLParser::tsSimple, Keep);
        Pass("ParseString/" + L + "/pictures_tsHTML" + K, Set, true, TPassInput::String,
             HTMLParser::tsHTML, Keep);
        // The same job through OnTag (_ontag).
        Pass("ParseString/" + L + "/pictures_ontag" + K, Set, true, TPassInput::String,
             HTMLParser::tsSimple, Keep, true);
        Pass("ParseString/" + L + "/pictures_tsHTML_ontag" + K, Set, true, TPassInput::String,
             HTMLParser::tsHTML, Keep, true);
    }
    if (!AllCases)
        return;
    benchmark::RegisterBenchmark(("Tokenize/" + L).c_str(), BM_Tokenize, &Set)
        ->Unit(benchmark::kMillisecond);
    Pass("Pass/" + L + "/no_handler", Set, false, TPassInput::Stream, HTMLParser::tsSimple, false);
    Pass("Pass/" + L + "/no_handler_keep", Set, false, TPassInput::Stream, HTMLParser::tsSimple,
         true);
    Pass("Pass/" + L + "/no_handler_tsHTML_keep", Set, false, TPassInput::Stream,
         HTMLParser::tsHTML, true);
    Pass("Pass/" + L + "/pictures", Set, true, TPassInput::Stream, HTMLParser::tsSimple, false);
    Pass("Pass/" + L + "/pictures_tsHTML", Set, true, TPassInput::Stream, HTMLParser::tsHTML,
         false);
}

} // namespace

namespace {

// One pass over every page of the set, of ParseString with the pictures handler (Parser), or of
// the tokenizer alone as BM_Tokenize runs it (Parser nullptr). Kept out of line so that the
// warm-up pass runs outside the function callgrind counts.
__attribute__((noinline)) void RunOnePass(THTMLParser* Parser, const TPageSet& Set,
                                          std::int64_t& OutBytes) {
    for (const TPage& Page : Set.Pages) {
        if (Parser) {
            OutBytes += static_cast<std::int64_t>(Parser->ParseString(Page.Data).size());
            continue;
        }
        TViewStream In(Page.Data);
        vcl::TStringStream Out;
        TStreamParser Tokenizer(In, &Out);
        while (Tokenizer.Token() != HTMLParser::tokEnd)
            Tokenizer.SkipToken(true);
        OutBytes += static_cast<std::int64_t>(Out.DataString().size());
    }
}

} // namespace

// The one function whose cost scripts/bench --profile counts (callgrind, --toggle-collect): the
// profiled pass, and nothing else. callgrind collects while any call of it is running, so it is
// called once, after a warm-up through RunOnePass alone.
extern "C" __attribute__((noinline)) void
quillkit_profiled_pass(THTMLParser* Parser, const TPageSet* Set, std::int64_t* OutBytes) {
    RunOnePass(Parser, *Set, *OutBytes);
}

namespace {

// --profile=SET[:tokenize|:tsHTML][:ontag]: a warm-up pass, then the profiled pass, and its
// counts; no timing. With :ontag the job runs through OnTag with KeepSource on.
int ProfileOnePass(const TPageSet& Set, bool Tokenize, HTMLParser::TTagSyntax Syntax,
                   bool TagEvent) {
    THTMLParser Parser;
    Parser.SetTagSyntax(Syntax);
    TPassStats Stats;
    if (TagEvent) {
        Parser.SetKeepSource(true);
        InstallPictureTagger(Parser, Stats);
    } else {
        InstallPictureRewriter(Parser, Stats);
    }
    THTMLParser* Pass = Tokenize ? nullptr : &Parser;
    std::int64_t OutBytes = 0;
    try {
        RunOnePass(Pass, Set, OutBytes); // the warm-up: not counted
        Stats = {};
        OutBytes = 0;
        const std::uint64_t Before = Allocations;
        quillkit_profiled_pass(Pass, &Set, &OutBytes);
        const std::uint64_t Count = Allocations - Before;
        const std::int64_t Tags = Tokenize ? TagsOf(Set) : Stats.Tags;
        std::printf("set %s%s: %zu pages, %lld bytes in, %lld bytes out, %lld tags, %llu heap "
                    "allocations (%.3f per tag)\n",
                    Set.Label.c_str(), Tokenize ? " (tokenizer)" : "", Set.Pages.size(),
                    static_cast<long long>(Set.TotalBytes), static_cast<long long>(OutBytes),
                    static_cast<long long>(Tags), static_cast<unsigned long long>(Count),
                    Tags ? static_cast<double>(Count) / static_cast<double>(Tags) : 0.0);
    } catch (const vcl::Exception& E) {
        std::fprintf(stderr, "parse_bench: %s\n", E.Message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path CorpusDir = QUILLKIT_CORPUS_DIR;
    // Take our own flag out before Google Benchmark sees the rest.
    std::string ProfileSet;
    std::vector<char*> Args;
    for (int I = 0; I < argc; ++I) {
        constexpr std::string_view Flag = "--corpus=", Profile = "--profile=";
        const std::string_view A = argv[I];
        if (I > 0 && A.substr(0, Flag.size()) == Flag)
            CorpusDir = A.substr(Flag.size());
        else if (I > 0 && A.substr(0, Profile.size()) == Profile)
            ProfileSet = A.substr(Profile.size());
        else
            Args.push_back(argv[I]);
    }
    int Argc = static_cast<int>(Args.size());
    benchmark::Initialize(&Argc, Args.data());
    if (benchmark::ReportUnrecognizedArguments(Argc, Args.data()))
        return 1;

    // Every set lives until the end of main: the registered cases point at them.
    std::vector<std::unique_ptr<TPageSet>> Sets;
    auto Add = [&Sets](TPageSet Set, bool AllCases) {
        Sets.push_back(std::make_unique<TPageSet>(std::move(Set)));
        RegisterCases(*Sets.back(), AllCases);
    };
    std::optional<TPageSet> Corpus;
    if (!CorpusDir.empty())
        Corpus = LoadCorpus(CorpusDir);
    else
        std::fprintf(stderr, "parse_bench: no corpus folder configured: the corpus cases are "
                             "skipped\n");
    if (Corpus)
        Add(std::move(*Corpus), true);
    Add(MakeSyntheticSet(), true);
    for (const std::string_view Shape : shapes::Names)
        for (const auto& [Size, Name] :
             {std::pair<std::size_t, const char*>{64u << 10, "64KiB"}, {16u << 20, "16MiB"}})
            Add(MakeSet("shape-" + std::string(Shape) + "-" + Name, *shapes::Make(Shape, Size)),
                false);

    if (!ProfileSet.empty()) {
        auto CutSuffix = [&ProfileSet](std::string_view Suffix) {
            const bool Has =
                ProfileSet.size() > Suffix.size() &&
                ProfileSet.compare(ProfileSet.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
            if (Has)
                ProfileSet.resize(ProfileSet.size() - Suffix.size());
            return Has;
        };
        const bool TagEvent = CutSuffix(":ontag");
        const bool Tokenize = CutSuffix(":tokenize");
        const auto Syntax = CutSuffix(":tsHTML") ? HTMLParser::tsHTML : HTMLParser::tsSimple;
        for (const auto& Set : Sets)
            if (Set->Label == ProfileSet)
                return ProfileOnePass(*Set, Tokenize, Syntax, TagEvent);
        std::fprintf(stderr, "parse_bench: no page set \"%s\"\n", ProfileSet.c_str());
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
