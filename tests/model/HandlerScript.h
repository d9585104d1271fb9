// A handler driven by bytes: one byte per tag (cycling) picks an edit of the tag's parameters, a
// resize of the handler's own array, or a throw. The same script runs as OnHTMLTag on the library
// and as the editor of the reference model, so both must come to the same document.
#pragma once

#include "HTMLParser.h"
#include "ReferenceModel.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillkit::test::model {

// What the scripted handler throws; carries the index of the tag it threw at.
class HandlerFault : public std::runtime_error {
public:
    explicit HandlerFault(std::size_t Tag)
        : std::runtime_error("handler fault at tag " + std::to_string(Tag)), TagIndex(Tag) {}
    std::size_t TagIndex;
};

class HandlerScript {
public:
    explicit HandlerScript(std::string Bytes) : FBytes(std::move(Bytes)) {}

    // The editor for the reference model.
    void operator()(std::size_t TagIndex, const std::string& TagName,
                    std::vector<Item>& Params) const;

    // OnHTMLTag for the library; counts tags from 0 for each handler made.
    HTMLParser::THTMLTagEvent Handler() const;

    // Records every firing (name and parameters as received) before running the script.
    HTMLParser::THTMLTagEvent RecordingHandler(std::vector<Event>& Log) const;

private:
    enum class TKind {
        None,
        SetValue,
        SetName,
        SetQuote,
        Resize,
        Throw,
        AppendAll,
        Blank,
        Delete,
        Insert
    };
    struct TStep {
        TKind Kind = TKind::None;
        int Index = 0;
        std::string Text;
        std::size_t NewLength = 0;
    };
    TStep Decode(std::size_t TagIndex, int Length) const;
    void RunOnLibrary(std::size_t TagIndex, HTMLParser::TParamsArray& Params) const;

    std::string FBytes;
};

Event ToEvent(const std::string& TagName, const HTMLParser::TParamsArray& Params);

// The same idea for OnTag: one byte per tag (cycling) picks an edit that THTMLTag offers (a value
// set with its quoting, a parameter set or added by name, one removed) or a throw. The model gets
// the edit as the rules describe it, on its items; the library through THTMLTag.
class TagScript {
public:
    explicit TagScript(std::string Bytes) : FBytes(std::move(Bytes)) {}

    // The editor for the reference model.
    void operator()(std::size_t TagIndex, const std::string& TagName,
                    std::vector<Item>& Params) const;

    // OnTag for the library, recording every firing (name and parameters as received) first.
    HTMLParser::TTagEvent RecordingHandler(std::vector<Event>& Log) const;

private:
    enum class TKind { None, SetValue, Set, Remove, Throw };
    struct TStep {
        TKind Kind = TKind::None;
        int Index = 0;
        std::string Name;
        std::string Text;
    };
    TStep Decode(std::size_t TagIndex, int Length) const;

    std::string FBytes;
};

} // namespace quillkit::test::model
