// The tokenizer of unit HTMLParser: TStreamParser and the byte classes it cuts tokens by.
#include "HTMLParser.h"
#include "ParserInternal.h"
#include "Scan.h"
#include "TokenClasses.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace HTMLParser {

namespace {

using detail::IsBlank;
using detail::IsWordByte;
using detail::IsWordStart;

// A token of its own wherever the byte stands: neither a blank nor a byte that can continue a word,
// so the first token of that kind is simply the first such byte.
inline bool IsStandaloneToken(char C) noexcept {
    return static_cast<unsigned char>(C) > 32 && !IsWordByte(C);
}

using detail::scan::CountLineFeeds;

// The first buffer: 4096 bytes, or what the longest line and the sentinel need when that is less.
std::size_t InitialBufferSize(std::int32_t MaxLineLength) {
    detail::CheckMaxLineLength(MaxLineLength);
    return std::min(TStreamParser::BufferSize, static_cast<std::size_t>(MaxLineLength) + 1);
}

} // namespace

void detail::CheckMaxLineLength(std::int32_t Value) {
    if (Value < 1)
        throw vcl::Exception("Invalid MaxLineLength " + std::to_string(Value) +
                             ": the longest line must be 1 byte or more");
}

// ---- TStreamParser ----------------------------------------------------------------------------

TStreamParser::TStreamParser(vcl::TStream& InStream, vcl::TStream* OutStream,
                             std::int32_t MaxLineLength)
    : FInStream(&InStream), FOutStream(OutStream),
      FBuffer(std::make_unique_for_overwrite<char[]>(InitialBufferSize(MaxLineLength))),
      FMaxLineLength(MaxLineLength) {
    FBuffer[0] = '\0';
    FDataEnd = FScanPos = FTextEnd = FTokenStart = FBuffer.get();
    FLineFrom = FBuffer.get();
    FBufferLimit = FBuffer.get() + InitialBufferSize(MaxLineLength);
    // A throwing constructor runs no destructor: give the input back here before it leaves.
    try {
        SkipToken(true);
    } catch (...) {
        GiveBackInput();
        throw;
    }
}

TStreamParser::~TStreamParser() {
    GiveBackInput();
}

void TStreamParser::GiveBackInput() noexcept {
    if (!FBuffer)
        return;
    try {
        FInStream->Seek(FTokenStart - FDataEnd, vcl::soCurrent);
    } catch (...) {
        // Nothing sensible can be done with a stream that cannot move back while unwinding.
    }
}

std::string TStreamParser::TokenString() const {
    CheckSound();
    return std::string(FTokenStart, FScanPos);
}

void TStreamParser::CopyTokenToOutput() {
    UpdateOutStream(FTokenStart);
}

char TStreamParser::SkipToken(bool CopyBlanks) {
    return SkipToNextToken(CopyBlanks, false);
}

void TStreamParser::UpdateOutStream(const char* From) {
    CheckSound();
    if (FScanPos <= From)
        return;
    // The buffer is at most 2^31 bytes and the sentinel takes one, so a run fits WriteBuffer.
    if (FOutStream) {
        // NOTE: WriteBuffer's loop with its first turn here: a run mostly goes in one Write, and
        // the call into WriteBuffer costs about as much as that Write. A stream that takes less
        // is called again for the rest, one that takes none raises EWriteError, as WriteBuffer
        // does.
        const auto Count = static_cast<std::int32_t>(FScanPos - From);
        const std::int32_t N = FOutStream->Write(From, Count);
        if (N < Count) {
            if (N <= 0)
                throw vcl::EWriteError(vcl::LoadResString(&vcl::SWriteError));
            FOutStream->WriteBuffer(From + N, Count - N);
        }
    }
}

void TStreamParser::ReadBuffer() {
    CheckSound();
    try {
        Refill();
    } catch (...) {
        // The buffer no longer holds a sentinel where the scans expect one, and the current
        // token's text is gone: nothing may read it again. The positions stay as the refill left
        // them, so the destructor gives back the input from the first byte not passed over.
        FFailure = std::current_exception();
        FToken = tokEnd;
        throw;
    }
}

void TStreamParser::RaiseAgain() const {
    static constexpr std::string_view Again =
        " (raised again: the tokenizer cannot go on after this earlier failure)";
    try {
        std::rethrow_exception(FFailure);
    } catch (const vcl::EParserError& E) {
        throw vcl::EParserError(E.Message() + std::string(Again), E.Line());
    } catch (const vcl::EReadError& E) {
        throw vcl::EReadError(E.Message() + std::string(Again));
    } catch (const vcl::EWriteError& E) {
        throw vcl::EWriteError(E.Message() + std::string(Again));
    } catch (const vcl::EStreamError& E) {
        throw vcl::EStreamError(E.Message() + std::string(Again));
    } catch (const vcl::Exception& E) {
        throw vcl::Exception(E.Message() + std::string(Again));
    }
    // Anything else (std::bad_alloc, a stream's exception of its own) left the catch above as it
    // was raised.
}

std::int64_t TStreamParser::CurrentLine() const noexcept {
    return FLine + CountLineFeeds(FLineFrom, FScanPos);
}

std::int32_t TStreamParser::Line() const noexcept {
    const std::int64_t Line = CurrentLine();
    return Line > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(Line);
}

void TStreamParser::Refill() {
    // The bytes before the scan position are dropped: their line feeds are counted now.
    FLine += CountLineFeeds(FLineFrom, FScanPos);
    *FTextEnd = FSavedChar;
    const std::size_t Kept = static_cast<std::size_t>(FDataEnd - FScanPos);
    if (Kept)
        std::memmove(FBuffer.get(), FScanPos, Kept);
    FDataEnd = FBuffer.get() + Kept;
    // The current token lay before the scan position and is gone with the dropped bytes; giving
    // the input back now starts at the first byte not passed over.
    FTokenStart = FScanPos = FTextEnd = FBuffer.get();
    FLineFrom = FBuffer.get();
    for (;;) {
        detail::ReadUntilFull(*FInStream, FDataEnd, FBufferLimit);
        FTextEnd = FDataEnd;
        if (FDataEnd < FBufferLimit)
            break;
        // Hold the partial last line back. A buffer with no line feed before its last byte holds
        // a line longer than the buffer less the sentinel: it grows while the limit allows.
        FTextEnd = vcl::LineStart(FBuffer.get(), FBufferLimit - 1);
        if (FTextEnd != FBuffer.get())
            break;
        if (FBufferLimit - FBuffer.get() > FMaxLineLength)
            Error(vcl::LoadResString(&vcl::SLineTooLong));
        GrowBuffer();
    }
    FSavedChar = *FTextEnd;
    *FTextEnd = '\0';
}

void TStreamParser::GrowBuffer() {
    const std::size_t Size = static_cast<std::size_t>(FBufferLimit - FBuffer.get());
    const std::size_t Needed = static_cast<std::size_t>(FMaxLineLength) + 1;
    const std::size_t NewSize = std::min(Size * 2, Needed);
    auto Buffer = std::make_unique_for_overwrite<char[]>(NewSize);
    // Called from the refill only, with the whole buffer one partial line from its start on.
    const std::size_t Held = static_cast<std::size_t>(FDataEnd - FBuffer.get());
    std::memcpy(Buffer.get(), FBuffer.get(), Held);
    FBuffer = std::move(Buffer);
    FDataEnd = FBuffer.get() + Held;
    FTokenStart = FScanPos = FTextEnd = FBuffer.get();
    FLineFrom = FBuffer.get(); // every line feed before the scan position has been counted
    FBufferLimit = FBuffer.get() + NewSize;
}

void TStreamParser::SkipBlanks(bool CopyBlanks) {
    PassBlanks(CopyBlanks, nullptr);
}

void TStreamParser::PassBlanks(bool CopyBlanks, std::string* Collect) {
    CheckSound();
    const char* RunStart = FScanPos;
    // NOTE: the scans run on a local pointer: a member written through char pointers' reach would
    // be stored and reloaded at every byte.
    char* Pos = FScanPos;
    for (;;) {
        while (IsBlank(*Pos) && *Pos != '\0')
            ++Pos;
        if (*Pos != '\0')
            break;
        if (Pos != FTextEnd) {
            // NOTE: a 0 anywhere but at the sentinel's place is input data and passes as a blank,
            // so nothing after it is lost.
            ++Pos;
            continue;
        }
        FScanPos = Pos;
        if (CopyBlanks)
            UpdateOutStream(RunStart);
        if (Collect)
            Collect->append(RunStart, static_cast<std::size_t>(FScanPos - RunStart));
        ReadBuffer();
        RunStart = Pos = FScanPos;
        if (FScanPos == FTextEnd)
            return; // end of the input
    }
    FScanPos = Pos;
    if (CopyBlanks)
        UpdateOutStream(RunStart);
    if (Collect)
        Collect->append(RunStart, static_cast<std::size_t>(FScanPos - RunStart));
}

char TStreamParser::SkipToNextToken(bool CopyBlanks, bool CopyToken) {
    CheckSound();
    // Most tokens follow the one before without a blank; the sentinel counts as a blank, so a
    // refill still goes through SkipBlanks.
    char* Pos = FScanPos;
    if (IsBlank(*Pos)) {
        // NOTE: a blank run that ends inside the buffer (nearly all of them, mostly a byte or
        // two) is passed here; one that meets a 0 goes through SkipBlanks from its start, which
        // scans it again and takes the refill or the 0 in the data as it always did.
        const char* RunStart = Pos;
        while (IsBlank(*Pos) && *Pos != '\0')
            ++Pos;
        if (*Pos != '\0') {
            FScanPos = Pos;
            if (CopyBlanks)
                UpdateOutStream(RunStart);
        } else {
            SkipBlanks(CopyBlanks);
            Pos = FScanPos;
        }
    }
    FTokenStart = Pos;
    const char C = *Pos;
    if (IsWordStart(C)) {
        // The sentinel is no word byte, so this stops at the end of the text.
        do
            ++Pos;
        while (IsWordByte(*Pos));
        FToken = tokSymbol;
    } else if (C == '\0') {
        FToken = tokEnd; // after SkipBlanks a 0 can only be the sentinel
    } else {
        ++Pos;
        FToken = C;
    }
    FScanPos = Pos;
    if (CopyToken)
        UpdateOutStream(FTokenStart);
    return FToken;
}

std::string TStreamParser::SkipToToken(char Target) {
    return CopySkipToToken(Target, false);
}

void TStreamParser::ScanToByte(char Target, bool CopyOut, std::string* Collect,
                               const char* OutFrom) {
    for (;;) {
        const char* RunStart = FScanPos;
        // The first run may begin earlier, at bytes already passed but not yet written.
        const char* WriteFrom = OutFrom ? OutFrom : RunStart;
        OutFrom = nullptr;
        char* Found = static_cast<char*>(
            std::memchr(FScanPos, Target, static_cast<std::size_t>(FTextEnd - FScanPos)));
        char* RunEnd = Found ? Found : FTextEnd;
        FScanPos = RunEnd;
        if (CopyOut)
            UpdateOutStream(WriteFrom);
        if (Collect)
            Collect->append(RunStart, static_cast<std::size_t>(RunEnd - RunStart));
        if (Found)
            return;
        ReadBuffer();
        if (FScanPos == FTextEnd)
            return; // end of the input
    }
}

std::string TStreamParser::CopySkipToToken(char Target, bool CopyOut) {
    std::string Result;
    CopySkipToToken(Target, CopyOut, Result);
    return Result;
}

void TStreamParser::CopySkipToToken(char Target, bool CopyOut, std::string& Result) {
    CheckSound();
    Result.clear();
    if (FToken == Target || FToken == tokEnd)
        return;
    if (IsStandaloneToken(Target)) {
        // The first Target token is the first Target byte: find it with one scan per buffer.
        ScanToByte(Target, CopyOut, &Result);
        SkipToNextToken(CopyOut, CopyOut);
        return;
    }
    while (FToken != Target && FToken != tokEnd) {
        PassBlanks(CopyOut, &Result);
        SkipToNextToken(CopyOut, CopyOut);
        if (FToken != Target)
            Result.append(FTokenStart, static_cast<std::size_t>(FScanPos - FTokenStart));
    }
}

void TStreamParser::CopyToToken(char Target) {
    CheckSound();
    if (FToken == Target || FToken == tokEnd)
        return;
    if (IsStandaloneToken(Target)) {
        // The token and the text after it lie side by side: one write for both.
        ScanToByteToken(Target, true, FTokenStart);
        return;
    }
    while (FToken != Target && FToken != tokEnd) {
        CopyTokenToOutput();
        SkipToken(true);
    }
}

void TStreamParser::ScanToByteToken(char Target, bool CopyOut, const char* OutFrom) {
    CheckSound();
    for (;;) {
        // The first run may begin earlier, at bytes already passed but not yet written.
        const char* WriteFrom = OutFrom ? OutFrom : FScanPos;
        OutFrom = nullptr;
        char* Found = static_cast<char*>(
            std::memchr(FScanPos, Target, static_cast<std::size_t>(FTextEnd - FScanPos)));
        FScanPos = Found ? Found : FTextEnd;
        if (CopyOut)
            UpdateOutStream(WriteFrom);
        if (Found) {
            // A byte that never continues a word is a token of its own.
            FTokenStart = FScanPos++;
            FToken = Target;
            return;
        }
        ReadBuffer();
        if (FScanPos == FTextEnd) {
            FToken = tokEnd; // the refill found nothing more: FTokenStart is the scan position
            return;
        }
    }
}

void TStreamParser::Error(const std::string& Msg) {
    ErrorStr(Msg);
}

void TStreamParser::ErrorStr(const std::string& Msg) {
    const std::int64_t Line = CurrentLine();
    throw vcl::EParserError(vcl::Format(vcl::LoadResString(&vcl::SParseError), {Msg, Line}), Line);
}

} // namespace HTMLParser
