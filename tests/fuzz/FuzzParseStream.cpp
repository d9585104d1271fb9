// ParseStream over a stream that hands the input out in read sizes chosen by the input, under each
// tag syntax. The result, or the error and its message, must be what ParseString gives and what
// one-byte reads give; after a complete pass the stream stands at its end.
#include "FuzzInput.h"

#include "Differential.h"
#include "TestStreams.h"

#include "HTMLParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TOutcome {
    std::string Text;
    std::int64_t Pos = -1;
};

TOutcome Run(const std::string& Doc, const std::vector<std::int32_t>* Sizes,
             HTMLParser::TTagSyntax Syntax) {
    HTMLParser::THTMLParser Parser(nullptr);
    Parser.SetTagSyntax(Syntax);
    int Tags = 0;
    Parser.SetOnHTMLTag(
        [&Tags](vcl::TObject*, const std::string& Name, HTMLParser::TParamsArray Params) {
            // Edits reach the output only through the shared array; count tags to compare passes.
            ++Tags;
            if (Params.Length() > 0 && Name.size() % 2 == 0)
                Params[0].Value = "v" + std::to_string(Tags);
        });
    TOutcome R;
    try {
        if (Sizes) {
            quillkit::test::TChunkedStream In(Doc, *Sizes);
            R.Text = "result " + Parser.ParseStream(In);
            R.Pos = In.Pos();
        } else {
            R.Text = "result " + Parser.ParseString(Doc);
        }
    } catch (const vcl::EParserError& E) {
        R.Text = std::string("parser error ") + E.what();
    }
    R.Text += " tags " + std::to_string(Tags);
    return R;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace quillkit::test;
    fuzz::FuzzInput In(Data, Size);
    std::vector<std::int32_t> Sizes(1 + In.Back() % 8);
    for (auto& S : Sizes)
        S = In.ReadSize();
    const std::string Doc = In.Rest();

    std::vector<std::int32_t> OneByte{1};
    for (const auto Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML}) {
        const TOutcome Whole = Run(Doc, nullptr, Syntax);
        for (const std::vector<std::int32_t>* Plan : {&Sizes, &OneByte}) {
            const TOutcome Split = Run(Doc, Plan, Syntax);
            if (Split.Text != Whole.Text)
                fuzz::Fail("the read sizes changed the outcome:\n  whole: " +
                           model::Escape(Whole.Text) + "\n  split: " + model::Escape(Split.Text));
            if (Split.Text.rfind("result ", 0) == 0 &&
                Split.Pos != static_cast<std::int64_t>(Doc.size()))
                fuzz::Fail("after the pass the stream stands at " + std::to_string(Split.Pos) +
                           " of " + std::to_string(Doc.size()));
        }
    }
    return 0;
}
