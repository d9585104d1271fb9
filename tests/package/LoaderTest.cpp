// The loader on libraries it must refuse, and the package-information format.
#include "ExpectThrow.h"
#include "PackageTestSupport.h"

#include "vcl/Packages.h"
#include "vcl/Palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quillkit::test::TUnitRecorder;

// Turns the outcome of a load into a string, so that a test can compare it in one expectation: the
// message of the EPackageError, or "(loaded)" when nothing was thrown. An exception of another
// type is not caught here and fails the calling test.
std::string LoadFailure(const std::string& FileName) {
    try {
        vcl::HMODULE M = vcl::LoadPackage(FileName);
        // A package that loads against expectation is unloaded at once, so it does not stay behind
        // and upset the module lists compared later.
        vcl::UnloadPackage(M);
    } catch (const vcl::EPackageError& E) {
        return E.Message();
    }
    return "(loaded)";
}

TEST(LoadPackage, RefusesWhatIsNotAUsablePackageAndKeepsNothingLoaded) {
    const std::string TextFile = std::string(FIXTURE_DIR) + "/libPlainText.so";
    {
        // The inner scope closes the stream, which flushes the text to disk before the loader
        // opens the file.
        std::ofstream Out(TextFile);
        Out << "This is a text file with a library's name.\n";
    }
    struct TCase {
        std::string File;
        std::string Expected;
    };
    // Each Expected is only the beginning of a message. The text file's entry, for example, stops
    // at the opening parenthesis, and what follows it is left unchecked.
    const TCase Cases[] = {
        {TextFile, TextFile + " is not a package: it is not a shared library ("},
        {std::string(FIXTURE_DIR) + "/libMissing.so",
         "Cannot load package " + std::string(FIXTURE_DIR) + "/libMissing.so: "},
        {NOT_A_PACKAGE, std::string(NOT_A_PACKAGE) + " is not a package: it registered no module"},
        {NO_ENTRY_PACKAGE, std::string(NO_ENTRY_PACKAGE) + " has no entry point Initialize;"},
        {NEEDS_OTHER_PACKAGE, "Cannot load package " + std::string(NEEDS_OTHER_PACKAGE) +
                                  ": it requires package Other, which is not loaded"},
        {NEWER_RUNTIME_PACKAGE,
         "Cannot load package " + std::string(NEWER_RUNTIME_PACKAGE) +
             ": it was built against another vcl50; the runtime package vcl50 here lacks "
             "vcl::RoutineOfANewerRuntime()"},
    };
    const std::vector<vcl::HMODULE> Before = vcl::GetModules();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        // The message is cut to the length of Expected. A shorter one, such as "(loaded)", is kept
        // whole by substr and simply compares unequal.
        EXPECT_EQ(LoadFailure(C.File).substr(0, C.Expected.size()), C.Expected);
        // Checked after each case, so a module left behind is reported under the file that caused
        // it.
        EXPECT_EQ(vcl::GetModules(), Before);
    }
    std::remove(TextFile.c_str());
}

TEST(LoadPackage, AUnitThatFailsUndoesTheUnitsBeforeItAndIsNamed) {
    const std::vector<vcl::HMODULE> Before = vcl::GetModules();
    // The recorder has to exist before the load, since the events it is asked for happen during
    // it.
    TUnitRecorder Recorder;
    EXPECT_EQ(LoadFailure(FAILING_PACKAGE), "Cannot initialise package " +
                                                std::string(FAILING_PACKAGE) +
                                                ": unit Broken: the configuration is unreadable");
    // First was initialised and is therefore finalised again; Broken failed in its own
    // initialisation and gets no "final" event.
    EXPECT_EQ(Recorder.Events,
              (std::vector<std::string>{"init First", "init Broken", "final First"}));
    EXPECT_EQ(vcl::GetModules(), Before);
}

TEST(UnloadPackage, RefusesAModuleTheLoaderDidNotLoad) {
    EXPECT_THROW_MSG(vcl::UnloadPackage(nullptr), vcl::EPackageError,
                     "Cannot unload module (none): it is not a package that LoadPackage loaded");
}

TEST(UnitProcName, IsTheLinkageNameOfAUnitRoutine) {
    // In the Itanium C++ mangling each name follows its length, 10 for HTMLParser and 8 for
    // Register, and the closing "v" stands for an empty parameter list.
    EXPECT_EQ(vcl::UnitProcName("HTMLParser", "Register"), "_ZN10HTMLParser8RegisterEv");
    EXPECT_THROW_MSG(
        vcl::UnitProcName("Not a unit", "Register"), vcl::EPackageError,
        "Cannot name routine Not a unit::Register: unit and routine names must be identifiers");
    // With an empty routine name the "::" separator meets the message's own colon, hence three
    // colons in a row.
    EXPECT_THROW_MSG(
        vcl::UnitProcName("HTMLParser", ""), vcl::EPackageError,
        "Cannot name routine HTMLParser::: unit and routine names must be identifiers");
}

// ---- PACKAGEINFO ------------------------------------------------------------------------------

std::vector<unsigned char> Bytes(std::initializer_list<int> Values) {
    // Takes ints so that characters, numbers and flag constants can be mixed in one list; each
    // value is narrowed to its low eight bits.
    std::vector<unsigned char> B;
    for (int V : Values)
        B.push_back(static_cast<unsigned char>(V));
    return B;
}

TEST(ParsePackageInfo, DecodesEveryField) {
    // flags 0x40000003; description "Hi"; requires "vcl50"; contains main unit "P", unit "U".
    auto Data =
        Bytes({'P', 'K', 'G', 'I', 0x03, 0,   0,   0x40, 2,   0, 'H', 'i', 1, 0,
               0,   0,   5,   0,   'v',  'c', 'l', '5',  '0', 2, 0,   0,   0, vcl::ufMainUnit,
               1,   0,   'P', 0,   1,    0,   'U'});
    // Numbers are stored low byte first: 03 00 00 40 gives 0x40000003. String lengths take two
    // bytes (2, 0 before "Hi") and the two list counts four (1, 0, 0, 0 before "vcl50"). A
    // contained unit has one flag byte ahead of its name's length.
    vcl::TPackageInfo Info = vcl::ParsePackageInfo(Data, "test");
    EXPECT_EQ(Info.Flags, vcl::pfPackageModule | vcl::pfNeverBuild | vcl::pfDesignOnly);
    EXPECT_EQ(Info.Description, "Hi");
    EXPECT_EQ(Info.Requires, std::vector<std::string>{"vcl50"});
    // An assertion rather than an expectation, because the lines below index both elements.
    ASSERT_EQ(Info.Contains.size(), 2u);
    EXPECT_EQ(Info.Contains[0].Name, "P");
    EXPECT_EQ(Info.Contains[0].Flags, vcl::ufMainUnit);
    EXPECT_EQ(Info.Contains[1].Name, "U");
    EXPECT_EQ(Info.Contains[1].Flags, 0);
}

TEST(ParsePackageInfo, NamesTheModuleAndTheByteWhereTheDataIsMalformed) {
    struct TCase {
        std::vector<unsigned char> Data;
        std::string Expected;
    };
    // The offset is where the incomplete item starts, not where the data ends. The description's
    // text starts at 10, after signature (4), flags (4) and length (2). In the last case two empty
    // counts follow an empty description, so parsing ends at 4 + 4 + 2 + 4 + 4 = 18 of 21 bytes
    // and 3 are left over.
    const TCase Cases[] = {
        {Bytes({'P', 'K', 'G'}), "malformed at byte 0: it ends inside the signature"},
        {Bytes({'P', 'K', 'G', 'X', 0, 0, 0, 0}), "malformed at byte 0: it does not start with"},
        {Bytes({'P', 'K', 'G', 'I', 0, 0}), "malformed at byte 4: it ends inside the flags"},
        {Bytes({'P', 'K', 'G', 'I', 0, 0, 0, 0, 9, 0, 'a'}),
         "malformed at byte 10: it ends inside the description"},
        {Bytes({'P', 'K', 'G', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}),
         "malformed at byte 18: 3 bytes follow the last unit"},
    };
    for (const TCase& C : Cases) {
        EXPECT_THROW_CHECK(vcl::ParsePackageInfo(C.Data, "libX.so"), vcl::EPackageError,
                           [&](const vcl::EPackageError& E) {
                               const std::string Prefix = "PACKAGEINFO of libX.so is " + C.Expected;
                               EXPECT_EQ(E.Message().substr(0, Prefix.size()), Prefix);
                           });
    }
}

} // namespace
