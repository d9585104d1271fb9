/*
 * Opens shared libraries as packages and closes them again, on top of two lists: the chain of
 * modules that registered themselves and the table of packages opened here. A load runs from
 * dlopen, during which the library's constructor links in its module record, through checks of its
 * PACKAGEINFO to Initialize, and then records the package. The last unload drops the record, runs
 * the unload hooks, calls Finalize and closes the handle. Units report failures through one
 * pending message, which the loader clears before calling into a package and reads afterwards.
 */
#include "vcl/Packages.h"
#include "vcl/Consts.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <utility>

namespace vcl {

namespace {

// The module list is intrusive and its head constant-initialised, so the start-up unit of a
// library loaded before our own static initialisers ran can still register, and registering never
// allocates.
TLibModule* ModuleListHead = nullptr;

// Built on first use, so a hook added by another file's static initialiser, as the palette does,
// finds a constructed vector whatever the initialisation order.
std::vector<TModuleUnloadProc>& UnloadProcs() {
    static std::vector<TModuleUnloadProc> Procs;
    return Procs;
}

TUnitNotifyProc& NotifyProc() {
    static TUnitNotifyProc Proc;
    return Proc;
}

// The first failure of a unit since the loader last looked; empty when there was none.
std::string& PendingFailure() {
    static std::string Failure;
    return Failure;
}

// Called from handlers inside noexcept functions, so nothing may escape. The first message wins:
// if unit 3 fails to initialise and undoing unit 1 then fails too, the loader reports unit 3, the
// cause.
void KeepFailure(std::string_view Unit, std::string_view What) noexcept {
    try {
        std::string& Failure = PendingFailure();
        if (Failure.empty())
            Failure = "unit " + std::string(Unit) + ": " + std::string(What);
    } catch (...) {
        // Out of memory while reporting: the loader still sees that something failed.
    }
}

// Valid only inside a catch handler: the bare throw rethrows the exception being handled so it can
// be sorted by type, and with none active it would end the program.
void KeepCurrentFailure(std::string_view Unit) noexcept {
    try {
        throw;
    } catch (const std::exception& E) {
        KeepFailure(Unit, E.what());
    } catch (...) {
        KeepFailure(Unit, "an exception that is not a std::exception");
    }
}

// Reads and clears in one step, so a message cannot be blamed on the next package.
std::string TakeFailure() {
    return std::exchange(PendingFailure(), std::string());
}

// An exception from the observer passes through to the caller's handler, which counts it as a
// failure of the unit.
void Notify(std::string_view Unit, bool Initializing) {
    if (const TUnitNotifyProc& Proc = NotifyProc())
        Proc(Unit, Initializing);
}

// The dynamic linker's record of the object that holds Address, or nullptr.
const void* LinkMapOf(const void* Address) noexcept {
    // The result serves as an identity: LoadPackage compares it with the link map of the handle it
    // opened, which is the same whatever path was used.
    Dl_info Info;
    void* Extra = nullptr;
    if (!dladdr1(Address, &Info, &Extra, RTLD_DL_LINKMAP))
        return nullptr;
    return Extra;
}

// One entry per library. Count is the number of LoadPackage calls not yet undone, while the entry
// holds a single dlopen reference however high Count goes. Finalize is looked up at load time, so
// unloading has no symbol lookup that could fail.
struct TLoadedPackage {
    void* Handle;
    HMODULE Module;
    const void* LinkMap;
    // Kept as the caller passed it, unescaped; messages escape it when they use it.
    std::string FileName;
    std::string Name; // the name of its main unit
    int Count;
    void (*Finalize)();
};

std::vector<TLoadedPackage>& LoadedPackages() {
    static std::vector<TLoadedPackage> Packages;
    return Packages;
}

// Closes a library handle unless released.
struct TLibraryGuard {
    // Every throw between dlopen and the recording of the package closes the library through this
    // guard.
    void* Handle;
    ~TLibraryGuard() {
        if (Handle)
            dlclose(Handle);
    }
    void Release() noexcept { Handle = nullptr; }
};

// A name that does not demangle, such as a plain C symbol, comes back unchanged. The demangler
// allocates its result with malloc, hence std::free as the deleter.
std::string Demangled(const std::string& Name) {
    int Status = 0;
    std::unique_ptr<char, void (*)(void*)> Text(
        abi::__cxa_demangle(Name.c_str(), nullptr, nullptr, &Status), &std::free);
    return Status == 0 && Text ? std::string(Text.get()) : Name;
}

// Sorts the linker's message by its wording, the most telling cases first; wording that matches
// none of them ends in the general message with the reason attached.
std::string DescribeLoadFailure(const std::string& FileName, const std::string& Reason) {
    if (Reason.find("libvcl50") != std::string::npos)
        return "Cannot load package " + FileName +
               ": the runtime package vcl50 that it needs cannot be found (" + Reason + ")";
    const std::string Undefined = "undefined symbol: ";
    if (auto At = Reason.find(Undefined); At != std::string::npos) {
        std::string Symbol = Reason.substr(At + Undefined.size());
        // Cuts off what follows the symbol: "foo, version X" becomes "foo". Without a delimiter
        // the whole rest is kept.
        Symbol = Symbol.substr(0, Symbol.find_first_of(" \t,("));
        std::string Name = Demangled(Symbol);
        if (Name.rfind("vcl::", 0) == 0)
            return "Cannot load package " + FileName +
                   ": it was built against another vcl50; the runtime package vcl50 here lacks " +
                   Name;
        return "Cannot load package " + FileName + ": it needs " + Name +
               ", which no loaded library provides";
    }
    for (const char* NotELF : {"invalid ELF header", "file too short", "not a dynamic"})
        if (Reason.find(NotELF) != std::string::npos)
            return FileName + " is not a package: it is not a shared library (" + Reason + ")";
    return "Cannot load package " + FileName + ": " + Reason;
}

// F is not checked against the exported routine, so the type given here must match its real
// signature.
template <class F> F EntryPoint(void* Handle, const std::string& FileName, const char* Name) {
    void* Address = dlsym(Handle, Name);
    if (!Address)
        throw EPackageError(FileName + " has no entry point " + Name +
                            "; a package exports Initialize, Finalize and GetPackageInfoTable");
    return reinterpret_cast<F>(Address);
}

// The first unit flagged as main names the package, and other packages' requirements are matched
// against that name. Without such a unit the file name stands in.
std::string PackageName(const TPackageInfo& Info, const std::string& FileName) {
    for (const TPackageUnit& U : Info.Contains)
        if (U.Flags & ufMainUnit)
            return U.Name;
    return FileName;
}

// Reads PACKAGEINFO bytes front to back; every short read names where it happened.
class TInfoReader {
public:
    // Both arguments are kept as views and must outlive the reader.
    TInfoReader(std::span<const unsigned char> Data, std::string_view Where)
        : FData(Data), FWhere(Where) {}

    // FPos moves only after a check has passed, so the position reported is where the failed read
    // began; for a text whose bytes run short, that is just after its length.
    [[noreturn]] void Fail(const std::string& What) const {
        throw EPackageError("PACKAGEINFO of " + EscapedText(FWhere) + " is malformed at byte " +
                            std::to_string(FPos) + ": " + What);
    }
    // FPos never exceeds the size, so the subtraction cannot wrap, whereas FPos + Count could for
    // a huge Count.
    void Need(std::size_t Count, const char* What) const {
        if (FData.size() - FPos < Count)
            Fail(std::string("it ends inside ") + What);
    }
    // Little-endian, built from the highest byte down: 01 02 00 00 gives 0x0201, which is 513.
    std::uint32_t U32(const char* What) {
        Need(4, What);
        std::uint32_t V = 0;
        for (int I = 3; I >= 0; --I)
            V = (V << 8) | FData[FPos + static_cast<std::size_t>(I)];
        FPos += 4;
        return V;
    }
    std::uint8_t U8(const char* What) {
        Need(1, What);
        return FData[FPos++];
    }
    // A 16-bit little-endian length, then that many bytes with no terminator. 05 00 and five
    // letters advance the position by 7; 00 00 gives an empty string.
    std::string Text(const char* What) {
        Need(2, What);
        std::size_t Length = FData[FPos] | (std::size_t{FData[FPos + 1]} << 8);
        FPos += 2;
        Need(Length, What);
        std::string S(reinterpret_cast<const char*>(FData.data() + FPos), Length);
        FPos += Length;
        return S;
    }
    std::size_t Pos() const noexcept { return FPos; }
    bool AtEnd() const noexcept { return FPos == FData.size(); }

private:
    std::span<const unsigned char> FData;
    std::string_view FWhere;
    std::size_t FPos = 0;
};

// Does not reject surrogates; GetPackageDescription replaces or combines them before calling.
void AppendUtf8(std::string& Out, std::uint32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        // For example 0x20AC: the top four bits give E2, the middle six 82 and the low six AC.
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

} // namespace

// ---- Module list ------------------------------------------------------------------------------

void RegisterModule(TLibModule& Module) noexcept {
    // Asks which library contains the record itself; the load address found is what FindHInstance
    // later compares.
    Dl_info Info;
    Module.Instance = dladdr(&Module, &Info) ? Info.dli_fbase : nullptr;
    Module.ResInstance = Module.Instance;
    // New records go to the front, and the list links the library's own storage, so a record must
    // be unregistered before its library is unmapped.
    Module.Next = ModuleListHead;
    ModuleListHead = &Module;
}

// Link points at the pointer leading to the current record, either the head or a predecessor's
// Next, so removing the first record needs no special case. A record that is not listed changes
// nothing.
void UnregisterModule(TLibModule& Module) noexcept {
    for (TLibModule** Link = &ModuleListHead; *Link; Link = &(*Link)->Next)
        if (*Link == &Module) {
            *Link = Module.Next;
            Module.Next = nullptr;
            return;
        }
}

std::vector<HMODULE> GetModules() {
    std::vector<HMODULE> List;
    for (const TLibModule* M = ModuleListHead; M; M = M->Next)
        List.push_back(M);
    return List;
}

// Accepts the address of code or data anywhere in a library, since only load addresses are
// compared.
HMODULE FindHInstance(const void* Address) noexcept {
    Dl_info Info;
    if (!Address || !dladdr(Address, &Info))
        return nullptr;
    for (const TLibModule* M = ModuleListHead; M; M = M->Next)
        if (M->Instance == Info.dli_fbase)
            return M;
    return nullptr;
}

// A module handle is the address of a record inside its library, so the linker can name the
// library from it.
std::string GetModuleFileName(HMODULE Module) {
    Dl_info Info;
    if (!Module || !dladdr(Module, &Info) || !Info.dli_fname)
        return {};
    return Info.dli_fname;
}

const TResourceEntry* FindResource(HMODULE Module, std::string_view Name,
                                   std::string_view Type) noexcept {
    if (!Module || !Module->Resources)
        return nullptr;
    for (const TResourceEntry& E : Module->Resources->Entries)
        if (CompareText(E.Name, Name) == 0 && CompareText(E.Type, Type) == 0)
            return &E;
    return nullptr;
}

void* GetProcAddress(HMODULE Module, const char* Name) noexcept {
    if (!Module || !Name)
        return nullptr;
    for (const TLoadedPackage& P : LoadedPackages())
        if (P.Module == Module)
            return dlsym(P.Handle, Name);
    // A module that LoadPackage did not load (one linked at start-up): look it up by its path
    // without loading anything.
    Dl_info Info;
    if (!dladdr(Module, &Info) || !Info.dli_fname)
        return nullptr;
    void* Handle = dlopen(Info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!Handle)
        return nullptr;
    // RTLD_NOLOAD still takes a reference, which is returned below; the library stays mapped, so
    // Address remains valid.
    void* Address = dlsym(Handle, Name);
    dlclose(Handle);
    return Address;
}

std::string UnitProcName(std::string_view Unit, std::string_view Proc) {
    // The check protects the length-prefixed encoding: a unit called 2Foo would give "42Foo",
    // which reads as a name of 42 characters.
    auto IsIdentifier = [](std::string_view S) {
        if (S.empty() || (S[0] >= '0' && S[0] <= '9'))
            return false;
        return std::all_of(S.begin(), S.end(), [](char C) {
            return C == '_' || (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') ||
                   (C >= 'a' && C <= 'z');
        });
    };
    if (!IsIdentifier(Unit) || !IsIdentifier(Proc))
        throw EPackageError("Cannot name routine " + std::string(Unit) + "::" + std::string(Proc) +
                            ": unit and routine names must be identifiers");
    // Itanium C++ ABI: _ZN <length><name>... E, then v for "no parameters".
    return "_ZN" + std::to_string(Unit.size()) + std::string(Unit) + std::to_string(Proc.size()) +
           std::string(Proc) + "Ev";
}

// Duplicates are not filtered: a routine added twice runs twice per unload, and
// RemoveModuleUnloadProc takes out every copy.
void AddModuleUnloadProc(TModuleUnloadProc Proc) {
    UnloadProcs().push_back(Proc);
}

void RemoveModuleUnloadProc(TModuleUnloadProc Proc) noexcept {
    std::erase(UnloadProcs(), Proc);
}

// ---- Package information ------------------------------------------------------------------------

TPackageInfo ParsePackageInfo(std::span<const unsigned char> Data, std::string_view Where) {
    // The order of the reads is the format: signature, flags, description, counted names of
    // required packages, then counted units, each a flag byte and a name.
    TInfoReader R(Data, Where);
    // Must precede the comparison, which reads as many bytes of Data as the signature has.
    R.Need(PackageInfoMagic.size(), "the signature");
    if (!std::equal(PackageInfoMagic.begin(), PackageInfoMagic.end(), Data.begin()))
        R.Fail("it does not start with \"PKGI\"");
    for (std::size_t I = 0; I < PackageInfoMagic.size(); ++I)
        R.U8("the signature");
    TPackageInfo Info;
    Info.Flags = R.U32("the flags");
    Info.Description = R.Text("the description");
    // Nothing is reserved from the count; one that is too large simply fails at the first name
    // past the end.
    std::uint32_t Requires = R.U32("the number of required packages");
    for (std::uint32_t I = 0; I < Requires; ++I)
        Info.Requires.push_back(R.Text("a required package's name"));
    std::uint32_t Contains = R.U32("the number of contained units");
    for (std::uint32_t I = 0; I < Contains; ++I) {
        TPackageUnit U;
        U.Flags = R.U8("a contained unit's flags");
        U.Name = R.Text("a contained unit's name");
        Info.Contains.push_back(std::move(U));
    }
    if (!R.AtEnd())
        R.Fail(std::to_string(Data.size() - R.Pos()) + " bytes follow the last unit");
    return Info;
}

TPackageInfo GetPackageInfo(HMODULE Module) {
    const TResourceEntry* Res = FindResource(Module, "PACKAGEINFO", RT_RCDATA);
    if (!Res)
        throw EPackageError(EscapedText(GetModuleFileName(Module)) +
                            " has no PACKAGEINFO resource");
    return ParsePackageInfo(Res->Data, GetModuleFileName(Module));
}

// Unlike PACKAGEINFO this resource is optional, and its absence gives an empty text. The bytes are
// little-endian UTF-16; an odd last byte is ignored.
std::string GetPackageDescription(HMODULE Module) {
    const TResourceEntry* Res = FindResource(Module, "DESCRIPTION", RT_RCDATA);
    if (!Res)
        return {};
    std::string Text;
    const std::span<const unsigned char> D = Res->Data;
    for (std::size_t I = 0; I + 1 < D.size(); I += 2) {
        std::uint32_t Unit = D[I] | (std::uint32_t{D[I + 1]} << 8);
        // A high surrogate followed by a low one forms a single character: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600. The extra step below skips the low half.
        if (Unit >= 0xD800 && Unit < 0xDC00 && I + 3 < D.size()) {
            std::uint32_t Low = D[I + 2] | (std::uint32_t{D[I + 3]} << 8);
            if (Low >= 0xDC00 && Low < 0xE000) {
                AppendUtf8(Text, 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
                I += 2;
                continue;
            }
        }
        if (Unit >= 0xD800 && Unit < 0xE000)
            Unit = 0xFFFD; // an unpaired surrogate
        AppendUtf8(Text, Unit);
    }
    // Strips terminators stored with the text; zeros in the middle stay.
    while (!Text.empty() && Text.back() == '\0')
        Text.pop_back();
    return Text;
}

// ---- Units and the loader -----------------------------------------------------------------------

void InitializePackageUnits(const TPackageInfoTable& Table) noexcept {
    // Failures are not thrown but left pending for LoadPackage to pick up.
    for (std::size_t I = 0; I < Table.Units.size(); ++I) {
        const TPackageUnitEntry& U = Table.Units[I];
        try {
            Notify(U.Name, true);
            if (U.Init)
                U.Init();
        } catch (...) {
            // The failing unit is not finalised: if index 2 throws, only 1 and 0 are undone, so an
            // Init must clean up after itself before throwing.
            KeepCurrentFailure(U.Name);
            // Undo what was done: the units before this one, last first.
            FinalizePackageUnits(TPackageInfoTable{Table.Units.first(I)});
            return;
        }
    }
}

void FinalizePackageUnits(const TPackageInfoTable& Table) noexcept {
    // The test comes before the decrement, so three units run as 2, 1, 0 and an empty table does
    // not wrap the unsigned index.
    for (std::size_t I = Table.Units.size(); I-- > 0;) {
        const TPackageUnitEntry& U = Table.Units[I];
        try {
            Notify(U.Name, false);
            if (U.FInit)
                U.FInit();
        } catch (...) {
            // The loop goes on, so one failing unit does not keep the earlier ones from being
            // finalised.
            KeepCurrentFailure(U.Name);
        }
    }
}

void SetUnitNotifyProc(TUnitNotifyProc Proc) {
    NotifyProc() = std::move(Proc);
}

// Each successful call needs its own UnloadPackage. Loading a package again returns the same
// module without running Initialize a second time.
HMODULE LoadPackage(const std::string& RawFileName) {
    // Every message shows the name, and the linker's reasons (which repeat it), escaped.
    const std::string FileName = EscapedText(RawFileName);
    // The linker reads a name up to its first 0 byte, so it would load another library.
    if (RawFileName.find('\0') != std::string::npos)
        throw EPackageError("Cannot load package " + FileName + ": " +
                            LoadResString(&SFileNameHasZero));
    // Clears any older message, so the one read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes a missing symbol fail here, where it can be reported, and not at some later
    // call.
    TLibraryGuard Library{dlopen(RawFileName.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (!Library.Handle) {
        const char* Reason = dlerror();
        throw EPackageError(
            DescribeLoadFailure(FileName, EscapedText(Reason ? Reason : "unknown failure")));
    }
    void* LinkMap = nullptr;
    if (dlinfo(Library.Handle, RTLD_DI_LINKMAP, &LinkMap) != 0 || !LinkMap)
        throw EPackageError("Cannot load package " + FileName + ": the dynamic linker has no " +
                            "record of it");

    for (TLoadedPackage& P : LoadedPackages())
        if (P.LinkMap == LinkMap) {
            ++P.Count; // the guard gives back the reference dlopen just took
            return P.Module;
        }

    // Matched by link map and not taken from the head of the list, because dlopen may also have
    // brought in dependencies that registered modules of their own.
    HMODULE Module = nullptr;
    for (const TLibModule* M = ModuleListHead; M && !Module; M = M->Next)
        if (LinkMapOf(M) == LinkMap)
            Module = M;
    if (!Module)
        throw EPackageError(FileName + " is not a package: it registered no module (a package " +
                            "is built with the start-up unit SysInit)");
    if (!FindResource(Module, "PACKAGEINFO", RT_RCDATA))
        throw EPackageError(FileName + " is not a package: it has no PACKAGEINFO resource");
    TPackageInfo Info = GetPackageInfo(Module);
    if (!(Info.Flags & pfPackageModule))
        throw EPackageError(FileName +
                            " is not a package: its PACKAGEINFO does not mark a package module");
    // Required packages are not loaded on demand; the caller must load them first.
    for (const std::string& Required : Info.Requires) {
        if (CompareText(Required, "vcl50") == 0)
            continue; // the runtime package: it is running this code
        bool Loaded = std::any_of(
            LoadedPackages().begin(), LoadedPackages().end(),
            [&](const TLoadedPackage& P) { return CompareText(P.Name, Required) == 0; });
        if (!Loaded)
            throw EPackageError("Cannot load package " + FileName + ": it requires package " +
                                Required + ", which is not loaded");
    }

    auto Initialize = EntryPoint<void (*)()>(Library.Handle, FileName, "Initialize");
    auto Finalize = EntryPoint<void (*)()>(Library.Handle, FileName, "Finalize");
    // Only its presence is checked; the address is not used.
    EntryPoint<const TPackageInfoTable* (*)()>(Library.Handle, FileName, "GetPackageInfoTable");

    LoadedPackages().reserve(LoadedPackages().size() + 1); // so recording it cannot fail later
    TakeFailure();
    Initialize();
    // Throwing lets the guard close the library. Finalize is not called, as InitializePackageUnits
    // undoes the units it had started.
    if (std::string Failure = TakeFailure(); !Failure.empty())
        throw EPackageError("Cannot initialise package " + FileName + ": " + Failure);

    LoadedPackages().push_back(TLoadedPackage{Library.Handle, Module, LinkMap, RawFileName,
                                              PackageName(Info, RawFileName), 1, Finalize});
    // The table entry now owns the handle; without this the guard would close the library on
    // return.
    Library.Release();
    return Module;
}

void UnloadPackage(HMODULE Module) {
    auto& Packages = LoadedPackages();
    auto It = std::find_if(Packages.begin(), Packages.end(),
                           [&](const TLoadedPackage& P) { return P.Module == Module; });
    // A null module, or one linked in at start-up, ends here.
    if (It == Packages.end())
        throw EPackageError("Cannot unload module " +
                            (Module ? EscapedText(GetModuleFileName(Module)) : "(none)") +
                            ": it is not a package that LoadPackage loaded");
    if (--It->Count > 0)
        return;

    // Taken out of the table first, because a hook or finaliser that loads or unloads another
    // package would invalidate the iterator.
    TLoadedPackage Package = std::move(*It);
    Packages.erase(It);
    // The copy lets a hook add or remove hooks. Hooks run while the library is still mapped and
    // registered, which the palette needs to tell whose class is whose.
    for (TModuleUnloadProc Proc : std::vector<TModuleUnloadProc>(UnloadProcs()))
        Proc(Module);
    TakeFailure();
    Package.Finalize();
    // Read now but thrown after dlclose, so a failing finaliser does not keep the library loaded.
    std::string Failure = TakeFailure();
    if (dlclose(Package.Handle) != 0) {
        const char* Reason = dlerror();
        throw EPackageError("Cannot unload package " + EscapedText(Package.FileName) + ": " +
                            EscapedText(Reason ? Reason : "unknown failure"));
    }
    if (!Failure.empty())
        throw EPackageError("Finalising package " + EscapedText(Package.FileName) + ": " + Failure);
}

} // namespace vcl
