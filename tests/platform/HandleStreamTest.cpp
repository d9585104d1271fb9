// THandleStream: buffered reads and writes over a descriptor, interrupted calls, a reader that
// goes away, write errors naming the target, and giving read bytes back on a pipe.
#include "vcl/HandleStream.h"
#include "ExpectThrow.h"
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Pipe {
    int Fd[2] = {-1, -1};
    Pipe() {
        if (::pipe(Fd) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (Fd[0] >= 0)
            ::close(std::exchange(Fd[0], -1));
    }
    void CloseWrite() {
        if (Fd[1] >= 0)
            ::close(std::exchange(Fd[1], -1));
    }
};

// Everything the stream reads, in pieces of Piece bytes.
std::string ReadAll(vcl::TStream& S, std::int32_t Piece) {
    std::string Out, Buf(static_cast<std::size_t>(Piece), '\0');
    while (const auto N = S.Read(Buf.data(), Piece))
        Out.append(Buf.data(), static_cast<std::size_t>(N));
    return Out;
}

std::string Pattern(std::size_t N) {
    std::string S(N, '\0');
    for (std::size_t I = 0; I < N; ++I)
        S[I] = static_cast<char>('a' + I % 23);
    return S;
}

// SIGPIPE ignored for the life of the guard, as the command-line tool does.
struct IgnoreSigpipe {
    struct sigaction Old {};
    IgnoreSigpipe() {
        struct sigaction Ign {};
        Ign.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &Ign, &Old);
    }
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &Old, nullptr); }
};

} // namespace

// Reads of every size against writers that hand out the data in odd pieces, through small and
// large buffers: the bytes arrive whole and in order.
TEST(HandleStream, ReadsEverythingInOrderWhateverThePieces) {
    const std::string Data = Pattern(300000);
    for (const std::size_t BufferSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                         vcl::THandleStream::DefaultBufferSize}) {
        for (const std::int32_t Piece : {1, 4096, 1 << 20}) {
            Pipe P;
            std::thread Writer([&] {
                for (std::size_t At = 0; At < Data.size();) {
                    const std::size_t N = std::min<std::size_t>(997, Data.size() - At);
                    At += static_cast<std::size_t>(::write(P.Fd[1], Data.data() + At, N));
                }
                P.CloseWrite();
            });
            vcl::THandleStream In(P.Fd[0], "(pipe)", false, BufferSize);
            EXPECT_EQ(ReadAll(In, Piece), Data) << BufferSize << " " << Piece;
            Writer.join();
        }
    }
}

// A small read takes all the descriptor has in one large read, and the next small reads are
// served from the buffer.
TEST(HandleStream, ServesSmallReadsFromOneLargeRead) {
    Pipe P;
    ASSERT_EQ(::write(P.Fd[1], "0123456789", 10), 10);
    vcl::THandleStream In(P.Fd[0], "(pipe)");
    char Buf[4];
    ASSERT_EQ(In.Read(Buf, 1), 1);
    int Left = -1;
    ASSERT_EQ(::ioctl(P.Fd[0], FIONREAD, &Left), 0);
    EXPECT_EQ(Left, 0);
    ASSERT_EQ(In.Read(Buf, 4), 4);
    EXPECT_EQ(std::string(Buf, 4), "1234");
}

// Small writes are gathered: nothing reaches the descriptor until Flush (or a full buffer), then
// everything does, in order; the destructor flushes what is left.
TEST(HandleStream, GathersSmallWritesAndFlushes) {
    Pipe P;
    ASSERT_EQ(::fcntl(P.Fd[0], F_SETFL, O_NONBLOCK), 0);
    char Buf[64];
    {
        vcl::THandleStream Out(P.Fd[1], "(pipe)", false, 16);
        Out.WriteBuffer("abc", 3);
        Out.WriteBuffer("def", 3);
        EXPECT_EQ(::read(P.Fd[0], Buf, sizeof Buf), -1);
        EXPECT_EQ(errno, EAGAIN);
        Out.Flush();
        ASSERT_EQ(::read(P.Fd[0], Buf, sizeof Buf), 6);
        EXPECT_EQ(std::string(Buf, 6), "abcdef");
        // Past the buffer's size: what was gathered goes first, then the large write itself.
        Out.WriteBuffer("12", 2);
        Out.WriteBuffer("0123456789abcdefXYZ", 19);
        ASSERT_EQ(::read(P.Fd[0], Buf, sizeof Buf), 21);
        EXPECT_EQ(std::string(Buf, 21), "120123456789abcdefXYZ");
        Out.WriteBuffer("tail", 4);
    }
    ASSERT_EQ(::read(P.Fd[0], Buf, sizeof Buf), 4);
    EXPECT_EQ(std::string(Buf, 4), "tail");
}

namespace {
void OnSignal(int) {}
} // namespace

// A signal that interrupts a blocked read or write (a handler without SA_RESTART) is not an error.
TEST(HandleStream, InterruptedCallsAreRepeated) {
    struct sigaction Act {
    }, Old{};
    Act.sa_handler = OnSignal;
    ASSERT_EQ(::sigaction(SIGUSR1, &Act, &Old), 0);
    const pthread_t Self = ::pthread_self();
    {
        Pipe P;
        std::thread Late([&] {
            for (int I = 0; I < 5; ++I) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::pthread_kill(Self, SIGUSR1);
            }
            EXPECT_EQ(::write(P.Fd[1], "late", 4), 4);
            P.CloseWrite();
        });
        vcl::THandleStream In(P.Fd[0], "(pipe)");
        EXPECT_EQ(ReadAll(In, 100), "late");
        Late.join();
    }
    {
        // A write of more than the pipe holds blocks until the reader drains it.
        Pipe P;
        const std::string Data = Pattern(1 << 20);
        std::string Got;
        std::thread Reader([&] {
            for (int I = 0; I < 5; ++I) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::pthread_kill(Self, SIGUSR1);
            }
            char Buf[65536];
            ssize_t N;
            while ((N = ::read(P.Fd[0], Buf, sizeof Buf)) > 0)
                Got.append(Buf, static_cast<std::size_t>(N));
        });
        {
            vcl::THandleStream Out(P.Fd[1], "(pipe)");
            Out.WriteBuffer(Data.data(), static_cast<std::int32_t>(Data.size()));
            Out.Flush();
        }
        P.CloseWrite();
        Reader.join();
        EXPECT_EQ(Got, Data);
    }
    ::sigaction(SIGUSR1, &Old, nullptr);
}

// A reader that went away is told apart from other write errors; both name the target, and a
// failed Flush does not fail again in the destructor or the next Flush.
TEST(HandleStream, BrokenPipeAndFullDeviceAreWriteErrorsNamingTheTarget) {
    IgnoreSigpipe Guard;
    {
        Pipe P;
        P.CloseRead();
        vcl::THandleStream Out(P.Fd[1], "(standard output)");
        Out.WriteBuffer("x", 1);
        EXPECT_THROW_CHECK(Out.Flush(), vcl::EBrokenPipe, [&](const vcl::EBrokenPipe& E) {
            EXPECT_EQ(E.OSError(), EPIPE);
            EXPECT_EQ(E.Message(), std::string("Cannot write file \"(standard output)\": ") +
                                       std::strerror(EPIPE));
        });
        EXPECT_NO_THROW(Out.Flush());
    }
    const int Fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        GTEST_SKIP() << "no /dev/full";
    vcl::THandleStream Full(Fd, "/dev/full", true);
    Full.WriteBuffer("x", 1);
    EXPECT_THROW_CHECK(Full.Flush(), vcl::EHandleWriteError, [](const vcl::EHandleWriteError& E) {
        EXPECT_EQ(dynamic_cast<const vcl::EBrokenPipe*>(&E), nullptr)
            << "a full device is no broken pipe";
        EXPECT_EQ(E.OSError(), ENOSPC);
        EXPECT_EQ(E.Message(),
                  std::string("Cannot write file \"/dev/full\": ") + std::strerror(ENOSPC));
    });
}

// A failed read, write or seek names the stream with its control bytes escaped, as every message
// built from a name does: a file name may hold a line feed or a terminal escape.
TEST(HandleStream, MessagesEscapeTheName) {
    const std::string Name = "page\n\x1b[2Jx\\y.html";
    const std::string Shown = "\"page\\n\\x1b[2Jx\\\\y.html\"";
    struct Case {
        const char* What;
        int End; // of the pipe the stream is over
        std::function<void(vcl::THandleStream&)> Fail;
    };
    const Case Cases[] = {
        {"read from the write end", 1,
         [](vcl::THandleStream& S) {
             char Buf[4];
             S.Read(Buf, sizeof Buf);
         }},
        {"write to the read end", 0,
         [](vcl::THandleStream& S) {
             S.WriteBuffer("x", 1);
             S.Flush();
         }},
        {"seek on a pipe", 0, [](vcl::THandleStream& S) { S.Seek(0, vcl::soBeginning); }},
    };
    for (const Case& C : Cases) {
        Pipe P;
        vcl::THandleStream S(P.Fd[C.End], Name);
        EXPECT_THROW_CHECK(C.Fail(S), vcl::EStreamError, [&](const vcl::EStreamError& E) {
            EXPECT_NE(E.Message().find(Shown), std::string::npos)
                << C.What << ": " << vcl::EscapedText(E.Message());
            EXPECT_EQ(E.Message().find_first_of("\n\x1b"), std::string::npos)
                << C.What << ": " << vcl::EscapedText(E.Message());
        });
    }
}

// The tokenizer gives unread input back through a relative seek; on a pipe that works within
// the bytes the stream has buffered. On a file the position is the reader's, not the buffer's.
TEST(HandleStream, SeekBackWithinTheBufferWorksOnAPipe) {
    Pipe P;
    ASSERT_EQ(::write(P.Fd[1], "0123456789", 10), 10);
    P.CloseWrite();
    vcl::THandleStream In(P.Fd[0], "(pipe)");
    char Buf[4];
    ASSERT_EQ(In.Read(Buf, 4), 4);
    In.Seek(-3, vcl::soCurrent);
    EXPECT_EQ(ReadAll(In, 3), "123456789");
    EXPECT_THROW_MSG(In.Seek(-100, vcl::soCurrent), vcl::EStreamError,
                     std::string("Cannot seek in file \"(pipe)\": ") + std::strerror(ESPIPE));

    const fs::path File =
        fs::temp_directory_path() / ("handlestream-" + std::to_string(::getpid()));
    std::ofstream(File) << "0123456789";
    const int Fd = ::open(File.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    {
        vcl::THandleStream F(Fd, File.string(), true);
        ASSERT_EQ(F.Read(Buf, 4), 4);
        EXPECT_EQ(F.Position(), 4);
        // A write after a read lands at the reader's position.
        F.WriteBuffer("ab", 2);
        EXPECT_EQ(F.Position(), 6);
        F.SetPosition(0);
        EXPECT_EQ(ReadAll(F, 5), "0123ab6789");
        EXPECT_EQ(F.Size(), 10);
    }
    fs::remove(File);
}
