// Unit HTMLParser: THTMLTag, the tag of the OnTag event (HTMLTag.h), and how the pass writes the
// tag as the handler left it.
#include "HTMLParser.h"
#include "ParserInternal.h"

#include <algorithm>
#include <stdexcept>

namespace HTMLParser {

namespace {

inline char Lower(char C) noexcept {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C;
}

bool EqualsNoCase(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I]))
            return false;
    return true;
}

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

[[noreturn]] void BadIndex(int I, int Count) {
    throw std::out_of_range("THTMLTag: parameter index " + std::to_string(I) + " out of range 0.." +
                            std::to_string(Count - 1));
}

} // namespace

// ---- THTMLTag ---------------------------------------------------------------------------------

std::int64_t THTMLTag::Line() const noexcept {
    // The pass stands right after the tag: its line, less the line feeds inside the tag.
    const auto Inside = std::count(FSource.begin(), FSource.end(), '\n');
    return FParser ? FParser->CurrentLine() - Inside : 1;
}

THTMLTag::TItem& THTMLTag::At(int I) {
    if (I < 0 || I >= Count())
        BadIndex(I, Count());
    return FItems[FOrder[static_cast<std::size_t>(I)]];
}

const THTMLTag::TItem& THTMLTag::At(int I) const {
    if (I < 0 || I >= Count())
        BadIndex(I, Count());
    return FItems[FOrder[static_cast<std::size_t>(I)]];
}

std::string_view THTMLTag::ParamName(int I) const {
    return NameOf(At(I));
}

std::string_view THTMLTag::ParamValue(int I) const {
    return ValueOf(At(I));
}

char THTMLTag::ParamQuote(int I) const {
    return At(I).Quote;
}

int THTMLTag::Find(std::string_view Name) const noexcept {
    for (std::size_t I = 0; I < FOrder.size(); ++I)
        if (EqualsNoCase(NameOf(FItems[FOrder[I]]), Name))
            return static_cast<int>(I);
    return -1;
}

std::optional<std::string_view> THTMLTag::Get(std::string_view Name) const {
    const int I = Find(Name);
    if (I < 0)
        return std::nullopt;
    return ValueOf(FItems[FOrder[static_cast<std::size_t>(I)]]);
}

void THTMLTag::SetParamValue(int I, std::string_view Value) {
    TItem& Item = At(I);
    // The quoting rules are the free SetParamValue's, applied to an item of this quote.
    TParamsArrayItem Quoted;
    Quoted.Quote = Item.Quote;
    HTMLParser::SetParamValue(Quoted, Value);
    Item.NewValue = std::move(Quoted.Value);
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
    std::size_t At = FOrder.size();
    while (At > 0) {
        const TItem& Last = FItems[FOrder[At - 1]];
        if (NameOf(Last) != "/" || !ValueOf(Last).empty())
            break;
        --At;
    }
    if (FUsed == FItems.size())
        FItems.emplace_back();
    TItem& Item = FItems[FUsed];
    Item.NameAt = FNames.size();
    Item.NameSize = Name.size();
    FNames.append(Name);
    Item.Value = {};
    Item.Origin = -1;
    Item.Quote = '\0';
    Item.Edited = false;
    FOrder.insert(FOrder.begin() + static_cast<std::ptrdiff_t>(At),
                  static_cast<std::uint32_t>(FUsed++));
    SetParamValue(static_cast<int>(At), Value);
}

void THTMLTag::Remove(int I) {
    At(I);
    FOrder.erase(FOrder.begin() + I);
    FItemsChanged = true;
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
    FName.assign(SourceName);
    detail::ConvertCase(FName, static_cast<TConvertTo>(ConvertName));
    FSourceName = SourceName;
    FSource = Source;
    FParser = Parser;
    FConvertParams = ConvertParams;
    FUsed = 0;
    FOrder.clear();
    FNames.clear();
    FBefore.clear();
    FAfter.clear();
    FReplacement.clear();
    FReplaced = false;
    FItemsChanged = false;
}

void THTMLTag::Add(std::string_view Name, std::string_view Value, char Quote) {
    if (FUsed == FItems.size())
        FItems.emplace_back();
    TItem& Item = FItems[FUsed];
    Item.NameAt = FNames.size();
    Item.NameSize = Name.size();
    const std::size_t From = FNames.size();
    FNames.append(Name);
    // Converted in place in the names' one string, which the next tag reuses.
    for (std::size_t I = From; I < FNames.size(); ++I) {
        char& C = FNames[I];
        if (FConvertParams == toUpperCase && C >= 'a' && C <= 'z')
            C = static_cast<char>(C - ('a' - 'A'));
        else if (FConvertParams == toLowerCase && C >= 'A' && C <= 'Z')
            C = static_cast<char>(C + ('a' - 'A'));
    }
    Item.Value = Value;
    Item.Origin = static_cast<std::int32_t>(FOrder.size());
    Item.Quote = Quote;
    Item.Edited = false;
    FOrder.push_back(static_cast<std::uint32_t>(FUsed++));
}

} // namespace HTMLParser
