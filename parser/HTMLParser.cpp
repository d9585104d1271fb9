// Unit HTMLParser: the processing of one tag, and the document pass that drives the tokenizer
// (StreamParser.cpp) and writes what it passes and the rebuilt tags.
#include "HTMLParser.h"
#include "ParserInternal.h"

#include "vcl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// Splits one raw item at its first "=" into a name and a value, each trimmed, and takes a quote
// at the value's start (and the same quote at its end) off into Quote; the name is converted as
// ConvertName says. Assigns into the item's strings, so their storage is reused.
void SplitParamItem(std::string_view Item, TParamsArrayItem& Out, TConvertTo ConvertName) {
    // The "=" mostly follows a short name: a plain loop finds it sooner than a call.
    std::size_t Equals = 0;
    while (Equals < Item.size() && Item[Equals] != '=')
        ++Equals;
    if (Equals == Item.size()) {
        Out.Name.assign(Item);
        Convert(Out.Name, ConvertName);
        Out.Value.clear();
        Out.Quote = string1();
        return;
    }
    Out.Name.assign(TrimView(Item.substr(0, Equals)));
    Convert(Out.Name, ConvertName);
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

// A read-only stream over a text the caller keeps, so that ParseString reads its argument in place.
class TTextStream : public vcl::TStream {
public:
    explicit TTextStream(std::string_view Text) noexcept : FText(Text) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        if (Count <= 0 || FPosition >= FText.size())
            return 0;
        const std::size_t N = std::min(static_cast<std::size_t>(Count), FText.size() - FPosition);
        std::memcpy(Buffer, FText.data() + FPosition, N);
        FPosition += N;
        return static_cast<std::int32_t>(N);
    }
    std::int32_t Write(const void*, std::int32_t) override {
        throw vcl::EWriteError("The text of ParseString cannot be written");
    }
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override {
        std::int64_t Base = 0;
        if (Origin == vcl::soCurrent)
            Base = static_cast<std::int64_t>(FPosition);
        else if (Origin == vcl::soEnd)
            Base = static_cast<std::int64_t>(FText.size());
        const std::int64_t Target = Base + Offset;
        if (Target < 0 || Target > static_cast<std::int64_t>(FText.size()))
            throw vcl::EStreamError("Cannot seek to " + std::to_string(Target) +
                                    " in the text of ParseString");
        FPosition = static_cast<std::size_t>(Target);
        return Target;
    }

private:
    std::string_view FText;
    std::size_t FPosition = 0;
};

// The rebuilt tag: "<" Name { " " ItemName [ "=" Quote Value Quote ] } ">", from the items as
// the handler left them (a handler that resized its array worked on a copy). RebuiltSize gives its
// length, WriteRebuilt writes it at Out, which has room for that.
std::size_t RebuiltSize(std::string_view TagName, const TParamsArrayItem* First,
                        const TParamsArrayItem* Last) noexcept {
    std::size_t Size = TagName.size() + 2;
    for (const TParamsArrayItem* Item = First; Item != Last; ++Item)
        Size += 1 + Item->Name.size() +
                (Item->Value.empty() ? 0 : 1 + 2 * Item->Quote.size() + Item->Value.size());
    return Size;
}

void WriteRebuilt(char* Out, std::string_view TagName, const TParamsArrayItem* First,
                  const TParamsArrayItem* Last) noexcept {
    auto Put = [&Out](std::string_view Text) {
        detail::CopyBytes(Out, Text.data(), Text.size());
        Out += Text.size();
    };
    *Out++ = '<';
    Put(TagName);
    for (const TParamsArrayItem* Item = First; Item != Last; ++Item) {
        *Out++ = ' ';
        Put(Item->Name);
        if (!Item->Value.empty()) {
            *Out++ = '=';
            if (!Item->Quote.empty())
                *Out++ = Item->Quote.front();
            Put(Item->Value);
            if (!Item->Quote.empty())
                *Out++ = Item->Quote.front();
        }
    }
    *Out = '>';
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

void THTMLParser::SetMaxLineLength(std::int32_t Value) {
    detail::CheckMaxLineLength(Value);
    FMaxLineLength = Value;
}

std::string THTMLParser::ParseFile(const std::string& FileName) {
    vcl::TFileStream Stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    return ParseStream(Stream);
}

std::string THTMLParser::ParseString(const std::string& Text) {
    TTextStream Stream(Text);
    // NOTE: the output is about as long as the text; room for that and an eighth more spares the
    // copies of a string that doubles its way up (and the peak of the last doubling).
    std::string Result;
    Result.reserve(Text.size() + Text.size() / 8);
    detail::TOutputWriter Writer(Result);
    Pass(Stream, Writer);
    Writer.Flush();
    return Result;
}

std::string THTMLParser::ParseStream(vcl::TStream& Stream) {
    std::string Result;
    detail::TOutputWriter Writer(Result);
    Pass(Stream, Writer);
    Writer.Flush();
    return Result;
}

void THTMLParser::ParseStream(vcl::TStream& Input, vcl::TStream& Output) {
    detail::TOutputWriter Writer(Output);
    try {
        Pass(Input, Writer);
    } catch (...) {
        // What the pass made before the failure reaches the output; a flush that fails as well
        // must not replace the exception that ended the pass.
        try {
            Writer.Flush();
        } catch (...) {
        }
        throw;
    }
    Writer.Flush();
}

void THTMLParser::Pass(vcl::TStream& Stream, detail::TOutputWriter& Output) {
    bool InScript = false;
    TTagWork Work;
    {
        TStreamParser Parser(Stream, nullptr, &Output, FMaxLineLength);
        // Text between tags, the blanks before the "<" included, goes out as it stands.
        Parser.CopyToToken('<');
        while (Parser.Token() != tokEnd) {
            // Neither the "<" nor the blanks after it are written.
            Parser.SkipToTagName();
            const std::string_view TagName = Parser.TokenView();
            if (HasPrefix(TagName, "script"))
                InScript = true;
            if (InScript) {
                // Inside a script block a tag passes unchanged; its rest reaches the output with
                // the text up to the next tag.
                if (HasPrefix(TagName, "/script"))
                    InScript = false;
                Output.Write("<", 1);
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
                SplitParamItem(Work.Raw[I], Items[I], FConvertParamName);
            DoTagEvent(Work.TagName, Work);
            // The rebuilt tag goes straight into the output's block when it fits there.
            const std::size_t Size = RebuiltSize(Work.TagName, Work.begin(), Work.end());
            if (char* Out = Output.TryReserve(Size)) {
                WriteRebuilt(Out, Work.TagName, Work.begin(), Work.end());
                Output.Commit(Size);
            } else {
                Work.TagText.resize(Size);
                WriteRebuilt(Work.TagText.data(), Work.TagName, Work.begin(), Work.end());
                Output.Write(Work.TagText);
            }
            // The ">" of the source is not written; the text after it, up to the next tag, is.
            Parser.CopyPastToToken('<');
        }
    }
}

void THTMLParser::DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText) {
    TagText.clear();
    const int Count = Params.Count();
    TTagWork Work;
    TParamsArrayItem* Items = Work.Items(static_cast<std::size_t>(std::max(Count, 0)));
    for (int I = 0; I < Count; ++I)
        SplitParamItem(Params.Strings(I), Items[I], FConvertParamName);
    DoTagEvent(TagName, Work);
    TagText.resize(RebuiltSize(TagName, Work.begin(), Work.end()));
    WriteRebuilt(TagText.data(), TagName, Work.begin(), Work.end());
}

void THTMLParser::DoTagEvent(std::string& TagName, TTagWork& Work) {
    // The parameter names were converted as they were split.
    Convert(TagName, FConvertTagName);
    if (FOnHTMLTag) {
        // NOTE: call a copy, so that a handler which reassigns OnHTMLTag does not destroy the
        // function object it is running in.
        const THTMLTagEvent Handler = FOnHTMLTag;
        Handler(this, TagName, Work.Share());
    }
}

} // namespace HTMLParser
