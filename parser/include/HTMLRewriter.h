// Unit HTMLParser: THTMLRewriter, the pass of a THTMLParser fed with its input in pieces.
//
// A program that gets its page in chunks (a transfer's write callback, an event loop, a proxy)
// calls Write(Chunk) for each and End() after the last; the rewritten document goes to a sink (a
// callback, a std::ostream or a vcl::TStream) as the pass produces it. The output is exactly
// ParseString's of the concatenated chunks, whatever the splits: a tag, a comment or the end of a
// raw text cut between two chunks is read as one.
//
// How: the pass pulls its input (the tokenizer's refill asks for more until its buffer is full),
// so it runs unchanged on a thread of the rewriter's own, handed off so that exactly one side runs
// at a time: Write gives the pass its chunk and waits until the pass has taken it all and asks for
// more; End lets it run to the end. A Write that cannot fill what the pass asked for only copies
// the bytes into the pass's buffer, so small chunks cost no hand-off; one Write costs at most one.
// A thread rather than a fiber of the caller's thread: it needs nothing of a sanitizer or
// debugger (no stack switching for ASan, TSan or valgrind to be told of), it has a whole stack
// for the handler, and a Python handler takes the interpreter lock as any thread does, where a
// foreign stack breaks the stack bounds that newer interpreters check. The price: the handler and
// the sink run on that thread (see below), and a hand-off costs a few microseconds.
#pragma once

#include "HTMLParser.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace HTMLParser {

// One pass of a THTMLParser over input given in pieces. The parser's settings and handlers are
// read when the pass starts, at the first Write or End, as for any pass; the parser must outlive
// the rewriter. Memory stays bounded as ParseStream(Input, Output)'s: the tokenizer's buffer, the
// largest tag and one 64 KiB block of output; no chunk is kept beyond the Write that gave it.
//
// Threads: the pass, and with it OnTag, OnHTMLTag and the sink, runs on a thread that the
// rewriter starts and ends, never at the same time as the caller, whose Write or End waits
// meanwhile. So a handler needs no lock for what only it and the caller share, but it sees that
// thread's thread-local state, and it must not wait for a lock that the caller holds during Write
// or End. A handler or sink must not call Write, End or the destructor of its own rewriter.
//
// Errors: whatever the pass raises (EParserError, the sink's or the handler's exception,
// std::bad_alloc) reaches the caller of the Write or End during which it happened, unchanged,
// after the sink has been given what the pass produced before it (unless the sink is what
// failed). The rewriter is then finished: a later Write or End raises vcl::Exception saying so,
// as one after End does.
class THTMLRewriter {
public:
    // The sink's piece of output: valid during the call only.
    using TSink = std::function<void(std::string_view Output)>;

    // Output to a callback, called with the output in order as it is produced, in pieces of up to
    // 64 KiB (and whatever the pass holds each time it waits for more input).
    THTMLRewriter(THTMLParser& Parser, TSink Sink);
    // Output to a stream, written from its position on; neither flushed nor closed. A write that
    // fails (the stream's badbit or failbit set) raises vcl::EWriteError.
    THTMLRewriter(THTMLParser& Parser, std::ostream& Output);
    THTMLRewriter(THTMLParser& Parser, vcl::TStream& Output);
    // Mid-document, ends the pass where it waits (the handler is not called again, nor the sink)
    // and the thread with it; raises nothing.
    ~THTMLRewriter();
    THTMLRewriter(const THTMLRewriter&) = delete;
    THTMLRewriter& operator=(const THTMLRewriter&) = delete;

    // The next piece of the document (it may be empty); the pass has processed all it could of the
    // input so far when this returns, and what it produced has reached the sink. Chunk is read
    // during the call only. Raises vcl::Exception "THTMLRewriter: Write after End" (or "after the
    // pass failed") when the rewriter is finished.
    void Write(std::string_view Chunk);
    // The end of the document: the pass runs to its end, the last output reaches the sink and the
    // thread ends. Raises as Write does.
    void End();
    // True once End returned or the pass failed.
    bool Finished() const noexcept;

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace HTMLParser
