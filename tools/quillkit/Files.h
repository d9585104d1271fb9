// Files: inputs opened as their type allows, targets found through their links, and new files
// written beside their targets and renamed over them, which a fatal signal removes.
#pragma once

#include "Tool.h"

#include "vcl/HandleStream.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace quilltool {

// A file that could not be processed; the message is the text after "quillkit: ", every name in
// it escaped once.
struct TFileError {
    std::string Message;
};

// The system's reason for Error.
std::string Reason(int Error);

// Path with every symbolic link of its last part followed (a dangling link gives the name it
// points to); Path itself when it is no link.
std::string FollowLinks(const std::string& Path);

// Opens File ("-" is standard input) for reading and fills Info. With RegularOnly (--in-place)
// the type is checked before the file is opened for good, so a FIFO or a device is refused
// without waiting on it. Raises TFileError.
int OpenInput(const std::string& File, struct stat& Info, bool RegularOnly);

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored at the start) remove the temporary files
// of TReplaceFile, then end the process by that signal. Slots: how many temporary files can exist
// at once (one per worker). Called once, before any worker starts.
void RemoveTemporariesOnSignal(std::size_t Slots);

// A new file written beside Target and renamed over it by Commit; until then Target stays as it
// was, and a TReplaceFile dropped without Commit removes its temporary file. Target is the real
// file (FollowLinks), so a link keeps pointing to it.
class TReplaceFile {
public:
    // Mode and owner are Existing's when given, else those of a new file. Display is the name
    // that messages give the file. Raises TFileError.
    TReplaceFile(std::string Target, std::string Display, const struct stat* Existing);
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    vcl::THandleStream& Stream() { return *FStream; }

    // Puts the new file in Target's place; with a BackupSuffix the old file stays as
    // Target+BackupSuffix. Raises TFileError or vcl::EHandleWriteError.
    void Commit(const std::string& BackupSuffix);

private:
    void Discard() noexcept;

    std::string FTarget;
    std::string FDisplay;
    int FSlot = -1;
    std::string FTemp;
    std::optional<vcl::THandleStream> FStream;
};

} // namespace quilltool
