// What libQuillkit.so shows the dynamic linker: exactly the unit's names and the package's entry
// points, and only vcl50 among our libraries as a dependency.
#include "PackageTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// A demangled symbol whole, parameter list and qualifiers included (an overload not meant to be
// exported differs from the exported one in its parameter list alone), with libstdc++'s spelling
// of std::string shortened so that the expected signatures stay readable.
std::string Signature(std::string Name) {
    static const std::string Long =
        "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
    for (std::string::size_type At; (At = Name.find(Long)) != std::string::npos;)
        Name.replace(At, Long.size(), "std::string");
    return Name;
}

std::set<std::string> DefinedDynamicSymbols() {
    quillkit::test::TCommandResult R = quillkit::test::RunCommand(
        std::string(NM_COMMAND) + " -D -C --defined-only " + QUILLKIT_PACKAGE);
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    std::set<std::string> Names;
    std::istringstream Lines(R.Output);
    for (std::string Line; std::getline(Lines, Line);) {
        // "<address> <kind> <name>"; the name may hold blanks.
        std::istringstream Fields(Line);
        std::string Address, Kind, Name;
        Fields >> Address >> Kind;
        std::getline(Fields >> std::ws, Name);
        if (!Name.empty())
            Names.insert(Signature(Name));
    }
    return Names;
}

// Whole signatures: the unit's private overloads (the tokenizer's constructor that takes the
// pass's writer, DoTagEvent on the pass's tag storage) share their names with public routines,
// and only the parameter list tells them apart.
TEST(QuillkitExports, AreTheUnitsPublicRoutinesAndThePackageEntryPointsOnly) {
    const std::set<std::string> Expected = {
        // Package entry points, plain and package-qualified.
        "Initialize", "Finalize", "GetPackageInfoTable", "Quillkit::PackageLoad()",
        "Quillkit::PackageUnload()", "Quillkit::GetPackageInfoTable()",
        // Unit HTMLParser: registration, initialisation, finalisation, type descriptions.
        "HTMLParser::Register()", "HTMLParser::Initialization()", "HTMLParser::Finalization()",
        "HTMLParser::TypeInfo::THTMLParser", "HTMLParser::TypeInfo::TStreamParser",
        "HTMLParser::TypeInfo::TConvertTo", "HTMLParser::TypeInfo::TTagSyntax",
        "HTMLParser::TypeInfo::THTMLTagEvent", "HTMLParser::TypeInfo::TParamsArray",
        "HTMLParser::TypeInfo::TParamsArrayItem", "HTMLParser::TypeInfo::string1",
        "HTMLParser::TypeInfo::TTagEvent", "HTMLParser::TypeInfo::THTMLTag",
        // THTMLParser: the class and its public routines.
        "vtable for HTMLParser::THTMLParser", "typeinfo for HTMLParser::THTMLParser",
        "typeinfo name for HTMLParser::THTMLParser",
        "HTMLParser::THTMLParser::THTMLParser(vcl::TComponent*)",
        "HTMLParser::THTMLParser::ParseFile(std::string const&)",
        "HTMLParser::THTMLParser::ParseStream[abi:cxx11](vcl::TStream&)",
        "HTMLParser::THTMLParser::ParseStream(vcl::TStream&, vcl::TStream&)",
        "HTMLParser::THTMLParser::ParseStream[abi:cxx11](std::istream&)",
        "HTMLParser::THTMLParser::ParseStream(std::istream&, std::ostream&)",
        "HTMLParser::THTMLParser::ParseString(std::string const&)",
        "HTMLParser::THTMLParser::DoTagEvent(std::string&, vcl::TStrings&, std::string&)",
        // TStreamParser: the class and its public routines.
        "vtable for HTMLParser::TStreamParser", "typeinfo for HTMLParser::TStreamParser",
        "typeinfo name for HTMLParser::TStreamParser",
        "HTMLParser::TStreamParser::TStreamParser(vcl::TStream&, vcl::TStream*, int)",
        "HTMLParser::TStreamParser::~TStreamParser()",
        "HTMLParser::TStreamParser::TokenString[abi:cxx11]() const",
        "HTMLParser::TStreamParser::CopyTokenToOutput()",
        "HTMLParser::TStreamParser::SkipToken(bool)",
        "HTMLParser::TStreamParser::SkipToNextToken(bool, bool)",
        "HTMLParser::TStreamParser::SkipToToken[abi:cxx11](char)",
        "HTMLParser::TStreamParser::CopySkipToToken[abi:cxx11](char, bool)",
        "HTMLParser::TStreamParser::CopySkipToToken(char, bool, std::string&)",
        "HTMLParser::TStreamParser::CopyToToken(char)",
        "HTMLParser::TStreamParser::SkipBlanks(bool)",
        "HTMLParser::TStreamParser::UpdateOutStream(char const*)",
        "HTMLParser::TStreamParser::ReadBuffer()",
        "HTMLParser::TStreamParser::Error(std::string const&)",
        "HTMLParser::TStreamParser::ErrorStr(std::string const&)"};
    const std::set<std::string> Actual = DefinedDynamicSymbols();
    EXPECT_EQ(Actual, Expected);
    for (const std::string& Name : Actual) {
        for (const char* Internal : {"SplitTagParams", "SplitParamItem", "detail::", "TTagWork"})
            EXPECT_EQ(Name.find(Internal), std::string::npos) << Name;
    }
}

TEST(QuillkitDependencies, NameVcl50AsTheOnlyLibraryOfOurs) {
    quillkit::test::TCommandResult R =
        quillkit::test::RunCommand(std::string(READELF_COMMAND) + " -d " + QUILLKIT_PACKAGE);
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    // The C and C++ runtimes, and the sanitizer runtimes in a sanitizer build.
    const char* System[] = {"libc.so",    "libm.so",     "libstdc++.so", "libgcc_s.so",  "ld-linux",
                            "libasan.so", "libubsan.so", "libdl.so",     "libpthread.so"};
    std::set<std::string> Ours;
    std::istringstream Lines(R.Output);
    for (std::string Line; std::getline(Lines, Line);) {
        if (Line.find("(NEEDED)") == std::string::npos)
            continue;
        auto Open = Line.find('['), Close = Line.find(']');
        ASSERT_NE(Open, std::string::npos) << Line;
        std::string Library = Line.substr(Open + 1, Close - Open - 1);
        bool IsSystem = false;
        for (const char* S : System)
            IsSystem = IsSystem || Library.rfind(S, 0) == 0;
        if (!IsSystem)
            Ours.insert(Library);
    }
    EXPECT_EQ(Ours, std::set<std::string>{VCL50_SONAME});
}

} // namespace
