// list and links: the values of the matching parameters, one record each.
#include "Jobs.h"
#include "Output.h"

#include "vcl/SysUtils.h"

namespace quilltool {

namespace {

// Text with every byte of Special written as a backslash and its letter (\n \r \\ \0).
void AppendEscaped(std::string& Out, std::string_view Text, std::string_view Special) {
    std::size_t At = 0;
    while (At < Text.size()) {
        const std::size_t Found = Text.find_first_of(Special, At);
        if (Found == std::string_view::npos) {
            Out.append(Text.substr(At));
            return;
        }
        Out.append(Text.substr(At, Found - At));
        Out += '\\';
        const char C = Text[Found];
        Out += C == '\n' ? 'n' : C == '\r' ? 'r' : C == '\0' ? '0' : '\\';
        At = Found + 1;
    }
}

constexpr std::string_view LineSpecial{"\n\r\\\0", 4};
// NOTE: under -0 only the record's end is special: a 0 byte in a value would end the record early
// and could pass for a name of its own (xargs -0 takes it as one).
constexpr std::string_view NullSpecial{"\0", 1};

// Takes everything and keeps nothing: the rewritten document of a list command.
class TNullStream : public vcl::TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    // Claims every byte as written, so a caller that checks for a short write sees none.
    std::int32_t Write(const void*, std::int32_t Count) override { return Count; }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }
};

} // namespace

void AppendRecord(std::string& Out, std::string_view Name, std::string_view Param,
                  std::string_view Value, bool Null) {
    if (Null) {
        if (!Name.empty()) {
            Out.append(Name);
            Out += '\0';
        }
        if (!Param.empty()) {
            AppendEscaped(Out, Param, NullSpecial);
            Out += '\0';
        }
        AppendEscaped(Out, Value, NullSpecial);
        Out += '\0';
        return;
    }
    if (!Name.empty()) {
        AppendEscaped(Out, Name, LineSpecial);
        Out += ':';
    }
    if (!Param.empty()) {
        AppendEscaped(Out, Param, LineSpecial);
        Out += '=';
    }
    AppendEscaped(Out, Value, LineSpecial);
    Out += '\n';
}

bool ListFile(const TOptions& O, const std::string& Name, vcl::TStream& In, vcl::TStream& Sink) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, O);
    // The document goes nowhere: kept source makes writing a tag a copy of its bytes, not a
    // rebuild.
    Parser.SetKeepSource(true);
    std::string Record, Value, Param;
    TFirstNames First;
    bool Matched = false;
    Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
        if (!GlobMatch(O.ListPattern.Tag, Tag.Name()) || !WhereMatches(O.Where, Tag))
            return;
        First.Start();
        for (int I = 0; I < Tag.Count(); ++I) {
            // Of a name given twice, a browser keeps the first.
            if (!O.ListPattern.MatchesParam(Tag, I) || !First.IsFirst(Tag, I))
                continue;
            const char Quote = O.Quoted ? Tag.ParamQuote(I) : '\0';
            Value.clear();
            if (Quote)
                Value += Quote;
            if (O.Decode)
                Value.append(Tag.DecodedValue(I));
            else
                Value.append(Tag.ParamValue(I));
            if (Quote)
                Value += Quote;
            // --names: the names in lower case, as a browser's document has them.
            Param.clear();
            if (O.ParamNames) {
                Param = vcl::LowerCase(Tag.Name());
                Param += '.';
                Param += vcl::LowerCase(Tag.ParamName(I));
            }
            Record.clear();
            AppendRecord(Record, Name, Param, Value, O.Null);
            WriteAll(Sink, Record);
            Matched = true;
        }
    });
    TNullStream Null;
    Parser.ParseStream(In, Null);
    return Matched;
}

} // namespace quilltool
