// quillkit_reference: the library called directly, for the corpus test to hold the command-line
// tool against. Reads the whole file with ParseString, so none of the tool's streams, workers or
// ordering is involved.
//
//   quillkit_reference rewrite SYNTAX FILE   # as: quillkit rewrite --set img.src=/x.gif
//                                            #       --set '*.title=a "b" <c>' --remove '*.style'
//   quillkit_reference list SYNTAX FILE      # as: quillkit list a.href
//   quillkit_reference normalise SYNTAX FILE # as rewrite, with --normalise
//   quillkit_reference move SYNTAX FILE      # as: quillkit rewrite --replace
//                                            #
//                                            'img.src=s|^https?://[^/]*|https://cdn.example.net|i'
// SYNTAX is html or simple; the line and tag limits are the tool's defaults, 16 MiB each.
#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: quillkit_reference rewrite|normalise|move|list html|simple FILE\n";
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
    std::string Listed;
    if (Command == "list") {
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            if (vcl::CompareText(Tag, "a") != 0)
                return;
            for (const HTMLParser::TParamsArrayItem& Item : P)
                if (vcl::CompareText(Item.Name, "href") == 0) {
                    // One value a line: line feed, carriage return and backslash escaped.
                    for (const char C : Item.Value)
                        Listed += C == '\n'   ? "\\n"
                                  : C == '\r' ? "\\r"
                                  : C == '\\' ? "\\\\"
                                              : std::string(1, C);
                    Listed += '\n';
                }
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
            }
        });
    } else {
        Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            for (int I = P.Length() - 1; I >= 0; --I)
                if (vcl::CompareText(P[I].Name, "style") == 0)
                    P.Delete(I);
            for (HTMLParser::TParamsArrayItem& Item : P) {
                if (vcl::CompareText(Tag, "img") == 0 && vcl::CompareText(Item.Name, "src") == 0)
                    HTMLParser::SetParamValue(Item, "/x.gif");
                if (vcl::CompareText(Item.Name, "title") == 0)
                    HTMLParser::SetParamValue(Item, "a \"b\" <c>");
            }
        });
    }
    try {
        const std::string Out = Parser.ParseString(Text);
        std::cout << (Command == "list" ? Listed : Out);
    } catch (const vcl::Exception& E) {
        std::cout << (Command == "list" ? Listed : std::string());
        std::cerr << "quillkit_reference: " << E.Message() << "\n";
        return 1;
    }
    return 0;
}
