#include "TagAccess.h"

namespace quillkit_python {

namespace {

bool SameName(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'A' && X <= 'Z')
            X = static_cast<char>(X + ('a' - 'A'));
        if (Y >= 'A' && Y <= 'Z')
            Y = static_cast<char>(Y + ('a' - 'A'));
        if (X != Y)
            return false;
    }
    return true;
}

HTMLParser::TContentKind KindOf(TContentKind Kind) noexcept {
    return Kind == TContentKind::HTML ? HTMLParser::ckHTML : HTMLParser::ckText;
}

} // namespace

bool ValidAttrName(std::string_view Name) noexcept {
    if (Name.empty())
        return false;
    for (const char C : Name) {
        const auto B = static_cast<unsigned char>(C);
        // NOTE: these end or split a name under one of the two syntaxes (blanks, "/", ">", "=",
        // the quotes and "<" for tsSimple's split), so a name holding one would not read back.
        if (B <= 32 || B == 127 || C == '/' || C == '>' || C == '=' || C == '"' || C == '\'' ||
            C == '<' || C == '`')
            return false;
    }
    return true;
}

std::string_view TTagAccess::Name() const noexcept {
    std::string_view N = FTag.Name();
    if (!N.empty() && N.front() == '/')
        N.remove_prefix(1);
    return N;
}

bool TTagAccess::IsSeparator(int I) const {
    return FTag.ParamName(I) == "/" && FTag.ParamValue(I).empty();
}

std::size_t TTagAccess::Count() const noexcept {
    std::size_t N = 0;
    for (int I = 0; I < FTag.Count(); ++I)
        N += IsSeparator(I) ? 0 : 1;
    return N;
}

std::optional<std::string_view> TTagAccess::Get(std::string_view Name) const {
    return Name == "/" ? std::nullopt : FTag.Get(Name);
}

void TTagAccess::Set(std::string_view Name, std::optional<std::string_view> Value) {
    if (Value) {
        FTag.Set(Name, *Value);
        return;
    }
    // NOTE: the tag has no edit that takes a value away in place: an item with one goes, and the
    // bare name comes back after the others (Set adds an empty value as a bare name).
    const int I = FTag.Find(Name);
    if (I >= 0 && FTag.ParamValue(I).empty() && FTag.ParamQuote(I) == '\0')
        return;
    if (I >= 0)
        FTag.Remove(I);
    FTag.Set(Name, {});
}

bool TTagAccess::Remove(std::string_view Name) {
    bool Found = false;
    for (int I = FTag.Count() - 1; I >= 0; --I) {
        if (!IsSeparator(I) && SameName(FTag.ParamName(I), Name)) {
            FTag.Remove(I);
            Found = true;
        }
    }
    return Found;
}

void TTagAccess::Before(std::string_view Content, TContentKind Kind) {
    FTag.Before(Content, KindOf(Kind));
}

void TTagAccess::After(std::string_view Content, TContentKind Kind) {
    FTag.After(Content, KindOf(Kind));
}

void TTagAccess::Replace(std::string_view Content, TContentKind Kind) {
    FTag.Replace(Content, KindOf(Kind));
}

void TTagAccess::RemoveTag() {
    FTag.RemoveTag();
}

} // namespace quillkit_python
