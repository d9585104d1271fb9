// Unit HTMLParser: the one decision of a tag for both syntaxes (which events fire, how the tag is
// written, what the tree sees) and the one writer of a tag, over any of the three sequences of
// items a tag can have: its outline as it came, OnTag's tag as the handler left it, OnHTMLTag's
// array as the handler left it.
#include "TagPass.h"

#include <algorithm>
#include <utility>

namespace HTMLParser {

namespace {

// One item as the writer and the array read it, from whichever sequence holds it: its name (as
// the handler is shown it, or as it stands in the source for the outline), its value, its quote
// (empty for none) and the source item it is (-1: added).
struct TItemEdit {
    std::string_view Name;
    std::string_view Value;
    std::string_view Quote;
    std::int32_t Origin;
};

// The quote of a source item, as a view of its byte in the source.
std::string_view QuoteView(const TItemSource& Where, std::string_view Source) noexcept {
    return Where.Quote(Source) ? Source.substr(Where.ValueStart - 1, 1) : std::string_view();
}

// Whether Quote (empty for none) is the quote of source item Where.
bool SameQuote(std::string_view Quote, const TItemSource& Where, std::string_view Source) noexcept {
    const char Has = Where.Quote(Source);
    return Quote.size() == (Has ? 1 : 0) && (!Has || Quote.front() == Has);
}

// The rebuilt tag: "<" Name { " " ItemName [ "=" Quote Value Quote ] } ">", for a sequence of raw
// names the tag name converted as ConvertName says and the item names as ConvertParams says.
// RebuiltSize gives its length, WriteRebuilt writes it at Out, which has room for that.
template <typename TItems>
std::size_t RebuiltSize(std::string_view TagName, const TItems& Items) noexcept {
    std::size_t Size = TagName.size() + 2;
    for (std::size_t I = 0, N = Items.Count(); I < N; ++I) {
        const TItemEdit Item = Items[I];
        Size += 1 + Item.Name.size() +
                (Item.Value.empty() ? 0 : 1 + 2 * Item.Quote.size() + Item.Value.size());
    }
    return Size;
}

template <typename TItems>
void WriteRebuilt(char* Out, std::string_view TagName, TConvertTo ConvertName, const TItems& Items,
                  TConvertTo ConvertParams) noexcept {
    // Only the names of a sequence of raw names are converted here; a value never is.
    const auto Put = [&Out](std::string_view Text, TConvertTo To) {
        detail::CopyBytes(Out, Text.data(), Text.size());
        if constexpr (TItems::RawNames)
            detail::ConvertCase(Out, Out + Text.size(), To);
        Out += Text.size();
    };
    *Out++ = '<';
    Put(TagName, ConvertName);
    for (std::size_t I = 0, N = Items.Count(); I < N; ++I) {
        const TItemEdit Item = Items[I];
        *Out++ = ' ';
        Put(Item.Name, ConvertParams);
        if (!Item.Value.empty()) {
            *Out++ = '=';
            if (!Item.Quote.empty())
                *Out++ = Item.Quote.front();
            Put(Item.Value, doNotConvert);
            if (!Item.Quote.empty())
                *Out++ = Item.Quote.front();
        }
    }
    *Out = '>';
}

} // namespace

// ---- The three sequences of items -------------------------------------------------------------

// Each: Count(), the item at I, whether the whole tag is as it came (Unchanged), whether item I,
// of source item Where, is that item as it came (Kept) and keeps its name (SameName). RawNames:
// the names are the source's, still to be converted.

class THTMLParser::TPass::TOutlineItems {
public:
    static constexpr bool RawNames = true;
    TOutlineItems(std::string_view Source, const TTagOutline& Spans) noexcept
        : FSource(Source), FSpans(Spans) {}
    std::size_t Count() const noexcept { return FSpans.Count(); }
    TItemEdit operator[](std::size_t I) const noexcept {
        const TItemSource& Where = FSpans[I];
        return {Where.Name(FSource), Where.Value(FSource), QuoteView(Where, FSource),
                static_cast<std::int32_t>(I)};
    }
    bool Unchanged() const noexcept { return true; }
    bool Kept(std::size_t, const TItemEdit&, const TItemSource&) const noexcept { return true; }
    bool SameName(const TItemEdit&, const TItemSource&) const noexcept { return true; }

private:
    std::string_view FSource;
    const TTagOutline& FSpans;
};

class THTMLParser::TPass::TTagItems {
public:
    static constexpr bool RawNames = false;
    explicit TTagItems(THTMLTag::TState& State) noexcept : FState(State) {}
    std::size_t Count() const noexcept {
        return FState.Ordered ? FState.Order.size() - FState.GapSize : FState.SourceCount;
    }
    TItemEdit operator[](std::size_t I) const {
        const std::uint32_t Entry = FState.Entry(I);
        const auto Quote = [this, Entry]() -> std::string_view {
            if (FState.IsSource(Entry))
                return QuoteView((*FState.Outline)[Entry], FState.Source);
            const char& Q = FState.Items[Entry - FState.SourceCount].Quote;
            return {&Q, Q ? std::size_t(1) : std::size_t(0)};
        };
        return {FState.ShownName(Entry), FState.ValueOf(Entry), Quote(), FState.OriginOf(Entry)};
    }
    bool Unchanged() const noexcept { return !FState.ItemsChanged; }
    bool Kept(std::size_t I, const TItemEdit&, const TItemSource&) const noexcept {
        return FState.IsSource(FState.Entry(I));
    }
    // An edit never renames an item.
    bool SameName(const TItemEdit&, const TItemSource&) const noexcept { return true; }

private:
    THTMLTag::TState& FState;
};

class THTMLParser::TPass::TArrayItems {
public:
    static constexpr bool RawNames = false;
    explicit TArrayItems(const TPass& Pass) noexcept
        : FArray(Pass.FArray), FOrigins(Pass.FOrigins.Of), FSource(Pass.Source), FSpans(Pass.Spans),
          FConvertParams(Pass.ConvertParams()) {}
    // An array with no source, to be rebuilt.
    explicit TArrayItems(const TParamsArray& Array) noexcept
        : FArray(Array), FOrigins(NoOrigins), FSpans(NoSpans), FConvertParams(doNotConvert) {}
    std::size_t Count() const noexcept { return static_cast<std::size_t>(FArray.Length()); }
    TItemEdit operator[](std::size_t I) const noexcept {
        const TParamsArrayItem& Item = FArray[static_cast<int>(I)];
        return {Item.Name, Item.Value, Item.Quote, Origin(I)};
    }
    bool Unchanged() const noexcept {
        const std::size_t N = Count();
        if (N != FSpans.Count())
            return false;
        for (std::size_t I = 0; I < N; ++I) {
            const TItemEdit Item = (*this)[I];
            if (Item.Origin != static_cast<std::int32_t>(I) || !Kept(I, Item, FSpans[I]))
                return false;
        }
        return true;
    }
    // NOTE: compared as texts: a handler may set a quote of one 0 byte, which is not "no quote".
    bool Kept(std::size_t, const TItemEdit& Item, const TItemSource& Where) const noexcept {
        return SameQuote(Item.Quote, Where, FSource) && Item.Value == Where.Value(FSource) &&
               SameName(Item, Where);
    }

    bool SameName(const TItemEdit& Item, const TItemSource& Where) const noexcept {
        return detail::IsConverted(Item.Name, Where.Name(FSource), FConvertParams);
    }

private:
    std::int32_t Origin(std::size_t I) const noexcept {
        return FOrigins.empty() ? static_cast<std::int32_t>(I) : FOrigins[I];
    }
    static inline const std::vector<std::int32_t> NoOrigins;
    static inline const TTagOutline NoSpans;
    const TParamsArray& FArray;
    const std::vector<std::int32_t>& FOrigins;
    std::string_view FSource;
    const TTagOutline& FSpans;
    TConvertTo FConvertParams;
};

// ---- The pass ---------------------------------------------------------------------------------

// NOTE: the parts of the decision are inlined into it (each is called from one place): a tag
// then costs one call, not one per part.
#define FLATTEN inline __attribute__((always_inline))

THTMLParser::TPass::TPass(THTMLParser& Owner, detail::TOutputWriter& Output)
    // NOTE: the settings are read once per pass: a handler that changes them changes the next
    // pass.
    : FOwner(Owner), FOutput(Output), FKeepSource(Owner.FKeepSource),
      FTagLimit(static_cast<std::size_t>(Owner.FMaxTagLength)) {}

THTMLParser::TPass::~TPass() {
    // An array the handler kept outlives the pass: it no longer tracks into it.
    if (TParamsArray::TBlock* Block = FArray.FBlock)
        Block->Origins = nullptr;
}

void THTMLParser::TPass::Run(THTMLParser& Owner, vcl::TStream& Input,
                             detail::TOutputWriter& Output) {
    detail::TWindow Window(Input, Output, Owner.FMaxLineLength);
    Run(Owner, Window, Output);
}

void THTMLParser::TPass::Run(THTMLParser& Owner, detail::TWindow& Window,
                             detail::TOutputWriter& Output) {
    try {
        TPass Pass(Owner, Output);
        if (Owner.FTagSyntax == tsHTML)
            Pass.HTMLSyntax(Window);
        else
            Pass.SimpleSyntax(Window);
        // What the pass left pending goes out while the window's bytes are still there.
        Output.CloseWindow();
    } catch (...) {
        Output.CloseWindowQuietly();
        throw;
    }
}

THTMLParser::TPass::TSeen THTMLParser::TPass::Decide(std::string& Name,
                                                     const detail::TWindow& Parser, bool Quirks) {
    const bool Tagged = static_cast<bool>(*FOwner.FOnTag);
    if (!Tagged) {
        const TOutlineItems Outline(Source, Spans);
        if (!*FOwner.FOnHTMLTag) {
            // Nothing can change the tag: it stays as it came, or is rebuilt from its outline.
            Write(Name, Outline, nullptr);
            return seOutline;
        }
        FillArray(Outline);
    } else {
        StartTag(Name, Parser, Quirks);
        (*Held(FOnTag, FOwner.FOnTag))(&FOwner, FTag);
        const TTagItems Edits(*FTag.F);
        if (!*FOwner.FOnHTMLTag) {
            Write(FTag.FName, Edits, FTag.F.get());
            if (FTag.FReplaced)
                return seNothing;
            // Items no edit touched are the outline's (the tree ignores the names' case).
            return Edits.Unchanged() ? seOutline : seTag;
        }
        // OnHTMLTag follows and gets the items as OnTag left them, each with its origin, so that
        // the KeepSource rules still find their source.
        FillArray(Edits);
    }
    FireArray(Name);
    Write(Name, TArrayItems(*this), Tagged ? FTag.F.get() : nullptr);
    // A tag that OnTag replaced is not written: the tree does not see it (nor what replaced it).
    return Tagged && FTag.FReplaced ? seNothing : seArray;
}

FLATTEN void THTMLParser::TPass::StartTag(std::string_view SourceName,
                                          const detail::TWindow& Parser, bool Quirks) {
    THTMLTag::TState& State = *FTag.F;
    if (State.Touched)
        State.Reset();
    // NOTE: names mostly come in the case asked for, and are then shown as they are, uncopied.
    if (detail::Changes(SourceName, ConvertName())) {
        State.NameText.assign(SourceName);
        detail::ConvertCase(State.NameText, ConvertName());
        FTag.FName = State.NameText;
    } else {
        FTag.FName = SourceName;
    }
    FTag.FSourceName = SourceName;
    FTag.FSource = State.Source = Source;
    State.Outline = &Spans;
    State.SourceCount = Spans.Count();
    State.Parser = &Parser;
    State.NamesConverted = false;
    State.ConvertParams = ConvertParams();
    FTag.FCount = static_cast<int>(Spans.Count());
    FTag.FReplaced = false;
    FTag.FQuirks = Quirks;
}

FLATTEN TParamsArrayItem* THTMLParser::TPass::ArrayItems(std::size_t Count) {
    TParamsArray::TBlock* Block = FArray.FBlock;
    const auto InPlace = [](TParamsArray::TBlock* B) {
        return reinterpret_cast<TParamsArrayItem*>(B + 1);
    };
    if (Block && Block->Holders.load(std::memory_order_acquire) == 1 && Block->Made >= Count) {
        // Only the pass holds the block: an Insert of the last tag may have moved its items
        // out, and they come back into the block's own room.
        if (!Block->Grown.empty() || Block->Items != InPlace(Block)) {
            Block->Grown.clear();
            Block->Items = InPlace(Block);
        }
    } else {
        // NOTE: a block kept by the handler is left to it and replaced by one as large; only
        // a tag with more items than the block holds makes the next one larger. Growing by
        // half again keeps a pass of ever larger tags linear, and the old block goes before
        // the new one comes, so the largest tag's items are held once.
        const std::size_t Made = Block ? Block->Made : 0;
        const std::size_t Capacity = Made >= Count ? Made : std::max(Count, Made + Made / 2);
        if (Block)
            Block->Origins = nullptr;
        FArray = TParamsArray();
        FArray.FBlock = TParamsArray::NewBlock(Capacity);
        Block = FArray.FBlock;
    }
    Block->Length = Count;
    Block->Origins = FKeepSource ? &FOrigins : nullptr;
    FOrigins.Of.clear();
    return Block->Items;
}

template <typename TItems> FLATTEN void THTMLParser::TPass::FillArray(const TItems& Items) {
    const std::size_t Count = Items.Count();
    TParamsArrayItem* Array = ArrayItems(Count);
    bool Moved = false;
    for (std::size_t I = 0; I < Count; ++I) {
        const TItemEdit Item = Items[I];
        TParamsArrayItem& Out = Array[I];
        Out.Name.assign(Item.Name);
        if constexpr (TItems::RawNames)
            detail::ConvertCase(Out.Name, ConvertParams());
        Out.Value.assign(Item.Value);
        Out.Quote = Item.Quote;
        Moved = Moved || Item.Origin != static_cast<std::int32_t>(I);
    }
    if (Moved && FKeepSource) {
        FOrigins.Of.resize(Count);
        for (std::size_t I = 0; I < Count; ++I)
            FOrigins.Of[I] = Items[I].Origin;
    }
}

FLATTEN void THTMLParser::TPass::FireArray(std::string& Name) {
    detail::ConvertCase(Name, ConvertName());
    if (const THTMLTagEvent& Handler = *Held(FOnHTMLTag, FOwner.FOnHTMLTag))
        Handler(&FOwner, Name, FArray);
}

template <typename TItems>
FLATTEN void THTMLParser::TPass::Write(std::string_view TagName, const TItems& Items,
                                       const THTMLTag::TState* Contents) {
    if (Contents) {
        FOutput.Write(Contents->Before);
        if (FTag.FReplaced) {
            FOutput.Write(Contents->Replacement);
            FOutput.Write(Contents->After);
            return;
        }
    }
    if (!FKeepSource)
        Rebuild(TagName, Items);
    else if (Items.Unchanged())
        FOutput.Write(Source); // the tag as it came: most tags of a rewrite
    else
        Splice(Items);
    if (Contents)
        FOutput.Write(Contents->After);
}

template <typename TItems> void THTMLParser::TPass::Splice(const TItems& Items) {
    detail::TSplicer Splice(Source, NameEnd, Spans, FOutput);
    for (std::size_t I = 0, N = Items.Count(); I < N; ++I) {
        const TItemEdit Item = Items[I];
        auto Form = detail::TSplicer::fmRebuilt;
        if (Item.Origin >= 0) {
            const TItemSource& Where = Spans[static_cast<std::size_t>(Item.Origin)];
            // NOTE: a bare value made empty is rebuilt: "a=" would take what follows for its
            // value.
            if (Items.Kept(I, Item, Where))
                Form = detail::TSplicer::fmKept;
            else if (Where.HasValue() && SameQuote(Item.Quote, Where, Source) &&
                     (Where.Quote(Source) || !Item.Value.empty()) && Items.SameName(Item, Where))
                Form = detail::TSplicer::fmValue;
        }
        Splice.Put(Item.Origin, Form, Item.Name, Item.Value, Item.Quote);
    }
    Splice.Finish();
}

template <typename TItems>
FLATTEN void THTMLParser::TPass::Rebuild(std::string_view TagName, const TItems& Items) {
    // The rebuilt tag goes straight into the output's block when it fits there.
    const std::size_t Size = RebuiltSize(TagName, Items);
    if (char* Out = FOutput.TryReserve(Size)) {
        WriteRebuilt(Out, TagName, ConvertName(), Items, ConvertParams());
        FOutput.Commit(Size);
    } else {
        FTagText.resize(Size);
        WriteRebuilt(FTagText.data(), TagName, ConvertName(), Items, ConvertParams());
        FOutput.Write(FTagText);
    }
}

void THTMLParser::TPass::TagEvent(THTMLParser& Owner, std::string& TagName, vcl::TStrings& Params,
                                  std::string& TagText) {
    TagText.clear();
    const int Count = Params.Count();
    TParamsArray Array(static_cast<std::size_t>(std::max(Count, 0)));
    for (int I = 0; I < Count; ++I)
        detail::SplitParamItem(Params.Strings(I), Array[I], Owner.FConvertParamName);
    detail::ConvertCase(TagName, Owner.FConvertTagName);
    if (*Owner.FOnHTMLTag) {
        // The stored handler itself, kept alive by this reference should it reassign OnHTMLTag.
        const std::shared_ptr<THTMLTagEvent> Handler = Owner.FOnHTMLTag;
        (*Handler)(&Owner, TagName, Array);
    }
    const TArrayItems Items(Array);
    TagText.resize(RebuiltSize(TagName, Items));
    WriteRebuilt(TagText.data(), TagName, doNotConvert, Items, doNotConvert);
}

#undef FLATTEN

} // namespace HTMLParser
