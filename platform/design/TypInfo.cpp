/*
 * Reads and writes object properties by name, guided by static descriptions of types. A class
 * description lists its own properties and points to its parent, so a lookup climbs from the class
 * to the root. The named get and set routines pass through PropForAccess, which finds the property
 * and checks the object and the kind of access, and then call the property's accessor. Routines
 * given a property directly pick the accessor that is set. Integers, characters and enumerations
 * all travel as 64-bit ordinals.
 */
#include "vcl/TypInfo.h"

#include <array>

namespace vcl {

namespace {

std::string Quoted(std::string_view S) {
    std::string Result;
    Result.reserve(S.size() + 2);
    Result += '"';
    Result += S;
    Result += '"';
    return Result;
}

// Accessors receive a plain TObject, so this check has to come before any of them is called.
void CheckInstance(const TObject& Instance, const TClassTypeInfo& Class, std::string_view Prop) {
    if (!Class.IsInstance(Instance))
        throw EPropertyError("Cannot use property " + std::string(Class.Name) + "." +
                             std::string(Prop) + ": the object is not a " +
                             std::string(Class.Name));
}

// The property Name of Class, checked against the instance and the kind of access asked for.
const TPropInfo& PropForAccess(const TObject& Instance, const TClassTypeInfo& Class,
                               std::string_view Name, const char* Wanted,
                               bool (*Usable)(const TPropInfo&)) {
    // An unknown name is reported before a wrong object, and a wrong kind of access last. The
    // result refers to the class's own description, not to a copy.
    const TPropInfo& Prop = GetPropInfo(Class, Name);
    CheckInstance(Instance, Class, Prop.Name);
    if (!Usable(Prop))
        throw EPropertyError("Property " + std::string(Class.Name) + "." + std::string(Prop.Name) +
                             " of type " + std::string(Prop.PropType->Name) + " is not " + Wanted);
    return Prop;
}

// Also true for enumerations, so GetOrdProp reads a Boolean as 0 or 1; IsEnum is the narrower
// test.
bool IsOrdinal(const TPropInfo& P) {
    return P.Access.GetOrd != nullptr;
}
bool IsEnum(const TPropInfo& P) {
    return P.Access.GetOrd != nullptr && P.PropType->Kind == TTypeKind::tkEnumeration;
}
bool IsStr(const TPropInfo& P) {
    return P.Access.GetStr != nullptr;
}
bool IsMethod(const TPropInfo& P) {
    return P.Access.GetMethod != nullptr;
}

// The range of an ordinal type, or nothing for a type without one.
std::optional<std::pair<std::int64_t, std::int64_t>> OrdRange(const TTypeInfo& Type) {
    // Kind says which derived description Type really is, so the casts hold only if each
    // description carries the right Kind.
    switch (Type.Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar: {
        const auto& T = static_cast<const TOrdinalTypeInfo&>(Type);
        return std::pair(T.MinValue, T.MaxValue);
    }
    case TTypeKind::tkEnumeration: {
        const auto& T = static_cast<const TEnumTypeInfo&>(Type);
        // Boolean has two names and so the range 0..1. An enumeration without names gets 0..-1,
        // which admits no value.
        return std::pair(std::int64_t{0}, static_cast<std::int64_t>(T.Names.size()) - 1);
    }
    // Without a range, SetOrdProp passes the value on unchecked.
    default:
        return std::nullopt;
    }
}

// An enumeration value without a name falls through to its number. Character 65 shows as "A" in
// quotes, while 10, outside printable ASCII, shows as 10.
std::string OrdText(const TTypeInfo& Type, std::int64_t Value) {
    if (Type.Kind == TTypeKind::tkEnumeration) {
        std::string_view Name = GetEnumName(static_cast<const TEnumTypeInfo&>(Type), Value);
        if (!Name.empty())
            return std::string(Name);
    }
    if (Type.Kind == TTypeKind::tkChar && Value >= 32 && Value < 127)
        return Quoted(std::string(1, static_cast<char>(Value)));
    return std::to_string(Value);
}

} // namespace

// ---- Descriptions of the platform's types -------------------------------------------------------

namespace TypeInfo {

// The limits span the whole 64-bit type, so the range check in SetOrdProp never refuses a value.
const TOrdinalTypeInfo Integer{
    {TTypeKind::tkInteger, "Integer"}, TOrdType::otSQuad, INT64_MIN, INT64_MAX};
const TOrdinalTypeInfo Char{{TTypeKind::tkChar, "Char"}, TOrdType::otUByte, 0, 255};
const TTypeInfo String{TTypeKind::tkLString, "String"};

namespace {
// Position is the ordinal: False is 0 and True is 1.
constexpr std::string_view BooleanNames[] = {"False", "True"};
} // namespace
const TEnumTypeInfo Boolean{
    {TTypeKind::tkEnumeration, "Boolean"}, TOrdType::otUByte, BooleanNames, "System"};

// The final nullptr is NewInstance: CreateComponent and the palette refuse this class because of
// it.
const TClassTypeInfo TObject{{TTypeKind::tkClass, "TObject"}, nullptr, "System", {},
                             &IsInstanceOf<vcl::TObject>,     nullptr};

namespace {
// The last two fields are the default and whether the property is stored at all. Tag is stored
// only when it differs from 0.
const TPropInfo ComponentProps[] = {
    // The form writes a component's name in the object's header, not as a property.
    {"Name", &String,
     StrAccess<vcl::TComponent, &vcl::TComponent::Name, &vcl::TComponent::SetName>(), std::nullopt,
     false},
    {"Tag", &Integer, OrdAccess<vcl::TComponent, &vcl::TComponent::Tag, &vcl::TComponent::SetTag>(),
     0, true},
};
} // namespace

// Lists only the properties added here; inherited ones are reached through the parent pointer.
const TClassTypeInfo TComponent{{TTypeKind::tkClass, "TComponent"},
                                &TObject,
                                "Classes",
                                ComponentProps,
                                &IsInstanceOf<vcl::TComponent>,
                                &NewComponent<vcl::TComponent>};

} // namespace TypeInfo

// ---- Classes ----------------------------------------------------------------------------------

bool InheritsFrom(const TClassTypeInfo& Class, const TClassTypeInfo& Ancestor) noexcept {
    // Descriptions are compared by address, so each class must have exactly one. A class counts as
    // its own ancestor.
    for (const TClassTypeInfo* C = &Class; C; C = C->Parent)
        if (C == &Ancestor)
            return true;
    return false;
}

// The two overloads differ in ownership: this one creates the component under AOwner and returns a
// plain reference, while the other passes no owner and gives the caller a unique_ptr.
TComponent& CreateComponent(const TClassTypeInfo& Class, TComponent& AOwner) {
    if (!Class.NewInstance)
        throw EClassError("Cannot create a " + std::string(Class.Name) +
                          ": it is not a component class");
    return *Class.NewInstance(&AOwner);
}

std::unique_ptr<TComponent> CreateComponent(const TClassTypeInfo& Class) {
    if (!Class.NewInstance)
        throw EClassError("Cannot create a " + std::string(Class.Name) +
                          ": it is not a component class");
    return std::unique_ptr<TComponent>(Class.NewInstance(nullptr));
}

// ---- Properties -------------------------------------------------------------------------------

std::vector<const TPropInfo*> GetPropList(const TClassTypeInfo& Class) {
    // The chain is gathered from the class upwards and walked backwards, so ancestors' properties
    // come first. A property declared again in a derived class appears twice here, whereas
    // FindPropInfo finds just the derived one.
    std::vector<const TClassTypeInfo*> Chain;
    for (const TClassTypeInfo* C = &Class; C; C = C->Parent)
        Chain.push_back(C);
    std::vector<const TPropInfo*> List;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
        for (const TPropInfo& P : (*It)->Props)
            List.push_back(&P);
    return List;
}

const TPropInfo* FindPropInfo(const TClassTypeInfo& Class, std::string_view Name) noexcept {
    // A derived class's property hides an ancestor's of the same name.
    for (const TClassTypeInfo* C = &Class; C; C = C->Parent)
        for (const TPropInfo& P : C->Props)
            if (CompareText(P.Name, Name) == 0)
                return &P;
    return nullptr;
}

// For callers that cannot go on without the property; FindPropInfo returns nullptr for the same
// case.
const TPropInfo& GetPropInfo(const TClassTypeInfo& Class, std::string_view Name) {
    if (const TPropInfo* P = FindPropInfo(Class, Name))
        return *P;
    throw EPropertyError("Class " + std::string(Class.Name) + " has no published property " +
                         Quoted(Name));
}

std::string_view GetEnumName(const TEnumTypeInfo& Type, std::int64_t Value) noexcept {
    // The sign is tested first, because a negative value cast to unsigned would become a huge
    // index.
    if (Value < 0 || static_cast<std::uint64_t>(Value) >= Type.Names.size())
        return {};
    return Type.Names[static_cast<std::size_t>(Value)];
}

std::int64_t GetEnumValue(const TEnumTypeInfo& Type, std::string_view Name) noexcept {
    for (std::size_t I = 0; I < Type.Names.size(); ++I)
        if (CompareText(Type.Names[I], Name) == 0)
            return static_cast<std::int64_t>(I);
    // No valid ordinal is negative, so -1 cannot be mistaken for a value.
    return -1;
}

std::int64_t GetOrdProp(const TObject& Instance, const TClassTypeInfo& Class,
                        std::string_view Name) {
    return PropForAccess(Instance, Class, Name, "an ordinal", IsOrdinal).Access.GetOrd(Instance);
}

void SetOrdProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                std::int64_t Value) {
    const TPropInfo& Prop = PropForAccess(Instance, Class, Name, "an ordinal", IsOrdinal);
    // Checked before the setter runs, so a refused value leaves the object alone: 256 for a Char
    // property is rejected with the range 0..255.
    auto Range = OrdRange(*Prop.PropType);
    if (Range && (Value < Range->first || Value > Range->second))
        throw EPropertyError("Value " + std::to_string(Value) + " is out of range for property " +
                             std::string(Class.Name) + "." + std::string(Prop.Name) + " (" +
                             std::to_string(Range->first) + ".." + std::to_string(Range->second) +
                             ")");
    Prop.Access.SetOrd(Instance, Value);
}

std::string GetEnumProp(const TObject& Instance, const TClassTypeInfo& Class,
                        std::string_view Name) {
    const TPropInfo& Prop = PropForAccess(Instance, Class, Name, "an enumeration", IsEnum);
    // An out-of-range value comes back as its number, which SetEnumProp would not accept, since it
    // takes names only.
    return OrdText(*Prop.PropType, Prop.Access.GetOrd(Instance));
}

void SetEnumProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                 std::string_view Value) {
    const TPropInfo& Prop = PropForAccess(Instance, Class, Name, "an enumeration", IsEnum);
    // The cast relies on IsEnum having checked the kind.
    const auto& Type = static_cast<const TEnumTypeInfo&>(*Prop.PropType);
    std::int64_t Ordinal = GetEnumValue(Type, Value);
    if (Ordinal < 0) {
        // Collects the accepted names for the message, such as "False, True" for Boolean.
        std::string Names;
        for (std::string_view N : Type.Names)
            Names += (Names.empty() ? "" : ", ") + std::string(N);
        throw EPropertyError(Quoted(Value) + " is not a value of " + std::string(Type.Name) + " (" +
                             Names + ") for property " + std::string(Class.Name) + "." +
                             std::string(Prop.Name));
    }
    Prop.Access.SetOrd(Instance, Ordinal);
}

std::string GetStrProp(const TObject& Instance, const TClassTypeInfo& Class,
                       std::string_view Name) {
    return PropForAccess(Instance, Class, Name, "a string", IsStr).Access.GetStr(Instance);
}

void SetStrProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                const std::string& Value) {
    PropForAccess(Instance, Class, Name, "a string", IsStr).Access.SetStr(Instance, Value);
}

std::any GetMethodProp(const TObject& Instance, const TClassTypeInfo& Class,
                       std::string_view Name) {
    return PropForAccess(Instance, Class, Name, "a handler", IsMethod).Access.GetMethod(Instance);
}

void SetMethodProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                   const std::any& Value) {
    const TPropInfo& Prop = PropForAccess(Instance, Class, Name, "a handler", IsMethod);
    // The setter reports a handler of the wrong type by returning false, which becomes an
    // exception here.
    if (!Prop.Access.SetMethod(Instance, Value))
        throw EPropertyError("Property " + std::string(Class.Name) + "." + std::string(Prop.Name) +
                             " takes a handler of type " + std::string(Prop.PropType->Name) +
                             ", not the value given");
}

std::string GetPropText(const TObject& Instance, const TClassTypeInfo& Class,
                        const TPropInfo& Prop) {
    // Prop did not come through PropForAccess, so the object is checked here. That Prop belongs to
    // Class is left to the caller.
    CheckInstance(Instance, Class, Prop.Name);
    if (Prop.Access.GetOrd)
        return OrdText(*Prop.PropType, Prop.Access.GetOrd(Instance));
    if (Prop.Access.GetStr)
        return Prop.Access.GetStr(Instance);
    // A handler has no text of its own, so only whether one is set is shown.
    if (Prop.Access.IsAssigned)
        return Prop.Access.IsAssigned(Instance) ? "(assigned)" : "(none)";
    return {};
}

std::string DefaultText(const TPropInfo& Prop) {
    // An empty result means that there is no default, which differs from a default of 0, shown as
    // "0".
    return Prop.Default ? OrdText(*Prop.PropType, *Prop.Default) : std::string();
}

std::string TypeText(const TTypeInfo& Type) {
    // A method type is spelled out as a declaration: one parameter Sender of type TObject gives
    // "procedure(Sender: TObject) of object".
    if (Type.Kind != TTypeKind::tkMethod)
        return std::string(Type.Name);
    const auto& M = static_cast<const TMethodTypeInfo&>(Type);
    std::string Text = M.MethodKind == TMethodKind::mkFunction ? "function(" : "procedure(";
    bool First = true;
    for (const TMethodParam& P : M.Params) {
        if (!First)
            Text += "; ";
        First = false;
        // The flags are bits and may combine: a constant array parameter becomes "const Items:
        // array of Integer".
        if (P.Flags & pfVar)
            Text += "var ";
        if (P.Flags & pfConst)
            Text += "const ";
        Text += P.Name;
        Text += ": ";
        if (P.Flags & pfArray)
            Text += "array of ";
        // A parameter may lack a type description and is then shown with a question mark.
        Text += P.Type ? P.Type->Name : std::string_view("?");
    }
    Text += ')';
    if (M.ResultType) {
        Text += ": ";
        Text += M.ResultType->Name;
    }
    Text += " of object";
    return Text;
}

bool IsStoredProp(const TObject& Instance, const TClassTypeInfo& Class, const TPropInfo& Prop) {
    CheckInstance(Instance, Class, Prop.Name);
    if (!Prop.Stored)
        return false;
    // An ordinal without a default is stored whatever its value. With one it is stored only when
    // different: a Tag of 5 is stored, a Tag of 0 is not.
    if (Prop.Access.GetOrd)
        return !Prop.Default || Prop.Access.GetOrd(Instance) != *Prop.Default;
    // Strings are not compared with a default; being empty is what leaves them out.
    if (Prop.Access.GetStr)
        return !Prop.Access.GetStr(Instance).empty();
    if (Prop.Access.IsAssigned)
        return Prop.Access.IsAssigned(Instance);
    return false;
}

std::vector<const TPropInfo*> GetStoredProps(const TObject& Instance, const TClassTypeInfo& Class) {
    std::vector<const TPropInfo*> Stored;
    // Keeps the order of GetPropList, ancestors' properties first.
    for (const TPropInfo* P : GetPropList(Class))
        if (IsStoredProp(Instance, Class, *P))
            Stored.push_back(P);
    return Stored;
}

} // namespace vcl
