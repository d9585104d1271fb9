// rewrite: every tag with the edits (those --where lets through), to standard output, a file, or in
// place.
#include "Files.h"
#include "Jobs.h"
#include "Output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

namespace {

// What the pass writes, passed on to Out and compared with the file Original holds (read with
// pread, so the descriptor's offset stays where its reader left it).
class TComparingStream : public vcl::TStream {
public:
    TComparingStream(vcl::TStream& Out, int Original, std::string Name)
        : FOut(Out), FOriginal(Original), FName(std::move(Name)) {}
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        if (Count <= 0)
            return 0;
        if (FSame)
            FSame = Compare(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
        WriteAll(FOut, {static_cast<const char*>(Buffer), static_cast<std::size_t>(Count)});
        return Count;
    }
    std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return 0; }

    // Whether everything written equals the original, to its end.
    bool Same() {
        char Byte;
        return FSame && ReadAt(&Byte, 1) == 0;
    }

private:
    std::size_t ReadAt(char* Buffer, std::size_t Count) {
        for (;;) {
            const ssize_t N = ::pread(FOriginal, Buffer, Count, static_cast<off_t>(FOffset));
            if (N >= 0)
                return static_cast<std::size_t>(N);
            if (errno != EINTR)
                throw vcl::EHandleReadError(FName + ": " + Reason(errno), errno);
        }
    }
    bool Compare(const char* Bytes, std::size_t Count) {
        FBuffer.resize(std::min<std::size_t>(Count, 1 << 16));
        while (Count > 0) {
            const std::size_t N = ReadAt(FBuffer.data(), std::min(Count, FBuffer.size()));
            if (N == 0 || std::memcmp(FBuffer.data(), Bytes, N) != 0)
                return false;
            FOffset += N;
            Bytes += N;
            Count -= N;
        }
        return true;
    }

    vcl::TStream& FOut;
    int FOriginal;
    std::string FName;
    std::uint64_t FOffset = 0;
    bool FSame = true;
    std::vector<char> FBuffer;
};

// A copy of In in a temporary file, for an input that cannot be read twice (standard input, a
// FIFO), which the diff needs whole.
TFd CopyToTemporary(vcl::TStream& In) {
    TFd Copy = OpenTemporaryFile();
    std::vector<char> Buffer(1 << 16);
    vcl::THandleStream Out(Copy.Get(), "(temporary file)");
    for (;;) {
        const std::int32_t N = In.Read(Buffer.data(), static_cast<std::int32_t>(Buffer.size()));
        if (N <= 0)
            break;
        Out.WriteBuffer(Buffer.data(), N);
    }
    Out.Flush();
    return Copy;
}

// diff -u of the files Original and Changed hold, both labelled Label, into Sink. The diff
// program reads them through /dev/fd, so neither needs a name.
void WriteDiff(int Original, int Changed, const std::string& Label, vcl::TStream& Sink) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        throw TFileError{Label + ": cannot run diff: " + Reason(errno)};
    TFd Read(Pipe[0]), Write(Pipe[1]);
    // NOTE: the child's dup2 calls run in order, so a source that is itself 3 or 4 (standard
    // input's file makes the temporary one 3; parallel jobs free and reuse low numbers) would be
    // overwritten before it is copied: diff would compare a file with itself. Copies above 4 are
    // safe sources.
    const auto Above4 = [&Label](int Fd) {
        const int Copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 5);
        if (Copy < 0)
            throw TFileError{Label + ": cannot run diff: " + Reason(errno)};
        return TFd(Copy);
    };
    TFd From = Above4(Original), To = Above4(Changed), Out = Above4(Write.Get());
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // NOTE: dup2 onto 3 and 4 clears close-on-exec there; 1 is the pipe.
    posix_spawn_file_actions_adddup2(&Actions, From.Get(), 3);
    posix_spawn_file_actions_adddup2(&Actions, To.Get(), 4);
    posix_spawn_file_actions_adddup2(&Actions, Out.Get(), 1);
    std::string Args[] = {"diff",    "-u",  "--label",   Label,
                          "--label", Label, "/dev/fd/3", "/dev/fd/4"};
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    const int Error = ::posix_spawnp(&Child, "diff", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
        throw TFileError{Label + ": cannot run diff: " + Reason(Error)};
    // The child holds the pipe's writing end now: ours must go, or the read never ends.
    Write = TFd();
    Out = TFd();
    std::vector<char> Buffer(1 << 16);
    for (;;) {
        const ssize_t N = ::read(Read.Get(), Buffer.data(), Buffer.size());
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        WriteAll(Sink, {Buffer.data(), static_cast<std::size_t>(N)});
    }
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    // diff: 1 when the files differ, which is what it is run for; 2 for trouble.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) > 1)
        throw TFileError{Label + ": diff failed"};
}

} // namespace

bool RewriteFile(const TOptions& O, const std::string& File, const struct stat& Info,
                 vcl::THandleStream& In, vcl::TStream& Sink) {
    HTMLParser::THTMLParser Parser;
    Configure(Parser, O);
    Parser.SetKeepSource(!O.Normalise);
    // Kept source keeps the names as written, so an added one is written as given.
    const HTMLParser::TConvertTo AddedCase = O.Normalise ? O.ParamCase : HTMLParser::doNotConvert;
    // NOTE: OnTag alone: a tag is read as views into the buffer, and only an edit makes a string.
    if (!O.Edits.empty())
        Parser.SetOnTag([&O, &File, AddedCase](vcl::TObject*, HTMLParser::THTMLTag& Tag) {
            // --where looks at the tag as it came, before any edit of this run changed it.
            try {
                if (WhereMatches(O.Where, Tag))
                    ApplyEdits(O.Edits, Tag, AddedCase);
            } catch (const TEditError& E) {
                throw TFileError{DisplayName(File) + ":" + std::to_string(Tag.Line()) + ": " +
                                 EscapeName(E.Message)};
            }
        });
    if (O.InPlace) {
        // A file whose result equals it is left as it is (its inode, mode and time), without a
        // backup: tools that watch files see only the ones that changed.
        TReplaceFile Out(FollowLinks(File), File, &Info);
        TComparingStream Compared(Out.Stream(), In.Handle(), DisplayName(File));
        Parser.ParseStream(In, Compared);
        if (Compared.Same())
            return false;
        Out.Commit(O.Suffix);
    } else if (O.Diff) {
        std::optional<TFd> Copy;
        std::optional<vcl::THandleStream> CopyIn;
        int Original = In.Handle();
        if (!S_ISREG(Info.st_mode)) {
            Copy = CopyToTemporary(In);
            Original = Copy->Get();
            CopyIn.emplace(::dup(Original), "(temporary file)", true);
            CopyIn->Seek(0, vcl::soBeginning);
        }
        TFd Changed = OpenTemporaryFile();
        {
            vcl::THandleStream Out(Changed.Get(), "(temporary file)");
            TComparingStream Compared(Out, Original, DisplayName(File));
            Parser.ParseStream(CopyIn ? static_cast<vcl::TStream&>(*CopyIn) : In, Compared);
            Out.Flush();
            if (Compared.Same())
                return false;
        }
        WriteDiff(Original, Changed.Get(), EscapeName(File), Sink);
    } else if (O.OutputFile) {
        WriteOutputFile(Parser, In, *O.OutputFile);
    } else {
        Parser.ParseStream(In, Sink);
    }
    return true;
}

} // namespace quilltool
