// A stream over an open file descriptor (standard input and output, a pipe, a file opened by the
// caller), with large buffered reads and writes.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/Classes.h"
#include "vcl/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vcl {

// A read through a THandleStream failed. The message names the stream and the system's reason;
// OSError is the system's error number.
class VCL_API EHandleReadError : public EReadError {
public:
    EHandleReadError(std::string Msg, int AOSError)
        : EReadError(std::move(Msg)), FOSError(AOSError) {}
    int OSError() const noexcept { return FOSError; }

private:
    int FOSError;
};

// A write through a THandleStream failed: the message names the stream and the system's reason.
class VCL_API EHandleWriteError : public EWriteError {
public:
    EHandleWriteError(std::string Msg, int AOSError)
        : EWriteError(std::move(Msg)), FOSError(AOSError) {}
    int OSError() const noexcept { return FOSError; }

private:
    int FOSError;
};

// The reader of a pipe or socket went away (EPIPE). Raised instead of EHandleWriteError so that a
// filter can end quietly, as cat does, when the process ignores SIGPIPE (otherwise the signal ends
// the process first).
class VCL_API EBrokenPipe : public EHandleWriteError {
public:
    using EHandleWriteError::EHandleWriteError;
};

// Reads and writes a file descriptor through buffers of BufferSize bytes: small reads are served
// from one large read, small writes are gathered into one large write; a transfer of at least a
// buffer's size goes straight through. Interrupted calls (EINTR) are repeated, and a descriptor
// in non-blocking mode is waited for. Buffered output is written by Flush, before a read or a
// seek, and by the destructor (which swallows a failure: call Flush to see it).
class VCL_API THandleStream : public TStream {
public:
    static constexpr std::size_t DefaultBufferSize = 256 * 1024;

    // Name is what messages call the stream (a file name, or "(standard output)"), with its
    // control bytes escaped (EscapedText). With OwnsHandle the destructor closes the descriptor.
    THandleStream(int AHandle, std::string AName, bool OwnsHandle = false,
                  std::size_t BufferSize = DefaultBufferSize);
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    // Returns at most Count bytes, fewer only at the end of the input or when the descriptor had
    // no more at once; 0 at the end. Raises EHandleReadError.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Takes all Count bytes (into the buffer, or straight out when they fill it). Raises
    // EHandleWriteError or EBrokenPipe for what could not be written.
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    // Moves the position as seen by Read and Write. Moving back within the bytes already read
    // into the buffer needs no system call, so a reader can give bytes back even on a pipe;
    // anything else flushes and seeks the descriptor (raising EStreamError where it cannot seek).
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Writes the buffered output. Raises EHandleWriteError or EBrokenPipe; the bytes that could
    // not be written are dropped, so a later Flush does not repeat the failure.
    void Flush();

    int Handle() const noexcept { return FHandle; }
    const std::string& Name() const noexcept { return FName; }

private:
    std::size_t ReadSome(char* Buffer, std::size_t Count);
    void WriteAll(const char* Buffer, std::size_t Count);
    void DropReadBuffer();

    int FHandle;
    std::string FName;
    bool FOwnsHandle;
    std::size_t FBufferSize;
    std::unique_ptr<char[]> FReadBuffer;
    std::unique_ptr<char[]> FWriteBuffer;
    // Bytes read from the descriptor: FReadBuffer[0..FReadEnd), of which FReadPos are consumed.
    std::size_t FReadPos = 0;
    std::size_t FReadEnd = 0;
    // Bytes waiting in FWriteBuffer.
    std::size_t FWritten = 0;
};

} // namespace vcl
