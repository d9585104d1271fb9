// designhost: the least of a designer. Loads the packages named on the command line, calls each
// contained unit's Register, and prints what a designer shows: each package's description, flags,
// requires and contains, its units as they initialise, the palette pages with their components,
// each component's published properties with their defaults, and whether its palette bitmap was
// found. Then unloads the packages again, last first. Exit status 0 when every step succeeded.
#include "vcl/Classes.h"
#include "vcl/Packages.h"
#include "vcl/Palette.h"
#include "vcl/SysUtils.h"
#include "vcl/TypInfo.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// An empty list gives "(none)", so callers print the result without a check of their own. The
// separator goes in only once S holds text: "a" and "b" give "a, b".
std::string Joined(const std::vector<std::string>& Items) {
    std::string S;
    for (const std::string& I : Items)
        S += (S.empty() ? "" : ", ") + I;
    return S.empty() ? "(none)" : S;
}

// Tests each known bit on its own, so several can show together: 0x40000002 gives "package module,
// design time only". Bits not tested here are left out, and with none of the four set Joined gives
// "(none)".
std::string FlagsText(std::uint32_t Flags) {
    std::vector<std::string> Names;
    if (Flags & vcl::pfPackageModule)
        Names.push_back("package module");
    if (Flags & vcl::pfDesignOnly)
        Names.push_back("design time only");
    if (Flags & vcl::pfRunOnly)
        Names.push_back("run time only");
    if (Flags & vcl::pfNeverBuild)
        Names.push_back("never rebuilt implicitly");
    return Joined(Names);
}

// Reads a little-endian number of up to four bytes by going from the highest byte down: 20 01
// (hex) gives 0x01, then 0x0120, which is 288. Nothing is bounds-checked here, so the caller must
// know that At + Bytes lies within the data.
std::uint32_t Le(const vcl::TResourceEntry& R, std::size_t At, int Bytes) {
    std::uint32_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        V = (V << 8) | R.Data[At + static_cast<std::size_t>(I)];
    return V;
}

// What the palette shows of a class's bitmap resource, named by the class name in capitals.
std::string BitmapText(vcl::TComponentClass Class) {
    const std::string Name = vcl::UpperCase(Class->Name);
    // The class description is constant data inside its package's image, so its own address is
    // enough to find the module whose resources to search.
    const vcl::TResourceEntry* R =
        vcl::FindResource(vcl::FindHInstance(Class), Name, vcl::RT_BITMAP);
    if (!R)
        return Name + ": not found (the palette shows a default picture)";
    // 14 and 40 are the sizes of the bitmap file header and the info header. The length is tested
    // first, which makes the signature bytes and the header reads below (up to offset 29) fall
    // within the data.
    if (R->Data.size() < 14 + 40 || R->Data[0] != 'B' || R->Data[1] != 'M')
        return Name + ": found, but it is not a bitmap";
    // In a .bmp file the width is at offset 18, the height at 22 and the bits per pixel at 28.
    return Name + ": found, " + std::to_string(Le(*R, 18, 4)) + " x " +
           std::to_string(Le(*R, 22, 4)) + ", " + std::to_string(Le(*R, 28, 2)) + " bits per pixel";
}

std::string PropTypeText(const vcl::TTypeInfo& Type) {
    std::string S = std::string(Type.Name);
    if (Type.Kind == vcl::TTypeKind::tkEnumeration) {
        // Kind says which derived description this is, so the cast is valid only under this test.
        const auto& E = static_cast<const vcl::TEnumTypeInfo&>(Type);
        std::vector<std::string> Names(E.Names.begin(), E.Names.end());
        S += " (" + Joined(Names) + ")";
    } else if (Type.Kind == vcl::TTypeKind::tkMethod) {
        S += " = " + vcl::TypeText(Type);
    }
    return S;
}

void ShowClass(vcl::TComponentClass Class) {
    std::string Ancestry;
    // Starts at the parent, so the class itself is not listed; the nearest ancestor comes first
    // and TObject, which has no parent, ends the walk.
    for (const vcl::TClassTypeInfo* P = Class->Parent; P; P = P->Parent)
        Ancestry += std::string(Ancestry.empty() ? "" : " > ") + std::string(P->Name);
    vcl::HMODULE Module = vcl::FindHInstance(Class);
    std::cout << "    " << Class->Name << " (" << Ancestry << "), unit " << Class->UnitName
              << ", from "
              << (Module ? vcl::EscapedText(vcl::GetModuleFileName(Module)) : "(no module)")
              << '\n';
    std::cout << "      Palette bitmap " << BitmapText(Class) << '\n';

    // The object inspector shows a fresh instance, so its values show the constructor's settings.
    std::unique_ptr<vcl::TComponent> Owned = vcl::CreateComponent(*Class);
    // The instance has no owner, so Owned frees it on return or on an exception, while the package
    // holding its code is still loaded.
    const vcl::TComponent& Instance = *Owned;
    std::cout << "      Published properties:\n";
    for (const vcl::TPropInfo* P : vcl::GetPropList(*Class)) {
        std::string Value = vcl::GetPropText(Instance, *Class, *P);
        // Quotes make an empty string visible as "" in the listing.
        if (P->PropType->Kind == vcl::TTypeKind::tkLString ||
            P->PropType->Kind == vcl::TTypeKind::tkString)
            Value = '"' + Value + '"';
        std::cout << "        " << P->Name << ": " << PropTypeText(*P->PropType) << "\n"
                  << "          value " << Value;
        // Tests whether a default exists, not its value: a default of 0 is still printed.
        if (P->Default)
            std::cout << ", default " << vcl::DefaultText(*P);
        else
            std::cout << ", no default";
        // This is the storage specifier alone; the list below also takes the instance's current
        // values into account.
        std::cout << (P->Stored ? ", stored" : ", not stored") << '\n';
    }
    std::vector<std::string> Stored;
    for (const vcl::TPropInfo* P : vcl::GetStoredProps(Instance, *Class))
        Stored.emplace_back(P->Name);
    std::cout << "      A form stores for a new one: " << Joined(Stored) << '\n';
}

// One entry for each load that got as far as being listed. A package named twice has two entries
// with the same Module, matching the two counts that UnloadPackage has to take down.
struct TLoaded {
    std::string Name;
    vcl::HMODULE Module;
};

} // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) {
        std::cerr << "usage: designhost PACKAGE...\n"
                     "Loads each package as a designer would and prints what it registers.\n";
        return 2;
    }
    int Status = 0;
    std::vector<std::string> Units;
    // Runs inside LoadPackage and UnloadPackage. It copies each name into a string, so the list
    // can still be printed once the package that supplied the name is unloaded.
    vcl::SetUnitNotifyProc([&](std::string_view Unit, bool) { Units.emplace_back(Unit); });

    std::vector<TLoaded> Loaded;
    for (int I = 1; I < Argc; ++I) {
        const std::string FileName = Argv[I];
        try {
            // Drops names left by the previous package, including one that failed partway through
            // its initialisation.
            Units.clear();
            vcl::HMODULE Module = vcl::LoadPackage(FileName);
            vcl::TPackageInfo Info = vcl::GetPackageInfo(Module);
            std::string Name = FileName;
            std::vector<std::string> Contains;
            for (const vcl::TPackageUnit& U : Info.Contains) {
                if (U.Flags & vcl::ufMainUnit)
                    Name = U.Name;
                // The main unit flag is tested first, so a unit with both flags (0x03) shows as
                // "(main unit)".
                Contains.push_back(U.Name + (U.Flags & vcl::ufMainUnit       ? " (main unit)"
                                             : U.Flags & vcl::ufImplicitUnit ? " (implicit)"
                                                                             : ""));
            }
            // Recorded before any Register runs, so a package whose Register fails is still
            // unloaded at the end.
            Loaded.push_back({Name, Module});
            // The name may be the file name as given: its control bytes are shown escaped.
            std::cout << "Package " << vcl::EscapedText(Name) << " ("
                      << vcl::EscapedText(vcl::GetModuleFileName(Module)) << ")\n"
                      << "  Description: " << vcl::GetPackageDescription(Module) << '\n'
                      << "  Flags:       " << FlagsText(Info.Flags) << '\n'
                      << "  Requires:    " << Joined(Info.Requires) << '\n'
                      << "  Contains:    " << Joined(Contains) << '\n'
                      << "  Initialised: " << Joined(Units) << '\n';

            std::vector<std::string> Registered;
            for (const vcl::TPackageUnit& U : Info.Contains) {
                void* Address =
                    vcl::GetProcAddress(Module, vcl::UnitProcName(U.Name, "Register").c_str());
                // A unit without a Register is normal and does not affect the exit status.
                if (!Address)
                    continue;
                // Caught for each unit, so one failing Register does not keep the package's other
                // units from registering.
                try {
                    reinterpret_cast<void (*)()>(Address)();
                    Registered.push_back(U.Name + "::Register");
                } catch (const std::exception& E) {
                    std::cout << "  " << U.Name << "::Register failed: " << E.what() << '\n';
                    Status = 1;
                }
            }
            std::cout << "  Registered:  " << Joined(Registered) << '\n';
        } catch (const std::exception& E) {
            std::cerr << "designhost: " << E.what() << '\n';
            Status = 1;
        }
    }

    std::cout << "Palette\n";
    for (const vcl::TPalettePage& Page : vcl::GetPalettePages()) {
        std::cout << "  Page " << Page.Name << '\n';
        for (vcl::TComponentClass Class : Page.Classes) {
            try {
                ShowClass(Class);
            } catch (const std::exception& E) {
                std::cout << "    " << Class->Name << ": " << E.what() << '\n';
                Status = 1;
            }
        }
    }

    // Palette class references point into the packages, so the listing above has to be finished
    // before this loop starts.
    for (auto It = Loaded.rbegin(); It != Loaded.rend(); ++It) {
        try {
            Units.clear();
            vcl::UnloadPackage(It->Module);
            std::cout << "Unloaded " << It->Name << "; finalised: " << Joined(Units) << '\n';
        } catch (const std::exception& E) {
            // A failed finalisation is reported after the package is already unloaded; the loop
            // goes on to the remaining ones.
            std::cerr << "designhost: " << E.what() << '\n';
            Status = 1;
        }
    }
    // The notifier holds a reference to the local Units, so it is removed before main returns.
    vcl::SetUnitNotifyProc(nullptr);
    return Status;
}
