#include "Text.h"

#include <string>

namespace quillkit_python {

std::string TypeName(py::handle Value) {
    return Py_TYPE(Value.ptr())->tp_name;
}

// Bytes as str: UTF-8, each byte that is not part of UTF-8 as a lone surrogate, so that encoding
// the str again (as the binding does) gives the same bytes.
py::str Decode(std::string_view Bytes) {
    PyObject* S = PyUnicode_DecodeUTF8(Bytes.data(), static_cast<py::ssize_t>(Bytes.size()),
                                       "surrogateescape");
    if (!S)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(S);
}

// The bytes of a str (UTF-8, lone surrogates as the bytes they escape) or of a bytes-like object,
// kept alive by Owner while the view is used.
std::string_view BytesOf(py::handle Value, py::object& Owner, const char* What) {
    if (PyUnicode_Check(Value.ptr())) {
        py::ssize_t Size = 0;
        // NOTE: the UTF-8 form a str caches (the str itself for ASCII): no copy in the common case.
        if (const char* Data = PyUnicode_AsUTF8AndSize(Value.ptr(), &Size)) {
            Owner = py::reinterpret_borrow<py::object>(Value);
            return {Data, static_cast<std::size_t>(Size)};
        }
        PyErr_Clear();
        Owner = py::reinterpret_steal<py::object>(
            PyUnicode_AsEncodedString(Value.ptr(), "utf-8", "surrogateescape"));
        if (!Owner)
            throw py::error_already_set();
        return {PyBytes_AS_STRING(Owner.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(Owner.ptr()))};
    }
    if (PyBytes_Check(Value.ptr())) {
        Owner = py::reinterpret_borrow<py::object>(Value);
        return {PyBytes_AS_STRING(Value.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(Value.ptr()))};
    }
    if (PyObject_CheckBuffer(Value.ptr())) {
        // A mutable buffer could change while the pass runs without the lock: copied.
        Owner = py::reinterpret_steal<py::object>(PyBytes_FromObject(Value.ptr()));
        if (!Owner)
            throw py::error_already_set();
        return {PyBytes_AS_STRING(Owner.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(Owner.ptr()))};
    }
    throw py::type_error(std::string(What) + " must be str or bytes, not " + TypeName(Value));
}

} // namespace quillkit_python
