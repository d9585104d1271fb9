#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillkit_python {

namespace {

// What a Python file is asked for at a time: the tokenizer asks for a few KiB, and each call
// into Python costs a lock and a call.
constexpr std::int32_t ChunkSize = 64 * 1024;

} // namespace

// ---- Memory -----------------------------------------------------------------------------------

std::int32_t TViewInput::Read(void* Buffer, std::int32_t Count) {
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

// ---- Python files -----------------------------------------------------------------------------

TPyInput::TPyInput(py::object File) : FRead(File.attr("read")) {}

bool TPyInput::Fill() {
    py::gil_scoped_acquire Gil;
    py::object Chunk = FRead(ChunkSize);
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

std::int32_t TPyInput::Read(void* Buffer, std::int32_t Count) {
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

std::int32_t TPyInput::Write(const void*, std::int32_t) {
    throw vcl::EWriteError("The input file cannot be written");
}

std::int64_t TPyInput::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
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

TPyOutput::TPyOutput(py::object File) : FWrite(File.attr("write")), FDecoder(py::none()) {
    const py::object TextBase = py::module_::import("io").attr("TextIOBase");
    if (py::isinstance(File, TextBase))
        FDecoder =
            py::module_::import("codecs").attr("getincrementaldecoder")("utf-8")("surrogateescape");
}

void TPyOutput::Put(py::object Chunk) {
    // A raw binary file may take part of a write; a buffered or text file takes all of it.
    for (;;) {
        const py::object Written = FWrite(Chunk);
        if (!FDecoder.is_none() || Written.is_none())
            return;
        const auto N = Written.cast<std::size_t>();
        const std::size_t Size = static_cast<std::size_t>(py::len(Chunk));
        if (N >= Size)
            return;
        if (N == 0)
            throw vcl::EWriteError("The output file took no bytes");
        Chunk = Chunk[py::slice(static_cast<py::ssize_t>(N), static_cast<py::ssize_t>(Size), 1)];
    }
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

TInputFile::TInputFile(const std::string& FileName) {
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        throw TOSError{errno, FileName};
    struct stat St;
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(Fd);
        throw TOSError{EISDIR, FileName};
    }
    FStream = std::make_unique<vcl::THandleStream>(Fd, FileName, true);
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
