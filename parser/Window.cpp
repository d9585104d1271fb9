// The window of the passes (Window.h): the caller's text in place, or a stream's buffer with its
// refills, the line rule, the record of a tag's source and the give-back.
#include "Window.h"
#include "Scan.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace HTMLParser::detail {

namespace {
// The first buffer: 4096 bytes, or what the longest line and the sentinel's place need when that
// is less.
std::size_t InitialBufferSize(std::int32_t MaxLineLength) {
    CheckMaxLineLength(MaxLineLength);
    return std::min(TWindow::BufferSize, static_cast<std::size_t>(MaxLineLength) + 1);
}
} // namespace

void ReadUntilFull(vcl::TStream& Input, char*& DataEnd, const char* Limit) {
    // NOTE: read until the buffer is full or the stream has no more, so that how a stream splits
    // its data never changes where the text ends (and so never splits a line).
    while (DataEnd < Limit) {
        const std::int32_t N =
            Input.Read(DataEnd, static_cast<std::int32_t>(std::min<std::ptrdiff_t>(
                                    Limit - DataEnd, std::numeric_limits<std::int32_t>::max())));
        if (N < 0)
            throw vcl::EReadError(vcl::LoadResString(&vcl::SReadError) + ": Read returned " +
                                  std::to_string(N) + ", a negative count");
        if (N == 0)
            break;
        DataEnd += std::min<std::ptrdiff_t>(N, Limit - DataEnd);
    }
}

TWindow::TWindow(vcl::TStream& Input, TOutputWriter& Output, std::int32_t MaxLineLength)
    : FOutput(Output), FInput(&Input),
      FBuffer(std::make_unique_for_overwrite<char[]>(InitialBufferSize(MaxLineLength))),
      FMaxLineLength(MaxLineLength) {
    FFirst = FDataEnd = FScanPos = FTextEnd = FTokenStart = FLineFrom = FBuffer.get();
    FBufferLimit = FBuffer.get() + InitialBufferSize(MaxLineLength);
    // A throwing constructor runs no destructor: give the input back here before it leaves.
    try {
        Refill();
    } catch (...) {
        GiveBack();
        throw;
    }
}

TWindow::TWindow(std::string_view Text, TOutputWriter& Output, std::int32_t MaxLineLength)
    : FOutput(Output), FMaxLineLength(MaxLineLength) {
    CheckMaxLineLength(MaxLineLength);
    FFirst = FScanPos = FTextEnd = FTokenStart = FLineFrom = Text.data();
    FDataEnd = FBufferLimit = Text.data() + Text.size();
    CheckLines();
    // A stream's first refill refuses a first line too long before the pass looks at anything,
    // the document's head included: so does the text in place, or the two would name different
    // errors for one document.
    if (FTextEnd == FFirst && FDataEnd != FFirst)
        LineTooLong();
    FOutput.SetWindow(FFirst, FDataEnd);
}

TWindow::~TWindow() {
    GiveBack();
}

void TWindow::GiveBack() noexcept {
    if (!FInput)
        return;
    try {
        FInput->Seek(FTokenStart - FDataEnd, vcl::soCurrent);
    } catch (...) {
        // Nothing sensible can be done with a stream that cannot move back while unwinding.
    }
}

std::string_view TWindow::Head(std::size_t Size) const noexcept {
    return {FFirst, std::min(Size, static_cast<std::size_t>(FDataEnd - FFirst))};
}

std::int64_t TWindow::CurrentLine() const noexcept {
    FLine += scan::CountLineFeeds(FLineFrom, FScanPos);
    FLineFrom = FScanPos;
    return FLine;
}

void TWindow::ErrorStr(const std::string& Msg) const {
    const std::int64_t Line = CurrentLine();
    throw vcl::EParserError(vcl::Format(vcl::LoadResString(&vcl::SParseError), {Msg, Line}), Line);
}

void TWindow::LineTooLong() const {
    ErrorStr(vcl::LoadResString(&vcl::SLineTooLong));
}

bool TWindow::MoreText() {
    const std::ptrdiff_t Held = FTextEnd - FScanPos;
    if (FInput) {
        Refill();
        return FTextEnd - FScanPos > Held;
    }
    // In place every line that keeps the rule is held already: what is not held is the end of
    // the text or a line too long, which a refill from its start would refuse.
    if (FRecord)
        CheckRecordLimit();
    if (Held == 0 && FTextEnd != FDataEnd)
        LineTooLong();
    return false;
}

void TWindow::CheckLines() {
    // NOTE: the rule a refill applies, from each line's start: with more than MaxLineLength bytes
    // to come, a line feed must lie among the first MaxLineLength of them. One search from the end
    // of each stretch of that length finds the last line start in it.
    const auto Max = static_cast<std::size_t>(FMaxLineLength);
    const char* Line = FTextEnd;
    while (static_cast<std::size_t>(FDataEnd - Line) > Max) {
        const char* Next = scan::LastLineStart(Line, Line + Max);
        if (Next == Line)
            break; // the line at Line is too long: the text stops before it
        Line = Next;
    }
    FTextEnd = static_cast<std::size_t>(FDataEnd - Line) > Max ? Line : FDataEnd;
}

void TWindow::Refill() {
    // The bytes before the scan position are dropped and the rest move: the run pending is
    // written first.
    FOutput.CloseWindow();
    if (FRecord) {
        // The recorded bytes before the scan position are about to be dropped: keep them.
        CheckRecordLimit();
        FRecord->append(FRecordFrom, static_cast<std::size_t>(FScanPos - FRecordFrom));
        FRecordFrom = FBuffer.get();
    }
    // The bytes before the scan position are dropped: their line feeds are counted now.
    FLine += scan::CountLineFeeds(FLineFrom, FScanPos);
    char* const Buffer = FBuffer.get();
    const std::size_t Kept = static_cast<std::size_t>(FDataEnd - FScanPos);
    if (Kept && FScanPos != Buffer)
        std::memmove(Buffer, FScanPos, Kept);
    FDataEnd = Buffer + Kept;
    // The current token lay before the scan position and is gone with the dropped bytes; giving
    // the input back now starts at the first byte not passed over.
    FTokenStart = FScanPos = FTextEnd = FLineFrom = Buffer;
    for (;;) {
        char* const Limit = FBuffer.get() + (FBufferLimit - FFirst);
        char* DataEnd = FBuffer.get() + (FDataEnd - FFirst);
        try {
            ReadUntilFull(*FInput, DataEnd, Limit);
        } catch (...) {
            // What came before the failing read is given back with the rest.
            FDataEnd = DataEnd;
            throw;
        }
        FDataEnd = DataEnd;
        FTextEnd = DataEnd;
        if (DataEnd < Limit)
            break;
        // Hold the partial last line back. A buffer with no line feed before its last byte holds
        // a line longer than the buffer less one byte: it grows while the limit allows.
        FTextEnd = scan::LastLineStart(FFirst, Limit - 1);
        if (FTextEnd != FFirst)
            break;
        if (Limit - FFirst > FMaxLineLength)
            LineTooLong();
        GrowBuffer();
    }
    FOutput.SetWindow(FFirst, FDataEnd);
}

void TWindow::GrowBuffer() {
    const std::size_t Size = static_cast<std::size_t>(FBufferLimit - FFirst);
    const std::size_t Needed = static_cast<std::size_t>(FMaxLineLength) + 1;
    const std::size_t NewSize = std::min(Size * 2, Needed);
    auto Buffer = std::make_unique_for_overwrite<char[]>(NewSize);
    // Called from the refill only, with the whole buffer one partial line from its start on.
    const std::size_t Held = static_cast<std::size_t>(FDataEnd - FFirst);
    std::memcpy(Buffer.get(), FFirst, Held);
    FBuffer = std::move(Buffer);
    FFirst = FBuffer.get();
    FDataEnd = FFirst + Held;
    FTokenStart = FScanPos = FTextEnd = FLineFrom = FFirst;
    FBufferLimit = FFirst + NewSize;
    if (FRecord)
        FRecordFrom = FFirst;
}

void TWindow::CheckRecordLimit() const {
    const std::size_t Held = FRecord->size() + static_cast<std::size_t>(FScanPos - FRecordFrom);
    if (FRecordLimit == 0 || Held <= FRecordLimit)
        return;
    // The line of the record's first byte: the current one less the line feeds recorded.
    const std::int64_t Line =
        CurrentLine() - scan::CountLineFeeds(FRecord->data(), FRecord->data() + FRecord->size()) -
        scan::CountLineFeeds(FRecordFrom, FScanPos);
    throw vcl::EParserError(vcl::Format(vcl::LoadResString(&vcl::SParseError),
                                        {vcl::LoadResString(&vcl::STagTooLong), Line}),
                            Line);
}

std::string_view TWindow::EndSpilledRecord() {
    std::string& Spill = *FRecord;
    CheckRecordLimit();
    FRecord = nullptr;
    if (Spill.empty())
        return {FRecordFrom, static_cast<std::size_t>(FScanPos - FRecordFrom)};
    Spill.append(FRecordFrom, static_cast<std::size_t>(FScanPos - FRecordFrom));
    return Spill;
}

} // namespace HTMLParser::detail
