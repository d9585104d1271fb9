// rewrite: every tag with the edits (those --where lets through), to standard output, a file, or in
// place.
#include "Files.h"
#include "Jobs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quilltool {

void Configure(HTMLParser::THTMLParser& Parser, const TOptions& O) {
    // NOTE: names are compared without regard to ASCII case (patterns, selectors), so they are
    // converted only where they are written, and each name spared is a copy spared: list writes
    // none; rewrite with the source kept writes no tag name but writes a parameter's name where
    // an edit writes the item anew; --normalise writes both.
    const bool Listed = O.Command == TCommand::List;
    const bool Rebuilt = !Listed && O.Normalise;
    Parser.SetConvertTagName(Rebuilt ? O.TagCase : HTMLParser::doNotConvert);
    Parser.SetConvertParamName(Listed ? HTMLParser::doNotConvert : O.ParamCase);
    Parser.SetMaxLineLength(O.MaxLineLength);
    Parser.SetMaxTagLength(O.MaxTagLength);
    Parser.SetTagSyntax(O.HTMLSyntax ? HTMLParser::tsHTML : HTMLParser::tsSimple);
    Parser.SetScripting(O.Scripting);
}

namespace {

// -o FILE: a regular file (or none yet) is replaced atomically, through its links; anything else
// (a device, a FIFO, a terminal) is written straight into, as a shell's > would.
void WriteOutputFile(HTMLParser::THTMLParser& Parser, vcl::TStream& In, const std::string& Name) {
    // NOTE: the type comes from the kernel's own walk of the links: /dev/stdout leads through
    // /proc/self/fd/1 to a pipe whose link text ("pipe:[N]") names no file.
    struct stat Info {};
    const bool Exists = ::stat(Name.c_str(), &Info) == 0;
    if (Exists && !S_ISREG(Info.st_mode)) {
        if (S_ISDIR(Info.st_mode))
            throw TFileError{EscapeName(Name) + ": " + Reason(EISDIR)};
        int Fd;
        do {
            Fd = ::open(Name.c_str(), O_WRONLY | O_CLOEXEC);
        } while (Fd < 0 && errno == EINTR);
        if (Fd < 0)
            throw TFileError{EscapeName(Name) + ": " + Reason(errno)};
        vcl::THandleStream Out(Fd, Name, true);
        Parser.ParseStream(In, Out);
        Out.Flush();
        return;
    }
    const std::string Target = FollowLinks(Name);
    TReplaceFile Out(Target, Name, Exists ? &Info : nullptr);
    Parser.ParseStream(In, Out.Stream());
    Out.Commit({});
}

} // namespace

void RewriteFile(const TOptions& O, const std::string& File, const struct stat& Info,
                 vcl::TStream& In, vcl::TStream& Sink) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, O);
    Parser.SetKeepSource(!O.Normalise);
    // Kept source keeps the names as written, so an added one is written as given.
    const HTMLParser::TConvertTo AddedCase = O.Normalise ? O.ParamCase : HTMLParser::doNotConvert;
    // NOTE: OnTag alone: a tag is read as views into the buffer, and only an edit makes a string.
    if (!O.Edits.empty())
        Parser.SetOnTag([&O, AddedCase](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            // --where looks at the tag as it came, before any edit of this run changed it.
            if (WhereMatches(O.Where, Tag))
                ApplyEdits(O.Edits, Tag, AddedCase);
        });
    if (O.InPlace) {
        TReplaceFile Out(FollowLinks(File), File, &Info);
        Parser.ParseStream(In, Out.Stream());
        Out.Commit(O.Suffix);
    } else if (O.OutputFile) {
        WriteOutputFile(Parser, In, *O.OutputFile);
    } else {
        Parser.ParseStream(In, Sink);
    }
}

} // namespace quilltool
