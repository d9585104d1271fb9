#include "TagSyntaxHTML.h"
#include "Ascii.h"

#include "EncodingCheck.h"
#include "ParserInternal.h"
#include "Scan.h"
#include "TagPass.h"
#include "TreeFeedback.h"
#include "Window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace HTMLParser::tshtml {

namespace {

// ---- Character classes of the HTML tokenizer --------------------------------------------------

enum : std::uint8_t {
    hcBlank = 1 << 0,     // TAB, LF, FF, CR, space: separate attributes
    hcLetter = 1 << 1,    // A..Z a..z: may start a tag name
    hcNameStop = 1 << 2,  // a blank, "/" or ">": ends a tag name
    hcAttrStop = 1 << 3,  // a blank, "/", ">" or "=": ends an attribute name
    hcValueStop = 1 << 4, // a blank or ">": ends an unquoted value
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> Classes{};
    for (unsigned char C : {'\t', '\n', '\f', '\r', ' '})
        Classes[C] |= hcBlank | hcNameStop | hcAttrStop | hcValueStop;
    for (int C = 'A'; C <= 'Z'; ++C)
        Classes[C] |= hcLetter;
    for (int C = 'a'; C <= 'z'; ++C)
        Classes[C] |= hcLetter;
    Classes['/'] |= hcNameStop | hcAttrStop;
    Classes['>'] |= hcNameStop | hcAttrStop | hcValueStop;
    Classes['='] |= hcAttrStop;
    return Classes;
}

constexpr std::array<std::uint8_t, 256> Classes = MakeClasses();

inline bool Is(char C, std::uint8_t Class) noexcept {
    return Classes[static_cast<unsigned char>(C)] & Class;
}

using detail::Lower;

} // namespace

inline TMarkup Classify(const char* Lt, const char* Last) noexcept {
    const char* P = Lt + 1;
    if (P >= Last)
        return TMarkup::NeedMore;
    switch (*P) {
    case '/':
        if (P + 1 >= Last)
            return TMarkup::NeedMore;
        return Is(P[1], hcLetter) ? TMarkup::EndTag : TMarkup::Bogus;
    case '!':
        for (int I = 1; I <= 2; ++I) {
            if (P + I >= Last)
                return TMarkup::NeedMore;
            if (P[I] != '-')
                return TMarkup::Bogus;
        }
        return TMarkup::Comment;
    case '?':
        return TMarkup::Bogus;
    default:
        return Is(*P, hcLetter) ? TMarkup::StartTag : TMarkup::Text;
    }
}

const char* FindRawTextEnd(const char* First, const char* Last, std::string_view Name,
                           bool& NeedMore) noexcept {
    NeedMore = false;
    const char* P = First;
    while (P < Last) {
        const char* Lt =
            static_cast<const char*>(std::memchr(P, '<', static_cast<std::size_t>(Last - P)));
        if (!Lt)
            return Last;
        // "</", the name, one more byte.
        const std::size_t Needed = 2 + Name.size() + 1;
        if (static_cast<std::size_t>(Last - Lt) < Needed) {
            // Decide with what is there: only a prefix that still matches needs more bytes.
            const std::size_t Have = static_cast<std::size_t>(Last - Lt);
            bool Prefix = Have < 2 || Lt[1] == '/';
            for (std::size_t I = 2; Prefix && I < Have; ++I)
                Prefix = Lower(Lt[I]) == Name[I - 2];
            if (Prefix) {
                NeedMore = true;
                return Lt;
            }
            return Last;
        }
        bool Match = Lt[1] == '/';
        for (std::size_t I = 0; Match && I < Name.size(); ++I)
            Match = Lower(Lt[2 + I]) == Name[I];
        if (Match && Is(Lt[2 + Name.size()], hcNameStop))
            return Lt;
        P = Lt + 1;
    }
    return Last;
}

// ---- Script data ------------------------------------------------------------------------------

const char* TScriptScanner::Feed(const char* First, const char* Last, bool& Found) noexcept {
    Found = false;
    const char* Lt = First; // the "<" of the end tag being read, if any
    const char* P = First;
    // Letters that go on matching "script"; FMatched is 7 once they differ. A name that differs
    // is left at once: its further letters mean nothing in the state it returns to.
    auto Match = [this](char C) {
        FMatched = FMatched < 6 && Lower(C) == "script"[FMatched] ? FMatched + 1 : 7;
    };
    while (P < Last) {
        const char C = *P;
        switch (FState) {
        case ssData: {
            const char* Next =
                static_cast<const char*>(std::memchr(P, '<', static_cast<std::size_t>(Last - P)));
            if (!Next)
                return Last;
            Lt = Next;
            P = Next + 1;
            FState = ssLess;
            break;
        }
        case ssLess:
            if (C == '/' || C == '!') {
                FState = C == '/' ? ssEndOpen : ssEscapeStart;
                ++P;
            } else {
                FState = ssData;
            }
            break;
        case ssEndOpen:
        case ssEscapedEndOpen:
            FMatched = 0;
            FState = !Is(C, hcLetter)      ? (FState == ssEndOpen ? ssData : ssEscaped)
                     : FState == ssEndOpen ? ssEndName
                                           : ssEscapedEndName;
            break;
        case ssEndName:
        case ssEscapedEndName: {
            const TState Back = FState == ssEndName ? ssData : ssEscaped;
            if (Is(C, hcLetter)) {
                Match(C);
                ++P;
                if (FMatched == 7)
                    FState = Back;
            } else if (FMatched == 6 && Is(C, hcNameStop)) {
                Found = true;
                FState = ssData;
                return Lt;
            } else {
                FState = Back;
            }
            break;
        }
        case ssEscapeStart:
        case ssEscapeStartDash:
            if (C == '-') {
                FState = FState == ssEscapeStart ? ssEscapeStartDash : ssEscapedDashDash;
                ++P;
            } else {
                FState = ssData;
            }
            break;
        case ssEscaped:
        case ssDouble:
            while (P < Last && *P != '-' && *P != '<')
                ++P;
            if (P == Last)
                return Last;
            if (*P == '<')
                Lt = P;
            FState = FState == ssEscaped ? (*P == '-' ? ssEscapedDash : ssEscapedLess)
                                         : (*P == '-' ? ssDoubleDash : ssDoubleLess);
            ++P;
            break;
        case ssEscapedDash:
        case ssEscapedDashDash:
            if (C == '<') {
                Lt = P;
                FState = ssEscapedLess;
            } else if (C == '-') {
                FState = ssEscapedDashDash;
            } else {
                FState = C == '>' && FState == ssEscapedDashDash ? ssData : ssEscaped;
            }
            ++P;
            break;
        case ssDoubleDash:
        case ssDoubleDashDash:
            if (C == '<') {
                FState = ssDoubleLess;
            } else if (C == '-') {
                FState = ssDoubleDashDash;
            } else {
                FState = C == '>' && FState == ssDoubleDashDash ? ssData : ssDouble;
            }
            ++P;
            break;
        case ssEscapedLess:
            if (C == '/') {
                FState = ssEscapedEndOpen;
                ++P;
            } else if (Is(C, hcLetter)) {
                FMatched = 0;
                FState = ssDoubleStart;
            } else {
                FState = ssEscaped;
            }
            break;
        case ssDoubleLess:
            if (C == '/') {
                FMatched = 0;
                FState = ssDoubleEnd;
                ++P;
            } else {
                FState = ssDouble;
            }
            break;
        case ssDoubleStart:
        case ssDoubleEnd: {
            // "script" and a blank, "/" or ">" switch between escaped and double escaped.
            const TState Stay = FState == ssDoubleStart ? ssEscaped : ssDouble;
            const TState Switch = FState == ssDoubleStart ? ssDouble : ssEscaped;
            if (Is(C, hcNameStop)) {
                FState = FMatched == 6 ? Switch : Stay;
                ++P;
            } else if (Is(C, hcLetter)) {
                Match(C);
                ++P;
                if (FMatched == 7)
                    FState = Stay;
            } else {
                FState = Stay;
            }
            break;
        }
        }
    }
    // The text ended inside what may be the end tag: it is read again from its "<".
    switch (FState) {
    case ssLess:
    case ssEndOpen:
    case ssEndName:
        FState = ssData;
        return Lt;
    case ssEscapedLess:
    case ssEscapedEndOpen:
    case ssEscapedEndName:
        FState = ssEscaped;
        return Lt;
    default:
        return Last;
    }
}

// ---- CDATA sections ---------------------------------------------------------------------------

int ClassifyCData(const char* Lt, const char* Last) noexcept {
    constexpr std::string_view Open = "<![CDATA[";
    for (std::size_t I = 1; I < Open.size(); ++I) {
        if (Lt + I >= Last)
            return -1;
        if (Lt[I] != Open[I])
            return 0;
    }
    return 1;
}

const char* TCDataScanner::Feed(const char* First, const char* Last) noexcept {
    for (const char* P = First; P < Last; ++P) {
        if (FBrackets == 0) {
            P = static_cast<const char*>(std::memchr(P, ']', static_cast<std::size_t>(Last - P)));
            if (!P)
                return nullptr;
        }
        if (*P == ']')
            FBrackets = FBrackets < 2 ? FBrackets + 1 : 2;
        else if (*P == '>' && FBrackets == 2)
            return P + 1;
        else
            FBrackets = 0;
    }
    return nullptr;
}

// ---- Comments ---------------------------------------------------------------------------------

const char* TCommentScanner::Feed(const char* First, const char* Last) noexcept {
    const char* P = First;
    while (P < Last) {
        const char C = *P++;
        switch (FState) {
        case csStart:
        case csStartDash:
            // "<!-->" and "<!--->" end at once; "<!---" + "-" is the end marks' first dashes.
            if (C == '>')
                return P;
            FState = C != '-' ? csText : FState == csStart ? csStartDash : csEnd;
            break;
        case csText:
            if (C == '-') {
                FState = csEndDash;
            } else {
                // The comment's text up to its next "-" is passed in one search.
                const char* Dash = static_cast<const char*>(
                    std::memchr(P, '-', static_cast<std::size_t>(Last - P)));
                if (!Dash)
                    return nullptr;
                P = Dash + 1;
                FState = csEndDash;
            }
            break;
        case csEndDash:
            FState = C == '-' ? csEnd : csText;
            break;
        case csEnd:
            if (C == '>')
                return P;
            FState = C == '!' ? csEndBang : C == '-' ? csEnd : csText;
            break;
        case csEndBang:
            if (C == '>')
                return P;
            FState = C == '-' ? csEndDash : csText;
            break;
        }
    }
    return nullptr;
}

// ---- Tags -------------------------------------------------------------------------------------

inline void TTagScanner::NewItem(const char* P) {
    TItemSource& Where = FOutline.Add();
    FLast = &Where;
    // Until more is read the item is its first byte's empty name.
    const std::uint32_t At = Offset(P);
    Where.Start = Where.NameStart = Where.NameEnd = Where.ValueStart = Where.ValueEnd = Where.End =
        At;
}

inline void TTagScanner::AddSlash(const char* P) {
    TItemSource& Where = FOutline.Add();
    FLast = &Where;
    const std::uint32_t At = Offset(P);
    Where.Start = Where.NameStart = At - 1;
    Where.NameEnd = Where.ValueStart = Where.ValueEnd = Where.End = At;
}

const char* TTagScanner::FeedPiece(const char* First, const char* Last) {
    // NOTE: the states are labels, entered once per piece by the state the last piece ended in
    // and then followed by jumps, so that a tag read in one piece (nearly every tag) costs no
    // dispatch per state; each label's state is saved only where the piece runs out.
    using detail::scan::FindByte;
    using detail::scan::FindStop;
    using detail::scan::StopSet;
    using detail::scan::TStopSet;
    static constexpr TStopSet NameStops = StopSet('/', '>');
    static constexpr TStopSet AttrStops = StopSet('/', '>', '=');
    static constexpr TStopSet ValueStops = StopSet('>');
    const char* P = First;
    const char* Stop;
    char C;
    switch (FState) {
    case tsName:
        goto Name;
    case tsBeforeAttrName:
        goto BeforeAttrName;
    case tsAttrName:
        goto AttrName;
    case tsAfterAttrName:
        goto AfterAttrName;
    case tsBeforeAttrValue:
        goto BeforeAttrValue;
    case tsValueDouble:
    case tsValueSingle:
        goto ValueQuoted;
    case tsValueUnquoted:
        goto ValueUnquoted;
    case tsAfterValueQuoted:
        goto AfterValueQuoted;
    case tsSelfClosing:
        goto SelfClosing;
    }
Name:
    Stop = FindStop(P, Last, NameStops);
    FName.append(P, Stop);
    P = Stop;
    if (P == Last) {
        FState = tsName;
        return nullptr;
    }
    C = *P++;
    if (C == '>')
        return P;
    if (C == '/')
        goto Slash;
    goto BeforeAttrName;
AfterAttrName:
    P = detail::scan::SkipBlanks(P, Last);
    if (P == Last) {
        FState = tsAfterAttrName;
        return nullptr;
    }
    if (*P == '=') {
        ++P;
        goto BeforeAttrValue;
    }
    goto AttrStart;
BeforeAttrName:
    P = detail::scan::SkipBlanks(P, Last);
    if (P == Last) {
        FState = tsBeforeAttrName;
        return nullptr;
    }
AttrStart:
    // From after a name, no "=" comes here.
    C = *P;
    if (C == '>')
        return P + 1;
    if (C == '/') {
        ++P;
        goto Slash;
    }
    NewItem(P);
    // A "=" that starts a name belongs to it.
    if (C == '=')
        ++P;
AttrName:
    P = FindStop(P, Last, AttrStops);
    if (P == Last) {
        FState = tsAttrName;
        return nullptr;
    }
    {
        // Until a value comes, the item ends with its name.
        TItemSource& Where = LastSpan();
        Where.NameEnd = Where.ValueStart = Where.ValueEnd = Where.End = Offset(P);
    }
    if (*P != '=')
        goto AfterAttrName;
    ++P;
BeforeAttrValue:
    P = detail::scan::SkipBlanks(P, Last);
    if (P == Last) {
        FState = tsBeforeAttrValue;
        return nullptr;
    }
    C = *P;
    {
        // Past the "=" (and the name's end): the value's place says it has one.
        TItemSource& Where = LastSpan();
        Where.ValueStart = Where.ValueEnd = Where.End = Offset(P);
    }
    if (C == '>')
        return P + 1; // a missing value is an empty one
    if (C == '"' || C == '\'') {
        ++P;
        // After the quote, which the byte before the value then says.
        LastSpan().ValueStart = Offset(P);
        FState = C == '"' ? tsValueDouble : tsValueSingle;
        goto ValueQuoted;
    }
ValueUnquoted:
    P = FindStop(P, Last, ValueStops);
    if (P == Last) {
        FState = tsValueUnquoted;
        return nullptr;
    }
    LastSpan().ValueEnd = LastSpan().End = Offset(P);
    if (*P++ == '>')
        return P;
    goto BeforeAttrName;
ValueQuoted:
    // FState says which quote closes the value.
    Stop = FindByte(P, Last, FState == tsValueDouble ? '"' : '\'');
    if (Stop == Last)
        return nullptr;
    P = Stop + 1;
    LastSpan().ValueEnd = Offset(Stop);
    LastSpan().End = Offset(P);
AfterValueQuoted:
    if (P == Last) {
        FState = tsAfterValueQuoted;
        return nullptr;
    }
    C = *P;
    if (C == '>')
        return P + 1;
    if (C == '/') {
        ++P;
        goto Slash;
    }
    // A blank is passed here; anything else starts the next attribute at once.
    if (Is(C, hcBlank))
        ++P;
    goto BeforeAttrName;
Slash:
    AddSlash(P);
SelfClosing:
    if (P == Last) {
        FState = tsSelfClosing;
        return nullptr;
    }
    if (*P == '>')
        return P + 1;
    goto BeforeAttrName;
}

} // namespace HTMLParser::tshtml

// ---- The pass ---------------------------------------------------------------------------------

namespace HTMLParser {

using namespace tshtml;

namespace {

// Where a search over the held text stopped: at what it looked for (Found), or at the first byte
// it needs to see again with more text behind it (usually the end of the text).
struct TStop {
    const char* At;
    bool Found;
};

} // namespace

void THTMLParser::TPass::HTMLSyntax(detail::TWindow& Parser) {
    detail::TOutputWriter& Output = FOutput;
    TTagScanner Tag(Spans);
    TCommentScanner Comment;
    TScriptScanner Script;
    TCDataScanner CData;
    TTree Tree([&Parser](const std::string& Message) { Parser.ErrorStr(Message); },
               FOwner.FScripting);
    // NOTE: the window's first text holds the document's first bytes (up to what the buffer
    // holds): a document a browser would not read as ASCII-compatible is refused before a byte
    // of it is written.
    {
        const std::string_view Head = Parser.Head(EncodingHeadSize);
        if (const std::string_view Refused = RefusedEncoding(Head); !Refused.empty()) {
            Output.Discard();
            // Named on the line of the document's first token, after the blanks before it.
            const char* First = Parser.ScanPos();
            while (First < Parser.TextEnd() && static_cast<unsigned char>(*First) <= 32)
                ++First;
            Parser.PassTo(First, false);
            Parser.ErrorStr(RefusedMessage(Refused));
        }
        if (Head.starts_with("\xEF\xBB\xBF"))
            Tree.EncodingCertain();
    }
    // A UTF-8 byte order mark is the decoder's, not text: the tree (which would leave its
    // initial mode for it, and so take the document to be in quirks mode) does not see it.
    if (Parser.TextEnd() - Parser.ScanPos() >= 3 &&
        std::memcmp(Parser.ScanPos(), "\xEF\xBB\xBF", 3) == 0)
        Parser.PassTo(Parser.ScanPos() + 3, true);
    // Passes bytes (writing them when Copy) up to where Find stops, asking for more text each
    // time it stops without finding; false when the input ends first, with every byte passed.
    auto PassUntil = [&Parser](bool Copy, auto&& Find) {
        for (;;) {
            const TStop Stop = Find(Parser.ScanPos(), Parser.TextEnd());
            Parser.PassTo(Stop.At, Copy);
            if (Stop.Found)
                return true;
            if (!Parser.MoreText()) {
                Parser.PassTo(Parser.TextEnd(), Copy);
                return false;
            }
        }
    };
    // A search for what ends at the first position Scan returns (nullptr: none before Last).
    auto Until = [](auto&& Scan) {
        return [Scan](const char* First, const char* Last) {
            const char* At = Scan(First, Last);
            return At ? TStop{At, true} : TStop{Last, false};
        };
    };
    // Text up to the next "<"; while the tree still watches text (a frameset may yet replace the
    // body), it is shown each run.
    const auto FindLess = [&Tree](const char* First, const char* Last) {
        const char* Lt = detail::scan::FindByte(First, Last, '<');
        if (Tree.WatchesText()) [[unlikely]] {
            const char* Next = Tree.Text(First, Lt, Lt != Last);
            if (Lt == Last)
                return TStop{Next, false};
        }
        return TStop{Lt, Lt != Last};
    };
    const auto FindGreater = Until([](const char* First, const char* Last) -> const char* {
        const char* Gt = static_cast<const char*>(
            std::memchr(First, '>', static_cast<std::size_t>(Last - First)));
        return Gt ? Gt + 1 : nullptr;
    });
    const auto FindNothing = Until([](const char*, const char*) -> const char* { return nullptr; });
    for (;;) {
        // Text up to the next "<", written as it stands.
        if (!PassUntil(true, FindLess))
            return;
        TMarkup Kind = Classify(Parser.ScanPos(), Parser.TextEnd());
        if (Kind == TMarkup::NeedMore && !Parser.MoreText())
            Kind = TMarkup::Text; // "<", "</", "<!" or "<!-" at the very end
        switch (Kind) {
        case TMarkup::NeedMore:
            continue; // classified again with more text behind the "<"
        case TMarkup::Text:
            if (Tree.WatchesText())
                Tree.Text(Parser.ScanPos(), Parser.ScanPos() + 1, true);
            Parser.PassTo(Parser.ScanPos() + 1, true);
            continue;
        case TMarkup::Comment:
            Parser.PassTo(Parser.ScanPos() + 4, true);
            Comment.Start();
            PassUntil(true, Until([&Comment](const char* First, const char* Last) {
                          return Comment.Feed(First, Last);
                      }));
            continue;
        case TMarkup::Bogus:
            if (Tree.CDataAllowed()) {
                const int Section = ClassifyCData(Parser.ScanPos(), Parser.TextEnd());
                if (Section < 0 && Parser.MoreText())
                    continue; // looked at again with more text behind the "<"
                if (Section > 0 && Tree.CDataOpens()) {
                    Parser.PassTo(Parser.ScanPos() + 9, true);
                    CData.Start();
                    PassUntil(true, Until([&CData, &Tree](const char* First, const char* Last) {
                                  const char* End = CData.Feed(First, Last);
                                  // The section's text, without its "]]>".
                                  if (Tree.WatchesText())
                                      Tree.Text(First, End ? std::max(First, End - 3) : Last, true);
                                  return End;
                              }));
                    continue;
                }
            }
            if (Parser.ScanPos()[1] == '!' && Tree.WatchesDeclaration()) {
                // It may be the document type, which decides the quirks mode.
                Parser.PassTo(Parser.ScanPos() + 2, true);
                PassUntil(true, [&FindGreater, &Tree](const char* First, const char* Last) {
                    const TStop Stop = FindGreater(First, Last);
                    Tree.Declaration(First, Stop.At, Stop.Found);
                    return Stop;
                });
                continue;
            }
            Parser.PassTo(Parser.ScanPos() + 2, true);
            PassUntil(true, FindGreater);
            continue;
        case TMarkup::StartTag:
        case TMarkup::EndTag:
            break;
        }
        // A tag: neither its "<" nor its text is written; the rebuilt tag takes their place (or,
        // when the source is kept, its source bytes with the changes made in them).
        const bool EndTag = Kind == TMarkup::EndTag;
        // NOTE: a tag's source is recorded always: a tag that the end of the input cuts off is
        // written as it came. The record costs a copy only of a tag read across a refill.
        Parser.BeginRecord(Parser.ScanPos(), SourceSpill, FTagLimit);
        Parser.PassTo(Parser.ScanPos() + (EndTag ? 2 : 1), false);
        // Every reader of the items reads them in the tag's source, through the scanner's outline.
        Tag.Start(EndTag);
        const bool Closed =
            PassUntil(false, Until([&Tag, &Parser](const char* First, const char* Last) {
                          if (!Tag.Fits(First, Last)) [[unlikely]]
                              Parser.ErrorStr(std::string(TTagOutline::TooLong));
                          return Tag.Feed(First, Last);
                      }));
        Source = Parser.EndRecord();
        if (!Closed) {
            // A browser drops a tag cut off by the end of the input: no event, no element, and
            // its bytes stay as they are.
            Output.Write(Source);
            return;
        }
        // The input is given back from the tag's ">" should the handler throw.
        Parser.SetTokenStart(Parser.ScanPos() - 1);
        NameEnd = 1 + Tag.Name().size(); // an end tag's name holds its "/"
        // The tree, told of the tag as the browser reads it back, decides what follows it.
        TContent Next = TContent::Markup;
        if (const TSeen Items = this->Tag(Tag.Name(), Parser, Tree.QuirksMode()))
            Next = Tree.Tag(Tag.Name(), Seen(Items));
        Parser.SetTokenStart(Parser.ScanPos());
        switch (Next) {
        case TContent::Markup:
            continue;
        case TContent::PlainText:
            PassUntil(true, FindNothing);
            return;
        case TContent::Script:
            // Up to the end tag, which the next round reads as an ordinary end tag; a "<" that
            // may begin it but is cut off by the end of the text is looked at again after more.
            Script.Start();
            PassUntil(true, [&Script](const char* First, const char* Last) {
                bool Found = false;
                const char* End = Script.Feed(First, Last, Found);
                return TStop{End, Found};
            });
            continue;
        case TContent::RawText:
            PassUntil(true, [Raw = Tree.EndName()](const char* First, const char* Last) {
                bool NeedMore = false;
                const char* End = FindRawTextEnd(First, Last, Raw, NeedMore);
                return TStop{End, End != Last && !NeedMore};
            });
            continue;
        }
    }
}

} // namespace HTMLParser
