// Rewrites one tag through the installed library and checks the result, so the test fails when
// the headers, the static unit or the runtime library do not fit together.
#include "HTMLParser.h"

#include <iostream>

int main() {
    HTMLParser::THTMLParser Parser;
    int Events = 0;
    Parser.SetOnHTMLTag(
        [&Events](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) { ++Events; });
    const std::string Result = Parser.ParseString("a <img SRC='x.gif'> b");
    if (Result != "a <IMG src='x.gif'> b" || Events != 1) {
        std::cerr << "unexpected result: " << Result << " (" << Events << " events)\n";
        return 1;
    }
    return 0;
}
