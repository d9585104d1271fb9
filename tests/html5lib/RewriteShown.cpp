// rewrite_shown: rewrites documents under tsHTML with a handler that records what it is shown and
// deletes every event-handler attribute, for the differential test against html5lib.
//
//   rewrite_shown [--scripting off] [--mark] OUTDIR DOC...
//
// For each DOC writes OUTDIR/NAME.out (the rewritten document) and OUTDIR/NAME.shown (one line per
// parameter the handler was shown: the tag name and the parameter name, in lower case, separated
// by a space). A document the pass refuses gets NAME.error with the message instead. With
// --scripting off the pass reads <noscript> as a browser with scripts off does; with --mark the
// handler also adds a parameter data-qk-seen to every start tag it is shown, so that an element a
// parser builds without it came from markup the pass read as text.
// Exit status 0, or 2 for a usage error or a file that cannot be read or written.
#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <utility>

namespace {

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C + ('a' - 'A'));
    return S;
}

bool Write(const std::filesystem::path& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary);
    Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    return static_cast<bool>(Out.flush());
}

} // namespace

int main(int Argc, char** Argv) {
    int First = 1;
    bool Scripting = true;
    bool Mark = false;
    for (;;) {
        const std::string Option = First < Argc ? Argv[First] : "";
        if (Option == "--scripting" && First + 1 < Argc) {
            Scripting = std::string(Argv[First + 1]) != "off";
            First += 2;
        } else if (Option == "--mark") {
            Mark = true;
            ++First;
        } else {
            break;
        }
    }
    if (Argc < First + 2) {
        std::cerr << "usage: rewrite_shown [--scripting off] [--mark] OUTDIR DOC...\n";
        return 2;
    }
    const std::filesystem::path OutDir = Argv[First];
    std::set<std::pair<std::string, std::string>> Shown;
    HTMLParser::THTMLParser Parser;
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    Parser.SetScripting(Scripting);
    Parser.SetMaxLineLength(1 << 24);
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetOnHTMLTag(
        [&Shown, Mark](vcl::TObject*, const std::string& TagName, HTMLParser::TParamsArray Params) {
            for (int I = Params.Length() - 1; I >= 0; --I) {
                const std::string Name = Lower(Params[I].Name);
                Shown.emplace(TagName, Name);
                if (Name.size() > 2 && Name.compare(0, 2, "on") == 0)
                    Params.Delete(I);
            }
            if (Mark && TagName.front() != '/')
                Params.Insert(0, {"data-qk-seen", "", {}});
        });
    for (int I = First + 1; I < Argc; ++I) {
        const std::filesystem::path Doc = Argv[I];
        const std::filesystem::path Base = OutDir / Doc.filename();
        Shown.clear();
        std::string Text;
        try {
            Text = Parser.ParseFile(Doc.string());
        } catch (const vcl::EParserError& E) {
            if (!Write(Base.string() + ".error", E.Message() + "\n"))
                return 2;
            continue;
        } catch (const vcl::Exception& E) {
            std::cerr << "rewrite_shown: " << Doc.string() << ": " << E.Message() << '\n';
            return 2;
        }
        std::string Lines;
        for (const auto& [Tag, Name] : Shown)
            Lines += Tag + ' ' + Name + '\n';
        if (!Write(Base.string() + ".out", Text) || !Write(Base.string() + ".shown", Lines)) {
            std::cerr << "rewrite_shown: cannot write " << Base.string() << '\n';
            return 2;
        }
    }
    return 0;
}
