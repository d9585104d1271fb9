// list and links: the values of the matching parameters, one record each.
#include "Jobs.h"
#include "Output.h"

namespace quilltool {

namespace {

void AppendEscaped(std::string& Out, std::string_view Text) {
    std::size_t At = 0;
    while (At < Text.size()) {
        const std::size_t Special = Text.find_first_of("\n\r\\", At);
        if (Special == std::string_view::npos) {
            Out.append(Text.substr(At));
            return;
        }
        Out.append(Text.substr(At, Special - At));
        Out += '\\';
        Out += Text[Special] == '\n' ? 'n' : Text[Special] == '\r' ? 'r' : '\\';
        At = Special + 1;
    }
}

// Takes everything and keeps nothing: the rewritten document of a list command.
class TNullStream : public vcl::TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t Count) override { return Count; }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }
};

} // namespace

void AppendRecord(std::string& Out, std::string_view Name, std::string_view Value, bool Null) {
    if (Null) {
        if (!Name.empty()) {
            Out.append(Name);
            Out += '\0';
        }
        Out.append(Value);
        Out += '\0';
        return;
    }
    if (!Name.empty()) {
        AppendEscaped(Out, Name);
        Out += ':';
    }
    AppendEscaped(Out, Value);
    Out += '\n';
}

void ListFile(const TOptions& O, const std::string& Name, vcl::TStream& In, vcl::TStream& Sink) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, O);
    // The document goes nowhere: kept source makes writing a tag a copy of its bytes, not a
    // rebuild.
    Parser.SetKeepSource(true);
    std::string Record, Value;
    Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
        if (!GlobMatch(O.ListPattern.Tag, Tag.Name()) || !WhereMatches(O.Where, Tag))
            return;
        for (int I = 0; I < Tag.Count(); ++I) {
            if (!GlobMatch(O.ListPattern.Param, Tag.ParamName(I)))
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
            Record.clear();
            AppendRecord(Record, Name, Value, O.Null);
            WriteAll(Sink, Record);
        }
    });
    TNullStream Null;
    Parser.ParseStream(In, Null);
}

} // namespace quilltool
