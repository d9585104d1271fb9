/*
 * Implements the Python type Tag as a thin C API object around one pointer to a TTagAccess. A Tag
 * starts unbound, BindTag points it at a tag and later unbinds it, and the getters, lookups and
 * edits go through that shared pointer straight to the TTagAccess, so nothing about the tag is
 * cached here. Entry points first resolve the pointer, then convert Python strings to bytes, and
 * mostly run their body in a wrapper that turns C++ exceptions into Python errors. The tables near
 * the end tie these functions to Python syntax and method names.
 */
#include "Tag.h"

#include "Text.h"

#include <new>
#include <string>

namespace quillkit_python {

namespace {

struct TTagObject {
    // Not owned: the Tag neither frees it nor keeps its target alive. Null means unbound.
    PyObject_HEAD TTagAccess* Access;
};

// On null the ValueError is already set, so a caller only has to return its own failure value.
TTagAccess* AccessOf(PyObject* Self) {
    TTagAccess* A = reinterpret_cast<TTagObject*>(Self)->Access;
    if (!A)
        PyErr_SetString(PyExc_ValueError, "this Tag's on_tag call has returned; a Tag is valid "
                                          "only during the call that received it");
    return A;
}

// Runs Body, turning what it throws into the Python error it stands for; Failed is returned then.
template <class TResult, class TBody> TResult Guarded(TResult Failed, TBody Body) noexcept {
    // The order of the handlers matters: std::exception comes last because the pybind11 exceptions
    // and bad_alloc derive from it and would otherwise all become RuntimeError. An exception that
    // matches none of them ends the process, since the function is noexcept.
    try {
        return Body();
    } catch (py::error_already_set& E) {
        E.restore();
    } catch (const TNotSupported& E) {
        PyErr_SetString(PyExc_NotImplementedError, E.Message.c_str());
    } catch (const py::builtin_exception& E) {
        E.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& E) {
        PyErr_SetString(PyExc_RuntimeError, E.what());
    }
    // Reached only after a catch, so a Python error is set whenever Failed is returned from here.
    // A body may also return its failure value itself, after setting the error.
    return Failed;
}

// A name given by Python as its bytes (kept alive by Owner); false, with TypeError set, for
// anything but a str.
bool NameOf(PyObject* Name, py::object& Owner, std::string_view& Bytes) {
    // Checked here so that bytes or int keys get a TypeError that speaks of attribute names.
    if (!PyUnicode_Check(Name)) {
        PyErr_Format(PyExc_TypeError, "an attribute name must be str, not %s",
                     Py_TYPE(Name)->tp_name);
        return false;
    }
    // Owner belongs to the caller and must stay in scope for as long as Bytes is used.
    return Guarded<bool>(false, [&] {
        Bytes = BytesOf(Name, Owner, "an attribute name");
        return true;
    });
}

PyObject* GetName(PyObject* Self, void*) {
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const TTagAccess* A = AccessOf(Self);
        // release() gives up the C++ reference, so the new one passes to Python without being
        // dropped on return.
        return A ? Decode(A->Name()).release().ptr() : nullptr;
    });
}

PyObject* GetIsEnd(PyObject* Self, void*) {
    const TTagAccess* A = AccessOf(Self);
    return A ? PyBool_FromLong(A->IsEnd()) : nullptr;
}

PyObject* GetLine(PyObject* Self, void*) {
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const TTagAccess* A = AccessOf(Self);
        return A ? PyLong_FromLongLong(A->Line()) : nullptr;
    });
}

PyObject* GetAttrs(PyObject* Self, void*) {
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const TTagAccess* A = AccessOf(Self);
        if (!A)
            return nullptr;
        // The tuple is sized before it is filled, so Count() must equal the number of pairs
        // ForEach visits: with fewer, null slots would be left in the tuple.
        py::tuple Result(A->Count());
        std::size_t I = 0;
        A->ForEach([&](std::string_view Name, std::string_view Value) {
            Result[I++] = py::make_tuple(Decode(Name), Decode(Value));
        });
        return Result.release().ptr();
    });
}

// get(name, default=None)
PyObject* Get(PyObject* Self, PyObject* const* Args, Py_ssize_t Count) {
    // Must come before Args[0] is read, as METH_FASTCALL passes a bare array and its length.
    if (Count < 1 || Count > 2) {
        PyErr_Format(PyExc_TypeError, "get() takes 1 or 2 arguments (%zd given)", Count);
        return nullptr;
    }
    const TTagAccess* A = AccessOf(Self);
    py::object Owner;
    std::string_view Name;
    if (!A || !NameOf(Args[0], Owner, Name))
        return nullptr;
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        // Tests whether a value was found, not whether it is empty: an attribute with the value ""
        // returns "", not the default.
        if (const auto V = A->Get(Name))
            return Decode(*V).release().ptr();
        PyObject* Default = Count == 2 ? Args[1] : Py_None;
        // Args holds borrowed references while the caller receives an owned one, hence the extra
        // count, for None too.
        Py_INCREF(Default);
        return Default;
    });
}

// Follows the protocol of the "in" operator: 1 for found, 0 for not found, -1 with an error set. A
// key that is not a str therefore raises TypeError instead of giving False.
int Contains(PyObject* Self, PyObject* Key) {
    const TTagAccess* A = AccessOf(Self);
    py::object Owner;
    std::string_view Name;
    if (!A || !NameOf(Key, Owner, Name))
        return -1;
    return A->Get(Name).has_value() ? 1 : 0;
}

PyObject* Has(PyObject* Self, PyObject* Key) {
    const int R = Contains(Self, Key);
    return R < 0 ? nullptr : PyBool_FromLong(R);
}

PyObject* Subscript(PyObject* Self, PyObject* Key) {
    const TTagAccess* A = AccessOf(Self);
    py::object Owner;
    std::string_view Name;
    if (!A || !NameOf(Key, Owner, Name))
        return nullptr;
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        if (const auto V = A->Get(Name))
            return Decode(*V).release().ptr();
        // The error carries the key object as the caller gave it.
        PyErr_SetObject(PyExc_KeyError, Key);
        return nullptr;
    });
}

int AssignSubscript(PyObject* Self, PyObject* Key, PyObject* Value) {
    TTagAccess* A = AccessOf(Self);
    py::object Owner;
    std::string_view Name;
    if (!A || !NameOf(Key, Owner, Name))
        return -1;
    return Guarded<int>(-1, [&]() -> int {
        // Python calls this slot for del tag[name] too, with a null Value, so that case must be
        // settled before Value is used. It also precedes the name check: deleting an odd name that
        // is absent gives KeyError, not ValueError.
        if (!Value) {
            if (A->Remove(Name))
                return 0;
            PyErr_SetObject(PyExc_KeyError, Key);
            return -1;
        }
        if (!ValidAttrName(Name)) {
            PyErr_Format(PyExc_ValueError,
                         "not an attribute name: %R (it must be non-empty, without blanks, "
                         "control characters, quotes, '/', '<', '>', '=' or '`')",
                         Key);
            return -1;
        }
        // None and "" differ: None passes nullopt, for a name alone, while "" goes on below as an
        // empty value.
        if (Value == Py_None) {
            A->Set(Name, std::nullopt);
            return 0;
        }
        // Declared outside the call so that the bytes stay valid until Set returns.
        py::object ValueOwner;
        A->Set(Name, BytesOf(Value, ValueOwner, "an attribute value"));
        return 0;
    });
}

// before(content, html=False), after(...), replace(...)
template <void (TTagAccess::*Edit)(std::string_view, TContentKind)>
PyObject* ContentEdit(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
    static const char* Keywords[] = {"content", "html", nullptr};
    PyObject* Content = nullptr;
    int HTML = 0;
    // Content is a borrowed reference; "p" accepts any object and stores its truth value, so
    // html=1 selects HTML and an omitted html leaves 0, which selects Text.
    if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "O|p", const_cast<char**>(Keywords), &Content,
                                     &HTML))
        return nullptr;
    TTagAccess* A = AccessOf(Self);
    if (!A)
        return nullptr;
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        py::object Owner;
        (A->*Edit)(BytesOf(Content, Owner, "content"),
                   HTML ? TContentKind::HTML : TContentKind::Text);
        Py_RETURN_NONE;
    });
}

PyObject* Remove(PyObject* Self, PyObject*) {
    TTagAccess* A = AccessOf(Self);
    if (!A)
        return nullptr;
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        // RemoveTag drops the tag, unlike Remove(Name), which drops attributes.
        A->RemoveTag();
        Py_RETURN_NONE;
    });
}

PyObject* Repr(PyObject* Self) {
    // Reads the pointer directly because AccessOf would set an error, and a stale Tag should still
    // print.
    const TTagAccess* A = reinterpret_cast<TTagObject*>(Self)->Access;
    if (!A)
        return PyUnicode_FromString("<Tag, stale: its on_tag call has returned>");
    return Guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        py::list Parts;
        // The name and each attribute become parts joined by blanks: a start tag a with href x
        // gives <Tag a href='x'>, and its end tag gives <Tag /a>.
        Parts.append(py::str(A->IsEnd() ? "/" : "") + Decode(A->Name()));
        A->ForEach([&](std::string_view Name, std::string_view Value) {
            Parts.append(Decode(Name) + py::str("=") + py::repr(Decode(Value)));
        });
        return (py::str("<Tag ") + py::str(" ").attr("join")(Parts) + py::str(">")).release().ptr();
    });
}

// The null setters make these attributes read-only, and the empty entry ends the table. Python
// keeps pointers into it, so it must outlive the type.
PyGetSetDef GetSet[] = {
    {"name", GetName, nullptr,
     PyDoc_STR("The tag's name in lower case, without the '/' of an end tag."), nullptr},
    {"is_end", GetIsEnd, nullptr, PyDoc_STR("True for an end tag."), nullptr},
    {"line", GetLine, nullptr, PyDoc_STR("The line the tag starts on, counted from 1."), nullptr},
    {"attrs", GetAttrs, nullptr,
     PyDoc_STR("The attributes as a tuple of (name, value) pairs, in document order."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The flags tell Python the real signature behind each cast, so a function and its flags must
// change together. The "--" line in a doc string ends the signature that inspect reads.
PyMethodDef Methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Get)), METH_FASTCALL,
     PyDoc_STR("get($self, name, default=None, /)\n--\n\nThe value of the first attribute called "
               "name (case "
               "ignored), or default.")},
    {"has", Has, METH_O,
     PyDoc_STR("has($self, name, /)\n--\n\nWhether the tag has an attribute called name (case "
               "ignored).")},
    {"before",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ContentEdit<&TTagAccess::Before>)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("before($self, /, content, html=False)\n--\n\nWrites content before the tag: as "
               "text (& < > "
               "\" ' escaped) or, with html=True, as it is.")},
    {"after",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ContentEdit<&TTagAccess::After>)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("after($self, /, content, html=False)\n--\n\nWrites content after the tag, as "
               "before() does.")},
    {"replace",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ContentEdit<&TTagAccess::Replace>)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("replace($self, /, content, html=False)\n--\n\nWrites content instead of the tag, "
               "as before() "
               "does.")},
    {"remove", Remove, METH_NOARGS,
     PyDoc_STR("remove($self, /)\n--\n\nDrops the tag itself (what stands between it and its end "
               "tag stays).")},
    {nullptr, nullptr, 0, nullptr},
};

const char TagDoc[] = R"(One tag, handed to on_tag; valid only during that call.

Names are in lower case; values are raw HTML (character references as written), as str:
UTF-8, with bytes that are not UTF-8 as lone surrogates (they are written back as the same
bytes). An attribute written without a value reads as "". tag[name] = value sets the first
attribute called name, or adds it after the others, quoted so that it stays one value (None
writes the name alone); del tag[name] removes every attribute called name.)";

// No deallocation or garbage collection slot is needed, as a Tag holds no Python reference and
// does not own its Access.
PyType_Slot Slots[] = {
    {Py_tp_doc, const_cast<char*>(TagDoc)},
    {Py_tp_getset, GetSet},
    {Py_tp_methods, Methods},
    {Py_tp_repr, reinterpret_cast<void*>(Repr)},
    {Py_sq_contains, reinterpret_cast<void*>(Contains)},
    {Py_mp_subscript, reinterpret_cast<void*>(Subscript)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(AssignSubscript)},
    {0, nullptr},
};

PyType_Spec TagTypeSpec = {
    "quillkit.Tag", sizeof(TTagObject), 0,
    // NOTE: no Py_TPFLAGS_BASETYPE and no tp_new: Tags are made by the pass alone.
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, Slots};

} // namespace

py::object MakeTagType() {
    PyObject* Type = PyType_FromSpec(&TagTypeSpec);
    if (!Type)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(Type);
}

py::object NewTag(py::handle TagType) {
    auto* Type = reinterpret_cast<PyTypeObject*>(TagType.ptr());
    // Calls tp_alloc directly, because the type forbids creation by calling it.
    PyObject* Tag = Type->tp_alloc(Type, 0);
    if (!Tag)
        throw py::error_already_set();
    reinterpret_cast<TTagObject*>(Tag)->Access = nullptr;
    return py::reinterpret_steal<py::object>(Tag);
}

TTagAccess& AccessOfTag(py::handle TagType, py::handle Tag) {
    // Must precede AccessOf, which casts without checking. Comparing exact types is enough since
    // Tag cannot be subclassed.
    if (Py_TYPE(Tag.ptr()) != reinterpret_cast<PyTypeObject*>(TagType.ptr()))
        throw py::type_error(std::string("a Tag is needed, not ") + Py_TYPE(Tag.ptr())->tp_name);
    TTagAccess* A = AccessOf(Tag.ptr());
    if (!A)
        throw py::error_already_set();
    return *A;
}

// Does not check the type of Tag. A handler may keep its Tag after the call, so bind it to nullptr
// before Access goes away; later uses then raise ValueError instead of reading a dead object.
void BindTag(py::handle Tag, TTagAccess* Access) noexcept {
    reinterpret_cast<TTagObject*>(Tag.ptr())->Access = Access;
}

} // namespace quillkit_python
