// Package Quillkit: unit HTMLParser for designers. Its entry points, found by name by the
// platform's package loader (vcl/Packages.h); none of them raises.
#pragma once

#include "vcl/Packages.h"

namespace Quillkit {

// Initialises the package's units in the order of its unit table (the same routine as
// Initialize).
void PackageLoad() noexcept;
// Finalises them in the reverse order (the same routine as Finalize).
void PackageUnload() noexcept;
// The unit table: the platform units that HTMLParser builds on, then HTMLParser.
const vcl::TPackageInfoTable* GetPackageInfoTable() noexcept;

} // namespace Quillkit

extern "C" {
void Initialize() noexcept;
void Finalize() noexcept;
const vcl::TPackageInfoTable* GetPackageInfoTable() noexcept;
}
