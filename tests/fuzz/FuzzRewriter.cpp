// THTMLRewriter fed the document in chunks whose sizes the input chooses, under the syntax, the
// KeepSource and Scripting settings it chooses, with a handler that edits.
// Invariant: the output is exactly ParseString's of the whole document, or both fail with the
// same EParserError.
#include "FuzzInput.h"

#include "HTMLRewriter.h"
#include "vcl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Edit(vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray Items) {
    for (int I = Items.Length() - 1; I >= 0; --I)
        if (Items[I].Name.rfind("on", 0) == 0)
            Items.Delete(I);
    if (Tag == "IMG")
        Items.Insert(0, {"loading", "lazy", '"'});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace quillkit::test;
    fuzz::FuzzInput In(Data, Size);
    const std::uint8_t Settings = In.Back();
    std::vector<std::int32_t> Sizes;
    for (int I = 0; I < 4; ++I)
        Sizes.push_back(In.ReadSize());
    const std::string Doc = In.Rest();

    HTMLParser::THTMLParser Parser(nullptr);
    Parser.SetTagSyntax(Settings & 1 ? HTMLParser::tsHTML : HTMLParser::tsSimple);
    Parser.SetKeepSource(Settings & 2);
    Parser.SetScripting(!(Settings & 4));
    Parser.SetMaxLineLength(Settings & 8 ? 1 << 20 : HTMLParser::DefaultMaxLineLength);
    Parser.SetOnHTMLTag(Edit);

    std::string Whole, WholeError;
    try {
        Whole = Parser.ParseString(Doc);
    } catch (const vcl::EParserError& E) {
        WholeError = E.what();
    }
    std::string Out, Error;
    try {
        HTMLParser::THTMLRewriter Rewriter(Parser,
                                           [&Out](std::string_view Piece) { Out.append(Piece); });
        std::size_t At = 0;
        for (std::size_t I = 0; At < Doc.size(); ++I) {
            const auto N = static_cast<std::size_t>(Sizes[I % Sizes.size()]);
            Rewriter.Write(std::string_view(Doc).substr(At, N));
            At += N;
        }
        Rewriter.End();
    } catch (const vcl::EParserError& E) {
        Error = E.what();
    }
    if (Error != WholeError)
        fuzz::Fail("the chunks fail with \"" + Error + "\", the whole with \"" + WholeError + "\"");
    if (Error.empty() && Out != Whole)
        fuzz::Fail("the chunks give other output than the whole");
    return 0;
}
