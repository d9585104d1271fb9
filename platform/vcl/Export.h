// Export macro of the vcl50 runtime library: the library builds with hidden visibility, so only
// what is marked VCL_API reaches its dynamic symbol table.
#pragma once

#include "vcl/NeedsCpp17.h"

#if defined(VCL50_BUILDING)
#define VCL_API __attribute__((visibility("default")))
#else
#define VCL_API
#endif
