/*
 * Byte streams over files and strings, a string list, and a tree of components that own each
 * other. The TStream helpers are built on the virtual-style trio Read, Write and Seek: ReadBuffer
 * and WriteBuffer loop until the full count has moved, while Position, SetPosition and Size are
 * seeks. TFileStream passes each call straight to its descriptor and turns system errors into
 * exceptions that name the file; TStringStream does the same work on a string and an index into
 * it. A component's owner pointer and its owner's list change together, in InsertComponent and
 * RemoveComponent, and the destructor relies on that.
 */
#include "vcl/Classes.h"
#include "vcl/Consts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

namespace {

std::string SystemReason(int Error) {
    return std::strerror(Error);
}

// Raises E with a message naming the file (its control bytes escaped) and the reason.
template <class E>
[[noreturn]] void RaiseFileError(const TResStringRec& Fmt, const std::string& FileName,
                                 const std::string& Reason) {
    // The name is escaped because it may hold control bytes, even a 0 byte, which would garble or
    // cut the message.
    throw E(Format(LoadResString(&Fmt), {EscapedText(FileName), Reason}));
}
template <class E>
[[noreturn]] void RaiseFileError(const TResStringRec& Fmt, const std::string& FileName, int Error) {
    // Callers pass errno as the argument, so its value is copied before the formatting here can
    // change it.
    RaiseFileError<E>(Fmt, FileName, SystemReason(Error));
}

int Whence(TSeekOrigin Origin) {
    switch (Origin) {
    case soBeginning:
        return SEEK_SET;
    case soCurrent:
        return SEEK_CUR;
    case soEnd:
        return SEEK_END;
    }
    // Reached only for a value outside the three enumerators; it then counts from the beginning.
    return SEEK_SET;
}

} // namespace

// ---- TStream ----------------------------------------------------------------------------------

void TStream::ReadBuffer(void* Buffer, std::int32_t Count) {
    // Read may deliver less than asked, so the rest is requested again: with Count 10 and a first
    // Read of 4, the next call asks for 6 bytes at Dest + 4. A Count of zero or less reads nothing
    // and raises nothing.
    auto* Dest = static_cast<char*>(Buffer);
    while (Count > 0) {
        const std::int32_t N = Read(Dest, Count);
        // Zero means the stream ended early. That is an error here, unlike in Read, because the
        // caller asked for the exact count; the bytes before it are already in Buffer.
        if (N <= 0)
            throw EReadError(LoadResString(&SReadError));
        Dest += N;
        Count -= N;
    }
}

void TStream::WriteBuffer(const void* Buffer, std::int32_t Count) {
    const auto* Src = static_cast<const char*>(Buffer);
    while (Count > 0) {
        const std::int32_t N = Write(Src, Count);
        // A write that makes no progress must raise, or the loop would never end.
        if (N <= 0)
            throw EWriteError(LoadResString(&SWriteError));
        Src += N;
        Count -= N;
    }
}

std::int64_t TStream::Position() {
    return Seek(0, soCurrent);
}

void TStream::SetPosition(std::int64_t Pos) {
    Seek(Pos, soBeginning);
}

std::int64_t TStream::Size() {
    // The size is found by moving to the end, so the old position is kept first and restored
    // afterwards. The stream must therefore be seekable.
    const std::int64_t Pos = Seek(0, soCurrent);
    const std::int64_t Result = Seek(0, soEnd);
    Seek(Pos, soBeginning);
    return Result;
}

// ---- TFileStream ------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : FFileName(FileName) {
    // The system reads a name up to its first 0 byte: "x.txt\0.html" would open (or create)
    // x.txt, behind the back of a caller that checked the name's extension.
    if (FileName.find('\0') != std::string::npos)
        RaiseFileError<EFOpenError>(SFOpenErrorEx, FileName, LoadResString(&SFileNameHasZero));
    // NOTE: POSIX has no share modes. A deny-write open cannot keep other processes from writing
    // the file, and an advisory lock would bind only cooperating programs, so the share bits are
    // accepted and ignored; readers see the file as it is when they read it.
    int Flags = O_CLOEXEC;
    // The whole value is compared before the low bits are looked at, so a create request never
    // reaches the switch below. It truncates an existing file and opens it for reading as well as
    // writing.
    if (Mode == fmCreate) {
        Flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the low two bits select the access; whatever else Mode carries is masked off, and a
        // value that matches neither write case opens read-only.
        switch (Mode & 0x0003) {
        case fmOpenWrite:
            Flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            Flags |= O_RDWR;
            break;
        default:
            Flags |= O_RDONLY;
            break;
        }
    }
    // A signal can interrupt the open before it completes, so EINTR means try again. The
    // permissions 0666 apply only to a newly created file and are narrowed by the process's umask.
    do {
        FHandle = ::open(FileName.c_str(), Flags, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
        RaiseFileError<EFOpenError>(SFOpenErrorEx, FileName, errno);
    // Opening a directory read-only succeeds on POSIX; it would only fail at the first read, so
    // refuse it here, where the caller expects open failures.
    struct stat Info {};
    // Info starts zeroed, so after a failed fstat S_ISDIR is false and the reason comes from
    // errno.
    if (::fstat(FHandle, &Info) != 0 || S_ISDIR(Info.st_mode)) {
        // The reason is saved before close, which may overwrite errno. The close has to happen
        // here because the destructor does not run for an object whose constructor throws.
        const int Error = S_ISDIR(Info.st_mode) ? EISDIR : errno;
        ::close(FHandle);
        FHandle = -1;
        RaiseFileError<EFOpenError>(SFOpenErrorEx, FileName, Error);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

// Makes one successful system read, so it may return fewer bytes than Count; 0 means the end of
// the file when Count is positive.
std::int32_t TFileStream::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    ssize_t N;
    do {
        N = ::read(FHandle, Buffer, static_cast<std::size_t>(Count));
    } while (N < 0 && errno == EINTR);
    if (N < 0)
        RaiseFileError<EReadError>(SReadErrorEx, FFileName, errno);
    // N is at most Count, so the narrowing loses nothing.
    return static_cast<std::int32_t>(N);
}

std::int32_t TFileStream::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    // Only an interrupted call is repeated. A short write is returned as it is, and WriteBuffer is
    // the method that carries on with the rest.
    ssize_t N;
    do {
        N = ::write(FHandle, Buffer, static_cast<std::size_t>(Count));
    } while (N < 0 && errno == EINTR);
    if (N < 0)
        RaiseFileError<EWriteError>(SWriteErrorEx, FFileName, errno);
    return static_cast<std::int32_t>(N);
}

// Returns the new position counted from the start of the file, whichever origin was used; Position
// and Size depend on this.
std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence(Origin));
    if (Result < 0)
        RaiseFileError<EStreamError>(SSeekErrorEx, FFileName, errno);
    return Result;
}

// ---- TStringStream ----------------------------------------------------------------------------

TStringStream::TStringStream(std::string AString) : FDataString(std::move(AString)) {}

std::int32_t TStringStream::Read(void* Buffer, std::int32_t Count) {
    // The position may stand past the end after a Seek; returning here also keeps the unsigned
    // subtraction below from wrapping.
    if (Count <= 0 || FPosition >= FDataString.size())
        return 0;
    const std::size_t N = std::min(static_cast<std::size_t>(Count), FDataString.size() - FPosition);
    std::memcpy(Buffer, FDataString.data() + FPosition, N);
    FPosition += N;
    return static_cast<std::int32_t>(N);
}

std::int32_t TStringStream::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    const auto N = static_cast<std::size_t>(Count);
    const auto* Src = static_cast<const char*>(Buffer);
    // Writing at the end appends. Anywhere else the bytes overwrite what is there, and the string
    // grows only by the part that reaches past its end.
    if (FPosition == FDataString.size()) {
        FDataString.append(Src, N);
    } else {
        // With 3 bytes of data and the position at 5, writing 2 bytes resizes to 7: bytes 3 and 4
        // become zeros and the new ones land at 5 and 6.
        if (FPosition + N > FDataString.size())
            FDataString.resize(FPosition + N);
        std::memcpy(FDataString.data() + FPosition, Src, N);
    }
    FPosition += N;
    return Count;
}

std::int64_t TStringStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t Base = 0;
    if (Origin == soCurrent)
        Base = static_cast<std::int64_t>(FPosition);
    else if (Origin == soEnd)
        Base = static_cast<std::int64_t>(FDataString.size());
    // An offset of -3 from the end of a 10-byte string gives 7. A negative target raises before
    // FPosition changes, so the stream stays where it was.
    const std::int64_t Target = Base + Offset;
    if (Target < 0)
        throw EStreamError("Cannot seek to " + std::to_string(Target) +
                           " in a string stream: before its start");
    // Like a file, the position may stand past the end; a write there fills the gap with zeros.
    FPosition = static_cast<std::size_t>(Target);
    return Target;
}

void TStringStream::WriteString(std::string_view S) {
    // Write counts in 32 bits, so a longer string is refused before any of it is written.
    if (S.size() > static_cast<std::size_t>(INT32_MAX))
        throw EWriteError(LoadResString(&SWriteError));
    WriteBuffer(S.data(), static_cast<std::int32_t>(S.size()));
}

// Hands the text over without copying it. A moved-from string has an unspecified value, so it is
// cleared, and the position returns to 0 to match; the stream can then be filled afresh.
std::string TStringStream::ReleaseDataString() noexcept {
    std::string Result = std::move(FDataString);
    FDataString.clear();
    FPosition = 0;
    return Result;
}

// ---- TStringList ------------------------------------------------------------------------------

int TStringList::Add(const std::string& S) {
    // The result is the index of the new entry, as the next overload also returns: 0 for the first
    // string added.
    FList.push_back(S);
    return static_cast<int>(FList.size()) - 1;
}

int TStringList::Add(std::string&& S) {
    FList.push_back(std::move(S));
    return static_cast<int>(FList.size()) - 1;
}

int TStringList::Count() const {
    return static_cast<int>(FList.size());
}

const std::string& TStringList::Get(int Index) const {
    // Negative indexes are refused here too, before the cast to an unsigned type would turn them
    // into huge ones.
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FList[static_cast<std::size_t>(Index)];
}

// Returns a copy, which stays valid when the list changes; the reference from Get does not outlive
// a Clear or a reallocation.
std::string TStringList::Strings(int Index) const {
    return Get(Index);
}

void TStringList::Clear() {
    FList.clear();
}

// ---- TComponent -------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    // Without an owner the component belongs to no list, and whoever created it must delete it.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Owned components go last-in first-out; each one's destructor takes it out of our list.
    while (!FComponents.empty())
        delete FComponents.back();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EStringListError("Component index out of bounds (" + std::to_string(Index) + ")");
    return FComponents[static_cast<std::size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
    // An empty name matches nothing, so components without a name cannot be found by accident.
    if (AName.empty())
        return nullptr;
    // Looks at directly owned components only, in the order they were inserted, and ignores ASCII
    // case; the first match wins.
    for (TComponent* C : FComponents)
        if (CompareText(C->Name(), AName) == 0)
            return C;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // A component already owned here is left alone, which keeps it from entering the list twice
    // and being deleted twice.
    if (!AComponent || AComponent->FOwner == this)
        return;
    // The old owner must let go first. Otherwise both lists would hold the component and both
    // destructors would delete it.
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    // Once past this test the component is known to be in FComponents, so the find below cannot
    // return end(), which erase does not accept.
    if (!AComponent || AComponent->FOwner != this)
        return;
    FComponents.erase(std::find(FComponents.begin(), FComponents.end(), AComponent));
    AComponent->FOwner = nullptr;
}

// ---- Routines ---------------------------------------------------------------------------------

const char* LineStart(const char* Buffer, const char* BufPos) {
    // A position at or before the start has nothing in front of it to search, and the subtraction
    // below would not give a valid length.
    if (BufPos <= Buffer)
        return Buffer;
    // Searches backwards over the bytes before BufPos, not the one at it. In "ab\ncd" with BufPos
    // at offset 4, the feed at 2 is found and the result is offset 3; a BufPos on the feed itself
    // gives offset 0, the line which that feed ends.
    const void* LastFeed = ::memrchr(Buffer, '\n', static_cast<std::size_t>(BufPos - Buffer));
    return LastFeed ? static_cast<const char*>(LastFeed) + 1 : Buffer;
}

} // namespace vcl
