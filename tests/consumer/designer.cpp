// A design-time host with the unit built in rather than loaded from the package, as the design
// component installs the unit's design-time half: the registration puts the class on the palette,
// and the class reference makes a parser that is set by name and parses. It fails when the
// design-time archive, its headers or its exported target (C++20, the unit and vcl50 under it) do
// not fit together.
#include "HTMLParserReg.h"
#include "vcl/Palette.h"

#include <iostream>
#include <memory>
#include <string>

int main() {
    HTMLParser::Register();
    const vcl::TComponentClass Class = vcl::FindPaletteClass("THTMLParser");
    if (Class != &HTMLParser::TypeInfo::THTMLParser) {
        std::cerr << "THTMLParser is not on the palette after Register\n";
        return 1;
    }
    std::unique_ptr<vcl::TComponent> Made = vcl::CreateComponent(*Class);
    vcl::SetEnumProp(*Made, *Class, "ConvertTagName", "toLowerCase");
    auto& Parser = dynamic_cast<HTMLParser::THTMLParser&>(*Made);
    const std::string Result = Parser.ParseString("a <IMG SRC=x.gif> b");
    if (Result != "a <img src=x.gif> b") {
        std::cerr << "the class reference's parser wrote: " << Result << "\n";
        return 1;
    }
    std::cout << "registered " << Class->Name << " of unit " << Class->UnitName
              << ", made one: " << Result << "\n";
    return 0;
}
