// File names that are not what they seem: a 0 byte inside the name, and control bytes that a
// message would carry to a terminal.
#include "ExpectThrow.h"
#include "vcl/Classes.h"
#include "vcl/Packages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the test's temporary folder (named per process), removed with its content.
class Folder {
public:
    // The process number and Name keep test runs and tests apart. A folder left behind under the
    // same name is removed first, so each test starts empty.
    explicit Folder(const std::string& Name)
        : FPath(fs::path(::testing::TempDir()) /
                ("quillkit_names_" + std::to_string(::getpid()) + "_" + Name)) {
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~Folder() {
        // The overload taking an error code does not throw for a failed removal; an exception
        // leaving a destructor would end the program.
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    std::string File(const std::string& Name, const std::string& Content) const {
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the path is returned.
        std::ofstream(FPath / Name, std::ios::binary) << Content;
        return (FPath / Name).string();
    }
    // Joins plain strings and returns one, so callers can append bytes such as 0 to the result.
    std::string operator/(const std::string& Name) const { return FPath.string() + "/" + Name; }

private:
    fs::path FPath;
};

bool HasControlByte(const std::string& S) {
    // Plain char may be signed: without the cast, a UTF-8 byte such as 0xC3 would be negative and
    // count as less than 32.
    for (const char C : S)
        if (static_cast<unsigned char>(C) < 32 || C == '\x7f')
            return true;
    return false;
}

} // namespace

TEST(EscapedText, ControlBytesAndBackslashAreEscapedEverythingElseStays) {
    // Tab, line feed, carriage return and 0 get short escapes, other control bytes two hex digits,
    // as 0x1F gives \x1f. The backslash is doubled, so a name that really holds a backslash and an
    // n differs from one with a line feed.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"plain/name.htm", "plain/name.htm"},
        {"", ""},
        {"x.txt\0.html"s, "x.txt\\0.html"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"}, // UTF-8 and high bytes stay
        {"\0"s, "\\0"},
    };
    for (const auto& [In, Out] : Cases)
        EXPECT_EQ(vcl::EscapedText(In), Out) << vcl::EscapedText(In);
}

// "x.txt\0.html" must not open x.txt (which exists) nor create it, in any mode; the error names
// the whole name with the 0 shown escaped.
TEST(FileNames, EmbeddedZeroIsRefusedBeforeAnythingIsOpened) {
    Folder Dir("zero");
    Dir.File("x.txt", "not to be opened");
    // The division binds first, giving the path of x.txt, and then the 0 byte and ".html" are
    // appended. Read as a C string, the result would end at x.txt, a file that exists.
    const std::string Name = Dir / "x.txt" + "\0.html"s;
    const std::string NewName = Dir / "new.txt" + "\0.html"s;
    struct Case {
        const char* What;
        std::string Path;
        std::uint16_t Mode;
    };
    // Each mode would do something different to the shortened name: open x.txt, empty it through
    // fmCreate, or create new.txt.
    for (const Case& C : {Case{"read", Name, vcl::fmOpenRead | vcl::fmShareDenyWrite},
                          Case{"read-write", Name, vcl::fmOpenReadWrite},
                          Case{"create over an existing file", Name, vcl::fmCreate},
                          Case{"create a new file", NewName, vcl::fmCreate}}) {
        // The constructor itself has to throw, so the declaration is the whole statement under
        // test.
        EXPECT_THROW_CHECK(
            vcl::TFileStream F(C.Path, C.Mode), vcl::EFOpenError, [&](const vcl::EFOpenError& E) {
                EXPECT_NE(E.Message().find(vcl::EscapedText(C.Path)), std::string::npos)
                    << C.What << ": " << E.Message();
                EXPECT_NE(E.Message().find("0 byte"), std::string::npos) << E.Message();
            });
    }
    std::ifstream Kept(Dir / "x.txt");
    // Had a create reached the shortened name, this content would be gone.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Kept), {}), "not to be opened");
    EXPECT_FALSE(fs::exists(Dir / "new.txt")) << "the truncated name was created";
}

// Every message that the platform builds from a file name shows the name's control bytes escaped.
TEST(FileNames, MessagesShowControlBytesEscaped) {
    Folder Dir("control");
    // Holds escape, bell and line feed bytes but no slash, so it is a single valid file name on
    // POSIX systems.
    const std::string Hostile = "evil\x1b[2J\x1b]0;owned\x07\nname.htm";
    // The file must really exist, because several cases open it successfully and fail only in the
    // operation that follows.
    const std::string Existing = Dir.File(Hostile, "content");
    struct Case {
        const char* What;
        std::string Path;
        std::function<void(const std::string&)> Run;
    };
    const std::vector<Case> Cases = {
        {"open a missing file", Dir / ("missing" + Hostile),
         [](const std::string& P) { vcl::TFileStream F(P, vcl::fmOpenRead); }},
        {"write a file opened for reading", Existing,
         [](const std::string& P) {
             vcl::TFileStream F(P, vcl::fmOpenRead);
             // The open succeeds; the write fails because the descriptor is read-only.
             F.Write("x", 1);
         }},
        {"read a file opened for writing", Existing,
         [](const std::string& P) {
             vcl::TFileStream F(P, vcl::fmOpenWrite);
             char C;
             F.Read(&C, 1);
         }},
        {"seek before the start", Existing,
         [](const std::string& P) {
             vcl::TFileStream F(P, vcl::fmOpenRead);
             // The position is 0 after opening, so -10 from the beginning lies before the first
             // byte.
             F.Seek(-10, vcl::soBeginning);
         }},
        {"load a missing package", Dir / ("missing" + Hostile),
         [](const std::string& P) { vcl::LoadPackage(P); }},
        {"load a file that is no library", Existing,
         [](const std::string& P) { vcl::LoadPackage(P); }},
        {"load a package whose name holds a 0 byte", Dir / "x.so" + "\0\x1b.so"s,
         [](const std::string& P) { vcl::LoadPackage(P); }},
    };
    for (const Case& C : Cases) {
        EXPECT_THROW_CHECK(C.Run(C.Path), vcl::Exception, [&](const vcl::Exception& E) {
            // The message is escaped again for the failure output, so a failing test does not send
            // the control bytes to the terminal.
            EXPECT_FALSE(HasControlByte(E.Message()))
                << C.What << ": " << vcl::EscapedText(E.Message());
            // Without this check, a message that left the name out altogether would pass.
            EXPECT_NE(E.Message().find(vcl::EscapedText(C.Path)), std::string::npos)
                << C.What << ": " << E.Message();
        });
    }
}
