#include "TagAccess.h"

#include "vcl/SysUtils.h"

namespace quillkit_python {

namespace {

bool IsSeparator(const HTMLParser::TParamsArrayItem& Item) noexcept {
    return Item.Name == "/";
}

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

const std::string EditsNeedOnTag =
    " needs the library's OnTag event, which this build of quillkit does not have";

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
    std::string_view N = FTagName;
    if (IsEnd())
        N.remove_prefix(1);
    return N;
}

std::int64_t TTagAccess::Line() const {
    throw TNotSupported{"Tag.line" + EditsNeedOnTag};
}

std::size_t TTagAccess::Count() const noexcept {
    std::size_t N = 0;
    for (const HTMLParser::TParamsArrayItem& Item : FParams)
        N += IsSeparator(Item) ? 0 : 1;
    return N;
}

int TTagAccess::Index(std::size_t I) const noexcept {
    int At = 0;
    for (;; ++At) {
        if (IsSeparator(FParams[At]))
            continue;
        if (I == 0)
            return At;
        --I;
    }
}

int TTagAccess::Find(std::string_view Name) const noexcept {
    for (int I = 0; I < FParams.Length(); ++I)
        if (!IsSeparator(FParams[I]) && SameName(FParams[I].Name, Name))
            return I;
    return -1;
}

std::optional<std::string_view> TTagAccess::Get(std::string_view Name) const noexcept {
    const int I = Find(Name);
    if (I < 0)
        return std::nullopt;
    return std::string_view(FParams[I].Value);
}

void TTagAccess::Set(std::string_view Name, std::optional<std::string_view> Value) {
    int I = Find(Name);
    if (I < 0) {
        I = FParams.Length();
        while (I > 0 && IsSeparator(FParams[I - 1]))
            --I;
        FParams.Insert(I, {std::string(Name), std::string(), '"'});
    }
    HTMLParser::TParamsArrayItem& Item = FParams[I];
    if (Value) {
        HTMLParser::SetParamValue(Item, *Value);
    } else {
        Item.Value.clear();
        Item.Quote = HTMLParser::string1();
    }
}

bool TTagAccess::Remove(std::string_view Name) {
    bool Found = false;
    for (int I = FParams.Length() - 1; I >= 0; --I) {
        if (!IsSeparator(FParams[I]) && SameName(FParams[I].Name, Name)) {
            FParams.Delete(I);
            Found = true;
        }
    }
    return Found;
}

void TTagAccess::Before(std::string_view, TContentKind) {
    throw TNotSupported{"Tag.before()" + EditsNeedOnTag};
}

void TTagAccess::After(std::string_view, TContentKind) {
    throw TNotSupported{"Tag.after()" + EditsNeedOnTag};
}

void TTagAccess::Replace(std::string_view, TContentKind) {
    throw TNotSupported{"Tag.replace()" + EditsNeedOnTag};
}

void TTagAccess::RemoveTag() {
    throw TNotSupported{"Tag.remove()" + EditsNeedOnTag};
}

} // namespace quillkit_python
