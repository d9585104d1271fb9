/*
 * A buffered stream over a descriptor that may be a file, a pipe or a non-blocking handle. Reads
 * and writes share one file position, so at most one buffer holds live bytes: Read flushes pending
 * output first, and Write gives unread input back by seeking. ReadSome and WriteAll do the system
 * calls, retry interruptions and wait when the descriptor is not ready. Output reaches the
 * descriptor when the buffer fills, on Flush, Read or Seek, or in the destructor, which swallows
 * errors.
 */
#include "vcl/HandleStream.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace vcl {

namespace {

// Waits until Handle is ready, for a descriptor in non-blocking mode; false when poll fails.
bool WaitFor(int Handle, short Events) noexcept {
    pollfd P{Handle, Events, 0};
    int R;
    do {
        // The timeout of -1 waits without limit.
        R = ::poll(&P, 1, -1);
    } while (R < 0 && errno == EINTR);
    // An error or hang-up also counts as ready; the caller's repeated read or write then reports
    // what happened.
    return R > 0;
}

// The name escaped as in every other message built from one: a file name may hold any byte but 0.
std::string Message(const TResStringRec& Fmt, const std::string& Name, int Error) {
    return Format(LoadResString(&Fmt), {EscapedText(Name), std::strerror(Error)});
}

} // namespace

// The buffer size is forced into 1 to INT32_MAX, so a request for 0 gives a one-byte buffer. No
// memory is taken until a buffer is first needed.
THandleStream::THandleStream(int AHandle, std::string AName, bool OwnsHandle,
                             std::size_t BufferSize)
    : FHandle(AHandle), FName(std::move(AName)), FOwnsHandle(OwnsHandle),
      FBufferSize(std::clamp<std::size_t>(BufferSize, 1, INT32_MAX)) {}

THandleStream::~THandleStream() {
    try {
        Flush();
    } catch (...) {
        // NOTE: a destructor must not throw; a caller that cares about the last bytes flushes.
    }
    if (FOwnsHandle && FHandle >= 0)
        ::close(FHandle);
}

// Returns as soon as some bytes arrive, possibly fewer than Count; 0 is the end of the input.
std::size_t THandleStream::ReadSome(char* Buffer, std::size_t Count) {
    for (;;) {
        const ssize_t N = ::read(FHandle, Buffer, Count);
        if (N >= 0)
            return static_cast<std::size_t>(N);
        // Kept in a local because the wait below may change errno before the message is built.
        const int Error = errno;
        if (Error == EINTR)
            continue;
        if ((Error == EAGAIN || Error == EWOULDBLOCK) && WaitFor(FHandle, POLLIN))
            continue;
        throw EHandleReadError(Message(SReadErrorEx, FName, Error), Error);
    }
}

void THandleStream::WriteAll(const char* Buffer, std::size_t Count) {
    while (Count > 0) {
        const ssize_t N = ::write(FHandle, Buffer, Count);
        if (N > 0) {
            Buffer += N;
            Count -= static_cast<std::size_t>(N);
            continue;
        }
        // A write that returns 0 sets no errno, so an I/O error is reported in place of a stale
        // value.
        const int Error = N == 0 ? EIO : errno;
        if (Error == EINTR)
            continue;
        if ((Error == EAGAIN || Error == EWOULDBLOCK) && WaitFor(FHandle, POLLOUT))
            continue;
        // A closed reader gets its own exception type, so that callers can tell it from other
        // write failures.
        if (Error == EPIPE)
            throw EBrokenPipe(Message(SWriteErrorEx, FName, Error), Error);
        throw EHandleWriteError(Message(SWriteErrorEx, FName, Error), Error);
    }
}

void THandleStream::DropReadBuffer() {
    // The descriptor stands after the buffered bytes; move it back to the reader's position.
    const std::size_t Unread = FReadEnd - FReadPos;
    FReadPos = FReadEnd = 0;
    if (Unread && ::lseek(FHandle, -static_cast<off_t>(Unread), SEEK_CUR) < 0)
        throw EStreamError(Message(SSeekErrorEx, FName, errno));
}

std::int32_t THandleStream::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    Flush();
    auto* Dest = static_cast<char*>(Buffer);
    auto Want = static_cast<std::size_t>(Count);
    if (FReadPos == FReadEnd) {
        FReadPos = FReadEnd = 0;
        // A request at least as large as the buffer goes straight to the caller's memory, which
        // saves a copy.
        if (Want >= FBufferSize)
            return static_cast<std::int32_t>(ReadSome(Dest, Want));
        if (!FReadBuffer)
            FReadBuffer = std::make_unique_for_overwrite<char[]>(FBufferSize);
        // At the end of the input this is 0, the buffer stays empty and the method returns 0.
        FReadEnd = ReadSome(FReadBuffer.get(), FBufferSize);
    }
    // Gives out only what is buffered, without a second system read to complete the request.
    const std::size_t N = std::min(Want, FReadEnd - FReadPos);
    std::memcpy(Dest, FReadBuffer.get() + FReadPos, N);
    FReadPos += N;
    return static_cast<std::int32_t>(N);
}

std::int32_t THandleStream::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    if (FReadPos != FReadEnd)
        DropReadBuffer();
    // Also clears a buffer that was read to its end, since Seek takes a nonzero FReadEnd as a sign
    // of buffered input.
    FReadPos = FReadEnd = 0;
    const auto* Src = static_cast<const char*>(Buffer);
    const auto N = static_cast<std::size_t>(Count);
    // With a buffer of 8 holding 5 bytes, 3 more fill it and it is flushed at once; 4 more do not
    // fit, so the 5 go out first and the 4 start a new buffer.
    if (FWritten + N <= FBufferSize) {
        if (!FWriteBuffer)
            FWriteBuffer = std::make_unique_for_overwrite<char[]>(FBufferSize);
        std::memcpy(FWriteBuffer.get() + FWritten, Src, N);
        FWritten += N;
        if (FWritten == FBufferSize)
            Flush();
        return Count;
    }
    Flush();
    // The earlier bytes have just been flushed, so writing directly keeps the order.
    if (N >= FBufferSize) {
        WriteAll(Src, N);
    } else {
        if (!FWriteBuffer)
            FWriteBuffer = std::make_unique_for_overwrite<char[]>(FBufferSize);
        std::memcpy(FWriteBuffer.get(), Src, N);
        FWritten = N;
    }
    return Count;
}

void THandleStream::Flush() {
    if (FWritten == 0)
        return;
    // The count is cleared before the write, so a failure does not make the destructor or a later
    // Flush send the same bytes again.
    const std::size_t N = std::exchange(FWritten, 0);
    WriteAll(FWriteBuffer.get(), N);
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    Flush();
    if (Origin == soCurrent && FReadEnd != 0) {
        // Within the bytes already read, the position moves in the buffer alone.
        const auto Target = static_cast<std::int64_t>(FReadPos) + Offset;
        if (Target >= 0 && Target <= static_cast<std::int64_t>(FReadEnd)) {
            FReadPos = static_cast<std::size_t>(Target);
            // The descriptor stands at the end of the buffered bytes, so the reader's position is
            // that minus what is still unread.
            const off_t Here = ::lseek(FHandle, 0, SEEK_CUR);
            // A pipe has no position to report; the move itself has succeeded.
            return Here < 0 ? 0 : Here - static_cast<off_t>(FReadEnd - FReadPos);
        }
        // The descriptor is ahead of the reader, so the offset is corrected. At 30 of 100 buffered
        // bytes, a move of +100 has 70 unread and becomes +30 from the descriptor, which is 130.
        const auto Unread = static_cast<std::int64_t>(FReadEnd - FReadPos);
        FReadPos = FReadEnd = 0;
        Offset -= Unread;
    } else if (FReadEnd != 0) {
        // The other origins do not depend on the reader's position, so the buffered input is just
        // dropped.
        FReadPos = FReadEnd = 0;
    }
    int Whence = SEEK_SET;
    if (Origin == soCurrent)
        Whence = SEEK_CUR;
    else if (Origin == soEnd)
        Whence = SEEK_END;
    const off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (Result < 0)
        throw EStreamError(Message(SSeekErrorEx, FName, errno));
    return Result;
}

} // namespace vcl
