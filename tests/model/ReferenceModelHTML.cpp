// The reference of the tsHTML rewrite: the HTML standard's tokenizer states, one byte at a time,
// over the whole document, with the differences that the library's header lists (a tag cut by
// the end still reported, nothing decoded, a separating "/" reported as an item of its own).
// The script data states are written out here again, from the standard's text; what follows a
// tag (markup, raw text, script data, plaintext; CDATA sections) is what the library's own tree
// feedback (parser/TreeFeedback.h) decides, told of the same tags: that simulator is held to
// html5lib by tests/html5lib, and this model holds the pass around it (where text and tags are cut,
// across refills and reads) to the rules.
#include "ReferenceModel.h"

#include "EncodingCheck.h"
#include "TreeFeedback.h"

#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

namespace quillkit::test::model {

namespace {

// Narrower than the blank test of the simple syntax, which takes every byte up to 32: here a zero
// byte or a vertical tab is ordinary name or value text.
bool IsHTMLBlank(char C) {
    return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

bool IsLetter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// ASCII letters only, whatever the locale; bytes above 127 pass unchanged, so a multibyte
// character in a name keeps its bytes.
char ToLower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerCopy(std::string_view S) {
    std::string R(S);
    for (char& C : R)
        C = ToLower(C);
    return R;
}

// An item with an empty value is written as its bare name, so x="" comes out as x. The "/" item
// has no value either, which turns <br/> into <br /> when names are not converted.
std::string RebuildTag(const std::string& TagName, const std::vector<Item>& Params) {
    std::string Text = "<" + TagName;
    for (const Item& P : Params) {
        Text += " " + P.Name;
        if (!P.Value.empty())
            Text += "=" + P.Quote + P.Value + P.Quote;
    }
    return Text + ">";
}

// The end of the comment whose "<!--" ends just before From: one past its closing ">", or the end
// of the document.
std::size_t CommentEnd(std::string_view Doc, std::size_t From) {
    // The two start states exist for the short forms: "<!-->" and "<!--->" are complete comments.
    // Once any other byte has been seen, a ">" closes only after "--" or "--!".
    enum { Start, StartDash, Text, EndDash, End, EndBang } State = Start;
    for (std::size_t I = From; I < Doc.size(); ++I) {
        const char C = Doc[I];
        switch (State) {
        case Start:
            if (C == '-')
                State = StartDash;
            else if (C == '>')
                return I + 1;
            else
                State = Text;
            break;
        case StartDash:
            if (C == '-')
                State = End;
            else if (C == '>')
                return I + 1;
            else
                State = Text;
            break;
        case Text:
            if (C == '-')
                State = EndDash;
            break;
        case EndDash:
            State = C == '-' ? End : Text;
            break;
        // Two dashes have been seen. Further dashes stay in this state, so "--->" still closes the
        // comment, while any byte other than "!", "-" or ">" makes the dashes part of the text.
        case End:
            if (C == '>')
                return I + 1;
            if (C == '!')
                State = EndBang;
            else if (C != '-')
                State = Text;
            break;
        case EndBang:
            if (C == '>')
                return I + 1;
            // A dash after "--!" counts as the first of a new pair: in "--!-->" the states go
            // EndBang, EndDash, End, and the ">" then closes.
            State = C == '-' ? EndDash : Text;
            break;
        }
    }
    return Doc.size();
}

// What ReadTag found. Params and Spans run in parallel, one span for each item. For a complete tag
// Next is Close + 1; for a cut one both are the document's size and the last item may be half
// read.
struct TTag {
    std::string Name;
    std::vector<Item> Params;
    std::vector<ItemSpan> Spans; // offsets into the document
    std::size_t Close = 0;       // the position of its ">", or the end of the document
    std::size_t Next = 0;        // where the text after it starts
    bool Cut = false;            // the document ended before its ">"
};

// A start or end tag whose name starts at From.
TTag ReadTag(std::string_view Doc, std::size_t From, bool EndTag) {
    enum {
        Name,
        BeforeAttrName,
        AttrName,
        AfterAttrName,
        BeforeValue,
        DoubleQuoted,
        SingleQuoted,
        Unquoted,
        AfterQuoted,
        SelfClosing,
    } State = Name;
    TTag T;
    // The "/" of an end tag belongs to the name, so the name's length plus one for the "<" gives
    // where the name ends in the source.
    T.Name = EndTag ? "/" : "";
    std::size_t I = From;
    // A new item at I; until more of it comes it ends where its name does.
    auto Begin = [&T, &I](std::string Name) {
        // Item and span are pushed together, which lets the states below edit the back of both
        // lists as one item. The one-byte span is already final for a "/" item; a longer name has
        // its end set by EndsAt.
        T.Params.push_back({std::move(Name), "", ""});
        ItemSpan S;
        S.Start = S.NameStart = I;
        S.NameEnd = S.ValueStart = S.ValueEnd = S.End = I + 1;
        T.Spans.push_back(S);
    };
    auto Slash = [&Begin] { Begin("/"); };
    auto EndsAt = [&T](std::size_t NameEnd, std::size_t ValueStart, std::size_t End) {
        ItemSpan& S = T.Spans.back();
        // Zero means "leave the name's end alone". It cannot be a real offset, since at least the
        // "<" stands before any name.
        if (NameEnd)
            S.NameEnd = NameEnd;
        S.ValueStart = ValueStart;
        S.ValueEnd = S.End = End;
    };
    for (; I < Doc.size(); ++I) {
        const char C = Doc[I];
        const bool Blank = IsHTMLBlank(C);
        switch (State) {
        // The caller has checked that the first byte is a letter. After it, everything but a
        // blank, "/" or ">" is part of the name, even a quote or a "<".
        case Name:
            if (Blank) {
                State = BeforeAttrName;
            } else if (C == '/') {
                // Each "/" becomes an item of its own, and SelfClosing looks at the byte after it.
                // In <br//> the second "/" is handed back to BeforeAttrName, which gives two "/"
                // items.
                Slash();
                State = SelfClosing;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                T.Name += C;
            }
            break;
        case BeforeAttrName:
            if (Blank)
                break;
            if (C == '/') {
                Slash();
                State = SelfClosing;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                // An "=" where a name should start is the name's first byte, so <a =x> has one
                // item, named "=x", without a value.
                Begin(std::string(1, C));
                State = AttrName;
            }
            break;
        case AttrName:
            if (Blank || C == '/' || C == '>') {
                EndsAt(I, I, I);
                State = AfterAttrName;
                // Stepping back lets AfterAttrName decide on the same byte, so the handling of "/"
                // and ">" after a name stands in one place.
                --I; // reconsume
            } else if (C == '=') {
                EndsAt(I, I, I);
                // The span still ends before the "=" here; BeforeValue extends it once it meets
                // the next byte that is not blank.
                T.Spans.back().HasValue = true;
                State = BeforeValue;
            } else {
                T.Params.back().Name += C;
            }
            break;
        case AfterAttrName:
            if (Blank)
                break;
            if (C == '/') {
                Slash();
                State = SelfClosing;
            } else if (C == '=') {
                // Blanks around the "=" do not split the item: "x = y" is one item whose name end
                // was fixed when the first blank came.
                T.Spans.back().HasValue = true;
                State = BeforeValue;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                Begin(std::string(1, C));
                State = AttrName;
            }
            break;
        case BeforeValue:
            if (Blank)
                break;
            // The item now covers its "=" and the blanks after it, with an empty value at I. If
            // the byte is a ">", as in <a x=>, that is the final state: HasValue is set and
            // ValueStart equals ValueEnd, which KeepSourceTag tells apart from a bare name.
            EndsAt(0, I, I);
            if (C == '"') {
                T.Params.back().Quote = "\"";
                // The value starts after the quote. Its end is set when the matching quote comes;
                // until then the span is unfinished, which does no harm because a tag that ends
                // here is marked as cut.
                T.Spans.back().ValueStart = I + 1;
                State = DoubleQuoted;
            } else if (C == '\'') {
                T.Params.back().Quote = "'";
                T.Spans.back().ValueStart = I + 1;
                State = SingleQuoted;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                // Any other byte starts a bare value, "/" and "=" included: href=/x has the value
                // "/x".
                T.Params.back().Value += C;
                State = Unquoted;
            }
            break;
        case DoubleQuoted:
        case SingleQuoted:
            if (C == (State == DoubleQuoted ? '"' : '\'')) {
                // The value stops before the closing quote and the item after it. That one-byte
                // difference is how KeepSourceTag knows that the quote was closed.
                T.Spans.back().ValueEnd = I;
                T.Spans.back().End = I + 1;
                State = AfterQuoted;
            } else
                T.Params.back().Value += C;
            break;
        // A "/" does not end a bare value: <a href=x/> has the single item href with the value
        // "x/" and no "/" item.
        case Unquoted:
            if (Blank || C == '>')
                T.Spans.back().ValueEnd = T.Spans.back().End = I;
            if (Blank) {
                State = BeforeAttrName;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                T.Params.back().Value += C;
            }
            break;
        case AfterQuoted:
            if (Blank) {
                State = BeforeAttrName;
            } else if (C == '/') {
                Slash();
                State = SelfClosing;
            } else if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            } else {
                // No blank is needed after a closing quote. In a="1"b the "b" is read again by
                // BeforeAttrName and begins the second item.
                State = BeforeAttrName;
                --I;
            }
            break;
        case SelfClosing:
            if (C == '>') {
                T.Close = I;
                T.Next = I + 1;
                return T;
            }
            // The "/" did not close the tag, so it merely separated items; the byte after it is
            // read again as if a blank had come before it.
            State = BeforeAttrName;
            --I;
            break;
        }
    }
    T.Close = T.Next = Doc.size();
    T.Cut = true;
    return T;
}

// Where the raw text of Element that starts at From ends: the "<" of its end tag, or the end.
std::size_t RawTextEnd(std::string_view Doc, std::size_t From, const std::string& Element) {
    if (Element == "plaintext")
        return Doc.size();
    // Element has to be in lower case, because only the document's side of the comparison is
    // lowered.
    const std::string Close = "</" + Element;
    // The strict bound leaves room for one byte after the name. A "</title" that ends the document
    // is therefore raw text and not an end tag.
    for (std::size_t I = From; I + Close.size() < Doc.size(); ++I) {
        if (LowerCopy(Doc.substr(I, Close.size())) != Close)
            continue;
        // The name must end here: "</titles>" does not close a title element.
        const char After = Doc[I + Close.size()];
        if (IsHTMLBlank(After) || After == '/' || After == '>')
            return I;
    }
    return Doc.size();
}

// Where the script data that starts at From ends: the "<" of its end tag, or the end. The
// standard's script data states, with their temporary buffer, one byte at a time.
std::size_t ScriptEnd(std::string_view Doc, std::size_t From) {
    enum {
        Data,
        LessThan,
        EndTagOpen,
        EndTagName,
        EscapeStart,
        EscapeStartDash,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        EscapedLessThan,
        EscapedEndTagOpen,
        EscapedEndTagName,
        DoubleEscapeStart,
        DoubleEscaped,
        DoubleEscapedDash,
        DoubleEscapedDashDash,
        DoubleEscapedLessThan,
        DoubleEscapeEnd,
    } State = Data;
    // Letters of the name being read, in lower case. It is cleared whenever a new candidate name
    // opens and compared with "script" once a blank, "/" or ">" follows.
    std::string Buffer;
    // The latest "<" that may open the closing end tag. It has to be remembered because the name
    // is confirmed only several bytes later, and the result is the offset of the "<".
    std::size_t Lt = From;
    for (std::size_t I = From; I < Doc.size(); ++I) {
        const char C = Doc[I];
        const bool Stop = IsHTMLBlank(C) || C == '/' || C == '>';
        switch (State) {
        case Data:
            if (C == '<') {
                Lt = I;
                State = LessThan;
            }
            break;
        case LessThan:
            if (C == '/') {
                Buffer.clear();
                State = EndTagOpen;
            } else if (C == '!') {
                State = EscapeStart;
            } else {
                State = Data;
                // The byte is read again as data, since it may itself be a "<": in "<</script>"
                // the second one opens the end tag.
                --I;
            }
            break;
        case EndTagOpen:
        case EscapedEndTagOpen:
            if (IsLetter(C))
                State = State == EndTagOpen ? EndTagName : EscapedEndTagName;
            else
                State = State == EndTagOpen ? Data : Escaped;
            // Stepped back in both cases: a letter has to reach the name state to enter Buffer,
            // and any other byte has to be seen by the text state it falls back to.
            --I;
            break;
        case EndTagName:
        case EscapedEndTagName:
            if (Stop && Buffer == "script")
                return Lt;
            if (IsLetter(C)) {
                Buffer += ToLower(C);
            } else {
                State = State == EndTagName ? Data : Escaped;
                --I;
            }
            break;
        // Script data is escaped only by the full "<!--"; at the first byte that does not fit, the
        // scan goes back to plain data and reads that byte again.
        case EscapeStart:
            State = C == '-' ? EscapeStartDash : Data;
            if (C != '-')
                --I;
            break;
        case EscapeStartDash:
            // The dashes of "<!--" also count toward a closing "-->", so the second one leads
            // straight to EscapedDashDash and "<!-->" is back in plain data at its ">".
            State = C == '-' ? EscapedDashDash : Data;
            if (C != '-')
                --I;
            break;
        case Escaped:
            if (C == '-')
                State = EscapedDash;
            else if (C == '<')
                Lt = I, State = EscapedLessThan;
            break;
        case EscapedDash:
            if (C == '-')
                State = EscapedDashDash;
            else if (C == '<')
                Lt = I, State = EscapedLessThan;
            else
                State = Escaped;
            break;
        case EscapedDashDash:
            if (C == '<')
                Lt = I, State = EscapedLessThan;
            else if (C == '>')
                State = Data;
            else if (C != '-')
                State = Escaped;
            break;
        case EscapedLessThan:
            if (C == '/') {
                Buffer.clear();
                State = EscapedEndTagOpen;
            } else if (IsLetter(C)) {
                // A "<" and a letter inside the escape may open a nested script. With
                // <!--<script></script></script> the first end tag only returns the scan from
                // DoubleEscaped to Escaped, and the second one ends the data.
                Buffer.clear();
                State = DoubleEscapeStart;
                --I;
            } else {
                State = Escaped;
                --I;
            }
            break;
        case DoubleEscapeStart:
        case DoubleEscapeEnd:
            // Both states collect a name and differ in what a match means: "script" enters the
            // double escape from one and leaves it from the other. Any other name goes back to
            // where the scan was.
            if (Stop) {
                const bool Script = Buffer == "script";
                if (State == DoubleEscapeStart)
                    State = Script ? DoubleEscaped : Escaped;
                else
                    State = Script ? Escaped : DoubleEscaped;
            } else if (IsLetter(C)) {
                Buffer += ToLower(C);
            } else {
                State = State == DoubleEscapeStart ? Escaped : DoubleEscaped;
                --I;
            }
            break;
        // No end tag can close the script from here, so the offset of a "<" is not recorded in Lt.
        // The scan first has to return to Escaped or, after "-->", to Data.
        case DoubleEscaped:
            if (C == '-')
                State = DoubleEscapedDash;
            else if (C == '<')
                State = DoubleEscapedLessThan;
            break;
        case DoubleEscapedDash:
            State = C == '-'   ? DoubleEscapedDashDash
                    : C == '<' ? DoubleEscapedLessThan
                               : DoubleEscaped;
            break;
        case DoubleEscapedDashDash:
            if (C == '<')
                State = DoubleEscapedLessThan;
            else if (C == '>')
                State = Data;
            else if (C != '-')
                State = DoubleEscaped;
            break;
        case DoubleEscapedLessThan:
            if (C == '/') {
                Buffer.clear();
                State = DoubleEscapeEnd;
            } else {
                State = DoubleEscaped;
                --I;
            }
            break;
        }
    }
    return Doc.size();
}

std::string ParserErrorMessage(const std::string& Message, std::string_view Before) {
    std::int64_t Line = 1;
    for (const char C : Before)
        Line += C == '\n';
    return vcl::Format(vcl::LoadResString(&vcl::SParseError), {Message, Line});
}

// Carries the tree's error message out of its callback by unwinding the call that failed.
// RewriteHTML catches it and turns it into ParserError.
struct TTreeFailure {
    std::string Message;
};

} // namespace

// Fills R in place, so that when Edit throws, the caller's Partial keeps what was done; R must
// come in empty, as Rewrite hands it over. Each turn of the loop takes one text byte, one comment
// or other markup, or one tag with the raw content that follows it.
Result RewriteHTML(std::string_view Doc, const Settings& Options, const Editor& Edit, Result& R) {
    using namespace HTMLParser::tshtml;
    const std::size_t N = Doc.size();
    // The first bytes decide whether the document is read at all; the scan then stands after the
    // blanks (bytes up to 32) that start it.
    if (const std::string_view Refused = RefusedEncoding(Doc.substr(0, EncodingHeadSize));
        !Refused.empty()) {
        std::size_t Blanks = 0;
        while (Blanks < N && static_cast<unsigned char>(Doc[Blanks]) <= 32)
            ++Blanks;
        R.ParserError = ParserErrorMessage(RefusedMessage(Refused), Doc.substr(0, Blanks));
        return R;
    }
    TTree Tree([](const std::string& Message) { throw TTreeFailure{Message}; });
    std::size_t Pos = 0;
    std::size_t TagIndex = 0;
    std::size_t TextFrom = 0; // where the text not yet shown to the tree starts
    // Shows the tree the text in [TextFrom, Pos), so it has to run before TextFrom is moved.
    auto ShowText = [&] {
        if (Tree.WatchesText())
            Tree.Text(Doc.data() + TextFrom, Doc.data() + Pos, true);
    };
    while (Pos < N) {
        const char C = Doc[Pos];
        if (C != '<') {
            R.Output += C;
            ++Pos;
            continue;
        }
        // Markup or not, the text up to here has been read.
        ShowText();
        TextFrom = Pos;
        const char Next = Pos + 1 < N ? Doc[Pos + 1] : '\0';
        // Next is a zero byte at the end of the document as well as for a real zero byte there;
        // HasNext tells the two apart.
        const bool HasNext = Pos + 1 < N;
        const bool StartTag = HasNext && IsLetter(Next);
        // A tag needs a letter: "<3" stays text, while "</3>" is taken below as markup up to its
        // ">".
        const bool EndTag = HasNext && Next == '/' && Pos + 2 < N && IsLetter(Doc[Pos + 2]);
        if (!StartTag && !EndTag) {
            std::size_t End = Pos + 1; // a "<" that stays text
            bool Section = false;
            // Where the tree does not allow a section, the same bytes are handled as a declaration
            // that ends at the first ">". For <![CDATA[a>b]]> that leaves "b]]>" as text, while an
            // open section covers the whole.
            if (Tree.CDataAllowed() && Doc.substr(Pos, 9) == "<![CDATA[") {
                try {
                    Section = Tree.CDataOpens();
                } catch (const TTreeFailure& F) {
                    R.ParserError = ParserErrorMessage(F.Message, Doc.substr(0, Pos));
                    return R;
                }
            }
            if (Section) {
                const std::size_t Close = Doc.find("]]>", Pos + 9);
                End = Close == std::string_view::npos ? N : Close + 3;
                if (Tree.WatchesText())
                    Tree.Text(Doc.data() + Pos + 9,
                              Doc.data() + (Close == std::string_view::npos ? N : Close), true);
            } else if (Doc.substr(Pos, 4) == "<!--") {
                // Tested before the general "<!" case, because a comment may hold a ">" that does
                // not end it.
                End = CommentEnd(Doc, Pos + 4);
            } else if (HasNext && (Next == '!' || Next == '?' || (Next == '/' && Pos + 2 < N))) {
                // The search starts right after the two opening bytes, so "</>" is a complete
                // piece of three bytes. A "</" that ends the document stays text.
                const std::size_t Gt = Doc.find('>', Pos + 2);
                End = Gt == std::string_view::npos ? N : Gt + 1;
                // A declaration first in the document may be the document type.
                if (Next == '!' && Tree.WatchesDeclaration())
                    Tree.Declaration(Doc.data() + Pos + 2, Doc.data() + End,
                                     Gt != std::string_view::npos);
            }
            R.Output.append(Doc.substr(Pos, End - Pos));
            // A "<" that stays text is text for the tree too; a comment is none.
            if (End != Pos + 1)
                TextFrom = End;
            Pos = End;
            continue;
        }
        TTag T = ReadTag(Doc, Pos + (EndTag ? 2 : 1), EndTag);
        if (T.Cut) {
            // A browser drops a tag that the end of the input cuts off: no event, and its
            // bytes stay as they are.
            R.Output.append(Doc.substr(Pos));
            break;
        }
        // The tree gets the name as the source spells it, with the "/" of an end tag, whatever
        // ConvertTagName asks for.
        const std::string RawName = T.Name;
        for (std::size_t I = 0; I < T.Params.size(); ++I) {
            T.Params[I].Name = ConvertCase(T.Params[I].Name, Options.ConvertParamName);
            // The number still leads KeepSourceTag to an item's span after the handler has moved
            // or removed items.
            T.Params[I].Origin = static_cast<int>(I);
            // ReadTag counts from the start of the document, KeepSourceTag from the tag's "<".
            // With <a x> at offset 100, the start of "x" goes from 103 to 3.
            for (std::size_t* At : {&T.Spans[I].Start, &T.Spans[I].NameStart, &T.Spans[I].NameEnd,
                                    &T.Spans[I].ValueStart, &T.Spans[I].ValueEnd, &T.Spans[I].End})
                *At -= Pos;
        }
        const std::string TagName = ConvertCase(T.Name, Options.ConvertTagName);
        R.Events.push_back({TagName, T.Params});
        R.EventOffsets.push_back(T.Close);
        // Copied after the names were converted and before the handler runs, so a change of case
        // by Options does not count as an edit and an untouched tag keeps its source bytes.
        const std::vector<Item> Original = T.Params;
        if (Edit)
            Edit(TagIndex, TagName, T.Params);
        ++TagIndex;
        // Reached only when Edit returns: after a throw, Events holds one entry more than Left.
        R.Left.push_back({TagName, T.Params});
        if (Options.KeepSource)
            R.Output += KeepSourceTag(Doc.substr(Pos, T.Next - Pos), 1 + T.Name.size(), T.Spans,
                                      Original, T.Params);
        else
            R.Output += RebuildTag(TagName, T.Params);
        // Moved on before the tree is told, so that line feeds inside the tag count toward the
        // line named in a failure message.
        Pos = TextFrom = T.Next;
        // The tree is told of the tag as the handler left it.
        std::vector<HTMLParser::TParamsArrayItem> Items;
        for (const Item& P : T.Params)
            Items.push_back({P.Name, P.Value, P.Quote});
        TContent After;
        try {
            After = Tree.Tag(RawName, TAttributes(Items.data(), Items.size()));
        } catch (const TTreeFailure& F) {
            R.ParserError = ParserErrorMessage(F.Message, Doc.substr(0, Pos));
            R.ParserErrorAt = T.Close;
            return R;
        }
        // Stays at Pos for ordinary markup, which makes the copy below empty.
        std::size_t End = Pos;
        switch (After) {
        case TContent::Markup:
            break;
        case TContent::PlainText:
            End = N;
            break;
        case TContent::Script:
            End = ScriptEnd(Doc, Pos);
            break;
        case TContent::RawText:
            End = RawTextEnd(Doc, Pos, std::string(Tree.EndName()));
            break;
        }
        // Raw content is copied as it stands, and moving TextFrom past it keeps it from being
        // shown to the tree. Pos then stands at the "<" of the end tag, which the next turn reads
        // as a normal tag with its own event.
        R.Output.append(Doc.substr(Pos, End - Pos));
        Pos = TextFrom = End;
    }
    return R;
}

} // namespace quillkit::test::model
