// The window through which both passes read their input. Private to unit HTMLParser.
//
// The window shows the text held from the scan position on, [ScanPos(), TextEnd()), always ending
// after a whole line (or at the end of the input), and moves on by PassTo (which writes what it
// passes as a pending run of the input when asked) and MoreText (which brings in more text,
// keeping what is held from the scan position on). It reads one of two ways:
// - over the caller's text in place (ParseString): nothing is copied, and the text end moves on
//   over the lines checked so far;
// - over a stream, through one buffer of 4096 bytes (less when MaxLineLength needs less) that
//   doubles, keeping what it holds, only while a line does not fit, up to MaxLineLength + 1 bytes.
// Either way a line longer than MaxLineLength (its line feed counted) raises EParserError "Line
// too long on line N" once the scan reaches it, so the events before it are the same whichever
// way the text came. Lines are counted in 64 bits, lazily, not byte by byte in the scans.
#pragma once

#include "ParserInternal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace HTMLParser::detail {

class TWindow {
public:
    static constexpr std::size_t BufferSize = 4096;

    // Over Input from its position on; the first text is read here. Raises what the first
    // refill raises (vcl::Exception for a MaxLineLength below 1), after giving Input back.
    TWindow(vcl::TStream& Input, TOutputWriter& Output, std::int32_t MaxLineLength);
    // Over Text in place, which must outlive the window and not change.
    TWindow(std::string_view Text, TOutputWriter& Output, std::int32_t MaxLineLength);
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    // Gives the input not passed back to the stream, from the current token's start on (a
    // failing Seek is swallowed). Writes nothing: the owner closes the window on the output first.
    ~TWindow();

    const char* ScanPos() const noexcept { return FScanPos; }
    const char* TextEnd() const noexcept { return FTextEnd; }
    TOutputWriter& Output() noexcept { return FOutput; }

    // Passes the bytes up to To (at most TextEnd()), writing them when Copy; To becomes the
    // current token's start.
    void PassTo(const char* To, bool Copy) {
        const char* From = FScanPos;
        FTokenStart = FScanPos = To;
        if (Copy)
            FOutput.Pass(From, static_cast<std::size_t>(To - From));
    }
    // Brings in more text, keeping the bytes from the scan position on; false when no more came
    // (the end of the input).
    bool MoreText();
    // The current token starts at At (no later than the scan position); the input is given
    // back from there.
    void SetTokenStart(const char* At) noexcept { FTokenStart = At; }
    const char* TokenStart() const noexcept { return FTokenStart; }

    // The first bytes of the input, up to Size, as the first text brought them in: for a look at
    // the document's head before anything is passed.
    std::string_view Head(std::size_t Size) const noexcept;

    // Recording of a tag's source, for a pass that keeps source or bounds its tags: from From (a
    // position in the window, no later than the scan position) on, every byte passed belongs to
    // the record, and a refill appends what it drops of it to Spill (emptied here). With a Limit
    // (0: none) a record that grows past Limit bytes raises EParserError "Tag too long", naming
    // the line of the record's first byte, when more text is asked for or at EndRecord.
    void BeginRecord(const char* From, std::string& Spill, std::size_t Limit) noexcept {
        Spill.clear();
        FRecord = &Spill;
        FRecordFrom = From;
        FRecordLimit = Limit;
    }
    // Ends the record at the scan position: its bytes, as a view into the window when no refill
    // came between, else collected in Spill. Valid until the next MoreText.
    std::string_view EndRecord() {
        if (FRecord->empty() && FRecordLimit == 0) {
            FRecord = nullptr;
            return {FRecordFrom, static_cast<std::size_t>(FScanPos - FRecordFrom)};
        }
        return EndSpilledRecord();
    }
    // The offset in the record of At, a position of the record in the window.
    std::size_t RecordOffset(const char* At) const noexcept {
        return FRecord->size() + static_cast<std::size_t>(At - FRecordFrom);
    }

    // The line of the scan position, counted in 64 bits.
    std::int64_t CurrentLine() const noexcept;
    // Raises EParserError with Msg and the current line.
    [[noreturn]] void ErrorStr(const std::string& Msg) const;

private:
    // EndRecord for a record that a refill spilled or that has a limit.
    std::string_view EndSpilledRecord();
    // Raises "Tag too long" when the record, up to the scan position, holds more than its limit.
    void CheckRecordLimit() const;
    // The stream's refill: drops what lies before the scan position and reads until the buffer
    // is full or the stream has no more.
    void Refill();
    void GrowBuffer();
    void GiveBack() noexcept;
    // In place: moves the text end over the lines from it that keep the line rule.
    void CheckLines();
    // The line rule's error for the line at the scan position.
    [[noreturn]] void LineTooLong() const;

    TOutputWriter& FOutput;
    vcl::TStream* FInput = nullptr; // null in place
    std::unique_ptr<char[]> FBuffer;
    // In place: the caller's text; over a stream: the buffer and what it holds.
    const char* FFirst = nullptr;
    const char* FDataEnd = nullptr;
    const char* FBufferLimit = nullptr;
    const char* FScanPos = nullptr;
    const char* FTextEnd = nullptr;
    const char* FTokenStart = nullptr;
    // NOTE: line feeds are counted lazily: FLine holds those before FLineFrom, and CurrentLine()
    // counts on from there (moving FLineFrom, so that asking for each tag's line stays linear).
    mutable std::int64_t FLine = 1;
    mutable const char* FLineFrom = nullptr;
    std::string* FRecord = nullptr;
    const char* FRecordFrom = nullptr;
    std::size_t FRecordLimit = 0;
    std::int32_t FMaxLineLength;
};

} // namespace HTMLParser::detail
