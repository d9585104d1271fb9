// The package's main unit. The library's load/unload hook is the start-up unit's (SysInit), which
// every package links; this unit adds the unit table and the entry points.
#include "Quillkit.h"

#include "HTMLParserReg.h"

namespace Quillkit {

namespace {

// The vcl50 units need no work of their own at start-up or shutdown, so they carry no routines;
// they are listed so that the table shows what the package builds on, in dependency order.
const vcl::TPackageUnitEntry Units[] = {
    {"System", nullptr, nullptr},
    {"SysInit", nullptr, nullptr},
    {"SysUtils", nullptr, nullptr},
    {"Consts", nullptr, nullptr},
    {"Classes", nullptr, nullptr},
    {"TypInfo", nullptr, nullptr},
    {"Packages", nullptr, nullptr},
    {"Palette", nullptr, nullptr},
    {"HTMLParser", &HTMLParser::Initialization, &HTMLParser::Finalization},
};

const vcl::TPackageInfoTable Table{Units};

} // namespace

void PackageLoad() noexcept {
    vcl::InitializePackageUnits(Table);
}

void PackageUnload() noexcept {
    vcl::FinalizePackageUnits(Table);
}

const vcl::TPackageInfoTable* GetPackageInfoTable() noexcept {
    return &Table;
}

} // namespace Quillkit

// NOTE: the plain entry points are the package-qualified routines under a second name, not
// wrappers around them; the strings are those routines' linkage names.
extern "C" {
void Initialize() noexcept __attribute__((alias("_ZN8Quillkit11PackageLoadEv")));
void Finalize() noexcept __attribute__((alias("_ZN8Quillkit13PackageUnloadEv")));
const vcl::TPackageInfoTable* GetPackageInfoTable() noexcept
    __attribute__((alias("_ZN8Quillkit19GetPackageInfoTableEv")));
}
