// What libQuillkit.so shows the dynamic linker: exactly the unit's names and the package's entry
// points, and only vcl50 among our libraries as a dependency.
#include "PackageTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// A demangled symbol without its parameter list and ABI tags: "HTMLParser::Register()" gives
// "HTMLParser::Register".
std::string Bare(std::string Name) {
    for (std::string::size_type At; (At = Name.find("[abi:")) != std::string::npos;)
        Name.erase(At, Name.find(']', At) + 1 - At);
    if (Name.rfind("vtable for ", 0) != 0 && Name.rfind("typeinfo", 0) != 0)
        Name = Name.substr(0, Name.find('('));
    return Name;
}

std::set<std::string> DefinedDynamicSymbols() {
    PackageTest::TCommandResult R = PackageTest::RunCommand(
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
            Names.insert(Bare(Name));
    }
    return Names;
}

TEST(QuillkitExports, AreTheUnitsNamesAndThePackageEntryPointsOnly) {
    const std::set<std::string> Expected = {
        // Package entry points, plain and package-qualified.
        "Initialize", "Finalize", "GetPackageInfoTable", "Quillkit::PackageLoad",
        "Quillkit::PackageUnload", "Quillkit::GetPackageInfoTable",
        // Unit HTMLParser: registration, initialisation, finalisation, type descriptions.
        "HTMLParser::Register", "HTMLParser::Initialization", "HTMLParser::Finalization",
        "HTMLParser::TypeInfo::THTMLParser", "HTMLParser::TypeInfo::TStreamParser",
        "HTMLParser::TypeInfo::TConvertTo", "HTMLParser::TypeInfo::TTagSyntax",
        "HTMLParser::TypeInfo::THTMLTagEvent", "HTMLParser::TypeInfo::TParamsArray",
        "HTMLParser::TypeInfo::TParamsArrayItem", "HTMLParser::TypeInfo::string1",
        // THTMLParser: the class and its five routines.
        "vtable for HTMLParser::THTMLParser", "typeinfo for HTMLParser::THTMLParser",
        "typeinfo name for HTMLParser::THTMLParser", "HTMLParser::THTMLParser::THTMLParser",
        "HTMLParser::THTMLParser::ParseFile", "HTMLParser::THTMLParser::ParseStream",
        "HTMLParser::THTMLParser::ParseString", "HTMLParser::THTMLParser::DoTagEvent",
        // TStreamParser: the class and its routines.
        "vtable for HTMLParser::TStreamParser", "typeinfo for HTMLParser::TStreamParser",
        "typeinfo name for HTMLParser::TStreamParser", "HTMLParser::TStreamParser::TStreamParser",
        "HTMLParser::TStreamParser::~TStreamParser", "HTMLParser::TStreamParser::TokenString",
        "HTMLParser::TStreamParser::CopyTokenToOutput", "HTMLParser::TStreamParser::SkipToken",
        "HTMLParser::TStreamParser::SkipToNextToken", "HTMLParser::TStreamParser::SkipToToken",
        "HTMLParser::TStreamParser::CopySkipToToken", "HTMLParser::TStreamParser::CopyToToken",
        "HTMLParser::TStreamParser::SkipBlanks", "HTMLParser::TStreamParser::UpdateOutStream",
        "HTMLParser::TStreamParser::ReadBuffer", "HTMLParser::TStreamParser::Error",
        "HTMLParser::TStreamParser::ErrorStr"};
    const std::set<std::string> Actual = DefinedDynamicSymbols();
    EXPECT_EQ(Actual, Expected);
    for (const std::string& Name : Actual) {
        EXPECT_EQ(Name.find("SplitTagParams"), std::string::npos);
        EXPECT_EQ(Name.find("SplitParamItem"), std::string::npos);
    }
}

TEST(QuillkitDependencies, NameVcl50AsTheOnlyLibraryOfOurs) {
    PackageTest::TCommandResult R =
        PackageTest::RunCommand(std::string(READELF_COMMAND) + " -d " + QUILLKIT_PACKAGE);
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
