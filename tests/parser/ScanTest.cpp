// The byte searches of the passes (parser/Scan.h): every build of each search against the scalar
// reference, over random bytes at every alignment and every length up to a few vectors, the bytes
// around the range set to what is searched for, so that a build reading outside it is caught.
#include "Scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace scan = HTMLParser::detail::scan;

namespace {

using TFind = std::function<const char*(const char*, const char*)>;
using TCount = std::function<std::int64_t(const char*, const char*)>;

struct TBuild {
    const char* Name;
    bool Runs;
};

// The builds to check: the chosen one always, the vector ones where the processor has them.
std::vector<TBuild> Builds() {
    std::vector<TBuild> Result = {{"chosen", true}, {"scalar", true}};
#if defined(QUILLKIT_SCAN_X86)
    Result.push_back({"sse2", true});
    Result.push_back({"avx2", scan::avx2::Available()});
#endif
    return Result;
}

// The alphabets: bytes drawn mostly from what the searches look for, so that hits come at every
// distance, and every byte value now and then.
std::string RandomBytes(std::mt19937& Random, std::size_t Size, const std::string& Alphabet) {
    std::string Bytes(Size, '\0');
    for (char& C : Bytes) {
        const auto Pick = Random() % 8;
        C = Pick == 0 ? static_cast<char>(Random() % 256) : Alphabet[Random() % Alphabet.size()];
    }
    return Bytes;
}

// Runs Check over every alignment and length up to MaxLength of random texts, in a buffer whose
// bytes outside [First, Last) are Fence.
template <typename F> void ForEachRange(char Fence, const std::string& Alphabet, F&& Check) {
    std::mt19937 Random(20261229);
    constexpr std::size_t MaxLength = 200;
    for (int Round = 0; Round < 20; ++Round) {
        const std::string Text = RandomBytes(Random, MaxLength + 64, Alphabet);
        std::string Buffer(Text.size() + 128, Fence);
        for (std::size_t Align = 0; Align < 64; ++Align) {
            for (std::size_t Length = 0; Length <= MaxLength; ++Length) {
                std::fill(Buffer.begin(), Buffer.end(), Fence);
                char* First = Buffer.data() + 32 + Align;
                std::copy_n(Text.data() + Align, Length, First);
                Check(First, First + Length, Align, Length);
            }
        }
    }
}

} // namespace

TEST(ScanKernels, FindByteSetStopAndBlankRunAgreeWithTheScalarReference) {
    const scan::TByteSet Stops = scan::Set('\t', '\n', '\f', '\r', ' ', '/', '>', '=');
    constexpr scan::TStopSet AttrStops = scan::StopSet('/', '>', '=');
    struct TCase {
        const char* What;
        char Fence; // what the bytes around the range are: a hit, were they read
        std::string Alphabet;
        std::function<const char*(const char*, const char*)> Reference;
        std::function<TFind(const std::string&)> Build;
    };
    const std::vector<TCase> Cases = {
        {"FindByte <", '<', "ab<\n",
         [](const char* F, const char* L) { return scan::scalar::FindByte(F, L, '<'); },
         [](const std::string& B) -> TFind {
             if (B == "scalar")
                 return
                     [](const char* F, const char* L) { return scan::scalar::FindByte(F, L, '<'); };
#if defined(QUILLKIT_SCAN_X86)
             if (B == "sse2")
                 return
                     [](const char* F, const char* L) { return scan::sse2::FindByte(F, L, '<'); };
             if (B == "avx2")
                 return
                     [](const char* F, const char* L) { return scan::avx2::FindByte(F, L, '<'); };
#endif
             return [](const char* F, const char* L) { return scan::FindByte(F, L, '<'); };
         }},
        {"FindAny of an attribute name's stops", '>', "abc=/> \t\x0b\x0c",
         [&Stops](const char* F, const char* L) { return scan::scalar::FindAny(F, L, Stops); },
         [&Stops](const std::string& B) -> TFind {
             if (B == "scalar")
                 return [&Stops](const char* F, const char* L) {
                     return scan::scalar::FindAny(F, L, Stops);
                 };
#if defined(QUILLKIT_SCAN_X86)
             if (B == "sse2")
                 return [&Stops](const char* F, const char* L) {
                     return scan::sse2::FindAny(F, L, Stops);
                 };
             if (B == "avx2")
                 return [&Stops](const char* F, const char* L) {
                     return scan::avx2::FindAny(F, L, Stops);
                 };
#endif
             return [&Stops](const char* F, const char* L) { return scan::FindAny(F, L, Stops); };
         }},
        // The control bytes that are no blanks (0, 8, 11, 14, 31) are candidates the vector
        // builds must drop.
        {"FindStop of an attribute name's stops", '=',
         std::string("ab/>= \t\n\f\r", 11) + std::string("\0\x08\x0b\x0e\x1f!?@", 8),
         [&AttrStops](const char* F, const char* L) {
             return scan::scalar::FindStop(F, L, AttrStops);
         },
         [&AttrStops](const std::string& B) -> TFind {
             if (B == "scalar")
                 return [&AttrStops](const char* F, const char* L) {
                     return scan::scalar::FindStop(F, L, AttrStops);
                 };
#if defined(QUILLKIT_SCAN_X86)
             if (B == "sse2")
                 return [&AttrStops](const char* F, const char* L) {
                     return scan::sse2::FindStop(F, L, AttrStops);
                 };
             if (B == "avx2")
                 return [&AttrStops](const char* F, const char* L) {
                     return scan::avx2::FindStop(F, L, AttrStops);
                 };
#endif
             return [&AttrStops](const char* F, const char* L) {
                 return scan::FindStop(F, L, AttrStops);
             };
         }},
        // Mostly blanks, with the bytes next to them (8, 11, 14, 31, 33) that are not blanks.
        {"SkipBlanks", ' ', std::string(" \t\n\f\r \t\n\f\r\x08\x0b\x0e\x1f!x", 16),
         [](const char* F, const char* L) { return scan::scalar::SkipBlanks(F, L); },
         [](const std::string& B) -> TFind {
             if (B == "scalar")
                 return [](const char* F, const char* L) { return scan::scalar::SkipBlanks(F, L); };
#if defined(QUILLKIT_SCAN_X86)
             if (B == "sse2")
                 return [](const char* F, const char* L) { return scan::sse2::SkipBlanks(F, L); };
             if (B == "avx2")
                 return [](const char* F, const char* L) { return scan::avx2::SkipBlanks(F, L); };
#endif
             return [](const char* F, const char* L) { return scan::SkipBlanks(F, L); };
         }},
    };
    for (const TCase& C : Cases) {
        for (const TBuild& B : Builds()) {
            if (!B.Runs)
                continue;
            SCOPED_TRACE(std::string(C.What) + ", " + B.Name);
            const TFind Find = C.Build(B.Name);
            int Failures = 0;
            ForEachRange(
                C.Fence, C.Alphabet,
                [&](const char* First, const char* Last, std::size_t Align, std::size_t Length) {
                    const char* Expected = C.Reference(First, Last);
                    const char* Got = Find(First, Last);
                    if (Got != Expected && Failures++ < 5)
                        ADD_FAILURE() << "alignment " << Align << ", length " << Length << ": at "
                                      << (Got - First) << ", expected " << (Expected - First);
                });
        }
    }
}

TEST(ScanKernels, LineFeedCountsAgreeWithTheScalarReference) {
    std::vector<std::pair<const char*, TCount>> Counts = {
        {"chosen", [](const char* F, const char* L) { return scan::CountLineFeeds(F, L); }},
#if defined(QUILLKIT_SCAN_X86)
        {"sse2", [](const char* F, const char* L) { return scan::sse2::CountLineFeeds(F, L); }},
#endif
    };
#if defined(QUILLKIT_SCAN_X86)
    if (scan::avx2::Available())
        Counts.emplace_back(
            "avx2", [](const char* F, const char* L) { return scan::avx2::CountLineFeeds(F, L); });
#endif
    for (const auto& [Name, Count] : Counts) {
        SCOPED_TRACE(Name);
        int Failures = 0;
        ForEachRange(
            '\n', "a\n",
            [&](const char* First, const char* Last, std::size_t Align, std::size_t Length) {
                if (Count(First, Last) != scan::scalar::CountLineFeeds(First, Last) &&
                    Failures++ < 5)
                    ADD_FAILURE() << "alignment " << Align << ", length " << Length;
            });
        // Past the 255 rounds a byte counter holds: a range of line feeds only.
        const std::string Feeds(255 * 32 * 3 + 17, '\n');
        EXPECT_EQ(Count(Feeds.data(), Feeds.data() + Feeds.size()),
                  static_cast<std::int64_t>(Feeds.size()));
    }
}

TEST(ScanKernels, LastLineStartIsAfterTheLastLineFeedBeforeTheEnd) {
    const struct {
        std::string Text;
        std::size_t Expected;
    } Cases[] = {{"", 0}, {"abc", 0}, {"\n", 1}, {"a\nb", 2}, {"a\nb\n", 4}, {"\n\nxy", 2}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const char* First = C.Text.data();
        EXPECT_EQ(scan::LastLineStart(First, First + C.Text.size()) - First,
                  static_cast<std::ptrdiff_t>(C.Expected));
    }
}
