// Modules, their resources and the package loader.
//
// A package is a shared library built with the platform's start-up unit (SysInit), which on load
// puts the library's module record into the module list below and on unload takes it out. The
// record carries the library's resources, among them PACKAGEINFO, which says what the library is.
// LoadPackage opens such a library, checks its package information and runs its units'
// initialisations through its entry point Initialize; UnloadPackage runs the finalisations
// through Finalize and closes it.
//
// Entry points of a package, found by name (extern "C"):
//   void Initialize() noexcept;  hands the unit table to InitializePackageUnits
//   void Finalize() noexcept;    hands the unit table to FinalizePackageUnits
//   const TPackageInfoTable* GetPackageInfoTable() noexcept;
// No exception leaves an entry point: a unit's failure is kept by the platform and raised by
// LoadPackage or UnloadPackage as an EPackageError naming the package and the unit.
#pragma once

#include "vcl/NeedsCpp20.h"

#include "vcl/Export.h"
#include "vcl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// A library could not be loaded, is not a package, lacks an entry point, or one of its units
// failed; the message names the file and what went wrong.
class VCL_API EPackageError : public Exception {
public:
    using Exception::Exception;
};

// ---- Resources --------------------------------------------------------------------------------

// Resource types. A BITMAP is a whole .bmp file, an ICON a whole .ico file, RCDATA any bytes.
inline constexpr std::string_view RT_RCDATA = "RCDATA";
inline constexpr std::string_view RT_BITMAP = "BITMAP";
inline constexpr std::string_view RT_ICON = "ICON";

struct TResourceEntry {
    std::string_view Name; // in capitals; looked up without regard to ASCII case
    std::string_view Type;
    std::span<const unsigned char> Data;
};

struct TResourceTable {
    std::span<const TResourceEntry> Entries;
};

// ---- Module list ------------------------------------------------------------------------------

// One module as the module list knows it. The record lives in the module itself (SysInit defines
// it); RegisterModule fills in the fields after Resources.
struct TLibModule {
    TLibModule* Next = nullptr;
    const TResourceTable* Resources = nullptr;
    // The base address of the module's image: its handle.
    const void* Instance = nullptr;
    // Where the module's resources are looked up. Our platform has no language-resource libraries,
    // so this is always the module itself.
    const void* ResInstance = nullptr;
};

// A module handle; nullptr for none.
using HMODULE = const TLibModule*;

// The load and unload hooks of the start-up unit. Neither fails, nor allocates.
VCL_API void RegisterModule(TLibModule& Module) noexcept;
VCL_API void UnregisterModule(TLibModule& Module) noexcept;

// The registered modules, the most recently registered first.
VCL_API std::vector<HMODULE> GetModules();
// The registered module whose image holds Address, or nullptr.
VCL_API HMODULE FindHInstance(const void* Address) noexcept;
// The path the module was loaded from.
VCL_API std::string GetModuleFileName(HMODULE Module);
// The module's resource Name of type Type, or nullptr when it has none.
VCL_API const TResourceEntry* FindResource(HMODULE Module, std::string_view Name,
                                           std::string_view Type) noexcept;
// The address of the module's exported symbol Name, or nullptr. Name is the symbol's linkage name
// (the mangled name of a C++ routine).
VCL_API void* GetProcAddress(HMODULE Module, const char* Name) noexcept;
// The linkage name of the routine Unit::Proc() taking no arguments, as GetProcAddress wants it:
// how a designer finds a unit's Register.
VCL_API std::string UnitProcName(std::string_view Unit, std::string_view Proc);

// Called for a module just before it is unloaded (while its code and data are still there), so
// that whoever holds its classes can let go of them.
using TModuleUnloadProc = void (*)(HMODULE Module);
VCL_API void AddModuleUnloadProc(TModuleUnloadProc Proc);
VCL_API void RemoveModuleUnloadProc(TModuleUnloadProc Proc) noexcept;

// ---- Package information ------------------------------------------------------------------------

// Package flags (PACKAGEINFO).
enum : std::uint32_t {
    pfNeverBuild = 0x0001,        // not rebuilt implicitly by the development environment
    pfDesignOnly = 0x0002,        // loaded by designers only, never by programs
    pfRunOnly = 0x0004,           // never loaded by designers
    pfPackageModule = 0x4000'0000 // the module is a package (not a program or plain library)
};
// Flags of a contained unit (PACKAGEINFO).
enum : std::uint8_t {
    ufMainUnit = 0x01,    // the package's own main unit
    ufImplicitUnit = 0x02 // brought in by the platform (the start-up unit), not by the package
};

struct TPackageUnit {
    std::string Name;
    std::uint8_t Flags = 0;
};

struct TPackageInfo {
    std::uint32_t Flags = 0;
    std::string Description;
    std::vector<std::string> Requires;
    std::vector<TPackageUnit> Contains;
};

// The PACKAGEINFO format, little-endian throughout:
//   4 bytes  "PKGI"
//   u32      flags
//   text     description (8-bit characters)
//   u32      number of required packages, then each name as a text
//   u32      number of contained units, then each as u8 unit flags and its name as a text
// where a text is a u16 length followed by that many bytes.
inline constexpr std::string_view PackageInfoMagic = "PKGI";

// Decodes PACKAGEINFO bytes. Raises EPackageError naming Where (the module) and the offset at
// which the data is malformed or ends too soon.
VCL_API TPackageInfo ParsePackageInfo(std::span<const unsigned char> Data, std::string_view Where);
// The module's PACKAGEINFO, decoded. Raises EPackageError when it has none.
VCL_API TPackageInfo GetPackageInfo(HMODULE Module);
// The module's DESCRIPTION (16-bit characters) as 8-bit characters (UTF-8); empty when it has none.
VCL_API std::string GetPackageDescription(HMODULE Module);

// ---- Units and the loader -----------------------------------------------------------------------

// One unit of a package's unit table. Either routine may be nullptr for a unit without that work.
struct TPackageUnitEntry {
    std::string_view Name;
    void (*Init)();
    void (*FInit)();
};

// A package's unit table, in initialisation order.
struct TPackageInfoTable {
    std::span<const TPackageUnitEntry> Units;
};

// Runs the initialisations of Table's units in order. When one raises, the units initialised
// before it are finalised in reverse order and the failure is kept for the loader. Raises nothing.
VCL_API void InitializePackageUnits(const TPackageInfoTable& Table) noexcept;
// Runs the finalisations of Table's units in reverse order; every one runs, and the first failure
// is kept for the loader. Raises nothing.
VCL_API void FinalizePackageUnits(const TPackageInfoTable& Table) noexcept;

// Told of every unit as its initialisation (Initializing) or finalisation is about to run, with or
// without work of its own; a designer shows it. Pass an empty function to stop.
using TUnitNotifyProc = std::function<void(std::string_view Unit, bool Initializing)>;
VCL_API void SetUnitNotifyProc(TUnitNotifyProc Proc);

// Loads the package at FileName (opened privately: its symbols resolve nothing outside it),
// checks its package information and initialises its units. Loading a package already loaded
// counts up and returns the same module. Raises EPackageError when the file cannot be loaded
// (naming the runtime package vcl50 when that is what it lacks), is not a package, lacks an entry
// point or a unit fails to initialise; nothing stays loaded then. A name that holds a 0 byte is
// refused before anything is opened. Messages show file names with their control bytes escaped
// (EscapedText).
VCL_API HMODULE LoadPackage(const std::string& FileName);
// Counts down a package that LoadPackage loaded; at zero tells the unload procs, finalises its
// units and unloads it. Raises EPackageError for a module that LoadPackage did not load, or (after
// unloading) when a finalisation failed.
VCL_API void UnloadPackage(HMODULE Module);

} // namespace vcl
