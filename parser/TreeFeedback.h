// The tree construction's feedback into the tsHTML tokenizer. Private to unit HTMLParser.
//
// A browser's tokenizer does not choose raw text by a start tag's name alone: the tree it builds
// decides. Inside <svg> and <math> nothing is raw text and "<![CDATA[" opens a CDATA section;
// inside <select> and after <frameset> most raw-text start tags are ignored, so what follows them
// is markup; <noscript> is raw text when scripting is enabled. TTreeFeedback follows the HTML
// standard's tree construction as far as these decisions need and builds no tree: it keeps the
// stack of open elements (names and namespaces only), the list of active formatting elements (so
// that an element the tree reopens is open here too), the quirks mode (from the document type),
// the insertion mode as far as it tells select, table, template and frameset apart, and the
// frameset-ok flag.
//
// What it knowingly leaves out (see TTagSyntax in HTMLParser.h): character references in the few
// attribute values it reads (encoding, type) beyond the numeric ones.
#pragma once

#include "HTMLParser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace HTMLParser {
class THTMLTag;
}

namespace HTMLParser::tshtml {

// What the tokenizer reads after a tag.
enum class TContent : std::uint8_t {
    Markup,    // the data state
    RawText,   // RCDATA or RAWTEXT up to the end tag of EndName()
    Script,    // script data, with its escaped states, up to </script>
    PlainText, // everything to the end of the input
};

// A tag's parameters as the handler left them, read through Name and Value: the pass's items, or
// those of a THTMLTag that OnTag edited.
class TAttributes {
public:
    TAttributes(const TParamsArrayItem* Items, std::size_t Count) noexcept;
    explicit TAttributes(const THTMLTag& Tag) noexcept;
    std::size_t Count() const noexcept { return FCount; }
    std::string_view Name(std::size_t I) const { return FName(FSource, I); }
    std::string_view Value(std::size_t I) const { return FValue(FSource, I); }

private:
    using TGet = std::string_view (*)(const void*, std::size_t);
    const void* FSource;
    std::size_t FCount;
    TGet FName;
    TGet FValue;
};

class TTreeFeedback {
public:
    // The deepest stack of open elements a pass accepts; one more element raises EParserError
    // "Elements nested too deeply". Real pages stay far below it.
    static constexpr std::size_t MaxDepth = 4096;

    // What a pass does when the stack would grow past MaxDepth: raise, with this message.
    using TFail = std::function<void(const std::string& Message)>;
    static constexpr std::string_view TooDeep = "Elements nested too deeply";

    explicit TTreeFeedback(TFail Fail);

    // Tells the tree about a start or end tag as the browser will read it from the output (the
    // items as the handler left them; an end tag's Name begins with "/") and says what the
    // tokenizer reads after it. Calls Fail (which must throw) past MaxDepth.
    TContent Tag(std::string_view Name, const TAttributes& Items);
    // The lower-case name whose end tag ends the raw text that Tag announced.
    std::string_view EndName() const noexcept { return FEndName; }

    // True when "<![CDATA[" opens a CDATA section: the current node is a foreign element.
    bool CDataAllowed() const noexcept;
    // True while a "<!" declaration may be the document type that decides the quirks mode: the
    // pass then shows its bytes after the "<!" through Declaration, in pieces, Complete with the
    // piece that holds its ">".
    bool WatchesDeclaration() const noexcept { return FInitial; }
    void Declaration(const char* First, const char* Last, bool Complete);
    // The quirks mode of the document the next tag belongs to (a tag before any document type
    // puts it in quirks mode).
    bool QuirksMode() const noexcept { return FQuirks || FInitial; }
    // True while text matters to the tree (it may still switch to a frameset): the pass then
    // shows it every text run through Text.
    bool WatchesText() const noexcept {
        return FFramesetOk || FPending || FInitial || FMode == mBeforeBody || FTable == tColgroup;
    }
    // Text between tags (or of a CDATA section), in pieces of any size: text other than blanks
    // and NUL ends the frameset-ok flag. Returns the position from which the next piece must
    // start: a character reference cut by Last is looked at again with more text.
    const char* Text(const char* First, const char* Last, bool AtEnd);

private:
    enum TNs : std::uint8_t { nsHTML, nsSVG, nsMathML };
    enum TMode : std::uint8_t {
        mBeforeBody, // initial, before html, before head, in head, after head
        mBody,       // in body, the table modes, in template, after body
        mSelect,
        mSelectInTable,
        mFrameset, // in frameset, after frameset, after after frameset: only noframes counts
    };
    // Which of the table modes mBody is in, if any.
    enum TTable : std::uint8_t { tNone, tTable, tCaption, tColgroup, tBody, tRow, tCell };
    struct TEntry {
        std::uint64_t Hash;   // of the lower-case name: names the tables do not know match by it
        std::uint32_t Serial; // which element it is: the list of formatting elements refers to it
        std::uint16_t Id;     // the name's index in the name table
        TNs Ns;
        bool IntegrationPoint; // an HTML integration point (annotation-xml by its encoding)
    };
    // An entry of the list of active formatting elements: a marker (Serial 0) or the element
    // with that serial, open or not, its name and a hash of its attributes.
    struct TFormat {
        std::uint32_t Serial;
        std::uint16_t Id;
        std::uint64_t Hash;
        std::uint64_t Attrs = 0;
    };
    struct TName {
        std::uint16_t Id;
        std::uint64_t Hash;
    };

    TName MakeName(std::string_view Name) const noexcept;
    static bool Is(const TEntry& E, std::uint16_t Id) noexcept {
        return E.Ns == nsHTML && E.Id == Id;
    }
    static bool Same(const TEntry& E, const TName& N) noexcept {
        return E.Id == N.Id && E.Hash == N.Hash;
    }
    bool InForeign() const noexcept;
    bool IsSpecial(const TEntry& E) const noexcept;
    bool IsScopeBoundary(const TEntry& E) const noexcept;
    bool HasTemplate() const noexcept;
    // The index of the nearest open HTML element Id (kH1: any heading) in the scope (0 default,
    // 1 button, 2 list item, 3 table, 4 select), or -1.
    int InScope(std::uint16_t Id, int Scope) const noexcept;
    void Push(const TName& N, TNs Ns, bool IntegrationPoint);
    void Pop() noexcept;
    int StackIndex(std::uint32_t Serial) const noexcept;
    void Marker();
    void AddFormatting(const TAttributes& Items);
    // Reopens the formatting elements that were closed but not ended (the standard's
    // "reconstruct the active formatting elements").
    void Reconstruct();
    bool BlankReopens() const noexcept;
    void PopTo(std::size_t Index) noexcept;
    void GenerateImpliedEndTags(std::uint16_t Except) noexcept;
    void ClosePIfInButtonScope() noexcept;
    void ResetMode() noexcept;
    void LeaveBeforeBody() noexcept;
    void LeaveInitial() noexcept;
    TContent Raw(std::uint16_t Id, TContent Kind) noexcept;

    // A start tag's trailing "/", asked for only where it matters (foreign content, svg and math).
    static bool SelfClosing(const TAttributes& Items);
    TContent StartTag(const TName& N, const TAttributes& Items);
    TContent StartForeign(const TName& N, const TAttributes& Items);
    TContent StartHTML(const TName& N, const TAttributes& Items);
    TContent StartInTable(const TName& N, const TAttributes& Items);
    TContent StartInBody(const TName& N, const TAttributes& Items);
    TContent StartInSelect(const TName& N, const TAttributes& Items);
    void EndTag(const TName& N);
    void EndHTML(const TName& N);
    bool EndInTable(const TName& N);
    void EndInSelect(const TName& N);
    void EndInBody(const TName& N);
    void AnyOtherEnd(const TName& N);
    void AdoptionAgency(const TName& N);

    // NOTE: bounded by MaxDepth; nothing else grows with nesting.
    std::vector<TEntry> FStack;
    TFail FFail;
    // How many HTML elements of each known name are open (the last slot: the names not known).
    std::array<std::uint16_t, 123> FOpen{};
    // NOTE: bounded by MaxDepth too: every entry was opened, and a reopened one is open again.
    std::vector<TFormat> FActive;
    std::uint32_t FSerial = 0;
    bool FPending = false; // a formatting element was closed: text may reopen it
    bool FInitial = true;  // nothing but comments and blanks yet: a document type may come
    bool FQuirks = false;  // the quirks mode: no document type, or one of the old ones
    std::string FDeclaration;
    TMode FMode = mBeforeBody;
    TTable FTable = tNone;
    bool FFramesetOk = true;
    bool FBodyStarted = false;
    bool FFormOpen = false; // the standard's form element pointer is set
    bool FInText = false;   // raw text is being read: its end tag closes it and does nothing else
    std::string_view FEndName;
};

} // namespace HTMLParser::tshtml
