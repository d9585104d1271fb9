#include "ReferenceModel.h"

#include <algorithm>
#include <utility>

namespace quillkit::test::model {

namespace {

using HTMLParser::TConvertTo;

// Every byte up to 32 separates tokens; a zero byte is data, so it is an ordinary blank here.
bool IsBlank(unsigned char C) {
    return C <= 32;
}

// The slash and the hyphen count as word bytes, here and later in the word, so "</b" is read as
// the name "/b" and "<br/>" as the name "br/".
bool IsWordStart(unsigned char C) {
    return C == '!' || C == '-' || C == '/' || C == '_' || (C >= 'A' && C <= 'Z') ||
           (C >= 'a' && C <= 'z');
}

bool IsWordByte(unsigned char C) {
    return IsWordStart(C) || (C >= '0' && C <= '9');
}

bool IsQuote(char C) {
    return C == '"' || C == '\'';
}

// Inside a tag only these three separate items; a tab or a zero byte is item text.
bool IsItemBlank(char C) {
    return C == '\n' || C == '\r' || C == ' ';
}

std::string TrimControls(std::string_view S) {
    std::size_t First = 0;
    std::size_t Last = S.size();
    while (First < Last && IsBlank(static_cast<unsigned char>(S[First])))
        ++First;
    while (Last > First && IsBlank(static_cast<unsigned char>(S[Last - 1])))
        --Last;
    return std::string(S.substr(First, Last - First));
}

// Only Name is folded, so Prefix must be given in lower case. This is a prefix test: "SCRIPTS"
// matches "script" too.
bool StartsWithNoCase(std::string_view Name, std::string_view Prefix) {
    if (Name.size() < Prefix.size())
        return false;
    for (std::size_t I = 0; I < Prefix.size(); ++I) {
        char C = Name[I];
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
        if (C != Prefix[I])
            return false;
    }
    return true;
}

// An item with an empty value is written as its name alone, so a="" comes out as a, without the
// "=" and the quotes.
std::string Rebuild(const std::string& TagName, const std::vector<Item>& Params) {
    std::string Text = "<" + TagName;
    for (const Item& P : Params) {
        Text += ' ';
        Text += P.Name;
        if (!P.Value.empty())
            Text += "=" + P.Quote + P.Value + P.Quote;
    }
    Text += '>';
    return Text;
}

} // namespace

// SplitItems with each item's place: the raw item's start and length, and its span's start and
// end (a quoted item's quotes included), offsets into Inner.
struct RawPlace {
    std::size_t Start, Size, SpanStart, SpanEnd;
};

std::vector<RawPlace> SplitPlaces(std::string_view Inner);

std::vector<std::string> SplitItems(std::string_view Inner) {
    std::vector<std::string> Items;
    for (const RawPlace& P : SplitPlaces(Inner))
        Items.emplace_back(Inner.substr(P.Start, P.Size));
    return Items;
}

// Cuts items at blanks outside quotes. A quote that opens an item is left out of the item but kept
// in its span; one further in, as in a="x y", stays in the item and shields the blank.
std::vector<RawPlace> SplitPlaces(std::string_view Inner) {
    std::vector<RawPlace> Items;
    const std::size_t N = Inner.size();
    std::size_t Pos = 0;
    // N never changes, so this test only guards empty input; the loop ends at the break once Pos
    // reaches N.
    while (N > 0) {
        while (Pos < N && IsItemBlank(Inner[Pos]))
            ++Pos;
        std::size_t Start = Pos;
        bool LeadingQuote = false;
        char Awaited = 0;
        while (Pos < N) {
            const char C = Inner[Pos];
            // Once a quote is open only the same quote ends the item, so blanks and the other kind
            // of quote are plain item text.
            if (Awaited != 0) {
                if (C == Awaited)
                    break;
            } else if (IsItemBlank(C)) {
                break;
            } else if (IsQuote(C)) {
                Awaited = C;
                // Compared before Start moves past the quote; afterwards Pos would no longer equal
                // Start.
                LeadingQuote = Pos == Start;
                if (LeadingQuote)
                    Start = Pos + 1;
            }
            ++Pos;
        }
        // A closing quote ends the item; it stays in the item unless the opening one was dropped.
        const bool KeptClosingQuote = !LeadingQuote && Pos < N && IsQuote(Inner[Pos]);
        if (KeptClosingQuote)
            ++Pos;
        // Runs of blanks at the end and an empty pair of quotes give no item. For "" both Start
        // and Pos are 1 here.
        if (Pos > Start) {
            const std::size_t SpanStart = LeadingQuote ? Start - 1 : Start;
            const std::size_t SpanEnd =
                LeadingQuote && Pos < N && Inner[Pos] == Awaited ? Pos + 1 : Pos;
            Items.push_back({Start, Pos - Start, SpanStart, SpanEnd});
        }
        // Has to come before the next test, which reads Inner[Pos].
        if (Pos >= N)
            break;
        // What follows a kept closing quote is swallowed only when it is a blank; anything else
        // is the first character of the next item (href="x"target=_top keeps its "t").
        if (!KeptClosingQuote || IsItemBlank(Inner[Pos]))
            ++Pos;
    }
    return Items;
}

// Only the first "=" divides, so a=b=c has the value b=c. Without an "=" the raw text becomes the
// name untrimmed; with one, both sides are trimmed.
Item SplitItem(std::string_view Raw) {
    Item R;
    const std::size_t Eq = Raw.find('=');
    if (Eq == std::string_view::npos) {
        R.Name = std::string(Raw);
        return R;
    }
    R.Name = TrimControls(Raw.substr(0, Eq));
    R.Value = TrimControls(Raw.substr(Eq + 1));
    // An opening quote is taken off even when no closing one matches it. For a value that is a
    // single quote, the erase leaves nothing and the empty test keeps back() from being called on
    // an empty string.
    if (!R.Value.empty() && IsQuote(R.Value.front())) {
        R.Quote = R.Value.substr(0, 1);
        R.Value.erase(0, 1);
        if (!R.Value.empty() && R.Value.back() == R.Quote.front())
            R.Value.pop_back();
    }
    return R;
}

namespace {

// The place of a raw item's name and value, as SplitItem cuts them, offsets from Base.
ItemSpan LocateItem(std::string_view Raw, std::size_t Base, std::size_t SpanStart,
                    std::size_t SpanEnd) {
    ItemSpan S;
    S.Start = SpanStart;
    S.End = SpanEnd;
    // Trims as TrimControls does but yields offsets, so the bytes between First and Last are the
    // very text SplitItem stores.
    auto Trimmed = [&](std::size_t From, std::size_t To, std::size_t& First, std::size_t& Last) {
        while (From < To && IsBlank(static_cast<unsigned char>(Raw[From])))
            ++From;
        while (To > From && IsBlank(static_cast<unsigned char>(Raw[To - 1])))
            --To;
        First = Base + From;
        Last = Base + To;
    };
    const std::size_t Eq = Raw.find('=');
    if (Eq == std::string_view::npos) {
        // An item without "=" has an empty value range at its end and HasValue stays false, which
        // makes KeepSourceTag write it anew if it gains a value.
        S.NameStart = Base;
        S.NameEnd = Base + Raw.size();
        S.ValueStart = S.ValueEnd = S.End;
        return S;
    }
    S.HasValue = true;
    Trimmed(0, Eq, S.NameStart, S.NameEnd);
    Trimmed(Eq + 1, Raw.size(), S.ValueStart, S.ValueEnd);
    // For a="x" with Base 3 the value first spans 5 to 8; the quotes come off both ends and leave
    // 6 to 7, the x alone.
    if (S.ValueEnd > S.ValueStart && IsQuote(Raw[S.ValueStart - Base])) {
        const char Q = Raw[S.ValueStart - Base];
        ++S.ValueStart;
        if (S.ValueEnd > S.ValueStart && Raw[S.ValueEnd - 1 - Base] == Q)
            --S.ValueEnd;
    }
    return S;
}

} // namespace

std::string KeepSourceTag(std::string_view Source, std::size_t NameEnd,
                          const std::vector<ItemSpan>& Spans, const std::vector<Item>& Original,
                          const std::vector<Item>& Edited) {
    bool Same = Edited.size() == Original.size();
    for (std::size_t I = 0; Same && I < Edited.size(); ++I)
        Same = Edited[I].Origin == static_cast<int>(I) && Edited[I] == Original[I];
    if (Same)
        return std::string(Source);
    auto Bytes = [Source](std::size_t From, std::size_t To) {
        return std::string(Source.substr(From, To > From ? To - From : 0));
    };
    auto Blank = [](char C) {
        return C == ' ' || C == '\t' || C == '\n' || C == '\f' || C == '\r';
    };
    auto HasBlank = [&Blank](const std::string& S) {
        return std::any_of(S.begin(), S.end(), Blank);
    };
    // How a piece ends, as a browser's tokenizer goes on after it: a name (the tag's or an
    // item's) or a bare value ends only at a blank, "x=" with nothing after it takes what follows
    // for its value, a quote or a "/" ends by itself.
    enum class End { TagName, Name, Equals, Bare, Quote, Slash };
    // The pieces written after the tag name: each with the source bytes before it (the blanks
    // that followed the item written before it; for an added item one blank).
    struct Piece {
        std::string Gap, Text;
        bool Slash = false, EqualsName = false;
        bool Joined = false; // its source neighbour went before it, both as they stood
        std::string Dropped; // the blanks before the items removed just before it
        End Ends = End::Name;
    };
    std::vector<Piece> Pieces;
    std::size_t Pos = NameEnd, Next = 0;
    long Follows = 0; // the source item that follows the last piece as in the source, or -1
    std::string Dropped;
    auto DropBefore = [&](std::size_t Upto) {
        for (; Next < Upto; ++Next) {
            const std::string Gap = Bytes(Pos, Spans[Next].Start);
            if (HasBlank(Gap))
                Dropped = Gap;
            Pos = Spans[Next].End;
        }
    };
    auto RebuiltEnd = [](const Item& P) {
        if (P.Value.empty())
            return P.Name == "/" ? End::Slash : End::Name;
        return IsQuote(P.Quote.empty() ? '\0' : P.Quote[0]) && P.Quote.size() == 1 ? End::Quote
                                                                                   : End::Bare;
    };
    auto Rebuilt = [](const Item& P) {
        return P.Value.empty() ? P.Name : P.Name + "=" + P.Quote + P.Value + P.Quote;
    };
    for (const Item& P : Edited) {
        Piece W;
        W.EqualsName = !P.Name.empty() && P.Name[0] == '=';
        if (P.Origin < 0) {
            W.Gap = " ";
            W.Text = Rebuilt(P);
            W.Slash = P.Name == "/" && P.Value.empty();
            W.Ends = RebuiltEnd(P);
            Follows = -1;
            Pieces.push_back(std::move(W));
            continue;
        }
        const auto From = static_cast<std::size_t>(P.Origin);
        DropBefore(From);
        const ItemSpan& S = Spans[From];
        const Item& Was = Original[From];
        W.Gap = Bytes(Pos, S.Start);
        W.Dropped = std::exchange(Dropped, std::string());
        const bool Closed =
            !Was.Quote.empty() && S.End > S.ValueEnd && Source[S.End - 1] == Was.Quote[0];
        if (P == Was) {
            W.Text = Bytes(S.Start, S.End);
            W.Slash = W.Text == "/";
            W.Ends = !S.HasValue                  ? (W.Slash ? End::Slash : End::Name)
                     : !Was.Quote.empty()         ? (Closed ? End::Quote : End::Bare)
                     : S.ValueStart == S.ValueEnd ? End::Equals
                                                  : End::Bare;
            W.Joined = Follows == static_cast<long>(From);
            Follows = static_cast<long>(From) + 1;
        } else if (S.HasValue && P.Name == Was.Name && P.Quote == Was.Quote &&
                   (!Was.Quote.empty() || !P.Value.empty())) {
            W.Text = Bytes(S.Start, S.ValueStart) + P.Value + Bytes(S.ValueEnd, S.End);
            W.Ends = !Was.Quote.empty() && S.End > S.ValueEnd ? End::Quote : End::Bare;
            W.Joined = Follows == static_cast<long>(From);
            Follows = static_cast<long>(From) + 1;
        } else {
            W.Text = Rebuilt(P);
            W.Slash = P.Name == "/" && P.Value.empty();
            W.Ends = RebuiltEnd(P);
            Follows = -1;
        }
        Pos = S.End;
        Next = From + 1;
        Pieces.push_back(std::move(W));
    }
    const std::size_t PutUpTo = Next;
    DropBefore(Spans.size());
    std::string Out = Bytes(0, NameEnd);
    End Last = End::TagName;
    for (const Piece& W : Pieces) {
        if (!W.Joined) {
            if (Last == End::Equals || (Last == End::Name && W.EqualsName && !W.Slash)) {
                Out += Last == End::Equals ? "\"\"" : "=\"\"";
                Last = End::Quote;
            }
            const bool NeedsBlank =
                Last == End::Bare || ((Last == End::TagName || Last == End::Name) && !W.Slash);
            if (NeedsBlank && !HasBlank(W.Gap))
                Out += W.Dropped.empty() ? " " : W.Dropped;
        }
        Out += W.Gap + W.Text;
        Last = W.Ends;
    }
    // A "/" that the items removed after it kept from closing the tag stays apart from the ">".
    const std::string Rest = Bytes(Pos, Source.size());
    if (Last == End::Slash && Next > PutUpTo && !Rest.empty() && !Blank(Rest[0]))
        Out += Dropped.empty() ? " " : Dropped;
    return Out + Rest;
}

Result Rewrite(std::string_view Doc, const Settings& Options, const Editor& Edit, Result* Partial) {
    Result Local;
    // R refers to the caller's Partial when there is one, so its content outlives an exception
    // from Edit. Resetting it first discards what an earlier run left.
    Result& R = Partial ? *Partial : Local;
    R = Result{};
    if (Options.TagSyntax == HTMLParser::tsHTML)
        return RewriteHTML(Doc, Options, Edit, R);
    const std::size_t N = Doc.size();
    std::size_t Pos = 0;
    bool InScript = false;
    std::size_t TagIndex = 0;
    for (;;) {
        const std::size_t Lt = Doc.find('<', Pos);
        if (Lt == std::string_view::npos) {
            R.Output.append(Doc.substr(Pos));
            break;
        }
        R.Output.append(Doc.substr(Pos, Lt - Pos));
        // The blanks between "<" and the name are dropped; the name is the next token.
        std::size_t NameStart = Lt + 1;
        while (NameStart < N && IsBlank(static_cast<unsigned char>(Doc[NameStart])))
            ++NameStart;
        // The name is a whole word or, if the first byte cannot start a word, that one byte. It is
        // empty only when the document ends first.
        std::size_t NameEnd = NameStart;
        if (NameStart < N) {
            ++NameEnd;
            if (IsWordStart(static_cast<unsigned char>(Doc[NameStart])))
                while (NameEnd < N && IsWordByte(static_cast<unsigned char>(Doc[NameEnd])))
                    ++NameEnd;
        }
        std::string Name(Doc.substr(NameStart, NameEnd - NameStart));

        if (StartsWithNoCase(Name, "script"))
            InScript = true;
        // Script tags and every "<" inside a script are copied without an event or case
        // conversion. Only the name is consumed here; what follows it goes out as text on the next
        // turn.
        if (InScript) {
            if (StartsWithNoCase(Name, "/script"))
                InScript = false;
            // The blanks after the "<" are kept with the source.
            R.Output += Options.KeepSource ? std::string(Doc.substr(Lt, NameEnd - Lt)) : "<" + Name;
            Pos = NameEnd;
            continue;
        }

        // The inner text runs to the first ">" after the name; a name that is ">" closes itself.
        std::string_view Inner;
        std::size_t Current = N;
        if (Name == ">") {
            Current = NameStart;
            Pos = NameEnd;
        } else if (Name.empty()) {
            Pos = NameEnd;
        } else {
            // Quotes are not looked at, so a ">" inside a quoted value ends the tag as well.
            const std::size_t Gt = Doc.find('>', NameEnd);
            const std::size_t InnerEnd = Gt == std::string_view::npos ? N : Gt;
            Inner = Doc.substr(NameEnd, InnerEnd - NameEnd);
            Pos = Gt == std::string_view::npos ? N : Gt + 1;
            Current = InnerEnd;
        }

        std::vector<Item> Params;
        std::vector<ItemSpan> Spans;
        // Offsets from the "<": the trimmed inner text starts after the name and its blanks.
        std::size_t TrimmedAt = NameEnd - Lt;
        // Counts the leading blanks that TrimControls removes below, so offsets into Trimmed can
        // be turned into offsets from the "<". In "<a  b>" this goes from 2 to 4, where b stands.
        while (TrimmedAt - (NameEnd - Lt) < Inner.size() &&
               IsBlank(static_cast<unsigned char>(Inner[TrimmedAt - (NameEnd - Lt)])))
            ++TrimmedAt;
        const std::string Trimmed = TrimControls(Inner);
        for (const RawPlace& Place : SplitPlaces(Trimmed)) {
            const std::string_view Raw = std::string_view(Trimmed).substr(Place.Start, Place.Size);
            Params.push_back(SplitItem(Raw));
            Params.back().Name = ConvertCase(Params.back().Name, Options.ConvertParamName);
            // Read before the span is pushed, so it is the index of this item's own span.
            Params.back().Origin = static_cast<int>(Spans.size());
            Spans.push_back(LocateItem(Raw, TrimmedAt + Place.Start, TrimmedAt + Place.SpanStart,
                                       TrimmedAt + Place.SpanEnd));
        }
        const std::string TagName = ConvertCase(Name, Options.ConvertTagName);
        // Recorded before Edit runs: the event shows the parameters as parsed, and stays in R if
        // Edit throws, while the tag itself is not yet in Output.
        R.Events.push_back({TagName, Params});
        R.EventOffsets.push_back(Current);
        const std::vector<Item> Original = Params;
        if (Edit)
            Edit(TagIndex, TagName, Params);
        ++TagIndex;
        // KeepSourceTag works on the source name and leaves a cut tag open; Rebuild writes the
        // converted name and closes the tag with ">".
        if (Options.KeepSource)
            R.Output +=
                KeepSourceTag(Doc.substr(Lt, Pos - Lt), NameEnd - Lt, Spans, Original, Params);
        else
            R.Output += Rebuild(TagName, Params);
    }
    return R;
}

std::optional<int> FirstLongLine(std::string_view Doc, std::size_t BufferSize) {
    int Line = 1;
    std::size_t Start = 0;
    while (Start < Doc.size()) {
        const std::size_t Lf = Doc.find('\n', Start);
        const std::size_t Needs =
            Lf == std::string_view::npos ? Doc.size() - Start : Lf + 1 - Start;
        // A line that needs exactly BufferSize bytes is already too long: with 4, "abc" and its
        // line feed need 4 and are reported, while a last "abc" without one needs 3 and fits.
        if (Needs >= BufferSize)
            return Line;
        if (Lf == std::string_view::npos)
            break;
        Start = Lf + 1;
        ++Line;
    }
    return std::nullopt;
}

// Changes ASCII letters byte by byte and keeps the length; any other value of How returns the text
// as it is.
std::string ConvertCase(std::string_view S, HTMLParser::TConvertTo How) {
    std::string R(S);
    for (char& C : R) {
        if (How == HTMLParser::toUpperCase && C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
        else if (How == HTMLParser::toLowerCase && C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    }
    return R;
}

} // namespace quillkit::test::model
