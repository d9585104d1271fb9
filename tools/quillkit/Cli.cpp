// The command line: quillkit rewrite|list|links [OPTIONS] ..., read with CLI11.
#include "Tool.h"

#include "vcl/SysUtils.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sched.h>
#include <thread>
#include <unistd.h>

#if __has_include("QuillkitVersion.h")
#include "QuillkitVersion.h"
#endif
#ifndef QUILLKIT_VERSION_STRING
// Fallback for a build where QuillkitVersion.h is absent or does not define the macro. The name it
// stands for is looked up where the macro is used, in main.
#define QUILLKIT_VERSION_STRING QUILLKIT_TOOL_VERSION
#endif

namespace quilltool {

namespace {

// The default for --jobs. The affinity mask counts the processors this process may run on, so a
// run pinned to 2 cores of a 16-core machine gets 2 jobs, not 16.
unsigned CoreCount() {
    cpu_set_t Set;
    if (::sched_getaffinity(0, sizeof Set, &Set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&Set), 1));
    // Reached when the mask cannot be read. hardware_concurrency may return 0 for "unknown", so
    // the result is raised to 1.
    return std::max(std::thread::hardware_concurrency(), 1U);
}

// A whole number in Low..High, or a usage error naming the option.
std::int64_t ParseNumber(const std::string& Text, const char* Option, std::int64_t Low,
                         std::int64_t High) {
    std::int64_t Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
    // from_chars skips no spaces, accepts no leading plus and stops at the first character that
    // does not fit: "16k" parses as 16 but leaves Ptr short of End, and is refused. A number too
    // large for 64 bits comes back through Error.
    if (Text.empty() || Error != std::errc() || Ptr != End || Value < Low || Value > High)
        throw TUsageError{std::string(Option) + ": '" + Text + "' is no whole number from " +
                          std::to_string(Low) + " to " + std::to_string(High)};
    return Value;
}

// The words are compared exactly, so "Upper" is refused as a usage error.
HTMLParser::TConvertTo ParseCase(const std::string& Text, const char* Option) {
    if (Text == "upper")
        return HTMLParser::toUpperCase;
    if (Text == "lower")
        return HTMLParser::toLowerCase;
    if (Text == "keep")
        return HTMLParser::doNotConvert;
    throw TUsageError{std::string(Option) + ": '" + Text + "' is not upper, lower or keep"};
}

// The help in the tool's own words: the option names as it shows them (the in-place flag's
// optional suffix written out), and no type words of the command-line library (TEXT, REQUIRED,
// ...): each option shows the argument it takes, and nothing else.
class THelpFormatter : public CLI::Formatter {
public:
    // Wide enough for the longest option with its argument that is not on a line of its own
    // ("--param-case upper|lower|keep"), so that the manual page's maker finds every option's
    // description after it.
    THelpFormatter() { column_width(36); }
    // Matches the one option whose sole long name is in-place; every other name is left to CLI11's
    // own formatting.
    std::string make_option_name(const CLI::Option* Opt, bool Positional) const override {
        if (Opt->get_lnames() == std::vector<std::string>{"in-place"})
            return "-i, --in-place[=SUFFIX]";
        return CLI::Formatter::make_option_name(Opt, Positional);
    }
    std::string make_option_opts(const CLI::Option* Opt) const override {
        // Flags have type size 0 and take no argument word. Positionals get none either, as their
        // name already says what they are.
        if (Opt->get_positional() || Opt->get_type_size() == 0 || Opt->get_type_name().empty())
            return {};
        return " " + Opt->get_type_name();
    }
};

// What the command line gives, before it is checked and turned into TOptions.
struct TRaw {
    // The initial values here are the defaults an absent option leaves behind, so they must agree
    // with the help texts in AddCommon and AddCase, which spell them out by hand.
    std::string Syntax = "html";
    std::string Scripting = "on";
    // Numbers are kept as text so that ParseNumber can check them and word the error itself. The
    // default passes through the same check as a given value.
    std::string MaxLineLength = std::to_string(16 * 1024 * 1024);
    std::string MaxTagLength = std::to_string(16 * 1024 * 1024);
    bool Normalise = false;
    std::string TagCase = "upper";
    std::string ParamCase = "lower";
    // Empty means the option was not given; Check then asks CoreCount.
    std::string Jobs;
    std::vector<std::string> Sets, Adds, Removes, Replaces, Wheres;
    std::string Output, Suffix, Pattern;
    bool Quoted = false, Decode = false, Null = false, ParamNames = false, Diff = false;
    std::vector<std::string> Files;
    // Options are remembered where the value alone is not enough: whether one was given at all, or
    // in what order. The options belong to the CLI::App, so these pointers are valid as long as it
    // lives.
    CLI::Option *ProgressOn = nullptr, *ProgressOff = nullptr, *NamesOn = nullptr,
                *NamesOff = nullptr, *OutputOpt = nullptr, *InPlaceOpt = nullptr;
    // These stay null for list and links, which do not define them, so code shared by all commands
    // must test for null first, as Check does with DiffOpt.
    CLI::Option *SetOpt = nullptr, *AddOpt = nullptr, *RemoveOpt = nullptr, *ReplaceOpt = nullptr,
                *DiffOpt = nullptr;
};

// Usage finds a command's line by skipping the nine characters of "quillkit " and comparing the
// command name after them, so every entry has to start that way.
const char* const Synopsis[] = {
    "quillkit rewrite [OPTIONS] [FILE...]",
    "quillkit list [OPTIONS] TAG.PARAM [FILE...]",
    "quillkit links [OPTIONS] [FILE...]",
};

// Binds the options to Raw by reference: parsing writes straight into its fields, so Raw must stay
// in place until parsing is done.
void AddCommon(CLI::App& Cmd, TRaw& Raw) {
    // Replaces the help flag inherited from the main command, leaving out the short form: -h means
    // --no-filename in list and links.
    Cmd.set_help_flag("--help", "Print this help and exit");
    Cmd.add_option("--syntax", Raw.Syntax,
                   "Tag syntax: html (as browsers read tags, the default) or simple (the "
                   "component's own rule)")
        ->type_name("html|simple");
    Cmd.add_option("--scripting", Raw.Scripting,
                   "Read <noscript> as a browser with scripts on (on, the default: its content is "
                   "text) or off (its content is markup, as crawlers read it)")
        ->type_name("on|off");
    Cmd.add_option("--max-line-length", Raw.MaxLineLength,
                   "Longest line accepted, its line feed counted (default 16777216; 4095 is the "
                   "component's default)")
        ->type_name("N");
    Cmd.add_option("--max-tag-length", Raw.MaxTagLength,
                   "Longest tag accepted, in bytes from its < to its > (default 16777216; 0 for "
                   "no limit)")
        ->type_name("N");
    Cmd.add_option("-j,--jobs", Raw.Jobs,
                   "Files processed in parallel (default: the number of cores); the output "
                   "keeps the argument order")
        ->type_name("N");
    // No variable is bound to this flag or to --no-progress. LastOf reads their order from the
    // parse instead, so that the later one wins.
    Raw.ProgressOn = Cmd.add_flag("--progress")
                         ->description("Show a progress line on standard error (by default only on "
                                       "a terminal, after about a "
                                       "second)");
    Raw.ProgressOff = Cmd.add_flag("--no-progress")->description("Never show the progress line");
}

// What only rewrite's --normalise looks at.
void AddCase(CLI::App& Cmd, TRaw& Raw) {
    Cmd.add_option("--tag-case", Raw.TagCase,
                   "Tag names as --normalise writes them: upper (default), lower or keep")
        ->type_name("upper|lower|keep");
    Cmd.add_option("--param-case", Raw.ParamCase,
                   "Parameter names as --normalise writes them: upper, lower (default) or keep")
        ->type_name("upper|lower|keep");
}

// --where SELECTOR, repeatable: the tags that an edit touches (rewrite) or that are listed.
void AddWhere(CLI::App& Cmd, TRaw& Raw) {
    // A vector option would otherwise go on taking the words after its value. With extra arguments
    // off, "--where img a.html" gives one selector and leaves a.html as a file; repeating the
    // option still adds to the list.
    Cmd.add_option("--where", Raw.Wheres,
                   "Only the start tags that match the CSS selector (img, a[href^=\"http\"], "
                   ".note:not([id]), ...; no combinators): rewrite edits only them, list and "
                   "links print only their values; given more than once, the tags that match any")
        ->type_name("SELECTOR")
        ->allow_extra_args(false);
}

void AddFiles(CLI::App& Cmd, TRaw& Raw) {
    // A positional that takes all remaining words. It stays empty when none are given, and Check
    // then puts "-" in.
    Cmd.add_option("FILE", Raw.Files, "Files to read; none, or -, reads standard input");
}

void AddListOptions(CLI::App& Cmd, TRaw& Raw) {
    Cmd.add_flag("--quoted", Raw.Quoted, "Print each value within its quotes");
    Cmd.add_flag("--decode", Raw.Decode,
                 "Read values as browsers do: character references (&amp; &#38; ...) "
                 "decoded, CR LF and CR as LF, a 0 byte as U+FFFD; the result in UTF-8");
    Cmd.add_flag("-0,--null", Raw.Null,
                 "End every record, and the file name, with a 0 byte and print it as it is, "
                 "but for a 0 byte in it, which prints as \\0 (without -0, line feed, carriage "
                 "return, backslash and the 0 byte print as \\n \\r \\\\ \\0)");
    // Like the progress flags, read through LastOf. When neither is given the result is Auto,
    // which leaves the choice to the number of files.
    Raw.NamesOn = Cmd.add_flag("-H,--with-filename")
                      ->description("Start each line with the file's name (the default for more "
                                    "than one file)");
    Raw.NamesOff =
        Cmd.add_flag("-h,--no-filename")->description("Never start a line with the file's name");
}

// On or off by whichever of the two flags came last, Auto when neither.
TSwitch LastOf(const CLI::App& Cmd, const CLI::Option* On, const CLI::Option* Off) {
    TSwitch Result = TSwitch::Auto;
    // parse_order lists options as they were met on the command line, so the last match stands:
    // "--progress --no-progress" gives Off.
    for (const CLI::Option* O : Cmd.parse_order()) {
        if (O == On)
            Result = TSwitch::On;
        else if (O == Off)
            Result = TSwitch::Off;
    }
    return Result;
}

// The edits in the order the command line gives them, whichever option each one came from.
std::vector<TEdit> EditsInOrder(const CLI::App& Cmd, const TRaw& Raw) {
    // Pairs an option with the values CLI11 gathered for it. Next is the index of the first value
    // not yet turned into an edit.
    struct TSource {
        const CLI::Option* Option;
        TEdit::TKind Kind;
        const std::vector<std::string>* Values;
        std::size_t Next = 0;
    };
    TSource Sources[] = {{Raw.SetOpt, TEdit::Set, &Raw.Sets},
                         {Raw.AddOpt, TEdit::Add, &Raw.Adds},
                         {Raw.RemoveOpt, TEdit::Remove, &Raw.Removes},
                         {Raw.ReplaceOpt, TEdit::Replace, &Raw.Replaces}};
    std::vector<TEdit> Edits;
    // CLI11 keeps values per option, which loses the order between options; this merges them back.
    // For "--set A --remove B --set C" the lists are {A, C} and {B}, the parse order is set,
    // remove, set, and the edits come out as A, B, C. The test on Next keeps the index inside the
    // list.
    for (const CLI::Option* O : Cmd.parse_order())
        for (TSource& S : Sources)
            if (O == S.Option && S.Next < S.Values->size())
                Edits.push_back(ParseEdit(S.Kind, (*S.Values)[S.Next++]));
    return Edits;
}

// Turns the raw strings into TOptions, raising TUsageError at the first value that does not fit.
// Name is the subcommand chosen, and Raw must be the one that subcommand was bound to.
TOptions Check(const CLI::App& Cmd, const std::string& Name, TRaw& Raw) {
    TOptions O;
    // links also runs as a list; it differs by the fixed pattern set further down.
    O.Command = Name == "rewrite" ? TCommand::Rewrite : TCommand::List;
    if (Raw.Syntax != "html" && Raw.Syntax != "simple")
        throw TUsageError{"--syntax: '" + Raw.Syntax + "' is not html or simple"};
    O.HTMLSyntax = Raw.Syntax == "html";
    if (Raw.Scripting != "on" && Raw.Scripting != "off")
        throw TUsageError{"--scripting: '" + Raw.Scripting + "' is not on or off"};
    O.Scripting = Raw.Scripting == "on";
    // The upper bound INT32_MAX makes the narrowing cast lossless. A line limit of 0 is refused,
    // as the line feed is counted in the length.
    O.MaxLineLength = static_cast<std::int32_t>(
        ParseNumber(Raw.MaxLineLength, "--max-line-length", 1, INT32_MAX));
    // Here 0 is in range, as it stands for no limit.
    O.MaxTagLength =
        static_cast<std::int32_t>(ParseNumber(Raw.MaxTagLength, "--max-tag-length", 0, INT32_MAX));
    // DiffOpt is null for list and links. Where it is set, InPlaceOpt and OutputOpt are set too,
    // since main fills all three for rewrite, so they can be used without a test of their own.
    if (Raw.DiffOpt && Raw.DiffOpt->count() > 0) {
        if (Raw.InPlaceOpt->count() > 0 || Raw.OutputOpt->count() > 0)
            throw TUsageError{"--diff writes no file: it excludes -o and --in-place"};
        O.Diff = true;
    }
    // list and links have no case options, so for them the defaults from TRaw pass through here.
    O.TagCase = ParseCase(Raw.TagCase, "--tag-case");
    O.ParamCase = ParseCase(Raw.ParamCase, "--param-case");
    O.Jobs = Raw.Jobs.empty() ? CoreCount()
                              : static_cast<unsigned>(ParseNumber(Raw.Jobs, "--jobs", 1, 4096));
    O.Progress = LastOf(Cmd, Raw.ProgressOn, Raw.ProgressOff);
    for (const std::string& Where : Raw.Wheres)
        O.Where.push_back(ParseWhere(Where, "--where"));
    O.Files = Raw.Files;
    // Done before the checks below, so that they see standard input as an ordinary entry: "-o out"
    // without files counts one input, and "--in-place" without files is refused because of the
    // "-".
    if (O.Files.empty())
        O.Files.push_back("-");
    if (Name == "rewrite") {
        O.Normalise = Raw.Normalise;
        O.Edits = EditsInOrder(Cmd, Raw);
        // The count tells whether the flag was given; the suffix cannot, because a plain -i leaves
        // it empty.
        O.InPlace = Raw.InPlaceOpt->count() > 0;
        O.Suffix = Raw.Suffix;
        if (Raw.OutputOpt->count() > 0) {
            if (O.InPlace)
                throw TUsageError{"-o and --in-place exclude each other"};
            if (O.Files.size() != 1)
                throw TUsageError{"-o takes one input file, not " + std::to_string(O.Files.size())};
            O.OutputFile = Raw.Output;
        }
        if (O.InPlace && std::find(O.Files.begin(), O.Files.end(), "-") != O.Files.end())
            throw TUsageError{"--in-place needs files: standard input cannot be rewritten in "
                              "place"};
        // The suffix is appended to the file's name, so a slash in it would make the kept original
        // a path in some other directory.
        if (O.InPlace && !O.Suffix.empty() && O.Suffix.find('/') != std::string::npos)
            throw TUsageError{"--in-place: the suffix '" + O.Suffix + "' may not hold a /"};
    } else {
        // links takes no pattern from the command line. For list, Raw.Pattern has been filled,
        // because CLI11 insists on a required positional.
        O.ListPattern =
            Name == "links" ? TPattern{"a", "href"} : ParsePattern(Raw.Pattern, "TAG.PARAM");
        O.Quoted = Raw.Quoted;
        O.Decode = Raw.Decode;
        O.Null = Raw.Null;
        O.ParamNames = Raw.ParamNames;
        O.Names = LastOf(Cmd, Raw.NamesOn, Raw.NamesOff);
    }
    // Comes last, when the file list and the output settings it is handed are complete.
    CheckFiles(O);
    return O;
}

// Prints the message and one usage line to standard error and returns the exit status for main to
// return. An empty Command, for errors found before a subcommand is known, gives the general line.
int Usage(const std::string& Message, const std::string& Command) {
    std::string Line = "usage: quillkit COMMAND [OPTIONS] [FILE...], COMMAND one of rewrite, list, "
                       "links (see quillkit --help)";
    // The space added to the command makes it match as a whole word. For "list" the text after the
    // first nine characters starts with "list ", so the second synopsis is chosen.
    for (const char* S : Synopsis)
        if (!Command.empty() && std::string_view(S).substr(9).starts_with(Command + " "))
            Line = std::string("usage: ") + S + " (see quillkit " + Command + " --help)";
    // The message may quote the command line: shown escaped, on one line.
    std::cerr << "quillkit: " << EscapeName(Message) << '\n' << Line << '\n';
    return ExitUsage;
}

// sed's -iSUFFIX (and perl's) as --in-place=SUFFIX: the command-line library would read it as
// the flags -i, -S, ... An argument that is the value of an option before it stays as it is.
void SpellInPlace(std::vector<std::string>& Args) {
    // Options whose value is the next word. The spelling with an equals sign, as in --set=X, holds
    // its value in the same word and needs no entry.
    static const std::string_view Valued[] = {
        "--set",      "--add",       "--remove",          "--replace",
        "--where",    "-o",          "--output",          "-j",
        "--jobs",     "--syntax",    "--max-line-length", "--max-tag-length",
        "--tag-case", "--param-case"};
    // Starts at 2 to pass over the program name and the command. After "--" everything is a file
    // name, so a file called -i.bak is left alone there.
    for (std::size_t I = 2; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        if (A == "--")
            return;
        // Steps over the value as well: in "-o -i.bak" the second word is the name of the output
        // file.
        if (std::find(std::begin(Valued), std::end(Valued), A) != std::end(Valued)) {
            ++I;
            continue;
        }
        // "-i.bak" becomes "--in-place=.bak". A bare "-i" has no suffix to move and is left for
        // CLI11 to read.
        if (A.size() > 2 && A.starts_with("-i"))
            Args[I] = "--in-place=" + A.substr(2);
    }
}

// The command-line library's "The following argument(s) was/were not expected: X Y" in the
// words of other tools: an unknown option is named as one; other words are too many.
std::string ExtrasMessage(std::string_view What) {
    // Cuts CLI11's sentence off at its colon. From "...not expected: --foo x" it keeps "--foo x"
    // and then the first word, "--foo". Without a colon the whole text is searched.
    const std::size_t Colon = What.find(": ");
    const std::string_view Extras = Colon == std::string_view::npos ? What : What.substr(Colon + 2);
    const std::string_view FirstExtra = Extras.substr(0, Extras.find(' '));
    // A lone "-" is the name for standard input, not an option, hence the test on the size.
    if (FirstExtra.starts_with('-') && FirstExtra.size() > 1)
        return "unknown option '" + std::string(FirstExtra) + "'";
    return "unexpected argument '" + std::string(FirstExtra) + "'";
}

// Descriptors 0, 1 and 2 that the caller left closed are opened on /dev/null, so that no file the
// tool opens can take their numbers (a progress line would otherwise land in an output file).
void OpenStandardDescriptors() {
    // Goes upwards because open returns the lowest free number: with lower descriptors already
    // filled, a closed Fd is normally the very number that open returns.
    for (int Fd = 0; Fd <= 2; ++Fd) {
        // EBADF is the error for a descriptor that is not open; any other outcome leaves it as it
        // is.
        if (::fcntl(Fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int Null = ::open("/dev/null", Fd == 0 ? O_RDONLY : O_WRONLY);
        // Needed when open gave another number, which happens if a lower descriptor could not be
        // filled. The copy is put in place and the spare closed. If open failed, Fd stays closed.
        if (Null >= 0 && Null != Fd) {
            ::dup2(Null, Fd);
            ::close(Null);
        }
    }
}

} // namespace

} // namespace quilltool

// Defines the three subcommands, rejects a bad first word itself, lets CLI11 parse the rest, has
// Check turn the result into TOptions and passes them to Run. Each usage error leaves through
// Usage, whose result becomes the exit status.
int main(int argc, char** argv) {
    using namespace quilltool;
    // Has to come before anything that opens a file, since a new file takes the lowest free
    // descriptor.
    OpenStandardDescriptors();
    // A reader that goes away shows up as EPIPE on the write, not as a signal that would end the
    // program in the middle of an in-place rewrite.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App App{"Rewrites and lists the parameters of HTML tags, as a filter or over many files.",
                 "quillkit"};
    // Set before the subcommands are added, because CLI11 copies the formatter from the parent
    // when it creates a subcommand.
    App.formatter(std::make_shared<THelpFormatter>());
    App.set_help_flag("-h,--help", "Print this help and exit");
    App.set_help_all_flag("--help-all", "Print the help of every command and exit");
    App.set_version_flag("--version", std::string("quillkit ") + QUILLKIT_VERSION_STRING,
                         "Print the version and exit");
    // Parsing fails unless exactly one subcommand is given, which is what makes
    // get_subcommands().front() valid after it.
    App.require_subcommand(1);
    App.footer("Each file's result goes to standard output in argument order. Exit status: 0 when "
               "every file was processed, 1 when any failed (or, for list and links, nothing "
               "matched; for rewrite --diff, a file would change), 2 for a usage error.");

    // Each command has options of its own.
    TRaw RewriteRaw, ListRaw, LinksRaw;
    // A short name for the rewrite set. All three sets must outlive both the parse and Check, as
    // the options hold references into them.
    TRaw& Raw = RewriteRaw;
    CLI::App* Rewrite = App.add_subcommand(
        "rewrite", "Rewrite every tag, with parameters set, added, replaced or removed (quillkit "
                   "rewrite [OPTIONS] [FILE...])");
    AddCommon(*Rewrite, Raw);
    AddCase(*Rewrite, Raw);
    // The returned pointer is kept because EditsInOrder recognises the option in the parse order
    // by its address. The same goes for --add, --replace and --remove.
    Raw.SetOpt = Rewrite
                     ->add_option("--set", Raw.Sets,
                                  "Set the value of every matching parameter that the tag has "
                                  "(repeatable; TAG and PARAM may hold * and ?)")
                     ->type_name("TAG.PARAM=VALUE")
                     ->allow_extra_args(false);
    Raw.AddOpt = Rewrite
                     ->add_option("--add", Raw.Adds,
                                  "As --set, and add the parameter (a name, no pattern) to every "
                                  "matching tag that has none (repeatable)")
                     ->type_name("TAG.PARAM=VALUE")
                     ->allow_extra_args(false);
    Raw.ReplaceOpt =
        Rewrite
            ->add_option("--replace", Raw.Replaces,
                         "Substitute in every matching value, as sed's s does, with a PCRE2 "
                         "pattern; any delimiter after s; flags g and i; in the replacement "
                         "sed's & and \\1 to \\9 (\\& and \\\\ for the characters) and "
                         "PCRE2's $1 and ${name} ($$ for $) (repeatable)")
            ->type_name("TAG.PARAM=s/REGEX/REPLACEMENT/FLAGS")
            ->allow_extra_args(false);
    Raw.RemoveOpt = Rewrite
                        ->add_option("--remove", Raw.Removes,
                                     "Drop every matching parameter (repeatable; TAG and PARAM "
                                     "may hold * and ?)")
                        ->type_name("TAG.PARAM")
                        ->allow_extra_args(false);
    AddWhere(*Rewrite, Raw);
    Rewrite->add_flag("--normalise", Raw.Normalise,
                      "Write every tag anew as <NAME a=\"1\" b>, its names as --tag-case and "
                      "--param-case say (by default a tag keeps its bytes but for what an edit "
                      "changed)");
    Raw.OutputOpt =
        Rewrite->add_option("-o,--output", Raw.Output, "Write the output to FILE (one input only)")
            ->type_name("FILE");
    // A flag, not an option with a value, so the next word is not taken as its suffix: in "-i
    // a.html" the file stays a file. A suffix has to be joined to it, as --in-place=.bak or the
    // -i.bak that SpellInPlace rewrites.
    Raw.InPlaceOpt = Rewrite->add_flag(
        "-i{},--in-place{}", Raw.Suffix,
        "Rewrite each file in place, atomically (-iSUFFIX as sed takes it too); with SUFFIX keep "
        "the original as FILE+SUFFIX; a file that would not change is left untouched");
    Raw.DiffOpt = Rewrite->add_flag("--diff", Raw.Diff,
                                    "Print what would change as a unified diff (diff -u), write "
                                    "no file, and exit with 1 when any file would change");
    AddFiles(*Rewrite, Raw);

    CLI::App* List = App.add_subcommand(
        "list", "Print the value of every matching parameter, one per line (quillkit list "
                "[OPTIONS] TAG.PARAM [FILE...])");
    AddCommon(*List, ListRaw);
    // Added before FILE, because CLI11 fills positionals in the order they were defined: in "list
    // a.href x.html" the first word is the pattern and the rest are files.
    List->add_option("TAG.PARAM", ListRaw.Pattern,
                     "The parameters to print (TAG and PARAM may hold * and ?)")
        ->required();
    AddWhere(*List, ListRaw);
    AddListOptions(*List, ListRaw);
    List->add_flag("--names", ListRaw.ParamNames,
                   "Print TAG.PARAM= (in lower case) before each value");
    AddFiles(*List, ListRaw);

    // Has no pattern positional, so every plain word is a file; Check supplies a.href.
    CLI::App* Links = App.add_subcommand(
        "links", "The same as: list a.href (quillkit links [OPTIONS] [FILE...])");
    AddCommon(*Links, LinksRaw);
    AddWhere(*Links, LinksRaw);
    AddListOptions(*Links, LinksRaw);
    AddFiles(*Links, LinksRaw);

    // What the command-line library would call a missing subcommand: named here.
    if (argc < 2)
        return Usage("no command given", {});
    const std::string_view First = argv[1];
    // Checked by hand so that a mistyped command is named as such. A new subcommand must be added
    // to this test too, or it is refused before CLI11 sees it.
    if (!First.starts_with('-') && First != "rewrite" && First != "list" && First != "links")
        return Usage(std::string("'") + argv[1] + "' is no command", {});
    // The options the main command accepts in first place. Options of a subcommand are valid after
    // its name, so "--set ..." first is reported as unknown.
    if (First.starts_with('-') && First != "-h" && First != "--help" && First != "--help-all" &&
        First != "--version")
        return Usage(std::string("unknown option '") + argv[1] + "'", {});
    std::vector<std::string> Args(argv, argv + argc);
    if (First == "rewrite")
        SpellInPlace(Args);

    std::string Command;
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> Reversed(Args.rbegin(), Args.rend() - 1);
        // The reversed copy leaves out the program name, the last element from the back: "quillkit
        // list a.href x.html" is passed as x.html, a.href, list.
        App.parse(Reversed);
    } catch (const CLI::CallForHelp& E) {
        // Help and version requests arrive as exceptions. They derive from ParseError, as
        // ExtrasError does, so their handlers must stand before the general one or they would be
        // reported as usage errors. exit prints the text and returns 0.
        return App.exit(E);
    } catch (const CLI::CallForAllHelp& E) {
        return App.exit(E);
    } catch (const CLI::CallForVersion& E) {
        return App.exit(E);
    } catch (const CLI::ExtrasError& E) {
        // Lists the subcommands met before the failure. When there are none, Command stays empty
        // and Usage prints the general line.
        for (const CLI::App* Sub : App.get_subcommands())
            Command = Sub->get_name();
        return Usage(ExtrasMessage(E.what()), Command);
    } catch (const CLI::ParseError& E) {
        for (const CLI::App* Sub : App.get_subcommands())
            Command = Sub->get_name();
        std::string Message = E.what();
        if (Message.empty())
            Message = "bad command line";
        return Usage(Message, Command);
    }
    const CLI::App* Chosen = App.get_subcommands().front();
    Command = Chosen->get_name();
    TOptions Options;
    try {
        // The set must belong to the chosen command; another one would hold just its defaults and
        // null option pointers.
        Options = Check(*Chosen, Command,
                        Command == "rewrite" ? RewriteRaw
                        : Command == "list"  ? ListRaw
                                             : LinksRaw);
    } catch (const TUsageError& E) {
        return Usage(E.Message, Command);
    }
    return Run(Options);
}
