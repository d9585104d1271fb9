// The AVX2 builds of the byte searches (Scan.h): compiled for AVX2 function by function, called
// only once avx2::Available() said the processor has it.
#include "Scan.h"

#if defined(QUILLKIT_SCAN_X86)

namespace HTMLParser::detail::scan::avx2 {

namespace {

#define QUILLKIT_AVX2 __attribute__((target("avx2")))

QUILLKIT_AVX2 inline __m256i Load(const char* P) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}
QUILLKIT_AVX2 inline unsigned Matches(const char* P, const TByteSet& S) noexcept {
    const __m256i Bytes = Load(P);
    __m256i Hit = _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(S.Bytes[0]));
    for (int I = 1; I < S.Count; ++I)
        Hit = _mm256_or_si256(Hit, _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(S.Bytes[I])));
    return static_cast<unsigned>(_mm256_movemask_epi8(Hit));
}
QUILLKIT_AVX2 inline unsigned NonBlankMask(const char* P) noexcept {
    const __m256i Bytes = Load(P);
    const __m256i Space = _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(' '));
    const __m256i Shifted = _mm256_sub_epi8(Bytes, _mm256_set1_epi8(9));
    // The subtraction wraps, so one unsigned compare checks both ends: 8 becomes 255 and 14
    // becomes 5, both above 4, while 13 becomes 4 and passes.
    const __m256i Low = _mm256_cmpeq_epi8(_mm256_min_epu8(Shifted, _mm256_set1_epi8(4)), Shifted);
    const __m256i Vt = _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8('\v'));
    // The 32 bytes fill the unsigned exactly, so the complement needs no masking, unlike the
    // 16-bit mask of the sse2 build.
    return ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(Space, _mm256_andnot_si256(Vt, Low))));
}

QUILLKIT_AVX2 inline unsigned StopCandidates(const char* P, const TStopSet& S) noexcept {
    const __m256i Bytes = Load(P);
    // The minimum must be unsigned: as signed values, bytes from 128 up would be negative and pass
    // as low ones.
    const __m256i Low = _mm256_cmpeq_epi8(_mm256_min_epu8(Bytes, _mm256_set1_epi8(32)), Bytes);
    __m256i Hit = _mm256_or_si256(Low, _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(S.Extra[0])));
    Hit = _mm256_or_si256(Hit, _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(S.Extra[1])));
    Hit = _mm256_or_si256(Hit, _mm256_cmpeq_epi8(Bytes, _mm256_set1_epi8(S.Extra[2])));
    return static_cast<unsigned>(_mm256_movemask_epi8(Hit));
}

} // namespace

bool Available() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

QUILLKIT_AVX2 const char* FindByte(const char* First, const char* Last, char C) noexcept {
    const TByteSet S = Set(C);
    // The test for a nonzero mask also guards __builtin_ctz, whose result is undefined for 0.
    for (; Last - First >= 32; First += 32)
        if (const unsigned Hit = Matches(First, S))
            return First + __builtin_ctz(Hit);
    return sse2::FindByte(First, Last, C);
}

QUILLKIT_AVX2 const char* FindAny(const char* First, const char* Last, const TByteSet& S) noexcept {
    for (; Last - First >= 32; First += 32)
        if (const unsigned Hit = Matches(First, S))
            return First + __builtin_ctz(Hit);
    return sse2::FindAny(First, Last, S);
}

QUILLKIT_AVX2 const char* SkipBlanks(const char* First, const char* Last) noexcept {
    for (; Last - First >= 32; First += 32)
        if (const unsigned Hit = NonBlankMask(First))
            return First + __builtin_ctz(Hit);
    return sse2::SkipBlanks(First, Last);
}

QUILLKIT_AVX2 const char* FindStop(const char* First, const char* Last,
                                   const TStopSet& S) noexcept {
    // A block with candidates but no real stop, say a lone byte 1, falls through to the next
    // block.
    for (; Last - First >= 32; First += 32)
        if (const unsigned Hit = StopCandidates(First, S))
            if (const char* Stop = sse2::FirstStop(First, Hit, S))
                return Stop;
    return sse2::FindStop(First, Last, S);
}

QUILLKIT_AVX2 std::int64_t CountLineFeeds(const char* First, const char* Last) noexcept {
    std::int64_t Count = 0;
    const __m256i Feed = _mm256_set1_epi8('\n');
    while (Last - First >= 32) {
        // A 256th round could wrap a byte counter to 0. For 10000 bytes the batches are 255 and 57
        // rounds, and 16 bytes remain for sse2.
        const std::ptrdiff_t Rounds = (Last - First) / 32 < 255 ? (Last - First) / 32 : 255;
        __m256i Counts = _mm256_setzero_si256();
        // A matching byte compares as -1, so subtracting it adds 1 to that byte's counter.
        for (std::ptrdiff_t I = 0; I < Rounds; ++I, First += 32)
            Counts = _mm256_sub_epi8(Counts, _mm256_cmpeq_epi8(Load(First), Feed));
        // Against zero this sums each group of 8 counters into a 64-bit lane, at most 8 * 255 =
        // 2040.
        const __m256i Sums = _mm256_sad_epu8(Counts, _mm256_setzero_si256());
        Count += _mm256_extract_epi64(Sums, 0) + _mm256_extract_epi64(Sums, 1) +
                 _mm256_extract_epi64(Sums, 2) + _mm256_extract_epi64(Sums, 3);
    }
    return Count + sse2::CountLineFeeds(First, Last);
}

} // namespace HTMLParser::detail::scan::avx2

#endif
