// The start-up unit that every package links (CMake target vcl50_sysinit). Its load hook puts the
// package's module record into the module list when the library is loaded, and its unload hook
// takes it out again when the library is unloaded; both always succeed.
#pragma once

#include "vcl/Packages.h"

namespace vcl::SysInit {

// The package's resources. Every package defines this (the resource generator vcl50_resgen
// writes it); the start-up unit hands it to the module list.
extern const TResourceTable ModuleResources;

// This library's record in the module list.
HMODULE HInstance() noexcept;

} // namespace vcl::SysInit
