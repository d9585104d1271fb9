// Helpers of the package tests: running a tool, recording what the loader does to units, and
// calling a routine of a loaded library by its linkage name.
#pragma once

#include "vcl/Packages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillkit::test {

struct TCommandResult {
    int ExitCode;
    std::string Output; // stdout and stderr together
};

inline TCommandResult RunCommand(const std::string& Command) {
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen((Command + " 2>&1").c_str(), "r"), &pclose);
    if (!Pipe)
        return {-1, "cannot run " + Command};
    std::string Output;
    std::array<char, 4096> Buffer;
    while (std::size_t N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe.get()))
        Output.append(Buffer.data(), N);
    int Status = pclose(Pipe.release());
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Output};
}

// Records "init Unit" / "final Unit" lines while it lives.
class TUnitRecorder {
public:
    TUnitRecorder() {
        vcl::SetUnitNotifyProc([this](std::string_view Unit, bool Initializing) {
            Events.push_back((Initializing ? "init " : "final ") + std::string(Unit));
        });
    }
    ~TUnitRecorder() { vcl::SetUnitNotifyProc(nullptr); }
    TUnitRecorder(const TUnitRecorder&) = delete;
    TUnitRecorder& operator=(const TUnitRecorder&) = delete;

    std::vector<std::string> Events;
};

// A pointer to a non-virtual member function made from the routine's address. NOTE: this is the
// Itanium C++ ABI's layout of such a pointer (address, then this-adjustment 0), which is what
// g++ and clang use here; it lets a test call a class's routine in a loaded package without
// linking the unit.
template <class TMember> TMember MemberFromSymbol(void* Address) {
    struct TRaw {
        void* Ptr;
        std::ptrdiff_t Adjust;
    };
    static_assert(sizeof(TMember) == sizeof(TRaw));
    TRaw Raw{Address, 0};
    TMember Member;
    std::memcpy(&Member, &Raw, sizeof Member);
    return Member;
}

inline bool Contains(const std::vector<vcl::HMODULE>& Modules, vcl::HMODULE M) {
    return std::find(Modules.begin(), Modules.end(), M) != Modules.end();
}

} // namespace quillkit::test
