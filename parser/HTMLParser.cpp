// Unit HTMLParser: the processing of one tag, and the document pass that drives the tokenizer
// (StreamParser.cpp) and writes what it passes and the rebuilt tags.
#include "HTMLParser.h"
#include "Scan.h"
#include "TagPass.h"
#include "TokenClasses.h"
#include "Window.h"

#include "vcl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace HTMLParser {

namespace {

// ---- Tag processing ---------------------------------------------------------------------------

inline bool IsQuote(char C) noexcept {
    return C == '"' || C == '\'';
}
// Blanks that separate parameter items. A tab is ordinary text here.
inline bool IsItemBlank(char C) noexcept {
    return C == '\n' || C == '\r' || C == ' ';
}

// The same text as vcl::Trim(S), without a copy: the pass splits the trimmed text in place.
std::string_view TrimView(std::string_view S) noexcept {
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32)
        S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32)
        S.remove_suffix(1);
    return S;
}

// Bytes that end an unquoted stretch of an item: the blanks between items and the quotes.
constexpr std::array<bool, 256> MakeItemStops() {
    std::array<bool, 256> Stops{};
    Stops['\n'] = Stops['\r'] = Stops[' '] = Stops['"'] = Stops['\''] = true;
    return Stops;
}
constexpr std::array<bool, 256> ItemStops = MakeItemStops();

// Cuts the trimmed inner text of a tag into its raw parameter items, in order, handing each to
// Item as a view into the text, with its source span there (a quoted item's quotes included). An
// item ends at a blank or a quote outside quotes; a quote at an item's start opens a quoted item
// whose quotes are dropped; any other quote is kept with the text it encloses.
template <typename TItem>
inline __attribute__((always_inline)) void SplitTagParams(std::string_view Text, TItem&& Item) {
    const char* Pos = Text.data();
    const char* const End = Pos + Text.size();
    while (Pos < End) {
        while (Pos < End && IsItemBlank(*Pos))
            ++Pos;
        const char* Start = Pos;
        bool LeadingQuote = false;
        char Awaited = '\0';
        for (;;) {
            if (Awaited) {
                // Quoted values are the long stretches (addresses, scripts): one memchr each.
                const void* Close = std::memchr(Pos, Awaited, static_cast<std::size_t>(End - Pos));
                Pos = Close ? static_cast<const char*>(Close) : End;
            } else {
                while (Pos < End && !ItemStops[static_cast<unsigned char>(*Pos)])
                    ++Pos;
            }
            if (Pos == End || !IsQuote(*Pos) || *Pos == Awaited)
                break;
            Awaited = *Pos;
            LeadingQuote = Pos == Start;
            if (LeadingQuote)
                ++Start;
            ++Pos;
        }
        // Pos is at the end of the text, a blank, or the awaited closing quote.
        bool ConsumeTerminator = true;
        if (!LeadingQuote && Pos < End && Awaited && *Pos == Awaited) {
            ++Pos; // the item keeps its closing quote
            // NOTE: the byte after a kept closing quote is swallowed only when it separates items
            // anyway; otherwise it starts the next item, so `href="x"target=_top` keeps the `t`.
            ConsumeTerminator = Pos == End || IsItemBlank(*Pos);
        }
        if (Pos > Start) {
            const char* SpanEnd = Pos;
            if (LeadingQuote && Pos < End && *Pos == Awaited)
                ++SpanEnd;
            const char* SpanStart = LeadingQuote ? Start - 1 : Start;
            Item(std::string_view(Start, static_cast<std::size_t>(Pos - Start)),
                 std::string_view(SpanStart, static_cast<std::size_t>(SpanEnd - SpanStart)));
        }
        if (Pos < End && ConsumeTerminator)
            ++Pos;
    }
}

// The parts of one raw item, as views into it: the name, the value without its quotes, the quote
// that opened it, and whether an "=" came at all.
struct TItemViews {
    std::string_view Name;
    std::string_view Value;
    string1 Quote;
    bool HasValue = false;
};

// Splits one raw item at its first "=" into a name and a value, each trimmed, and takes a quote at
// the value's start (and the same quote at its end) off.
inline __attribute__((always_inline)) TItemViews SplitItemViews(std::string_view Item) noexcept {
    // The "=" mostly follows a short name: a plain loop finds it sooner than a call.
    std::size_t Equals = 0;
    while (Equals < Item.size() && Item[Equals] != '=')
        ++Equals;
    TItemViews Views;
    if (Equals == Item.size()) {
        Views.Name = Item;
        Views.Value = Item.substr(Item.size());
        return Views;
    }
    Views.Name = TrimView(Item.substr(0, Equals));
    Views.HasValue = true;
    // The quotes come off the view, so the value is copied once and never moved down.
    std::string_view Rest = TrimView(Item.substr(Equals + 1));
    if (!Rest.empty() && IsQuote(Rest.front())) {
        Views.Quote = Rest.front();
        Rest.remove_prefix(1);
        if (!Rest.empty() && Rest.back() == Views.Quote.front())
            Rest.remove_suffix(1);
    }
    Views.Value = Rest;
    return Views;
}

// True when Name begins with Prefix, a literal in lower case, the ASCII letters of Name compared
// without regard to case: what StrLIComp(Prefix, Name, length of Prefix) == 0 says, inline.
template <std::size_t N> bool HasPrefix(std::string_view Name, const char (&Prefix)[N]) noexcept {
    constexpr std::size_t Length = N - 1;
    if (Name.size() < Length)
        return false;
    for (std::size_t I = 0; I < Length; ++I) {
        char C = Name[I];
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C + ('a' - 'A'));
        if (C != Prefix[I])
            return false;
    }
    return true;
}

// The outline of a tag of the simple syntax: its items split from Inner, the inner text, which
// follows the tag name (at NameEnd) in the bytes the outline's offsets count from. The tag, no
// longer than TTagOutline::MaxLength, keeps every offset within 32 bits.
void OutlineSimple(std::string_view Inner, std::size_t NameEnd, TTagOutline& Outline) {
    const auto Offset = [NameEnd, Inner](const char* At) {
        return static_cast<std::uint32_t>(NameEnd + static_cast<std::size_t>(At - Inner.data()));
    };
    SplitTagParams(TrimView(Inner), [&](std::string_view Item, std::string_view Span) {
        const TItemViews Views = SplitItemViews(Item);
        TItemSource& Where = Outline.Add();
        Where.Start = Offset(Span.data());
        Where.End = Offset(Span.data() + Span.size());
        Where.NameStart = Offset(Views.Name.data());
        Where.NameEnd = Offset(Views.Name.data() + Views.Name.size());
        Where.ValueStart = Offset(Views.Value.data());
        Where.ValueEnd = Offset(Views.Value.data() + Views.Value.size());
    });
}

} // namespace

void TTagOutline::Grow() {
    FBlocks.push_back(std::make_unique<TItemSource[]>(BlockSize));
}

// Splits one raw item into Out's name (converted as ConvertName says), value and quote. Assigns
// into the item's strings, so their storage is reused.
void detail::SplitParamItem(std::string_view Item, TParamsArrayItem& Out, TConvertTo ConvertName) {
    const TItemViews Views = SplitItemViews(Item);
    Out.Name.assign(Views.Name);
    ConvertCase(Out.Name, ConvertName);
    Out.Value.assign(Views.Value);
    Out.Quote = Views.Quote;
}

namespace {} // namespace

// ---- TParamsArray -----------------------------------------------------------------------------

TParamsArray::TBlock* TParamsArray::NewBlock(std::size_t Length) {
    static_assert(sizeof(TBlock) % alignof(TParamsArrayItem) == 0);
    // A count from a caller may be anything: the block's size must not wrap around.
    constexpr std::size_t MaxItems =
        (std::numeric_limits<std::size_t>::max() - sizeof(TBlock)) / sizeof(TParamsArrayItem);
    if (Length > MaxItems)
        throw std::length_error("TParamsArray: " + std::to_string(Length) +
                                " items are more than one array can hold");
    void* Memory = ::operator new(sizeof(TBlock) + Length * sizeof(TParamsArrayItem));
    auto* Block = ::new (Memory) TBlock;
    Block->Items = reinterpret_cast<TParamsArrayItem*>(Block + 1);
    // NOTE: value-initialising the items cannot throw (empty strings allocate nothing).
    std::uninitialized_value_construct_n(Block->Items, Length);
    Block->Length = Block->Made = Length;
    return Block;
}

void TParamsArray::StartOrigins(TBlock& Block) {
    if (!Block.Origins || !Block.Origins->Of.empty())
        return;
    Block.Origins->Of.resize(Block.Length);
    for (std::size_t I = 0; I < Block.Length; ++I)
        Block.Origins->Of[I] = static_cast<std::int32_t>(I);
}

TParamsArray::TParamsArray(std::size_t Length) : FBlock(NewBlock(Length)) {}

void TParamsArray::SetLength(int NewLength) {
    const auto N = static_cast<std::size_t>(std::max(NewLength, 0));
    TParamsArray Copy;
    if (N)
        Copy.FBlock = NewBlock(N);
    std::copy(begin(), begin() + std::min(N, static_cast<std::size_t>(Length())), Copy.begin());
    *this = std::move(Copy);
}

void TParamsArray::Delete(int Index) {
    if (Index < 0 || Index >= Length())
        throw std::out_of_range("TParamsArray::Delete: index " + std::to_string(Index) +
                                " outside 0.." + std::to_string(Length() - 1));
    TBlock& Block = *FBlock;
    StartOrigins(Block);
    if (Block.Items == Block.Grown.data()) {
        // The vector may hold more than the array's items (a pass lends it whole): only the
        // array's length counts.
        Block.Grown.erase(Block.Grown.begin() + Index);
        Block.Items = Block.Grown.data();
    } else {
        std::move(Block.Items + Index + 1, Block.Items + Block.Length, Block.Items + Index);
        // The slot left over at the end lets go of its strings now.
        Block.Items[Block.Length - 1] = TParamsArrayItem();
    }
    if (Block.Origins)
        Block.Origins->Of.erase(Block.Origins->Of.begin() + Index);
    --Block.Length;
}

void TParamsArray::Insert(int Index, const TParamsArrayItem& Item) {
    if (Index < 0 || Index > Length())
        throw std::out_of_range("TParamsArray::Insert: index " + std::to_string(Index) +
                                " outside 0.." + std::to_string(Length()));
    // Item may be one of this array's own items, which the moves below would change.
    TParamsArrayItem Copy = Item;
    if (!FBlock)
        FBlock = NewBlock(0);
    TBlock& Block = *FBlock;
    StartOrigins(Block);
    if (Block.Origins)
        Block.Origins->Of.reserve(Block.Length + 1);
    TParamsArrayItem* const InPlace = reinterpret_cast<TParamsArrayItem*>(&Block + 1);
    const bool Room =
        Block.Items == InPlace ? Block.Length < Block.Made : Block.Length < Block.Grown.size();
    if (Room) {
        // NOTE: the pass's storage mostly has room past the current tag's items (items of an
        // earlier, larger tag): the insert moves only the items after Index, so adding an item
        // to every tag costs what it moves, and never grows what the pass holds.
        std::move_backward(Block.Items + Index, Block.Items + Block.Length,
                           Block.Items + Block.Length + 1);
        Block.Items[Index] = std::move(Copy);
        ++Block.Length;
    } else {
        if (Block.Items == InPlace) {
            std::vector<TParamsArrayItem> Grown;
            Grown.reserve(Block.Length + Block.Length / 2 + 1);
            std::move(Block.Items, Block.Items + Block.Length, std::back_inserter(Grown));
            Block.Grown = std::move(Grown);
        }
        Block.Grown.insert(Block.Grown.begin() + Index, std::move(Copy));
        Block.Items = Block.Grown.data();
        ++Block.Length;
    }
    if (Block.Origins)
        Block.Origins->Of.insert(Block.Origins->Of.begin() + Index, -1);
}

// ---- SetParamValue ----------------------------------------------------------------------------

namespace {

// What forces a bare value into quotes: it would end early or read differently without them.
constexpr std::array<bool, 256> MakeNeedsQuotes() {
    std::array<bool, 256> Needs{};
    for (int C = 0; C <= 32; ++C)
        Needs[C] = true;
    for (unsigned char C : {'"', '\'', '=', '<', '>', '`'})
        Needs[C] = true;
    return Needs;
}

constexpr std::array<bool, 256> NeedsQuotes = MakeNeedsQuotes();

} // namespace

void SetParamValue(TParamsArrayItem& Item, std::string_view Value) {
    char Quote = Item.Quote.front();
    if (Quote != '"' && Quote != '\'') {
        const bool Bare = !Value.empty() && std::none_of(Value.begin(), Value.end(), [](char C) {
            return NeedsQuotes[static_cast<unsigned char>(C)];
        });
        if (Bare) {
            Item.Quote = string1();
            Item.Value.assign(Value);
            return;
        }
        Quote = '"';
        Item.Quote = Quote;
    }
    const std::string_view Entity = Quote == '"' ? "&quot;" : "&#39;";
    std::string Text;
    Text.reserve(Value.size() + (Entity.size() - 1) * static_cast<std::size_t>(std::count(
                                                          Value.begin(), Value.end(), Quote)));
    for (char C : Value) {
        if (C == Quote)
            Text += Entity;
        else
            Text += C;
    }
    Item.Value = std::move(Text);
}

// ---- THTMLParser ------------------------------------------------------------------------------

THTMLParser::THTMLParser(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), FOnHTMLTag(std::make_shared<THTMLTagEvent>()),
      FConvertTagName(toUpperCase), FConvertParamName(toLowerCase) {}

void THTMLParser::SetOnHTMLTag(THTMLTagEvent Value) {
    // Only a running call holds another reference: outside one the handler is replaced in place,
    // so a reference from OnHTMLTag() stays valid; during one the running handler is left alone.
    if (FOnHTMLTag.use_count() == 1)
        *FOnHTMLTag = std::move(Value);
    else
        FOnHTMLTag = std::make_shared<THTMLTagEvent>(std::move(Value));
}

void THTMLParser::SetMaxLineLength(std::int32_t Value) {
    detail::CheckMaxLineLength(Value);
    FMaxLineLength = Value;
}

void THTMLParser::SetMaxTagLength(std::int32_t Value) {
    if (Value < 0)
        throw vcl::Exception("Invalid MaxTagLength " + std::to_string(Value) +
                             ": the longest tag must be 0 (no limit) or more bytes");
    FMaxTagLength = Value;
}

std::string THTMLParser::ParseFile(const std::string& FileName) {
    vcl::TFileStream Stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    return ParseStream(Stream);
}

std::string THTMLParser::ParseString(const std::string& Text) {
    // NOTE: the output is about as long as the text; room for that and an eighth more spares the
    // copies of a string that doubles its way up (and the peak of the last doubling).
    std::string Result;
    Result.reserve(Text.size() + Text.size() / 8);
    detail::TOutputWriter Writer(Result);
    {
        detail::TWindow Window(Text, Writer, FMaxLineLength);
        TPass::Run(*this, Window, Writer);
    }
    Writer.Flush();
    return Result;
}

std::string THTMLParser::ParseStream(vcl::TStream& Stream) {
    std::string Result;
    detail::TOutputWriter Writer(Result);
    TPass::Run(*this, Stream, Writer);
    Writer.Flush();
    return Result;
}

void THTMLParser::ParseStream(vcl::TStream& Input, vcl::TStream& Output) {
    detail::TOutputWriter Writer(Output);
    detail::PassAndFlush(Writer, [&] { TPass::Run(*this, Input, Writer); });
}

namespace {

using detail::IsBlank;
using detail::IsWordByte;
using detail::IsWordStart;

// The tokens the simple syntax cuts its document into, as TStreamParser cuts them (a word, a
// byte that stands alone, or the end), read over the pass's window: the current token lies
// before the scan position, from the window's token start, and the input is given back from it.
// A word holds no line feed, so none runs past the text end of a refill but at the input's end.
class TSimpleScan {
public:
    explicit TSimpleScan(detail::TWindow& Window) noexcept : W(Window) {}

    char Token() const noexcept { return FToken; }
    std::string_view TokenView() const noexcept {
        return {W.TokenStart(), static_cast<std::size_t>(W.ScanPos() - W.TokenStart())};
    }
    detail::TWindow& Window() const noexcept { return W; }
    const char* ScanPos() const noexcept { return W.ScanPos(); }
    void CopyTokenToOutput() { W.Output().Write(TokenView()); }
    // Writes everything up to the next Target (a byte that stands alone), which becomes the
    // current token (or the end).
    void CopyToToken(char Target) {
        for (;;) {
            const char* Found = detail::scan::FindByte(W.ScanPos(), W.TextEnd(), Target);
            W.PassTo(Found, true);
            if (Found != W.TextEnd()) {
                Take(Found + 1, Found, Target);
                return;
            }
            if (!W.MoreText()) {
                FToken = tokEnd;
                return;
            }
        }
    }
    // After a tag: the text up to the next Target; at the end one more refill, whose blanks are
    // written, and the token after them.
    void CopyPastToToken(char Target) {
        if (FToken == tokEnd)
            Next(true);
        else
            CopyToToken(Target);
    }
    // After a "<": the name that follows it directly, or else the next token after the blanks.
    void SkipToTagName() {
        const char* Pos = W.ScanPos();
        if (Pos < W.TextEnd() && IsWordStart(*Pos))
            Word(Pos);
        else
            Next(false);
    }
    // Passes the text up to the next Target (a byte that stands alone), which becomes the
    // current token (or the end), and gives it: a view into the window when no refill came
    // between, else collected in Spill. Nothing when the current token is Target or the end.
    std::string_view SkipToByteView(char Target, std::string& Spill) {
        if (FToken == Target || FToken == tokEnd)
            return {};
        const char* Start = W.ScanPos();
        const char* Found = detail::scan::FindByte(Start, W.TextEnd(), Target);
        if (Found != W.TextEnd()) {
            Take(Found + 1, Found, Target);
            return {Start, static_cast<std::size_t>(Found - Start)};
        }
        // The text runs on past a refill, which moves the window: collect it.
        Spill.clear();
        for (;;) {
            Spill.append(W.ScanPos(), Found);
            W.PassTo(Found, false);
            if (Found != W.TextEnd() || !W.MoreText())
                break;
            Found = detail::scan::FindByte(W.ScanPos(), W.TextEnd(), Target);
        }
        Next(false);
        return Spill;
    }

private:
    // The token [Start, To) of kind Kind becomes current.
    void Take(const char* To, const char* Start, char Kind) noexcept {
        W.PassTo(To, false);
        W.SetTokenStart(Start);
        FToken = Kind;
    }
    void Word(const char* Start) {
        const char* Pos = Start + 1;
        while (Pos < W.TextEnd() && IsWordByte(*Pos))
            ++Pos;
        Take(Pos, Start, tokSymbol);
    }
    // Passes the blanks (writing them when CopyBlanks) and reads the next token.
    void Next(bool CopyBlanks) {
        for (;;) {
            const char* Pos = W.ScanPos();
            while (Pos < W.TextEnd() && IsBlank(*Pos))
                ++Pos;
            W.PassTo(Pos, CopyBlanks);
            if (Pos != W.TextEnd())
                break;
            if (!W.MoreText()) {
                FToken = tokEnd;
                return;
            }
        }
        const char* Pos = W.ScanPos();
        if (IsWordStart(*Pos))
            Word(Pos);
        else
            Take(Pos + 1, Pos, *Pos);
    }

    detail::TWindow& W;
    char FToken = tokEnd;
};
} // namespace

void THTMLParser::TPass::SimpleSyntax(detail::TWindow& Window) {
    TSimpleScan Parser(Window);
    bool InScript = false;
    // Text between tags, the blanks before the "<" included, goes out as it stands.
    Parser.CopyToToken('<');
    while (Parser.Token() != tokEnd) {
        const bool Record = Records();
        if (Record)
            Window.BeginRecord(Parser.TokenView().data(), SourceSpill, FTagLimit);
        // Neither the "<" nor the blanks after it are written.
        Parser.SkipToTagName();
        const std::string_view Name = Parser.TokenView();
        if (HasPrefix(Name, "script"))
            InScript = true;
        if (InScript) {
            // Inside a script block a tag passes unchanged; its rest reaches the output with
            // the text up to the next tag.
            if (HasPrefix(Name, "/script"))
                InScript = false;
            if (Record) {
                // The "<" and the blanks after it as they stood, when they are kept.
                const std::string_view Before = Window.EndRecord();
                FOutput.Write(FKeepSource ? Before.substr(0, Before.size() - Name.size())
                                          : std::string_view("<", 1));
            } else {
                FOutput.Write("<", 1);
            }
            Parser.CopyTokenToOutput();
            Parser.CopyPastToToken('<');
            continue;
        }
        // The name is copied before the inner text is read, which may refill the buffer.
        FSimpleName.assign(Name);
        NameEnd = Record ? Window.RecordOffset(Parser.ScanPos()) : 0;
        const std::string_view Text = Parser.SkipToByteView('>', FSimpleInner);
        Source = Record ? Window.EndRecord() : Text;
        Spans.Clear();
        if (Outlines()) {
            if (Source.size() > TTagOutline::MaxLength) [[unlikely]]
                Window.ErrorStr(std::string(TTagOutline::TooLong));
            OutlineSimple(Text, NameEnd, Spans);
        }
        Tag(FSimpleName, Window, false);
        // The ">" of the source is not written; the text after it, up to the next tag, is.
        Parser.CopyPastToToken('<');
    }
}

void THTMLParser::DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText) {
    TPass::TagEvent(*this, TagName, Params, TagText);
}

} // namespace HTMLParser
