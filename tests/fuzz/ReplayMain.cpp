// Runs fuzz inputs through a target's LLVMFuzzerTestOneInput without libFuzzer, so any compiler
// can build the targets and ctest can replay the committed corpus. Arguments are files or folders
// (taken whole, in name order); a violated invariant aborts, an unexpected exception terminates.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

bool RunFile(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "cannot read %s\n", File.c_str());
        return false;
    }
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    int Inputs = 0;
    for (int I = 1; I < argc; ++I) {
        const std::filesystem::path Arg(argv[I]);
        std::vector<std::filesystem::path> Files;
        if (std::filesystem::is_directory(Arg)) {
            for (const auto& Entry : std::filesystem::directory_iterator(Arg))
                if (Entry.is_regular_file())
                    Files.push_back(Entry.path());
            std::sort(Files.begin(), Files.end());
        } else if (std::filesystem::exists(Arg)) {
            Files.push_back(Arg);
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[I]);
            return 2;
        }
        for (const auto& File : Files) {
            if (!RunFile(File))
                return 1;
            ++Inputs;
        }
    }
    std::printf("%s: %d inputs replayed, all invariants held\n", argv[0], Inputs);
    return 0;
}
