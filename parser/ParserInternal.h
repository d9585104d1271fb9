// Unit HTMLParser's own helpers, shared by its source files and not installed.
#pragma once

#include "HTMLParser.h"
#include "vcl/Classes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser::detail {

// Raises vcl::Exception naming Value when it cannot be a line limit (below 1).
void CheckMaxLineLength(std::int32_t Value);

// The one rule of a name's case: a byte as ConvertTagName or ConvertParamName turns it (only the
// ASCII letters change). Every conversion, test and comparison of converted names goes through it;
// the routines below take the direction once per name, so that each loop is a plain one.
template <TConvertTo To> constexpr bool ChangedBy(char C) noexcept {
    if constexpr (To == toUpperCase)
        return static_cast<unsigned char>(C - 'a') < 26;
    else if constexpr (To == toLowerCase)
        return static_cast<unsigned char>(C - 'A') < 26;
    else
        return false;
}
template <TConvertTo To> constexpr char ConvertedAs(char C) noexcept {
    if constexpr (To == toUpperCase)
        return ChangedBy<To>(C) ? static_cast<char>(C - ('a' - 'A')) : C;
    else if constexpr (To == toLowerCase)
        return ChangedBy<To>(C) ? static_cast<char>(C + ('a' - 'A')) : C;
    else
        return C;
}

// Calls Body with the rule of To (an object whose Changed(C) and operator()(C) say whether and
// how a byte turns); false for a To that converts nothing.
template <TConvertTo To> struct TCaseRule {
    static constexpr bool Changed(char C) noexcept { return ChangedBy<To>(C); }
    constexpr char operator()(char C) const noexcept { return ConvertedAs<To>(C); }
};
template <typename TBody> inline bool WithRule(TConvertTo To, TBody&& Body) {
    if (To == toUpperCase)
        return Body(TCaseRule<toUpperCase>()), true;
    if (To == toLowerCase)
        return Body(TCaseRule<toLowerCase>()), true;
    return false;
}

// Reads from Input into [DataEnd, Limit) until that is full or Input has no more, moving DataEnd
// past every byte read (also when a later read fails). Raises vcl::EReadError for a negative
// count from Read. The refill of both tokenizers (Window.cpp).
void ReadUntilFull(vcl::TStream& Input, char*& DataEnd, const char* Limit);

// The same as S = UpperCase(S) or S = LowerCase(S), done in place on the bytes [First, Last):
// names are converted for every tag, and a fresh string per name costs more than the conversion.
inline void ConvertCase(char* First, char* Last, TConvertTo To) noexcept {
    WithRule(To, [First, Last](auto Rule) {
        // Mostly nothing changes: a byte is written only when it does.
        for (char* C = First; C != Last; ++C)
            if (Rule.Changed(*C))
                *C = Rule(*C);
    });
}
inline void ConvertCase(std::string& S, TConvertTo To) noexcept {
    ConvertCase(S.data(), S.data() + S.size(), To);
}

// Whether converting Name as To says would change it.
inline bool Changes(std::string_view Name, TConvertTo To) noexcept {
    bool Changed = false;
    WithRule(To, [Name, &Changed](auto Rule) {
        for (char C : Name)
            if (Rule.Changed(C)) {
                Changed = true;
                return;
            }
    });
    return Changed;
}

// Whether Name is the source name From as converted by To.
inline bool IsConverted(std::string_view Name, std::string_view From, TConvertTo To) noexcept {
    if (Name.size() != From.size())
        return false;
    bool Same = true;
    if (!WithRule(To, [Name, From, &Same](auto Rule) {
            for (std::size_t I = 0; Same && I < Name.size(); ++I)
                Same = Rule(From[I]) == Name[I];
        }))
        return Name == From;
    return Same;
}

// memcpy for the short pieces a pass moves by the million (names, values, text runs): up to 16
// bytes as two overlapping loads and stores of a fixed size, which need no call; longer ones
// through memcpy.
inline void CopyBytes(char* Out, const char* In, std::size_t Size) noexcept {
    if (Size > 16) {
        std::memcpy(Out, In, Size);
    } else if (Size >= 8) {
        std::uint64_t Head, Tail;
        std::memcpy(&Head, In, 8);
        std::memcpy(&Tail, In + Size - 8, 8);
        std::memcpy(Out, &Head, 8);
        std::memcpy(Out + Size - 8, &Tail, 8);
    } else if (Size >= 4) {
        std::uint32_t Head, Tail;
        std::memcpy(&Head, In, 4);
        std::memcpy(&Tail, In + Size - 4, 4);
        std::memcpy(Out, &Head, 4);
        std::memcpy(Out + Size - 4, &Tail, 4);
    } else if (Size > 0) {
        // 1 to 3 bytes: the first, the middle and the last cover them all.
        Out[0] = In[0];
        Out[Size / 2] = In[Size / 2];
        Out[Size - 1] = In[Size - 1];
    }
}

// The one output seam of a pass: the window's text and the written tags both arrive here, in
// document order. Bytes of the input that go out unchanged are not copied piece by piece: they
// are held as one pending run (where it lies in the window and how long it is), extended while the
// next unchanged piece follows it directly in the input, and written once something else is
// written, the window moves, or the pass ends. Everything else is gathered in one fixed block.
// Over a stream the writer hands the stream whole blocks and long runs in one write; over a string
// it appends blocks and runs, so that a document of unchanged bytes read in place costs a few
// large copies. The destructor writes nothing: the owner flushes, also on its failure path, so
// that nothing is thrown from a destructor.
class TOutputWriter {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;

    explicit TOutputWriter(vcl::TStream& Stream);
    explicit TOutputWriter(std::string& Text);
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    // Writes Size bytes at Data. Bytes inside the window (SetWindow) join the pending run;
    // others are copied into the block at once.
    void Write(const char* Data, std::size_t Size) {
        if (Data == FRunEnd && Size <= static_cast<std::size_t>(FWindowLast - FRunEnd)) {
            FRunEnd += Size;
            return;
        }
        if (InWindow(Data) && Size <= static_cast<std::size_t>(FWindowLast - Data)) {
            StartRun(Data, Size);
            return;
        }
        Copy(Data, Size);
    }
    void Write(std::string_view Text) { Write(Text.data(), Text.size()); }
    // Writes Size bytes at Data of the window (between SetWindow's First and Last).
    void Pass(const char* Data, std::size_t Size) {
        if (Data == FRunEnd)
            FRunEnd += Size;
        else if (Size)
            StartRun(Data, Size);
    }

    // The bytes of the input that stay where they are until the next SetWindow or
    // CloseWindow: pieces written from there are held as runs. The run pending is written first,
    // since its bytes may be about to move.
    void SetWindow(const char* First, const char* Last) {
        FlushRun();
        FWindowFirst = First;
        FWindowLast = Last;
    }
    // Writes the pending run and forgets the window, whose bytes are about to move or go.
    void CloseWindow() { SetWindow(nullptr, nullptr); }
    // CloseWindow on a failure path, keeping the exception that ended the pass: a failing write
    // of the run is swallowed (the run is forgotten before it is written, so that no byte is
    // offered twice).
    void CloseWindowQuietly() noexcept;

    // Room for Size bytes in the block, or nullptr when it has less (the piece then goes through
    // Write, which keeps the blocks whole); Commit(N) makes the first N of them output. For a
    // piece built in place.
    char* TryReserve(std::size_t Size) {
        FlushRun();
        return Size <= BlockSize - FUsed ? FBlock.get() + FUsed : nullptr;
    }
    void Commit(std::size_t Size) noexcept { FUsed += Size; }
    // Forgets what the block and the run hold: for a pass refused before it wrote anything of
    // its own.
    void Discard() noexcept {
        FUsed = 0;
        FRunFirst = FRunEnd = nullptr;
    }

    // Hands the block and the run to the stream (WriteBuffer: a stream that takes few bytes per
    // call is called again, one that takes none raises EWriteError) or appends them to the string.
    // Each is forgotten before it is written, so after a failing write no byte is offered twice.
    void Flush();

private:
    bool InWindow(const char* Data) const noexcept {
        const auto At = reinterpret_cast<std::uintptr_t>(Data);
        return At >= reinterpret_cast<std::uintptr_t>(FWindowFirst) &&
               At < reinterpret_cast<std::uintptr_t>(FWindowLast);
    }
    void StartRun(const char* Data, std::size_t Size) {
        FlushRun();
        FRunFirst = Data;
        FRunEnd = Data + Size;
    }
    void FlushRun() {
        if (FRunEnd != FRunFirst)
            WriteRun();
    }
    // A run at least this long is appended to a string output straight from the window.
    static constexpr std::size_t RunAppend = 1024;
    // The pending run into the block, or past it.
    void WriteRun();
    void Copy(const char* Data, std::size_t Size) {
        FlushRun();
        if (Size <= BlockSize - FUsed) {
            CopyBytes(FBlock.get() + FUsed, Data, Size);
            FUsed += Size;
        } else {
            WriteLarge(Data, Size);
        }
    }
    void WriteLarge(const char* Data, std::size_t Size);
    // Data to the stream or the string, past the block.
    void Deliver(const char* Data, std::size_t Size);

    std::string* FText = nullptr;
    vcl::TStream* FStream = nullptr;
    std::unique_ptr<char[]> FBlock;
    std::size_t FUsed = 0;
    // The pending run, [FRunFirst, FRunEnd) of the window; empty when both are equal.
    const char* FRunFirst = nullptr;
    const char* FRunEnd = nullptr;
    const char* FWindowFirst = nullptr;
    const char* FWindowLast = nullptr;
};

// Runs Pass, which writes into Writer, then hands the writer's block to its output. When Pass
// fails, what it made before the failure is handed over too and its exception goes on: a flush
// that fails as well does not replace it, and as the block is emptied before each write, no byte
// is offered twice.
template <class TPass> void PassAndFlush(TOutputWriter& Writer, TPass&& Pass) {
    try {
        Pass();
    } catch (...) {
        try {
            Writer.Flush();
        } catch (...) {
        }
        throw;
    }
    Writer.Flush();
}

// A std::istream as the pass's input: reads through read(), a short read at the end being the
// end; Seek moves it with seekg (a move by 0 from the current position only tells the count of
// bytes read, leaving the stream as it is). Raises vcl::EReadError when the stream fails.
class TStdInput : public vcl::TStream {
public:
    explicit TStdInput(std::istream& Stream) noexcept : FStream(Stream) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void*, std::int32_t) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;

private:
    std::istream& FStream;
    std::int64_t FRead = 0;
};

// A std::ostream as the pass's output: writes through write(), raising vcl::EWriteError when
// the stream fails; cannot seek.
class TStdOutput : public vcl::TStream {
public:
    explicit TStdOutput(std::ostream& Stream) noexcept : FStream(Stream) {}
    std::int32_t Read(void*, std::int32_t) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override;

private:
    std::ostream& FStream;
};

} // namespace HTMLParser::detail

namespace HTMLParser {

// Where one parameter lies in its tag's source: offsets from the tag's "<". The item runs from
// Start to End (a closing quote included); its name lies in [NameStart, NameEnd) and its value's
// bytes (inside its quotes, or the bare value) in [ValueStart, ValueEnd). An item without "="
// has its value's empty span at NameEnd; after an "=" the value begins past NameEnd, after its
// opening quote when it has one. So what an "=" and a quote say is read from the offsets and the
// source, and a record is six offsets of 32 bits: a tag of an item for every byte ("<a////>")
// holds 24 bytes an item.
struct TItemSource {
    std::uint32_t Start = 0;
    std::uint32_t NameStart = 0; // after the opening quote of a quoted item (the simple syntax's)
    std::uint32_t NameEnd = 0;
    std::uint32_t ValueStart = 0;
    std::uint32_t ValueEnd = 0;
    std::uint32_t End = 0;

    // Whether an "=" followed the name.
    bool HasValue() const noexcept { return ValueStart > NameEnd; }
    // The quote that opened the value, or 0; Source is the tag's, from its "<".
    char Quote(std::string_view Source) const noexcept {
        if (!HasValue())
            return '\0';
        const char C = Source[ValueStart - 1];
        return C == '"' || C == '\'' ? C : '\0';
    }
    // The spans lie in Source: no check of the bounds.
    std::string_view Name(std::string_view Source) const noexcept {
        return {Source.data() + NameStart, NameEnd - NameStart};
    }
    std::string_view Value(std::string_view Source) const noexcept {
        return {Source.data() + ValueStart, ValueEnd - ValueStart};
    }
};

// The outline of one tag: where each of its items lies in the tag's source, the one record of
// them that the tree, OnTag's view, the array of OnHTMLTag, the splice and the rebuild read.
// NOTE: the records live in blocks of a fixed size that are kept from tag to tag: a tag of many
// items holds each record once, and never an old and a new copy while it grows.
class TTagOutline {
public:
    // The longest tag whose offsets fit; a longer one is refused (TooLong).
    static constexpr std::size_t MaxLength = 0xFFFFFFFFu;
    static constexpr std::string_view TooLong = "Tag longer than 4 GiB";

    std::size_t Count() const noexcept { return FCount; }
    const TItemSource& operator[](std::size_t I) const noexcept {
        return FBlocks[I >> Shift][I & Mask];
    }
    TItemSource& operator[](std::size_t I) noexcept { return FBlocks[I >> Shift][I & Mask]; }
    void Clear() noexcept { FCount = 0; }
    // A new last record, holding whatever an earlier tag left in it.
    TItemSource& Add() {
        if (FCount == FBlocks.size() << Shift) [[unlikely]]
            Grow();
        TItemSource& Item = FBlocks[FCount >> Shift][FCount & Mask];
        ++FCount;
        return Item;
    }
    // Keeps the first Count records (at most Count()).
    void Truncate(std::size_t Count) noexcept { FCount = Count < FCount ? Count : FCount; }

private:
    // One more block.
    void Grow();

    static constexpr std::size_t Shift = 9;
    static constexpr std::size_t BlockSize = std::size_t(1) << Shift;
    static constexpr std::size_t Mask = BlockSize - 1;
    std::vector<std::unique_ptr<TItemSource[]>> FBlocks;
    std::size_t FCount = 0;
};

namespace detail {

// Writes a tag whose source is kept as a handler left its items: the source bytes of what it did
// not change, the new bytes of what it changed. Put() takes the items in their order, Finish()
// writes the rest of the tag. Whatever the edits, the tag written reads back, as a browser
// tokenizes a start tag, as the same tag name with the items put, in their order: where the
// bytes between two items no longer keep them apart (an item removed between them, a value
// written bare before a "/", an item added after a valueless "x="), the splice puts a blank in,
// or empty quotes ("x=" and a name read as its value otherwise: "m" before "=f", an "x=" before
// anything), and takes blanks from the source where a removed item left some.
class TSplicer {
public:
    // How an item is written: its source bytes, its source bytes around a new value, or rebuilt
    // as Name [ "=" Quote Value Quote ] (a name alone for an empty value).
    enum TForm : std::uint8_t { fmKept, fmValue, fmRebuilt };

    TSplicer(std::string_view Source, std::size_t NameEnd, const TTagOutline& Spans,
             TOutputWriter& Output) noexcept
        : FSource(Source), FSpans(Spans), FOutput(Output), FAnchor(NameEnd), FNameEnd(NameEnd) {}
    // The next item: source item Origin (-1 for an added one, always rebuilt) in Form. Origins
    // of source items rise from call to call; the ones skipped were removed.
    void Put(std::int32_t Origin, TForm Form, std::string_view Name, std::string_view Value,
             std::string_view Quote);
    void Finish();

private:
    // What the last piece written ends with, which decides what the next one needs before it.
    enum TEnd : std::uint8_t { enTagName, enName, enEquals, enBare, enQuote, enSlash };
    std::string_view Slice(std::size_t From, std::size_t To) const noexcept {
        return FSource.substr(From, To - From);
    }
    // The bytes up to the end of the tag name, once.
    void WriteHead();
    void DropUpTo(std::size_t Upto);
    // Writes what must stand between the last piece and one that starts with Name, and the
    // source bytes Gap that lie between them.
    void Separate(std::string_view Name, bool Slash, std::string_view Gap);

    std::string_view FSource;
    const TTagOutline& FSpans;
    TOutputWriter& FOutput;
    std::size_t FWritten = 0;  // the source bytes before this are dealt with
    std::size_t FAnchor;       // where an added item goes: after the item before it
    std::size_t FNext = 0;     // the first source item neither kept nor dropped yet
    std::size_t FNameEnd;      // where the tag name ends
    std::string_view FDropped; // the blanks before the last item dropped
    TEnd FEnd = enTagName;
    // The source item that may follow the last piece with the source's own bytes between them:
    // the next after a source item written in its source form, -1 after anything else.
    std::int64_t FJoins = 0;
};

} // namespace detail

} // namespace HTMLParser
