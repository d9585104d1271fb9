// The root of the class tree.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/Export.h"

namespace vcl {

// Base of every platform and component class. Objects are reference types: they are created once,
// passed by pointer or reference and freed by whoever owns them, so copying is disabled.
class VCL_API TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();
};

} // namespace vcl
