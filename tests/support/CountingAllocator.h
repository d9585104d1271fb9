// The counts of the one counting allocator: CountingAllocator.cpp replaces every form of the
// global operator new and delete of the program that links it (a replacement is per program, so
// each program that counts compiles that source in; see tests/support/CMakeLists.txt). Every
// allocation of the program counts, the library's and the standard library's included. The
// counters are atomic, so a pass's own threads count too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillkit::test::allocations {

// Allocations made since the program started.
std::uint64_t Count() noexcept;
// Blocks handed out and not yet given back.
long LiveBlocks() noexcept;
// Bytes held by the live blocks, as malloc_usable_size counts them, and the most they have been
// since the program started or since the last ResetPeak.
std::size_t LiveBytes() noexcept;
std::size_t PeakBytes() noexcept;
// Starts a new peak at what is held now.
void ResetPeak() noexcept;

} // namespace quillkit::test::allocations
