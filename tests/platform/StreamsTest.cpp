// vcl50 streams: the in-memory string stream, the file stream and the exact-transfer helpers.
#include "ExpectThrow.h"
#include "TestStreams.h"
#include "vcl/Classes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Checks the streams through separate gtest cases: positions, overwriting and growth in memory,
// exact transfers that raise on a short count, and the file stream's modes, error texts and
// descriptor use. The file cases declare a TempDir first, so it is destroyed last, after the
// streams opened on its files have closed. ReadAll drains a stream through its own Read, while
// Slurp looks at the file from outside, through the standard library. The cases share no state and
// can run in any order.
std::string ReadAll(vcl::TStream& S, std::int32_t Piece = 4) {
    std::string Out;
    // Piece must lie between 1 and this size; the calls below use 3 or 4.
    char Buf[64];
    for (;;) {
        const auto N = S.Read(Buf, Piece);
        // Zero means the end of the data, because Piece is above zero. A short count is still
        // data, so the loop goes on.
        if (N == 0)
            return Out;
        Out.append(Buf, static_cast<std::size_t>(N));
    }
}

// A fresh folder under the test's temporary folder (named per process, so that parallel runs do
// not meet), removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& Name)
        : FPath(fs::path(::testing::TempDir()) /
                ("quillkit_streams_" + std::to_string(::getpid()) + "_" + Name)) {
        // Process ids are reused, so a folder from an earlier run may still be here. Cases that
        // expect a file to be absent need an empty start.
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TempDir() {
        // The error_code overloads report failure without throwing, which matters in a destructor
        // that may run while an exception unwinds.
        std::error_code Ignored;
        // Removing entries needs write and search rights on the folder, so the owner's rights are
        // added before the removal.
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ignored);
        fs::remove_all(FPath, Ignored);
    }
    std::string File(const std::string& Name, const std::string& Content) const {
        const auto P = FPath / Name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the content is in the file before the path is returned.
        std::ofstream(P, std::ios::binary) << Content;
        return P.string();
    }
    // Creates nothing, so it suits files that must be absent or that the tested stream creates. An
    // empty name gives the folder itself with a trailing separator.
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
    fs::path FPath;
};

std::string Slurp(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Linux lists a process's open descriptors here. The iterator's own descriptor is counted too, but
// alike in every call, so only the difference between two counts has a meaning.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

} // namespace

// ---- TStringStream ----------------------------------------------------------------------------

TEST(StringStream, ReadsItsTextFromTheStart) {
    // The s suffix keeps the embedded zero: 5 + 1 + 5 = 11 bytes. A plain literal would end at
    // "hello".
    vcl::TStringStream S("hello\0world"s);
    EXPECT_EQ(S.Position(), 0);
    EXPECT_EQ(S.Size(), 11);
    // Pieces of 3 come back as 3, 3, 3 and 2 bytes, then 0.
    EXPECT_EQ(ReadAll(S, 3), "hello\0world"s);
    EXPECT_EQ(S.Position(), 11);
    char C;
    EXPECT_EQ(S.Read(&C, 1), 0);
    EXPECT_EQ(S.Read(&C, 0), 0);
}

TEST(StringStream, SeekFromEachOrigin) {
    vcl::TStringStream S("0123456789");
    EXPECT_EQ(S.Seek(3, vcl::soBeginning), 3);
    // Each seek starts from the last result: 3 + 2 = 5, then 5 - 1 = 4. From the end it is 10 - 2
    // = 8, which leaves "89" to read.
    EXPECT_EQ(S.Seek(2, vcl::soCurrent), 5);
    EXPECT_EQ(S.Seek(-1, vcl::soCurrent), 4);
    EXPECT_EQ(S.Seek(-2, vcl::soEnd), 8);
    EXPECT_EQ(ReadAll(S), "89");
    EXPECT_EQ(S.Size(), 10);
    S.SetPosition(1);
    EXPECT_EQ(S.Size(), 10);
    EXPECT_EQ(S.Position(), 1) << "Size leaves the position alone";
}

TEST(StringStream, WritesOverwriteAndGrow) {
    vcl::TStringStream S("abcdef");
    S.Seek(4, vcl::soBeginning);
    // Starting at 4 of 6 bytes, "XYZ" replaces "ef" and adds one byte, so the text grows to 7.
    EXPECT_EQ(S.Write("XYZ", 3), 3);
    EXPECT_EQ(S.DataString(), "abcdXYZ");
    S.Seek(1, vcl::soBeginning);
    // Two bytes, the zero included, replace "bc" and move the position from 1 to 3.
    S.WriteString("1\0"s);
    EXPECT_EQ(S.DataString(), "a1\0dXYZ"s);
    EXPECT_EQ(S.Position(), 3);
    S.Seek(0, vcl::soEnd);
    S.WriteString("!");
    EXPECT_EQ(S.DataString(), "a1\0dXYZ!"s);

    vcl::TStringStream Empty;
    Empty.WriteString("");
    Empty.WriteString("ab");
    Empty.WriteString("c");
    EXPECT_EQ(Empty.DataString(), "abc");
    // Hands the text over and leaves the stream empty, as the next check shows.
    EXPECT_EQ(Empty.ReleaseDataString(), "abc");
    EXPECT_EQ(Empty.DataString(), "");
}

// ---- ReadBuffer and WriteBuffer ---------------------------------------------------------------

TEST(ExactTransfers, ReadBufferGetsAllOrRaises) {
    vcl::TStringStream S("abcdef");
    char Buf[8] = {};
    S.ReadBuffer(Buf, 4);
    EXPECT_EQ(std::string(Buf, 4), "abcd");
    // A count of zero must neither raise nor use up any of the bytes that are left.
    S.ReadBuffer(Buf, 0);
    // Only 2 bytes were left.
    EXPECT_THROW_MSG(S.ReadBuffer(Buf, 3), vcl::EReadError, "Stream read error");

    // Two bytes cannot fill a request for three, in whatever pieces they arrive.
    quillkit::test::TChunkedStream Short("xy", 1);
    EXPECT_THROW_MSG(Short.ReadBuffer(Buf, 3), vcl::EReadError, "Stream read error");
}

TEST(ExactTransfers, WriteBufferWritesAllOrRaises) {
    vcl::TStringStream S;
    S.WriteBuffer("abc", 3);
    S.WriteBuffer("zzz", 0);
    EXPECT_EQ(S.DataString(), "abc");

    quillkit::test::TRecordingStream Full(2);
    Full.WriteLimit = 5;
    // The stream now writes short instead of raising an error of its own, so the error checked
    // below is the one from WriteBuffer.
    Full.WriteThrows = false;
    // Room for 5 only.
    EXPECT_THROW_MSG(Full.WriteBuffer("0123456789", 10), vcl::EWriteError, "Stream write error");
    // The bytes accepted before the error stay written; nothing is rolled back.
    EXPECT_EQ(Full.Data, "01234");
}

// ---- TFileStream ------------------------------------------------------------------------------

TEST(FileStream, ReadsAndSeeksAFile) {
    TempDir Dir("read");
    // The line ending, the zero and \xFF would show any text translation. The 15 leading bytes and
    // 10000 more make 10015, so the 4096-byte buffer needs three reads: 4096, 4096 and 1823.
    const std::string Content = "line one\r\n\0bin\xFF"s + std::string(10000, 'q');
    const std::string Path = Dir.File("page.htm", Content);
    vcl::TFileStream F(Path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    EXPECT_EQ(F.FileName(), Path);
    EXPECT_EQ(F.Size(), static_cast<std::int64_t>(Content.size()));
    EXPECT_EQ(F.Position(), 0);
    std::string Got;
    char Buf[4096];
    for (std::int32_t N; (N = F.Read(Buf, sizeof Buf)) > 0;)
        Got.append(Buf, static_cast<std::size_t>(N));
    EXPECT_EQ(Got, Content);
    EXPECT_EQ(F.Seek(-3, vcl::soEnd), static_cast<std::int64_t>(Content.size() - 3));
    EXPECT_EQ(F.Seek(-5, vcl::soCurrent), static_cast<std::int64_t>(Content.size() - 8));
    EXPECT_EQ(F.Seek(10, vcl::soBeginning), 10);
    // Offset 10 is just past "line one\r\n", so the first byte read is the zero.
    F.ReadBuffer(Buf, 4);
    EXPECT_EQ(std::string(Buf, 4), "\0bin"s);
}

TEST(FileStream, OpensAReadOnlyFileForReading) {
    TempDir Dir("readonly");
    const std::string Path = Dir.File("ro.htm", "<p>read only</p>");
    // With no write permission on the file, an ordinary user's open succeeds only if it asks for
    // reading alone.
    fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    vcl::TFileStream F(Path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    EXPECT_EQ(ReadAll(F), "<p>read only</p>");
}

TEST(FileStream, ReadModeRefusesWritesWriteModeRefusesReads) {
    TempDir Dir("modes");
    const std::string Path = Dir.File("m.htm", "keep");
    {
        vcl::TFileStream F(Path, vcl::fmOpenRead);
        // The open itself succeeds; the system refuses the write with EBADF, and the message must
        // carry both path and reason.
        EXPECT_THROW_MSG(F.Write("xx", 2), vcl::EWriteError,
                         "Cannot write file \"" + Path + "\": " + std::strerror(EBADF));
    }
    EXPECT_EQ(Slurp(Path), "keep");
    {
        vcl::TFileStream F(Path, vcl::fmOpenWrite);
        char C[4];
        EXPECT_THROW_MSG(static_cast<void>(F.Read(C, 4)), vcl::EReadError,
                         "Cannot read file \"" + Path + "\": " + std::strerror(EBADF));
    }
}

TEST(FileStream, CreateWritesANewFile) {
    TempDir Dir("create");
    const std::string Path = Dir / "new.htm";
    {
        vcl::TFileStream F(Path, vcl::fmCreate);
        F.WriteBuffer("abc\0def", 7);
        EXPECT_EQ(F.Size(), 7);
    }
    EXPECT_EQ(Slurp(Path), "abc\0def"s);
    {
        // A shorter text is needed to see the truncation: without it the file would hold
        // "zbc\0def".
        vcl::TFileStream F(Path, vcl::fmCreate);
        F.WriteBuffer("z", 1);
    }
    EXPECT_EQ(Slurp(Path), "z") << "fmCreate truncates";
}

TEST(FileStream, OpenFailuresNameTheFileAndTheReason) {
    TempDir Dir("fail");
    struct Case {
        const char* What;
        std::string Path;
        std::uint16_t Mode;
        int Errno; // the reason the system gives
    };
    // On Linux a plain open of a directory for reading succeeds, so EISDIR has to come from a
    // separate step in the stream. The other rows fail in the open itself.
    const std::vector<Case> Cases = {
        {"missing file", Dir / "absent.htm", vcl::fmOpenRead | vcl::fmShareDenyWrite, ENOENT},
        {"missing folder", Dir / "no/such/dir.htm", vcl::fmOpenRead, ENOENT},
        {"missing file for writing", Dir / "absent.htm", vcl::fmOpenWrite, ENOENT},
        {"directory", Dir / "", vcl::fmOpenRead | vcl::fmShareDenyWrite, EISDIR},
        {"create in missing folder", Dir / "no/new.htm", vcl::fmCreate, ENOENT},
    };
    // Counted after the folder and table are ready, so only the failing opens lie between the two
    // counts.
    const auto Before = OpenDescriptors();
    for (const auto& C : Cases) {
        EXPECT_THROW_CHECK(vcl::TFileStream F(C.Path, C.Mode), vcl::EFOpenError,
                           [&](const vcl::EFOpenError& E) {
                               EXPECT_EQ(E.Message(), "Cannot open file \"" + C.Path +
                                                          "\": " + std::strerror(C.Errno))
                                   << C.What;
                           });
    }
    EXPECT_EQ(OpenDescriptors(), Before) << "a failed open leaked its descriptor";
}

TEST(FileStream, DestructorClosesTheFile) {
    TempDir Dir("close");
    const std::string Path = Dir.File("c.htm", "x");
    const auto Before = OpenDescriptors();
    {
        vcl::TFileStream F(Path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
        EXPECT_EQ(OpenDescriptors(), Before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), Before);
}

TEST(FileStream, SeekBeforeTheStartRaises) {
    TempDir Dir("seek");
    const std::string Path = Dir.File("s.htm", "abc");
    vcl::TFileStream F(Path, vcl::fmOpenRead);
    // The target would be offset -10, which the system refuses with EINVAL.
    EXPECT_THROW_MSG(F.Seek(-10, vcl::soBeginning), vcl::EStreamError,
                     "Cannot seek in file \"" + Path + "\": " + std::strerror(EINVAL));
}
