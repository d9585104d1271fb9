// Unit HTMLParser: THTMLTag, the tag of the OnTag event (HTMLTag.h), over what the pass keeps of
// it (THTMLTag::TState, TagPass.h).
#include "Ascii.h"
#include "CharRefs.h"
#include "HTMLParser.h"
#include "TagPass.h"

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

} // namespace

// ---- THTMLTag ---------------------------------------------------------------------------------

void THTMLTag::TState::BadIndex(int I, int Count) {
    throw std::out_of_range("THTMLTag: parameter index " + std::to_string(I) + " out of range 0.." +
                            std::to_string(Count - 1));
}

THTMLTag::THTMLTag() : F(std::make_unique<TState>()) {}
THTMLTag::~THTMLTag() = default;

std::int64_t THTMLTag::Line() const noexcept {
    // The pass stands right after the tag: its line, less the line feeds inside the tag.
    const auto Inside = std::count(FSource.begin(), FSource.end(), '\n');
    return F->Parser ? F->Parser->CurrentLine() - Inside : 1;
}

std::string_view THTMLTag::ParamName(int I) const {
    return F->ShownName(F->EntryAt(I, FCount));
}

std::string_view THTMLTag::ParamValue(int I) const {
    return F->ValueOf(F->EntryAt(I, FCount));
}

char THTMLTag::ParamQuote(int I) const {
    return F->QuoteOf(F->EntryAt(I, FCount));
}

std::string_view THTMLTag::TState::ConvertedName(std::uint32_t Entry) {
    // NOTE: converted in a copy of the source, at the name's own offsets, so that every view of
    // a name stays valid while the handler reads on.
    if (!NamesConverted) {
        Converted.assign(Source);
        NamesConverted = true;
    }
    const TItemSource& Where = (*Outline)[Entry];
    detail::ConvertCase(Converted.data() + Where.NameStart, Converted.data() + Where.NameEnd,
                        ConvertParams);
    return Where.Name(Converted);
}

int THTMLTag::Find(std::string_view Name) const noexcept {
    for (std::size_t I = 0, N = static_cast<std::size_t>(Count()); I < N; ++I)
        if (EqualsNoCase(F->RawName(F->Entry(I)), Name))
            return static_cast<int>(I);
    return -1;
}

std::optional<std::string_view> THTMLTag::Get(std::string_view Name) const {
    const int I = Find(Name);
    if (I < 0)
        return std::nullopt;
    return F->ValueOf(F->Entry(static_cast<std::size_t>(I)));
}

void THTMLTag::TState::MakeOrder() {
    Touched = true;
    if (Ordered)
        return;
    // Room for the gap that an addition opens, so that it does not move the order.
    const std::size_t Room = std::max<std::size_t>(8, SourceCount / 8);
    if (Order.capacity() < SourceCount + Room) {
        Order = std::vector<std::uint32_t>();
        Order.reserve(SourceCount + Room);
    }
    Order.resize(SourceCount);
    for (std::size_t I = 0; I < SourceCount; ++I)
        Order[I] = static_cast<std::uint32_t>(I);
    GapAt = SourceCount;
    GapSize = 0;
    Ordered = true;
}

std::size_t THTMLTag::TState::NewItem() {
    if (Used == Items.size())
        Items.emplace_back();
    if (NewUsed == NewValues.size())
        NewValues.emplace_back();
    Items[Used] = TItem();
    Items[Used].NewValue = static_cast<std::uint32_t>(NewUsed++);
    return Used++;
}

void THTMLTag::TState::MoveGap(std::size_t I) noexcept {
    std::uint32_t* const At = Order.data();
    if (I < GapAt)
        std::move_backward(At + I, At + GapAt, At + GapAt + GapSize);
    else if (I > GapAt)
        std::move(At + GapAt + GapSize, At + I + GapSize, At + GapAt);
    GapAt = I;
}

void THTMLTag::TState::Reset() noexcept {
    Used = 0;
    Ordered = false;
    Order.clear();
    GapAt = GapSize = 0;
    NewUsed = 0;
    Names.clear();
    Before.clear();
    After.clear();
    Replacement.clear();
    ItemsChanged = false;
    Touched = false;
}

std::string THTMLTag::DecodedValue(int I) const {
    return DecodeAttributeValue(ParamValue(I));
}

void THTMLTag::SetParamValue(int I, std::string_view Value) {
    TState& S = *F;
    std::uint32_t E = S.EntryAt(I, FCount);
    S.MakeOrder();
    if (E < S.SourceCount) {
        // The source item gets storage of its own: its name stays a view of its source.
        const std::size_t K = S.NewItem();
        TState::TItem& Item = S.Items[K];
        Item.Name = S.ShownName(E);
        Item.Origin = static_cast<std::int32_t>(E);
        Item.Quote = S.QuoteOf(E);
        E = static_cast<std::uint32_t>(S.SourceCount + K);
        S.Order[S.OrderPlace(static_cast<std::size_t>(I))] = E;
    }
    TState::TItem& Item = S.Items[E - S.SourceCount];
    // The quoting rules are the free SetParamValue's, applied to an item of this quote.
    TParamsArrayItem Quoted;
    Quoted.Quote = Item.Quote;
    HTMLParser::SetParamValue(Quoted, Value);
    S.NewValues[Item.NewValue] = std::move(Quoted.Value);
    Item.Quote = Quoted.Quote.front();
    S.ItemsChanged = true;
}

void THTMLTag::Set(std::string_view Name, std::string_view Value) {
    if (const int I = Find(Name); I >= 0) {
        SetParamValue(I, Value);
        return;
    }
    TState& S = *F;
    S.MakeOrder();
    // A new item goes before the trailing "/" items, which close the tag.
    auto At = static_cast<std::size_t>(Count());
    while (At > 0) {
        const std::uint32_t Last = S.Entry(At - 1);
        if (S.RawName(Last) != "/" || !S.ValueOf(Last).empty())
            break;
        --At;
    }
    const std::size_t K = S.NewItem();
    TState::TItem& Item = S.Items[K];
    Item.NameAt = S.Names.size();
    Item.Name = Name; // for its size
    Item.NameOwned = true;
    S.Names.append(Name);
    S.MoveGap(At);
    if (S.GapSize == 0) {
        // A new gap, an eighth of the items, so that adding many costs each a move or none.
        const std::size_t Room = std::max<std::size_t>(8, S.Order.size() / 8);
        S.Order.insert(S.Order.begin() + static_cast<std::ptrdiff_t>(At), Room, 0);
        S.GapSize = Room;
    }
    S.Order[S.GapAt++] = static_cast<std::uint32_t>(S.SourceCount + K);
    --S.GapSize;
    ++FCount;
    SetParamValue(static_cast<int>(At), Value);
}

void THTMLTag::Remove(int I) {
    TState& S = *F;
    S.EntryAt(I, FCount);
    S.MakeOrder();
    S.MoveGap(static_cast<std::size_t>(I));
    ++S.GapSize;
    --FCount;
    S.ItemsChanged = true;
}

void THTMLTag::Before(std::string_view Content, TContentKind Kind) {
    F->Touched = true;
    AppendContent(F->Before, Content, Kind);
}

void THTMLTag::After(std::string_view Content, TContentKind Kind) {
    F->Touched = true;
    AppendContent(F->After, Content, Kind);
}

void THTMLTag::Replace(std::string_view Content, TContentKind Kind) {
    F->Touched = true;
    F->Replacement.clear();
    AppendContent(F->Replacement, Content, Kind);
    FReplaced = true;
}

void THTMLTag::RemoveTag() {
    Replace({}, ckHTML);
}

void THTMLParser::SetOnTag(TTagEvent Value) {
    // As SetOnHTMLTag: a running handler is left alone and finishes its call intact.
    if (FOnTag.use_count() == 1)
        *FOnTag = std::move(Value);
    else
        FOnTag = std::make_shared<TTagEvent>(std::move(Value));
}

} // namespace HTMLParser
