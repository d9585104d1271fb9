// quillkit: the command line tool's parts. Cli.cpp reads the command line into TOptions;
// Run.cpp runs the files through the library, in parallel, with the output in argument order.
#pragma once

#include "HTMLParser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillkit {

// Exit statuses, as grep and sed use them.
constexpr int ExitOK = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// TAG.PARAM: Tag is "*" for every tag. Both are compared without regard to ASCII case.
struct TSelector {
    std::string Tag;
    std::string Param;

    bool Matches(std::string_view TagName, std::string_view ParamName) const;
};

// --set TAG.PARAM=VALUE
struct TSetRule {
    TSelector Selector;
    std::string Value;
};

enum class TCommand { Rewrite, List };
// --progress / --no-progress, -H / -h: on, off, or decided by the tool.
enum class TSwitch { Auto, On, Off };

struct TOptions {
    TCommand Command = TCommand::Rewrite;
    bool HTMLSyntax = true;
    std::int32_t MaxLineLength = 16 * 1024 * 1024;
    HTMLParser::TConvertTo TagCase = HTMLParser::toUpperCase;
    HTMLParser::TConvertTo ParamCase = HTMLParser::toLowerCase;
    unsigned Jobs = 1;
    TSwitch Progress = TSwitch::Auto;
    // rewrite
    std::vector<TSetRule> Sets;
    std::vector<TSelector> Removes;
    std::optional<std::string> OutputFile;
    bool InPlace = false;
    std::string Suffix;
    // list
    TSelector ListSelector;
    bool Quoted = false;
    TSwitch Names = TSwitch::Auto;
    // No file means standard input, named "-".
    std::vector<std::string> Files;
};

// A usage error; the message is shown escaped, followed by the command's usage line.
struct TUsageError {
    std::string Message;
};

// Reads TAG.PARAM; raises TUsageError without a dot or with an empty side.
TSelector ParseSelector(std::string_view Text, std::string_view What);
// Reads TAG.PARAM=VALUE.
TSetRule ParseSetRule(std::string_view Text);
// A name fit for a message: control bytes and the backslash shown as escapes, never raw.
std::string EscapeName(std::string_view Name);
// The name that messages use for an argument: "(standard input)" for "-".
std::string DisplayName(const std::string& File);

// Runs the command over every file; returns the exit status.
int Run(const TOptions& Options);

} // namespace quillkit
