// quillkit, the command-line tool: what its parts share. Cli.cpp reads the command line into
// TOptions; Run.cpp runs the files through the library, in parallel, with the output in argument
// order; the jobs (Rewrite.cpp, List.cpp) and their helpers (Pattern.cpp, Edit.cpp,
// Output.cpp, Files.cpp, Progress.cpp) each have a file of their own.
#pragma once

#include "HTMLParser.h"
#include "Selector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quilltool {

// Exit statuses, as grep and sed use them.
constexpr int ExitOK = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The outputs that wait for their turn under -j are held in memory up to this many bytes in all;
// beyond it they go to unlinked temporary files. The man page states it.
constexpr std::uint64_t HeldOutputBudget = 64 * 1024 * 1024;

// A usage error; the message is shown escaped, followed by the command's usage line.
struct TUsageError {
    std::string Message;
};

// An edit that cannot be made on a tag (PCRE2's match limit); the message names the option.
struct TEditError {
    std::string Message;
};

// Text against a pattern where * is any run of bytes and ? one byte, ASCII letters compared
// without regard to case.
bool GlobMatch(std::string_view Pattern, std::string_view Text) noexcept;

// A "/" item of a tag (as in <br/> or <a x=1 / y=2>) is no parameter: it closes or separates,
// and what a browser reads changes when it goes. No TAG.PARAM matches one.
inline bool IsSeparator(const HTMLParser::THTMLTag& Tag, int I) {
    return Tag.ParamName(I) == "/" && Tag.ParamValue(I).empty();
}

// TAG.PARAM: both sides are glob patterns (GlobMatch).
struct TPattern {
    std::string Tag;
    std::string Param;

    // Whether parameter I of Of is one that PARAM names (the tag's name is not looked at).
    bool MatchesParam(const HTMLParser::THTMLTag& Of, int I) const {
        return GlobMatch(Param, Of.ParamName(I)) && !IsSeparator(Of, I);
    }
    // True when PARAM holds no * or ?: one name, which --add can write.
    bool ParamIsName() const noexcept;
};

// Reads TAG.PARAM; raises TUsageError (naming What, the option) without a dot or with an empty
// side.
TPattern ParsePattern(std::string_view Text, std::string_view What);

// s/REGEX/REPLACEMENT/FLAGS, as sed writes it (any delimiter after s; flags g and i), run by
// PCRE2 over the bytes of a value. The replacement takes sed's forms, & (the match), \1 to \9,
// \& and \\ (the characters themselves) and \ before the delimiter, beside PCRE2's $0 to $99,
// ${name} and $$; a backslash before any other byte is that backslash. Shared by every worker.
class TSubstitution {
public:
    // Raises TUsageError naming What and the position of the fault.
    static TSubstitution Parse(std::string_view Text, std::string_view What);
    // Value with the substitution applied, or nothing when the pattern does not match. Raises
    // TEditError when PCRE2 cannot make the result (it names the reason).
    std::optional<std::string> Apply(std::string_view Value) const;

private:
    struct TCode;
    std::shared_ptr<const TCode> FCode;
    std::string FReplacement; // in PCRE2's own syntax, sed's forms translated
    bool FGlobal = false;
};

// One edit of rewrite, applied to every tag in command-line order.
struct TEdit {
    enum TKind { Set, Add, Remove, Replace } Kind = Set;
    TPattern Pattern;
    std::string Value;                         // Set and Add
    std::optional<TSubstitution> Substitution; // Replace
};

// Reads the argument of --set, --add (TAG.PARAM=VALUE), --remove (TAG.PARAM) or --replace
// (TAG.PARAM=s/REGEX/REPLACEMENT/FLAGS); raises TUsageError.
TEdit ParseEdit(TEdit::TKind Kind, std::string_view Text);

// Which parameters of one tag are the first of their name (ASCII case ignored), the ones a browser
// keeps of duplicates. Start() for each tag, then IsFirst with rising indexes.
class TFirstNames {
public:
    void Start() {
        FSeen.clear();
        FFilled = 0;
    }
    bool IsFirst(const HTMLParser::THTMLTag& Tag, int I);

private:
    std::unordered_set<std::string> FSeen;
    int FFilled = 0;
    std::string FKey;
};

// Applies Edits to the tag of an OnTag call, in their order; an added name is written in
// ParamCase (doNotConvert: as the command line gives it).
void ApplyEdits(const std::vector<TEdit>& Edits, HTMLParser::THTMLTag& Tag,
                HTMLParser::TConvertTo ParamCase);

// --where: a tag is edited (rewrite) or listed (list, links) only when it matches one of the
// selectors; none given matches every tag, end tags included. Raises TUsageError naming What
// and the position of the fault.
HTMLParser::TSelector ParseWhere(std::string_view Text, std::string_view What);
bool MatchesAny(const std::vector<HTMLParser::TSelector>& Where, const HTMLParser::THTMLTag& Tag);
inline bool WhereMatches(const std::vector<HTMLParser::TSelector>& Where,
                         const HTMLParser::THTMLTag& Tag) {
    return Where.empty() || MatchesAny(Where, Tag);
}

enum class TCommand { Rewrite, List };
// --progress / --no-progress, -H / -h: on, off, or decided by the tool.
enum class TSwitch { Auto, On, Off };

struct TOptions {
    TCommand Command = TCommand::Rewrite;
    bool HTMLSyntax = true;
    // --scripting: <noscript> read as by a browser with scripts on (its content is text).
    bool Scripting = true;
    std::int32_t MaxLineLength = 16 * 1024 * 1024;
    // 0 for none; the default bounds the memory one tag can take.
    std::int32_t MaxTagLength = 16 * 1024 * 1024;
    // --where, every one given: a tag that matches any of them takes part (none: every tag).
    std::vector<HTMLParser::TSelector> Where;
    HTMLParser::TConvertTo TagCase = HTMLParser::toUpperCase;
    HTMLParser::TConvertTo ParamCase = HTMLParser::toLowerCase;
    unsigned Jobs = 1;
    TSwitch Progress = TSwitch::Auto;
    // rewrite: every tag keeps its source bytes but for what an edit changed, unless Normalise
    // (then every tag is written anew, its names in TagCase and ParamCase).
    bool Normalise = false;
    std::vector<TEdit> Edits;
    std::optional<std::string> OutputFile;
    bool InPlace = false;
    std::string Suffix;
    // --diff: the changes as a unified diff on standard output, no file written.
    bool Diff = false;
    // list
    TPattern ListPattern;
    bool Quoted = false;
    bool Decode = false;
    bool Null = false;
    // --names: TAG.PARAM before each value.
    bool ParamNames = false;
    TSwitch Names = TSwitch::Auto;
    // No file means standard input, named "-".
    std::vector<std::string> Files;
};

// A name fit for a message: control bytes and the backslash shown as escapes, never raw.
std::string EscapeName(std::string_view Name);
// The name that messages use for an argument: "(standard input)" for "-", else EscapeName.
std::string DisplayName(const std::string& File);

// Refuses (with TUsageError) what would lose data before any file is touched: "-" more than once,
// and under --in-place a file named twice (through any path or link) or a backup name that is
// another argument.
void CheckFiles(const TOptions& Options);

// Runs the command over every file; returns the exit status.
int Run(const TOptions& Options);

} // namespace quilltool
