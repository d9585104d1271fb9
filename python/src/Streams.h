// The streams a pass of the binding reads and writes: Python file objects, the bytes of a str or
// bytes object, a result gathered in memory, and files opened by name with the system's errors.
#pragma once

#include "vcl/Classes.h"
#include "vcl/HandleStream.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillkit_python {

namespace py = pybind11;

// A system call on a named file failed: raised as the OSError subclass of Errno, naming the file.
struct TOSError {
    int Errno;
    std::string FileName;
};

// Signals during a pass. Python runs its signal handlers in the main thread only, when that
// thread holds the interpreter lock and asks; a pass that gives the lock up asks here, so that
// Ctrl-C (a handler that raises KeyboardInterrupt) stops it. Each raises py::error_already_set
// with what a handler raised.
//   NoteMainThread, when the module loads, tells which thread is the main one.
//   CheckSignals runs the handlers now; the caller holds the lock.
//   CheckSignalsUnlocked runs them now when called in the main thread, taking the lock for it:
//   elsewhere there is nothing to run, and taking the lock would only slow the pass down.
//   TSignalCheck, for a part of a pass that runs without the lock, does the same at most once a
//   slice of time.
void NoteMainThread();
void CheckSignals();
void CheckSignalsUnlocked();
class TSignalCheck {
public:
    static constexpr std::chrono::milliseconds Slice{20};
    void operator()();

private:
    std::chrono::steady_clock::time_point FNext{};
};

// Waits until Fd is ready for Events (POLLIN or POLLOUT) without the interpreter lock, running
// the signal handlers with it every slice of the wait. The caller holds the lock.
void WaitFor(int Fd, short Events);

// Reads a text the caller keeps alive and unchanged while the pass runs, and looks for signals
// at each read (without the lock).
class TViewInput : public vcl::TStream {
public:
    explicit TViewInput(std::string_view Text) noexcept : FText(Text) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void*, std::int32_t) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

private:
    std::string_view FText;
    std::size_t FPosition = 0;
    TSignalCheck FSignals;
};

// Appends everything written to a string.
class TStringOutput : public vcl::TStream {
public:
    explicit TStringOutput(std::string& Text) noexcept : FText(Text) {}
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override {
        return static_cast<std::int64_t>(FText.size());
    }

private:
    std::string& FText;
};

// Takes everything and keeps nothing: the output of a pass that only collects values.
class TNullOutput : public vcl::TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t Count) override { return Count; }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }
};

// An input read in blocks that Fill puts in FPending (false at the end of the input). Only the
// position can be asked for, and a move back within the block: the tokenizer gives back what it
// read ahead that way. A pass that ends early leaves the file where its last block ended.
class TBlockInput : public vcl::TStream {
public:
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void*, std::int32_t) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

protected:
    virtual bool Fill() = 0;

    std::string FPending;
    std::size_t FPendingAt = 0;

private:
    std::int64_t FPosition = 0;
};

// A Python file object opened for reading, in binary or text mode (text is encoded as UTF-8,
// lone surrogates as the bytes they escape). Each read takes the interpreter lock, which the
// pass does not hold, and runs the signal handlers first. A raw file that has no data ready
// (read() returns None: a non-blocking file) is waited for when it has a file descriptor.
class TPyInput : public TBlockInput {
public:
    explicit TPyInput(py::object File);

private:
    bool Fill() override;

    py::object FFile;
    py::object FRead;
};

// A Python file object opened for writing, in binary or text mode (the bytes are decoded as
// UTF-8 incrementally, bytes that are not UTF-8 as lone surrogates). Finish writes what the
// decoder still holds. Each write takes the interpreter lock. A raw file (io.RawIOBase) whose
// write() returns None took nothing (a non-blocking file): it is waited for when it has a file
// descriptor, and raises BlockingIOError (characters_written: the bytes of the output it took
// before) when it has none. Any other file's None means it took everything, as a duck-typed
// writer's does.
class TPyOutput : public vcl::TStream {
public:
    explicit TPyOutput(py::object File);
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return FPosition; }
    void Finish();

private:
    void Put(py::object Chunk);

    py::object FFile;
    py::object FWrite;
    py::object FDecoder; // None for a binary file
    bool FRaw = false;
    std::int64_t FPosition = 0;
    // The bytes a binary file has taken (FPosition counts those handed to the decoder too).
    std::int64_t FTaken = 0;
};

// A file opened for reading by name, without the interpreter lock. Raises TOSError. Its opening
// and its reads can be interrupted: a signal (EINTR) runs the handlers, and a file that is not a
// regular one (a pipe, a device) is waited for in slices that run them too, whatever thread the
// signal went to.
class TInputFile : public TBlockInput {
public:
    explicit TInputFile(const std::string& FileName);
    ~TInputFile() override;
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    vcl::TStream& Stream() noexcept { return *this; }

private:
    bool Fill() override;

    std::string FFileName;
    int FFd = -1;
    bool FRegular = false;
};

// A new file written beside Target and renamed over it by Commit, so that Target stays as it was
// until the pass has succeeded (and may be the input itself). Dropped without Commit, it removes
// its temporary file. Keeps the mode of an existing Target. A Target that exists and is not a
// regular file (a device, a pipe) is written directly instead; for a symbolic link, the file it
// leads to is replaced. Raises TOSError.
class TReplaceFile {
public:
    explicit TReplaceFile(std::string Target);
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;
    vcl::THandleStream& Stream() noexcept { return *FStream; }
    void Commit();

private:
    std::string FTarget;
    std::string FTemp;
    std::optional<vcl::THandleStream> FStream;
};

} // namespace quillkit_python
