// The byte searches of the passes, over [First, Last): a byte, one of a small set of bytes, the
// end of a run of HTML blanks, and the line feeds in a range. Private to unit HTMLParser.
//
// Each comes in three builds of the same contract: Scalar (the reference, and the whole kernel
// where the vector units below are missing), Sse2 (16 bytes a step; always there on x86-64) and
// Avx2 (32 bytes a step; compiled for that unit alone and chosen at run time when the processor
// has it). The plain names choose: most runs a pass searches are short (a tag name, an attribute,
// a few words of text), so the first 16 bytes are looked at inline with SSE2 and only a longer
// run goes on in the wide loop. No build reads a byte outside [First, Last).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__SSE2__)
#define QUILLKIT_SCAN_X86 1
#include <immintrin.h>
#endif

namespace HTMLParser::detail::scan {

// The bytes a set search looks for: up to 8, the unused places repeating the first.
struct TByteSet {
    char Bytes[8];
    int Count;

    constexpr bool Has(char C) const noexcept {
        for (int I = 0; I < Count; ++I)
            if (Bytes[I] == C)
                return true;
        return false;
    }
};

// The set of C1..Cn.
template <typename... C> constexpr TByteSet Set(char First, C... Rest) noexcept {
    static_assert(sizeof...(Rest) < 8, "a byte set holds at most 8 bytes");
    TByteSet S{{First, First, First, First, First, First, First, First}, 1 + int(sizeof...(Rest))};
    int I = 1;
    ((S.Bytes[I++] = Rest), ...);
    return S;
}

// The HTML blanks: TAB, LF, FF, CR and space.
inline constexpr TByteSet Blanks = Set('\t', '\n', '\f', '\r', ' ');

// A set of stops: the HTML blanks and up to 3 more bytes of 33..63 (the ends of a tag's names and
// values), as one mask of the bytes below 64, so that a candidate is checked with a shift. The
// vector builds look for the bytes up to 32 and the extra ones, then drop a candidate that is a
// control byte and no blank.
struct TStopSet {
    std::uint64_t Low;
    char Extra[3];
    int Count;

    constexpr bool Has(char C) const noexcept {
        const auto B = static_cast<unsigned char>(C);
        return B < 64 && ((Low >> B) & 1);
    }
};

template <typename... C> constexpr TStopSet StopSet(C... Extra) noexcept {
    static_assert(sizeof...(Extra) >= 1 && sizeof...(Extra) <= 3, "1 to 3 extra stops");
    TStopSet S{0, {0, 0, 0}, int(sizeof...(Extra))};
    for (const char B : {'\t', '\n', '\f', '\r', ' '})
        S.Low |= std::uint64_t{1} << B;
    int I = 0;
    for (const char B : {Extra...}) {
        S.Low |= std::uint64_t{1} << B;
        S.Extra[I++] = B;
    }
    for (; I < 3; ++I)
        S.Extra[I] = S.Extra[0];
    return S;
}

// ---- The reference ----------------------------------------------------------------------------

namespace scalar {
inline const char* FindByte(const char* First, const char* Last, char C) noexcept {
    while (First < Last && *First != C)
        ++First;
    return First;
}
inline const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept {
    while (First < Last && !S.Has(*First))
        ++First;
    return First;
}
inline const char* SkipBlanks(const char* First, const char* Last) noexcept {
    while (First < Last && Blanks.Has(*First))
        ++First;
    return First;
}
inline const char* FindStop(const char* First, const char* Last, const TStopSet& S) noexcept {
    while (First < Last && !S.Has(*First))
        ++First;
    return First;
}
inline std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept {
    std::int64_t Count = 0;
    for (; First < Last; ++First)
        Count += *First == '\n';
    return Count;
}
} // namespace scalar

#if defined(QUILLKIT_SCAN_X86)

// ---- SSE2 -------------------------------------------------------------------------------------

namespace sse2 {

inline __m128i Load(const char* P) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}
// The mask of the 16 bytes at P that are in S.
inline unsigned Matches(const char* P, const TByteSet& S) noexcept {
    const __m128i Bytes = Load(P);
    __m128i Hit = _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(S.Bytes[0]));
    for (int I = 1; I < S.Count; ++I)
        Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(S.Bytes[I])));
    return static_cast<unsigned>(_mm_movemask_epi8(Hit));
}
// The mask of the 16 bytes at P that are HTML blanks: space, or 9..13 less 11.
inline unsigned BlankMask(const char* P) noexcept {
    const __m128i Bytes = Load(P);
    const __m128i Space = _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(' '));
    // 9..13 as 0..4 by an unsigned compare: min(x - 9, 4) == x - 9.
    const __m128i Shifted = _mm_sub_epi8(Bytes, _mm_set1_epi8(9));
    const __m128i Low = _mm_cmpeq_epi8(_mm_min_epu8(Shifted, _mm_set1_epi8(4)), Shifted);
    const __m128i Vt = _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('\v'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Space, _mm_andnot_si128(Vt, Low))));
}

// The mask of the 16 bytes at P that may be stops of S: the bytes up to 32 and S's extra ones.
inline unsigned StopCandidates(const char* P, const TStopSet& S) noexcept {
    const __m128i Bytes = Load(P);
    const __m128i Low = _mm_cmpeq_epi8(_mm_min_epu8(Bytes, _mm_set1_epi8(32)), Bytes);
    __m128i Hit = _mm_or_si128(Low, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(S.Extra[0])));
    Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(S.Extra[1])));
    Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(S.Extra[2])));
    return static_cast<unsigned>(_mm_movemask_epi8(Hit));
}
// The first candidate in Hit (bytes from P on) that is a stop of S, or nullptr.
inline const char* FirstStop(const char* P, unsigned Hit, const TStopSet& S) noexcept {
    for (; Hit; Hit &= Hit - 1)
        if (S.Has(P[__builtin_ctz(Hit)]))
            return P + __builtin_ctz(Hit);
    return nullptr;
}

template <typename M>
inline const char* Find(const char* First, const char* Last, M&& Mask) noexcept {
    while (Last - First >= 16) {
        if (const unsigned Hit = Mask(First))
            return First + __builtin_ctz(Hit);
        First += 16;
    }
    if (First == Last)
        return Last;
    if (const std::ptrdiff_t Left = Last - First; Left > 0) {
        // The tail, in a copy: no load may reach past Last.
        char Tail[16];
        std::memset(Tail, 0, sizeof Tail);
        std::memcpy(Tail, First, static_cast<std::size_t>(Left));
        const unsigned Hit = Mask(Tail) & ((1u << Left) - 1);
        return Hit ? First + __builtin_ctz(Hit) : Last;
    }
    return Last;
}

inline const char* FindByte(const char* First, const char* Last, char C) noexcept {
    const TByteSet S = Set(C);
    return Find(First, Last, [&S](const char* P) { return Matches(P, S); });
}
inline const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept {
    return Find(First, Last, [&S](const char* P) { return Matches(P, S); });
}
inline const char* SkipBlanks(const char* First, const char* Last) noexcept {
    return Find(First, Last, [](const char* P) { return ~BlankMask(P) & 0xFFFFu; });
}
inline const char* FindStop(const char* First, const char* Last, const TStopSet& S) noexcept {
    for (; Last - First >= 16; First += 16)
        if (const unsigned Hit = StopCandidates(First, S))
            if (const char* Stop = FirstStop(First, Hit, S))
                return Stop;
    return scalar::FindStop(First, Last, S);
}
inline std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept {
    std::int64_t Count = 0;
    const __m128i Feed = _mm_set1_epi8('\n');
    while (Last - First >= 16) {
        // At most 255 rounds per batch, so that no byte counter overflows.
        const std::ptrdiff_t Rounds = (Last - First) / 16 < 255 ? (Last - First) / 16 : 255;
        __m128i Counts = _mm_setzero_si128();
        for (std::ptrdiff_t I = 0; I < Rounds; ++I, First += 16)
            Counts = _mm_sub_epi8(Counts, _mm_cmpeq_epi8(Load(First), Feed));
        const __m128i Sums = _mm_sad_epu8(Counts, _mm_setzero_si128());
        Count += _mm_cvtsi128_si32(Sums) + _mm_cvtsi128_si32(_mm_srli_si128(Sums, 8));
    }
    return Count + scalar::CountLineFeeds(First, Last);
}

} // namespace sse2

// ---- AVX2 (Scan.cpp, compiled for it) ----------------------------------------------------------

namespace avx2 {
// Whether the processor runs them; read once.
bool Available() noexcept;
const char* FindByte(const char* First, const char* Last, char C) noexcept;
const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept;
const char* SkipBlanks(const char* First, const char* Last) noexcept;
const char* FindStop(const char* First, const char* Last, const TStopSet& S) noexcept;
std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept;
} // namespace avx2

// Whether a run this long goes to the wide loop.
inline bool Wide(const char* First, const char* Last) noexcept {
    static const bool Avx2 = avx2::Available();
    return Last - First >= 64 && Avx2;
}

// ---- The choice -------------------------------------------------------------------------------

inline const char* FindByte(const char* First, const char* Last, char C) noexcept {
    if (Last - First >= 16) {
        if (const unsigned Hit = sse2::Matches(First, Set(C)))
            return First + __builtin_ctz(Hit);
        First += 16;
        if (Wide(First, Last))
            return avx2::FindByte(First, Last, C);
    }
    return sse2::FindByte(First, Last, C);
}
inline const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept {
    if (Last - First >= 16) {
        if (const unsigned Hit = sse2::Matches(First, S))
            return First + __builtin_ctz(Hit);
        First += 16;
        if (Wide(First, Last))
            return avx2::FindAny(First, Last, S);
    }
    return sse2::FindAny(First, Last, S);
}
inline const char* FindStop(const char* First, const char* Last, const TStopSet& S) noexcept {
    if (Last - First >= 16) {
        if (const unsigned Hit = sse2::StopCandidates(First, S))
            if (const char* Stop = sse2::FirstStop(First, Hit, S))
                return Stop;
        First += 16;
        if (Wide(First, Last))
            return avx2::FindStop(First, Last, S);
    }
    return sse2::FindStop(First, Last, S);
}
inline const char* SkipBlanks(const char* First, const char* Last) noexcept {
    // Most blank runs are a byte or none.
    if (First < Last && !Blanks.Has(*First))
        return First;
    return sse2::SkipBlanks(First, Last);
}
inline std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept {
    return Wide(First, Last) ? avx2::CountLineFeeds(First, Last)
                             : sse2::CountLineFeeds(First, Last);
}

#else

inline const char* FindByte(const char* First, const char* Last, char C) noexcept {
    const void* Found = std::memchr(First, C, static_cast<std::size_t>(Last - First));
    return Found ? static_cast<const char*>(Found) : Last;
}
inline const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept {
    return scalar::FindAny(First, Last, S);
}
inline const char* SkipBlanks(const char* First, const char* Last) noexcept {
    return scalar::SkipBlanks(First, Last);
}
inline const char* FindStop(const char* First, const char* Last, const TStopSet& S) noexcept {
    return scalar::FindStop(First, Last, S);
}
inline std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept {
    return scalar::CountLineFeeds(First, Last);
}

#endif

// The start of the last line that begins in [First, Last): the position after the last line
// feed before Last, or First when there is none.
inline const char* LastLineStart(const char* First, const char* Last) noexcept {
    const void* Feed = ::memrchr(First, '\n', static_cast<std::size_t>(Last - First));
    return Feed ? static_cast<const char*>(Feed) + 1 : First;
}

} // namespace HTMLParser::detail::scan
