// Unit HTMLParser: a one-pass HTML tag rewriter.
//
// THTMLParser reads a document (a string in place, a stream through one 4096-byte buffer) and
// rewrites it: text between tags byte for byte; each tag outside a script block split into its
// name and parameters, its names case-converted, handed to OnHTMLTag (which may edit the
// parameters) and written anew as "<NAME p1 p2=v ...>". A line longer than MaxLineLength bytes
// (its line feed counted; 4095 by default, what the 4096-byte buffer holds) ends the pass with
// vcl::EParserError naming the line; a larger limit lets the buffer grow to what it needs.
// TagSyntax chooses how markup is read: by the component's own simple rule (the default) or as
// the HTML standard's tokenizer reads it (tsHTML), for pages from the web.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "HTMLTag.h"
#include "vcl/Classes.h"
#include "vcl/System.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HTMLParser {

namespace detail {
class TOutputWriter;
class TWindow;
} // namespace detail

// How the tag name and the parameter names are converted; only the ASCII letters change.
enum TConvertTo : std::uint8_t { doNotConvert = 0, toUpperCase = 1, toLowerCase = 2 };

// How the pass reads markup (TagSyntax, read once at the start of each pass).
//
// tsSimple, the default, is the component's own rule: a "<" and the word after it start a tag
// that runs to the next ">", whatever quotes it holds; its parameters are split at line feeds,
// carriage returns, spaces and quotes; a tag whose name begins with "script" opens a block whose
// tags pass unchanged up to one whose name begins with "/script".
//
// tsHTML reads markup as the HTML standard's tokenizer does, and still fires one OnHTMLTag per
// start tag and per end tag, in document order, rebuilding the tag from the handler's items:
// - "<" and an ASCII letter open a start tag, "</" and a letter an end tag (its name keeps the
//   "/"). "<!--" opens a comment that ends at "-->" or "--!>" ("<!-->" and "<!--->" end at once);
//   any other "<!", "<?", and "</" followed by anything but a letter open a declaration or bogus
//   comment that ends at the first ">". Comments, declarations and bogus comments are copied byte
//   for byte and fire no event; every other "<" is text.
// - A tag name runs to the first blank (TAB, LF, FF, CR, space), "/" or ">".
// - Parameters are separated by blanks and "/"; a name runs to a blank, "/", ">" or "=" (a "="
//   as its first byte belongs to it); blanks may stand around "="; a value is quoted (and may then
//   hold ">", blanks and the other quote) or bare (up to a blank or ">"). The tag ends at the
//   first ">" outside a quoted value. A "/" that separates is an item of its own named "/" with
//   no value, so "<br/>" comes back as "<BR />", which reads the same.
// - What follows a start tag is what a browser's tree construction makes of it (scripting
//   enabled, unless Scripting is off), as far as it decides the tokenizer's state; the pass keeps
//   the stack of open elements (names and namespaces) for that, builds no tree, and the end tag
//   that ends raw text is an ordinary one:
//   - textarea and title (RCDATA), style, xmp, iframe, noembed, noframes and noscript (RAWTEXT;
//     with Scripting off noscript is an ordinary element, and in the head holds the head's own):
//     the text up to "</", that name in any case, and a blank, "/" or ">" is copied byte for byte
//     with no event; plaintext: everything to the end;
//   - script: script data with its escaped and double-escaped states, so that in
//     "<!--<script>...</script>...-->" the inner "</script>" does not end the script;
//   - inside svg and math nothing is raw text and "<![CDATA[" opens a section up to "]]>",
//     except at the integration points (foreignObject, desc and title in svg; mi, mo, mn, ms,
//     mtext and annotation-xml with encoding text/html or application/xhtml+xml in math), and
//     the start tags that leave foreign content (b, div, img, p, table, ..., font with color,
//     face or size) and the end tags of open HTML elements close it;
//   - a select holds most content, read by the body's rules (the current rules, 2025): an input,
//     a select and a cell's tags end it; after a frameset that replaces the body (noframes
//     aside) the raw-text start tags are ignored, so what follows them is markup;
//   - from the first <select> on, the older rules for select (most start tags inside one
//     ignored, as browsers not yet updated read it) are followed too: where the two disagree on
//     what follows a tag or on a CDATA section, the pass ends with EParserError "Browsers read
//     what follows <style> differently under the current and the older rules for select on
//     line N";
//   - template holds a body of its own (a raw-text start tag in it is raw text);
//   - the tree's open elements are followed with the list of active formatting elements and the
//     quirks mode (no document type, or an old one, keeps a <p> open around a <table>), since an
//     end tag leaves svg or math only when it closes an element open around it.
// - The line rule, MaxLineLength and the errors are those of tsSimple; a 0 byte is data; how the
//   input is split into reads never changes the result. Besides, under tsHTML:
//   - more than 1,000,000 open elements (or entries in the list of active formatting elements)
//     end the pass with EParserError "Elements nested too deeply (more than 1000000 open) on line
//     N": a bound for memory (110 MB at most, twice that from a <select> on), far above real pages;
//     the cost stays linear in the input at any depth below it;
//   - a document that a browser would not read as ASCII-compatible is refused with EParserError
//     naming its encoding, before anything is written: a UTF-16 byte order mark (or "<?xml" in
//     UTF-16), or a <meta charset> or <meta http-equiv=content-type content=...> within the first
//     1024 bytes (as the standard's prescan finds it) declaring ISO-2022-JP or an encoding the
//     standard maps to "replacement" (ISO-2022-KR, ISO-2022-CN, HZ-GB-2312). UTF-8 and every
//     ASCII-compatible encoding are read (a <meta> declaring UTF-16 means UTF-8 to a browser).
//     A later <meta> that the tree reads by the head's rules while the encoding is not certain
//     (no UTF-8 byte order mark, no earlier <meta> the tree read declared one) is refused the
//     same way on its line, after the output before it was written.
// What tsHTML guarantees: every start and end tag that the standard's tokenizer emits for a
// document in an ASCII-compatible encoding fires OnHTMLTag with every attribute it has, and
// nothing else is markup. A tag cut short by the end of the input, which the standard drops,
// fires no event and passes as it came. Where it knowingly differs from the standard:
// - The encoding is taken from the document alone: one that a transport (an HTTP header) says is
//   UTF-16 or ISO-2022-JP is read as ASCII all the same.
// - Values that the tree looks at (annotation-xml's encoding, input's type) are decoded only as
//   far as numeric character references go, not named ones.
// - Nothing is decoded or normalised: character references stay as written (the handler sees
//   "&amp;"), a 0 byte stays (the standard reads U+FFFD), CR and CR LF stay. Names are converted
//   as ConvertTagName and ConvertParamName say, not lower-cased; duplicate parameters are all
//   kept and reported (a browser keeps the first).
enum TTagSyntax : std::uint8_t { tsSimple = 0, tsHTML = 1 };

// A text of at most one character, held in place: a parameter's quote character. Assigning a
// longer text keeps its first character only.
class string1 {
public:
    constexpr string1() noexcept = default;
    constexpr string1(char C) noexcept : FChar(C), FLength(1) {}
    string1(const char* S) noexcept : string1(S ? std::string_view(S) : std::string_view()) {}
    string1(const std::string& S) noexcept : string1(std::string_view(S)) {}
    constexpr string1(std::string_view S) noexcept
        : FChar(S.empty() ? '\0' : S.front()), FLength(S.empty() ? 0 : 1) {}

    constexpr bool empty() const noexcept { return FLength == 0; }
    constexpr std::size_t size() const noexcept { return FLength; }
    constexpr std::size_t length() const noexcept { return FLength; }
    // The character; '\0' when empty.
    constexpr char front() const noexcept { return FChar; }
    constexpr operator std::string_view() const noexcept { return {&FChar, FLength}; }
    std::string str() const { return std::string(std::string_view(*this)); }

    friend constexpr bool operator==(const string1& A, const string1& B) noexcept {
        return std::string_view(A) == std::string_view(B);
    }

private:
    char FChar = '\0';
    std::uint8_t FLength = 0;
};

// One parameter of a tag: its name, its value without quotes, and the quote that opened the value
// (empty for a bare value or no value).
struct TParamsArrayItem {
    std::string Name;
    std::string Value;
    string1 Quote;
};

// Sets Item's value so that the rebuilt tag holds one parameter whose raw value, as the pass reads
// it back under either tag syntax, is Value with that parameter's one quote character written as
// an entity, whatever else Value holds. Inside a quoted item (Quote is a double quote or an
// apostrophe) every byte equal to that quote is written as &quot; or &#39;. A bare item (any other
// Quote) whose new value is empty or holds a byte of code 32 or less (the blanks of both syntaxes
// and the control bytes that a simple parameter loses at its ends), a quote, "=", "<", ">" or a
// backtick is given double quotes (and its double quotes become &quot;); otherwise it stays bare
// and reads back as Value exactly. Nothing else is encoded: values are raw HTML, and the pass
// never decodes entities when it reads one, so a handler that reads "&amp;" sees those five bytes.
// A browser does decode character references in the value ("&amp;" reads as "&", the quote's
// entity as the quote) and, as everywhere in HTML, reads a CR or CR LF as one LF: for it to read a
// plain text exactly, write the text's "&" as "&amp;" and a CR as "&#13;" before passing it. Under
// the simple tag syntax (the default) a ">" inside any value still ends the tag: that syntax has
// no way to hold one. Assigning Item.Value directly writes it unchanged.
void SetParamValue(TParamsArrayItem& Item, std::string_view Value);

// The parameters of one tag, shared by every holder: copies refer to one array, and writing an
// item's field through any of them changes it for all. Delete and Insert change that one array
// too, so every holder (the parser's, which rebuilds the tag from it, included) sees the new
// items and length. SetLength does not: it gives this holder a resized copy of its own, and the
// other holders keep the old array. So the idiom "move the later items down one, then
// SetLength(Length() - 1)" does not drop a parameter from the tag: the parser keeps its array at
// the old length with the moved items, and the last parameter is written twice. Use Delete.
class TParamsArray {
public:
    TParamsArray() noexcept = default;
    // A new array of Length empty items (a new shared array even when Length is 0).
    explicit TParamsArray(std::size_t Length);
    TParamsArray(const TParamsArray& Other) noexcept : FBlock(Other.FBlock) { Hold(FBlock); }
    TParamsArray(TParamsArray&& Other) noexcept : FBlock(std::exchange(Other.FBlock, nullptr)) {}
    TParamsArray& operator=(const TParamsArray& Other) noexcept {
        Hold(Other.FBlock);
        Release(std::exchange(FBlock, Other.FBlock));
        return *this;
    }
    TParamsArray& operator=(TParamsArray&& Other) noexcept {
        if (this != &Other)
            Release(std::exchange(FBlock, std::exchange(Other.FBlock, nullptr)));
        return *this;
    }
    ~TParamsArray() { Release(FBlock); }

    int Length() const noexcept { return FBlock ? static_cast<int>(FBlock->Length) : 0; }
    void SetLength(int NewLength);
    // Removes the item at Index (0..Length()-1) from the shared array; the later items move down
    // one. Raises std::out_of_range for any other index.
    void Delete(int Index);
    // Inserts a copy of Item at Index (0..Length(); Length() appends) into the shared array; the
    // items from Index on move up one. Raises std::out_of_range for any other index. An array
    // made by the default constructor shares nothing yet: Insert then gives it an array of its own.
    void Insert(int Index, const TParamsArrayItem& Item);

    // Unchecked, like an array index: Index must lie in 0..Length()-1.
    TParamsArrayItem& operator[](int Index) const noexcept {
        return FBlock->Items[static_cast<std::size_t>(Index)];
    }
    TParamsArrayItem* begin() const noexcept { return FBlock ? FBlock->Items : nullptr; }
    TParamsArrayItem* end() const noexcept {
        return FBlock ? FBlock->Items + FBlock->Length : nullptr;
    }

private:
    friend class THTMLParser;

    struct TOrigins;
    // One allocation holds the count of holders, the length and the items as made; an Insert
    // moves the items into Grown, which Items then points into.
    struct TBlock {
        std::atomic<std::size_t> Holders{1};
        std::size_t Length = 0;
        std::size_t Made = 0;
        TParamsArrayItem* Items = nullptr;
        std::vector<TParamsArrayItem> Grown;
        // Only for the pass's array while it keeps source: where the pass keeps which source item
        // each position came from, kept by Delete and Insert (the pass's own, parser/TagPass.h).
        TOrigins* Origins = nullptr;
    };
    // Raises std::length_error when Length items cannot be held in one block.
    static TBlock* NewBlock(std::size_t Length);
    // Fills the origins with the positions themselves before the first move of a tracked array.
    static void StartOrigins(TBlock& Block);
    // Inline, so that a program using the shared package needs no exported symbol for copies.
    static void Hold(TBlock* Block) noexcept {
        if (Block)
            Block->Holders.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(TBlock* Block) noexcept {
        if (!Block || Block->Holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        std::destroy_n(reinterpret_cast<TParamsArrayItem*>(Block + 1), Block->Made);
        Block->~TBlock();
        ::operator delete(Block);
    }

    TBlock* FBlock = nullptr;
};

// OnHTMLTag: Sender is the parser, TagName the converted name (read-only), TagParams the tag's
// parameters, shared with the parser, which rebuilds the tag from them after the call.
using THTMLTagEvent =
    std::function<void(vcl::TObject* Sender, const std::string& TagName, TParamsArray TagParams)>;

// Token kinds besides the single bytes 33..255 that stand for themselves.
constexpr char tokEnd = 0;    // end of the input
constexpr char tokSymbol = 1; // a word: a word-start byte and any word bytes

// The longest line, its line feed counted, that a pass accepts unless told otherwise.
constexpr std::int32_t DefaultMaxLineLength = 4095;

// Cuts a stream into tokens through one buffer and copies what it passes over to an optional
// output stream, byte for byte. The buffer starts at 4096 bytes (less when MaxLineLength needs
// less) and doubles, keeping what it holds, only when a line does not fit, up to MaxLineLength + 1
// bytes (the line and the sentinel after it). Blanks are the bytes 0 to 32; a word starts with
// ! - / _ or an ASCII letter and goes on with those and digits; every other byte is a token alone.
// Owns its buffer, neither stream. A refill that fails (a read error, a negative count from Read,
// a line too long) leaves the tokenizer unusable: Token() is tokEnd from then on, every later call
// that would read the buffer or the stream raises again (the failure's own class, its message
// saying that it is raised again; an exception not of the vcl::Exception family is raised again as
// it was) and touches nothing, and the destructor still gives the unread input back.
class TStreamParser : public vcl::TObject {
public:
    static constexpr std::size_t BufferSize = 4096;

    // Reads the first token; the blanks before it go to OutStream (which may be nullptr), written
    // through at once. Raises EParserError when the first line is longer than MaxLineLength, after
    // moving InStream back to where it stood, and vcl::Exception for a MaxLineLength below 1.
    TStreamParser(vcl::TStream& InStream, vcl::TStream* OutStream,
                  std::int32_t MaxLineLength = DefaultMaxLineLength);
    // Gives the buffered input not yet consumed back to the input stream (from the current token's
    // start on) and releases the buffer. A failing Seek is swallowed.
    ~TStreamParser() override;

    // The current token's kind: tokEnd, tokSymbol or the token's byte.
    char Token() const noexcept { return FToken; }
    // The current line, counted from 1 by line feeds passed. Lines are counted in 64 bits, so no
    // input overflows the count; past INT32_MAX this returns INT32_MAX (an EParserError's Line()
    // and message give the true line).
    std::int32_t Line() const noexcept;
    // The longest line, its line feed counted, that this tokenizer accepts.
    std::int32_t MaxLineLength() const noexcept { return FMaxLineLength; }

    // The current token's text; empty at tokEnd.
    std::string TokenString() const;
    // Writes the current token's text to the output.
    void CopyTokenToOutput();
    // SkipToNextToken(CopyBlanks, false).
    char SkipToken(bool CopyBlanks);
    // Passes the blanks after the current token (copying them when CopyBlanks), reads the next
    // token and makes it current (copying it when CopyToken); returns its kind.
    char SkipToNextToken(bool CopyBlanks, bool CopyToken);
    // CopySkipToToken(Target, false).
    std::string SkipToToken(char Target);
    // Moves to the first token after the current one whose kind is Target, or to the end; returns
    // the exact text passed over. With CopyOut also writes that text and the Target token. Does
    // nothing when the current token already is Target or tokEnd.
    std::string CopySkipToToken(char Target, bool CopyOut);
    // The same, into Text (replacing its content and reusing its capacity).
    void CopySkipToToken(char Target, bool CopyOut, std::string& Text);
    // Copies the current token and everything after it up to the first token whose kind is Target
    // to the output, and makes that token (or tokEnd) current without writing it. The same as
    // "while (Token() != Target && Token() != tokEnd) { CopyTokenToOutput(); SkipToken(true); }".
    void CopyToToken(char Target);
    // Passes the blanks from the scan position on, copying them when CopyBlanks. Reads no token.
    void SkipBlanks(bool CopyBlanks);
    // Writes the buffer bytes from From up to the scan position to the output, if there is one.
    void UpdateOutStream(const char* From);
    // The refill: keeps the bytes not yet passed over, reads until the buffer is full or the
    // stream has no more, and plants the sentinel after the last whole line. A full buffer without
    // a whole line grows when MaxLineLength allows, and raises "Line too long" otherwise.
    void ReadBuffer();
    // ErrorStr(Msg).
    [[noreturn]] void Error(const std::string& Msg);
    // Raises EParserError with Msg and the current line.
    [[noreturn]] void ErrorStr(const std::string& Msg);

private:
    // The line, counted in 64 bits.
    std::int64_t CurrentLine() const noexcept;
    // Passes bytes up to the next Target byte (current token kept) or the end of the input, which
    // becomes the current token; the text passed is written when CopyOut.
    void ScanToByteToken(char Target, bool CopyOut, const char* OutFrom);

    void GiveBackInput() noexcept;
    // Raises the failure of an earlier refill again when there was one; the entry check of every
    // call that would read. __builtin_expect, as [[unlikely]] would say it, since the header is
    // C++17.
    void CheckSound() const {
        if (__builtin_expect(static_cast<bool>(FFailure), false))
            RaiseAgain();
    }
    [[noreturn]] void RaiseAgain() const;
    // The refill proper, without the bookkeeping of a failure.
    void Refill();
    // Doubles the buffer (up to MaxLineLength + 1 bytes), keeping the bytes it holds.
    void GrowBuffer();
    // SkipBlanks that also appends the blanks passed to Collect (unless nullptr).
    void PassBlanks(bool CopyBlanks, std::string* Collect);
    // Passes bytes up to the first Target byte or the end of the input, counting lines, writing
    // (CopyOut) and collecting (Collect, unless nullptr) the text passed; Target must be a byte
    // that never continues a word.
    void ScanToByte(char Target, bool CopyOut, std::string* Collect, const char* OutFrom = nullptr);

    vcl::TStream* FInStream;
    vcl::TStream* FOutStream;
    std::unique_ptr<char[]> FBuffer;
    char* FDataEnd = nullptr;
    char* FBufferLimit = nullptr;
    char* FScanPos = nullptr;
    char* FTextEnd = nullptr;
    char* FTokenStart = nullptr;
    // NOTE: line feeds are counted lazily, a buffer at a time: FLine holds those before
    // FLineFrom, and CurrentLine() adds those from there to the scan position.
    std::int64_t FLine = 1;
    const char* FLineFrom = nullptr;
    // The failure that a refill raised; null while the tokenizer is sound.
    std::exception_ptr FFailure;
    std::int32_t FMaxLineLength;
    char FSavedChar = '\0';
    char FToken = tokEnd;
};

// The HTML rewriting component. Keeps no state of a pass: every call is one complete pass, and a
// handler may start another pass on the same component. Catches no exception, and frees everything
// the call made on the way out. A pass lets through exactly these:
// - the vcl::Exception family: EParserError from the tokenizer; EFOpenError, EReadError,
//   EWriteError and EStreamError from the streams;
// - std::bad_alloc: an endless input or a gigantic tag can outgrow memory (a result returned as a
//   string is held in memory whole; a line may need a buffer up to MaxLineLength);
// - whatever the OnHTMLTag handler throws, unchanged.
// So catch std::exception beside vcl::Exception, and whatever else the handler may throw.
class THTMLParser : public vcl::TComponent {
public:
    // ConvertTagName starts as toUpperCase, ConvertParamName as toLowerCase, TagSyntax as
    // tsSimple, KeepSource as false, MaxTagLength as 0, Scripting as true, OnHTMLTag unassigned.
    explicit THTMLParser(vcl::TComponent* AOwner = nullptr);

    // Rewrites the named file. Raises vcl::EFOpenError when it cannot be opened.
    std::string ParseFile(const std::string& FileName);
    // Rewrites Stream from its position to its end. The stream stays the caller's; afterwards it
    // stands where the tokenizer gave it back (the end, after a complete pass).
    std::string ParseStream(vcl::TStream& Stream);
    // The same pass, writing the rewritten document to Output as it goes (from Output's position
    // on, in blocks of 64 KiB): memory stays bounded by the pass's input buffer, the largest tag
    // and that block, whatever the document's size. Output stays the caller's and is not flushed or
    // closed. On a failure the exception reaches the caller after everything the pass produced
    // before it has been written (unless writing is what failed): Output then holds a partial
    // document, and what that means is the caller's to decide.
    void ParseStream(vcl::TStream& Input, vcl::TStream& Output);
    // The same two over the standard streams. Stream is read from its position to its end, where
    // it is left with eof() set (failbit cleared); afterwards it stands where the tokenizer gave
    // it back, when it can seek. A read that sets badbit (or failbit before the end) raises
    // vcl::EReadError, a write that fails vcl::EWriteError; a stream whose exceptions() ask for
    // them raises std::ios_base::failure itself. Output is neither flushed nor closed.
    std::string ParseStream(std::istream& Stream);
    void ParseStream(std::istream& Input, std::ostream& Output);
    // Rewrites Text, read in place: it must not change while the call runs.
    std::string ParseString(const std::string& Text);

    // Converts TagName in place, fires OnHTMLTag with the items split from Params, and sets
    // TagText to the rebuilt tag.
    void DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText);

    // The stored handler itself (empty when none is assigned): calling it through this reference
    // advances the same state that the pass advances. The reference stays valid until OnHTMLTag
    // is set while the handler is running; then it refers to the running one until its call ends.
    const THTMLTagEvent& OnHTMLTag() const noexcept { return *FOnHTMLTag; }
    // Takes the handler over. A handler may call this while it runs (to replace or clear itself):
    // it then finishes its call intact, and later tags see the new setting.
    void SetOnHTMLTag(THTMLTagEvent Value);
    // OnTag: fired for every tag that fires OnHTMLTag, before it, with a THTMLTag whose views into
    // the pass's data are valid during the call and whose edits change what is written (by the
    // KeepSource rules when it is on, by the rebuild when it is off). OnHTMLTag, when assigned
    // too, is given the items as OnTag left them; when only OnTag is, a tag costs no
    // TParamsArray and no string of its own. Held and replaced as OnHTMLTag is (HTMLTag.cpp). The
    // public DoTagEvent has no source to show and fires OnHTMLTag alone.
    const TTagEvent& OnTag() const noexcept { return *FOnTag; }
    void SetOnTag(TTagEvent Value);
    TConvertTo ConvertTagName() const noexcept { return FConvertTagName; }
    void SetConvertTagName(TConvertTo Value) noexcept { FConvertTagName = Value; }
    TConvertTo ConvertParamName() const noexcept { return FConvertParamName; }
    void SetConvertParamName(TConvertTo Value) noexcept { FConvertParamName = Value; }
    // The longest line, its line feed counted, that a pass accepts; DefaultMaxLineLength (4095)
    // when the component is created. Raises vcl::Exception naming the value when Value < 1.
    std::int32_t MaxLineLength() const noexcept { return FMaxLineLength; }
    void SetMaxLineLength(std::int32_t Value);
    TTagSyntax TagSyntax() const noexcept { return FTagSyntax; }
    void SetTagSyntax(TTagSyntax Value) noexcept { FTagSyntax = Value; }
    // Whether a pass keeps the source bytes of what the handler did not change (read once at the
    // start of each pass; false when the component is created, which rebuilds every tag as
    // "<NAME a=\"1\" b>"). With it on:
    // - a tag whose items the handler left as it was given them (the same count, every Name, Value
    //   and Quote equal), or any tag when no handler is assigned, is written as its source bytes,
    //   from its "<" to its ">";
    // - in a changed tag only the changed items' bytes change: a new Value of an item that had a
    //   value, its Name and Quote kept, replaces the value's bytes (inside its quotes, or the bare
    //   value; a bare value made empty drops its "=" too, so that the next item cannot become its
    //   value); an item whose Name or Quote changed, or that gets a value where it had none, has
    //   its source bytes (name to closing quote) replaced by its rebuilt form; an item removed by
    //   Delete goes with the blanks before it; an item added by Insert is written as a space and
    //   its rebuilt form right after the item before it (after the tag name when it goes first);
    //   where the bytes left between two items no longer keep them apart, a blank or empty quotes
    //   go in, so that the tag reads back, under tsHTML, with the items left;
    // - the tag name keeps its source bytes (ConvertTagName changes only what the handler sees).
    // Items are matched to their source by origin, not position: Delete and Insert on the pass's
    // array keep track of where each item came from. The public DoTagEvent has no source and
    // rebuilds as always.
    bool KeepSource() const noexcept { return FKeepSource; }
    void SetKeepSource(bool Value) noexcept { FKeepSource = Value; }
    // The longest tag, in bytes from its "<" to its ">", that a pass accepts; 0 (when the
    // component is created) for no limit. A longer tag ends the pass with EParserError ("Tag too
    // long on line N", N the line of its "<") before the handler sees it, so the memory a tag
    // takes stays bounded. Raises vcl::Exception naming the value when Value < 0.
    std::int32_t MaxTagLength() const noexcept { return FMaxTagLength; }
    void SetMaxTagLength(std::int32_t Value);
    // Whether tsHTML reads the page as a browser that runs scripts does (read once at the start
    // of each pass; true when the component is created): <noscript> content is then raw text,
    // copied without events. Off, it is markup, as a browser with scripts off and most crawlers
    // read it: its tags fire events, and the element takes part in the tree's rules. tsSimple
    // ignores it. Neither reading is safe for a reader of the other kind (docs/SECURITY.md).
    bool Scripting() const noexcept { return FScripting; }
    void SetScripting(bool Value) noexcept { FScripting = Value; }

private:
    friend class THTMLRewriter; // runs a pass over its chunks (HTMLRewriter.h)
    // The document pass, with everything it keeps for a tag (the pass's own, parser/TagPass.h).
    class TPass;

    // NOTE: shared ownership, never null. A pass calls the stored handler itself, so a handler with
    // state keeps it and costs no copy per tag; the pass holds a second reference (taken up again
    // at the next tag when the setting changed), so a handler that replaces or clears OnHTMLTag
    // while it runs stays alive until its call returns.
    std::shared_ptr<THTMLTagEvent> FOnHTMLTag;
    TConvertTo FConvertTagName;
    TConvertTo FConvertParamName;
    std::int32_t FMaxLineLength = DefaultMaxLineLength;
    std::int32_t FMaxTagLength = 0;
    TTagSyntax FTagSyntax = tsSimple;
    bool FKeepSource = false;
    bool FScripting = true;
    // Held as FOnHTMLTag is.
    std::shared_ptr<TTagEvent> FOnTag = std::make_shared<TTagEvent>();
};

} // namespace HTMLParser
