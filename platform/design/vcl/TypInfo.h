// Type information: the published descriptions of types that a designer reads at run time.
//
// A unit describes its types with constant aggregates (built at compile time, so they exist before
// any code runs and need no initialisation order). A class description doubles as the class
// reference: it names the parent, lists the published properties with their defaults and storage,
// and for component classes creates instances with an owner, as a virtual constructor would.
// Properties are read and written by name through the routines at the end of this header.
#pragma once

#include "vcl/NeedsCpp20.h"

#include "vcl/Classes.h"
#include "vcl/Export.h"
#include "vcl/SysUtils.h"
#include "vcl/System.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vcl {

// A property was asked for that a class does not publish, or set to a value it cannot take. The
// message names the class, the property and the value.
class VCL_API EPropertyError : public Exception {
public:
    using Exception::Exception;
};
// A class reference was used for something its class cannot do (create a non-component class).
class VCL_API EClassError : public Exception {
public:
    using Exception::Exception;
};

enum class TTypeKind : std::uint8_t {
    tkInteger,     // TOrdinalTypeInfo
    tkChar,        // TOrdinalTypeInfo
    tkEnumeration, // TEnumTypeInfo
    tkString,      // TShortStringTypeInfo: a text held in place, of a fixed maximum length
    tkLString,     // TTypeInfo: a counted byte string (std::string)
    tkClass,       // TClassTypeInfo
    tkMethod,      // TMethodTypeInfo: a handler bound to its object
    tkRecord,      // TRecordTypeInfo
    tkDynArray,    // TDynArrayTypeInfo
};

// The storage of an ordinal value.
enum class TOrdType : std::uint8_t {
    otSByte,
    otUByte,
    otSWord,
    otUWord,
    otSLong,
    otULong,
    otSQuad
};

// What every description starts with. Kind tells which derived description it is.
struct TTypeInfo {
    TTypeKind Kind;
    std::string_view Name;
};

struct TOrdinalTypeInfo : TTypeInfo {
    TOrdType OrdType;
    std::int64_t MinValue;
    std::int64_t MaxValue;
};

// An enumeration whose ordinals run from 0 to Names.size() - 1.
struct TEnumTypeInfo : TTypeInfo {
    TOrdType OrdType;
    std::span<const std::string_view> Names;
    std::string_view UnitName;
};

struct TShortStringTypeInfo : TTypeInfo {
    std::uint8_t MaxLength;
    std::string_view UnitName;
};

enum class TMethodKind : std::uint8_t { mkProcedure, mkFunction };

// Parameter flags, or-ed: a var parameter, a const one, an open array.
enum TParamFlag : std::uint8_t { pfNone = 0, pfVar = 1, pfConst = 2, pfArray = 4 };

struct TMethodParam {
    std::uint8_t Flags; // TParamFlag values or-ed
    std::string_view Name;
    const TTypeInfo* Type;
};

struct TMethodTypeInfo : TTypeInfo {
    TMethodKind MethodKind;
    std::span<const TMethodParam> Params;
    const TTypeInfo* ResultType; // nullptr for a procedure
    std::string_view UnitName;
};

struct TRecordField {
    std::string_view Name;
    const TTypeInfo* Type;
    std::size_t Offset;
};

struct TRecordTypeInfo : TTypeInfo {
    std::size_t Size;
    std::span<const TRecordField> Fields;
    std::string_view UnitName;
};

struct TDynArrayTypeInfo : TTypeInfo {
    std::size_t ElSize;
    const TTypeInfo* ElType;
    std::string_view UnitName;
};

// Accessors of one published property. Each receives an instance that the routines below have
// already checked to belong to the declaring class; which pair is set follows the property's kind
// (ordinal for integers, characters and enumerations, Str for strings, Method for handlers).
struct TPropAccess {
    std::int64_t (*GetOrd)(const TObject& Instance) = nullptr;
    void (*SetOrd)(TObject& Instance, std::int64_t Value) = nullptr;
    std::string (*GetStr)(const TObject& Instance) = nullptr;
    void (*SetStr)(TObject& Instance, const std::string& Value) = nullptr;
    // The handler as a std::any holding the property's own handler type; an empty handler for
    // unassigned.
    std::any (*GetMethod)(const TObject& Instance) = nullptr;
    // Sets the handler Value holds; false (and nothing set) when it holds another type.
    bool (*SetMethod)(TObject& Instance, const std::any& Value) = nullptr;
    bool (*IsAssigned)(const TObject& Instance) = nullptr;
};

struct TPropInfo {
    std::string_view Name;
    const TTypeInfo* PropType;
    TPropAccess Access;
    // The streaming default of an ordinal property; none for strings and handlers.
    std::optional<std::int64_t> Default;
    // The storage specifier: false for a property the form writes some other way (a name).
    bool Stored;
};

// A class description and class reference.
struct TClassTypeInfo : TTypeInfo {
    const TClassTypeInfo* Parent; // nullptr for TObject
    std::string_view UnitName;
    // The class's own published properties, in declared order (the parent's come first in
    // GetPropList).
    std::span<const TPropInfo> Props;
    // Whether an object is an instance of this class or of a class derived from it.
    bool (*IsInstance)(const TObject& Instance);
    // The virtual constructor of a component class; nullptr for other classes.
    TComponent* (*NewInstance)(TComponent* AOwner);
};

// Type descriptions of the platform's own types.
namespace TypeInfo {
VCL_API extern const TOrdinalTypeInfo Integer;
VCL_API extern const TOrdinalTypeInfo Char;
VCL_API extern const TTypeInfo String;
VCL_API extern const TEnumTypeInfo Boolean;
VCL_API extern const TClassTypeInfo TObject;
VCL_API extern const TClassTypeInfo TComponent;
} // namespace TypeInfo

// ---- Classes ----------------------------------------------------------------------------------

// Whether Class is Ancestor or derives from it.
VCL_API bool InheritsFrom(const TClassTypeInfo& Class, const TClassTypeInfo& Ancestor) noexcept;
// Creates a component of Class owned by AOwner, which frees it. Raises EClassError when Class is
// not a component class.
VCL_API TComponent& CreateComponent(const TClassTypeInfo& Class, TComponent& AOwner);
// Creates a component of Class without an owner; the caller owns it.
VCL_API std::unique_ptr<TComponent> CreateComponent(const TClassTypeInfo& Class);

// ---- Properties -------------------------------------------------------------------------------

// Every published property of Class, the ancestors' first, each in declared order.
VCL_API std::vector<const TPropInfo*> GetPropList(const TClassTypeInfo& Class);
// The published property Name of Class (compared without regard to ASCII case), or nullptr.
VCL_API const TPropInfo* FindPropInfo(const TClassTypeInfo& Class, std::string_view Name) noexcept;
// As FindPropInfo, raising EPropertyError when Class publishes no such property.
VCL_API const TPropInfo& GetPropInfo(const TClassTypeInfo& Class, std::string_view Name);

// The value names of an enumeration, by ordinal, and back. GetEnumValue gives -1 for an unknown
// name (compared without regard to ASCII case); GetEnumName an empty text for an ordinal outside.
VCL_API std::string_view GetEnumName(const TEnumTypeInfo& Type, std::int64_t Value) noexcept;
VCL_API std::int64_t GetEnumValue(const TEnumTypeInfo& Type, std::string_view Name) noexcept;

// Reading and writing by name. Instance must be an instance of Class and Name one of its published
// properties of a matching kind; otherwise EPropertyError names what did not match. SetOrdProp
// and SetEnumProp refuse values outside the type's range.
VCL_API std::int64_t GetOrdProp(const TObject& Instance, const TClassTypeInfo& Class,
                                std::string_view Name);
VCL_API void SetOrdProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                        std::int64_t Value);
VCL_API std::string GetEnumProp(const TObject& Instance, const TClassTypeInfo& Class,
                                std::string_view Name);
VCL_API void SetEnumProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                         std::string_view Value);
VCL_API std::string GetStrProp(const TObject& Instance, const TClassTypeInfo& Class,
                               std::string_view Name);
VCL_API void SetStrProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                        const std::string& Value);
// A handler travels as a std::any holding the property's own handler type (for OnHTMLTag a
// HTMLParser::THTMLTagEvent); an empty std::any clears the property.
VCL_API std::any GetMethodProp(const TObject& Instance, const TClassTypeInfo& Class,
                               std::string_view Name);
VCL_API void SetMethodProp(TObject& Instance, const TClassTypeInfo& Class, std::string_view Name,
                           const std::any& Value);

// The value as a designer shows it: an enumeration's value name, a number, a string as it is, a
// handler as "(assigned)" or "(none)".
VCL_API std::string GetPropText(const TObject& Instance, const TClassTypeInfo& Class,
                                const TPropInfo& Prop);
// A property's default as a designer shows it ("toUpperCase", "0"), or an empty text for none.
VCL_API std::string DefaultText(const TPropInfo& Prop);
// A type as a designer shows it: the name, and for a handler its signature, as in
// "procedure(Sender: TObject; const TagName: String) of object".
VCL_API std::string TypeText(const TTypeInfo& Type);

// Whether a form would store the property of Instance: its storage specifier allows it and its
// value differs from the default (an ordinal), is not empty (a string) or is assigned (a handler).
VCL_API bool IsStoredProp(const TObject& Instance, const TClassTypeInfo& Class,
                          const TPropInfo& Prop);
// The properties of Instance that a form would store, in GetPropList order.
VCL_API std::vector<const TPropInfo*> GetStoredProps(const TObject& Instance,
                                                     const TClassTypeInfo& Class);

// ---- Building descriptions ----------------------------------------------------------------------

// Accessor and class-reference builders for units that describe their classes. C is the declaring
// class, Getter and Setter its member functions; the descriptions stay constant aggregates.
namespace typinfo_detail {
template <class C, auto Getter, auto Setter> struct Ord {
    static std::int64_t Get(const TObject& I) {
        return static_cast<std::int64_t>((static_cast<const C&>(I).*Getter)());
    }
    static void Set(TObject& I, std::int64_t V) {
        using T = std::remove_cvref_t<decltype((std::declval<const C&>().*Getter)())>;
        (static_cast<C&>(I).*Setter)(static_cast<T>(V));
    }
};
template <class C, auto Getter, auto Setter> struct Str {
    static std::string Get(const TObject& I) { return (static_cast<const C&>(I).*Getter)(); }
    static void Set(TObject& I, const std::string& V) { (static_cast<C&>(I).*Setter)(V); }
};
} // namespace typinfo_detail

template <class C, auto Getter, auto Setter> constexpr TPropAccess OrdAccess() {
    TPropAccess A;
    A.GetOrd = &typinfo_detail::Ord<C, Getter, Setter>::Get;
    A.SetOrd = &typinfo_detail::Ord<C, Getter, Setter>::Set;
    return A;
}

template <class C, auto Getter, auto Setter> constexpr TPropAccess StrAccess() {
    TPropAccess A;
    A.GetStr = &typinfo_detail::Str<C, Getter, Setter>::Get;
    A.SetStr = &typinfo_detail::Str<C, Getter, Setter>::Set;
    return A;
}

// A handler property whose getter returns the handler type H by const reference (a std::function
// or anything that converts to bool when assigned).
template <class C, class H, auto Getter, auto Setter> constexpr TPropAccess MethodAccess() {
    struct M {
        static std::any Get(const TObject& I) {
            return std::any(H((static_cast<const C&>(I).*Getter)()));
        }
        static bool Set(TObject& I, const std::any& V) {
            if (!V.has_value()) {
                (static_cast<C&>(I).*Setter)(H());
                return true;
            }
            const H* Handler = std::any_cast<H>(&V);
            if (!Handler)
                return false;
            (static_cast<C&>(I).*Setter)(*Handler);
            return true;
        }
        static bool IsAssigned(const TObject& I) {
            return static_cast<bool>((static_cast<const C&>(I).*Getter)());
        }
    };
    TPropAccess A;
    A.GetMethod = &M::Get;
    A.SetMethod = &M::Set;
    A.IsAssigned = &M::IsAssigned;
    return A;
}

template <class C> bool IsInstanceOf(const TObject& I) {
    if constexpr (std::is_same_v<C, TObject>)
        return true;
    else
        return dynamic_cast<const C*>(&I) != nullptr;
}

template <class C> TComponent* NewComponent(TComponent* AOwner) {
    // NOTE: the owner, when there is one, frees the component; CreateComponent hands an unowned
    // one to its caller in a unique_ptr at once.
    return new C(AOwner);
}

} // namespace vcl
