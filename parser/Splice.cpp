// Unit HTMLParser: the splice of a kept tag's source and a handler's edits (TSplicer).
#include "ParserInternal.h"

#include <algorithm>

namespace HTMLParser::detail {

namespace {

// The blanks that end a name or a bare value when a browser reads a tag.
bool IsBlank(char C) noexcept {
    return C == ' ' || C == '\t' || C == '\n' || C == '\f' || C == '\r';
}

bool HasBlank(std::string_view S) noexcept {
    return std::any_of(S.begin(), S.end(), IsBlank);
}

} // namespace

void TSplicer::DropUpTo(std::size_t Upto) {
    for (; FNext < Upto; ++FNext) {
        // The item goes with the blanks before it; they may still be wanted between its
        // neighbours.
        if (const std::string_view Gap = Slice(FWritten, FSpans[FNext].Start); HasBlank(Gap))
            FDropped = Gap;
        FWritten = FSpans[FNext].End;
    }
}

void TSplicer::Separate(std::string_view Name, bool Slash, std::string_view Gap) {
    // NOTE: after "x=" with nothing but blanks or ">" behind it, whatever comes next would be its
    // value; after a name without "=", a name that starts with "=" would. Empty quotes end both
    // (the value they give is the empty one the item had).
    if (FEnd == enEquals) {
        FOutput.Write("\"\"", 2);
        FEnd = enQuote;
    } else if (FEnd == enName && !Slash && !Name.empty() && Name.front() == '=') {
        FOutput.Write("=\"\"", 3);
        FEnd = enQuote;
    }
    // A tag name, an item name and a bare value end only at a blank (a bare value not even at a
    // "/"); a closing quote and a "/" end by themselves.
    const bool Blank = FEnd == enBare || ((FEnd == enTagName || FEnd == enName) && !Slash);
    if (Blank && !HasBlank(Gap))
        FOutput.Write(FDropped.empty() ? std::string_view(" ", 1) : FDropped);
    FOutput.Write(Gap);
}

void TSplicer::Put(std::int32_t Origin, TForm Form, std::string_view Name, std::string_view Value,
                   std::string_view Quote) {
    const bool RealQuote = Quote == "\"" || Quote == "'";
    WriteHead();
    if (Origin < 0) {
        // An added item follows the item before it, after a blank.
        if (FWritten < FAnchor)
            FOutput.Write(Slice(FWritten, FAnchor));
        FWritten = FAnchor;
        Form = fmRebuilt;
    } else {
        DropUpTo(static_cast<std::size_t>(Origin));
    }
    const TItemSource* Where = Origin < 0 ? nullptr : &FSpans[static_cast<std::size_t>(Origin)];
    const bool Slash = Form == fmKept ? Slice(Where->Start, Where->End) == "/"
                                      : Form == fmRebuilt && Name == "/" && Value.empty();
    const std::string_view Gap = Where ? Slice(FWritten, Where->Start) : std::string_view(" ", 1);
    if (Where && Form != fmRebuilt && FJoins == Origin)
        FOutput.Write(Gap); // as the source had them
    else
        Separate(Name, Slash, Gap);
    switch (Form) {
    case fmKept: {
        FOutput.Write(Slice(Where->Start, Where->End));
        const char SourceQuote = Where->Quote(FSource);
        if (!Where->HasValue())
            FEnd = Slash ? enSlash : enName;
        else if (SourceQuote)
            FEnd = Where->ValueEnd < Where->End && FSource[Where->End - 1] == SourceQuote ? enQuote
                                                                                          : enBare;
        else
            FEnd = Where->ValueStart == Where->ValueEnd ? enEquals : enBare;
        break;
    }
    case fmValue:
        FOutput.Write(Slice(Where->Start, Where->ValueStart));
        FOutput.Write(Value);
        FOutput.Write(Slice(Where->ValueEnd, Where->End));
        FEnd = Where->Quote(FSource) && Where->ValueEnd < Where->End ? enQuote : enBare;
        break;
    case fmRebuilt:
        FOutput.Write(Name);
        if (Value.empty()) {
            FEnd = Slash ? enSlash : enName;
            break;
        }
        FOutput.Write("=", 1);
        FOutput.Write(Quote);
        FOutput.Write(Value);
        FOutput.Write(Quote);
        FEnd = RealQuote ? enQuote : enBare;
        break;
    }
    FDropped = {};
    if (Where) {
        FWritten = FAnchor = Where->End;
        FNext = static_cast<std::size_t>(Origin) + 1;
    }
    FJoins = Where && Form != fmRebuilt ? Origin + 1 : -1;
}

void TSplicer::WriteHead() {
    if (FWritten < FNameEnd) {
        FOutput.Write(Slice(FWritten, FNameEnd));
        FWritten = FNameEnd;
    }
}

void TSplicer::Finish() {
    WriteHead();
    const std::size_t Kept = FNext;
    DropUpTo(FSpans.Count());
    const std::string_view Rest = FSource.substr(FWritten);
    // NOTE: a "/" that an item after it kept from closing the tag would close it once that item
    // is gone ("<svg a /b>" without b is not "<svg a />", whose svg holds nothing): a blank
    // between it and the ">" keeps the tag open, as the source had it.
    if (FEnd == enSlash && FNext > Kept && !Rest.empty() && !IsBlank(Rest.front()))
        FOutput.Write(FDropped.empty() ? std::string_view(" ", 1) : FDropped);
    FOutput.Write(Rest);
}

} // namespace HTMLParser::detail
