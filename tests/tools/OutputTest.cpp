// The tool's output path with records and outputs past 2 GiB, which a 32-bit count would drop.
#include "Output.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>

namespace {

// A view of Size bytes that takes no memory until read: pages that are never touched.
class TUntouched {
public:
    explicit TUntouched(std::size_t Size) : FSize(Size) {
        FData =
            ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~TUntouched() {
        if (FData != MAP_FAILED)
            ::munmap(FData, FSize);
    }
    TUntouched(const TUntouched&) = delete;
    TUntouched& operator=(const TUntouched&) = delete;
    bool Ok() const { return FData != MAP_FAILED; }
    std::string_view View() const { return {static_cast<const char*>(FData), FSize}; }

private:
    std::size_t FSize;
    void* FData;
};

TEST(ToolOutput, WritesEveryByteOfAnythingPast2GiB) {
    struct TCase {
        std::uint64_t Size;
        int Calls;
    };
    const TCase Cases[] = {
        {0, 0},
        {1, 1},
        {(1ULL << 31) - 1, 1}, // the largest count a stream takes at once
        {1ULL << 31, 2},       // one past it: a 32-bit count would be negative
        {(1ULL << 32) + 5, 3}, // past 4 GiB: a 32-bit count would be 5
    };
    for (const TCase& C : Cases) {
        TUntouched Bytes(std::max<std::size_t>(C.Size, 1));
        ASSERT_TRUE(Bytes.Ok()) << "no address space for " << C.Size << " bytes";
        // Counts what it is given and keeps none of it, so the bytes need not be in memory.
        quillkit::test::TRecordingStream Stream;
        Stream.Keep = false;
        quilltool::WriteAll(Stream, Bytes.View().substr(0, C.Size));
        EXPECT_EQ(Stream.Written, C.Size) << C.Size << " bytes";
        EXPECT_EQ(Stream.Calls, C.Calls) << C.Size << " bytes";
    }
}

} // namespace
