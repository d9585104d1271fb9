// Unit HTMLParser as a designer sees it: the published type descriptions of its types, its
// registration on the component palette, and its initialisation and finalisation entries, which
// a package's unit table lists.
#pragma once

#include "vcl/NeedsCpp20.h"

#include "HTMLParser.h"
#include "vcl/TypInfo.h"

namespace HTMLParser {

// Puts THTMLParser on the palette page "Internet"; the unit's only registration.
void Register();

// The unit's initialisation and finalisation. The unit has no work of its own at either.
void Initialization();
void Finalization();

// The published descriptions of the unit's types. THTMLParser publishes, after TComponent's own,
// OnHTMLTag (no default), ConvertTagName (default toUpperCase), ConvertParamName (default
// toLowerCase), MaxLineLength (a 32-bit Longint, default 4095), TagSyntax (default tsSimple),
// KeepSource (default False), MaxTagLength (default 0) and OnTag (no default), each stored where
// it differs from its default;
// its class reference creates instances with an owner.
namespace TypeInfo {
extern const vcl::TClassTypeInfo THTMLParser;
extern const vcl::TClassTypeInfo TStreamParser;
extern const vcl::TEnumTypeInfo TConvertTo;
extern const vcl::TEnumTypeInfo TTagSyntax;
extern const vcl::TMethodTypeInfo THTMLTagEvent;
extern const vcl::TMethodTypeInfo TTagEvent;
extern const vcl::TRecordTypeInfo THTMLTag;
extern const vcl::TDynArrayTypeInfo TParamsArray;
extern const vcl::TRecordTypeInfo TParamsArrayItem;
extern const vcl::TShortStringTypeInfo string1;
} // namespace TypeInfo

} // namespace HTMLParser
