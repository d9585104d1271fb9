// The streams a pass of the binding reads and writes: Python file objects, the bytes of a str or
// bytes object, a result gathered in memory, and files opened by name with the system's errors.
#pragma once

#include "vcl/Classes.h"
#include "vcl/HandleStream.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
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

// Reads a text the caller keeps alive and unchanged while the pass runs.
class TViewInput : public vcl::TStream {
public:
    explicit TViewInput(std::string_view Text) noexcept : FText(Text) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void*, std::int32_t) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

private:
    std::string_view FText;
    std::size_t FPosition = 0;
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

// A Python file object opened for reading, in binary or text mode (text is encoded as UTF-8,
// lone surrogates as the bytes they escape). Each read takes the interpreter lock, which the
// pass does not hold. Only the position can be asked for: a pass that ends early leaves the file
// where its last read left it.
class TPyInput : public vcl::TStream {
public:
    explicit TPyInput(py::object File);
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void*, std::int32_t) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

private:
    // Asks the file for more; false at its end.
    bool Fill();

    py::object FRead;
    std::string FPending;
    std::size_t FPendingAt = 0;
    std::int64_t FPosition = 0;
};

// A Python file object opened for writing, in binary or text mode (the bytes are decoded as
// UTF-8 incrementally, bytes that are not UTF-8 as lone surrogates). Finish writes what the
// decoder still holds. Each write takes the interpreter lock.
class TPyOutput : public vcl::TStream {
public:
    explicit TPyOutput(py::object File);
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return FPosition; }
    void Finish();

private:
    void Put(py::object Chunk);

    py::object FWrite;
    py::object FDecoder; // None for a binary file
    std::int64_t FPosition = 0;
};

// A file opened for reading by name, without the interpreter lock. Raises TOSError.
class TInputFile {
public:
    explicit TInputFile(const std::string& FileName);
    vcl::THandleStream& Stream() noexcept { return *FStream; }

private:
    std::unique_ptr<vcl::THandleStream> FStream;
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
