#include "HTMLParser.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// Bytes that end an unquoted stretch of an item: the blanks between items and the quotes.
constexpr std::array<bool, 256> MakeItemStops() {
    std::array<bool, 256> Stops{};
    Stops['\n'] = Stops['\r'] = Stops[' '] = Stops['"'] = Stops['\''] = true;
    return Stops;
}
constexpr std::array<bool, 256> ItemStops = MakeItemStops();

// Cuts the trimmed inner text of a tag into its raw parameter items, in order, as views into the
// text. An item ends at a blank or a quote outside quotes; a quote at an item's start opens a
// quoted item whose quotes are dropped; any other quote is kept with the text it encloses.
void SplitTagParams(std::string_view Text, std::vector<std::string_view>& Items) {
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
        if (Pos > Start)
            Items.emplace_back(Start, static_cast<std::size_t>(Pos - Start));
        if (Pos < End && ConsumeTerminator)
            ++Pos;
    }
}

// Splits one raw item at its first "=" into a name and a value, each trimmed, and takes a quote
// at the value's start (and the same quote at its end) off into Quote. Assigns into the item's
// strings, so their storage is reused.
void SplitParamItem(std::string_view Item, TParamsArrayItem& Out) {
    // The "=" mostly follows a short name: a plain loop finds it sooner than a call.
    std::size_t Equals = 0;
    while (Equals < Item.size() && Item[Equals] != '=')
        ++Equals;
    if (Equals == Item.size()) {
        Out.Name.assign(Item);
        Out.Value.clear();
        Out.Quote = string1();
        return;
    }
    Out.Name.assign(TrimView(Item.substr(0, Equals)));
    // The quotes come off the view, so the value is copied once and never moved down.
    std::string_view Rest = TrimView(Item.substr(Equals + 1));
    string1 Quote;
    if (!Rest.empty() && IsQuote(Rest.front())) {
        Quote = Rest.front();
        Rest.remove_prefix(1);
        if (!Rest.empty() && Rest.back() == Quote.front())
            Rest.remove_suffix(1);
    }
    Out.Value.assign(Rest);
    Out.Quote = Quote;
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

} // namespace

// ---- TParamsArray -----------------------------------------------------------------------------

TParamsArray::TParamsArray(std::size_t Length)
    : FItems(Length ? std::make_shared<TParamsArrayItem[]>(Length) : nullptr), FLength(Length) {}

void TParamsArray::SetLength(int NewLength) {
    const auto N = static_cast<std::size_t>(std::max(NewLength, 0));
    std::shared_ptr<TParamsArrayItem[]> Items =
        N ? std::make_shared<TParamsArrayItem[]>(N) : nullptr;
    std::copy(FItems.get(), FItems.get() + std::min(N, FLength), Items.get());
    FItems = std::move(Items);
    FLength = N;
}

// ---- TStreamParser ----------------------------------------------------------------------------

TStreamParser::TStreamParser(vcl::TStream& InStream, vcl::TStream* OutStream)
    : FInStream(&InStream), FOutStream(OutStream),
      FBuffer(std::make_unique_for_overwrite<char[]>(BufferSize)) {
    FBuffer[0] = '\0';
    FDataEnd = FScanPos = FTextEnd = FTokenStart = FBuffer.get();
    FLineFrom = FBuffer.get();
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

std::int32_t TStreamParser::Line() const noexcept {
    return FLine + CountLineFeeds(FLineFrom, FScanPos);
}

void TStreamParser::ReadBuffer() {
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
        ScanToByteToken(Target, true, FTokenStart);
        return;
    }
    while (FToken != Target && FToken != tokEnd) {
        CopyTokenToOutput();
        SkipToken(true);
    }
}

void TStreamParser::ScanToByteToken(char Target, bool CopyOut, const char* OutFrom) {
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

std::string_view TStreamParser::SkipToByteView(char Target, std::string& Spill) {
    if (FToken == Target || FToken == tokEnd)
        return {};
    const char* Start = FScanPos;
    if (char* Found = static_cast<char*>(
            std::memchr(FScanPos, Target, static_cast<std::size_t>(FTextEnd - FScanPos)))) {
        FTokenStart = Found;
        FScanPos = Found + 1;
        FToken = Target;
        return {Start, static_cast<std::size_t>(Found - Start)};
    }
    // The text runs on past a refill, which moves the buffer: collect it.
    CopySkipToToken(Target, false, Spill);
    return Spill;
}

void TStreamParser::CopyPastToToken(char Target) {
    if (FToken == tokEnd) {
        SkipToken(true); // one more refill, as SkipToken makes at the end
        return;
    }
    // The blanks and tokens after the current one, up to the first Target byte.
    ScanToByteToken(Target, true, nullptr);
}

void TStreamParser::Error(const std::string& Msg) {
    ErrorStr(Msg);
}

void TStreamParser::ErrorStr(const std::string& Msg) {
    throw vcl::EParserError(vcl::Format(vcl::LoadResString(&vcl::SParseError), {Msg, Line()}));
}

// ---- THTMLParser ------------------------------------------------------------------------------

// NOTE: everything a tag needs lives here for the whole pass and is reused, so that a tag costs
// no allocation once the pass has seen one as large: the name, the inner text, the raw items (views
// into the inner text), the rebuilt text, and the block of parameter items, whose strings keep
// their storage from tag to tag. A handler that keeps a copy of its TagParams keeps the block: the
// pass then leaves it to the handler and takes a new one.
class THTMLParser::TTagWork {
public:
    std::string TagName;
    std::string Inner;
    std::vector<std::string_view> Raw;
    std::string TagText;

    // Count items for the current tag; their fields hold whatever an earlier tag left.
    TParamsArrayItem* Items(std::size_t Count) {
        if (FBlock && FBlock.use_count() > 1) {
            FBlock.reset(); // a handler kept a copy: the items are its now
            FCapacity = 0;
        }
        if (Count > FCapacity) {
            // Growing by half again keeps a pass of ever larger tags linear, and the old block
            // goes before the new one comes, so the largest tag's items are held once.
            const std::size_t Capacity = std::max(Count, FCapacity + FCapacity / 2);
            FBlock.reset();
            FCapacity = 0;
            FBlock = std::make_shared<TParamsArrayItem[]>(Capacity);
            FCapacity = Capacity;
        }
        FCount = Count;
        return FBlock.get();
    }
    std::size_t Count() const noexcept { return FCount; }
    TParamsArrayItem* begin() const noexcept { return FBlock.get(); }
    TParamsArrayItem* end() const noexcept { return FBlock.get() + FCount; }
    // The current tag's items as the handler's array; a tag without parameters shares nothing.
    TParamsArray Share() const { return FCount ? TParamsArray(FBlock, FCount) : TParamsArray(); }

private:
    std::shared_ptr<TParamsArrayItem[]> FBlock;
    std::size_t FCapacity = 0;
    std::size_t FCount = 0;
};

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
    bool InScript = false;
    vcl::TStringStream Output;
    TTagWork Work;
    {
        TStreamParser Parser(Stream, &Output);
        // Text between tags, the blanks before the "<" included, goes out as it stands.
        Parser.CopyToToken('<');
        while (Parser.Token() != tokEnd) {
            // Neither the "<" nor the blanks after it are written.
            Parser.SkipToken(false);
            const std::string_view TagName = Parser.TokenView();
            if (HasPrefix(TagName, "script"))
                InScript = true;
            if (InScript) {
                // Inside a script block a tag passes unchanged; its rest reaches the output with
                // the text up to the next tag.
                if (HasPrefix(TagName, "/script"))
                    InScript = false;
                Output.WriteString("<");
                Parser.CopyTokenToOutput();
                Parser.CopyPastToToken('<');
                continue;
            }
            // The name is copied before the inner text is read, which may refill the buffer.
            Work.TagName.assign(TagName);
            const std::string_view Inner = Parser.SkipToByteView('>', Work.Inner);
            Work.Raw.clear();
            SplitTagParams(TrimView(Inner), Work.Raw);
            TParamsArrayItem* Items = Work.Items(Work.Raw.size());
            for (std::size_t I = 0; I < Work.Raw.size(); ++I)
                SplitParamItem(Work.Raw[I], Items[I]);
            DoTagEvent(Work.TagName, Work, Work.TagText);
            Output.WriteString(Work.TagText);
            // The ">" of the source is not written; the text after it, up to the next tag, is.
            Parser.CopyPastToToken('<');
        }
    }
    return Output.ReleaseDataString();
}

void THTMLParser::DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText) {
    TagText.clear();
    const int Count = Params.Count();
    TTagWork Work;
    TParamsArrayItem* Items = Work.Items(static_cast<std::size_t>(std::max(Count, 0)));
    for (int I = 0; I < Count; ++I)
        SplitParamItem(Params.Strings(I), Items[I]);
    DoTagEvent(TagName, Work, TagText);
}

void THTMLParser::DoTagEvent(std::string& TagName, TTagWork& Work, std::string& TagText) {
    Convert(TagName, FConvertTagName);
    for (TParamsArrayItem& Item : Work)
        Convert(Item.Name, FConvertParamName);
    if (FOnHTMLTag) {
        // NOTE: call a copy, so that a handler which reassigns OnHTMLTag does not destroy the
        // function object it is running in.
        const THTMLTagEvent Handler = FOnHTMLTag;
        Handler(this, TagName, Work.Share());
    }
    // The rebuilt tag: "<" Name { " " ItemName [ "=" Quote Value Quote ] } ">", written into
    // storage sized once. The items are the pass's own whatever the handler did: a handler that
    // resized its array works on a copy.
    std::size_t Size = TagName.size() + 2;
    for (const TParamsArrayItem& Item : Work)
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
    for (const TParamsArrayItem& Item : Work) {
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
