// The replacement of every form of the global operator new and delete that counts what the
// program allocates (CountingAllocator.h). Blocks come from malloc (aligned ones from
// aligned_alloc), so free gives each back whatever form made it.
#include "CountingAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Each counter is a number of its own that orders no other memory, so relaxed operations suffice;
// a reader on another thread may see one counter updated before the next. They are
// constant-initialised, so allocations made by static constructors before main already count.
std::atomic<std::uint64_t> Allocations{0};
std::atomic<long> Blocks{0};
std::atomic<std::size_t> Bytes{0};
std::atomic<std::size_t> Peak{0};

// P must be non-null. The usable size is added, not the requested one, because CountedFree can
// read the same figure back from the block without storing a size beside it.
void Counted(void* P) noexcept {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    Blocks.fetch_add(1, std::memory_order_relaxed);
    const std::size_t Size = malloc_usable_size(P);
    const std::size_t Now = Bytes.fetch_add(Size, std::memory_order_relaxed) + Size;
    std::size_t Seen = Peak.load(std::memory_order_relaxed);
    // A failed exchange reloads Seen, so the loop ends once Peak is at least Now. With Now 500 and
    // Seen 300, another thread storing 450 causes a retry, while one storing 600 ends the loop.
    while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now, std::memory_order_relaxed)) {
    }
}

void* CountedAlloc(std::size_t Size) noexcept {
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // asks for one byte.
    void* P = std::malloc(Size == 0 ? 1 : Size);
    if (P)
        Counted(P);
    return P;
}

void* CountedAlignedAlloc(std::size_t Size, std::align_val_t Align) noexcept {
    const auto A = std::max(static_cast<std::size_t>(Align), sizeof(void*));
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at 64 become 163 / 64 * 64 = 128, and 0 bytes become 64.
    void* P = std::aligned_alloc(A, (std::max<std::size_t>(Size, 1) + A - 1) / A * A);
    if (P)
        Counted(P);
    return P;
}

// Out of line: a free() that gcc inlines into a caller of operator new is taken for a mismatched
// deallocation (-Wmismatched-new-delete) in an optimised build.
__attribute__((noinline)) void CountedFree(void* P) noexcept {
    if (!P)
        return;
    Blocks.fetch_sub(1, std::memory_order_relaxed);
    // The size must be read before free, after which the block can't be queried.
    Bytes.fetch_sub(malloc_usable_size(P), std::memory_order_relaxed);
    std::free(P);
}

} // namespace

namespace quillkit::test::allocations {

std::uint64_t Count() noexcept {
    return Allocations.load(std::memory_order_relaxed);
}
long LiveBlocks() noexcept {
    return Blocks.load(std::memory_order_relaxed);
}
std::size_t LiveBytes() noexcept {
    return Bytes.load(std::memory_order_relaxed);
}
std::size_t PeakBytes() noexcept {
    return Peak.load(std::memory_order_relaxed);
}
void ResetPeak() noexcept {
    // The peak restarts at the live bytes, not at zero, so PeakBytes minus an earlier LiveBytes
    // gives what a pass added.
    Peak.store(Bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace quillkit::test::allocations

void* operator new(std::size_t Size) {
    if (void* P = CountedAlloc(Size))
        return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    // Forwarding counts the block once and keeps the throw on failure.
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
void* operator new(std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(Size, Align);
}
void* operator new[](std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(Size, Align);
}
void operator delete(void* P) noexcept {
    CountedFree(P);
}
void operator delete[](void* P) noexcept {
    CountedFree(P);
}
// The size passed in is ignored, since the block's usable size is what was added.
void operator delete(void* P, std::size_t) noexcept {
    CountedFree(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    CountedFree(P);
}
void operator delete(void* P, std::align_val_t) noexcept {
    CountedFree(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
    CountedFree(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
    CountedFree(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
    CountedFree(P);
}
// The language calls the nothrow forms when a constructor throws inside a nothrow new expression.
void operator delete(void* P, const std::nothrow_t&) noexcept {
    CountedFree(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
    CountedFree(P);
}
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedFree(P);
}
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedFree(P);
}
