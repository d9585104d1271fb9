#include "vcl/System.h"

namespace vcl {

TObject::~TObject() = default;

} // namespace vcl
