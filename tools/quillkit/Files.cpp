// Files: opening inputs, following links, and replacing a file through a temporary one beside it
// that a fatal signal removes.
#include "Files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace quilltool {

std::string Reason(int Error) {
    return std::strerror(Error);
}

std::string FollowLinks(const std::string& Path) {
    std::string P = Path;
    // As the kernel does, give up after 40 links (a loop then fails where the file is opened).
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat Info {};
        if (::lstat(P.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
            return P;
        std::array<char, PATH_MAX> Buffer{};
        const ssize_t N = ::readlink(P.c_str(), Buffer.data(), Buffer.size());
        if (N <= 0 || static_cast<std::size_t>(N) >= Buffer.size())
            return P;
        const std::string Link(Buffer.data(), static_cast<std::size_t>(N));
        const std::size_t Slash = P.rfind('/');
        P = Link.front() == '/' || Slash == std::string::npos ? Link
                                                              : P.substr(0, Slash + 1) + Link;
    }
    return P;
}

int OpenInput(const std::string& File, struct stat& Info, bool RegularOnly) {
    if (File == "-") {
        if (::fstat(STDIN_FILENO, &Info) != 0)
            Info = {};
        return STDIN_FILENO;
    }
    const auto Refuse = [&](int Error) -> TFileError {
        return {DisplayName(File) + ": " + Reason(Error)};
    };
    const auto NotRegular = [&] {
        return S_ISDIR(Info.st_mode)
                   ? Refuse(EISDIR)
                   : TFileError{DisplayName(File) + ": not a regular file, not rewritten in place"};
    };
    if (RegularOnly) {
        if (::stat(File.c_str(), &Info) != 0)
            throw Refuse(errno);
        if (!S_ISREG(Info.st_mode))
            throw NotRegular();
    }
    // NOTE: O_NONBLOCK for a file that must be regular: one swapped for a FIFO after the check
    // above must not block the open; a regular file ignores the flag.
    int Fd;
    do {
        Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | (RegularOnly ? O_NONBLOCK : 0));
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        throw Refuse(errno);
    if (::fstat(Fd, &Info) != 0) {
        const int Error = errno;
        ::close(Fd);
        throw Refuse(Error);
    }
    if (S_ISDIR(Info.st_mode) || (RegularOnly && !S_ISREG(Info.st_mode))) {
        ::close(Fd);
        throw NotRegular();
    }
    return Fd;
}

// ---- Temporary files and fatal signals --------------------------------------------------------

namespace {

// One temporary file's name, readable by a signal handler: State is Free, Naming (the name is
// being written: the handler skips it) or Live (the file may exist: the handler removes it).
struct TSlot {
    enum : int { Free, Naming, Live };
    std::atomic<int> State{Free};
    char Path[PATH_MAX] = {};
};

std::unique_ptr<TSlot[]> GSlots;
std::atomic<std::size_t> GSlotCount{0};

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnFatalSignal(int Signal) {
    // Only async-signal-safe calls here: unlink, signal, raise.
    const std::size_t Count = GSlotCount.load();
    for (std::size_t I = 0; I < Count; ++I)
        if (GSlots[I].State.load() == TSlot::Live)
            ::unlink(GSlots[I].Path);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

int TakeSlot() {
    const std::size_t Count = GSlotCount.load();
    for (std::size_t I = 0; I < Count; ++I) {
        int Expected = TSlot::Free;
        if (GSlots[I].State.compare_exchange_strong(Expected, TSlot::Naming))
            return static_cast<int>(I);
    }
    return -1;
}

std::string RandomPart() {
    static constexpr char Chars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 Random{std::random_device{}()};
    std::string Part(10, ' ');
    for (char& C : Part)
        C = Chars[Random() % (sizeof Chars - 1)];
    return Part;
}

} // namespace

void RemoveTemporariesOnSignal(std::size_t Slots) {
    GSlots = std::make_unique<TSlot[]>(Slots);
    GSlotCount.store(Slots);
    for (const int Signal : FatalSignals) {
        struct sigaction Old {};
        if (::sigaction(Signal, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN)
            continue; // nohup and the like: an ignored signal stays ignored
        struct sigaction New {};
        New.sa_handler = OnFatalSignal;
        sigemptyset(&New.sa_mask);
        for (const int Other : FatalSignals)
            sigaddset(&New.sa_mask, Other);
        ::sigaction(Signal, &New, nullptr);
    }
}

// ---- Replacing a file -------------------------------------------------------------------------

TReplaceFile::TReplaceFile(std::string Target, std::string Display, const struct stat* Existing)
    : FTarget(std::move(Target)), FDisplay(std::move(Display)) {
    const std::size_t Slash = FTarget.rfind('/');
    const std::string Dir =
        Slash == std::string::npos ? std::string() : FTarget.substr(0, Slash + 1);
    FSlot = TakeSlot();
    int Fd = -1;
    for (int Attempt = 0; Fd < 0 && Attempt < 100; ++Attempt) {
        FTemp = Dir + ".quillkit." + RandomPart();
        if (FSlot >= 0) {
            TSlot& S = GSlots[static_cast<std::size_t>(FSlot)];
            if (FTemp.size() >= sizeof S.Path)
                break;
            S.State.store(TSlot::Naming);
            std::memcpy(S.Path, FTemp.c_str(), FTemp.size() + 1);
            S.State.store(TSlot::Live);
        }
        Fd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd < 0 && FSlot >= 0)
            GSlots[static_cast<std::size_t>(FSlot)].State.store(TSlot::Naming);
        if (Fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (Fd < 0) {
        const int Error = errno;
        FTemp.clear();
        Discard();
        throw TFileError{EscapeName(FDisplay) +
                         ": cannot create a temporary file beside it: " + Reason(Error)};
    }
    FStream.emplace(Fd, FTarget, true);
    mode_t Mode;
    if (Existing) {
        Mode = Existing->st_mode & 07777;
        if (::geteuid() == 0 && ::fchown(Fd, Existing->st_uid, Existing->st_gid) != 0) {
            // NOTE: an owner that cannot be kept is no reason to fail the rewrite.
        }
    } else {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    if (::fchmod(Fd, Mode) != 0) {
        const int Error = errno;
        Discard();
        throw TFileError{EscapeName(FDisplay) +
                         ": cannot give the temporary file the file's mode: " + Reason(Error)};
    }
}

TReplaceFile::~TReplaceFile() {
    Discard();
}

void TReplaceFile::Commit(const std::string& BackupSuffix) {
    FStream->Flush();
    const int Fd = FStream->Handle();
    if (::fsync(Fd) != 0 && errno != EINVAL && errno != EROFS)
        throw vcl::EHandleWriteError("write error: " + Reason(errno), errno);
    FStream.reset();
    bool MovedAway = false;
    const std::string Backup = FTarget + BackupSuffix;
    if (!BackupSuffix.empty()) {
        if (::unlink(Backup.c_str()) != 0 && errno != ENOENT)
            throw TFileError{EscapeName(FDisplay) + ": cannot replace the backup " +
                             EscapeName(Backup) + ": " + Reason(errno)};
        // A second name for the original keeps Target in place until the rename; where the
        // file system has no hard links, the original moves to the backup name first.
        if (::link(FTarget.c_str(), Backup.c_str()) != 0) {
            if (::rename(FTarget.c_str(), Backup.c_str()) != 0)
                throw TFileError{EscapeName(FDisplay) + ": cannot keep the original as " +
                                 EscapeName(Backup) + ": " + Reason(errno)};
            MovedAway = true;
        }
    }
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        const int Error = errno;
        if (MovedAway)
            ::rename(Backup.c_str(), FTarget.c_str());
        throw TFileError{EscapeName(FDisplay) + ": cannot replace the file: " + Reason(Error)};
    }
    FTemp.clear();
    if (FSlot >= 0)
        GSlots[static_cast<std::size_t>(FSlot)].State.store(TSlot::Free);
    FSlot = -1;
}

void TReplaceFile::Discard() noexcept {
    FStream.reset();
    if (!FTemp.empty())
        ::unlink(FTemp.c_str());
    FTemp.clear();
    if (FSlot >= 0)
        GSlots[static_cast<std::size_t>(FSlot)].State.store(TSlot::Free);
    FSlot = -1;
}

// ---- Arguments that would lose data -----------------------------------------------------------

void CheckFiles(const TOptions& O) {
    if (std::count(O.Files.begin(), O.Files.end(), "-") > 1)
        throw TUsageError{"- (standard input) may be given only once"};
    if (!O.InPlace)
        return;
    // Each argument by its real file (device and inode) where it exists, else by its name.
    struct TArg {
        const std::string* Name;
        std::string Real;
        bool Exists;
        struct stat Info;
    };
    std::vector<TArg> Args;
    for (const std::string& File : O.Files) {
        TArg A{&File, FollowLinks(File), false, {}};
        A.Exists = ::stat(File.c_str(), &A.Info) == 0;
        Args.push_back(A);
    }
    const auto Same = [](const TArg& A, const struct stat& Info, bool Exists,
                         const std::string& Real) {
        return A.Exists && Exists ? A.Info.st_dev == Info.st_dev && A.Info.st_ino == Info.st_ino
                                  : A.Real == Real;
    };
    for (std::size_t I = 0; I < Args.size(); ++I)
        for (std::size_t J = 0; J < I; ++J)
            if (Same(Args[J], Args[I].Info, Args[I].Exists, Args[I].Real))
                throw TUsageError{"--in-place: '" + *Args[J].Name + "' and '" + *Args[I].Name +
                                  "' are the same file; name each file once"};
    if (O.Suffix.empty())
        return;
    for (const TArg& A : Args) {
        const std::string Backup = A.Real + O.Suffix;
        struct stat Info {};
        const bool Exists = ::stat(Backup.c_str(), &Info) == 0;
        for (const TArg& Other : Args)
            if (Same(Other, Info, Exists, Backup))
                throw TUsageError{"--in-place: the backup of '" + *A.Name + "', '" + Backup +
                                  "', is the argument '" + *Other.Name +
                                  "'; it would be overwritten"};
    }
}

} // namespace quilltool
