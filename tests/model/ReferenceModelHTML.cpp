// The reference of the tsHTML rewrite: the HTML standard's tokenizer states, one byte at a time,
// over the whole document, with the differences that the library's header lists (no script data
// escaped states, raw text chosen by name alone, a tag cut by the end still reported, nothing
// decoded, a separating "/" reported as an item of its own).
#include "ReferenceModel.h"

namespace quillkit::model {

namespace {

bool IsHTMLBlank(char C) {
    return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

bool IsLetter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

char ToLower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerCopy(std::string_view S) {
    std::string R(S);
    for (char& C : R)
        C = ToLower(C);
    return R;
}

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
            State = C == '-' ? EndDash : Text;
            break;
        }
    }
    return Doc.size();
}

struct TTag {
    std::string Name;
    std::vector<Item> Params;
    std::vector<ItemSpan> Spans; // offsets into the document
    std::size_t Close = 0;       // the position of its ">", or the end of the document
    std::size_t Next = 0;        // where the text after it starts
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
    T.Name = EndTag ? "/" : "";
    std::size_t I = From;
    // A new item at I; until more of it comes it ends where its name does.
    auto Begin = [&T, &I](std::string Name) {
        T.Params.push_back({std::move(Name), "", ""});
        ItemSpan S;
        S.Start = S.NameStart = I;
        S.NameEnd = S.ValueStart = S.ValueEnd = S.End = I + 1;
        T.Spans.push_back(S);
    };
    auto Slash = [&Begin] { Begin("/"); };
    auto EndsAt = [&T](std::size_t NameEnd, std::size_t ValueStart, std::size_t End) {
        ItemSpan& S = T.Spans.back();
        if (NameEnd)
            S.NameEnd = NameEnd;
        S.ValueStart = ValueStart;
        S.ValueEnd = S.End = End;
    };
    for (; I < Doc.size(); ++I) {
        const char C = Doc[I];
        const bool Blank = IsHTMLBlank(C);
        switch (State) {
        case Name:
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
                Begin(std::string(1, C));
                State = AttrName;
            }
            break;
        case AttrName:
            if (Blank || C == '/' || C == '>') {
                EndsAt(I, I, I);
                State = AfterAttrName;
                --I; // reconsume
            } else if (C == '=') {
                EndsAt(I, I, I);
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
            EndsAt(0, I, I);
            if (C == '"') {
                T.Params.back().Quote = "\"";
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
                T.Params.back().Value += C;
                State = Unquoted;
            }
            break;
        case DoubleQuoted:
        case SingleQuoted:
            if (C == (State == DoubleQuoted ? '"' : '\'')) {
                T.Spans.back().ValueEnd = I;
                T.Spans.back().End = I + 1;
                State = AfterQuoted;
            } else
                T.Params.back().Value += C;
            break;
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
            State = BeforeAttrName;
            --I;
            break;
        }
    }
    T.Close = T.Next = Doc.size();
    // Cut short by the end: the item being read ends there.
    const std::size_t N = Doc.size();
    if (State == AttrName)
        EndsAt(N, N, N);
    else if (State == BeforeValue)
        EndsAt(0, N, N);
    else if (State == DoubleQuoted || State == SingleQuoted || State == Unquoted)
        T.Spans.back().ValueEnd = T.Spans.back().End = N;
    return T;
}

// Where the raw text of Element that starts at From ends: the "<" of its end tag, or the end.
std::size_t RawTextEnd(std::string_view Doc, std::size_t From, const std::string& Element) {
    if (Element == "plaintext")
        return Doc.size();
    const std::string Close = "</" + Element;
    for (std::size_t I = From; I + Close.size() < Doc.size(); ++I) {
        if (LowerCopy(Doc.substr(I, Close.size())) != Close)
            continue;
        const char After = Doc[I + Close.size()];
        if (IsHTMLBlank(After) || After == '/' || After == '>')
            return I;
    }
    return Doc.size();
}

const char* const RawTextElements[] = {"script",   "style",    "xmp",   "iframe",   "noembed",
                                       "noframes", "textarea", "title", "plaintext"};

} // namespace

Result RewriteHTML(std::string_view Doc, const Settings& Options, const Editor& Edit, Result& R) {
    const std::size_t N = Doc.size();
    std::size_t Pos = 0;
    std::size_t TagIndex = 0;
    while (Pos < N) {
        const char C = Doc[Pos];
        if (C != '<') {
            R.Output += C;
            ++Pos;
            continue;
        }
        const char Next = Pos + 1 < N ? Doc[Pos + 1] : '\0';
        const bool HasNext = Pos + 1 < N;
        const bool StartTag = HasNext && IsLetter(Next);
        const bool EndTag = HasNext && Next == '/' && Pos + 2 < N && IsLetter(Doc[Pos + 2]);
        if (!StartTag && !EndTag) {
            std::size_t End = Pos + 1; // a "<" that stays text
            if (Doc.substr(Pos, 4) == "<!--") {
                End = CommentEnd(Doc, Pos + 4);
            } else if (HasNext && (Next == '!' || Next == '?' || (Next == '/' && Pos + 2 < N))) {
                const std::size_t Gt = Doc.find('>', Pos + 2);
                End = Gt == std::string_view::npos ? N : Gt + 1;
            }
            R.Output.append(Doc.substr(Pos, End - Pos));
            Pos = End;
            continue;
        }
        TTag T = ReadTag(Doc, Pos + (EndTag ? 2 : 1), EndTag);
        const std::string RawName = T.Name;
        for (std::size_t I = 0; I < T.Params.size(); ++I) {
            T.Params[I].Name = ConvertCase(T.Params[I].Name, Options.ConvertParamName);
            T.Params[I].Origin = static_cast<int>(I);
            for (std::size_t* At : {&T.Spans[I].Start, &T.Spans[I].NameStart, &T.Spans[I].NameEnd,
                                    &T.Spans[I].ValueStart, &T.Spans[I].ValueEnd, &T.Spans[I].End})
                *At -= Pos;
        }
        const std::string TagName = ConvertCase(T.Name, Options.ConvertTagName);
        R.Events.push_back({TagName, T.Params});
        R.EventOffsets.push_back(T.Close);
        const std::vector<Item> Original = T.Params;
        if (Edit)
            Edit(TagIndex, TagName, T.Params);
        ++TagIndex;
        if (Options.KeepSource)
            R.Output += KeepSourceTag(Doc.substr(Pos, T.Next - Pos), 1 + T.Name.size(), T.Spans,
                                      Original, T.Params);
        else
            R.Output += RebuildTag(TagName, T.Params);
        Pos = T.Next;
        if (!EndTag) {
            for (const char* Raw : RawTextElements) {
                if (LowerCopy(RawName) == Raw) {
                    const std::size_t End = RawTextEnd(Doc, Pos, Raw);
                    R.Output.append(Doc.substr(Pos, End - Pos));
                    Pos = End;
                    break;
                }
            }
        }
    }
    return R;
}

} // namespace quillkit::model
