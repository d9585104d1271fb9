// Package Quillkit played end to end as a design-time host plays it: through the loader, the
// module list, the unit table, Register, the palette and the type information, up to parsing a
// string through the loaded class and unloading again.
#include "ExpectThrow.h"
#include "HTMLParser.h"
#include "PackageTestSupport.h"

#include "vcl/Classes.h"
#include "vcl/Packages.h"
#include "vcl/Palette.h"
#include "vcl/TypInfo.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using quillkit::test::Contains;
using quillkit::test::TUnitRecorder;

// Takes one package binary through load, symbol lookup, registration, property access, parsing and
// unload, checking what the vcl runtime reports at each stage. The fixture loads the module before
// a test and unloads it afterwards, and splits the recorded unit events into those of the load and
// those that follow. Tests reach the package through exported symbols or through the palette, so
// Register has to run before the class reference can be looked up. The DesignHost tests run a
// separate program on the same package file and search its printed output.
const std::vector<std::string> QuillkitUnits = {"System",   "SysInit", "SysUtils",
                                                "Consts",   "Classes", "TypInfo",
                                                "Packages", "Palette", "HTMLParser"};

// Takes the list by value, so the caller's list stays as it is and QuillkitUnits can serve as the
// base for both event lists. Prefixed("init ", {"System"}) gives {"init System"}.
std::vector<std::string> Prefixed(const char* Prefix, std::vector<std::string> Names) {
    for (std::string& N : Names)
        N = Prefix + N;
    return Names;
}

// GoogleTest builds a new fixture object for each test, so Recorder, Module and LoadEvents start
// afresh. Recorder is a member and therefore exists before SetUp runs, which is what lets it catch
// the events of the load itself.
class LoadedQuillkit : public ::testing::Test {
protected:
    void SetUp() override {
        Module = vcl::LoadPackage(QUILLKIT_PACKAGE);
        // Moves the load's events out and leaves Recorder.Events empty. Later checks depend on
        // this: the unload test expects exactly the "final" events there, and the second-load test
        // expects nothing at all.
        LoadEvents = std::exchange(Recorder.Events, {});
    }
    void TearDown() override {
        // Module is null once a test has called Unload. Without this check TearDown would hand the
        // runtime a module it has already let go, which raises EPackageError.
        if (Module)
            vcl::UnloadPackage(Module);
    }
    // std::exchange clears Module before UnloadPackage is entered, so TearDown skips the module
    // even if the unload throws.
    void Unload() { vcl::UnloadPackage(std::exchange(Module, nullptr)); }

    // Addresses come from the loaded module by exact export name, C++ mangling included. The
    // caller casts the result to the function or object type it knows to be behind that name.
    void* Symbol(const std::string& Name) const {
        void* Address = vcl::GetProcAddress(Module, Name.c_str());
        EXPECT_NE(Address, nullptr) << Name;
        return Address;
    }
    void Register() const {
        // UnitProcName builds the export name from unit and procedure, so the test does not spell
        // out the mangled form. The symbol is a function, hence the cast from a plain address to a
        // function pointer.
        reinterpret_cast<void (*)()>(Symbol(vcl::UnitProcName("HTMLParser", "Register")))();
    }
    // The class reference the palette holds after Register.
    const vcl::TClassTypeInfo& ParserClass() const {
        // The palette knows the class only after registration, so this must come before the
        // lookup. A second Register raises EComponentError, so a test calls ParserClass once and
        // keeps the reference it returns.
        Register();
        vcl::TComponentClass Class = vcl::FindPaletteClass("THTMLParser");
        EXPECT_NE(Class, nullptr);
        return *Class;
    }
    const vcl::TResourceEntry& Resource(const char* Name, std::string_view Type) const {
        const vcl::TResourceEntry* R = vcl::FindResource(Module, Name, Type);
        EXPECT_NE(R, nullptr) << Name;
        return *R;
    }

    TUnitRecorder Recorder;
    // Null means there is nothing for TearDown to unload.
    vcl::HMODULE Module = nullptr;
    std::vector<std::string> LoadEvents;
};

// ---- Loading ----------------------------------------------------------------------------------

TEST_F(LoadedQuillkit, IsInTheModuleListWithItsUnitsInitialisedInTableOrder) {
    EXPECT_TRUE(Contains(vcl::GetModules(), Module));
    // The module's file name is the path as it was given to LoadPackage, not a shortened form.
    EXPECT_EQ(vcl::GetModuleFileName(Module), QUILLKIT_PACKAGE);

    // This entry point is exported under its plain name and returns a pointer to the table that
    // lists the package's units.
    auto GetTable =
        reinterpret_cast<const vcl::TPackageInfoTable* (*)()>(Symbol("GetPackageInfoTable"));
    std::vector<std::string> Names;
    for (const vcl::TPackageUnitEntry& U : GetTable()->Units)
        Names.emplace_back(U.Name);
    EXPECT_EQ(Names, QuillkitUnits);
    // The same nine names are checked twice: as the order in the table and as the order of the
    // events. LoadEvents holds the latter because SetUp moved them there, so the list runs from
    // "init System" to "init HTMLParser".
    EXPECT_EQ(LoadEvents, Prefixed("init ", QuillkitUnits));
}

TEST_F(LoadedQuillkit, ExportsEachEntryPointUnderAPlainAndAPackageQualifiedName) {
    // The qualified names follow the Itanium C++ mangling: each part is preceded by its length,
    // and the final v means no parameters. _ZN8Quillkit11PackageLoadEv is therefore
    // Quillkit::PackageLoad(), and the test expects Initialize to be the same function.
    const std::pair<const char*, const char*> Pairs[] = {
        {"Initialize", "_ZN8Quillkit11PackageLoadEv"},
        {"Finalize", "_ZN8Quillkit13PackageUnloadEv"},
        {"GetPackageInfoTable", "_ZN8Quillkit19GetPackageInfoTableEv"},
    };
    for (const auto& [Plain, Qualified] : Pairs)
        EXPECT_EQ(Symbol(Plain), Symbol(Qualified)) << Plain;
}

TEST_F(LoadedQuillkit, DescribesItselfInItsPackageInformation) {
    vcl::TPackageInfo Info = vcl::GetPackageInfo(Module);
    // Compares the whole flag word, so an extra flag fails the test just as a lost one does.
    EXPECT_EQ(Info.Flags, vcl::pfPackageModule | vcl::pfDesignOnly | vcl::pfNeverBuild);
    EXPECT_EQ(Info.Requires, std::vector<std::string>{"vcl50"});
    // Stops the test here on a different count, since the lines below index entries 0 to 2. This
    // list has three units, whereas the table used for initialisation has nine.
    ASSERT_EQ(Info.Contains.size(), 3u);
    EXPECT_EQ(Info.Contains[0].Name, "Quillkit");
    EXPECT_EQ(Info.Contains[0].Flags, vcl::ufMainUnit);
    EXPECT_EQ(Info.Contains[1].Name, "HTMLParser");
    EXPECT_EQ(Info.Contains[1].Flags, 0);
    EXPECT_EQ(Info.Contains[2].Name, "SysInit");
    EXPECT_EQ(Info.Contains[2].Flags, vcl::ufImplicitUnit);

    // DESCRIPTION holds 16-bit characters; PACKAGEINFO and PACKAGEOPTIONS the 8-bit text.
    const std::string Description = "Brovane HTML Parser";
    const vcl::TResourceEntry& Wide = Resource("DESCRIPTION", vcl::RT_RCDATA);
    // The text has 19 characters, so the resource must hold 38 bytes, with no terminator. The
    // assertion also keeps the indices of the loop below within Data.
    ASSERT_EQ(Wide.Data.size(), 2 * Description.size());
    for (std::size_t I = 0; I < Description.size(); ++I) {
        // The low byte of each character comes first and the high byte is 0, because the text is
        // plain ASCII: "B" is stored as 0x42 0x00.
        EXPECT_EQ(Wide.Data[2 * I], static_cast<unsigned char>(Description[I]));
        EXPECT_EQ(Wide.Data[2 * I + 1], 0);
    }
    EXPECT_EQ(vcl::GetPackageDescription(Module), Description);
    EXPECT_EQ(Info.Description, Description);

    const vcl::TResourceEntry& Options = Resource("PACKAGEOPTIONS", vcl::RT_RCDATA);
    const std::string Text(Options.Data.begin(), Options.Data.end());
    // The line feeds on both sides tie the match to a complete line, so a longer description or a
    // key that merely ends in "Description" does not pass.
    EXPECT_NE(Text.find("\nDescription=" + Description + "\n"), std::string::npos) << Text;
    // rfind with position 0 can match at the very start and nowhere else, so this demands that the
    // text begins with "Compiler=".
    EXPECT_EQ(Text.rfind("Compiler=", 0), 0u) << Text;
    // The options the build compiled the package with, our warning set among them.
    const auto Line = Text.find("\nCompileOptions=");
    // Line is the start position for substr below, which throws out_of_range when given npos.
    ASSERT_NE(Line, std::string::npos) << Text;
    // Cuts out the one line to search, so that the option is not found elsewhere in the text. The
    // end is searched from Line + 1 because Line itself is a line feed. If no further line feed
    // follows, the length is huge and substr stops at the end of the text.
    EXPECT_NE(Text.substr(Line, Text.find('\n', Line + 1) - Line).find(" -Wextra"),
              std::string::npos)
        << Text;
}

// Reads a little-endian number of up to four bytes, starting with its highest byte. For the bytes
// 00 00 FF, V becomes 0xFF, then 0xFF00, then 0xFF0000. The caller must have made sure that At +
// Bytes lies within Data.
std::uint32_t Le(const vcl::TResourceEntry& R, std::size_t At, int Bytes) {
    std::uint32_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        V = (V << 8) | R.Data[At + static_cast<std::size_t>(I)];
    return V;
}

TEST_F(LoadedQuillkit, CarriesAPaletteBitmapOfTwoTagsAndAnIcon) {
    const vcl::TResourceEntry& Bmp = Resource("THTMLPARSER", vcl::RT_BITMAP);
    // 118 is the 14-byte file header, the 40-byte info header and 16 palette entries of 4 bytes.
    // With that many bytes present, the header and palette reads below stay in range.
    ASSERT_GE(Bmp.Data.size(), 118u);
    EXPECT_EQ(Bmp.Data[0], 'B');
    EXPECT_EQ(Bmp.Data[1], 'M');
    // The size written in the file header must equal the size of the whole resource.
    EXPECT_EQ(Le(Bmp, 2, 4), Bmp.Data.size());
    EXPECT_EQ(Le(Bmp, 14, 4), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(Le(Bmp, 18, 4), 24u); // width
    EXPECT_EQ(Le(Bmp, 22, 4), 24u); // height, positive: rows stored bottom-up
    EXPECT_EQ(Le(Bmp, 28, 2), 4u);  // bits per pixel
    EXPECT_EQ(Le(Bmp, 30, 4), 0u);  // uncompressed
    EXPECT_EQ(Le(Bmp, 46, 4), 16u); // colours used
    const std::uint32_t Offset = Le(Bmp, 10, 4);
    // A row of 24 pixels at 4 bits takes 12 bytes, already a multiple of 4, so rows have no
    // padding and the pixels take 288 bytes. The assertion also keeps the pixel loop within Data.
    ASSERT_EQ(Bmp.Data.size(), Offset + 24u * 12u);
    // The palette begins at 54, after both headers. An entry is stored as blue, green, red and a
    // spare byte, so reading three bytes little-endian puts red on top. Entry 9 is at 54 + 36 =
    // 90.
    auto Rgb = [&](std::uint32_t Index) { return Le(Bmp, 54 + 4 * Index, 3); }; // as 0xRRGGBB
    EXPECT_EQ(Rgb(7), 0xC0C0C0u);                                               // silver
    EXPECT_EQ(Rgb(9), 0xFF0000u);                                               // red
    EXPECT_EQ(Rgb(12), 0x0000FFu);                                              // blue

    // Silver ground; blue only in the upper half, red only in the lower half.
    int Blue[2] = {0, 0}, Red[2] = {0, 0}, Other = 0;
    for (int Y = 0; Y < 24; ++Y)
        for (int X = 0; X < 24; ++X) {
            // Y counts from the top but rows are stored from the bottom, so Y = 0 is the last
            // stored row, 276 bytes after Offset. One byte holds two neighbouring pixels, hence X
            // / 2.
            unsigned char Byte = Bmp.Data[Offset + static_cast<std::size_t>((23 - Y) * 12 + X / 2)];
            // The left pixel of a pair is in the high four bits: 0x7C is a silver pixel followed
            // by a blue one.
            int Index = X % 2 == 0 ? Byte >> 4 : Byte & 0x0F;
            // Y / 12 is 0 for rows 0 to 11 and 1 for rows 12 to 23, which picks the upper or lower
            // half. The comparison adds 1 or 0.
            Blue[Y / 12] += Index == 12;
            Red[Y / 12] += Index == 9;
            Other += Index != 7 && Index != 9 && Index != 12;
        }
    // The exact number of coloured pixels is left open, so the drawing may change as long as its
    // colours stay in their halves.
    EXPECT_GT(Blue[0], 0);
    EXPECT_EQ(Blue[1], 0);
    EXPECT_EQ(Red[0], 0);
    EXPECT_GT(Red[1], 0);
    EXPECT_EQ(Other, 0);

    const vcl::TResourceEntry& Ico = Resource("MAINICON", vcl::RT_ICON);
    // 22 is the 6-byte icon header plus one 16-byte directory entry; the image's own 40-byte
    // header follows directly.
    ASSERT_GE(Ico.Data.size(), 22u + 40u);
    EXPECT_EQ(Le(Ico, 2, 2), 1u); // an icon
    EXPECT_EQ(Le(Ico, 4, 2), 1u); // one image
    EXPECT_EQ(Ico.Data[6], 32);   // width
    EXPECT_EQ(Ico.Data[7], 32);   // height
    EXPECT_EQ(Ico.Data[8], 16);   // colours
    EXPECT_EQ(Le(Ico, 12, 2), 4u);
    // The directory entry must claim everything after the first 22 bytes as its image, and the
    // next line checks that the image starts right there.
    EXPECT_EQ(Le(Ico, 14, 4), Ico.Data.size() - 22);
    EXPECT_EQ(Le(Ico, 18, 4), 22u);
    EXPECT_EQ(Le(Ico, 22 + 4, 4), 32u);
    EXPECT_EQ(Le(Ico, 22 + 8, 4), 64u); // colour rows and mask rows
    EXPECT_EQ(Le(Ico, 22 + 14, 2), 4u);
}

// ---- Registration and the class reference
// -----------------------------------------------------------

TEST_F(LoadedQuillkit, RegisterPutsTHTMLParserAloneOnTheInternetPage) {
    // Loading alone must register nothing. The check also shows that earlier tests in the same
    // process took their palette entries away when they unloaded.
    ASSERT_TRUE(vcl::GetPalettePages().empty());
    Register();
    std::vector<vcl::TPalettePage> Pages = vcl::GetPalettePages();
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Pages[0].Name, "Internet");
    ASSERT_EQ(Pages[0].Classes.size(), 1u);
    const vcl::TClassTypeInfo& Class = *Pages[0].Classes[0];
    EXPECT_EQ(Class.Name, "THTMLParser");
    EXPECT_EQ(Class.UnitName, "HTMLParser");
    // Compares addresses, not names: the package must refer to the very TComponent description
    // that this test program uses, which means both share one runtime.
    EXPECT_EQ(Class.Parent, &vcl::TypeInfo::TComponent);
    // Finds the module from the address of the class description, so the description must lie in
    // the package itself.
    EXPECT_EQ(vcl::FindHInstance(&Class), Module);

    EXPECT_THROW_MSG(Register(), vcl::EComponentError,
                     "Cannot register THTMLParser on palette page Internet: a "
                     "component class of that name is already registered");
    // The refused registration must leave the palette as it was, without a second page.
    EXPECT_EQ(vcl::GetPalettePages().size(), 1u);
}

// Keeps the order of the list it is given, so comparisons with the result check the order of the
// properties as well as their names.
std::vector<std::string> Names(const std::vector<const vcl::TPropInfo*>& Props) {
    std::vector<std::string> N;
    for (const vcl::TPropInfo* P : Props)
        N.emplace_back(P->Name);
    return N;
}

TEST_F(LoadedQuillkit, ClassReferenceCreatesAComponentThatPublishesItsSettings) {
    const vcl::TClassTypeInfo& Class = ParserClass();
    // Owner is a local, so it and the parser it owns are destroyed when the test body ends. That
    // is before TearDown unloads the package, whose code is still needed to destroy the parser.
    vcl::TComponent Owner(nullptr);
    vcl::TComponent& Parser = vcl::CreateComponent(Class, Owner);
    ASSERT_EQ(Owner.ComponentCount(), 1);
    EXPECT_EQ(Owner.Components(0), &Parser);
    EXPECT_TRUE(Class.IsInstance(Parser));

    std::vector<const vcl::TPropInfo*> Props = vcl::GetPropList(Class);
    // The inherited Name and Tag come first, followed by the class's own properties.
    EXPECT_EQ(Names(Props),
              (std::vector<std::string>{"Name", "Tag", "OnHTMLTag", "ConvertTagName",
                                        "ConvertParamName", "MaxLineLength", "TagSyntax",
                                        "KeepSource", "MaxTagLength", "Scripting", "OnTag"}));
    const vcl::TPropInfo& OnHTMLTag = vcl::GetPropInfo(Class, "OnHTMLTag");
    EXPECT_EQ(OnHTMLTag.PropType->Name, "THTMLTagEvent");
    EXPECT_EQ(vcl::TypeText(*OnHTMLTag.PropType),
              "procedure(Sender: TObject; const TagName: String; TagParams: TParamsArray) of "
              "object");
    // An event has no default value to compare with; whether it is stored depends on a handler
    // being assigned, as the parsing test shows.
    EXPECT_FALSE(OnHTMLTag.Default.has_value());
    const vcl::TPropInfo& OnTag = vcl::GetPropInfo(Class, "OnTag");
    EXPECT_EQ(OnTag.PropType->Name, "TTagEvent");
    EXPECT_EQ(vcl::TypeText(*OnTag.PropType),
              "procedure(Sender: TObject; var Tag: THTMLTag) of object");
    EXPECT_FALSE(OnTag.Default.has_value());
    for (const char* Name : {"OnHTMLTag", "ConvertTagName", "ConvertParamName", "TagSyntax"})
        EXPECT_TRUE(vcl::GetPropInfo(Class, Name).Stored) << Name;
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "ConvertTagName")), "toUpperCase");
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "ConvertParamName")), "toLowerCase");
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "TagSyntax")), "tsSimple");
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "KeepSource")), "False");
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "MaxTagLength")), "0");
    EXPECT_EQ(vcl::DefaultText(vcl::GetPropInfo(Class, "Scripting")), "True");

    // A new component holds the defaults, so a form stores nothing for it.
    EXPECT_EQ(vcl::GetEnumProp(Parser, Class, "ConvertTagName"), "toUpperCase");
    EXPECT_EQ(vcl::GetEnumProp(Parser, Class, "ConvertParamName"), "toLowerCase");
    EXPECT_TRUE(vcl::GetStoredProps(Parser, Class).empty());

    vcl::SetEnumProp(Parser, Class, "ConvertTagName", "toLowerCase");
    // The value was set by name and is read back as a number, so both kinds of access must work on
    // the same setting.
    EXPECT_EQ(vcl::GetOrdProp(Parser, Class, "ConvertTagName"), HTMLParser::toLowerCase);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              std::vector<std::string>{"ConvertTagName"});

    // The syntax is stored only once it differs, and reaches the component's own setting.
    vcl::SetEnumProp(Parser, Class, "TagSyntax", "tsHTML");
    EXPECT_EQ(static_cast<HTMLParser::THTMLParser&>(Parser).TagSyntax(), HTMLParser::tsHTML);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              (std::vector<std::string>{"ConvertTagName", "TagSyntax"}));
    // Going back to the default by ordinal must take the property off the stored list again, with
    // nothing left over from the earlier change.
    vcl::SetOrdProp(Parser, Class, "TagSyntax", HTMLParser::tsSimple);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              std::vector<std::string>{"ConvertTagName"});

    // KeepSource and MaxTagLength likewise.
    vcl::SetEnumProp(Parser, Class, "KeepSource", "True");
    vcl::SetOrdProp(Parser, Class, "MaxTagLength", 1 << 20);
    auto& Typed = static_cast<HTMLParser::THTMLParser&>(Parser);
    EXPECT_TRUE(Typed.KeepSource());
    EXPECT_EQ(Typed.MaxTagLength(), 1 << 20);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              (std::vector<std::string>{"ConvertTagName", "KeepSource", "MaxTagLength"}));
    vcl::SetEnumProp(Parser, Class, "KeepSource", "False");
    vcl::SetOrdProp(Parser, Class, "MaxTagLength", 0);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              std::vector<std::string>{"ConvertTagName"});

    // Scripting is on by default, so only off is stored.
    EXPECT_EQ(vcl::GetEnumProp(Parser, Class, "Scripting"), "True");
    vcl::SetEnumProp(Parser, Class, "Scripting", "False");
    EXPECT_FALSE(Typed.Scripting());
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              (std::vector<std::string>{"ConvertTagName", "Scripting"}));
    vcl::SetEnumProp(Parser, Class, "Scripting", "True");
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              std::vector<std::string>{"ConvertTagName"});
}

TEST_F(LoadedQuillkit, PropertyAccessByNameNamesWhatDoesNotFit) {
    const vcl::TClassTypeInfo& Class = ParserClass();
    vcl::TComponent Owner(nullptr);
    vcl::TComponent& Parser = vcl::CreateComponent(Class, Owner);
    // A plain component that is valid in itself but not of the parser's class, for the case where
    // instance and class description do not belong together.
    vcl::TComponent NotAParser(nullptr);

    // Access is a plain function pointer, so the lambdas cannot capture anything and receive the
    // object and its class as arguments.
    struct TCase {
        void (*Access)(vcl::TComponent& Instance, const vcl::TClassTypeInfo& Class);
        vcl::TComponent* Instance;
        std::string Expected;
    };
    const TCase Cases[] = {
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) {
             vcl::SetEnumProp(I, C, "ConvertTagName", "toTitleCase");
         },
         &Parser,
         "\"toTitleCase\" is not a value of TConvertTo (doNotConvert, toUpperCase, toLowerCase) "
         "for property THTMLParser.ConvertTagName"},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) {
             // The enumeration has three values with ordinals 0 to 2, so 3 is the first number
             // past the end.
             vcl::SetOrdProp(I, C, "ConvertParamName", 3);
         },
         &Parser, "Value 3 is out of range for property THTMLParser.ConvertParamName (0..2)"},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) {
             // TTagSyntax has two values, so here 2 is already out of range.
             vcl::SetOrdProp(I, C, "TagSyntax", 2);
         },
         &Parser, "Value 2 is out of range for property THTMLParser.TagSyntax (0..1)"},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) { vcl::GetEnumProp(I, C, "Colour"); },
         &Parser, "Class THTMLParser has no published property \"Colour\""},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) { vcl::GetEnumProp(I, C, "Tag"); },
         &Parser, "Property THTMLParser.Tag of type Integer is not an enumeration"},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) {
             // An int inside the std::any is not a THTMLTagEvent, and the type held is what the
             // property checks.
             vcl::SetMethodProp(I, C, "OnHTMLTag", std::any(42));
         },
         &Parser,
         "Property THTMLParser.OnHTMLTag takes a handler of type THTMLTagEvent, not the value "
         "given"},
        {[](vcl::TComponent& I, const vcl::TClassTypeInfo& C) {
             // Property and value are both valid here; the refusal comes from the object alone.
             vcl::SetEnumProp(I, C, "ConvertTagName", "toLowerCase");
         },
         &NotAParser,
         "Cannot use property THTMLParser.ConvertTagName: the object is not a "
         "THTMLParser"},
    };
    for (const TCase& C : Cases) {
        EXPECT_THROW_MSG(C.Access(*C.Instance, Class), vcl::EPropertyError, C.Expected);
    }
    // None of the refused writes changed anything.
    EXPECT_TRUE(vcl::GetStoredProps(Parser, Class).empty());

    // The symbol is a data object, so its address is cast to an object pointer and not to a
    // function. The class is described in the unit but does not descend from TComponent, which is
    // why creating it must fail.
    const auto* Tokenizer =
        static_cast<const vcl::TClassTypeInfo*>(Symbol("_ZN10HTMLParser8TypeInfo13TStreamParserE"));
    EXPECT_THROW_MSG(vcl::CreateComponent(*Tokenizer, Owner), vcl::EClassError,
                     "Cannot create a TStreamParser: it is not a component class");
}

TEST_F(LoadedQuillkit, TheUnitsTypeDescriptionsAreExportedByName) {
    const auto& ConvertTo =
        *static_cast<const vcl::TEnumTypeInfo*>(Symbol("_ZN10HTMLParser8TypeInfo10TConvertToE"));
    EXPECT_EQ(ConvertTo.Kind, vcl::TTypeKind::tkEnumeration);
    EXPECT_EQ(ConvertTo.OrdType, vcl::TOrdType::otUByte);
    // The ordinals come from the header compiled into this test, so the loop finds any difference
    // between the header's enumeration and the description in the package.
    const std::pair<const char*, std::int64_t> Values[] = {
        {"doNotConvert", HTMLParser::doNotConvert},
        {"toUpperCase", HTMLParser::toUpperCase},
        {"toLowerCase", HTMLParser::toLowerCase}};
    ASSERT_EQ(ConvertTo.Names.size(), 3u);
    for (const auto& [Name, Ordinal] : Values) {
        EXPECT_EQ(vcl::GetEnumValue(ConvertTo, Name), Ordinal);
        EXPECT_EQ(vcl::GetEnumName(ConvertTo, Ordinal), Name);
    }

    const auto& TagSyntax =
        *static_cast<const vcl::TEnumTypeInfo*>(Symbol("_ZN10HTMLParser8TypeInfo10TTagSyntaxE"));
    EXPECT_EQ(TagSyntax.Kind, vcl::TTypeKind::tkEnumeration);
    EXPECT_EQ(TagSyntax.Name, "TTagSyntax");
    EXPECT_EQ(TagSyntax.OrdType, vcl::TOrdType::otUByte);
    ASSERT_EQ(TagSyntax.Names.size(), 2u);
    EXPECT_EQ(vcl::GetEnumName(TagSyntax, HTMLParser::tsSimple), "tsSimple");
    EXPECT_EQ(vcl::GetEnumName(TagSyntax, HTMLParser::tsHTML), "tsHTML");

    const auto& Array = *static_cast<const vcl::TDynArrayTypeInfo*>(
        Symbol("_ZN10HTMLParser8TypeInfo12TParamsArrayE"));
    EXPECT_EQ(Array.Kind, vcl::TTypeKind::tkDynArray);
    // Settles the kind of the element type before the cast below treats it as a record.
    ASSERT_EQ(Array.ElType->Kind, vcl::TTypeKind::tkRecord);
    const auto& Item = static_cast<const vcl::TRecordTypeInfo&>(*Array.ElType);
    EXPECT_EQ(Item.Name, "TParamsArrayItem");
    // The array must point to the same record description that is exported under its own name, not
    // to an equal copy.
    EXPECT_EQ(&Item, Symbol("_ZN10HTMLParser8TypeInfo16TParamsArrayItemE"));
    ASSERT_EQ(Item.Fields.size(), 3u);
    EXPECT_EQ(Item.Fields[0].Name, "Name");
    EXPECT_EQ(Item.Fields[1].Name, "Value");
    EXPECT_EQ(Item.Fields[2].Name, "Quote");
    // Guards the cast to a short string description further down. A MaxLength of 1 is enough for a
    // single quote character.
    ASSERT_EQ(Item.Fields[2].Type->Kind, vcl::TTypeKind::tkString);
    EXPECT_EQ(Item.Fields[2].Type, Symbol("_ZN10HTMLParser8TypeInfo7string1E"));
    EXPECT_EQ(static_cast<const vcl::TShortStringTypeInfo*>(Item.Fields[2].Type)->MaxLength, 1);
}

// ---- Running the loaded class
// ---------------------------------------------------------------------

TEST_F(LoadedQuillkit, TheLoadedClassParsesAStringAndCallsItsHandler) {
    const vcl::TClassTypeInfo& Class = ParserClass();
    vcl::TComponent Owner(nullptr);
    vcl::TComponent& Parser = vcl::CreateComponent(Class, Owner);
    vcl::SetEnumProp(Parser, Class, "ConvertTagName", "toLowerCase");

    std::vector<std::string> Seen;
    // The variable has the exact event type because std::any remembers the type put into it. A
    // bare lambda stored there would be a different type and would not match the property.
    HTMLParser::THTMLTagEvent Handler = [&](vcl::TObject* Sender, const std::string& TagName,
                                            HTMLParser::TParamsArray TagParams) {
        std::string Line = (Sender == &Parser ? "" : "(foreign sender) ") + TagName;
        for (HTMLParser::TParamsArrayItem& Item : TagParams) {
            Line += " " + Item.Name + "=" + Item.Value;
            // TagParams is passed by value, yet this change shows up in the parsed text, so copies
            // of the array share their items. Line was built before the change, which is why Seen
            // has x and the output has y.
            Item.Value = "y";
        }
        Seen.push_back(Line);
    };
    vcl::SetMethodProp(Parser, Class, "OnHTMLTag", std::any(Handler));
    EXPECT_EQ(vcl::GetPropText(Parser, Class, vcl::GetPropInfo(Class, "OnHTMLTag")), "(assigned)");
    // The handler was set after the tag conversion but is listed first: stored properties come in
    // the order of publication, not in the order they were set.
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              (std::vector<std::string>{"OnHTMLTag", "ConvertTagName"}));

    using TParseString = std::string (HTMLParser::THTMLParser::*)(const std::string&);
    // Takes the method's address from the module, so the call below runs the package's own
    // ParseString. The mangled name includes libstdc++'s __cxx11 string type and therefore fits
    // that library's string layout.
    auto ParseString = quillkit::test::MemberFromSymbol<TParseString>(
        Symbol("_ZN10HTMLParser11THTMLParser11ParseStringERKNSt7__cxx1112basic_stringIcSt11char_"
               "traitsIcESaIcEEE"));
    auto& Loaded = static_cast<HTMLParser::THTMLParser&>(Parser);
    // The tag name goes to lower case as set above, the parameter name does so by default, and the
    // handler turns x into y. The closing tag is reported too, with the slash as part of its name.
    EXPECT_EQ((Loaded.*ParseString)("<P CLASS=x>Hi</P>\n"), "<p class=y>Hi</p>\n");
    EXPECT_EQ(Seen, (std::vector<std::string>{"p class=x", "/p"}));

    // Clearing the handler through its property leaves only the tag conversion to store.
    vcl::SetMethodProp(Parser, Class, "OnHTMLTag", std::any());
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)),
              std::vector<std::string>{"ConvertTagName"});
}

TEST_F(LoadedQuillkit, TheLineLimitIsAStoredIntegerWithItsDefault) {
    const vcl::TClassTypeInfo& Class = ParserClass();
    vcl::TComponent Owner(nullptr);
    vcl::TComponent& Parser = vcl::CreateComponent(Class, Owner);
    const vcl::TPropInfo& Limit = vcl::GetPropInfo(Class, "MaxLineLength");
    EXPECT_EQ(Limit.PropType->Kind, vcl::TTypeKind::tkInteger);
    EXPECT_TRUE(Limit.Stored);
    EXPECT_EQ(vcl::DefaultText(Limit), "4095");
    EXPECT_EQ(vcl::GetOrdProp(Parser, Class, "MaxLineLength"), 4095);

    // Stored only once it differs; a value outside 32 bits or below 1 is refused, naming it.
    vcl::SetOrdProp(Parser, Class, "MaxLineLength", 1 << 20);
    EXPECT_EQ(static_cast<HTMLParser::THTMLParser&>(Parser).MaxLineLength(), 1 << 20);
    EXPECT_EQ(Names(vcl::GetStoredProps(Parser, Class)), std::vector<std::string>{"MaxLineLength"});
    // The 64-bit operand is needed because shifting a 32-bit int by 32 is undefined. The value
    // does not fit the property's integer type, so the property layer refuses it with
    // EPropertyError.
    EXPECT_THROW_MSG(vcl::SetOrdProp(Parser, Class, "MaxLineLength", std::int64_t{1} << 32),
                     vcl::EPropertyError,
                     "Value 4294967296 is out of range for property THTMLParser.MaxLineLength "
                     "(-2147483648..2147483647)");
    // 0 fits the integer type and gets past the range check, so the refusal has a different
    // message, about the line limit itself.
    EXPECT_THROW_MSG(vcl::SetOrdProp(Parser, Class, "MaxLineLength", 0), vcl::Exception,
                     "Invalid MaxLineLength 0: the longest line must be 1 byte or more");
    // Both refused writes must leave the last accepted value, 1048576, in place.
    EXPECT_EQ(vcl::GetOrdProp(Parser, Class, "MaxLineLength"), 1 << 20);
    vcl::SetOrdProp(Parser, Class, "MaxLineLength", 4095);
    EXPECT_TRUE(vcl::GetStoredProps(Parser, Class).empty());
}

// ---- Unloading --------------------------------------------------------------------------------

TEST_F(LoadedQuillkit, UnloadFinalisesInReverseOrderAndLeavesNothingBehind) {
    // Puts a class on the palette first, so that the checks after the unload have something whose
    // removal they can show.
    Register();
    // Unload sets Module to null, so the handle is kept for the checks that follow.
    vcl::HMODULE Was = Module;
    Unload();
    std::vector<std::string> Reversed(QuillkitUnits.rbegin(), QuillkitUnits.rend());
    // Units are finalised from last to first, so a unit goes before those initialised ahead of it:
    // HTMLParser first, System last.
    EXPECT_EQ(Recorder.Events, Prefixed("final ", Reversed));
    EXPECT_FALSE(Contains(vcl::GetModules(), Was));
    EXPECT_TRUE(vcl::GetPalettePages().empty());
    EXPECT_EQ(vcl::FindPaletteClass("THTMLParser"), nullptr);
    EXPECT_THROW_MSG(vcl::UnloadPackage(Was), vcl::EPackageError,
                     "Cannot unload module : it is not a package that LoadPackage loaded");
}

TEST_F(LoadedQuillkit, LoadingAgainCountsWithoutInitialisingAgain) {
    // The second load returns the same handle and raises the count to two. The unload below brings
    // it back to one, so neither "init" nor "final" events appear and the module stays listed
    // until TearDown gives up the last use.
    EXPECT_EQ(vcl::LoadPackage(QUILLKIT_PACKAGE), Module);
    vcl::UnloadPackage(Module);
    EXPECT_TRUE(Recorder.Events.empty());
    EXPECT_TRUE(Contains(vcl::GetModules(), Module));
}

// ---- The design-time host
// -------------------------------------------------------------------------

TEST(DesignHost, ShowsWhatThePackageRegisters) {
    // The host runs as its own process, so nothing registered in this test program can affect what
    // it prints.
    quillkit::test::TCommandResult R =
        quillkit::test::RunCommand(std::string(DESIGNHOST) + " " + QUILLKIT_PACKAGE);
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    // Each entry is searched for on its own, so the order between entries is not checked. Lines
    // joined within one entry must follow each other directly. The palette entry stops after "from
    // " because a path that depends on the build comes next.
    const char* Expected[] = {
        "  Description: Brovane HTML Parser\n",
        "  Flags:       package module, design time only, never rebuilt implicitly\n",
        "  Requires:    vcl50\n",
        "  Contains:    Quillkit (main unit), HTMLParser, SysInit (implicit)\n",
        "  Initialised: System, SysInit, SysUtils, Consts, Classes, TypInfo, Packages, Palette, "
        "HTMLParser\n",
        "  Registered:  HTMLParser::Register\n",
        "Palette\n  Page Internet\n    THTMLParser (TComponent > TObject), unit HTMLParser, from ",
        "      Palette bitmap THTMLPARSER: found, 24 x 24, 4 bits per pixel\n",
        "        ConvertTagName: TConvertTo (doNotConvert, toUpperCase, toLowerCase)\n"
        "          value toUpperCase, default toUpperCase, stored\n",
        "        ConvertParamName: TConvertTo (doNotConvert, toUpperCase, toLowerCase)\n"
        "          value toLowerCase, default toLowerCase, stored\n",
        "        TagSyntax: TTagSyntax (tsSimple, tsHTML)\n"
        "          value tsSimple, default tsSimple, stored\n",
        "        Scripting: Boolean (False, True)\n"
        "          value True, default True, stored\n",
        "      A form stores for a new one: (none)\n",
        "Unloaded Quillkit; finalised: HTMLParser, Palette, Packages, TypInfo, Classes, Consts, "
        "SysUtils, SysInit, System\n",
    };
    for (const char* Line : Expected)
        EXPECT_NE(R.Output.find(Line), std::string::npos) << "missing: " << Line << "\nin:\n"
                                                          << R.Output;
}

TEST(DesignHost, ListsTheLineLimit) {
    quillkit::test::TCommandResult R =
        quillkit::test::RunCommand(std::string(DESIGNHOST) + " " + QUILLKIT_PACKAGE);
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    // Both lines form one search text, so the value must stand directly below its own property.
    const std::string Line = "        MaxLineLength: Longint\n"
                             "          value 4095, default 4095, stored\n";
    EXPECT_NE(R.Output.find(Line), std::string::npos) << R.Output;
}

TEST(DesignHost, ReportsWhatItCannotLoadAndFails) {
    quillkit::test::TCommandResult R =
        quillkit::test::RunCommand(std::string(DESIGNHOST) + " " + NOT_A_PACKAGE);
    // The host's exit codes differ by cause: 0 after success, 1 for a file it cannot load, and 2
    // when it is started without a package.
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Output.find(std::string("designhost: ") + NOT_A_PACKAGE + " is not a package"),
              std::string::npos)
        << R.Output;
    EXPECT_EQ(quillkit::test::RunCommand(DESIGNHOST).ExitCode, 2);
}

} // namespace
