// Rewrites one tag through the library as another project gets it and checks the result, so the
// test fails when the headers, the static unit or the runtime library do not fit together, or
// when the version header disagrees with the version the package was found under.
#include "CharRefs.h"
#include "HTMLParser.h"
#include "QuillkitVersion.h"
#include "Selector.h"
#include "vcl/Classes.h"
#include "vcl/Consts.h"
#include "vcl/HandleStream.h"

#include <iostream>
#include <string>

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
    // OnTag and a selector, as the installed headers give them.
    HTMLParser::THTMLParser Tagger;
    Tagger.SetKeepSource(true);
    const HTMLParser::TSelector Pictures("img[src$='.gif' i]");
    Tagger.SetOnTag([&Pictures](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
        if (Pictures.Matches(Tag))
            Tag.Set("loading", "lazy");
    });
    const std::string Tagged = Tagger.ParseString("a <img SRC='x.GIF'> <img src=y.png>");
    if (Tagged != "a <img SRC='x.GIF' loading=lazy> <img src=y.png>") {
        std::cerr << "unexpected OnTag result: " << Tagged << "\n";
        return 1;
    }
    // The decoder and its table, as the archive holds them.
    const std::string Decoded = HTMLParser::DecodeAttributeValue("?a=1&amp;b=&copy;&region=7");
    if (Decoded != "?a=1&b=\xC2\xA9&region=7") {
        std::cerr << "unexpected decoded value: " << Decoded << "\n";
        return 1;
    }
#ifdef EXPECTED_VERSION
    if (std::string(QUILLKIT_VERSION_STRING) != EXPECTED_VERSION) {
        std::cerr << "version header says " << QUILLKIT_VERSION_STRING << ", the package "
                  << EXPECTED_VERSION << '\n';
        return 1;
    }
#endif
    const std::string Parts = std::to_string(QUILLKIT_VERSION_MAJOR) + '.' +
                              std::to_string(QUILLKIT_VERSION_MINOR) + '.' +
                              std::to_string(QUILLKIT_VERSION_PATCH);
    if (Parts != QUILLKIT_VERSION_STRING) {
        std::cerr << "version parts " << Parts << " disagree with " << QUILLKIT_VERSION_STRING
                  << '\n';
        return 1;
    }
    std::cout << Result << '\n';
    return 0;
}
