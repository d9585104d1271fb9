// Helpers shared by the parser tests: a handler that records one line per event, the messages of
// the pass's own errors, and builders of test documents. The test streams come with it.
#pragma once

#include "HTMLParser.h"
#include "TestStreams.h"
#include "vcl/Classes.h"
#include "vcl/Consts.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quillkit::test {

// One line per event: the tag name, then "[name|quote|value]" for each item.
inline std::string DescribeTag(const std::string& TagName, const HTMLParser::TParamsArray& Params) {
    std::string Line = TagName;
    for (const auto& Item : Params)
        Line += " [" + Item.Name + "|" + Item.Quote.str() + "|" + Item.Value + "]";
    return Line;
}

// Records every event of a parser; also checks that Sender is the parser that fired.
struct Recorder {
    std::vector<std::string> Lines;
    std::vector<const vcl::TObject*> Senders;

    HTMLParser::THTMLTagEvent Handler() {
        return [this](vcl::TObject* Sender, const std::string& TagName,
                      HTMLParser::TParamsArray Params) {
            Senders.push_back(Sender);
            Lines.push_back(DescribeTag(TagName, Params));
        };
    }
};

// The message that a line-too-long failure on line Line carries.
inline std::string LineTooLongMessage(std::int64_t Line) {
    return vcl::Format(vcl::LoadResString(&vcl::SParseError),
                       {vcl::LoadResString(&vcl::SLineTooLong), Line});
}

// The message that a tag-too-long failure of a tag starting on line Line carries.
inline std::string TagTooLongMessage(std::int64_t Line) {
    return vcl::Format(vcl::LoadResString(&vcl::SParseError),
                       {vcl::LoadResString(&vcl::STagTooLong), Line});
}

// Count lines of Body, each ended by a line feed: filler text without tags.
inline std::string Lines(int Count, const std::string& Body) {
    std::string S;
    for (int I = 0; I < Count; ++I)
        S += Body + "\n";
    return S;
}

// Tag-free filler of exactly Size bytes, in short lines of words.
inline std::string Filler(std::size_t Size) {
    static const std::string Line = "lorem ipsum, dolor sit amet 42.\n";
    std::string S;
    while (S.size() + Line.size() <= Size)
        S += Line;
    S.append(Size - S.size(), 'z');
    return S;
}

// The name and bytes of every file in Dir, in the order the directory lists them; nothing when
// Dir is absent (the saved pages of ../shared are not in a user's clone).
inline std::vector<std::pair<std::string, std::string>>
ReadPages(const std::filesystem::path& Dir) {
    std::vector<std::pair<std::string, std::string>> Pages;
    if (!std::filesystem::is_directory(Dir))
        return Pages;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        std::ifstream In(Entry.path(), std::ios::binary);
        std::stringstream Buf;
        Buf << In.rdbuf();
        Pages.emplace_back(Entry.path().filename().string(), Buf.str());
    }
    return Pages;
}

} // namespace quillkit::test
