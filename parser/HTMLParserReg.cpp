/*
 * Builds the run-time type descriptions of the parser component, its enumerations, its parameter
 * records and its events, and registers the component with the VCL palette. The descriptors refer
 * to one another by address: the class points to its property table, each property to the
 * descriptor of its type, and an event to those of its parameters. Addresses may be taken before
 * the objects are defined, so the property table can stand above the types it names. The helper
 * arrays come before the descriptors built from them, because objects in one source file are
 * initialized in order of definition.
 */
#include "HTMLParserReg.h"

#include "vcl/Palette.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace HTMLParser {

void Register() {
    // The first argument is the palette page. The list holds the one class here whose descriptor
    // carries a factory; TStreamParser passes nullptr in that place.
    vcl::RegisterComponents("Internet", {&TypeInfo::THTMLParser});
}

// The descriptors are namespace-scope constants, so there is nothing to set up or tear down here.
void Initialization() {}
void Finalization() {}

namespace TypeInfo {

namespace {

// No values stand beside the names, so position alone ties a name to its enumerator: toUpperCase
// at index 1 stands for ordinal 1. A change in the order of TConvertTo has to be made here too.
constexpr std::string_view ConvertToNames[] = {"doNotConvert", "toUpperCase", "toLowerCase"};
constexpr std::string_view TagSyntaxNames[] = {"tsSimple", "tsHTML"};

// Order, types and passing modes have to mirror the signature of THTMLTagEvent, since the compiler
// does not compare the two.
const vcl::TMethodParam TagEventParams[] = {
    {vcl::pfNone, "Sender", &vcl::TypeInfo::TObject},
    {vcl::pfConst, "TagName", &vcl::TypeInfo::String},
    {vcl::pfNone, "TagParams", &TParamsArray},
};

// OnTag's tag is passed by reference, as a var parameter.
const vcl::TMethodParam OnTagParams[] = {
    {vcl::pfNone, "Sender", &vcl::TypeInfo::TObject},
    {vcl::pfVar, "Tag", &THTMLTag},
};

using Item = HTMLParser::TParamsArrayItem;
using Parser = HTMLParser::THTMLParser;

// offsetof follows a reordering of the record by itself, but a field added to the record has to be
// added here by hand.
const vcl::TRecordField ItemFields[] = {
    {"Name", &vcl::TypeInfo::String, offsetof(Item, Name)},
    {"Value", &vcl::TypeInfo::String, offsetof(Item, Value)},
    {"Quote", &string1, offsetof(Item, Quote)},
};

// The line limit is 32 bits wide: values by name are range-checked against that, not the
// platform's 64-bit Integer.
const vcl::TOrdinalTypeInfo Longint{{vcl::TTypeKind::tkInteger, "Longint"},
                                    vcl::TOrdType::otSLong,
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()};

// The value after the accessors is the property's default, and events have none (nullopt). VCL
// streaming leaves out a property that equals its default, so each default must match what a new
// parser starts with. If the constructor set ConvertTagName to doNotConvert, a saved toUpperCase
// would be omitted here and come back as doNotConvert.
const vcl::TPropInfo ParserProps[] = {
    {"OnHTMLTag", &THTMLTagEvent,
     vcl::MethodAccess<Parser, HTMLParser::THTMLTagEvent, &Parser::OnHTMLTag,
                       &Parser::SetOnHTMLTag>(),
     std::nullopt, true},
    {"ConvertTagName", &TConvertTo,
     vcl::OrdAccess<Parser, &Parser::ConvertTagName, &Parser::SetConvertTagName>(), toUpperCase,
     true},
    {"ConvertParamName", &TConvertTo,
     vcl::OrdAccess<Parser, &Parser::ConvertParamName, &Parser::SetConvertParamName>(), toLowerCase,
     true},
    {"MaxLineLength", &Longint,
     vcl::OrdAccess<Parser, &Parser::MaxLineLength, &Parser::SetMaxLineLength>(),
     DefaultMaxLineLength, true},
    {"TagSyntax", &TTagSyntax, vcl::OrdAccess<Parser, &Parser::TagSyntax, &Parser::SetTagSyntax>(),
     tsSimple, true},
    {"KeepSource", &vcl::TypeInfo::Boolean,
     vcl::OrdAccess<Parser, &Parser::KeepSource, &Parser::SetKeepSource>(), false, true},
    {"MaxTagLength", &Longint,
     vcl::OrdAccess<Parser, &Parser::MaxTagLength, &Parser::SetMaxTagLength>(), 0, true},
    {"Scripting", &vcl::TypeInfo::Boolean,
     vcl::OrdAccess<Parser, &Parser::Scripting, &Parser::SetScripting>(), true, true},
    {"OnTag", &TTagEvent,
     vcl::MethodAccess<Parser, HTMLParser::TTagEvent, &Parser::OnTag, &Parser::SetOnTag>(),
     std::nullopt, true},
};

} // namespace

// otUByte declares one unsigned byte of storage, which has to agree with the enumeration's
// underlying type.
const vcl::TEnumTypeInfo TConvertTo{{vcl::TTypeKind::tkEnumeration, "TConvertTo"},
                                    vcl::TOrdType::otUByte,
                                    ConvertToNames,
                                    "HTMLParser"};

const vcl::TEnumTypeInfo TTagSyntax{{vcl::TTypeKind::tkEnumeration, "TTagSyntax"},
                                    vcl::TOrdType::otUByte,
                                    TagSyntaxNames,
                                    "HTMLParser"};

// The 1 is the maximum length: a Quote holds one character or is empty.
const vcl::TShortStringTypeInfo string1{{vcl::TTypeKind::tkString, "string1"}, 1, "HTMLParser"};

// Within TypeInfo the bare name TParamsArrayItem means this descriptor, so the size is taken
// through the alias Item; sizeof(TParamsArrayItem) would measure the descriptor instead of the
// record.
const vcl::TRecordTypeInfo TParamsArrayItem{
    {vcl::TTypeKind::tkRecord, "TParamsArrayItem"}, sizeof(Item), ItemFields, "HTMLParser"};

// The size is that of one element, not of the array object, and must belong to the same type as
// the element descriptor beside it.
const vcl::TDynArrayTypeInfo TParamsArray{
    {vcl::TTypeKind::tkDynArray, "TParamsArray"}, sizeof(Item), &TParamsArrayItem, "HTMLParser"};

// A procedure returns nothing, hence the nullptr in the place of a result type.
const vcl::TMethodTypeInfo THTMLTagEvent{{vcl::TTypeKind::tkMethod, "THTMLTagEvent"},
                                         vcl::TMethodKind::mkProcedure,
                                         TagEventParams,
                                         nullptr,
                                         "HTMLParser"};

// The tag of OnTag is made by the pass and handed out by reference; a designer sees its name only.
const vcl::TRecordTypeInfo THTMLTag{
    {vcl::TTypeKind::tkRecord, "THTMLTag"}, sizeof(HTMLParser::THTMLTag), {}, "HTMLParser"};

const vcl::TMethodTypeInfo TTagEvent{{vcl::TTypeKind::tkMethod, "TTagEvent"},
                                     vcl::TMethodKind::mkProcedure,
                                     OnTagParams,
                                     nullptr,
                                     "HTMLParser"};

// The tokenizer is a plain class: it publishes nothing and is made in code, over its streams.
const vcl::TClassTypeInfo TStreamParser{{vcl::TTypeKind::tkClass, "TStreamParser"},
                                        &vcl::TypeInfo::TObject,
                                        "HTMLParser",
                                        {},
                                        &vcl::IsInstanceOf<HTMLParser::TStreamParser>,
                                        nullptr};

// NewComponent lets a parser be created from its descriptor alone, and ParserProps makes its
// settings and events reachable by name.
const vcl::TClassTypeInfo THTMLParser{{vcl::TTypeKind::tkClass, "THTMLParser"},
                                      &vcl::TypeInfo::TComponent,
                                      "HTMLParser",
                                      ParserProps,
                                      &vcl::IsInstanceOf<Parser>,
                                      &vcl::NewComponent<Parser>};

} // namespace TypeInfo

} // namespace HTMLParser
