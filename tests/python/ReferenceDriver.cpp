// quillkit_python_reference: the library called directly, for the corpus test to hold the Python
// module against. Makes the edits of the corpus job on TParamsArray itself, with the settings
// the module gives a pass (names in lower case, the given syntax, a 16 MiB line limit), through the
// library's OnTag event as a C++ program would.
//
//   quillkit_python_reference rewrite SYNTAX KEEP FILE  # every img src behind the CDN address,
//                                                       # every on* attribute dropped,
//                                                       # loading="lazy" added to every img
//                                                       # without one
//   quillkit_python_reference links SYNTAX KEEP FILE    # every a href, one a line
// SYNTAX is html or simple; KEEP is keep (KeepSource on) or rebuild.
#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

bool StartsWithOn(const std::string& Name) {
    return Name.size() > 2 && (Name[0] == 'o' || Name[0] == 'O') &&
           (Name[1] == 'n' || Name[1] == 'N');
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr
            << "usage: quillkit_python_reference rewrite|links html|simple keep|rebuild FILE\n";
        return 2;
    }
    const std::string Command = argv[1];
    std::ifstream In(argv[4], std::ios::binary);
    if (!In) {
        std::cerr << "quillkit_python_reference: cannot read " << argv[4] << "\n";
        return 1;
    }
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    HTMLParser::THTMLParser Parser;
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::toLowerCase);
    Parser.SetMaxLineLength(16 * 1024 * 1024);
    Parser.SetTagSyntax(std::string(argv[2]) == "html" ? HTMLParser::tsHTML : HTMLParser::tsSimple);
    Parser.SetKeepSource(std::string(argv[3]) == "keep");
    std::string Links;
    if (Command == "links") {
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray P) {
            if (Tag != "a")
                return;
            for (const HTMLParser::TParamsArrayItem& Item : P)
                if (Item.Name == "href")
                    Links += Item.Value + "\n";
        });
    } else {
        Parser.SetOnTag([](vcl::TObject*, HTMLParser::THTMLTag& T) {
            for (int I = T.Count() - 1; I >= 0; --I)
                if (StartsWithOn(std::string(T.ParamName(I))))
                    T.Remove(I);
            if (T.Name() != "img")
                return;
            if (const int Src = T.Find("src"); Src >= 0)
                T.SetParamValue(Src, "https://cdn.example.org/" + std::string(T.ParamValue(Src)));
            if (T.Find("loading") < 0)
                T.Set("loading", "lazy");
        });
    }
    try {
        const std::string Out = Parser.ParseString(Text);
        std::cout << (Command == "links" ? Links : Out);
    } catch (const vcl::Exception& E) {
        std::cerr << "quillkit_python_reference: " << E.Message() << "\n";
        return 1;
    }
    return 0;
}
