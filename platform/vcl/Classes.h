// Streams, string lists, the component base class and the stream and parser exceptions.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/Export.h"
#include "vcl/SysUtils.h"
#include "vcl/System.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl {

// ---- Exceptions -------------------------------------------------------------------------------

// A tokenizer found input it cannot read; the message names the line, and Line() holds it for
// callers that report it themselves (0 when the raiser named none).
class VCL_API EParserError : public Exception {
public:
    using Exception::Exception;
    EParserError(std::string Msg, std::int64_t ALine) : Exception(std::move(Msg)), FLine(ALine) {}

    std::int64_t Line() const noexcept { return FLine; }

private:
    std::int64_t FLine = 0;
};
// Any stream failure.
class VCL_API EStreamError : public Exception {
public:
    using Exception::Exception;
};
// A file could not be opened (or is not a regular file); the message names it and the reason.
class VCL_API EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A read failed, or ReadBuffer got fewer bytes than it needed.
class VCL_API EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A write failed, or WriteBuffer could not write all its bytes.
class VCL_API EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// ---- Streams ----------------------------------------------------------------------------------

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes: one access mode, or-ed with one share mode.
constexpr std::uint16_t fmCreate = 0xFFFF;
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareCompat = 0x0000;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmShareDenyRead = 0x0030;
constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A sequence of bytes with a position. Read and Write move the position by what they transfer.
class VCL_API TStream : public TObject {
public:
    // Places up to Count bytes at Buffer; returns how many, 0 at the end. Raises on a failure.
    virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
    // Writes up to Count bytes from Buffer; returns how many. Raises on a failure.
    virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
    // Moves the position; returns the new position from the start. Raises on a failure.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    // Reads exactly Count bytes or raises EReadError.
    void ReadBuffer(void* Buffer, std::int32_t Count);
    // Writes exactly Count bytes or raises EWriteError; a count of 0 writes nothing.
    void WriteBuffer(const void* Buffer, std::int32_t Count);
    std::int64_t Position();
    void SetPosition(std::int64_t Pos);
    // The stream's length; leaves the position where it was.
    std::int64_t Size();
};

// A file opened through the operating system.
class VCL_API TFileStream : public TStream {
public:
    // Opens FileName with an access mode (fmOpenRead, fmOpenWrite, fmOpenReadWrite) or-ed with a
    // share mode, or creates it (fmCreate). Raises EFOpenError naming the file and the system's
    // reason when it cannot be opened or is a directory, and before anything is opened when the
    // name holds a 0 byte. Every message names the file with its control bytes escaped
    // (EscapedText).
    TFileStream(const std::string& FileName, std::uint16_t Mode);
    ~TFileStream() override;

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    const std::string& FileName() const noexcept { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
};

// An in-memory stream over a string of bytes, positioned at its start.
class VCL_API TStringStream : public TStream {
public:
    explicit TStringStream(std::string AString = {});

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Overwrites from the position on and grows the string as needed.
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Writes S at the position.
    void WriteString(std::string_view S);
    // The whole content, whatever the position.
    const std::string& DataString() const noexcept { return FDataString; }
    // Hands the content over to the caller and leaves the stream empty.
    std::string ReleaseDataString() noexcept;

private:
    std::string FDataString;
    std::size_t FPosition = 0;
};

// ---- String lists -----------------------------------------------------------------------------

// An indexed list of strings.
class VCL_API TStrings : public TObject {
public:
    // Appends S after the last string; returns its index.
    virtual int Add(const std::string& S) = 0;
    virtual int Count() const = 0;
    // The string at a zero-based index; raises EStringListError outside 0..Count()-1.
    virtual std::string Strings(int Index) const = 0;
    virtual void Clear() = 0;
};

// An index outside a string list.
class VCL_API EStringListError : public Exception {
public:
    using Exception::Exception;
};

// An unsorted list of strings held in memory.
class VCL_API TStringList : public TStrings {
public:
    int Add(const std::string& S) override;
    int Count() const override;
    std::string Strings(int Index) const override;
    void Clear() override;

    // Direct read access to a string, without a copy; same bounds rule as Strings.
    const std::string& Get(int Index) const;
    // Moves S in, without a copy.
    int Add(std::string&& S);

private:
    std::vector<std::string> FList;
};

// ---- Components -------------------------------------------------------------------------------

// Base of every component. A component with an owner is freed by that owner when the owner goes;
// one freed first removes itself from its owner. A component made without an owner belongs to
// whoever made it.
class VCL_API TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const noexcept { return FOwner; }
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    std::intptr_t Tag() const noexcept { return FTag; }
    void SetTag(std::intptr_t Value) noexcept { FTag = Value; }

    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    // The owned component at a zero-based index, in the order they were inserted.
    TComponent* Components(int Index) const;
    // The owned component with that name (compared without regard to ASCII case), or nullptr.
    TComponent* FindComponent(std::string_view AName) const;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    std::intptr_t FTag = 0;
    std::vector<TComponent*> FComponents;
};

// ---- Routines ---------------------------------------------------------------------------------

// The start of the line that holds BufPos: just after the last line feed before BufPos, or Buffer
// when there is none. Never after BufPos.
VCL_API const char* LineStart(const char* Buffer, const char* BufPos);
inline char* LineStart(char* Buffer, char* BufPos) {
    return Buffer + (LineStart(static_cast<const char*>(Buffer), BufPos) - Buffer);
}

} // namespace vcl
