// The library against the whole-string reference model, under both tag syntaxes and through both
// tag events: output, events, the handler's edits and throws, the line-too-long error and, with a
// chunked stream, where the input is left.
#include "FuzzInput.h"

#include "Differential.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace quillkit::test;
    fuzz::FuzzInput In(Data, Size);
    model::DiffCase Case;
    const std::uint8_t Controls = In.Back();
    Case.Options.ConvertTagName = static_cast<HTMLParser::TConvertTo>(Controls % 3);
    Case.Options.ConvertParamName = static_cast<HTMLParser::TConvertTo>(Controls / 3 % 3);
    Case.Script = In.BackBytes(Controls / 9 % 6);
    if (Controls >= 128)
        for (int I = 0, N = 1 + In.Back() % 4; I < N; ++I)
            Case.ReadSizes.push_back(In.ReadSize());
    Case.Doc = In.Rest();
    // The same case under each tag syntax, rebuilt and with the source kept, its script run
    // through OnHTMLTag and through OnTag: the controls keep their meaning for saved inputs.
    for (const bool ViaOnTag : {false, true})
        for (const bool Keep : {false, true})
            for (const auto Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML}) {
                Case.Options.TagSyntax = Syntax;
                Case.Options.KeepSource = Keep;
                Case.ViaOnTag = ViaOnTag;
                const std::string Diff = model::Compare(Case);
                if (!Diff.empty())
                    fuzz::Fail(std::string("library and model differ under ") +
                               (Syntax == HTMLParser::tsHTML ? "tsHTML" : "tsSimple") +
                               (Keep ? " with KeepSource" : "") +
                               (ViaOnTag ? " through OnTag" : "") + ": " + Diff);
            }
    return 0;
}
