// quillkit._quillkit: the library's pass for Python. A thin shell: the settings are read from
// keyword arguments, the pass gives up the interpreter lock (TLock), the handler is called with it
// and a Tag over the tag's event (Tag.h, TagAccess.h). Errors become Python exceptions here, in
// one place.
#include "HTMLParser.h"
#include "HTMLRewriter.h"
#include "QuillkitVersion.h"
#include "Selector.h"
#include "Streams.h"
#include "Tag.h"
#include "TagAccess.h"
#include "Text.h"

#include "vcl/SysUtils.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace py = pybind11;
using namespace py::literals;

namespace quillkit_python {

namespace {

constexpr std::int32_t DefaultLimit = 16 << 20;

// quillkit.Tag, made when the module loads (and held by it).
PyObject* TagType = nullptr;

// quillkit.ParseError and quillkit.SelectorError, made when the module loads.
PyObject* ParseErrorType = nullptr;
PyObject* SelectorErrorType = nullptr;

// A path (str, bytes or os.PathLike) as the bytes the system takes.
std::string PathOf(py::handle Path) {
    const py::object Encoded = py::module_::import("os").attr("fsencode")(Path);
    return Encoded.cast<std::string>();
}

// ---- Selector ---------------------------------------------------------------------------------

// The core of quillkit.Selector (quillkit/__init__.py): the library's TSelector.
class TPySelector {
public:
    explicit TPySelector(const std::string& Text) : FSelector(Text) {}
    bool Matches(py::handle Tag) const {
        return FSelector.Matches(AccessOfTag(TagType, Tag).Tag());
    }
    const std::string& Text() const noexcept { return FSelector.Text(); }
    const HTMLParser::TSelector& Selector() const noexcept { return FSelector; }

private:
    HTMLParser::TSelector FSelector;
};

// ---- Settings ---------------------------------------------------------------------------------

struct TSettings {
    HTMLParser::TTagSyntax Syntax = HTMLParser::tsHTML;
    std::int32_t MaxLineLength = DefaultLimit;
    std::int32_t MaxTagLength = DefaultLimit;
    bool KeepSource = true;
    bool Scripting = true;
    // The tags the handler is called for; every tag when empty.
    std::optional<HTMLParser::TSelector> Where;
};

std::int32_t Limit(long long Value, const char* Name, bool ZeroAllowed) {
    if (Value < (ZeroAllowed ? 0 : 1) || Value > INT32_MAX)
        throw py::value_error(std::string(Name) + " must be " +
                              (ZeroAllowed ? "from 0 (no limit)" : "from 1") + " to " +
                              std::to_string(INT32_MAX) + ", not " + std::to_string(Value));
    return static_cast<std::int32_t>(Value);
}

TSettings ReadSettings(const std::string& Syntax, long long MaxLineLength, long long MaxTagLength,
                       bool Scripting) {
    TSettings S;
    S.Scripting = Scripting;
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

// where=: a selector's text or a quillkit.Selector.
HTMLParser::TSelector SelectorOf(py::handle Where) {
    if (PyUnicode_Check(Where.ptr()))
        return HTMLParser::TSelector(Where.cast<std::string>());
    if (py::hasattr(Where, "_core") && py::isinstance<TPySelector>(Where.attr("_core")))
        return Where.attr("_core").cast<const TPySelector&>().Selector();
    throw py::type_error(std::string("where must be a selector (str or quillkit.Selector), not ") +
                         TypeName(Where));
}

// The settings of a pass that writes its output.
TSettings ReadRewriteSettings(const std::string& Syntax, bool KeepSource, long long MaxLineLength,
                              long long MaxTagLength, bool Scripting, const py::object& OnTag,
                              const py::object& OnComment, const py::object& Where) {
    TSettings S = ReadSettings(Syntax, MaxLineLength, MaxTagLength, Scripting);
    S.KeepSource = KeepSource;
    CheckHandlers(OnTag, OnComment);
    if (!Where.is_none()) {
        if (OnTag.is_none())
            throw py::value_error("where chooses the tags on_tag is called for: give on_tag too");
        S.Where.emplace(SelectorOf(Where));
    }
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
    Parser.SetScripting(S.Scripting);
}

// ---- Handler ------------------------------------------------------------------------------

// The interpreter lock during a pass. The pass gives it up at its start and takes it back for each
// call of the handler; after a call it keeps it, and gives it up again when it next reads its
// input having held it for a slice of time (or when it ends). So the calls of many tags share
// one taking of the lock, and the pass runs without it wherever it reads after a slice, and for
// the whole pass when there is no handler.
// NOTE: handing the lock back after every call costs two switches of the lock per tag, and with
// several threads each switch wakes another thread: on four threads a handler that did nothing
// ran at a seventh of one thread's speed. Slices of 200 us, well below the interpreter's own 5 ms
// between switches, make the switches rare while no thread waits long.
class TLock {
public:
    static constexpr std::chrono::microseconds Slice{200};

    TLock() : FSaved(PyEval_SaveThread()) {}
    ~TLock() { Take(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    void Take() noexcept {
        if (!FSaved)
            return;
        PyEval_RestoreThread(std::exchange(FSaved, nullptr));
        FTaken = std::chrono::steady_clock::now();
    }
    // Gives the lock up if it has been held for a slice.
    void Yield() noexcept {
        if (!FSaved && std::chrono::steady_clock::now() - FTaken >= Slice)
            FSaved = PyEval_SaveThread();
    }
    void Release() noexcept {
        if (!FSaved)
            FSaved = PyEval_SaveThread();
    }

private:
    PyThreadState* FSaved;
    std::chrono::steady_clock::time_point FTaken;
};

// The input of a pass, which offers the lock up before each read.
class TReleasingInput : public vcl::TStream {
public:
    TReleasingInput(vcl::TStream& Inner, TLock& Lock) noexcept : FInner(Inner), FLock(Lock) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        FLock.Yield();
        return FInner.Read(Buffer, Count);
    }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        return FInner.Write(Buffer, Count);
    }
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override {
        return FInner.Seek(Offset, Origin);
    }

private:
    vcl::TStream& FInner;
    TLock& FLock;
};

// The interpreter lock for one call on a thread that Python did not start (a Rewriter's pass).
// The thread's state is made by its first call (PyGILState_Ensure) and kept between calls, and
// let go when the thread ends: then the rewriter's caller waits for it without the lock.
// NOTE: a state made and dropped per call, as PyGILState_Ensure and PyGILState_Release alone do,
// cost about 9 us per tag, thirty times the call of a handler that counts tags.
class TForeignLock {
public:
    TForeignLock() noexcept {
        TThreadState& State = ThisThread();
        if (State.Saved)
            PyEval_RestoreThread(std::exchange(State.Saved, nullptr));
        else
            State.Gil = PyGILState_Ensure();
    }
    ~TForeignLock() { ThisThread().Saved = PyEval_SaveThread(); }
    TForeignLock(const TForeignLock&) = delete;
    TForeignLock& operator=(const TForeignLock&) = delete;

private:
    struct TThreadState {
        PyGILState_STATE Gil{};
        PyThreadState* Saved = nullptr;
        ~TThreadState() {
            // An interpreter that is shutting down ends a thread that asks for the lock: the
            // state is left to its own clearing.
            if (!Saved || Finalizing())
                return;
            PyEval_RestoreThread(Saved);
            PyGILState_Release(Gil);
        }
    };
    static TThreadState& ThisThread() noexcept {
        thread_local TThreadState State;
        return State;
    }
    static bool Finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
        return Py_IsFinalizing();
#else
        return _Py_IsFinalizing();
#endif
    }
};

// Calls the Python handler for each tag, with the lock, and a Tag over the tag's event. One Tag
// object serves the tags of a pass unless the handler keeps it (then the next tag gets a new one,
// and the kept one stays stale). Without a TLock (a Rewriter's pass, on a thread of its own) each
// call takes the lock as a foreign thread.
class THandler {
public:
    THandler(py::object Function, const std::optional<HTMLParser::TSelector>& Where)
        : FFunction(std::move(Function)), FWhere(Where) {}

    void Call(HTMLParser::THTMLTag& Tag) {
        // NOTE: a tag the selector leaves out costs no Python at all, not even the lock.
        if (FWhere && !FWhere->Matches(Tag))
            return;
        std::optional<TForeignLock> Foreign;
        if (FLock)
            FLock->Take();
        else
            Foreign.emplace();
        TTagAccess Access(Tag);
        if (!FTag || Py_REFCNT(FTag.ptr()) > 1)
            FTag = NewTag(TagType);
        BindTag(FTag, &Access);
        struct TUnbind {
            py::handle Tag;
            ~TUnbind() { BindTag(Tag, nullptr); }
        } Unbind{FTag};
        PyObject* Result = PyObject_CallOneArg(FFunction.ptr(), FTag.ptr());
        if (!Result)
            throw py::error_already_set();
        Py_DECREF(Result);
    }
    void SetLock(TLock* Lock) noexcept { FLock = Lock; }

private:
    py::object FFunction;
    const std::optional<HTMLParser::TSelector>& FWhere;
    py::object FTag;
    TLock* FLock = nullptr;
};

// One pass of the binding: the settings and the handler (if any); Run(Parser, Input) runs the
// pass over Input, which it makes with the TLock given (the lock is given up meanwhile).
template <class TRun> void RunPass(const TSettings& S, const py::object& OnTag, TRun Run) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, S);
    std::optional<THandler> Handler;
    if (!OnTag.is_none()) {
        Handler.emplace(OnTag, S.Where);
        Parser.SetOnTag(
            [&Handler](vcl::TObject*, HTMLParser::THTMLTag& Tag) { Handler->Call(Tag); });
    }
    TLock Lock;
    if (Handler)
        Handler->SetLock(&Lock);
    Run(Parser, Lock);
}

// ---- Entry points -----------------------------------------------------------------------------

py::object Rewrite(py::handle HTML, py::object OnTag, const std::string& Syntax, bool KeepSource,
                   long long MaxLineLength, long long MaxTagLength, bool Scripting,
                   py::object OnComment, py::object Where) {
    const TSettings S = ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength,
                                            Scripting, OnTag, OnComment, Where);
    const bool Text = PyUnicode_Check(HTML.ptr());
    py::object Owner;
    const std::string_view In = BytesOf(HTML, Owner, "html");
    std::string Out;
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser, TLock& Lock) {
        // NOTE: about as long as the input: room for that and an eighth more spares the copies
        // of a string that doubles its way up.
        Out.reserve(In.size() + In.size() / 8);
        TViewInput View(In);
        TReleasingInput Input(View, Lock);
        TStringOutput Output(Out);
        Parser.ParseStream(Input, Output);
    });
    if (Text)
        return Decode(Out);
    return py::bytes(Out);
}

void RewriteFile(py::handle Src, py::handle Dst, py::object OnTag, const std::string& Syntax,
                 bool KeepSource, long long MaxLineLength, long long MaxTagLength, bool Scripting,
                 py::object OnComment, py::object Where) {
    const TSettings S = ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength,
                                            Scripting, OnTag, OnComment, Where);
    const std::string SrcName = PathOf(Src);
    const std::string DstName = PathOf(Dst);
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser, TLock& Lock) {
        TInputFile File(SrcName);
        TReleasingInput Input(File.Stream(), Lock);
        TReplaceFile Output(DstName);
        Parser.ParseStream(Input, Output.Stream());
        Lock.Release();
        Output.Commit();
    });
}

void RewriteStream(py::object InFile, py::object OutFile, py::object OnTag,
                   const std::string& Syntax, bool KeepSource, long long MaxLineLength,
                   long long MaxTagLength, bool Scripting, py::object OnComment, py::object Where) {
    const TSettings S = ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength,
                                            Scripting, OnTag, OnComment, Where);
    TPyInput Input(InFile);
    TPyOutput Output(OutFile);
    RunPass(S, OnTag, [&](HTMLParser::THTMLParser& Parser, TLock& Lock) {
        TReleasingInput Releasing(Input, Lock);
        Parser.ParseStream(Releasing, Output);
        Output.Finish();
    });
}

// quillkit.Rewriter: the pass fed in chunks (THTMLRewriter). The pass and the handler run on the
// rewriter's thread while feed() or close() waits without the lock; the handler takes the lock
// there as any thread does. The output of each call is gathered in FOut and handed out by it.
class TPyRewriter {
public:
    TPyRewriter(py::object OnTag, const std::string& Syntax, bool KeepSource,
                long long MaxLineLength, long long MaxTagLength, bool Scripting,
                py::object OnComment, py::object Where)
        : FSettings(ReadRewriteSettings(Syntax, KeepSource, MaxLineLength, MaxTagLength, Scripting,
                                        OnTag, OnComment, Where)) {
        Configure(FParser, FSettings);
        if (!OnTag.is_none()) {
            FHandler.emplace(std::move(OnTag), FSettings.Where);
            FParser.SetOnTag(
                [this](vcl::TObject*, HTMLParser::THTMLTag& Tag) { FHandler->Call(Tag); });
        }
        FRewriter = std::make_unique<HTMLParser::THTMLRewriter>(
            FParser, [this](std::string_view Piece) { FOut.append(Piece); });
    }
    TPyRewriter(const TPyRewriter&) = delete;
    TPyRewriter& operator=(const TPyRewriter&) = delete;
    // Mid-document the pass's thread is ended, which waits for it: without the lock, which its
    // last handler call may still be giving back.
    ~TPyRewriter() {
        py::gil_scoped_release Release;
        FRewriter.reset();
    }

    py::object Feed(py::handle Data) {
        Check("feed");
        const TMode Mode = PyUnicode_Check(Data.ptr()) ? mText : mBytes;
        if (FMode != mNone && Mode != FMode)
            throw py::type_error(std::string("feed() takes ") + (FMode == mText ? "str" : "bytes") +
                                 " after " + (FMode == mText ? "str" : "bytes") + ", not " +
                                 TypeName(Data));
        py::object Owner;
        const std::string_view In = BytesOf(Data, Owner, "data");
        FMode = Mode;
        // NOTE: the pass runs on a thread of its own, where no signal handler runs, while this
        // one waits without the lock: fed in slices, with a look for signals after each, so that
        // Ctrl-C stops a large piece soon. A signal that stopped the feed ends the rewriter as a
        // failure does (its output is gone; going on would leave a hole in the document).
        for (std::size_t At = 0;;) {
            const std::string_view Slice = In.substr(At, FeedSlice);
            Run([this, Slice] { FRewriter->Write(Slice); });
            At += Slice.size();
            if (PyErr_CheckSignals() != 0) {
                FFailed = true;
                FOut.clear();
                throw py::error_already_set();
            }
            if (At >= In.size())
                break;
        }
        return Take(false);
    }

    py::object Close() {
        Check("close");
        Run([this] { FRewriter->End(); });
        FClosed = true;
        return Take(true);
    }

private:
    enum TMode { mNone, mText, mBytes };
    // The most of one feed() that the pass is given between two looks for signals.
    static constexpr std::size_t FeedSlice = 256 << 10;

    void Check(const char* What) const {
        if (FBusy)
            throw std::runtime_error(std::string(What) +
                                     "() called while the rewriter runs (by its handler, or in "
                                     "another thread)");
        if (FClosed)
            throw py::value_error(std::string(What) + "() after close()");
        if (FFailed)
            throw py::value_error(std::string(What) + "() after the rewrite failed");
    }

    template <class TCall> void Run(TCall Call) {
        FBusy = true;
        struct TIdle {
            bool& Busy;
            ~TIdle() { Busy = false; }
        } Idle{FBusy};
        try {
            py::gil_scoped_release Release;
            Call();
        } catch (...) {
            FFailed = true;
            FOut.clear();
            throw;
        }
    }

    // What the pass wrote since the last call, as the input came: a str ends before a character
    // cut by the end of what is ready (it comes with the next call).
    py::object Take(bool Final) {
        std::string Out = std::move(FOut);
        FOut.clear();
        if (FMode == mBytes)
            return py::bytes(Out);
        if (FMode == mNone)
            return py::str();
        if (!FDecoder)
            FDecoder = py::module_::import("codecs").attr("getincrementaldecoder")("utf-8")(
                "surrogateescape");
        return FDecoder.attr("decode")(py::bytes(Out), Final);
    }

    TSettings FSettings;
    HTMLParser::THTMLParser FParser;
    std::optional<THandler> FHandler;
    std::string FOut;
    py::object FDecoder;
    TMode FMode = mNone;
    bool FBusy = false;
    bool FClosed = false;
    bool FFailed = false;
    // Last: destroyed first, ending the pass that uses the members above.
    std::unique_ptr<HTMLParser::THTMLRewriter> FRewriter;
};

// The raw values of every TAG.PARAM ("*" for any tag; ASCII case ignored), in document order.
py::list Values(py::handle HTML, const std::string& Tag, const std::string& Param, bool Decode,
                const std::string& Syntax, long long MaxLineLength, long long MaxTagLength,
                bool Scripting) {
    // NOTE: the output is dropped, so no tag needs to be written anew.
    const TSettings S = ReadSettings(Syntax, MaxLineLength, MaxTagLength, Scripting);
    py::object Owner;
    const std::string_view In = BytesOf(HTML, Owner, "html");
    std::vector<std::string> Found;
    {
        HTMLParser::THTMLParser Parser;
        Configure(Parser, S);
        Parser.SetOnTag([&](vcl::TObject*, HTMLParser::THTMLTag& T) {
            if (Tag != "*" && vcl::CompareText(T.Name(), Tag) != 0)
                return;
            // NOTE: a "/" item (<br/>, <a x=1 / y=2>) is no attribute, whatever its name.
            for (int I = 0; I < T.Count(); ++I)
                if (vcl::CompareText(T.ParamName(I), Param) == 0 &&
                    !(T.ParamName(I) == "/" && T.ParamValue(I).empty()))
                    Found.push_back(Decode ? T.DecodedValue(I) : std::string(T.ParamValue(I)));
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
    } catch (const HTMLParser::ESelectorError& E) {
        // what(): the message with its control bytes written as escapes, as the tool shows it.
        py::object Error = py::handle(SelectorErrorType)(E.what());
        Error.attr("position") = E.Position();
        PyErr_SetObject(SelectorErrorType, Error.ptr());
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
    NoteMainThread();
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
    SelectorErrorType = PyErr_NewExceptionWithDoc(
        "quillkit.SelectorError",
        "A selector that cannot be made: its text does not parse, or it asks for what one tag\n"
        "cannot tell (a combinator, a pseudo-class that needs the tree). The message quotes the\n"
        "selector; .position is where the fault lies, counted in bytes from 1.",
        PyExc_ValueError, nullptr);
    if (!SelectorErrorType)
        throw py::error_already_set();
    m.attr("SelectorError") = py::handle(SelectorErrorType);
    py::register_exception_translator(&Translate);

    TagType = MakeTagType().release().ptr();
    m.attr("Tag") = py::handle(TagType);

    py::class_<TPySelector>(m, "_Selector")
        .def(py::init<const std::string&>(), "text"_a)
        .def("matches", &TPySelector::Matches, "tag"_a)
        .def_property_readonly("text", &TPySelector::Text);

    m.def(
        "rewrite", &Rewrite, "html"_a, "on_tag"_a = py::none(), py::kw_only(), "syntax"_a = "html",
        "keep_source"_a = true, "max_line_length"_a = DefaultLimit,
        "max_tag_length"_a = DefaultLimit, "scripting"_a = true, "on_comment"_a = py::none(),
        "where"_a = py::none(),
        R"(rewrite(html, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, scripting=True, on_comment=None, where=None)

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
longest tag (0: no limit). A longer one raises ParseError naming its line. scripting:
read <noscript> as a browser with scripts on does (its content is text); False reads it
as markup, as browsers with scripts off and crawlers do (not to clean a page for a
browser that runs scripts: the two read such a page differently). where: a
selector (its text or a Selector) choosing the tags on_tag is called for; the others
cost no Python at all. on_comment:
not yet supported (NotImplementedError unless None).

The pass gives up the interpreter lock while it runs (with on_tag, at its reads of the
input after each 200 us slice), so threads that rewrite different documents run their
passes at once.)");
    m.def(
        "rewrite_file", &RewriteFile, "src"_a, "dst"_a, "on_tag"_a = py::none(), py::kw_only(),
        "syntax"_a = "html", "keep_source"_a = true, "max_line_length"_a = DefaultLimit,
        "max_tag_length"_a = DefaultLimit, "scripting"_a = true, "on_comment"_a = py::none(),
        "where"_a = py::none(),
        R"(rewrite_file(src, dst, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, scripting=True, on_comment=None, where=None)

Rewrites the file src into dst (paths: str, bytes or os.PathLike) as rewrite() does,
streaming: neither file is held in memory whole. The result is written to a temporary
file beside dst that replaces dst (keeping its mode) only when the pass succeeded, so
dst may be src itself, and a failed pass leaves dst as it was. Raises OSError (its
subclass for the system's error, naming the file) when a file cannot be opened, read or
written.)");
    m.def(
        "rewrite_stream", &RewriteStream, "infile"_a, "outfile"_a, "on_tag"_a = py::none(),
        py::kw_only(), "syntax"_a = "html", "keep_source"_a = true,
        "max_line_length"_a = DefaultLimit, "max_tag_length"_a = DefaultLimit, "scripting"_a = true,
        "on_comment"_a = py::none(), "where"_a = py::none(),
        R"(rewrite_stream(infile, outfile, on_tag=None, *, syntax="html", keep_source=True, max_line_length=16 << 20, max_tag_length=16 << 20, scripting=True, on_comment=None, where=None)

Rewrites from the file object infile (its read() is called) to the file object outfile
(its write()), as rewrite() does, in blocks of 64 KiB: memory stays small whatever the
size of the document. Either may be binary or text (text is encoded and decoded as
UTF-8, bytes that are not UTF-8 as lone surrogates). Neither file is closed or
flushed. After a failure outfile holds the start of the document. A non-blocking raw
file is waited for (one without fileno() raises BlockingIOError).)");
    // The core of quillkit.Rewriter (quillkit/__init__.py, which documents it).
    py::class_<TPyRewriter>(m, "_Rewriter")
        .def(py::init<py::object, const std::string&, bool, long long, long long, bool, py::object,
                      py::object>(),
             "on_tag"_a = py::none(), py::kw_only(), "syntax"_a = "html", "keep_source"_a = true,
             "max_line_length"_a = DefaultLimit, "max_tag_length"_a = DefaultLimit,
             "scripting"_a = true, "on_comment"_a = py::none(), "where"_a = py::none())
        .def("feed", &TPyRewriter::Feed, "data"_a)
        .def("close", &TPyRewriter::Close);
    m.def("values", &Values, "html"_a, "tag"_a, "param"_a, py::kw_only(), "decode"_a = false,
          "syntax"_a = "html", "max_line_length"_a = DefaultLimit,
          "max_tag_length"_a = DefaultLimit, "scripting"_a = true,
          "values(html, tag, param, *, decode=False, syntax=\"html\", max_line_length=16 << 20, "
          "max_tag_length=16 << 20, scripting=True)\n\nThe values of every tag.param as a list "
          "of bytes, raw or read as a browser reads them (quillkit.values() wraps it).");
}
