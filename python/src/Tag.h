// quillkit.Tag: the view of one tag that a handler gets, written against the C API because a
// handler reads it several times per tag, in every tag of a page: a pybind11 method costs about
// three times as much per call.
#pragma once

#include "TagAccess.h"

#include <pybind11/pybind11.h>

namespace quillkit_python {

namespace py = pybind11;

// Makes the type Tag, for the module to hold.
py::object MakeTagType();

// A new Tag of that type, bound to nothing (every use raises ValueError until it is bound).
py::object NewTag(py::handle TagType);

// Binds Tag to the tag of Access (nullptr: to nothing). Tag must come from NewTag.
void BindTag(py::handle Tag, TTagAccess* Access) noexcept;

// The tag a Tag is bound to; raises TypeError for another object and ValueError for a Tag whose
// call has returned.
TTagAccess& AccessOfTag(py::handle TagType, py::handle Tag);

} // namespace quillkit_python
