#include "Streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillkit_python {

namespace {

// What a Python file is asked for at a time: the tokenizer asks for a few KiB, and each call
// into Python costs a lock and a call.
constexpr std::int32_t ChunkSize = 64 * 1024;

// How long a wait for a file lasts before the signal handlers run (a Ctrl-C waits at most that).
constexpr int WaitSliceMs = 50;

std::atomic<unsigned long> MainThread{0};

bool InMainThread() noexcept {
    return PyThread_get_thread_ident() == MainThread.load(std::memory_order_relaxed);
}

// Whether File is a raw binary file, whose write() and read() return None for "not now".
bool IsRaw(const py::object& File) {
    return py::isinstance(File, py::module_::import("io").attr("RawIOBase"));
}

// File's descriptor, or -1 when it has none.
int DescriptorOf(const py::object& File) {
    if (!py::hasattr(File, "fileno"))
        return -1;
    try {
        return File.attr("fileno")().cast<int>();
    } catch (const py::error_already_set&) {
        // io.UnsupportedOperation and the like: a file of Python's own making.
        return -1;
    }
}

// Waits a slice for Fd without the lock (the caller decides whether it holds it); false when the
// slice passed without Fd being ready.
bool PollSlice(int Fd, short Events) {
    pollfd P{Fd, Events, 0};
    const int N = ::poll(&P, 1, WaitSliceMs);
    return N > 0;
}

} // namespace

// ---- Signals ----------------------------------------------------------------------------------

void NoteMainThread() {
    // The module may be imported first in another thread.
    const py::object Main = py::module_::import("threading").attr("main_thread")();
    MainThread.store(Main.attr("ident").cast<unsigned long>(), std::memory_order_relaxed);
}

void CheckSignals() {
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

void CheckSignalsUnlocked() {
    if (!InMainThread())
        return;
    py::gil_scoped_acquire Gil;
    CheckSignals();
}

void TSignalCheck::operator()() {
    const auto Now = std::chrono::steady_clock::now();
    if (Now < FNext)
        return;
    FNext = Now + Slice;
    CheckSignalsUnlocked();
}

void WaitFor(int Fd, short Events) {
    for (;;) {
        bool Ready;
        {
            py::gil_scoped_release Release;
            Ready = PollSlice(Fd, Events);
        }
        CheckSignals();
        if (Ready)
            return;
    }
}

// ---- Memory -----------------------------------------------------------------------------------

std::int32_t TViewInput::Read(void* Buffer, std::int32_t Count) {
    FSignals();
    if (Count <= 0 || FPosition >= FText.size())
        return 0;
    const std::size_t N = std::min(static_cast<std::size_t>(Count), FText.size() - FPosition);
    std::memcpy(Buffer, FText.data() + FPosition, N);
    FPosition += N;
    return static_cast<std::int32_t>(N);
}

std::int32_t TViewInput::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("The input text cannot be written");
}

std::int64_t TViewInput::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    std::int64_t Base = 0;
    if (Origin == vcl::soCurrent)
        Base = static_cast<std::int64_t>(FPosition);
    else if (Origin == vcl::soEnd)
        Base = static_cast<std::int64_t>(FText.size());
    const std::int64_t Target = Base + Offset;
    if (Target < 0 || Target > static_cast<std::int64_t>(FText.size()))
        throw vcl::EStreamError("Cannot seek to " + std::to_string(Target) + " in the input text");
    FPosition = static_cast<std::size_t>(Target);
    return Target;
}

std::int32_t TStringOutput::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    FText.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return Count;
}

// ---- Files read in blocks ---------------------------------------------------------------------

std::int32_t TBlockInput::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    if (FPendingAt == FPending.size() && !Fill())
        return 0;
    const std::size_t N = std::min(static_cast<std::size_t>(Count), FPending.size() - FPendingAt);
    std::memcpy(Buffer, FPending.data() + FPendingAt, N);
    FPendingAt += N;
    FPosition += static_cast<std::int64_t>(N);
    return static_cast<std::int32_t>(N);
}

std::int32_t TBlockInput::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("The input file cannot be written");
}

std::int64_t TBlockInput::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    // NOTE: the tokenizer gives back what it read ahead by a seek back; the bytes it did not
    // take are kept here instead, so only the position is ever asked for.
    if (Origin == vcl::soCurrent && Offset == 0)
        return FPosition;
    if (Origin == vcl::soCurrent && Offset < 0 && static_cast<std::size_t>(-Offset) <= FPendingAt) {
        FPendingAt -= static_cast<std::size_t>(-Offset);
        FPosition += Offset;
        return FPosition;
    }
    throw vcl::EStreamError("The input file cannot be moved back that far");
}

// ---- Python files -----------------------------------------------------------------------------

TPyInput::TPyInput(py::object File) : FFile(File), FRead(File.attr("read")) {}

bool TPyInput::Fill() {
    py::gil_scoped_acquire Gil;
    CheckSignals();
    py::object Chunk = FRead(ChunkSize);
    // A raw file with nothing ready: wait for its descriptor, then ask again.
    for (int Fd; Chunk.is_none() && IsRaw(FFile) && (Fd = DescriptorOf(FFile)) >= 0;) {
        WaitFor(Fd, POLLIN);
        Chunk = FRead(ChunkSize);
    }
    if (PyUnicode_Check(Chunk.ptr())) {
        Chunk = py::reinterpret_steal<py::object>(
            PyUnicode_AsEncodedString(Chunk.ptr(), "utf-8", "surrogateescape"));
        if (!Chunk)
            throw py::error_already_set();
    }
    if (Chunk.is_none())
        throw vcl::EReadError("The input file has no data ready (a non-blocking file?)");
    py::buffer_info Info;
    try {
        Info = py::reinterpret_borrow<py::buffer>(Chunk).request();
    } catch (const py::error_already_set&) {
        throw py::type_error("read() of the input file returned " +
                             std::string(py::str(py::type::handle_of(Chunk).attr("__name__"))) +
                             ", not bytes or str");
    }
    FPending.assign(static_cast<const char*>(Info.ptr),
                    static_cast<std::size_t>(Info.size * Info.itemsize));
    FPendingAt = 0;
    return !FPending.empty();
}

TPyOutput::TPyOutput(py::object File)
    : FFile(File), FWrite(File.attr("write")), FDecoder(py::none()), FRaw(IsRaw(File)) {
    const py::object TextBase = py::module_::import("io").attr("TextIOBase");
    if (py::isinstance(File, TextBase))
        FDecoder =
            py::module_::import("codecs").attr("getincrementaldecoder")("utf-8")("surrogateescape");
}

void TPyOutput::Put(py::object Chunk) {
    // A raw binary file may take part of a write, or none (None); a buffered or text file takes
    // all of it (or raises BlockingIOError itself).
    const std::size_t Size = static_cast<std::size_t>(py::len(Chunk));
    std::size_t Done = 0;
    while (Done < Size) {
        py::object Rest = Done == 0 ? Chunk
                                    : Chunk[py::slice(static_cast<py::ssize_t>(Done),
                                                      static_cast<py::ssize_t>(Size), 1)];
        const py::object Written = FWrite(Rest);
        if (!FDecoder.is_none() || (Written.is_none() && !FRaw))
            break;
        if (Written.is_none()) {
            const int Fd = DescriptorOf(FFile);
            if (Fd < 0) {
                const py::object Error = py::handle(PyExc_BlockingIOError)(
                    EAGAIN,
                    "The output file took none of " + std::to_string(Size - Done) +
                        " bytes (write() returned None: a non-blocking file without a "
                        "descriptor to wait for)",
                    FTaken + static_cast<std::int64_t>(Done));
                PyErr_SetObject(PyExc_BlockingIOError, Error.ptr());
                throw py::error_already_set();
            }
            WaitFor(Fd, POLLOUT);
            continue;
        }
        const auto N = Written.cast<std::size_t>();
        if (N == 0)
            throw vcl::EWriteError("The output file took no bytes");
        Done += std::min(N, Size - Done);
    }
    FTaken += static_cast<std::int64_t>(Size);
}

std::int32_t TPyOutput::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    py::gil_scoped_acquire Gil;
    py::bytes Chunk(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    if (FDecoder.is_none()) {
        Put(std::move(Chunk));
    } else {
        py::object Text = FDecoder.attr("decode")(Chunk);
        if (py::len(Text) > 0)
            Put(std::move(Text));
    }
    FPosition += Count;
    return Count;
}

void TPyOutput::Finish() {
    if (FDecoder.is_none())
        return;
    py::gil_scoped_acquire Gil;
    py::object Text = FDecoder.attr("decode")(py::bytes(), true);
    if (py::len(Text) > 0)
        Put(std::move(Text));
}

// ---- Files by name ----------------------------------------------------------------------------

TInputFile::TInputFile(const std::string& FileName) : FFileName(FileName) {
    // NOTE: opening a fifo waits for a writer; a signal ends that wait with EINTR.
    while ((FFd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        if (errno != EINTR)
            throw TOSError{errno, FileName};
        CheckSignalsUnlocked();
    }
    struct stat St;
    if (::fstat(FFd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(FFd);
        throw TOSError{EISDIR, FileName};
    }
    FRegular = S_ISREG(St.st_mode);
}

TInputFile::~TInputFile() {
    ::close(FFd);
}

bool TInputFile::Fill() {
    for (;;) {
        // A regular file is always ready; anything else may wait forever, so it is waited for
        // in slices.
        if (!FRegular && !PollSlice(FFd, POLLIN)) {
            CheckSignalsUnlocked();
            continue;
        }
        FPending.resize(ChunkSize);
        const ssize_t N = ::read(FFd, FPending.data(), ChunkSize);
        FPending.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
        FPendingAt = 0;
        if (N >= 0)
            return N > 0;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            CheckSignalsUnlocked();
        else
            throw TOSError{errno, FFileName};
    }
}

TReplaceFile::TReplaceFile(std::string Target) : FTarget(std::move(Target)) {
    // A symbolic link stays a link: the file it leads to is the one replaced.
    struct stat Link;
    if (::lstat(FTarget.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> Real(::realpath(FTarget.c_str(), nullptr),
                                                               &std::free);
        if (Real)
            FTarget = Real.get();
    }
    struct stat Existing;
    const bool Exists = ::stat(FTarget.c_str(), &Existing) == 0;
    if (Exists && S_ISDIR(Existing.st_mode))
        throw TOSError{EISDIR, FTarget};
    if (Exists && !S_ISREG(Existing.st_mode)) {
        // A device or a pipe is written to as it is: it has no content to keep, and must never
        // be replaced by a regular file.
        const int Fd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (Fd < 0)
            throw TOSError{errno, FTarget};
        FStream.emplace(Fd, FTarget, true);
        return;
    }
    std::random_device Seed;
    std::mt19937 Random(Seed());
    int Fd = -1;
    // NOTE: a name of our own made with O_EXCL rather than mkstemp: the new file then gets the
    // mode the umask gives, read by the kernel, with no umask() call that another thread races.
    for (int Try = 0; Fd < 0; ++Try) {
        char Suffix[16];
        std::snprintf(Suffix, sizeof Suffix, ".qk%08x~", static_cast<unsigned>(Random()));
        FTemp = FTarget + Suffix;
        Fd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0 && (errno != EEXIST || Try == 100)) {
            const int Error = errno;
            FTemp.clear();
            throw TOSError{Error, FTarget};
        }
    }
    FStream.emplace(Fd, FTarget, true);
    if (Exists && ::fchmod(Fd, Existing.st_mode & 07777) != 0) {
        const int Error = errno;
        FStream.reset();
        ::unlink(FTemp.c_str());
        FTemp.clear();
        throw TOSError{Error, FTarget};
    }
}

TReplaceFile::~TReplaceFile() {
    FStream.reset();
    if (!FTemp.empty())
        ::unlink(FTemp.c_str());
}

void TReplaceFile::Commit() {
    FStream->Flush();
    FStream.reset();
    if (FTemp.empty())
        return;
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        throw TOSError{errno, FTarget};
    FTemp.clear();
}

} // namespace quillkit_python
