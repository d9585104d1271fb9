// quillkit._quillkit: the library's pass for Python. A thin shell: the settings are read from
// keyword arguments, the pass runs without the interpreter lock, and the handler is called with it
// and a Tag over the tag's event (TagAccess.h). Errors become Python exceptions here, in one place.
#include "HTMLParser.h"
#include "QuillkitVersion.h"
#include "Streams.h"
#include "TagAccess.h"

#include "vcl/SysUtils.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace py = pybind11;
using namespace py::literals;

namespace quillkit_python {

namespace {

constexpr std::int32_t DefaultLimit = 16 << 20;

// quillkit.ParseError, made when the module loads.
PyObject* ParseErrorType = nullptr;

// ---- Text and bytes ---------------------------------------------------------------------------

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
    throw py::type_error(std::string(What) + " must be str or bytes, not " +
                         std::string(py::str(py::type::handle_of(Value).attr("__name__"))));
}

// A path (str, bytes or os.PathLike) as the bytes the system takes.
std::string PathOf(py::handle Path) {
    const py::object Encoded = py::module_::import("os").attr("fsencode")(Path);
    return Encoded.cast<std::string>();
}

// ---- Settings ---------------------------------------------------------------------------------

struct TSettings {
    HTMLParser::TTagSyntax Syntax = HTMLParser::tsHTML;
    std::int32_t MaxLineLength = DefaultLimit;
    std::int32_t MaxTagLength = DefaultLimit;
    bool KeepSource = true;
};

std::int32_t Limit(long long Value, const char* Name, bool ZeroAllowed) {
    if (Value < (ZeroAllowed ? 0 : 1) || Value > INT32_MAX)
        throw py::value_error(std::string(Name) + " must be " +
                              (ZeroAllowed ? "from 0 (no limit)" : "from 1") + " to " +
                              std::to_string(INT32_MAX) + ", not " + std::to_string(Value));
    return static_cast<std::int32_t>(Value);
}

TSettings ReadSettings(const std::string& Syntax, long long MaxLineLength, long long MaxTagLength) {
    TSettings S;
    if (Syntax == "html")
        S.Syntax = HTMLParser::tsHTML;
    else if (Syntax == "simple")
        S.Syntax = HTMLParser::tsSimple;
    else
        throw py::value_error("syntax must be 'html' or 'simple', not '" + Syntax + "'");
    S.MaxLineLength = Limit(MaxLineLength, "max_line_length", false);
    S.MaxTagLength = Limit(MaxTagLength, "max_tag_length", true);
    return S;
}

void CheckHandlers(const py::object& OnTag, const py::object& OnComment) {
    if (!OnTag.is_none() && !PyCallable_Check(OnTag.ptr()))
        throw py::type_error("on_tag must be callable or None");
    if (!OnComment.is_none())
        throw TNotSupported{"on_comment needs a comment event, which the library does not have"};
}

// The settings of a pass that writes its output.
TSettings ReadRewriteSettings(const std::string& Syntax, bool KeepSource, long long MaxLineLength,
                              long long MaxTagLength, const py::object& OnTag,
                              const py::object& OnComment) {
    TSettings S = ReadSettings(Syntax, MaxLineLength, MaxTagLength);
    S.KeepSource = KeepSource;
    CheckHandlers(OnTag, OnComment);
    return S;
}

// The library's own settings for a pass of the binding: names in lower case for the handler
// (and for the tags written anew without KeepSource), the syntax and limits asked for.
void Configure(HTMLParser::THTMLParser& Parser, const TSettings& S) {
    Parser.SetConvertTagName(HTMLParser::toLowerCase);
    Parser.SetConvertParamName(HTMLParser::toLowerCase);
    Parser.SetTagSyntax(S.Syntax);
    Parser.SetMaxLineLength(S.MaxLineLength);
    Parser.SetMaxTagLength(S.MaxTagLength);
    Parser.SetKeepSource(S.KeepSource);
}

// ---- Tag --------------------------------------------------------------------------------------

// The Python Tag: a view of the tag whose event is running; stale once its call returns.
class TTag {
public:
    TTagAccess& Access() const {
        if (!FAccess)
            throw py::value_error("this Tag's on_tag call has returned; a Tag is valid only "
                                  "during the call that received it");
        return *FAccess;
    }
    void Bind(TTagAccess* Access) noexcept { FAccess = Access; }
    bool Valid() const noexcept { return FAccess != nullptr; }

private:
    TTagAccess* FAccess = nullptr;
};

std::string AttrNameOf(py::handle Name) {
    if (!PyUnicode_Check(Name.ptr()))
        throw py::type_error("an attribute name must be str, not " +
                             std::string(py::str(py::type::handle_of(Name).attr("__name__"))));
    py::object Owner;
    const std::string_view Bytes = BytesOf(Name, Owner, "an attribute name");
    if (!ValidAttrName(Bytes))
        throw py::value_error("not an attribute name: " + std::string(py::repr(Name)) +
                              " (it must be non-empty, without blanks, control characters, "
                              "quotes, '/', '<', '>', '=' or '`')");
    return std::string(Bytes);
}

TContentKind KindOf(bool HTML) noexcept {
    return HTML ? TContentKind::HTML : TContentKind::Text;
}

// Calls the Python handler for each tag, with the lock, and a Tag over the tag's event. One Tag
// object serves the tags of a pass unless the handler keeps it (then the next tag gets a new one,
// and the kept one stays stale).
class THandler {
public:
    explicit THandler(py::object Function) : FFunction(std::move(Function)) {}

    void operator()(const std::string& TagName, HTMLParser::TParamsArray& Params) {
        py::gil_scoped_acquire Gil;
        TTagAccess Access(TagName, Params);
        if (!FTag || Py_REFCNT(FTag.ptr()) > 1) {
            FTag = py::cast(TTag());
            FTagPtr = FTag.cast<TTag*>();
        }
        FTagPtr->Bind(&Access);
        struct TUnbind {
            TTag* Tag;
            ~TUnbind() { Tag->Bind(nullptr); }
        } Unbind{FTagPtr};
        FFunction(FTag);
    }

private:
    py::object FFunction;
    py::object FTag;
    TTag* FTagPtr = nullptr;
};

// One pass of the binding: the settings, the handler (if any), run without the lock.
template <class TRun> void RunPass(const TSettings& S, const py::object& OnTag, TRun Run) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, S);
    std::optional<THandler> Handler;
    if (!OnTag.is_none()) {
        Handler.emplace(OnTag);
        Parser.SetOnHTMLTag(
            [&Handler](vcl::TObject*, const std::string& Name, HTMLParser::TParamsArray Params) {
                (*Handler)(Name, Params);
            });
    }
    py::gil_scoped_release Release;
    Run(Parser);
}

// quillkit.Selector, until the library has one.
struct TSelector {};

// ---- Entry points -----------------------------------------------------------------------------

py::object Rewrite(py::handle HTML, py::object OnTag, const std::string& Syntax, bool KeepSource,
                   long long MaxLineLength, long long MaxTagLength, py::object OnComment) {
    const TSettings S =
        ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength, OnTag, OnComment);
    const bool Text = PyUnicode_Check(HTML.ptr());
    py::object Owner;
    const std::string_view In = BytesOf(HTML, Owner, "html");
    std::string Out;
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser) {
        // NOTE: about as long as the input: room for that and an eighth more spares the copies
        // of a string that doubles its way up.
        Out.reserve(In.size() + In.size() / 8);
        TViewInput Input(In);
        TStringOutput Output(Out);
        Parser.ParseStream(Input, Output);
    });
    if (Text)
        return Decode(Out);
    return py::bytes(Out);
}

void RewriteFile(py::handle Src, py::handle Dst, py::object OnTag, const std::string& Syntax,
                 bool KeepSource, long long MaxLineLength, long long MaxTagLength,
                 py::object OnComment) {
    const TSettings S =
        ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength, OnTag, OnComment);
    const std::string SrcName = PathOf(Src);
    const std::string DstName = PathOf(Dst);
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser) {
        TInputFile Input(SrcName);
        TReplaceFile Output(DstName);
        Parser.ParseStream(Input.Stream(), Output.Stream());
        Output.Commit();
    });
}

void RewriteStream(py::object InFile, py::object OutFile, py::object OnTag,
                   const std::string& Syntax, bool KeepSource, long long MaxLineLength,
                   long long MaxTagLength, py::object OnComment) {
    const TSettings S =
        ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength, OnTag, OnComment);
    TPyInput Input(InFile);
    TPyOutput Output(OutFile);
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser) {
        Parser.ParseStream(Input, Output);
        Output.Finish();
    });
}

// The raw values of every TAG.PARAM ("*" for any tag; ASCII case ignored), in document order.
py::list Values(py::handle HTML, const std::string& Tag, const std::string& Param,
                const std::string& Syntax, long long MaxLineLength, long long MaxTagLength) {
    // NOTE: the output is dropped, so no tag needs to be written anew.
    const TSettings S = ReadSettings(Syntax, MaxLineLength, MaxTagLength);
    py::object Owner;
    const std::string_view In = BytesOf(HTML, Owner, "html");
    std::vector<std::string> Found;
    {
        HTMLParser::THTMLParser Parser;
        Configure(Parser, S);
        Parser.SetOnHTMLTag(
            [&](vcl::TObject*, const std::string& Name, HTMLParser::TParamsArray Params) {
                if (Tag != "*" && vcl::CompareText(Name, Tag) != 0)
                    return;
                for (const HTMLParser::TParamsArrayItem& Item : Params)
                    if (vcl::CompareText(Item.Name, Param) == 0)
                        Found.push_back(Item.Value);
            });
        py::gil_scoped_release Release;
        TViewInput Input(In);
        TNullOutput Output;
        Parser.ParseStream(Input, Output);
    }
    py::list Result(Found.size());
    for (std::size_t I = 0; I < Found.size(); ++I)
        Result[I] = py::bytes(Found[I]);
    return Result;
}

// ---- Errors -----------------------------------------------------------------------------------

void SetOSError(int Errno, const std::string& Message, const std::string* FileName) {
    py::object Error;
    if (FileName)
        Error = py::handle(PyExc_OSError)(
            Errno, std::strerror(Errno),
            py::module_::import("os").attr("fsdecode")(py::bytes(*FileName)));
    else
        Error = py::handle(PyExc_OSError)(Errno, Message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(Error.ptr())), Error.ptr());
}

void Translate(std::exception_ptr Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const TNotSupported& E) {
        PyErr_SetString(PyExc_NotImplementedError, E.Message.c_str());
    } catch (const TOSError& E) {
        SetOSError(E.Errno, {}, &E.FileName);
    } catch (const vcl::EParserError& E) {
        py::object Error = py::handle(ParseErrorType)(E.Message());
        Error.attr("line") = E.Line();
        PyErr_SetObject(ParseErrorType, Error.ptr());
    } catch (const vcl::EHandleReadError& E) {
        SetOSError(E.OSError(), E.Message(), nullptr);
    } catch (const vcl::EHandleWriteError& E) {
        SetOSError(E.OSError(), E.Message(), nullptr);
    } catch (const vcl::EStreamError& E) {
        PyErr_SetString(PyExc_OSError, E.Message().c_str());
    } catch (const vcl::Exception& E) {
        PyErr_SetString(PyExc_RuntimeError, E.Message().c_str());
    }
}

} // namespace

} // namespace quillkit_python

PYBIND11_MODULE(_quillkit, m) {
    using namespace quillkit_python;
    m.doc() = "The compiled core of quillkit; import quillkit instead.";
    // NOTE: the docstrings start with the Python signature, which reads better than pybind11's.
    py::options Options;
    Options.disable_function_signatures();
    m.attr("__version__") = QUILLKIT_VERSION_STRING;

    ParseErrorType = PyErr_NewExceptionWithDoc(
        "quillkit.ParseError",
        "The input cannot be read within the limits of the pass: a line longer than\n"
        "max_line_length or a tag longer than max_tag_length. The message names the line,\n"
        "which is also in .line (counted from 1).",
        PyExc_ValueError, nullptr);
    if (!ParseErrorType)
        throw py::error_already_set();
    m.attr("ParseError") = py::handle(ParseErrorType);
    py::register_exception_translator(&Translate);

    py::class_<TTag>(m, "Tag", R"(One tag, handed to on_tag; valid only during that call.

Names are in lower case; values are raw HTML (character references as written), as str:
UTF-8, with bytes that are not UTF-8 as lone surrogates (they are written back as the same
bytes). An attribute written without a value reads as "".)")
        .def_property_readonly(
            "name", [](const TTag& T) { return Decode(T.Access().Name()); },
            "The tag's name in lower case, without the '/' of an end tag.")
        .def_property_readonly(
            "is_end", [](const TTag& T) { return T.Access().IsEnd(); }, "True for an end tag.")
        .def_property_readonly(
            "line", [](const TTag& T) { return T.Access().Line(); },
            "The line the tag starts on, counted from 1.")
        .def_property_readonly(
            "attrs",
            [](const TTag& T) {
                const TTagAccess& A = T.Access();
                py::tuple Result(A.Count());
                for (std::size_t I = 0; I < A.Count(); ++I)
                    Result[I] = py::make_tuple(Decode(A.AttrName(I)), Decode(A.AttrValue(I)));
                return Result;
            },
            "The attributes as a tuple of (name, value) pairs, in document order.")
        .def(
            "get",
            [](const TTag& T, const std::string& Name, py::object Default) -> py::object {
                if (const auto V = T.Access().Get(Name))
                    return Decode(*V);
                return Default;
            },
            "name"_a, "default"_a = py::none(),
            "The value of the first attribute called name (case ignored), or default.")
        .def(
            "has",
            [](const TTag& T, const std::string& Name) { return T.Access().Get(Name).has_value(); },
            "name"_a, "Whether the tag has an attribute called name (case ignored).")
        .def(
            "__contains__",
            [](const TTag& T, const std::string& Name) { return T.Access().Get(Name).has_value(); })
        .def("__getitem__",
             [](const TTag& T, const std::string& Name) {
                 if (const auto V = T.Access().Get(Name))
                     return Decode(*V);
                 throw py::key_error(Name);
             })
        .def(
            "__setitem__",
            [](const TTag& T, py::handle Name, py::handle Value) {
                TTagAccess& A = T.Access();
                const std::string N = AttrNameOf(Name);
                if (Value.is_none())
                    return A.Set(N, std::nullopt);
                py::object Owner;
                A.Set(N, BytesOf(Value, Owner, "an attribute value"));
            },
            "Sets the first attribute called name, or adds it after the others; the value is\n"
            "quoted so that it stays one value. None writes the name alone.")
        .def(
            "__delitem__",
            [](const TTag& T, const std::string& Name) {
                if (!T.Access().Remove(Name))
                    throw py::key_error(Name);
            },
            "Removes every attribute called name; KeyError when there is none.")
        .def(
            "before",
            [](const TTag& T, py::handle Content, bool HTML) {
                py::object Owner;
                T.Access().Before(BytesOf(Content, Owner, "content"), KindOf(HTML));
            },
            "content"_a, "html"_a = false,
            "Writes content before the tag: as text (& < > \" ' escaped) or, with html=True, as "
            "is.")
        .def(
            "after",
            [](const TTag& T, py::handle Content, bool HTML) {
                py::object Owner;
                T.Access().After(BytesOf(Content, Owner, "content"), KindOf(HTML));
            },
            "content"_a, "html"_a = false, "Writes content after the tag, as before() does.")
        .def(
            "replace",
            [](const TTag& T, py::handle Content, bool HTML) {
                py::object Owner;
                T.Access().Replace(BytesOf(Content, Owner, "content"), KindOf(HTML));
            },
            "content"_a, "html"_a = false, "Writes content instead of the tag, as before() does.")
        .def(
            "remove", [](const TTag& T) { T.Access().RemoveTag(); },
            "Drops the tag itself (what stands between it and its end tag stays).")
        .def("__repr__", [](const TTag& T) -> std::string {
            if (!T.Valid())
                return "<Tag, stale: its on_tag call has returned>";
            const TTagAccess& A = T.Access();
            std::string R = "<Tag ";
            if (A.IsEnd())
                R += '/';
            R += std::string(py::str(Decode(A.Name())));
            for (std::size_t I = 0; I < A.Count(); ++I)
                R += " " + std::string(py::str(Decode(A.AttrName(I)))) + "=" +
                     std::string(py::repr(Decode(A.AttrValue(I))));
            return R + ">";
        });

    py::class_<TSelector>(m, "Selector", R"(A CSS compound selector matched against one tag.)")
        .def(py::init([](const std::string&) -> TSelector {
                 throw TNotSupported{
                     "Selector needs the library's TSelector, which this build of quillkit does "
                     "not have"};
             }),
             "selector"_a);

    m.def(
        "rewrite", &Rewrite, "html"_a, "on_tag"_a = py::none(), py::kw_only(), "syntax"_a = "html",
        "keep_source"_a = true, "max_line_length"_a = DefaultLimit,
        "max_tag_length"_a = DefaultLimit, "on_comment"_a = py::none(),
        R"(rewrite(html, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, on_comment=None)

Rewrites an HTML document in one pass and returns it: str for a str, bytes for bytes
(or any other bytes-like object). on_tag(tag) is called for every start and end tag in
document order, with a Tag that it may read and edit; what it raises ends the pass and
reaches the caller unchanged. Text, comments and raw text (script, style...) are copied
byte for byte.

syntax: "html" reads tags as a browser's tokenizer does; "simple" by the library's own
rule. keep_source: write every tag the handler did not change as its source bytes, and
only the changed bytes of the others; False writes every tag anew in the normalised
form (names in lower case, "<img src=a alt>"; an empty value as the name alone).
max_line_length: the longest line (its line feed counted) accepted; max_tag_length: the
longest tag (0: no limit). A longer one raises ParseError naming its line. on_comment:
not yet supported (NotImplementedError unless None).

The pass runs without the interpreter lock between calls of on_tag, so threads that
rewrite different documents run in parallel.)");
    m.def(
        "rewrite_file", &RewriteFile, "src"_a, "dst"_a, "on_tag"_a = py::none(), py::kw_only(),
        "syntax"_a = "html", "keep_source"_a = true, "max_line_length"_a = DefaultLimit,
        "max_tag_length"_a = DefaultLimit, "on_comment"_a = py::none(),
        R"(rewrite_file(src, dst, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, on_comment=None)

Rewrites the file src into dst (paths: str, bytes or os.PathLike) as rewrite() does,
streaming: neither file is held in memory whole. The result is written to a temporary
file beside dst that replaces dst (keeping its mode) only when the pass succeeded, so
dst may be src itself, and a failed pass leaves dst as it was. Raises OSError (its
subclass for the system's error, naming the file) when a file cannot be opened, read or
written.)");
    m.def(
        "rewrite_stream", &RewriteStream, "infile"_a, "outfile"_a, "on_tag"_a = py::none(),
        py::kw_only(), "syntax"_a = "html", "keep_source"_a = true,
        "max_line_length"_a = DefaultLimit, "max_tag_length"_a = DefaultLimit,
        "on_comment"_a = py::none(),
        R"(rewrite_stream(infile, outfile, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, on_comment=None)

Rewrites from the file object infile (its read() is called) to the file object outfile
(its write()), as rewrite() does, in blocks of 64 KiB: memory stays small whatever the
size of the document. Either may be binary or text (text is encoded and decoded as
UTF-8, bytes that are not UTF-8 as lone surrogates). Neither file is closed or
flushed. After a failure outfile holds the start of the document.)");
    m.def("values", &Values, "html"_a, "tag"_a, "param"_a, py::kw_only(), "syntax"_a = "html",
          "max_line_length"_a = DefaultLimit, "max_tag_length"_a = DefaultLimit,
          "values(html, tag, param, *, syntax=\"html\", max_line_length=16 << 20, "
          "max_tag_length=16 << 20)\n\nThe raw values of every tag.param as a list of bytes "
          "(quillkit.values() wraps it).");
}
