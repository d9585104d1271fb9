// The one runner of the table tests, and its one list of the ways a pass can run: the tag syntax,
// KeepSource, the events a parser fires, and how the input is read. A case runs in every
// way unless it names the ones it applies to (a case whose answer holds under tsHTML alone says
// so), so which runs a case gets is decided by the case, not by a runner of its own.
#pragma once

#include "HTMLParser.h"
#include "HTMLTag.h"
#include "TestStreams.h"
#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace quillkit::test {

// The events a parser fires: neither, one of them, or both (OnTag first, then OnHTMLTag with the
// items as OnTag left them).
enum class TEvent : unsigned { None, OnHTMLTag, OnTag, Both };

// How the pass reads its input: ParseString over the string; ParseStream returning a string,
// over a stream that gives everything asked for; ParseStream into an output stream, over a stream
// that gives one byte per read (every token then straddles a read); or ParseStream returning a
// string, over reads of uneven sizes that end just before, at and just after a buffer's end.
enum class TReads : unsigned { String, Stream, OneByte, Uneven };

// One way of running a pass.
struct TWay {
    HTMLParser::TTagSyntax Syntax = HTMLParser::tsSimple;
    bool KeepSource = false;
    TEvent Event = TEvent::None;
    TReads Reads = TReads::String;

    bool FiresOnHTMLTag() const { return Event == TEvent::OnHTMLTag || Event == TEvent::Both; }
    bool FiresOnTag() const { return Event == TEvent::OnTag || Event == TEvent::Both; }

    std::string Name() const {
        static const char* const Events[] = {"no handler", "OnHTMLTag", "OnTag",
                                             "OnTag and OnHTMLTag"};
        static const char* const ReadNames[] = {"ParseString", "ParseStream", "one-byte reads",
                                                "uneven reads"};
        return std::string(Syntax == HTMLParser::tsHTML ? "tsHTML" : "tsSimple") +
               (KeepSource ? ", KeepSource, " : ", rebuilt, ") +
               Events[static_cast<unsigned>(Event)] + ", " +
               ReadNames[static_cast<unsigned>(Reads)];
    }

    // Sets Parser's syntax and KeepSource, and the handlers of the events this way fires: the one
    // given, or one that changes nothing when none is given. An event the way does not fire gets
    // no handler.
    void Prepare(HTMLParser::THTMLParser& Parser, HTMLParser::THTMLTagEvent OnHTMLTag = {},
                 HTMLParser::TTagEvent OnTag = {}) const {
        Parser.SetTagSyntax(Syntax);
        Parser.SetKeepSource(KeepSource);
        if (FiresOnHTMLTag() && !OnHTMLTag)
            OnHTMLTag = [](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) {};
        if (FiresOnTag() && !OnTag)
            OnTag = [](vcl::TObject*, HTMLParser::THTMLTag&) {};
        Parser.SetOnHTMLTag(FiresOnHTMLTag() ? std::move(OnHTMLTag) : nullptr);
        Parser.SetOnTag(FiresOnTag() ? std::move(OnTag) : nullptr);
    }

    // The sizes of the reads of the input stream, as TChunkedStream takes them; none for
    // ParseString.
    std::vector<std::int32_t> ReadSizes() const {
        switch (Reads) {
        case TReads::String:
            return {};
        case TReads::Stream:
            return {std::numeric_limits<std::int32_t>::max()};
        case TReads::OneByte:
            return {1};
        case TReads::Uneven:
            break;
        }
        return {7, 4096, 1, 300, 4095, 2};
    }

    // Runs Parser over Input, read this way, and returns the output. LeftAt, when given, gets
    // where the input stream stands after the pass (the string's size for ParseString).
    std::string Parse(HTMLParser::THTMLParser& Parser, const std::string& Input,
                      std::int64_t* LeftAt = nullptr) const {
        if (LeftAt)
            *LeftAt = static_cast<std::int64_t>(Input.size());
        if (Reads == TReads::String)
            return Parser.ParseString(Input);
        TChunkedStream In(Input, ReadSizes());
        std::string Out;
        if (Reads == TReads::OneByte) {
            vcl::TStringStream Written;
            Parser.ParseStream(In, Written);
            Out = Written.DataString();
        } else {
            Out = Parser.ParseStream(In);
        }
        if (LeftAt)
            *LeftAt = In.Pos();
        return Out;
    }
};

// The one list: every syntax, KeepSource off and on, every set of events, every way of reading.
inline const std::vector<TWay>& EveryWay() {
    static const std::vector<TWay> Ways = [] {
        std::vector<TWay> All;
        for (const auto Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML})
            for (const bool Keep : {false, true})
                for (const TEvent Event :
                     {TEvent::None, TEvent::OnHTMLTag, TEvent::OnTag, TEvent::Both})
                    for (const TReads Reads :
                         {TReads::String, TReads::Stream, TReads::OneByte, TReads::Uneven})
                        All.push_back({Syntax, Keep, Event, Reads});
        return All;
    }();
    return Ways;
}

// The ways a case applies to: all of them, unless it names the syntax, the KeepSource setting,
// the events or the reads its answer holds under.
class TWays {
public:
    TWays& Syntax(HTMLParser::TTagSyntax Only) {
        FSyntaxes = Bit(static_cast<unsigned>(Only));
        return *this;
    }
    TWays& KeepSource(bool Only) {
        FKeeps = Bit(Only ? 1 : 0);
        return *this;
    }
    TWays& Events(std::initializer_list<TEvent> Only) {
        FEvents = 0;
        for (const TEvent E : Only)
            FEvents |= Bit(static_cast<unsigned>(E));
        return *this;
    }
    TWays& Reads(std::initializer_list<TReads> Only) {
        FReads = 0;
        for (const TReads R : Only)
            FReads |= Bit(static_cast<unsigned>(R));
        return *this;
    }

    bool Has(const TWay& Way) const {
        return (FSyntaxes & Bit(static_cast<unsigned>(Way.Syntax))) &&
               (FKeeps & Bit(Way.KeepSource ? 1 : 0)) &&
               (FEvents & Bit(static_cast<unsigned>(Way.Event))) &&
               (FReads & Bit(static_cast<unsigned>(Way.Reads)));
    }

private:
    static constexpr unsigned Bit(unsigned I) { return 1u << I; }
    unsigned FSyntaxes = ~0u, FKeeps = ~0u, FEvents = ~0u, FReads = ~0u;
};

// Runs Check(Way) for every way of the list that Ways has, each under a trace naming the way.
template <class F> void RunEveryWay(const TWays& Ways, F&& Check) {
    for (const TWay& Way : EveryWay()) {
        if (!Ways.Has(Way))
            continue;
        SCOPED_TRACE(Way.Name());
        Check(Way);
    }
}

} // namespace quillkit::test
