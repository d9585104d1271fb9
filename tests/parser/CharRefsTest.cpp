// DecodeAttributeValue: a table of values as written and as a browser's DOM holds them, and
// THTMLTag::DecodedValue on the items of a pass, before and after an edit.
#include "CharRefs.h"
#include "EveryWay.h"
#include "HTMLParser.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HTMLParser::DecodeAttributeValue;
using HTMLParser::THTMLParser;
using HTMLParser::THTMLTag;

struct TCase {
    std::string Raw;
    std::string Decoded;
};

// The expected texts are what html5lib's tokenizer gives for the same value.
const TCase Cases[] = {
    // Nothing to decode: every byte as it is, UTF-8 and stray bytes included.
    {"", ""},
    {"/a/b.gif", "/a/b.gif"},
    {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},
    // Named references, with and without their ";".
    {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
    {"&copy;&copy &COPY", "\xC2\xA9\xC2\xA9 \xC2\xA9"},
    {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
    {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},
    // Without ";" and before "=" or a letter or digit: left as written (query strings).
    {"?a=1&region=7", "?a=1&region=7"},
    {"&reg=7&reg7&reg 7", "&reg=7&reg7\xC2\xAE 7"},
    {"&reg;ion=7", "\xC2\xAEion=7"},
    {"&notit;&noti&not;&notin;", "&notit;&noti\xC2\xAC\xE2\x88\x89"},
    {"&amp=x&ampx&amp-x", "&amp=x&ampx&-x"},
    {"&copy\xC3\xA9", "\xC2\xA9\xC3\xA9"},
    // No reference at all.
    {"&&;& &unknown;&#;&#x;&#xg", "&&;& &unknown;&#;&#x;&#xg"},
    {"&", "&"},
    {"&amp", "&"},
    // Numeric references: decimal, hexadecimal, without ";", and the replacements.
    {"&#65;&#x41;&#X41;&#65&#x41g", "AAAAAg"},
    {"&#128;&#x9F;&#x81;", "\xE2\x82\xAC\xC5\xB8\xC2\x81"},
    {"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999;",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"&#x10FFFF;&#x1F600;", "\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80"},
    // A reference to CR is a CR: the newline rule acts on the source, not on what references
    // stand for.
    {"&#13;&#x0D;&#10;", "\r\r\n"},
    // CR LF and a lone CR are one LF.
    {"a\r\nb\rc\n\rd\r", "a\nb\nc\n\nd\n"},
    {"\r\r\n\n", "\n\n\n"},
    {"&amp\r\n&copy\r", "&\n\xC2\xA9\n"},
    // A 0 byte is U+FFFD, and ends a reference's name as any other character that is not one.
    {std::string("a\0b", 3), "a\xEF\xBF\xBD"
                             "b"},
    {std::string("&amp\0&#65\0", 10), "&\xEF\xBF\xBD"
                                      "A\xEF\xBF\xBD"},
};

TEST(DecodeAttributeValue, ReadsAValueAsABrowsersTokenizerDoes) {
    for (const TCase& C : Cases)
        EXPECT_EQ(DecodeAttributeValue(C.Raw), C.Decoded) << '"' << C.Raw << '"';
}

// Every tag's items through DecodedValue, under both syntaxes, kept source or not.
TEST(DecodeAttributeValue, DecodedValueReadsTheItemAsTheTagHoldsIt) {
    const std::string Page = "<a href=\"?q=1&amp;region=7&reg;\" title='x\r\ny' data-n=&#65;b>";
    const auto Ways = quillkit::test::TWays().Events(
        {quillkit::test::TEvent::OnTag, quillkit::test::TEvent::Both});
    quillkit::test::RunEveryWay(Ways, [&](const quillkit::test::TWay& Way) {
        THTMLParser Parser;
        std::vector<std::string> Seen;
        Way.Prepare(Parser, {}, [&Seen](vcl::TObject*, THTMLTag& Tag) {
            for (int I = 0; I < Tag.Count(); ++I)
                Seen.push_back(Tag.DecodedValue(I));
            // An edited value is read as the pass writes it.
            Tag.SetParamValue(0, "a&lt;b&region=1");
            Seen.push_back(Tag.DecodedValue(0));
            EXPECT_THROW_MSG(Tag.DecodedValue(Tag.Count()), std::out_of_range,
                             "THTMLTag: parameter index 3 out of range 0..2");
        });
        Way.Parse(Parser, Page);
        EXPECT_EQ(Seen, (std::vector<std::string>{"?q=1&region=7\xC2\xAE", "x\ny", "Ab",
                                                  "a<b&region=1"}));
    });
}

} // namespace
