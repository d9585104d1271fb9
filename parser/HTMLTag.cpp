// Unit HTMLParser: THTMLTag, the tag of the OnTag event (HTMLTag.h), and how the pass writes the
// tag as the handler left it.
#include "Ascii.h"
#include "CharRefs.h"
#include "HTMLParser.h"
#include "ParserInternal.h"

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

int THTMLTag::Find(std::string_view Name) const noexcept {
    for (std::size_t I = 0, N = static_cast<std::size_t>(Count()); I < N; ++I)
        if (EqualsNoCase(NameOf(FItems[OrderAt(I)]), Name))
            return static_cast<int>(I);
    return -1;
}

std::optional<std::string_view> THTMLTag::Get(std::string_view Name) const {
    const int I = Find(Name);
    if (I < 0)
        return std::nullopt;
    return ValueOf(FItems[OrderAt(static_cast<std::size_t>(I))]);
}

std::string THTMLTag::DecodedValue(int I) const {
    return DecodeAttributeValue(ValueOf(At(I)));
}

void THTMLTag::SetParamValue(int I, std::string_view Value) {
    TItem& Item = At(I);
    // The quoting rules are the free SetParamValue's, applied to an item of this quote.
    TParamsArrayItem Quoted;
    Quoted.Quote = Item.Quote;
    HTMLParser::SetParamValue(Quoted, Value);
    if (!Item.Edited) {
        if (FNewUsed == FNewValues.size())
            FNewValues.emplace_back();
        Item.NewValue = static_cast<std::uint32_t>(FNewUsed++);
    }
    FNewValues[Item.NewValue] = std::move(Quoted.Value);
    Item.Quote = Quoted.Quote.front();
    Item.Edited = true;
    FItemsChanged = true;
}

void THTMLTag::Set(std::string_view Name, std::string_view Value) {
    if (const int I = Find(Name); I >= 0) {
        SetParamValue(I, Value);
        return;
    }
    // A new item goes before the trailing "/" items, which close the tag.
    auto At = static_cast<std::size_t>(Count());
    while (At > 0) {
        const TItem& Last = FItems[OrderAt(At - 1)];
        if (NameOf(Last) != "/" || !ValueOf(Last).empty())
            break;
        --At;
    }
    if (FUsed == FItems.size())
        FItems.emplace_back();
    TItem& Item = FItems[FUsed];
    Item.NameAt = FNames.size();
    Item.Name = Name; // for its size
    Item.NameOwned = true;
    FNames.append(Name);
    Item.Value = {};
    Item.Origin = -1;
    Item.Quote = '\0';
    Item.Edited = false;
    MoveGap(At);
    if (FGapSize == 0) {
        // A new gap, an eighth of the items, so that adding many costs each a move or none.
        const std::size_t Room = std::max<std::size_t>(8, FOrder.size() / 8);
        FOrder.insert(FOrder.begin() + static_cast<std::ptrdiff_t>(At), Room, 0);
        FGapSize = Room;
    }
    FOrder[FGapAt++] = static_cast<std::uint32_t>(FUsed++);
    --FGapSize;
    SetParamValue(static_cast<int>(At), Value);
}

void THTMLTag::Remove(int I) {
    At(I);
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

void THTMLTag::Start(std::string_view SourceName, std::string_view Source, std::uint8_t ConvertName,
                     std::uint8_t ConvertParams, const TStreamParser* Parser) {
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
    FParser = Parser;
    FConvertParams = ConvertParams;
    FUsed = 0;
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

void THTMLTag::Reserve(std::size_t Count) {
    constexpr std::size_t Added = 8;
    if (FItems.capacity() < Count + Added)
        FItems.reserve(Count + Added);
    if (FOrder.capacity() < Count + Added)
        FOrder.reserve(Count + Added);
}

void THTMLTag::Add(std::string_view Name, std::string_view Value, char Quote) {
    if (FUsed == FItems.size())
        FItems.emplace_back();
    TItem& Item = FItems[FUsed];
    Item.NameOwned = Changes(Name, FConvertParams);
    if (Item.NameOwned) {
        // Converted in the names' one string, which the next tag reuses.
        Item.NameAt = FNames.size();
        Item.Name = Name; // for its size
        FNames.append(Name);
        char* const First = FNames.data() + Item.NameAt;
        for (char* C = First; C != First + Name.size(); ++C) {
            if (FConvertParams == toUpperCase && *C >= 'a' && *C <= 'z')
                *C = static_cast<char>(*C - ('a' - 'A'));
            else if (FConvertParams == toLowerCase && *C >= 'A' && *C <= 'Z')
                *C = static_cast<char>(*C + ('a' - 'A'));
        }
    } else {
        Item.Name = Name;
    }
    Item.Value = Value;
    Item.Origin = static_cast<std::int32_t>(FOrder.size()); // no gap while the tag is read
    Item.Quote = Quote;
    Item.Edited = false;
    FOrder.push_back(static_cast<std::uint32_t>(FUsed++));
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
        const THTMLTag::TItem& From = Tag.FItems[Tag.OrderAt(I)];
        Items[I].Name.assign(Tag.NameOf(From));
        Items[I].Value.assign(Tag.ValueOf(From));
        Items[I].Quote = From.Quote ? string1(From.Quote) : string1();
        Moved = Moved || From.Origin != static_cast<std::int32_t>(I);
    }
    if (Moved && Work.KeepSource) {
        std::vector<std::int32_t>& Origins = Work.Origins();
        Origins.resize(Count);
        for (std::size_t I = 0; I < Count; ++I)
            Origins[I] = Tag.FItems[Tag.OrderAt(I)].Origin;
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
            const THTMLTag::TItem& Item = Tag.FItems[Tag.OrderAt(I)];
            Output.Write(" ", 1);
            WriteRebuiltItem(Tag.NameOf(Item), Tag.ValueOf(Item), Item.Quote, Output);
        }
        Output.Write(">", 1);
    } else if (!Tag.ItemsChanged()) {
        Output.Write(Work.Source);
    } else {
        // The KeepSource rules, as WriteKept applies them, on what the edits say changed.
        detail::TSplicer Splice(Work.Source, Work.NameEnd, Work.Spans, Output);
        for (std::size_t I = 0, N = static_cast<std::size_t>(Tag.Count()); I < N; ++I) {
            const THTMLTag::TItem& Item = Tag.FItems[Tag.OrderAt(I)];
            const std::string_view Value = Tag.ValueOf(Item);
            auto Form = detail::TSplicer::fmRebuilt;
            if (Item.Origin >= 0) {
                const TItemSource& Where = Work.Spans[static_cast<std::size_t>(Item.Origin)];
                if (!Item.Edited)
                    Form = detail::TSplicer::fmKept;
                else if (Where.HasValue && Item.Quote == Where.Quote &&
                         (Where.Quote || !Value.empty()))
                    Form = detail::TSplicer::fmValue;
            }
            Splice.Put(Item.Origin, Form, Tag.NameOf(Item), Value,
                       Item.Quote ? std::string_view(&Item.Quote, 1) : std::string_view());
        }
        Splice.Finish();
    }
    Output.Write(Tag.FAfter);
}

} // namespace HTMLParser
