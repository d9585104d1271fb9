// vcl50_resgen: writes a package's resources as a C++ source that defines
// vcl::SysInit::ModuleResources, and optionally the pictures as .bmp / .ico files to look at.
//
//   vcl50_resgen --output FILE.cpp --description TEXT [--flags never-build,design-only,run-only]
//                [--requires PACKAGE]... [--contains UNIT[:main|:implicit]]...
//                [--options FILE] [--bitmap NAME=PICTURE]... [--icon NAME=PICTURE]...
//                [--dump DIR]
//
// Resources written: DESCRIPTION (the text in UTF-16LE), PACKAGEINFO (vcl/Packages.h describes the
// format), PACKAGEOPTIONS (the lines of the options file, then "Description=TEXT"), and one
// BITMAP or ICON per picture. A picture file is a grid of characters, one line per pixel row:
// 0-9 and A-F pick a colour of the standard 16-colour palette, '.' is transparent (icons only);
// lines starting with '#' are comments. The output depends on the inputs alone.
#include "vcl/Packages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<unsigned char>;

struct TFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The standard 16-colour palette, as red, green, blue.
constexpr std::array<std::array<unsigned char, 3>, 16> StandardPalette{{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

constexpr int Transparent = -1;

struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<int> Pixels; // row by row from the top; a palette index or Transparent
    int At(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y * Width + X)]; }
};

void Put16(TBytes& B, std::uint32_t V) {
    B.push_back(static_cast<unsigned char>(V & 0xFF));
    B.push_back(static_cast<unsigned char>((V >> 8) & 0xFF));
}
void Put32(TBytes& B, std::uint32_t V) {
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
}
void PutText(TBytes& B, const std::string& S, const std::string& What) {
    if (S.size() > 0xFFFF)
        throw TFailure(What + " is longer than 65535 bytes");
    Put16(B, static_cast<std::uint32_t>(S.size()));
    B.insert(B.end(), S.begin(), S.end());
}

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw TFailure("cannot open " + Path);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

TPicture ReadPicture(const std::string& Path, bool AllowTransparent) {
    std::istringstream In(ReadFile(Path));
    TPicture P;
    std::string Line;
    int LineNo = 0;
    while (std::getline(In, Line)) {
        ++LineNo;
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (Line.empty() || Line[0] == '#')
            continue;
        if (P.Height == 0)
            P.Width = static_cast<int>(Line.size());
        else if (static_cast<int>(Line.size()) != P.Width)
            throw TFailure(Path + ":" + std::to_string(LineNo) + ": row of " +
                           std::to_string(Line.size()) + " pixels, the first row has " +
                           std::to_string(P.Width));
        for (std::size_t X = 0; X < Line.size(); ++X) {
            char C = Line[X];
            int Index;
            if (C >= '0' && C <= '9')
                Index = C - '0';
            else if (C >= 'A' && C <= 'F')
                Index = C - 'A' + 10;
            else if (C == '.' && AllowTransparent)
                Index = Transparent;
            else
                throw TFailure(Path + ":" + std::to_string(LineNo) + ":" + std::to_string(X + 1) +
                               ": '" + std::string(1, C) + "' is not a colour (0-9, A-F" +
                               (AllowTransparent ? ", '.'" : "") + ")");
            P.Pixels.push_back(Index);
        }
        ++P.Height;
    }
    if (P.Height == 0 || P.Width == 0)
        throw TFailure(Path + ": the picture has no pixels");
    return P;
}

void PutInfoHeader(TBytes& B, const TPicture& P, int HeightFactor, std::uint32_t ImageSize) {
    Put32(B, 40);
    Put32(B, static_cast<std::uint32_t>(P.Width));
    Put32(B, static_cast<std::uint32_t>(P.Height * HeightFactor)); // positive: rows bottom-up
    Put16(B, 1);                                                   // planes
    Put16(B, 4);                                                   // bits per pixel
    Put32(B, 0);                                                   // uncompressed
    Put32(B, ImageSize);
    Put32(B, 2835); // 72 dots per inch, as pixels per metre
    Put32(B, 2835);
    Put32(B, 16); // colours used
    Put32(B, 0);  // all of them important
    for (const auto& RGB : StandardPalette) {
        B.push_back(RGB[2]);
        B.push_back(RGB[1]);
        B.push_back(RGB[0]);
        B.push_back(0);
    }
}

// The 4-bit rows, bottom-up, each padded to whole 32-bit words; transparent pixels are colour 0.
TBytes ColourRows(const TPicture& P) {
    const std::size_t Stride = static_cast<std::size_t>((P.Width * 4 + 31) / 32 * 4);
    TBytes Rows;
    for (int Y = P.Height - 1; Y >= 0; --Y) {
        TBytes Row(Stride, 0);
        for (int X = 0; X < P.Width; ++X) {
            int Index = std::max(P.At(X, Y), 0);
            auto& Byte = Row[static_cast<std::size_t>(X / 2)];
            Byte = static_cast<unsigned char>(Byte | (X % 2 == 0 ? Index << 4 : Index));
        }
        Rows.insert(Rows.end(), Row.begin(), Row.end());
    }
    return Rows;
}

TBytes Bitmap(const TPicture& P) {
    TBytes Rows = ColourRows(P);
    const std::uint32_t Offset = 14 + 40 + 16 * 4;
    TBytes B{'B', 'M'};
    Put32(B, Offset + static_cast<std::uint32_t>(Rows.size()));
    Put32(B, 0);
    Put32(B, Offset);
    PutInfoHeader(B, P, 1, static_cast<std::uint32_t>(Rows.size()));
    B.insert(B.end(), Rows.begin(), Rows.end());
    return B;
}

TBytes Icon(const TPicture& P) {
    if (P.Width > 256 || P.Height > 256)
        throw TFailure("an icon is at most 256 x 256 pixels");
    TBytes Colour = ColourRows(P);
    // The AND mask: one bit per pixel, set where the picture is transparent.
    const std::size_t Stride = static_cast<std::size_t>((P.Width + 31) / 32 * 4);
    TBytes Mask;
    for (int Y = P.Height - 1; Y >= 0; --Y) {
        TBytes Row(Stride, 0);
        for (int X = 0; X < P.Width; ++X)
            if (P.At(X, Y) == Transparent)
                Row[static_cast<std::size_t>(X / 8)] |= static_cast<unsigned char>(0x80 >> (X % 8));
        Mask.insert(Mask.end(), Row.begin(), Row.end());
    }
    TBytes Image;
    PutInfoHeader(Image, P, 2, static_cast<std::uint32_t>(Colour.size() + Mask.size()));
    Image.insert(Image.end(), Colour.begin(), Colour.end());
    Image.insert(Image.end(), Mask.begin(), Mask.end());

    TBytes B;
    Put16(B, 0); // reserved
    Put16(B, 1); // an icon
    Put16(B, 1); // one image
    B.push_back(static_cast<unsigned char>(P.Width % 256));
    B.push_back(static_cast<unsigned char>(P.Height % 256));
    B.push_back(16); // colours
    B.push_back(0);
    Put16(B, 1); // planes
    Put16(B, 4); // bits per pixel
    Put32(B, static_cast<std::uint32_t>(Image.size()));
    Put32(B, 6 + 16);
    B.insert(B.end(), Image.begin(), Image.end());
    return B;
}

TBytes Utf16(const std::string& S) {
    TBytes B;
    for (std::size_t I = 0; I < S.size();) {
        auto C = static_cast<unsigned char>(S[I]);
        std::uint32_t Code;
        std::size_t Length;
        if (C < 0x80) {
            Code = C;
            Length = 1;
        } else if ((C & 0xE0) == 0xC0) {
            Code = C & 0x1F;
            Length = 2;
        } else if ((C & 0xF0) == 0xE0) {
            Code = C & 0x0F;
            Length = 3;
        } else if ((C & 0xF8) == 0xF0) {
            Code = C & 0x07;
            Length = 4;
        } else {
            throw TFailure("the description is not UTF-8 (byte " + std::to_string(I) + ")");
        }
        if (I + Length > S.size())
            throw TFailure("the description is not UTF-8 (byte " + std::to_string(I) + ")");
        for (std::size_t K = 1; K < Length; ++K)
            Code = (Code << 6) | (static_cast<unsigned char>(S[I + K]) & 0x3F);
        I += Length;
        if (Code >= 0x10000) {
            Code -= 0x10000;
            Put16(B, 0xD800 + (Code >> 10));
            Put16(B, 0xDC00 + (Code & 0x3FF));
        } else {
            Put16(B, Code);
        }
    }
    return B;
}

struct TResource {
    std::string Name;
    std::string Type; // RCDATA, BITMAP, ICON
    TBytes Data;
};

struct TOptions {
    std::string Output;
    std::string Description;
    std::uint32_t Flags = vcl::pfPackageModule;
    std::vector<std::string> Requires;
    std::vector<vcl::TPackageUnit> Contains;
    std::string OptionsFile;
    std::vector<std::pair<std::string, std::string>> Bitmaps, Icons;
    std::string DumpDir;
};

std::pair<std::string, std::string> NameAndFile(const std::string& Arg, const char* Option) {
    auto Eq = Arg.find('=');
    if (Eq == std::string::npos || Eq == 0 || Eq + 1 == Arg.size())
        throw TFailure(std::string(Option) + " wants NAME=FILE, not \"" + Arg + "\"");
    return {Arg.substr(0, Eq), Arg.substr(Eq + 1)};
}

TOptions ParseArgs(int Argc, char** Argv) {
    TOptions O;
    for (int I = 1; I < Argc; ++I) {
        std::string Opt = Argv[I];
        if (I + 1 >= Argc)
            throw TFailure(Opt + " wants a value");
        std::string Val = Argv[++I];
        if (Opt == "--output") {
            O.Output = Val;
        } else if (Opt == "--description") {
            O.Description = Val;
        } else if (Opt == "--flags") {
            std::istringstream S(Val);
            for (std::string F; std::getline(S, F, ',');) {
                if (F == "never-build")
                    O.Flags |= vcl::pfNeverBuild;
                else if (F == "design-only")
                    O.Flags |= vcl::pfDesignOnly;
                else if (F == "run-only")
                    O.Flags |= vcl::pfRunOnly;
                else
                    throw TFailure("unknown flag \"" + F +
                                   "\" (never-build, design-only, run-only)");
            }
        } else if (Opt == "--requires") {
            O.Requires.push_back(Val);
        } else if (Opt == "--contains") {
            vcl::TPackageUnit U;
            auto Colon = Val.find(':');
            U.Name = Val.substr(0, Colon);
            if (Colon != std::string::npos) {
                std::string Kind = Val.substr(Colon + 1);
                if (Kind == "main")
                    U.Flags = vcl::ufMainUnit;
                else if (Kind == "implicit")
                    U.Flags = vcl::ufImplicitUnit;
                else
                    throw TFailure("unknown unit kind \"" + Kind + "\" in --contains " + Val +
                                   " (main, implicit)");
            }
            O.Contains.push_back(U);
        } else if (Opt == "--options") {
            O.OptionsFile = Val;
        } else if (Opt == "--bitmap") {
            O.Bitmaps.push_back(NameAndFile(Val, "--bitmap"));
        } else if (Opt == "--icon") {
            O.Icons.push_back(NameAndFile(Val, "--icon"));
        } else if (Opt == "--dump") {
            O.DumpDir = Val;
        } else {
            throw TFailure("unknown option " + Opt);
        }
    }
    if (O.Output.empty())
        throw TFailure("--output is missing");
    return O;
}

std::vector<TResource> MakeResources(const TOptions& O) {
    std::vector<TResource> R;
    R.push_back({"DESCRIPTION", "RCDATA", Utf16(O.Description)});

    TBytes Info(vcl::PackageInfoMagic.begin(), vcl::PackageInfoMagic.end());
    Put32(Info, O.Flags);
    PutText(Info, O.Description, "the description");
    Put32(Info, static_cast<std::uint32_t>(O.Requires.size()));
    for (const std::string& P : O.Requires)
        PutText(Info, P, "a package name");
    Put32(Info, static_cast<std::uint32_t>(O.Contains.size()));
    for (const vcl::TPackageUnit& U : O.Contains) {
        Info.push_back(U.Flags);
        PutText(Info, U.Name, "a unit name");
    }
    R.push_back({"PACKAGEINFO", "RCDATA", Info});

    std::string Options = O.OptionsFile.empty() ? std::string() : ReadFile(O.OptionsFile);
    if (!Options.empty() && Options.back() != '\n')
        Options += '\n';
    Options += "Description=" + O.Description + "\n";
    R.push_back({"PACKAGEOPTIONS", "RCDATA", TBytes(Options.begin(), Options.end())});

    for (const auto& [Name, File] : O.Bitmaps)
        R.push_back({Name, "BITMAP", Bitmap(ReadPicture(File, false))});
    for (const auto& [Name, File] : O.Icons)
        R.push_back({Name, "ICON", Icon(ReadPicture(File, true))});
    return R;
}

std::string CppSource(const std::vector<TResource>& R) {
    std::ostringstream S;
    S << "// Written by vcl50_resgen; do not edit.\n"
         "#include \"vcl/SysInit.h\"\n\nnamespace {\n\n";
    for (std::size_t I = 0; I < R.size(); ++I) {
        S << "const unsigned char Data" << I << "[] = {";
        for (std::size_t K = 0; K < R[I].Data.size(); ++K) {
            if (K % 16 == 0)
                S << "\n    ";
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "0x%02X,", R[I].Data[K]);
            S << Hex;
        }
        S << "\n};\n";
    }
    S << "\nconst vcl::TResourceEntry Entries[] = {\n";
    for (std::size_t I = 0; I < R.size(); ++I)
        S << "    {\"" << R[I].Name << "\", vcl::RT_" << R[I].Type << ", Data" << I << "},\n";
    S << "};\n\n} // namespace\n\nnamespace vcl::SysInit {\n"
         "const TResourceTable ModuleResources{Entries};\n} // namespace vcl::SysInit\n";
    return S.str();
}

// Writes only when the content changed, so an unchanged build does not rebuild the package.
void WriteFile(const std::string& Path, const std::string& Content) {
    {
        std::ifstream Old(Path, std::ios::binary);
        if (Old) {
            std::ostringstream S;
            S << Old.rdbuf();
            if (S.str() == Content)
                return;
        }
    }
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Content;
    if (!Out.flush())
        throw TFailure("cannot write " + Path);
}

} // namespace

int main(int Argc, char** Argv) {
    try {
        TOptions O = ParseArgs(Argc, Argv);
        std::vector<TResource> R = MakeResources(O);
        WriteFile(O.Output, CppSource(R));
        if (!O.DumpDir.empty())
            for (const TResource& Res : R) {
                if (Res.Type == "RCDATA")
                    continue;
                WriteFile(O.DumpDir + "/" + Res.Name + (Res.Type == "BITMAP" ? ".bmp" : ".ico"),
                          std::string(Res.Data.begin(), Res.Data.end()));
            }
        return 0;
    } catch (const std::exception& E) {
        std::cerr << "vcl50_resgen: " << E.what() << '\n';
        return 1;
    }
}
