// Unit HTMLParser: attribute values as a browser's DOM holds them. The header needs C++17 and
// nothing else of the unit.
#pragma once

#include "vcl/NeedsCpp17.h"

#include <string>
#include <string_view>

namespace HTMLParser {

// RawValue, an attribute value as written in the source (without its quotes, as
// THTMLTag::ParamValue gives it), read as an HTML tokenizer reads an attribute value: character
// references decoded (named ones from the standard's table, numeric ones with its replacements,
// windows-1252 for 0x80..0x9F, U+FFFD for 0, surrogates and past U+10FFFF), a named reference
// without its ";" left as written when "=" or a letter or digit follows it ("&region=7" stays
// as it is, for query strings), CR LF and a lone CR read as LF, and a 0 byte as U+FFFD. The
// result is UTF-8; every other byte is copied as it is (the input is taken to be UTF-8, or
// whatever ASCII-compatible encoding the caller gives).
std::string DecodeAttributeValue(std::string_view RawValue);

} // namespace HTMLParser
