// The scanners of the tsHTML tag syntax: markup read as the HTML standard's tokenizer reads it.
// Private to unit HTMLParser: the document pass drives them over the tokenizer's buffer.
//
// What is modelled, from the standard's tokenizer states:
// - data: a "<" opens markup only when followed by an ASCII letter (a start tag), by "/" and a
//   letter (an end tag), by "!" (a comment when "!--" follows, else a bogus comment such as
//   <!DOCTYPE ...> or <![CDATA[...]]>), by "?" or by "/" and anything else (bogus comments).
//   Every other "<" is text.
// - tag name, before/after attribute name, attribute name, before attribute value, the three
//   attribute value states, after attribute value (quoted) and self-closing start tag, exactly as
//   the standard moves between them; the blanks are TAB, LF, FF, CR and space.
// - comment start, comment start dash, comment, comment end dash, comment end and comment end
//   bang: a comment ends at "-->" or "--!>", and "<!-->" and "<!--->" end at once.
// - bogus comment: ends at the first ">".
// - RCDATA and RAWTEXT: the text runs to "</", the element's name in any case, then a blank, "/"
//   or ">"; PLAINTEXT to the end.
// - script data, script data escaped and double escaped with their less-than, dash and end tag
//   states (TScriptScanner).
// - CDATA section, where the tree allows one (TTreeFeedback::CDataAllowed): up to "]]>".
// Which of them follows a start tag is the tree construction's decision (TreeFeedback.h).
//
// What the pass guarantees, and every place where it knowingly differs from the standard, is
// stated with TTagSyntax in HTMLParser.h.
#pragma once

#include "HTMLParser.h"
#include "ParserInternal.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser::tshtml {

// What a "<" opens.
enum class TMarkup : std::uint8_t {
    Text,     // a "<" that stays text
    StartTag, // "<" and a letter
    EndTag,   // "</" and a letter
    Comment,  // "<!--"
    Bogus,    // "<!" otherwise, "<?", "</" and anything but a letter: runs to the first ">"
    NeedMore, // the bytes that decide lie beyond the end of what is held
};

// What the "<" at Lt opens, from the bytes after it up to Last. NeedMore when they run out before
// the answer is known; at the end of the input the caller reads that as Text.
TMarkup Classify(const char* Lt, const char* Last) noexcept;

// Where the raw text that began at First ends: the "<" of the first "</Name" (Name in lower case,
// the text's ASCII case ignored)
// followed by a blank, "/" or ">", searched up to Last. Returns Last when there is none. When a
// "<" near Last may start the end tag but the bytes that decide lie beyond Last, returns that
// "<" and sets NeedMore (at the end of the input the caller takes the rest as text).
const char* FindRawTextEnd(const char* First, const char* Last, std::string_view Name,
                           bool& NeedMore) noexcept;

// The end of a script's text, found across any number of pieces as the script data states and
// their escaped and double-escaped states find it: "<!--" escapes, "<script" + a blank, "/" or
// ">" inside that escape double-escapes (so a "</script>" there does not end the script), and
// "-->" ends the escape. Start() after the start tag.
class TScriptScanner {
public:
    void Start() noexcept { FState = ssData; }
    // Passes the script's bytes from First up to Last. Returns the "<" of the end tag that ends
    // the script (Found), or else the position to go on from with more text: Last, or a "<" that
    // may begin the end tag but whose deciding bytes lie beyond Last (the scanner then reads
    // from that "<" again; at the end of the input the caller takes the rest as text).
    const char* Feed(const char* First, const char* Last, bool& Found) noexcept;

private:
    enum TState : std::uint8_t {
        ssData,
        ssLess,
        ssEndOpen,
        ssEndName,
        ssEscapeStart,
        ssEscapeStartDash,
        ssEscaped,
        ssEscapedDash,
        ssEscapedDashDash,
        ssEscapedLess,
        ssEscapedEndOpen,
        ssEscapedEndName,
        ssDoubleStart,
        ssDouble,
        ssDoubleDash,
        ssDoubleDashDash,
        ssDoubleLess,
        ssDoubleEnd,
    };
    TState FState = ssData;
    // The letters of a name compared with "script" so far; 7 once they differ.
    std::uint8_t FMatched = 0;
};

// What "<!" followed by "[CDATA[" is, where the tree allows CDATA sections: the bytes after the
// "<" at Lt, up to Last. Returns 1 for a CDATA section, 0 for anything else, -1 when the bytes
// that decide lie beyond Last.
int ClassifyCData(const char* Lt, const char* Last) noexcept;

// The end of a CDATA section, "]]>", found across any number of pieces. Start() after
// "<![CDATA[".
class TCDataScanner {
public:
    void Start() noexcept { FBrackets = 0; }
    // The position after the "]]>", or nullptr when the section goes on beyond Last.
    const char* Feed(const char* First, const char* Last) noexcept;

private:
    int FBrackets = 0;
};

// The end of a comment, found across any number of pieces. Start() after "<!--".
class TCommentScanner {
public:
    void Start() noexcept { FState = csStart; }
    // Passes the comment's bytes from First up to Last; returns the position after the ">" that
    // ends the comment, or nullptr when it goes on beyond Last.
    const char* Feed(const char* First, const char* Last) noexcept;

private:
    enum TState : std::uint8_t { csStart, csStartDash, csText, csEndDash, csEnd, csEndBang };
    TState FState = csStart;
};

// A start or end tag, read across any number of pieces into its name and the outline of its
// parameters: where each lies in the tag's source, offsets from its "<" (a caller that holds the
// source reads the items there).
class TTagScanner {
public:
    explicit TTagScanner(TTagOutline& Outline) noexcept : FOutline(Outline) {}
    // Begins a tag whose name starts with the byte at the position the first Feed gets. An end
    // tag's name keeps its leading "/", which this puts there.
    void Start(bool EndTag) {
        FState = tsName;
        FName.clear();
        if (EndTag)
            FName.push_back('/');
        FOutline.Clear();
        FOffset = EndTag ? 2 : 1;
    }
    // Whether the bytes from First up to Last keep the tag within TTagOutline::MaxLength; the
    // caller refuses a tag for which they do not, before it feeds them.
    bool Fits(const char* First, const char* Last) const noexcept {
        return static_cast<std::size_t>(Last - First) <= TTagOutline::MaxLength - FOffset;
    }
    // Reads the tag's bytes from First up to Last. Returns the position after the ">" that ends
    // the tag, or nullptr when the tag goes on beyond Last.
    const char* Feed(const char* First, const char* Last) {
        FPieceFirst = First;
        const char* End = FeedPiece(First, Last);
        FOffset += static_cast<std::size_t>((End ? End : Last) - First);
        return End;
    }

    std::string& Name() noexcept { return FName; }
    // The parameters read so far.
    std::size_t Count() const noexcept { return FOutline.Count(); }

private:
    enum TState : std::uint8_t {
        tsName,
        tsBeforeAttrName,
        tsAttrName,
        tsAfterAttrName,
        tsBeforeAttrValue,
        tsValueDouble,
        tsValueSingle,
        tsValueUnquoted,
        tsAfterValueQuoted,
        tsSelfClosing,
    };
    const char* FeedPiece(const char* First, const char* Last);
    // The offset from the tag's "<" of P, a position in the current piece (Fits keeps it within
    // 32 bits).
    std::uint32_t Offset(const char* P) const noexcept {
        return static_cast<std::uint32_t>(FOffset + static_cast<std::size_t>(P - FPieceFirst));
    }
    // A new item whose first byte is at P.
    void NewItem(const char* P);
    // A "/" item, the "/" just before P.
    void AddSlash(const char* P);
    TItemSource& LastSpan() noexcept { return *FLast; }

    TState FState = tsName;
    std::string FName;
    TTagOutline& FOutline;
    TItemSource* FLast = nullptr;
    const char* FPieceFirst = nullptr;
    // Bytes of the tag before the current piece.
    std::size_t FOffset = 0;
};

} // namespace HTMLParser::tshtml
