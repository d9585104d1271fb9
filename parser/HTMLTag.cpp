// Unit HTMLParser: THTMLTag, the tag of the OnTag event (HTMLTag.h), and how the pass writes the
// tag as the handler left it.
#include "Ascii.h"
#include "CharRefs.h"
#include "HTMLParser.h"
#include "ParserInternal.h"
#include "Window.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace HTMLParser {

namespace {

using detail::EqualsNoCase;
using detail::Lower;

// Appends Content to Out as its Kind says: HTML as it is, text with the bytes that HTML reads as
// markup written as references.
void AppendContent(std::string& Out, std::string_view Content, TContentKind Kind) {
    if (Kind == ckHTML) {
        Out.append(Content);
        return;
    }
    for (char C : Content) {
        switch (C) {
        case '&':
            Out += "&amp;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '"':
            Out += "&quot;";
            break;
        case '\'':
            Out += "&#39;";
            break;
        default:
            Out += C;
        }
    }
}

// Whether converting Name as To says would change it.
bool Changes(std::string_view Name, std::uint8_t To) noexcept {
    if (To == toUpperCase) {
        for (char C : Name)
            if (C >= 'a' && C <= 'z')
                return true;
    } else if (To == toLowerCase) {
        for (char C : Name)
            if (C >= 'A' && C <= 'Z')
                return true;
    }
    return false;
}

} // namespace

// ---- THTMLTag ---------------------------------------------------------------------------------

std::int64_t THTMLTag::Line() const noexcept {
    // The pass stands right after the tag: its line, less the line feeds inside the tag.
    const auto Inside = std::count(FSource.begin(), FSource.end(), '\n');
    return FParser ? FParser->CurrentLine() - Inside : 1;
}

void THTMLTag::BadIndex(int I) const {
    throw std::out_of_range("THTMLTag: parameter index " + std::to_string(I) + " out of range 0.." +
                            std::to_string(Count() - 1));
}

std::string_view THTMLTag::NameOf(std::uint32_t Entry) const noexcept {
    if (Entry < FSourceCount)
        return (*FOutline)[Entry].Name(FNamesConverted ? std::string_view(FConverted) : FSource);
    const TItem& Item = FItems[Entry - FSourceCount];
    return Item.NameOwned ? std::string_view(FNames).substr(Item.NameAt, Item.Name.size())
                          : Item.Name;
}

std::string_view THTMLTag::ValueOf(std::uint32_t Entry) const noexcept {
    if (Entry < FSourceCount)
        return (*FOutline)[Entry].Value(FSource);
    return FNewValues[FItems[Entry - FSourceCount].NewValue];
}

char THTMLTag::QuoteOf(std::uint32_t Entry) const noexcept {
    if (Entry < FSourceCount)
        return (*FOutline)[Entry].Quote(FSource);
    return FItems[Entry - FSourceCount].Quote;
}

int THTMLTag::Find(std::string_view Name) const noexcept {
    for (std::size_t I = 0, N = static_cast<std::size_t>(Count()); I < N; ++I)
        if (EqualsNoCase(NameOf(Entry(I)), Name))
            return static_cast<int>(I);
    return -1;
}

std::optional<std::string_view> THTMLTag::Get(std::string_view Name) const {
    const int I = Find(Name);
    if (I < 0)
        return std::nullopt;
    return ValueOf(Entry(static_cast<std::size_t>(I)));
}

void THTMLTag::MakeOrder() {
    if (FOrdered)
        return;
    // Room for the gap that an addition opens, so that it does not move the order.
    const std::size_t Room = std::max<std::size_t>(8, FSourceCount / 8);
    if (FOrder.capacity() < FSourceCount + Room) {
        FOrder = std::vector<std::uint32_t>();
        FOrder.reserve(FSourceCount + Room);
    }
    FOrder.resize(FSourceCount);
    for (std::size_t I = 0; I < FSourceCount; ++I)
        FOrder[I] = static_cast<std::uint32_t>(I);
    FGapAt = FSourceCount;
    FGapSize = 0;
    FOrdered = true;
}

std::size_t THTMLTag::NewItem() {
    if (FUsed == FItems.size())
        FItems.emplace_back();
    if (FNewUsed == FNewValues.size())
        FNewValues.emplace_back();
    FItems[FUsed] = TItem();
    FItems[FUsed].NewValue = static_cast<std::uint32_t>(FNewUsed++);
    return FUsed++;
}

std::string THTMLTag::DecodedValue(int I) const {
    return DecodeAttributeValue(ValueOf(EntryAt(I)));
}

void THTMLTag::SetParamValue(int I, std::string_view Value) {
    std::uint32_t E = EntryAt(I);
    MakeOrder();
    if (E < FSourceCount) {
        // The source item gets storage of its own: its name stays a view of its source.
        const std::size_t K = NewItem();
        TItem& Item = FItems[K];
        Item.Name = NameOf(E);
        Item.Origin = static_cast<std::int32_t>(E);
        Item.Quote = QuoteOf(E);
        E = static_cast<std::uint32_t>(FSourceCount + K);
        FOrder[OrderPlace(static_cast<std::size_t>(I))] = E;
    }
    TItem& Item = FItems[E - FSourceCount];
    // The quoting rules are the free SetParamValue's, applied to an item of this quote.
    TParamsArrayItem Quoted;
    Quoted.Quote = Item.Quote;
    HTMLParser::SetParamValue(Quoted, Value);
    FNewValues[Item.NewValue] = std::move(Quoted.Value);
    Item.Quote = Quoted.Quote.front();
    FItemsChanged = true;
}

void THTMLTag::Set(std::string_view Name, std::string_view Value) {
    if (const int I = Find(Name); I >= 0) {
        SetParamValue(I, Value);
        return;
    }
    MakeOrder();
    // A new item goes before the trailing "/" items, which close the tag.
    auto At = static_cast<std::size_t>(Count());
    while (At > 0) {
        const std::uint32_t Last = Entry(At - 1);
        if (NameOf(Last) != "/" || !ValueOf(Last).empty())
            break;
        --At;
    }
    const std::size_t K = NewItem();
    TItem& Item = FItems[K];
    Item.NameAt = FNames.size();
    Item.Name = Name; // for its size
    Item.NameOwned = true;
    FNames.append(Name);
    MoveGap(At);
    if (FGapSize == 0) {
        // A new gap, an eighth of the items, so that adding many costs each a move or none.
        const std::size_t Room = std::max<std::size_t>(8, FOrder.size() / 8);
        FOrder.insert(FOrder.begin() + static_cast<std::ptrdiff_t>(At), Room, 0);
        FGapSize = Room;
    }
    FOrder[FGapAt++] = static_cast<std::uint32_t>(FSourceCount + K);
    --FGapSize;
    SetParamValue(static_cast<int>(At), Value);
}

void THTMLTag::Remove(int I) {
    EntryAt(I);
    MakeOrder();
    MoveGap(static_cast<std::size_t>(I));
    ++FGapSize;
    FItemsChanged = true;
}

void THTMLTag::MoveGap(std::size_t I) noexcept {
    std::uint32_t* const Order = FOrder.data();
    if (I < FGapAt)
        std::move_backward(Order + I, Order + FGapAt, Order + FGapAt + FGapSize);
    else if (I > FGapAt)
        std::move(Order + FGapAt + FGapSize, Order + I + FGapSize, Order + FGapAt);
    FGapAt = I;
}

void THTMLTag::Before(std::string_view Content, TContentKind Kind) {
    AppendContent(FBefore, Content, Kind);
}

void THTMLTag::After(std::string_view Content, TContentKind Kind) {
    AppendContent(FAfter, Content, Kind);
}

void THTMLTag::Replace(std::string_view Content, TContentKind Kind) {
    FReplacement.clear();
    AppendContent(FReplacement, Content, Kind);
    FReplaced = true;
}

void THTMLTag::RemoveTag() {
    Replace({}, ckHTML);
}

void THTMLTag::Start(std::string_view SourceName, std::string_view Source,
                     const TTagOutline& Outline, std::uint8_t ConvertName,
                     std::uint8_t ConvertParams, const detail::TWindow* Parser) {
    // NOTE: names mostly come in the case asked for, and are then shown as they are, uncopied.
    if (Changes(SourceName, ConvertName)) {
        FNameText.assign(SourceName);
        detail::ConvertCase(FNameText, static_cast<TConvertTo>(ConvertName));
        FName = FNameText;
    } else {
        FName = SourceName;
    }
    FSourceName = SourceName;
    FSource = Source;
    FOutline = &Outline;
    FSourceCount = Outline.Count();
    FParser = Parser;
    FConvertParams = ConvertParams;
    // The item names that conversion changes are converted in a copy of the source, at their
    // own offsets, so that every source name stays a view.
    FNamesConverted = false;
    const bool Converts = ConvertParams == toUpperCase || ConvertParams == toLowerCase;
    for (std::size_t I = 0; Converts && I < FSourceCount; ++I) {
        const TItemSource& Where = Outline[I];
        if (!Changes(Where.Name(Source), ConvertParams))
            continue;
        if (!FNamesConverted) {
            FConverted.assign(Source);
            FNamesConverted = true;
        }
        detail::ConvertCase(FConverted.data() + Where.NameStart, FConverted.data() + Where.NameEnd,
                            static_cast<TConvertTo>(ConvertParams));
    }
    FUsed = 0;
    FOrdered = false;
    FOrder.clear();
    FGapAt = FGapSize = 0;
    FNewUsed = 0;
    FNames.clear();
    FBefore.clear();
    FAfter.clear();
    FReplacement.clear();
    FReplaced = false;
    FItemsChanged = false;
    FQuirks = false;
}

} // namespace HTMLParser

// ---- OnTag in the pass ------------------------------------------------------------------------

namespace HTMLParser {

namespace {

// One item in its rebuilt form: Name [ "=" Quote Value Quote ], as the rebuild writes an item.
void WriteRebuiltItem(std::string_view Name, std::string_view Value, char Quote,
                      detail::TOutputWriter& Output) {
    Output.Write(Name);
    if (Value.empty())
        return;
    Output.Write("=", 1);
    if (Quote)
        Output.Write(&Quote, 1);
    Output.Write(Value);
    if (Quote)
        Output.Write(&Quote, 1);
}

} // namespace

void THTMLParser::SetOnTag(TTagEvent Value) {
    // As SetOnHTMLTag: a running handler is left alone and finishes its call intact.
    if (FOnTag.use_count() == 1)
        *FOnTag = std::move(Value);
    else
        FOnTag = std::make_shared<TTagEvent>(std::move(Value));
}

bool THTMLParser::FireTag(TTagWork& Work, detail::TOutputWriter& Output) {
    Work.Tagged = true;
    {
        // The stored handler itself, kept alive by this reference should it reassign OnTag.
        const std::shared_ptr<TTagEvent> Handler = FOnTag;
        (*Handler)(this, Work.Tag);
    }
    if (!*FOnHTMLTag) {
        WriteTagged(Work, Output);
        Work.Tagged = false;
        return true;
    }
    // OnHTMLTag follows and gets the items as OnTag left them, each with its origin, so that the
    // KeepSource rules still find their source.
    const THTMLTag& Tag = Work.Tag;
    const auto Count = static_cast<std::size_t>(Tag.Count());
    TParamsArrayItem* Items = Work.Items(Count);
    bool Moved = false;
    for (std::size_t I = 0; I < Count; ++I) {
        const std::uint32_t From = Tag.Entry(I);
        Items[I].Name.assign(Tag.NameOf(From));
        Items[I].Value.assign(Tag.ValueOf(From));
        const char Quote = Tag.QuoteOf(From);
        Items[I].Quote = Quote ? string1(Quote) : string1();
        Moved = Moved || Tag.OriginOf(From) != static_cast<std::int32_t>(I);
    }
    if (Moved && Work.KeepSource) {
        std::vector<std::int32_t>& Origins = Work.Origins();
        Origins.resize(Count);
        for (std::size_t I = 0; I < Count; ++I)
            Origins[I] = Tag.OriginOf(Tag.Entry(I));
    }
    return false;
}

void THTMLParser::WriteHandled(TTagWork& Work, detail::TOutputWriter& Output) const {
    const bool Tagged = std::exchange(Work.Tagged, false);
    if (Tagged)
        Output.Write(Work.Tag.FBefore);
    if (Tagged && Work.Tag.FReplaced)
        Output.Write(Work.Tag.FReplacement);
    else if (Work.KeepSource)
        WriteKept(Work, Output);
    else
        WriteTag(Work.TagName, Work, Output);
    if (Tagged)
        Output.Write(Work.Tag.FAfter);
}

void THTMLParser::WriteTagged(const TTagWork& Work, detail::TOutputWriter& Output) const {
    const THTMLTag& Tag = Work.Tag;
    if (Work.KeepSource && !Tag.FItemsChanged && !Tag.FReplaced && Tag.FBefore.empty() &&
        Tag.FAfter.empty()) {
        // The tag as it came: most tags of a rewrite.
        Output.Write(Work.Source);
        return;
    }
    Output.Write(Tag.FBefore);
    if (Tag.FReplaced) {
        Output.Write(Tag.FReplacement);
    } else if (!Work.KeepSource) {
        // The rebuild: "<NAME a=\"1\" b>".
        Output.Write("<", 1);
        Output.Write(Tag.Name());
        for (std::size_t I = 0, N = static_cast<std::size_t>(Tag.Count()); I < N; ++I) {
            const std::uint32_t Item = Tag.Entry(I);
            Output.Write(" ", 1);
            WriteRebuiltItem(Tag.NameOf(Item), Tag.ValueOf(Item), Tag.QuoteOf(Item), Output);
        }
        Output.Write(">", 1);
    } else if (!Tag.ItemsChanged()) {
        Output.Write(Work.Source);
    } else {
        // The KeepSource rules, as WriteKept applies them, on what the edits say changed.
        detail::TSplicer Splice(Work.Source, Work.NameEnd, Work.Spans, Output);
        for (std::size_t I = 0, N = static_cast<std::size_t>(Tag.Count()); I < N; ++I) {
            const std::uint32_t Item = Tag.Entry(I);
            const std::int32_t Origin = Tag.OriginOf(Item);
            const std::string_view Value = Tag.ValueOf(Item);
            const char Quote = Tag.QuoteOf(Item);
            auto Form = detail::TSplicer::fmRebuilt;
            if (Origin >= 0) {
                const TItemSource& Where = Work.Spans[static_cast<std::size_t>(Origin)];
                const char SourceQuote = Where.Quote(Work.Source);
                if (Tag.IsSource(Item))
                    Form = detail::TSplicer::fmKept;
                else if (Where.HasValue() && Quote == SourceQuote &&
                         (SourceQuote || !Value.empty()))
                    Form = detail::TSplicer::fmValue;
            }
            Splice.Put(Origin, Form, Tag.NameOf(Item), Value,
                       Quote ? std::string_view(&Quote, 1) : std::string_view());
        }
        Splice.Finish();
    }
    Output.Write(Tag.FAfter);
}

} // namespace HTMLParser
