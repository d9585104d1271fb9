// Throughput of the whole rewriting pass, of the tokenizer alone and of the limit they are measured
// against, on the saved real pages, on a generated page shaped like them, and on generated shapes
// at two sizes (flat cost).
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
// the handler calls of the pictures pass over it under the case's tag syntax. The pictures job
// runs through OnHTMLTag, and through OnTag in the cases named _ontag, with the same output.
//
//   parse_bench [--corpus=DIR] [benchmark flags]
//   parse_bench [--corpus=DIR] --profile=CASE      one untimed pass of CASE for callgrind
//   parse_bench [--corpus=DIR] --list-cases        the names of the cases, one a line
// DIR holds fits.txt and pages/; it defaults to the folder the build was configured with. CASE is
// a case's name (ParseString/corpus/pictures_tsHTML_ontag_keep), or in short SET[:tokenize|:tsHTML]
// [:ontag]: the pictures job through ParseString on SET (a set's label: corpus, corpus-all,
// synthetic or shape-NAME-SIZE), the tokenizer alone, under tsHTML, through OnTag with KeepSource.

#include "CountingAllocator.h" // allocations per tag: every operator new of the program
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
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef QUILLKIT_CORPUS_DIR
#define QUILLKIT_CORPUS_DIR ""
#endif

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
using HTMLParser::TStreamParser;
using HTMLParser::TTagSyntax;

struct TPage {
    std::string Name;
    std::string Data;
};

struct TPageSet {
    std::string Label;
    std::vector<TPage> Pages;
    std::int64_t TotalBytes = 0;
    // What every pass over the set is given: the default, or more for pages with longer lines.
    std::int32_t MaxLineLength = HTMLParser::DefaultMaxLineLength;
    // Handler calls of one pictures pass over the set under each tag syntax (tsSimple, tsHTML),
    // the tags outside script blocks; counted when a case of the set first needs them (TagsOf),
    // so that a filtered run makes no other set's pass.
    mutable std::optional<std::int64_t> Tags[2];
};

std::int64_t TagsOf(const TPageSet& Set, TTagSyntax Syntax);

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

// Counts of one pass over a page set, kept for the report (not a measure of speed). Tags and
// Replaced are counted by the handler.
struct TPassStats {
    std::int64_t Tags = 0;
    std::int64_t Replaced = 0;
    std::int64_t OutBytes = 0;
    std::int64_t Tokens = 0;
};

// The handlers are function objects whose call is flattened (everything it calls that can be
// inlined is): their own code is then the same whatever gcc inlines elsewhere in this file, so the
// instruction counts of their cases stay comparable from commit to commit.

// The job the peer harnesses do, as the demo does it: tag and parameter names in lower case, and
// every picture address becomes a placeholder, that is the src parameter of an img tag and a
// background parameter on any tag. Names match whatever their case.
struct TPictureRewriter {
    TPassStats* Stats;
    [[gnu::flatten]] void operator()(vcl::TObject*, const std::string& TagName,
                                     TParamsArray TagParams) const {
        ++Stats->Tags;
        const bool IsImg = vcl::CompareText(TagName, "img") == 0;
        for (HTMLParser::TParamsArrayItem& Item : TagParams) {
            if ((IsImg && vcl::CompareText(Item.Name, "src") == 0) ||
                vcl::CompareText(Item.Name, "background") == 0) {
                Item.Value = "XXXXX.GIF";
                ++Stats->Replaced;
            }
        }
    }
};

// The same job through OnTag: the names come converted, only the matching values are set.
// SetParamValue keeps a quoted value's quotes and "XXXXX.GIF" needs none, so the output is byte for
// byte that of the OnHTMLTag job.
struct TPictureTagger {
    TPassStats* Stats;
    [[gnu::flatten]] void operator()(vcl::TObject*, HTMLParser::THTMLTag& Tag) const {
        ++Stats->Tags;
        const bool IsImg = Tag.Name() == "img";
        for (int I = 0; I < Tag.Count(); ++I) {
            const std::string_view Name = Tag.ParamName(I);
            if ((IsImg && Name == "src") || Name == "background") {
                Tag.SetParamValue(I, "XXXXX.GIF");
                ++Stats->Replaced;
            }
        }
    }
};

// An OnTag handler that reads nothing and changes nothing: what the event itself costs. The
// output is the input under KeepSource.
struct TTagCounter {
    TPassStats* Stats;
    [[gnu::flatten]] void operator()(vcl::TObject*, HTMLParser::THTMLTag&) const { ++Stats->Tags; }
};

// Installs a job's handler, with the names converted as the picture job has them.
template <typename THandler> void InstallTagJob(THTMLParser& Parser, TPassStats& Stats) {
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::toLowerCase);
    if constexpr (std::is_same_v<THandler, TPictureRewriter>)
        Parser.SetOnHTMLTag(THandler{&Stats});
    else
        Parser.SetOnTag(THandler{&Stats});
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

// ---- Cases ------------------------------------------------------------------------------------

enum class TKind { Memchr, Tokenize, Pass };
// The handler of a pass: none, the picture job through OnHTMLTag or through OnTag, or an OnTag
// handler that changes nothing.
enum class TJob { None, Pictures, PicturesOnTag, Unchanged };
enum class TPassInput { Stream, String };

struct TCase {
    std::string Name;
    const TPageSet* Set = nullptr;
    TKind Kind = TKind::Pass;
    TJob Job = TJob::None;
    TPassInput Input = TPassInput::String;
    TTagSyntax Syntax = HTMLParser::tsSimple;
    bool KeepSource = false;
};

// What one case does to a page, with the state it keeps from page to page: the memchr copy's
// buffer, or the component set up for the case.
class TRun {
public:
    explicit TRun(const TCase& Case) : FCase(Case) {
        FParser.SetTagSyntax(Case.Syntax);
        FParser.SetKeepSource(Case.KeepSource);
        FParser.SetMaxLineLength(Case.Set->MaxLineLength);
        switch (Case.Job) {
        case TJob::None:
            break;
        case TJob::Pictures:
            InstallTagJob<TPictureRewriter>(FParser, Stats);
            break;
        case TJob::PicturesOnTag:
            InstallTagJob<TPictureTagger>(FParser, Stats);
            break;
        case TJob::Unchanged:
            InstallTagJob<TTagCounter>(FParser, Stats);
            break;
        }
    }
    // The handlers hold the address of Stats.
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    void Page(const TPage& Page) {
        switch (FCase.Kind) {
        case TKind::Memchr:
            MemchrCopy(Page.Data, FOut);
            Stats.OutBytes += static_cast<std::int64_t>(FOut.Length());
            benchmark::DoNotOptimize(FOut.Data());
            break;
        case TKind::Tokenize: {
            TViewStream In(Page.Data);
            vcl::TStringStream Out;
            TStreamParser Tokenizer(In, &Out, FCase.Set->MaxLineLength);
            while (Tokenizer.Token() != HTMLParser::tokEnd) {
                Tokenizer.SkipToken(true);
                ++Stats.Tokens;
            }
            Stats.OutBytes += static_cast<std::int64_t>(Out.DataString().size());
            benchmark::DoNotOptimize(Out.DataString().data());
            break;
        }
        case TKind::Pass: {
            std::string Result;
            if (FCase.Input == TPassInput::Stream) {
                TViewStream In(Page.Data);
                Result = FParser.ParseStream(In);
            } else {
                Result = FParser.ParseString(Page.Data);
            }
            Stats.OutBytes += static_cast<std::int64_t>(Result.size());
            benchmark::DoNotOptimize(Result.data());
            break;
        }
        }
    }

    bool HasHandler() const noexcept {
        return FCase.Kind == TKind::Pass && FCase.Job != TJob::None;
    }
    // The tags of the pass since Stats was last cleared: the handler's calls, or else the set's
    // under the case's syntax (TagsOf, which makes a pass of its own the first time).
    std::int64_t Tags() const {
        return HasHandler() ? Stats.Tags : TagsOf(*FCase.Set, FCase.Syntax);
    }

    TPassStats Stats;

private:
    const TCase& FCase;
    THTMLParser FParser;
    TOutBuffer FOut;
};

// Tags is the number per pass.
void ReportThroughput(benchmark::State& State, const TPageSet& Set, std::int64_t Tags) {
    const std::int64_t Bytes = State.iterations() * Set.TotalBytes;
    State.SetBytesProcessed(Bytes);
    State.counters["MB"] =
        benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsRate);
    State.counters["tags_per_s"] = benchmark::Counter(
        static_cast<double>(State.iterations() * Tags), benchmark::Counter::kIsRate);
    State.counters["pages"] = static_cast<double>(Set.Pages.size());
}

// Every case: a warm-up pass, then one pass whose heap allocations are counted (both untimed), then
// the timed passes.
void BM_Case(benchmark::State& State, const TCase* Case) {
    const TPageSet& Set = *Case->Set;
    TRun Run(*Case);
    auto PerPage = [&Run](const TPage& Page) { Run.Page(Page); };
    (void)Run.Tags(); // the set's tags counted here, before the counted pass
    if (!PassOver(State, Set, PerPage))
        return;
    Run.Stats = {};
    const std::uint64_t Before = quillkit::test::allocations::Count();
    if (!PassOver(State, Set, PerPage))
        return;
    const auto Count = static_cast<double>(quillkit::test::allocations::Count() - Before);
    State.counters["allocs"] = Count;
    if (const std::int64_t Tags = Run.Tags(); Tags > 0)
        State.counters["allocs_per_tag"] = Count / static_cast<double>(Tags);
    for (auto _ : State) {
        Run.Stats = {};
        if (!PassOver(State, Set, PerPage))
            return;
    }
    ReportThroughput(State, Set, Run.Tags());
    if (Run.HasHandler()) {
        State.counters["tags"] = static_cast<double>(Run.Stats.Tags);
        State.counters["replaced"] = static_cast<double>(Run.Stats.Replaced);
    }
    if (Case->Kind == TKind::Tokenize)
        State.counters["tokens"] = static_cast<double>(Run.Stats.Tokens);
    State.counters["out_bytes"] = static_cast<double>(Run.Stats.OutBytes);
}

// The handler calls of one pictures pass over the set under Syntax (0 when a page fails; its cases
// then fail with the page's message).
std::int64_t TagsOf(const TPageSet& Set, TTagSyntax Syntax) {
    std::optional<std::int64_t>& Tags = Set.Tags[Syntax == HTMLParser::tsHTML ? 1 : 0];
    if (!Tags) {
        THTMLParser Parser;
        Parser.SetTagSyntax(Syntax);
        Parser.SetMaxLineLength(Set.MaxLineLength);
        TPassStats Stats;
        InstallTagJob<TPictureRewriter>(Parser, Stats);
        try {
            for (const TPage& Page : Set.Pages)
                Parser.ParseString(Page.Data);
            Tags = Stats.Tags;
        } catch (const vcl::Exception&) {
            Tags = 0;
        }
    }
    return *Tags;
}

// ---- Page sets --------------------------------------------------------------------------------

TPageSet MakeSet(std::string Label, std::string Data) {
    TPageSet Set;
    Set.Label = std::move(Label);
    Set.TotalBytes = static_cast<std::int64_t>(Data.size());
    Set.Pages.push_back({Set.Label, std::move(Data)});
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

// The names of the pages to load: those listed in DIR/fits.txt, or (AllPages) every file of
// DIR/pages in name order; nothing, with a note, when there are none.
std::optional<std::vector<std::string>> PageNames(const std::filesystem::path& Dir, bool AllPages) {
    std::vector<std::string> Names;
    if (AllPages) {
        std::error_code Error;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir / "pages", Error))
            if (Entry.is_regular_file())
                Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        if (Names.empty())
            std::fprintf(stderr, "parse_bench: no pages in %s: its cases are skipped\n",
                         (Dir / "pages").string().c_str());
    } else {
        const std::filesystem::path List = Dir / "fits.txt";
        std::ifstream F(List);
        if (!F) {
            std::fprintf(stderr, "parse_bench: no corpus list at %s: its cases are skipped\n",
                         List.string().c_str());
            return std::nullopt;
        }
        std::string Name;
        while (std::getline(F, Name)) {
            while (!Name.empty() && (Name.back() == '\r' || Name.back() == ' '))
                Name.pop_back();
            if (!Name.empty())
                Names.push_back(Name);
        }
        if (Names.empty())
            std::fprintf(stderr, "parse_bench: %s names no page: its cases are skipped\n",
                         List.string().c_str());
    }
    if (Names.empty())
        return std::nullopt;
    return Names;
}

// The pages of the corpus in DIR: those of fits.txt as "corpus", or all of them as "corpus-all",
// read with a line limit that every saved page keeps. A page that cannot be read is reported and
// drops the whole set, so no figure covers fewer pages than it claims.
std::optional<TPageSet> LoadCorpus(const std::filesystem::path& Dir, bool AllPages) {
    const std::optional<std::vector<std::string>> Names = PageNames(Dir, AllPages);
    if (!Names)
        return std::nullopt;
    TPageSet Set;
    Set.Label = AllPages ? "corpus-all" : "corpus";
    if (AllPages)
        Set.MaxLineLength = 1 << 20;
    for (const std::string& Name : *Names) {
        const std::filesystem::path Path = Dir / "pages" / Name;
        std::optional<std::string> Data = ReadFile(Path);
        if (!Data) {
            std::fprintf(stderr, "parse_bench: cannot read %s: the %s cases are skipped\n",
                         Path.string().c_str(), Set.Label.c_str());
            return std::nullopt;
        }
        Set.TotalBytes += static_cast<std::int64_t>(Data->size());
        Set.Pages.push_back({Name, std::move(*Data)});
    }
    return Set;
}

// Which cases a set gets: every one (the page sets), the figures the core is held to (the whole
// corpus), or the baseline and the pictures passes (the flat-cost shapes).
enum class TCaseList { Every, Held, FlatCost };

// The cases of Set, named KIND/SET[/JOB].
std::vector<TCase> CasesOf(const TPageSet& Set, TCaseList Which) {
    const std::string L = Set.Label;
    std::vector<TCase> Cases;
    const auto Pass = [&](TPassInput Input, const std::string& Job, TJob Handler, TTagSyntax Syntax,
                          bool KeepSource) {
        Cases.push_back({(Input == TPassInput::String ? "ParseString/" : "Pass/") + L + "/" + Job,
                         &Set, TKind::Pass, Handler, Input, Syntax, KeepSource});
    };
    const auto S = TPassInput::String;
    Cases.push_back({"Memchr/" + L, &Set, TKind::Memchr});
    if (Which == TCaseList::Held) {
        // The picture job through OnTag, an OnTag handler that changes nothing and no handler, all
        // three under tsHTML with KeepSource; the picture job through OnHTMLTag with KeepSource;
        // the default output, every tag rebuilt under tsSimple.
        Pass(S, "pictures_tsHTML_ontag_keep", TJob::PicturesOnTag, HTMLParser::tsHTML, true);
        Pass(S, "unchanged_tsHTML_ontag_keep", TJob::Unchanged, HTMLParser::tsHTML, true);
        Pass(S, "no_handler_tsHTML_keep", TJob::None, HTMLParser::tsHTML, true);
        Pass(S, "pictures_tsHTML_keep", TJob::Pictures, HTMLParser::tsHTML, true);
        Pass(S, "pictures", TJob::Pictures, HTMLParser::tsSimple, false);
        return Cases;
    }
    // Each pictures case rebuilds every tag (the default) and keeps the source (_keep); _ontag runs
    // the job through OnTag.
    for (const bool Keep : {false, true}) {
        const std::string K = Keep ? "_keep" : "";
        Pass(S, "pictures" + K, TJob::Pictures, HTMLParser::tsSimple, Keep);
        Pass(S, "pictures_tsHTML" + K, TJob::Pictures, HTMLParser::tsHTML, Keep);
        Pass(S, "pictures_ontag" + K, TJob::PicturesOnTag, HTMLParser::tsSimple, Keep);
        Pass(S, "pictures_tsHTML_ontag" + K, TJob::PicturesOnTag, HTMLParser::tsHTML, Keep);
    }
    if (Which == TCaseList::FlatCost)
        return Cases;
    Pass(S, "unchanged_tsHTML_ontag_keep", TJob::Unchanged, HTMLParser::tsHTML, true);
    Pass(S, "no_handler_tsHTML_keep", TJob::None, HTMLParser::tsHTML, true);
    Cases.push_back({"Tokenize/" + L, &Set, TKind::Tokenize});
    const auto St = TPassInput::Stream;
    Pass(St, "no_handler", TJob::None, HTMLParser::tsSimple, false);
    Pass(St, "no_handler_keep", TJob::None, HTMLParser::tsSimple, true);
    Pass(St, "no_handler_tsHTML_keep", TJob::None, HTMLParser::tsHTML, true);
    Pass(St, "pictures", TJob::Pictures, HTMLParser::tsSimple, false);
    Pass(St, "pictures_tsHTML", TJob::Pictures, HTMLParser::tsHTML, false);
    return Cases;
}

// ---- Profile ----------------------------------------------------------------------------------

// One pass of the case over every page of its set. Kept out of line so that the warm-up pass runs
// outside the function callgrind counts.
__attribute__((noinline)) void RunOnePass(TRun& Run, const TPageSet& Set) {
    for (const TPage& Page : Set.Pages)
        Run.Page(Page);
}

} // namespace

// The one function whose cost scripts/bench --profile and --instructions count (callgrind,
// --toggle-collect): the profiled pass, and nothing else. callgrind collects while any call of it
// is running, so it is called once, after a warm-up through RunOnePass alone.
extern "C" __attribute__((noinline)) void quillkit_profiled_pass(TRun* Run, const TPageSet* Set) {
    RunOnePass(*Run, *Set);
}

namespace {

// A warm-up pass, then the profiled pass, and its counts; no timing. The set's tags are counted
// before either, when the case has no handler to count them.
int ProfileOnePass(const TCase& Case) {
    const TPageSet& Set = *Case.Set;
    TRun Run(Case);
    try {
        (void)Run.Tags();
        RunOnePass(Run, Set);
        Run.Stats = {};
        const std::uint64_t Before = quillkit::test::allocations::Count();
        quillkit_profiled_pass(&Run, &Set);
        const std::uint64_t Count = quillkit::test::allocations::Count() - Before;
        const std::int64_t Tags = Run.Tags();
        std::printf("case %s: %zu pages, %lld bytes in, %lld bytes out, %lld tags, %llu heap "
                    "allocations (%.3f per tag)\n",
                    Case.Name.c_str(), Set.Pages.size(), static_cast<long long>(Set.TotalBytes),
                    static_cast<long long>(Run.Stats.OutBytes), static_cast<long long>(Tags),
                    static_cast<unsigned long long>(Count),
                    Tags ? static_cast<double>(Count) / static_cast<double>(Tags) : 0.0);
    } catch (const vcl::Exception& E) {
        std::fprintf(stderr, "parse_bench: %s: %s\n", Case.Name.c_str(), E.Message().c_str());
        return 1;
    }
    return 0;
}

// The case a --profile argument names: a case's name as it stands, or the short form
// SET[:tokenize|:tsHTML][:ontag].
std::string ProfiledCaseName(std::string Arg) {
    if (Arg.find('/') != std::string::npos)
        return Arg;
    const auto CutSuffix = [&Arg](std::string_view Suffix) {
        const bool Has = Arg.size() > Suffix.size() &&
                         Arg.compare(Arg.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
        if (Has)
            Arg.resize(Arg.size() - Suffix.size());
        return Has;
    };
    const bool TagEvent = CutSuffix(":ontag");
    if (CutSuffix(":tokenize"))
        return "Tokenize/" + Arg;
    const bool Html = CutSuffix(":tsHTML");
    return "ParseString/" + Arg + "/pictures" + (Html ? "_tsHTML" : "") +
           (TagEvent ? "_ontag_keep" : "");
}

// A page set not yet made, so that a profile makes only the one it runs on.
struct TSetSource {
    std::string Label;
    TCaseList Cases;
    std::function<std::optional<TPageSet>()> Make;
};

std::vector<TSetSource> SetSources(const std::filesystem::path& CorpusDir) {
    std::vector<TSetSource> Sources;
    if (CorpusDir.empty()) {
        std::fprintf(stderr, "parse_bench: no corpus folder configured: the corpus cases are "
                             "skipped\n");
    } else {
        Sources.push_back(
            {"corpus", TCaseList::Every, [CorpusDir] { return LoadCorpus(CorpusDir, false); }});
        Sources.push_back(
            {"corpus-all", TCaseList::Held, [CorpusDir] { return LoadCorpus(CorpusDir, true); }});
    }
    Sources.push_back({"synthetic", TCaseList::Every, [] {
                           return std::optional(MakeSet("synthetic", shapes::SyntheticPage()));
                       }});
    for (const std::string_view Shape : shapes::Names)
        for (const auto& [Size, Name] :
             {std::pair<std::size_t, const char*>{64u << 10, "64KiB"}, {16u << 20, "16MiB"}}) {
            const std::string Label = "shape-" + std::string(Shape) + "-" + Name;
            Sources.push_back({Label, TCaseList::FlatCost, [Label, Shape, Size = Size] {
                                   return std::optional(MakeSet(Label, *shapes::Make(Shape, Size)));
                               }});
        }
    return Sources;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path CorpusDir = QUILLKIT_CORPUS_DIR;
    // Take our own flags out before Google Benchmark sees the rest.
    std::string Profile;
    bool ListCases = false;
    std::vector<char*> Args;
    for (int I = 0; I < argc; ++I) {
        constexpr std::string_view CorpusFlag = "--corpus=", ProfileFlag = "--profile=";
        const std::string_view A = argv[I];
        if (I > 0 && A.substr(0, CorpusFlag.size()) == CorpusFlag)
            CorpusDir = A.substr(CorpusFlag.size());
        else if (I > 0 && A.substr(0, ProfileFlag.size()) == ProfileFlag)
            Profile = ProfiledCaseName(std::string(A.substr(ProfileFlag.size())));
        else if (I > 0 && A == "--list-cases")
            ListCases = true;
        else
            Args.push_back(argv[I]);
    }
    int Argc = static_cast<int>(Args.size());
    benchmark::Initialize(&Argc, Args.data());
    if (benchmark::ReportUnrecognizedArguments(Argc, Args.data()))
        return 1;

    // A profile makes the one set its case names (KIND/SET[/JOB]).
    std::string ProfiledSet;
    if (!Profile.empty()) {
        const std::size_t From = Profile.find('/') + 1;
        ProfiledSet = Profile.substr(From, Profile.find('/', From) - From);
    }
    // Every set and case lives until the end of main: the registered cases point at them.
    std::vector<std::unique_ptr<TPageSet>> Sets;
    std::vector<std::unique_ptr<TCase>> Cases;
    for (const TSetSource& Source : SetSources(CorpusDir)) {
        if (!ProfiledSet.empty() && Source.Label != ProfiledSet)
            continue;
        std::optional<TPageSet> Set = Source.Make();
        if (!Set)
            continue;
        Sets.push_back(std::make_unique<TPageSet>(std::move(*Set)));
        for (TCase& Case : CasesOf(*Sets.back(), Source.Cases))
            Cases.push_back(std::make_unique<TCase>(std::move(Case)));
    }

    if (ListCases) {
        for (const auto& Case : Cases)
            std::printf("%s\n", Case->Name.c_str());
        return 0;
    }
    if (!Profile.empty()) {
        for (const auto& Case : Cases)
            if (Case->Name == Profile)
                return ProfileOnePass(*Case);
        std::fprintf(stderr, "parse_bench: no case \"%s\" (--list-cases names them)\n",
                     Profile.c_str());
        return 2;
    }
    for (const auto& Case : Cases)
        benchmark::RegisterBenchmark(Case->Name.c_str(), BM_Case, Case.get())
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
