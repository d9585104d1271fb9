// Helpers shared by the parser tests: an input stream that hands out its data in short pieces and
// fails on demand, a handler that records one line per event, and builders of test documents.
#pragma once

#include "HTMLParser.h"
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

// A read-only stream over a string. Read returns at most MaxChunk bytes per call, so a pass over
// it sees the short reads of a pipe or a socket. Reads can be made to fail from a given offset on,
// and Seek can be made to fail, to check that failures travel and are cleaned up.
class ScriptedStream : public vcl::TStream {
public:
    explicit ScriptedStream(std::string Data,
                            std::int32_t MaxChunk = std::numeric_limits<std::int32_t>::max())
        : FData(std::move(Data)), FMaxChunk(MaxChunk) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        ++ReadCalls;
        if (FailReadAt >= 0 && FPos >= FailReadAt)
            throw vcl::EReadError("ScriptedStream: read failed at offset " + std::to_string(FPos));
        const auto Left = static_cast<std::int64_t>(FData.size()) - FPos;
        const auto N = static_cast<std::int32_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(Count), FMaxChunk, Left}));
        if (N > 0) {
            std::memcpy(Buffer, FData.data() + FPos, static_cast<std::size_t>(N));
            FPos += N;
        }
        return N;
    }
    std::int32_t Write(const void*, std::int32_t) override {
        throw vcl::EWriteError("ScriptedStream is read-only");
    }
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override {
        ++SeekCalls;
        if (FailSeek)
            throw vcl::EStreamError("ScriptedStream: seek refused");
        std::int64_t Base = 0;
        if (Origin == vcl::soCurrent)
            Base = FPos;
        else if (Origin == vcl::soEnd)
            Base = static_cast<std::int64_t>(FData.size());
        const std::int64_t Target = Base + Offset;
        if (Target < 0 || Target > static_cast<std::int64_t>(FData.size()))
            throw vcl::EStreamError("ScriptedStream: seek to " + std::to_string(Target) +
                                    " outside 0.." + std::to_string(FData.size()));
        FPos = Target;
        return FPos;
    }

    std::int64_t Pos() const { return FPos; }
    void SetPos(std::int64_t P) { FPos = P; }
    const std::string& Data() const { return FData; }

    std::int64_t FailReadAt = -1; // reads throw once the position reaches this offset
    bool FailSeek = false;
    int ReadCalls = 0;
    int SeekCalls = 0;

private:
    std::string FData;
    std::int32_t FMaxChunk;
    std::int64_t FPos = 0;
};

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
