// quillkit_reference: the library called directly, for the corpus test to hold the command-line
// tool against. Reads the whole file with ParseString, so none of the tool's streams, workers or
// ordering is involved.
//
//   quillkit_reference rewrite SYNTAX FILE   # as: quillkit rewrite --set img.src=/x.gif
//                                            #       --set '*.title=a "b" <c>' --remove '*.style'
//   quillkit_reference list SYNTAX FILE      # as: quillkit list a.href
//   quillkit_reference outside SYNTAX FILE   # as: quillkit rewrite --where 'a[href^="http"]'
//                                            #       --add a.target=_blank
//   quillkit_reference outlinks SYNTAX FILE  # as: quillkit links --where 'a[href^="http"]'
//   quillkit_reference normalise SYNTAX FILE # as rewrite, with --normalise
//   quillkit_reference move SYNTAX FILE      # as: quillkit rewrite --replace
//                                            #
//                                            'img.src=s|^https?://[^/]*|https://cdn.example.net|i'
// SYNTAX is html or simple; the line and tag limits are the tool's defaults, 16 MiB each. Of a
// parameter given twice in a tag, the first is the one listed, set or replaced (a browser keeps
// it), and every copy is removed.
#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: quillkit_reference rewrite|normalise|move|list|outside|outlinks "
                     "html|simple FILE\n";
        return 2;
    }
    const std::string Command = argv[1];
    std::ifstream In(argv[3], std::ios::binary);
    if (!In) {
        std::cerr << "quillkit_reference: cannot read " << argv[3] << "\n";
        return 1;
    }
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    HTMLParser::THTMLParser Parser;
    Parser.SetMaxLineLength(16 * 1024 * 1024);
    Parser.SetMaxTagLength(16 * 1024 * 1024);
    Parser.SetKeepSource(Command != "normalise");
    Parser.SetTagSyntax(std::string(argv[2]) == "html" ? HTMLParser::tsHTML : HTMLParser::tsSimple);
    // A link that leaves the site, told by hand: an a tag whose first href starts with "http".
    const auto Outside = [](const std::string& Tag, const HTMLParser::TParamsArray& P) {
        if (vcl::CompareText(Tag, "a") != 0)
            return false;
        for (const HTMLParser::TParamsArrayItem& Item : P)
            if (vcl::CompareText(Item.Name, "href") == 0)
                return Item.Value.starts_with("http");
        return false;
    };
    std::string Listed;
    if (Command == "list" || Command == "outlinks") {
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            if (vcl::CompareText(Tag, "a") != 0 || (Command == "outlinks" && !Outside(Tag, P)))
                return;
            for (const HTMLParser::TParamsArrayItem& Item : P)
                if (vcl::CompareText(Item.Name, "href") == 0) {
                    // One value a line: line feed, carriage return, backslash and 0 escaped.
                    for (const char C : Item.Value)
                        Listed += C == '\n'   ? "\\n"
                                  : C == '\r' ? "\\r"
                                  : C == '\\' ? "\\\\"
                                  : C == '\0' ? "\\0"
                                              : std::string(1, C);
                    Listed += '\n';
                    break;
                }
        });
    } else if (Command == "outside") {
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            if (!Outside(Tag, P))
                return;
            bool Found = false;
            for (HTMLParser::TParamsArrayItem& Item : P)
                if (vcl::CompareText(Item.Name, "target") == 0) {
                    HTMLParser::SetParamValue(Item, "_blank");
                    Found = true;
                    break;
                }
            if (Found)
                return;
            int At = P.Length();
            while (At > 0 && P[At - 1].Name == "/" && P[At - 1].Value.empty())
                --At;
            HTMLParser::TParamsArrayItem Item{"target", {}, '"'};
            HTMLParser::SetParamValue(Item, "_blank");
            P.Insert(At, Item);
        });
    } else if (Command == "move") {
        // The host of every absolute picture address replaced, by hand rather than by a pattern.
        Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            if (vcl::CompareText(Tag, "img") != 0)
                return;
            for (HTMLParser::TParamsArrayItem& Item : P) {
                if (vcl::CompareText(Item.Name, "src") != 0)
                    continue;
                const std::string Lower = vcl::LowerCase(Item.Value);
                const std::size_t Scheme = Lower.starts_with("http://")    ? 7
                                           : Lower.starts_with("https://") ? 8
                                                                           : 0;
                if (Scheme == 0)
                    continue;
                const std::size_t Path = Item.Value.find('/', Scheme);
                HTMLParser::SetParamValue(
                    Item,
                    "https://cdn.example.net" +
                        (Path == std::string::npos ? std::string() : Item.Value.substr(Path)));
                break;
            }
        });
    } else {
        Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            for (int I = P.Length() - 1; I >= 0; --I)
                if (vcl::CompareText(P[I].Name, "style") == 0)
                    P.Delete(I);
            bool Src = false, Title = false;
            for (HTMLParser::TParamsArrayItem& Item : P) {
                if (!Src && vcl::CompareText(Tag, "img") == 0 &&
                    vcl::CompareText(Item.Name, "src") == 0) {
                    HTMLParser::SetParamValue(Item, "/x.gif");
                    Src = true;
                }
                if (!Title && vcl::CompareText(Item.Name, "title") == 0) {
                    HTMLParser::SetParamValue(Item, "a \"b\" <c>");
                    Title = true;
                }
            }
        });
    }
    try {
        const std::string Out = Parser.ParseString(Text);
        const bool Lists = Command == "list" || Command == "outlinks";
        std::cout << (Lists ? Listed : Out);
    } catch (const vcl::Exception& E) {
        std::cout << (Command == "list" || Command == "outlinks" ? Listed : std::string());
        std::cerr << "quillkit_reference: " << E.Message() << "\n";
        return 1;
    }
    return 0;
}
