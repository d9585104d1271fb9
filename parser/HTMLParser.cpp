#include "HTMLParser.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace HTMLParser {

namespace {

// ---- Character classes of the tokenizer -------------------------------------------------------

enum : std::uint8_t {
    ctBlank = 1 << 0,     // 0..32: skipped between tokens (0 only away from the sentinel)
    ctWordStart = 1 << 1, // ! - / _ A..Z a..z: starts a word
    ctWordByte = 1 << 2,  // a word start or 0..9: continues a word
};

constexpr std::array<std::uint8_t, 256> MakeCharTypes() {
    std::array<std::uint8_t, 256> Types{};
    for (int C = 0; C <= 32; ++C)
        Types[C] |= ctBlank;
    auto Word = [&Types](int C) { Types[C] |= ctWordStart | ctWordByte; };
    for (int C = 'A'; C <= 'Z'; ++C)
        Word(C);
    for (int C = 'a'; C <= 'z'; ++C)
        Word(C);
    Word('!');
    Word('-');
    Word('/');
    Word('_');
    for (int C = '0'; C <= '9'; ++C)
        Types[C] |= ctWordByte;
    return Types;
}

constexpr std::array<std::uint8_t, 256> CharTypes = MakeCharTypes();

inline bool IsWordStart(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctWordStart;
}
inline bool IsWordByte(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctWordByte;
}
inline bool IsBlank(char C) noexcept {
    return CharTypes[static_cast<unsigned char>(C)] & ctBlank;
}
// A token of its own wherever the byte stands: neither a blank nor a byte that can continue a word,
// so the first token of that kind is simply the first such byte.
inline bool IsStandaloneToken(char C) noexcept {
    return static_cast<unsigned char>(C) > 32 && !IsWordByte(C);
}

std::int32_t CountLineFeeds(const char* First, const char* Last) noexcept {
    std::int32_t Count = 0;
    while ((First = static_cast<const char*>(
                std::memchr(First, '\n', static_cast<std::size_t>(Last - First))))) {
        ++Count;
        ++First;
    }
    return Count;
}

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

// Cuts the trimmed inner text of a tag into its raw parameter items, in order. An item ends at a
// blank or a quote outside quotes; a quote at an item's start opens a quoted item whose quotes are
// dropped; any other quote is kept with the text it encloses.
void SplitTagParams(std::string_view Text, vcl::TStringList& List) {
    const std::size_t Length = Text.size();
    std::size_t Pos = 0;
    while (Pos < Length) {
        while (Pos < Length && IsItemBlank(Text[Pos]))
            ++Pos;
        std::size_t Start = Pos;
        bool LeadingQuote = false;
        char Awaited = '\0';
        for (;;) {
            if (Awaited) {
                while (Pos < Length && Text[Pos] != Awaited)
                    ++Pos;
            } else {
                while (Pos < Length && !IsItemBlank(Text[Pos]) && !IsQuote(Text[Pos]))
                    ++Pos;
            }
            if (Pos == Length || !IsQuote(Text[Pos]) || Text[Pos] == Awaited)
                break;
            Awaited = Text[Pos];
            LeadingQuote = Pos == Start;
            if (LeadingQuote)
                ++Start;
            ++Pos;
        }
        // Pos is at the end of the text, a blank, or the awaited closing quote.
        bool ConsumeTerminator = true;
        if (!LeadingQuote && Pos < Length && Awaited && Text[Pos] == Awaited) {
            ++Pos; // the item keeps its closing quote
            // NOTE: the byte after a kept closing quote is swallowed only when it separates items
            // anyway; otherwise it starts the next item, so `href="x"target=_top` keeps the `t`.
            ConsumeTerminator = Pos == Length || IsItemBlank(Text[Pos]);
        }
        if (Pos > Start)
            List.Add(std::string(Text.substr(Start, Pos - Start)));
        if (Pos < Length && ConsumeTerminator)
            ++Pos;
    }
}

// Splits raw item Index of List at its first "=" into a name and a value, each trimmed, and takes
// a quote at the value's start (and the same quote at its end) off into Quote. An index outside
// the list leaves all three empty.
void SplitParamItem(const vcl::TStringList& List, int Index, std::string& Name, std::string& Value,
                    string1& Quote) {
    Name.clear();
    Value.clear();
    Quote = string1();
    if (Index < 0 || Index >= List.Count())
        return;
    const std::string_view Item(List.Get(Index));
    const std::size_t Equals = Item.find('=');
    if (Equals == std::string_view::npos) {
        Name = Item;
        return;
    }
    Name = TrimView(Item.substr(0, Equals));
    // The quotes come off the view, so the value is copied once and never moved down.
    std::string_view Rest = TrimView(Item.substr(Equals + 1));
    if (!Rest.empty() && IsQuote(Rest.front())) {
        Quote = Rest.front();
        Rest.remove_prefix(1);
        if (!Rest.empty() && Rest.back() == Quote.front())
            Rest.remove_suffix(1);
    }
    Value = Rest;
}

// The same as S = UpperCase(S) or S = LowerCase(S), done in place: names are converted for every
// tag, and a fresh string per name costs more than the conversion.
void Convert(std::string& S, TConvertTo To) noexcept {
    if (To == toUpperCase) {
        for (char& C : S)
            if (C >= 'a' && C <= 'z')
                C = static_cast<char>(C - ('a' - 'A'));
    } else if (To == toLowerCase) {
        for (char& C : S)
            if (C >= 'A' && C <= 'Z')
                C = static_cast<char>(C + ('a' - 'A'));
    }
}

// True when Name begins with Prefix (ASCII case ignored).
bool HasPrefix(const std::string& Name, const char* Prefix, std::size_t Length) {
    return vcl::StrLIComp(Prefix, Name.c_str(), Length) == 0;
}

// NOTE: most tags have no parameter, and a block for each would cost a tenth of the pass, so a
// pass keeps one empty array for them (EmptyForTag). It lives as long as the pass, so nothing a
// pass made outlives it; a nested pass started by a handler has its own.
thread_local TParamsArray* PassEmptyItems = nullptr;

class TPassEmptyItems {
public:
    TPassEmptyItems() : FOuter(std::exchange(PassEmptyItems, &FItems)) {}
    ~TPassEmptyItems() { PassEmptyItems = FOuter; }
    TPassEmptyItems(const TPassEmptyItems&) = delete;
    TPassEmptyItems& operator=(const TPassEmptyItems&) = delete;

private:
    TParamsArray FItems;
    TParamsArray* FOuter;
};

} // namespace

// ---- TParamsArray -----------------------------------------------------------------------------

TParamsArray::TBlock* TParamsArray::NewBlock(std::size_t Length) {
    static_assert(sizeof(TBlock) % alignof(TParamsArrayItem) == 0);
    void* Memory = ::operator new(sizeof(TBlock) + Length * sizeof(TParamsArrayItem));
    auto* Block = ::new (Memory) TBlock;
    Block->Items = reinterpret_cast<TParamsArrayItem*>(Block + 1);
    // NOTE: value-initialising the items cannot throw (empty strings allocate nothing).
    std::uninitialized_value_construct_n(Block->Items, Length);
    Block->Length = Block->Made = Length;
    return Block;
}

TParamsArray::TParamsArray(std::size_t Length) : FBlock(NewBlock(Length)) {}

TParamsArray TParamsArray::EmptyForTag(TParamsArray* Cache) {
    if (!Cache)
        return TParamsArray(0);
    // Reused while nobody else holds it and it is still empty; a handler that keeps a copy or
    // fills it makes the next tag get a new one, so no handler can tell it from a fresh array.
    if (!Cache->FBlock || Cache->FBlock->Holders.load(std::memory_order_acquire) != 1 ||
        Cache->FBlock->Length != 0)
        *Cache = TParamsArray(0);
    return *Cache;
}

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
    if (Block.Items == Block.Grown.data()) {
        Block.Grown.erase(Block.Grown.begin() + Index);
        Block.Items = Block.Grown.data();
    } else {
        std::move(Block.Items + Index + 1, Block.Items + Block.Length, Block.Items + Index);
        // The slot left over at the end lets go of its strings now.
        Block.Items[Block.Length - 1] = TParamsArrayItem();
    }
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
    if (Block.Items != Block.Grown.data() || Block.Grown.empty()) {
        std::vector<TParamsArrayItem> Grown;
        Grown.reserve(Block.Length + 1);
        std::move(Block.Items, Block.Items + Block.Length, std::back_inserter(Grown));
        Block.Grown = std::move(Grown);
    }
    Block.Grown.insert(Block.Grown.begin() + Index, std::move(Copy));
    Block.Items = Block.Grown.data();
    Block.Length = Block.Grown.size();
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

// ---- TStreamParser ----------------------------------------------------------------------------

TStreamParser::TStreamParser(vcl::TStream& InStream, vcl::TStream* OutStream)
    : FInStream(&InStream), FOutStream(OutStream),
      FBuffer(std::make_unique_for_overwrite<char[]>(BufferSize)) {
    FBuffer[0] = '\0';
    FDataEnd = FScanPos = FTextEnd = FTokenStart = FBuffer.get();
    FBufferLimit = FBuffer.get() + BufferSize;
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
    return std::string(FTokenStart, FScanPos);
}

void TStreamParser::CopyTokenToOutput() {
    UpdateOutStream(FTokenStart);
}

char TStreamParser::SkipToken(bool CopyBlanks) {
    return SkipToNextToken(CopyBlanks, false);
}

void TStreamParser::UpdateOutStream(const char* From) {
    if (FOutStream && FScanPos > From)
        FOutStream->WriteBuffer(From, static_cast<std::int32_t>(FScanPos - From));
}

void TStreamParser::ReadBuffer() {
    *FTextEnd = FSavedChar;
    const std::size_t Kept = static_cast<std::size_t>(FDataEnd - FScanPos);
    if (Kept)
        std::memmove(FBuffer.get(), FScanPos, Kept);
    FDataEnd = FBuffer.get() + Kept;
    // The current token lay before the scan position and is gone with the dropped bytes; giving
    // the input back now starts at the first byte not passed over.
    FTokenStart = FScanPos = FTextEnd = FBuffer.get();
    // NOTE: read until the buffer is full or the stream has no more, so that how a stream splits
    // its data never changes where the text ends (and so never splits a word).
    while (FDataEnd < FBufferLimit) {
        const std::int32_t N =
            FInStream->Read(FDataEnd, static_cast<std::int32_t>(FBufferLimit - FDataEnd));
        if (N <= 0)
            break;
        FDataEnd += std::min<std::ptrdiff_t>(N, FBufferLimit - FDataEnd);
    }
    FTextEnd = FDataEnd;
    if (FDataEnd == FBufferLimit) {
        // Hold the partial last line back; a buffer with no line feed before its last byte holds
        // a line that can never fit.
        FTextEnd = vcl::LineStart(FBuffer.get(), FBufferLimit - 1);
        if (FTextEnd == FBuffer.get())
            Error(vcl::LoadResString(&vcl::SLineTooLong));
    }
    FSavedChar = *FTextEnd;
    *FTextEnd = '\0';
}

void TStreamParser::SkipBlanks(bool CopyBlanks) {
    PassBlanks(CopyBlanks, nullptr);
}

void TStreamParser::PassBlanks(bool CopyBlanks, std::string* Collect) {
    const char* RunStart = FScanPos;
    for (;;) {
        const char C = *FScanPos;
        if (!IsBlank(C))
            break;
        if (C == '\0' && FScanPos == FTextEnd) {
            if (CopyBlanks)
                UpdateOutStream(RunStart);
            if (Collect)
                Collect->append(RunStart, static_cast<std::size_t>(FScanPos - RunStart));
            ReadBuffer();
            RunStart = FScanPos;
            if (FScanPos == FTextEnd)
                return; // end of the input
            continue;
        }
        // NOTE: a 0 anywhere but at the sentinel's place is input data and passes as a blank, so
        // nothing after it is lost.
        if (C == '\n')
            ++FLine;
        ++FScanPos;
    }
    if (CopyBlanks)
        UpdateOutStream(RunStart);
    if (Collect)
        Collect->append(RunStart, static_cast<std::size_t>(FScanPos - RunStart));
}

char TStreamParser::SkipToNextToken(bool CopyBlanks, bool CopyToken) {
    // Most tokens follow the one before without a blank; the sentinel counts as a blank, so a
    // refill still goes through SkipBlanks.
    if (IsBlank(*FScanPos))
        SkipBlanks(CopyBlanks);
    FTokenStart = FScanPos;
    const char C = *FScanPos;
    if (IsWordStart(C)) {
        // The sentinel is no word byte, so this stops at the end of the text.
        do
            ++FScanPos;
        while (IsWordByte(*FScanPos));
        FToken = tokSymbol;
    } else if (C == '\0') {
        FToken = tokEnd; // after SkipBlanks a 0 can only be the sentinel
    } else {
        ++FScanPos;
        FToken = C;
    }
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
        FLine += CountLineFeeds(RunStart, RunEnd);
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
    if (FToken == Target || FToken == tokEnd)
        return;
    if (IsStandaloneToken(Target)) {
        // The token and the text after it lie side by side: one write for both.
        ScanToByte(Target, true, nullptr, FTokenStart);
        SkipToNextToken(true, false);
        return;
    }
    while (FToken != Target && FToken != tokEnd) {
        CopyTokenToOutput();
        SkipToken(true);
    }
}

void TStreamParser::Error(const std::string& Msg) {
    ErrorStr(Msg);
}

void TStreamParser::ErrorStr(const std::string& Msg) {
    throw vcl::EParserError(vcl::Format(vcl::LoadResString(&vcl::SParseError), {Msg, FLine}));
}

// ---- THTMLParser ------------------------------------------------------------------------------

THTMLParser::THTMLParser(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), FConvertTagName(toUpperCase), FConvertParamName(toLowerCase) {}

std::string THTMLParser::ParseFile(const std::string& FileName) {
    vcl::TFileStream Stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    return ParseStream(Stream);
}

std::string THTMLParser::ParseString(const std::string& Text) {
    vcl::TStringStream Stream(Text);
    return ParseStream(Stream);
}

std::string THTMLParser::ParseStream(vcl::TStream& Stream) {
    const TPassEmptyItems EmptyItems;
    bool InScript = false;
    vcl::TStringStream Output;
    // NOTE: the working strings and the list of raw items live for the whole pass and are emptied
    // for each tag, so their storage is reused instead of allocated again per tag.
    std::string TagName, RawInner, TagText;
    vcl::TStringList Params;
    {
        TStreamParser Parser(Stream, &Output);
        for (;;) {
            // Text between tags, the blanks before the "<" included, goes out as it stands.
            Parser.CopyToToken('<');
            if (Parser.Token() == tokEnd)
                break;
            // Neither the "<" nor the blanks after it are written.
            Parser.SkipToken(false);
            TagName.assign(Parser.TokenString());
            if (HasPrefix(TagName, "script", 6))
                InScript = true;
            if (InScript) {
                // Inside a script block a tag passes unchanged; its rest reaches the output with
                // the next text run.
                if (HasPrefix(TagName, "/script", 7))
                    InScript = false;
                Output.WriteString("<");
                Parser.CopyTokenToOutput();
                Parser.SkipToken(true);
                continue;
            }
            Parser.CopySkipToToken('>', false, RawInner);
            Params.Clear();
            SplitTagParams(TrimView(RawInner), Params);
            DoTagEvent(TagName, Params, TagText);
            Output.WriteString(TagText);
            Parser.SkipToken(true);
        }
    }
    return Output.ReleaseDataString();
}

void THTMLParser::DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText) {
    TagText.clear();
    const int Count = Params.Count();
    // A handler may Insert into a tag without parameters, so it gets a shared array even then.
    TParamsArray Items = Count > 0    ? TParamsArray(static_cast<std::size_t>(Count))
                         : FOnHTMLTag ? TParamsArray::EmptyForTag(PassEmptyItems)
                                      : TParamsArray();
    // The pass hands in its own string list; any other TStrings is read through a copy.
    vcl::TStringList Copy;
    const vcl::TStringList* List = typeid(Params) == typeid(vcl::TStringList)
                                       ? static_cast<const vcl::TStringList*>(&Params)
                                       : nullptr;
    if (!List) {
        for (int I = 0; I < Count; ++I)
            Copy.Add(Params.Strings(I));
        List = &Copy;
    }
    for (int I = 0; I < Count; ++I) {
        TParamsArrayItem& Item = Items[I];
        SplitParamItem(*List, I, Item.Name, Item.Value, Item.Quote);
    }
    Convert(TagName, FConvertTagName);
    for (TParamsArrayItem& Item : Items)
        Convert(Item.Name, FConvertParamName);
    if (FOnHTMLTag) {
        // NOTE: call a copy, so that a handler which reassigns OnHTMLTag does not destroy the
        // function object it is running in.
        const THTMLTagEvent Handler = FOnHTMLTag;
        Handler(this, TagName, Items);
    }
    // The rebuilt tag: "<" Name { " " ItemName [ "=" Quote Value Quote ] } ">", written into
    // storage sized once.
    std::size_t Size = TagName.size() + 2;
    for (const TParamsArrayItem& Item : Items)
        Size += 1 + Item.Name.size() +
                (Item.Value.empty() ? 0 : 1 + 2 * Item.Quote.size() + Item.Value.size());
    TagText.resize(Size);
    char* Out = TagText.data();
    auto Put = [&Out](std::string_view Text) {
        std::memcpy(Out, Text.data(), Text.size());
        Out += Text.size();
    };
    *Out++ = '<';
    Put(TagName);
    for (const TParamsArrayItem& Item : Items) {
        *Out++ = ' ';
        Put(Item.Name);
        if (!Item.Value.empty()) {
            *Out++ = '=';
            Put(Item.Quote);
            Put(Item.Value);
            Put(Item.Quote);
        }
    }
    *Out = '>';
}

} // namespace HTMLParser
