// rewrite_pages: rewrites saved pages with no handler, as the html5lib check needs them.
//
//   rewrite_pages [--syntax simple|html] [--max-line-length N] OUTDIR PAGE...
//
// Writes each PAGE's rewritten text to OUTDIR under the page's file name. A page that fails is
// named on standard error with the parser's message and gets no output file; the others go on.
// Exit status 0 when every page was rewritten, 1 when some failed, 2 for a usage error.
#include "HTMLParser.h"
#include "vcl/SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage(const std::string& Why) {
    std::cerr << "rewrite_pages: " << Why
              << "\nusage: rewrite_pages [--syntax simple|html] [--max-line-length N] OUTDIR "
                 "PAGE...\n";
    return 2;
}

} // namespace

int main(int Argc, char** Argv) {
    HTMLParser::THTMLParser Parser;
    std::vector<std::string> Args;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view A = Argv[I];
        if (A == "--syntax" && I + 1 < Argc) {
            const std::string_view S = Argv[++I];
            if (S == "simple")
                Parser.SetTagSyntax(HTMLParser::tsSimple);
            else if (S == "html")
                Parser.SetTagSyntax(HTMLParser::tsHTML);
            else
                return Usage("unknown syntax \"" + std::string(S) + "\"");
        } else if (A == "--max-line-length" && I + 1 < Argc) {
            char* End = nullptr;
            const long N = std::strtol(Argv[++I], &End, 10);
            if (*End != '\0' || N < 1 || N > 0x7fffffff)
                return Usage("bad line length \"" + std::string(Argv[I]) + "\"");
            Parser.SetMaxLineLength(static_cast<std::int32_t>(N));
        } else if (A.rfind("--", 0) == 0) {
            return Usage("unknown option " + std::string(A));
        } else {
            Args.emplace_back(A);
        }
    }
    if (Args.size() < 2)
        return Usage("an output folder and at least one page are needed");
    const std::filesystem::path OutDir = Args[0];
    std::filesystem::create_directories(OutDir);
    int Status = 0;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::filesystem::path Page = Args[I];
        try {
            const std::string Text = Parser.ParseFile(Page.string());
            std::ofstream Out(OutDir / Page.filename(), std::ios::binary);
            Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
            if (!Out.flush()) {
                std::cerr << "rewrite_pages: " << (OutDir / Page.filename()).string()
                          << ": cannot write\n";
                Status = 1;
            }
        } catch (const vcl::Exception& E) {
            std::cerr << "rewrite_pages: " << Page.filename().string() << ": " << E.Message()
                      << '\n';
            Status = 1;
        }
    }
    return Status;
}
