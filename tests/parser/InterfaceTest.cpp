// The public interface as hosts and outside tests use it: every name with the signature they are
// written against. A change of shape breaks this file at compile time; the one run-time test drives
// the interface once end to end.
#include "CharRefs.h"
#include "HTMLParser.h"
#include "Selector.h"
#include "vcl/Classes.h"
#include "vcl/System.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// True when Member converts to the pointer type Shape: the name exists with that signature (a
// noexcept function also fits a shape written without noexcept).
template <typename Shape> constexpr bool Has(Shape) {
    // The check happens in the call, not in the body: converting &Class::Member to Shape either
    // picks a matching overload or fails to compile. The returned true only gives static_assert a
    // constant to test.
    return true;
}

using vcl::TObject;
using vcl::TStream;

// ---- vcl ----
static_assert(std::has_virtual_destructor_v<TObject>);
// The numbers are fixed along with the names, so renumbering the seek origins fails here.
static_assert(vcl::soBeginning == 0 && vcl::soCurrent == 1 && vcl::soEnd == 2);
static_assert(std::is_base_of_v<TObject, TStream> && std::is_abstract_v<TStream>);
// Because the target type is written out, another overload of Read may be added without breaking
// this line, while a changed parameter or return type of this one does break it. Naming the member
// from outside the class also requires it to stay public.
static_assert(Has<std::int32_t (TStream::*)(void*, std::int32_t)>(&TStream::Read));
static_assert(Has<std::int32_t (TStream::*)(const void*, std::int32_t)>(&TStream::Write));
static_assert(Has<std::int64_t (TStream::*)(std::int64_t, vcl::TSeekOrigin)>(&TStream::Seek));
static_assert(Has<void (TStream::*)(void*, std::int32_t)>(&TStream::ReadBuffer));
static_assert(Has<void (TStream::*)(const void*, std::int32_t)>(&TStream::WriteBuffer));
// Position and Size are matched as non-const members. A pointer to a const member function does
// not convert to this shape, so even adding const counts as a change.
static_assert(Has<std::int64_t (TStream::*)()>(&TStream::Position));
static_assert(Has<std::int64_t (TStream::*)()>(&TStream::Size));

static_assert(std::is_base_of_v<TStream, vcl::TStringStream>);
static_assert(std::is_constructible_v<vcl::TStringStream, std::string>);
static_assert(std::is_default_constructible_v<vcl::TStringStream>);
// The constructor is there, as is_constructible shows above, but it must stay explicit: without
// that, a plain string would silently turn into a stream at a call.
static_assert(!std::is_convertible_v<std::string, vcl::TStringStream>, "explicit");
static_assert(
    Has<void (vcl::TStringStream::*)(std::string_view)>(&vcl::TStringStream::WriteString));
// The reference is part of the shape, so returning the string by value would not fit.
static_assert(
    Has<const std::string& (vcl::TStringStream::*)() const>(&vcl::TStringStream::DataString));

static_assert(std::is_base_of_v<TStream, vcl::TFileStream>);
static_assert(std::is_constructible_v<vcl::TFileStream, const std::string&, std::uint16_t>);
// fmOpenRead is zero, so fmOpenRead | fmShareDenyWrite equals 0x0020, the share flag alone.
static_assert(vcl::fmOpenRead == 0x0000 && vcl::fmShareDenyWrite == 0x0020);

static_assert(std::is_base_of_v<TObject, vcl::TStrings> && std::is_abstract_v<vcl::TStrings>);
static_assert(Has<int (vcl::TStrings::*)(const std::string&)>(&vcl::TStrings::Add));
static_assert(Has<int (vcl::TStrings::*)() const>(&vcl::TStrings::Count));
static_assert(Has<std::string (vcl::TStrings::*)(int) const>(&vcl::TStrings::Strings));
static_assert(Has<void (vcl::TStrings::*)()>(&vcl::TStrings::Clear));
static_assert(std::is_base_of_v<vcl::TStrings, vcl::TStringList>);
// An abstract class is not default constructible, so this also proves that TStringList implements
// each pure virtual member of TStrings.
static_assert(std::is_default_constructible_v<vcl::TStringList>);

static_assert(std::is_base_of_v<std::exception, vcl::Exception>);
static_assert(std::is_base_of_v<vcl::Exception, vcl::EParserError>);
static_assert(std::is_base_of_v<vcl::Exception, vcl::EStreamError>);
// One catch of EStreamError covers failures to open, read and write, and a catch of vcl::Exception
// covers those and EParserError too.
static_assert(std::is_base_of_v<vcl::EStreamError, vcl::EFOpenError>);
static_assert(std::is_base_of_v<vcl::EStreamError, vcl::EReadError>);
static_assert(std::is_base_of_v<vcl::EStreamError, vcl::EWriteError>);

// ---- HTMLParser ----
using namespace HTMLParser;

static_assert(std::is_same_v<std::underlying_type_t<TConvertTo>, std::uint8_t>);
// Comparing with plain integers compiles only while the enumeration is unscoped. An enum class
// would fail here even with the same values.
static_assert(doNotConvert == 0 && toUpperCase == 1 && toLowerCase == 2);

// Construction and assignment are checked separately because hosts use both: kItem below sets its
// Quote from a char, the run-time test assigns a std::string_view to one and builds another from a
// literal.
static_assert(std::is_constructible_v<string1, char> &&
              std::is_constructible_v<string1, const char*> &&
              std::is_constructible_v<string1, std::string> &&
              std::is_constructible_v<string1, std::string_view>);
static_assert(std::is_assignable_v<string1&, char> && std::is_assignable_v<string1&, const char*> &&
              std::is_assignable_v<string1&, std::string> &&
              std::is_assignable_v<string1&, std::string_view>);
static_assert(std::is_convertible_v<string1, std::string_view>);

// Field order and types, by designated initialisers.
const TParamsArrayItem kItem{.Name = std::string("n"), .Value = std::string("v"), .Quote = '"'};
// decltype of a plain member access gives the declared type, so the const of kItem does not show
// and the comparison is with std::string, not const std::string.
static_assert(std::is_same_v<decltype(kItem.Name), std::string> &&
              std::is_same_v<decltype(kItem.Value), std::string> &&
              std::is_same_v<decltype(kItem.Quote), string1>);

// Handlers take the array by value, so it has to stay copyable.
static_assert(std::is_default_constructible_v<TParamsArray> &&
              std::is_copy_constructible_v<TParamsArray>);
static_assert(Has<int (TParamsArray::*)() const>(&TParamsArray::Length));
static_assert(Has<void (TParamsArray::*)(int)>(&TParamsArray::SetLength));
// Indexing a const array still yields a reference to an item that can be changed: constness covers
// the array object, not its items. Returning a const item here would break hosts that edit through
// a const array.
static_assert(std::is_same_v<decltype(std::declval<const TParamsArray&>()[0]), TParamsArrayItem&>);
static_assert(std::is_same_v<decltype(*std::declval<TParamsArray&>().begin()), TParamsArrayItem&>);

// is_same asks for the exact type, so the by-value TParamsArray is fixed too. The parameter names
// are for the reader and take no part in the comparison.
static_assert(std::is_same_v<THTMLTagEvent,
                             std::function<void(vcl::TObject* Sender, const std::string& TagName,
                                                TParamsArray TagParams)>>);
static_assert(std::is_same_v<decltype(tokEnd), const char> && tokEnd == 0);
static_assert(std::is_same_v<decltype(tokSymbol), const char> && tokSymbol == 1);

static_assert(std::is_base_of_v<TObject, TStreamParser>);
// The input is a reference and the output a pointer, as the run-time test passes Again and &Copy.
static_assert(std::is_constructible_v<TStreamParser, TStream&, TStream*>);
static_assert(std::has_virtual_destructor_v<TStreamParser>);
static_assert(Has<char (TStreamParser::*)() const>(&TStreamParser::Token));
static_assert(Has<std::int32_t (TStreamParser::*)() const>(&TStreamParser::Line));
static_assert(Has<std::string (TStreamParser::*)() const>(&TStreamParser::TokenString));
static_assert(Has<void (TStreamParser::*)()>(&TStreamParser::CopyTokenToOutput));
// Default arguments are not part of a function's type, so this form fixes the full parameter list
// and says nothing about calls that leave an argument out.
static_assert(Has<char (TStreamParser::*)(bool)>(&TStreamParser::SkipToken));
static_assert(Has<char (TStreamParser::*)(bool, bool)>(&TStreamParser::SkipToNextToken));
static_assert(Has<std::string (TStreamParser::*)(char)>(&TStreamParser::SkipToToken));
static_assert(Has<std::string (TStreamParser::*)(char, bool)>(&TStreamParser::CopySkipToToken));
static_assert(Has<void (TStreamParser::*)(bool)>(&TStreamParser::SkipBlanks));
static_assert(Has<void (TStreamParser::*)(const char*)>(&TStreamParser::UpdateOutStream));
static_assert(Has<void (TStreamParser::*)()>(&TStreamParser::ReadBuffer));
static_assert(Has<void (TStreamParser::*)(const std::string&)>(&TStreamParser::Error));
static_assert(Has<void (TStreamParser::*)(const std::string&)>(&TStreamParser::ErrorStr));

static_assert(std::is_base_of_v<vcl::TComponent, THTMLParser>);
static_assert(std::is_default_constructible_v<THTMLParser>);
static_assert(!std::is_convertible_v<vcl::TComponent*, THTMLParser>, "explicit");
static_assert(Has<std::string (THTMLParser::*)(const std::string&)>(&THTMLParser::ParseFile));
// ParseStream also has a form that writes to an output stream, which KeepSourceTest.cpp calls. The
// pointer type selects the one that returns the text.
static_assert(Has<std::string (THTMLParser::*)(vcl::TStream&)>(&THTMLParser::ParseStream));
static_assert(Has<std::string (THTMLParser::*)(const std::string&)>(&THTMLParser::ParseString));
// The non-const references belong to the shape: a caller has to pass variables, not temporaries,
// and the callee may write to them.
static_assert(Has<void (THTMLParser::*)(std::string&, vcl::TStrings&, std::string&)>(
    &THTMLParser::DoTagEvent));
static_assert(Has<const THTMLTagEvent& (THTMLParser::*)() const>(&THTMLParser::OnHTMLTag));
static_assert(Has<void (THTMLParser::*)(THTMLTagEvent)>(&THTMLParser::SetOnHTMLTag));
static_assert(Has<TConvertTo (THTMLParser::*)() const>(&THTMLParser::ConvertTagName));
static_assert(Has<void (THTMLParser::*)(TConvertTo)>(&THTMLParser::SetConvertTagName));
static_assert(Has<TConvertTo (THTMLParser::*)() const>(&THTMLParser::ConvertParamName));
static_assert(Has<void (THTMLParser::*)(TConvertTo)>(&THTMLParser::SetConvertParamName));

// ---- OnTag, THTMLTag, TSelector ----
using HTMLParser::THTMLTag;
using HTMLParser::TSelector;
// The tag comes by reference, unlike the TParamsArray of THTMLTagEvent, because THTMLTag cannot be
// copied, as checked below.
static_assert(std::is_same_v<HTMLParser::TTagEvent, std::function<void(TObject*, THTMLTag&)>>);
static_assert(Has<const HTMLParser::TTagEvent& (THTMLParser::*)() const>(&THTMLParser::OnTag));
static_assert(Has<void (THTMLParser::*)(HTMLParser::TTagEvent)>(&THTMLParser::SetOnTag));
static_assert(!std::is_copy_constructible_v<THTMLTag> && !std::is_default_constructible_v<THTMLTag>,
              "made by the pass only");
static_assert(Has<std::string_view (THTMLTag::*)() const>(&THTMLTag::Name));
static_assert(Has<std::string_view (THTMLTag::*)() const>(&THTMLTag::SourceName));
static_assert(Has<bool (THTMLTag::*)() const>(&THTMLTag::IsEndTag));
// Line is 64-bit here and 32-bit in TStreamParser::Line above. Hosts are written against both
// widths, so bringing them together would break one side.
static_assert(Has<std::int64_t (THTMLTag::*)() const>(&THTMLTag::Line));
static_assert(Has<std::string_view (THTMLTag::*)() const>(&THTMLTag::Source));
static_assert(Has<bool (THTMLTag::*)() const>(&THTMLTag::QuirksMode));
static_assert(Has<int (THTMLTag::*)() const>(&THTMLTag::Count));
static_assert(Has<std::string_view (THTMLTag::*)(int) const>(&THTMLTag::ParamName));
static_assert(Has<std::string_view (THTMLTag::*)(int) const>(&THTMLTag::ParamValue));
static_assert(Has<char (THTMLTag::*)(int) const>(&THTMLTag::ParamQuote));
// DecodedValue returns a string of its own, while ParamName and ParamValue return views, whose
// text a handler must copy if it is to outlast what they point into.
static_assert(Has<std::string (THTMLTag::*)(int) const>(&THTMLTag::DecodedValue));
static_assert(Has<int (THTMLTag::*)(std::string_view) const>(&THTMLTag::Find));
// The optional gives a caller a way to tell a missing parameter from an empty value, which a bare
// view could not.
static_assert(
    Has<std::optional<std::string_view> (THTMLTag::*)(std::string_view) const>(&THTMLTag::Get));
static_assert(Has<void (THTMLTag::*)(int, std::string_view)>(&THTMLTag::SetParamValue));
static_assert(Has<void (THTMLTag::*)(std::string_view, std::string_view)>(&THTMLTag::Set));
static_assert(Has<void (THTMLTag::*)(int)>(&THTMLTag::Remove));
static_assert(
    Has<void (THTMLTag::*)(std::string_view, HTMLParser::TContentKind)>(&THTMLTag::Before));
static_assert(
    Has<void (THTMLTag::*)(std::string_view, HTMLParser::TContentKind)>(&THTMLTag::After));
static_assert(
    Has<void (THTMLTag::*)(std::string_view, HTMLParser::TContentKind)>(&THTMLTag::Replace));
static_assert(Has<void (THTMLTag::*)()>(&THTMLTag::RemoveTag));
static_assert(HTMLParser::ckHTML == 0 && HTMLParser::ckText == 1);
static_assert(std::is_constructible_v<TSelector, std::string_view>);
static_assert(!std::is_convertible_v<std::string_view, TSelector>, "explicit");
static_assert(std::is_base_of_v<vcl::Exception, HTMLParser::ESelectorError>);
// Matches is overloaded, so &TSelector::Matches has no single type. Each of the three shapes here
// and below selects one overload, and dropping any of them fails its own line.
static_assert(Has<bool (TSelector::*)(const THTMLTag&) const>(&TSelector::Matches));
static_assert(Has<bool (TSelector::*)(std::string_view, const HTMLParser::TParamsArray&) const>(
    &TSelector::Matches));
static_assert(Has<bool (TSelector::*)(const HTMLParser::TTagView&) const>(&TSelector::Matches));
static_assert(Has<bool (HTMLParser::TTagView::*)() const>(&HTMLParser::TTagView::QuirksMode));
static_assert(std::is_same_v<decltype(TSelector::MaxNesting), const std::size_t> &&
              TSelector::MaxNesting == 1024);
// This shape includes noexcept, so a what() that lost it would no longer convert.
static_assert(Has<const char* (HTMLParser::ESelectorError::*)() const noexcept>(
    &HTMLParser::ESelectorError::what));
static_assert(Has<std::string (*)(std::string_view)>(&HTMLParser::DecodeAttributeValue));

} // namespace

// One pass through the interface as a host writes it: an owned component, a handler that edits a
// value through the shared array, and a tokenizer over the output.
TEST(PublicInterface, DrivesAPassEndToEnd) {
    // Declared first, Owner is destroyed last of the locals, so the parser it frees stays alive
    // until the streams and the tokenizer are gone.
    vcl::TComponent Owner(nullptr);
    THTMLParser* Parser = new THTMLParser(&Owner); // the owner frees it
    const THTMLTagEvent Handler = [](vcl::TObject* Sender, const std::string& TagName,
                                     TParamsArray TagParams) {
        // ASSERT_NE returns from the handler only, which works because the handler returns void.
        // The parse itself goes on after a failure.
        ASSERT_NE(dynamic_cast<THTMLParser*>(Sender), nullptr);
        // The name compared is the converted one: the source has A and toLowerCase makes it a. The
        // length check keeps index 0 in range for tags without parameters.
        if (TagName == "a" && TagParams.Length() == 1) {
            // TagParams is a copy, yet the edit reaches the output because copies share their
            // items.
            TParamsArrayItem& Item = TagParams[0];
            Item.Value = "y.htm";
            Item.Quote = std::string_view("'");
        }
    };
    Parser->SetOnHTMLTag(Handler);
    Parser->SetConvertTagName(toLowerCase);
    Parser->SetConvertParamName(doNotConvert);
    ASSERT_TRUE(Parser->OnHTMLTag());

    vcl::TStringStream In(std::string("<A HREF=\"x.htm\">go</A>"));
    const std::string Out = Parser->ParseStream(In);
    // Each setting shows in the result: A becomes a, HREF keeps its case under doNotConvert, and
    // the value has both its new text and its new quotes.
    EXPECT_EQ(Out, "<a HREF='y.htm'>go</a>");
    EXPECT_EQ(Parser->ConvertTagName(), toLowerCase);
    EXPECT_EQ(Parser->ConvertParamName(), doNotConvert);

    vcl::TStringStream Again(Out);
    vcl::TStringStream Copy;
    TStreamParser Tokens(Again, &Copy);
    // The first token is ready right after construction, with no call to fetch it.
    EXPECT_EQ(Tokens.Token(), '<');
    EXPECT_EQ(Tokens.SkipToken(false), tokSymbol);
    EXPECT_EQ(Tokens.TokenString(), "a");
    EXPECT_EQ(Tokens.CopySkipToToken('>', true), " HREF='y.htm'");
    // The returned text stops before the '>' and the stream also receives it. Neither holds "<a",
    // because SkipToken(false) moved past the '<' without copying and the copying began after the
    // name.
    EXPECT_EQ(Copy.DataString(), " HREF='y.htm'>");
    EXPECT_EQ(Tokens.Line(), 1);
    // Compares a string1 made from a char with one made from a literal: both hold one double
    // quote.
    EXPECT_EQ(kItem.Quote, string1("\""));
}
