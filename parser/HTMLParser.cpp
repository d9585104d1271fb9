// Unit HTMLParser: the processing of one tag, and the document pass that drives the tokenizer
// (StreamParser.cpp) and writes what it passes and the rebuilt tags.
#include "HTMLParser.h"
#include "ParserInternal.h"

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

// NOTE: most tags have no parameter, and a block for each would cost a tenth of the pass, so a
// pass keeps one empty array for them (TParamsArray::ForTag). It lives as long as the pass, so
// nothing a pass made outlives it; a nested pass started by a handler has its own.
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

TParamsArray TParamsArray::ForTag(std::size_t Count, bool HandlerAssigned) {
    if (Count > 0)
        return TParamsArray(Count);
    if (!HandlerAssigned)
        return TParamsArray();
    TParamsArray* Cache = PassEmptyItems;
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
    return Result;
}

std::string THTMLParser::ParseStream(vcl::TStream& Stream) {
    std::string Result;
    detail::TOutputWriter Writer(Result);
    Pass(Stream, Writer);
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
    const TPassEmptyItems EmptyItems;
    bool InScript = false;
    // NOTE: the working strings and the list of raw items live for the whole pass and are emptied
    // for each tag, so their storage is reused instead of allocated again per tag.
    std::string TagName, RawInner, TagText;
    vcl::TStringList Params;
    {
        // NOTE: the syntax is read once per pass: a handler that changes it changes the next pass.
        const TTagSyntax Syntax = FTagSyntax;
        TStreamParser Parser(Stream, nullptr, &Output, FMaxLineLength);
        if (Syntax == tsHTML) {
            Parser.UnreadToken();
            ParseHTMLSyntax(Parser, Output);
            return;
        }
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
                Output.Write("<", 1);
                Parser.CopyTokenToOutput();
                Parser.SkipToken(true);
                continue;
            }
            Parser.CopySkipToToken('>', false, RawInner);
            Params.Clear();
            SplitTagParams(TrimView(RawInner), Params);
            DoTagEvent(TagName, Params, TagText);
            Output.Write(TagText);
            Parser.SkipToken(true);
        }
    }
}

void THTMLParser::DoTagEvent(std::string& TagName, vcl::TStrings& Params, std::string& TagText) {
    TagText.clear();
    const int Count = Params.Count();
    TParamsArray Items =
        TParamsArray::ForTag(static_cast<std::size_t>(std::max(Count, 0)), bool(*FOnHTMLTag));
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
    FireTagEvent(TagName, Items, TagText);
}

void THTMLParser::FireTagEvent(std::string& TagName, const TParamsArray& Items,
                               std::string& TagText) {
    Convert(TagName, FConvertTagName);
    for (TParamsArrayItem& Item : Items)
        Convert(Item.Name, FConvertParamName);
    if (*FOnHTMLTag) {
        // The stored handler itself, kept alive by this reference should it reassign OnHTMLTag.
        const std::shared_ptr<THTMLTagEvent> Handler = FOnHTMLTag;
        (*Handler)(this, TagName, Items);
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
