/*
 * Runs one case through both the model's Rewrite and the library's THTMLParser and describes the
 * first disagreement in text. Compare first works out from the model how the pass must end: with a
 * rule error, a handler fault, a line too long or a result. RunLibrary then gathers what the
 * library did, and the ending, output, input position and events are checked in turn, each later
 * check running only while no difference has been found. Some edited outputs are finally read
 * again by the model, to see that the tags survive as the handler left them.
 */
#include "Differential.h"

#include "TestStreams.h"
#include "TestSupport.h"
#include "vcl/Classes.h"
#include "vcl/Consts.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace quillkit::test::model {

namespace {

// At most one of ParserError and HandlerFaultAt is set, and Output stays empty when either is.
// StreamPos is set only for a case that is read in chunks.
struct TOutcome {
    std::string Output;
    std::vector<Event> Events;
    std::optional<std::string> ParserError;
    std::optional<std::size_t> HandlerFaultAt;
    std::optional<std::int64_t> StreamPos;
};

// The text is cut at these limits, so two events that differ only further on, say at byte 50 of a
// value, print alike.
std::string Describe(const Event& E) {
    std::string S = "<" + Escape(E.TagName, 60);
    for (const Item& P : E.Params)
        S += " [" + Escape(P.Name, 40) + "|" + Escape(P.Value, 40) + "|" + Escape(P.Quote) + "]";
    return S + ">";
}

std::string FirstDifference(const std::string& Want, const std::string& Got) {
    std::size_t I = 0;
    while (I < Want.size() && I < Got.size() && Want[I] == Got[I])
        ++I;
    const std::size_t From = I > 40 ? I - 40 : 0;
    std::ostringstream S;
    S << "outputs differ at byte " << I << " (model " << Want.size() << " bytes, library "
      << Got.size() << ")\n  model:   \"" << Escape(std::string_view(Want).substr(From), 120)
      << "\"\n  library: \"" << Escape(std::string_view(Got).substr(From), 120) << "\"";
    return S.str();
}

TOutcome RunLibrary(const DiffCase& Case) {
    TOutcome R;
    HTMLParser::THTMLParser Parser(nullptr);
    Parser.SetConvertTagName(Case.Options.ConvertTagName);
    Parser.SetConvertParamName(Case.Options.ConvertParamName);
    Parser.SetTagSyntax(Case.Options.TagSyntax);
    Parser.SetKeepSource(Case.Options.KeepSource);
    if (Case.ViaOnTag)
        Parser.SetOnTag(TagScript(Case.Script).RecordingHandler(R.Events));
    else
        Parser.SetOnHTMLTag(HandlerScript(Case.Script).RecordingHandler(R.Events));
    // Without read sizes the document is parsed as a string and StreamPos stays unset, which turns
    // off the position checks in Compare.
    std::optional<test::TChunkedStream> Input;
    if (!Case.ReadSizes.empty())
        Input.emplace(Case.Doc, Case.ReadSizes);
    try {
        R.Output = Input ? Parser.ParseStream(*Input) : Parser.ParseString(Case.Doc);
    } catch (const vcl::EParserError& E) {
        // Only these two exceptions are outcomes to compare; another type leaves Compare as well
        // and reaches its caller.
        R.ParserError = E.what();
    } catch (const HandlerFault& E) {
        R.HandlerFaultAt = E.TagIndex;
    }
    // Read after the handlers, so the position is known for a failed pass too.
    if (Input)
        R.StreamPos = Input->Pos();
    return R;
}

} // namespace

// Max counts bytes of the input, not characters of the result, where one byte can take four: a
// line feed becomes \x0a, from its high half 0 and its low half 10.
std::string Escape(std::string_view S, std::size_t Max) {
    std::string R;
    for (std::size_t I = 0; I < S.size() && I < Max; ++I) {
        const auto C = static_cast<unsigned char>(S[I]);
        if (C == '\\' || C == '"') {
            R += '\\';
            R += static_cast<char>(C);
        } else if (C >= 32 && C < 127) {
            R += static_cast<char>(C);
        } else {
            static constexpr char Hex[] = "0123456789abcdef";
            R += "\\x";
            R += Hex[C >> 4u];
            R += Hex[C & 15u];
        }
    }
    if (S.size() > Max)
        R += "...";
    return R;
}

// An empty string means that model and library agree.
std::string Compare(const DiffCase& Case) {
    // What the rules say: the model's rewrite, cut short by the first of a handler fault and the
    // first line that does not fit, whichever the pass meets first.
    Result Model;
    std::optional<std::size_t> ModelFault;
    // The model fills a result passed by pointer, so the events recorded before a handler fault
    // outlive the throw.
    try {
        if (Case.ViaOnTag)
            Rewrite(Case.Doc, Case.Options, TagScript(Case.Script), &Model);
        else
            Rewrite(Case.Doc, Case.Options, HandlerScript(Case.Script), &Model);
    } catch (const HandlerFault& E) {
        ModelFault = E.TagIndex;
    }
    const std::optional<int> LongLine = FirstLongLine(Case.Doc);
    std::size_t LongLineStart = LongLine ? 0 : Case.Doc.size();
    if (LongLine)
        for (int L = 1, I = 0; L < *LongLine; ++I)
            if (Case.Doc[static_cast<std::size_t>(I)] == '\n' && ++L == *LongLine)
                LongLineStart = static_cast<std::size_t>(I) + 1;
    // An event fires only while the scan has not yet reached the long line.
    std::size_t Fired = Model.Events.size();
    if (LongLine) {
        Fired = 0;
        while (Fired < Model.EventOffsets.size() && Model.EventOffsets[Fired] < LongLineStart)
            ++Fired;
    }
    // An error of the tsHTML rules (a refused encoding, elements nested too deeply) comes first
    // when the scan meets it before the long line.
    const bool WantRuleError = Model.ParserError && Model.ParserErrorAt < LongLineStart &&
                               !(ModelFault && *ModelFault < Model.Events.size());
    // With the rule error as the ending, all events the model recorded are expected, with no cut
    // at the long line.
    if (WantRuleError)
        Fired = Model.Events.size();
    // A fault counts only if its event fires at all. With the fault at index 2 and two events
    // before the long line, event 2 is never reached and the line error is expected; with three,
    // the fault comes first. At most one of the three endings is wanted.
    const bool WantFault = !WantRuleError && ModelFault && *ModelFault < Fired;
    const bool WantError = LongLine && !WantFault && !WantRuleError;
    // The faulting event is itself recorded before the throw, so a fault at index 2 means three
    // events.
    if (WantFault)
        Fired = *ModelFault + 1;

    const TOutcome Lib = RunLibrary(Case);
    std::ostringstream Why;
    if (WantRuleError) {
        if (!Lib.ParserError)
            Why << "expected EParserError \"" << *Model.ParserError << "\", got "
                << (Lib.HandlerFaultAt ? "a handler fault" : "a result");
        else if (*Lib.ParserError != *Model.ParserError)
            Why << "expected EParserError \"" << *Model.ParserError << "\", got \""
                << *Lib.ParserError << "\"";
    } else if (WantError) {
        const std::string Msg = LineTooLongMessage(*LongLine);
        if (!Lib.ParserError)
            Why << "expected EParserError \"" << Msg << "\", got "
                << (Lib.HandlerFaultAt ? "a handler fault" : "a result");
        else if (*Lib.ParserError != Msg)
            Why << "expected EParserError \"" << Msg << "\", got \"" << *Lib.ParserError << "\"";
    } else if (Lib.ParserError) {
        Why << "unexpected EParserError \"" << *Lib.ParserError << "\"";
    } else if (WantFault) {
        // The index must match as well as the kind of failure, and a chunked input must stand at
        // the offset the model gives for that event.
        if (!Lib.HandlerFaultAt || *Lib.HandlerFaultAt != *ModelFault)
            Why << "expected the handler fault of tag " << *ModelFault << " to reach the caller";
        else if (Lib.StreamPos &&
                 *Lib.StreamPos != static_cast<std::int64_t>(Model.EventOffsets[*ModelFault]))
            Why << "after the handler fault the input stands at " << *Lib.StreamPos << ", expected "
                << Model.EventOffsets[*ModelFault];
    } else if (Lib.HandlerFaultAt) {
        Why << "unexpected handler fault at tag " << *Lib.HandlerFaultAt;
    } else if (Lib.Output != Model.Output) {
        Why << FirstDifference(Model.Output, Lib.Output);
    } else if (Lib.StreamPos && *Lib.StreamPos != static_cast<std::int64_t>(Case.Doc.size())) {
        Why << "after the pass the input stands at " << *Lib.StreamPos << " of " << Case.Doc.size();
    }
    // Nothing written so far means the ending agreed. Events are compared after an expected
    // failure too, since those before it must still match. The count is checked first, which keeps
    // the indexing below in range.
    if (Why.tellp() == 0) {
        if (Lib.Events.size() != Fired) {
            Why << "library fired " << Lib.Events.size() << " events, model " << Fired;
        } else {
            for (std::size_t I = 0; I < Fired; ++I)
                if (!(Lib.Events[I] == Model.Events[I])) {
                    Why << "event " << I << " differs\n  model:   " << Describe(Model.Events[I])
                        << "\n  library: " << Describe(Lib.Events[I]);
                    break;
                }
        }
    }
    // With its source kept, an edited document read again as a browser reads tags holds each
    // tag as the handler left it: its name and items (a quote counts where a value is written).
    // OnTag's edits are all ones a tag can hold; a "/" given a value is none.
    const bool ReadsBack = Why.tellp() == 0 && Case.ViaOnTag && Case.Options.KeepSource &&
                           Case.Options.TagSyntax == HTMLParser::tsHTML && !WantRuleError &&
                           !WantError && !WantFault && !Model.ParserError;
    if (ReadsBack) {
        // No script is passed, so this only reads the tags. A refusal comes back in ParserError
        // instead of being thrown.
        const Result Read = Rewrite(Lib.Output, Case.Options);
        // Tag names must match exactly, but parameter names may differ in case. An empty value
        // matches whatever the quotes are, while a="x" and a='x' differ.
        const auto Same = [](const Event& Made, const Event& Got) {
            if (Made.TagName != Got.TagName || Made.Params.size() != Got.Params.size())
                return false;
            for (std::size_t I = 0; I < Made.Params.size(); ++I) {
                const Item& A = Made.Params[I];
                const Item& B = Got.Params[I];
                if (ConvertCase(A.Name, HTMLParser::toLowerCase) !=
                        ConvertCase(B.Name, HTMLParser::toLowerCase) ||
                    A.Value != B.Value || (!A.Value.empty() && A.Quote != B.Quote))
                    return false;
            }
            return true;
        };
        const auto Representable = [](const Event& E) {
            return std::none_of(E.Params.begin(), E.Params.end(),
                                [](const Item& P) { return P.Name == "/" && !P.Value.empty(); });
        };
        // One tag that cannot be written back rules out the whole comparison, not just its own.
        if (!std::all_of(Model.Left.begin(), Model.Left.end(), Representable)) {
            // What a browser makes of it is another document; nothing to compare.
        } else if (Read.ParserError) {
            Why << "the output read again is refused: " << *Read.ParserError;
        } else if (Read.Events.size() != Model.Left.size()) {
            Why << "the output read again has " << Read.Events.size() << " tags, the handler left "
                << Model.Left.size() << "\n  output:  \"" << Escape(Lib.Output) << "\"";
        } else {
            for (std::size_t I = 0; I < Read.Events.size(); ++I)
                if (!Same(Model.Left[I], Read.Events[I])) {
                    Why << "tag " << I
                        << " reads back differently\n  left:    " << Describe(Model.Left[I])
                        << "\n  read:    " << Describe(Read.Events[I]) << "\n  output:  \""
                        << Escape(Lib.Output) << "\"";
                    break;
                }
        }
    }
    if (Why.tellp() == 0)
        return {};
    // The document is added to every kind of difference, escaped so that control bytes show in the
    // report.
    Why << "\n  document (" << Case.Doc.size() << " bytes): \"" << Escape(Case.Doc) << "\"";
    return Why.str();
}

} // namespace quillkit::test::model
