// Linked into every package (never into vcl50 itself), so each library has its own record.
#include "vcl/SysInit.h"

namespace vcl::SysInit {

namespace {

TLibModule LibModule{nullptr, &ModuleResources};

// The library's entry point: constructors run when the dynamic linker loads the library and
// destructors when it unloads it, each once.
__attribute__((constructor)) void ModuleLoaded() noexcept {
    RegisterModule(LibModule);
}

__attribute__((destructor)) void ModuleUnloaded() noexcept {
    UnregisterModule(LibModule);
}

} // namespace

HMODULE HInstance() noexcept {
    return &LibModule;
}

} // namespace vcl::SysInit
