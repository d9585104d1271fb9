// TStreamParser driven by a sequence of operations read from the input, over a stream whose read
// sizes and starting position also come from the input, with or without an output stream. After
// every operation the token, its text, the line, the copied output and every returned string
// must match the whole-string model; a line too long must fail in the same operation with the
// same message; at the end the stream must stand at the current token.
#include "FuzzInput.h"
#include "TokenizerModel.h"

#include "Differential.h"
#include "TestStreams.h"
#include "TestSupport.h"

#include "HTMLParser.h"
#include "vcl/Classes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using quillkit::test::fuzz::Fail;
using quillkit::test::fuzz::ModelLineTooLong;
using quillkit::test::fuzz::TokenizerModel;

std::optional<std::size_t> LongLineStart(std::string_view In) {
    std::size_t Start = 0;
    while (Start < In.size()) {
        const std::size_t Lf = In.find('\n', Start);
        const std::size_t Needs = Lf == std::string_view::npos ? In.size() - Start : Lf + 1 - Start;
        if (Needs >= HTMLParser::TStreamParser::BufferSize)
            return Start;
        if (Lf == std::string_view::npos)
            break;
        Start = Lf + 1;
    }
    return std::nullopt;
}

struct TCheck {
    const TokenizerModel& Model;
    const HTMLParser::TStreamParser& Lib;
    const vcl::TStringStream* Out;
    std::string Step;

    void State() const {
        if (Lib.Token() != Model.Token())
            Fail(Step + ": token " + std::to_string(static_cast<unsigned char>(Lib.Token())) +
                 ", model " + std::to_string(static_cast<unsigned char>(Model.Token())));
        if (Lib.TokenString() != Model.TokenString())
            Fail(Step + ": token text \"" + quillkit::test::model::Escape(Lib.TokenString()) +
                 "\", model \"" + quillkit::test::model::Escape(Model.TokenString()) + "\"");
        if (Lib.Line() != Model.Line())
            Fail(Step + ": line " + std::to_string(Lib.Line()) + ", model " +
                 std::to_string(Model.Line()));
        Output();
    }
    void Output() const {
        if (Out && Out->DataString() != Model.Output())
            Fail(Step + ": output \"" + quillkit::test::model::Escape(Out->DataString()) +
                 "\", model \"" + quillkit::test::model::Escape(Model.Output()) + "\"");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    quillkit::test::fuzz::FuzzInput In(Data, Size);
    const std::uint8_t Controls = In.Back();
    const bool WithOutput = (Controls & 1u) == 0;
    std::vector<std::int32_t> Sizes(1 + (Controls >> 1u) % 4u);
    for (auto& S : Sizes)
        S = In.ReadSize();
    std::string Ops = In.BackBytes(In.Back() % 64);
    // Each operation that needs a target takes it from the byte after it.
    const std::string Doc = In.Rest();
    const std::size_t Offset = std::min<std::size_t>(Controls >> 3u, Doc.size());
    const std::string_view Input = std::string_view(Doc).substr(Offset);
    const auto LongLine = LongLineStart(Input);

    quillkit::test::TChunkedStream Stream(Doc, Sizes);
    Stream.Seek(static_cast<std::int64_t>(Offset), vcl::soBeginning);
    vcl::TStringStream Out;
    vcl::TStringStream* OutPtr = WithOutput ? &Out : nullptr;

    std::optional<TokenizerModel> Model;
    std::optional<int> ModelError;
    try {
        Model.emplace(Input, LongLine);
    } catch (const ModelLineTooLong& E) {
        ModelError = E.Line;
    }
    std::optional<HTMLParser::TStreamParser> Lib;
    try {
        Lib.emplace(Stream, OutPtr);
    } catch (const vcl::EParserError& E) {
        if (!ModelError)
            Fail(std::string("constructor raised ") + E.what());
        if (E.what() != quillkit::test::LineTooLongMessage(*ModelError))
            Fail(std::string("constructor raised \"") + E.what() + "\", expected line " +
                 std::to_string(*ModelError));
        // A first refill that fails gives all input back. A later refill inside the constructor
        // (leading blank lines before the long one) may leave the stream anywhere up to the long
        // line: those bytes were passed over and written.
        const auto Pos = Stream.Pos() - static_cast<std::int64_t>(Offset);
        if (*LongLine == 0 ? Pos != 0 : Pos < 0 || Pos > static_cast<std::int64_t>(*LongLine))
            Fail("a failed constructor left the stream at " + std::to_string(Stream.Pos()) +
                 " (started at " + std::to_string(Offset) + ", long line at " +
                 std::to_string(Offset + *LongLine) + ")");
        return 0;
    }
    if (ModelError)
        Fail("the constructor did not fail on line " + std::to_string(*ModelError));
    TCheck Check{*Model, *Lib, OutPtr, "constructor"};
    Check.State();

    for (std::size_t I = 0; I < Ops.size(); ++I) {
        const auto Op = static_cast<std::uint8_t>(Ops[I]);
        const bool A = (Op & 8u) != 0;
        const bool B = (Op & 16u) != 0;
        const char Target = (Op % 8u == 7) ? '>' : (I + 1 < Ops.size() ? Ops[I + 1] : '\0');
        Check.Step = "operation " + std::to_string(I) + " (" + std::to_string(Op % 8u) + ")";
        std::string ModelText, LibText;
        std::optional<int> Failed;
        try {
            switch (Op % 8u) {
            case 0:
                Model->SkipToNextToken(A, false);
                break;
            case 1:
                Model->SkipToNextToken(A, B);
                break;
            case 2:
                ModelText = Model->CopySkipToToken(Target, false);
                break;
            case 3:
            case 7:
                ModelText = Model->CopySkipToToken(Target, A);
                break;
            case 4:
                ModelText = Model->TokenString();
                break;
            case 5:
                Model->CopyTokenToOutput();
                break;
            default:
                Model->CopyToToken(Target);
                break;
            }
        } catch (const ModelLineTooLong& E) {
            Failed = E.Line;
        }
        try {
            switch (Op % 8u) {
            case 0:
                Lib->SkipToken(A);
                break;
            case 1:
                Lib->SkipToNextToken(A, B);
                break;
            case 2:
                LibText = Lib->SkipToToken(Target);
                break;
            case 3:
            case 7:
                LibText = Lib->CopySkipToToken(Target, A);
                break;
            case 4:
                LibText = Lib->TokenString();
                break;
            case 5:
                Lib->CopyTokenToOutput();
                break;
            default:
                Lib->CopyToToken(Target);
                break;
            }
        } catch (const vcl::EParserError& E) {
            if (!Failed)
                Fail(Check.Step + " raised " + E.what());
            if (E.what() != quillkit::test::LineTooLongMessage(*Failed))
                Fail(Check.Step + " raised \"" + E.what() + "\", expected line " +
                     std::to_string(*Failed));
            // Only the destructor may follow; what was copied before the refill must be out.
            Check.Output();
            return 0;
        }
        if (Failed)
            Fail(Check.Step + " did not fail on line " + std::to_string(*Failed));
        if (LibText != ModelText)
            Fail(Check.Step + " returned \"" + quillkit::test::model::Escape(LibText) +
                 "\", model \"" + quillkit::test::model::Escape(ModelText) + "\"");
        Check.State();
    }
    Lib.reset();
    const auto Want = static_cast<std::int64_t>(Offset + Model->TokenStart());
    if (Stream.Pos() != Want)
        Fail("the destructor left the stream at " + std::to_string(Stream.Pos()) + ", not at " +
             std::to_string(Want));
    return 0;
}
