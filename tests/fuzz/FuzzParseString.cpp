// The whole pass through ParseString under each tag syntax and all nine pairs of conversions, with
// a handler driven by the input that edits names, values and quotes, resizes its array and
// sometimes throws.
// Invariants: the pass raises EParserError exactly when a line needs the whole buffer, naming the
// first such line, or (under tsHTML) when the document's first bytes declare an encoding it
// refuses, or elements nest too deeply; a document without "<" comes back byte for byte; the nine
// conversion pairs differ only in the case of ASCII letters, and the handler's throw ends every one
// of them at the same tag.
#include "FuzzInput.h"

#include "Differential.h"
#include "HandlerScript.h"
#include "ReferenceModel.h"
#include "TestSupport.h"

#include "EncodingCheck.h"
#include "HTMLParser.h"

#include <cstdint>
#include <string>

namespace {

std::string Folded(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return S;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace quillkit::test;
    fuzz::FuzzInput In(Data, Size);
    const std::string Script = In.BackBytes(In.Back() % 8);
    const std::string Doc = In.Rest();
    const auto LongLine = model::FirstLongLine(Doc);
    const bool HasTag = Doc.find('<') != std::string::npos;

    const bool Refused =
        !HTMLParser::tshtml::RefusedEncoding(std::string_view(Doc).substr(0, 1024)).empty();
    for (const auto Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML}) {
        // The errors of tsHTML's own: a refused encoding (required when the first bytes declare
        // it, unless the first line is too long, which the first read meets; a later <meta> may
        // declare one too), elements nested too deeply, a document the two rules for select
        // read differently.
        const bool WantRefusal = Syntax == HTMLParser::tsHTML && Refused && LongLine != 1;
        auto OwnError = [Syntax](const std::string& What) {
            return Syntax == HTMLParser::tsHTML &&
                   (What.rfind("The document is encoded in ", 0) == 0 ||
                    What.find("Elements nested too deeply") != std::string::npos ||
                    What.find("differently under the current and the older rules for select") !=
                        std::string::npos);
        };
        std::string First;
        for (int Tag = 0; Tag < 3; ++Tag) {
            for (int Param = 0; Param < 3; ++Param) {
                HTMLParser::THTMLParser Parser(nullptr);
                Parser.SetTagSyntax(Syntax);
                Parser.SetConvertTagName(static_cast<HTMLParser::TConvertTo>(Tag));
                Parser.SetConvertParamName(static_cast<HTMLParser::TConvertTo>(Param));
                Parser.SetOnHTMLTag(model::HandlerScript(Script).Handler());
                std::string Outcome;
                try {
                    const std::string Out = Parser.ParseString(Doc);
                    if (LongLine)
                        fuzz::Fail("no EParserError although line " + std::to_string(*LongLine) +
                                   " does not fit");
                    if (WantRefusal)
                        fuzz::Fail("no EParserError although the encoding is refused");
                    if (!HasTag && Out != Doc)
                        fuzz::Fail("a document without \"<\" changed");
                    Outcome = "result " + Folded(Out);
                } catch (const vcl::EParserError& E) {
                    if ((!LongLine || E.what() != LineTooLongMessage(*LongLine)) &&
                        !OwnError(E.what()))
                        fuzz::Fail(std::string("unexpected EParserError: ") + E.what());
                    Outcome = std::string("parser error ") + E.what();
                } catch (const model::HandlerFault& E) {
                    if (!HasTag)
                        fuzz::Fail("a handler ran on a document without tags");
                    Outcome = std::string("handler fault ") + E.what();
                }
                if (First.empty())
                    First = Outcome;
                else if (Outcome != First)
                    fuzz::Fail("conversions " + std::to_string(Tag) + "/" + std::to_string(Param) +
                               " changed more than letter case:\n  " + model::Escape(First) +
                               "\n  " + model::Escape(Outcome));
            }
        }
    }
    return 0;
}
