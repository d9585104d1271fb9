// Bytes and Python's str: how the binding turns one into the other.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace quillkit_python {

namespace py = pybind11;

// Bytes as str: UTF-8, each byte that is not part of UTF-8 as a lone surrogate, so that encoding
// the str again (as the binding does) gives the same bytes.
py::str Decode(std::string_view Bytes);

// The bytes of a str (UTF-8, lone surrogates as the bytes they escape) or of a bytes-like object
// (a mutable one copied), kept alive by Owner while the view is used. Raises TypeError naming
// What for anything else.
std::string_view BytesOf(py::handle Value, py::object& Owner, const char* What);

// The type's name of Value, for messages.
std::string TypeName(py::handle Value);

} // namespace quillkit_python
