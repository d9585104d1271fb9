// The encodings that tsHTML refuses. Private to unit HTMLParser.
//
// The pass reads bytes as ASCII: it is right for UTF-8 and for every encoding in which the bytes
// of "<", ">", quotes, "=", "/" and the blanks always stand for those characters (the ISO-8859
// family, the windows code pages, Shift_JIS, EUC-JP, EUC-KR, Big5, GBK, gb18030, KOI8, ...). It is
// wrong for UTF-16 (every character two bytes) and for ISO-2022-JP and the encodings a browser
// replaces by U+FFFD (ISO-2022-KR, ISO-2022-CN, HZ-GB-2312), whose escape sequences change what
// later bytes mean. A browser learns a document's encoding from a byte order mark, else from the
// transport (which the pass never sees), else from the standard's prescan of its first 1024
// bytes for <meta charset> or <meta http-equiv=content-type content="...charset=...">.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HTMLParser::tshtml {

// How many of the first bytes the prescan reads.
constexpr std::size_t EncodingHeadSize = 1024;

// The name of the encoding that Head (the document's first bytes, up to EncodingHeadSize) says it
// is in when that is one the pass cannot read: "UTF-16LE" or "UTF-16BE" by a byte order mark or
// an "<?xml" in UTF-16, or what the prescan finds (ISO-2022-JP, ISO-2022-KR, ISO-2022-CN,
// ISO-2022-CN-EXT, HZ-GB-2312, replacement). Empty for every other document. A <meta> that
// declares UTF-16 is read as UTF-8 by browsers (the prescan says so), and so passes.
std::string_view RefusedEncoding(std::string_view Head);

// What a <meta> that the tree reads by the head's rules declares, from its charset, http-equiv and
// content values as a browser reads them (missing ones empty, Has* telling whether they are
// there): nothing when it changes no encoding, else the refused encoding's name, or an empty
// view for an encoding the pass reads.
struct TMetaDeclaration {
    bool Declares = false;
    std::string_view Refused;
};
TMetaDeclaration MetaDeclaration(bool HasCharset, std::string_view Charset,
                                 std::string_view HttpEquiv, bool HasContent,
                                 std::string_view Content);

// The message of the EParserError that refuses a document in Encoding.
std::string RefusedMessage(std::string_view Encoding);

} // namespace HTMLParser::tshtml
