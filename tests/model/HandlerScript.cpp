/*
 * Turns the bytes of a script into parameter edits and applies each one twice: to the plain item
 * vector of the reference model, and to the parameters the library hands to its event handler.
 * Both sides go through the same Decode, a pure function of tag index and parameter count, so they
 * pick the same step only while they agree on both. The model passes the tag index in; the library
 * handlers keep their own running count. The recording handlers log a firing before they edit, so
 * the log shows the parameters as received.
 */
#include "HandlerScript.h"

#include <array>

namespace quillkit::test::model {

namespace {

// Scripts address these tables by position, so reordering or extending one changes what an
// existing script byte does.
constexpr std::array<const char*, 6> Values{"", "b.gif", "a b", "x\"y'z", "0", ">"};
constexpr std::array<const char*, 5> Names{"", "NEW", "src", "a=b", "<"};
// Quotes a handler may set: the two real ones, none, and two that are not quotes at all.
constexpr std::array<std::string_view, 5> Quotes{"\"", "'", "", "x", std::string_view("\0", 1)};

} // namespace

// The low three bits pick the kind, the upper five (Arg) its operand, and the top three the item,
// so only the first eight parameters can be hit. For example 0x0d is 13: kind 5 with Arg 1, which
// is odd, so it throws; 0x0b is kind 3 with Arg 1, which sets a single quote.
HandlerScript::TStep HandlerScript::Decode(std::size_t TagIndex, int Length) const {
    TStep S;
    if (FBytes.empty())
        return S;
    const auto B = static_cast<unsigned char>(FBytes[TagIndex % FBytes.size()]);
    const unsigned Arg = B >> 3u;
    S.Index = Length > 0 ? static_cast<int>((B >> 5u) % static_cast<unsigned>(Length)) : 0;
    switch (B % 8u) {
    case 1:
        S.Kind = TKind::SetValue;
        S.Text = Values[Arg % Values.size()];
        break;
    case 2:
        S.Kind = TKind::SetName;
        S.Text = Names[Arg % Names.size()];
        break;
    case 3:
        S.Kind = TKind::SetQuote;
        S.Text = Quotes[Arg % Quotes.size()];
        break;
    case 4:
        S.Kind = TKind::Resize;
        // Ends between one less and two more than Length: Arg 3 gives Length - 1, Arg 1 leaves it
        // unchanged, Arg 2 gives Length + 2. The test for zero keeps the unsigned value from
        // wrapping.
        S.NewLength = static_cast<std::size_t>(Length) + Arg % 3u;
        if (S.NewLength > 0 && Arg % 2u == 1)
            S.NewLength -= 1;
        break;
    case 5:
        // Half throw; of the rest a third do nothing, a third delete an item, a third insert one
        // (anywhere up to the end).
        if ((Arg & 1u) != 0) {
            S.Kind = TKind::Throw;
        } else if (Arg / 2u % 3u == 1) {
            S.Kind = TKind::Delete;
        } else if (Arg / 2u % 3u == 2) {
            S.Kind = TKind::Insert;
            // Taken modulo Length + 1, so the position may equal Length and an empty array works
            // too. Byte 85 has Arg 10 and top bits 2: with two parameters it appends "b.gif" at
            // position 2.
            S.Index = static_cast<int>((B >> 5u) % static_cast<unsigned>(Length + 1));
            S.Text = Values[Arg / 6u % Values.size()];
        }
        break;
    case 6:
        S.Kind = TKind::AppendAll;
        break;
    case 7:
        S.Kind = TKind::Blank;
        break;
    default:
        break;
    }
    const bool NeedsItem = S.Kind == TKind::SetValue || S.Kind == TKind::SetName ||
                           S.Kind == TKind::SetQuote || S.Kind == TKind::Blank ||
                           S.Kind == TKind::Delete;
    // Index is 0 for an empty array, which would be out of range for these kinds. Insert, Resize
    // and AppendAll stay, as they need no existing item.
    if (NeedsItem && Length == 0)
        S.Kind = TKind::None;
    return S;
}

void HandlerScript::operator()(std::size_t TagIndex, const std::string& /*TagName*/,
                               std::vector<Item>& Params) const {
    const TStep S = Decode(TagIndex, static_cast<int>(Params.size()));
    const auto I = static_cast<std::size_t>(S.Index);
    switch (S.Kind) {
    case TKind::SetValue:
        Params[I].Value = S.Text;
        break;
    case TKind::SetName:
        Params[I].Name = S.Text;
        break;
    case TKind::SetQuote:
        Params[I].Quote = S.Text;
        break;
    case TKind::Throw:
        throw HandlerFault(TagIndex);
    case TKind::AppendAll:
        for (Item& P : Params)
            P.Value += "+";
        break;
    case TKind::Blank:
        Params[I].Name.clear();
        Params[I].Value.clear();
        break;
    case TKind::Delete:
        Params.erase(Params.begin() + S.Index);
        break;
    case TKind::Insert:
        Params.insert(Params.begin() + S.Index, Item{"added", S.Text, "\"", -1});
        break;
    case TKind::Resize: // the handler's edits after a resize reach only its own copy
    case TKind::None:
        break;
    }
}

// Must mirror operator() case by case; an edit changed in one place only shows up as a difference
// between library and model.
void HandlerScript::RunOnLibrary(std::size_t TagIndex, HTMLParser::TParamsArray& Params) const {
    const TStep S = Decode(TagIndex, Params.Length());
    switch (S.Kind) {
    case TKind::SetValue:
        Params[S.Index].Value = S.Text;
        break;
    case TKind::SetName:
        Params[S.Index].Name = S.Text;
        break;
    case TKind::SetQuote:
        // The view carries the length, so the zero-byte quote is passed on as one byte and not as
        // an empty string.
        Params[S.Index].Quote = HTMLParser::string1(std::string_view(S.Text));
        break;
    case TKind::Throw:
        throw HandlerFault(TagIndex);
    case TKind::AppendAll:
        for (HTMLParser::TParamsArrayItem& P : Params)
            P.Value += "+";
        break;
    case TKind::Blank:
        Params[S.Index].Name.clear();
        Params[S.Index].Value.clear();
        break;
    case TKind::Delete:
        Params.Delete(S.Index);
        break;
    case TKind::Insert:
        Params.Insert(S.Index, HTMLParser::TParamsArrayItem{"added", S.Text, '"'});
        break;
    case TKind::Resize:
        // The model leaves its items alone for this step, so a "LOST" that reached the library's
        // output would be reported as a difference.
        Params.SetLength(static_cast<int>(S.NewLength));
        for (HTMLParser::TParamsArrayItem& P : Params) {
            P.Name = "LOST";
            P.Value = "LOST";
        }
        break;
    case TKind::None:
        break;
    }
}

HTMLParser::THTMLTagEvent HandlerScript::Handler() const {
    // Shared, so that copies of the handler continue one count. The script itself is captured by
    // value and need not outlive the handler.
    auto Counter = std::make_shared<std::size_t>(0);
    return [Script = *this, Counter](vcl::TObject*, const std::string&,
                                     HTMLParser::TParamsArray Params) {
        Script.RunOnLibrary((*Counter)++, Params);
    };
}

HTMLParser::THTMLTagEvent HandlerScript::RecordingHandler(std::vector<Event>& Log) const {
    auto Counter = std::make_shared<std::size_t>(0);
    // Log is held by reference and must outlive the handler and its copies.
    return [Script = *this, Counter, &Log](vcl::TObject*, const std::string& TagName,
                                           HTMLParser::TParamsArray Params) {
        Log.push_back(ToEvent(TagName, Params));
        Script.RunOnLibrary((*Counter)++, Params);
    };
}

Event ToEvent(const std::string& TagName, const HTMLParser::TParamsArray& Params) {
    Event E{TagName, {}};
    for (const HTMLParser::TParamsArrayItem& P : Params)
        E.Params.push_back({P.Name, P.Value, std::string(std::string_view(P.Quote))});
    return E;
}

// ---- TagScript --------------------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 5> SetNames{"src", "NEW", "Alt", "/", "on-x"};

// Ignores case: "Alt" matches "ALT".
bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() &&
           ConvertCase(A, HTMLParser::toLowerCase) == ConvertCase(B, HTMLParser::toLowerCase);
}

// A new value with THTMLTag's quoting, from its rule: a quoted item keeps its quote, and that
// quote in the value becomes a reference; any other takes no quotes when the value is not empty
// and holds no blank, control byte, quote, "=", "<", ">" or backtick, and double quotes else.
void SetQuoted(Item& P, std::string_view Value) {
    if (P.Quote != "\"" && P.Quote != "'") {
        bool Bare = !Value.empty();
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control bytes.
        for (const char C : Value)
            if (static_cast<unsigned char>(C) <= 32 || C == '"' || C == '\'' || C == '=' ||
                C == '<' || C == '>' || C == '`')
                Bare = false;
        if (Bare) {
            P.Quote.clear();
            P.Value = Value;
            return;
        }
        P.Quote = "\"";
    }
    // Value must not view P.Value, which is emptied before the loop reads it. From here on Quote
    // is one of the two real quotes, so Quote[0] exists. The text x"y'z becomes x&quot;y'z in
    // double quotes and x"y&#39;z in single ones.
    P.Value.clear();
    for (const char C : Value) {
        if (C == P.Quote[0])
            P.Value += C == '"' ? "&quot;" : "&#39;";
        else
            P.Value += C;
    }
}

} // namespace

// Kinds differ from HandlerScript's: 0x0d removes a parameter here, while 0x0f (kind 7, odd Arg)
// throws.
TagScript::TStep TagScript::Decode(std::size_t TagIndex, int Length) const {
    TStep S;
    if (FBytes.empty())
        return S;
    const auto B = static_cast<unsigned char>(FBytes[TagIndex % FBytes.size()]);
    const unsigned Arg = B >> 3u;
    S.Index = Length > 0 ? static_cast<int>((B >> 5u) % static_cast<unsigned>(Length)) : 0;
    S.Text = Values[Arg % Values.size()];
    switch (B % 8u) {
    case 1:
    case 2:
        S.Kind = Length > 0 ? TKind::SetValue : TKind::None;
        break;
    case 3:
    case 4:
        S.Kind = TKind::Set;
        // The shift by two takes in the top bit of the kind, so kinds 3 and 4 lead to different
        // names: byte 3 sets "src", byte 4 sets "NEW".
        S.Name = SetNames[(B >> 2u) % SetNames.size()];
        break;
    case 5:
    case 6:
        S.Kind = Length > 0 ? TKind::Remove : TKind::None;
        break;
    case 7:
        S.Kind = (Arg & 1u) != 0 ? TKind::Throw : TKind::None;
        break;
    default:
        break;
    }
    return S;
}

void TagScript::operator()(std::size_t TagIndex, const std::string& /*TagName*/,
                           std::vector<Item>& Params) const {
    const TStep S = Decode(TagIndex, static_cast<int>(Params.size()));
    switch (S.Kind) {
    case TKind::SetValue:
        SetQuoted(Params[static_cast<std::size_t>(S.Index)], S.Text);
        break;
    case TKind::Set: {
        // Only the first parameter of that name is changed, even if the name occurs again.
        for (Item& P : Params)
            if (SameName(P.Name, S.Name)) {
                SetQuoted(P, S.Text);
                return;
            }
        // Added after the last parameter that is not a trailing "/".
        std::size_t At = Params.size();
        // With items x and "/", At drops from 2 to 1 and the new item lands between them. A "/"
        // that has a value stops the walk.
        while (At > 0 && Params[At - 1].Name == "/" && Params[At - 1].Value.empty())
            --At;
        // The empty quote lets SetQuoted choose: "b.gif" stays bare, an empty text gets double
        // quotes.
        Item Added{S.Name, "", "", -1};
        SetQuoted(Added, S.Text);
        Params.insert(Params.begin() + static_cast<std::ptrdiff_t>(At), Added);
        break;
    }
    case TKind::Remove:
        Params.erase(Params.begin() + S.Index);
        break;
    case TKind::Throw:
        throw HandlerFault(TagIndex);
    case TKind::None:
        break;
    }
}

HTMLParser::TTagEvent TagScript::RecordingHandler(std::vector<Event>& Log) const {
    auto Counter = std::make_shared<std::size_t>(0);
    return [Script = *this, Counter, &Log](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
        Event E{std::string(Tag.Name()), {}};
        for (int I = 0; I < Tag.Count(); ++I) {
            // A zero character stands for no quote and is logged as an empty string.
            const char Quote = Tag.ParamQuote(I);
            E.Params.push_back({std::string(Tag.ParamName(I)), std::string(Tag.ParamValue(I)),
                                Quote ? std::string(1, Quote) : std::string()});
        }
        Log.push_back(std::move(E));
        const TStep S = Script.Decode((*Counter)++, Tag.Count());
        switch (S.Kind) {
        case TKind::SetValue:
            Tag.SetParamValue(S.Index, S.Text);
            break;
        case TKind::Set:
            Tag.Set(S.Name, S.Text);
            break;
        case TKind::Remove:
            Tag.Remove(S.Index);
            break;
        case TKind::Throw:
            // The count has already moved on, so one is taken off to name the same tag as the
            // model's fault.
            throw HandlerFault(*Counter - 1);
        case TKind::None:
            break;
        }
    };
}

} // namespace quillkit::test::model
