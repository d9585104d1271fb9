// Exceptions, string routines and the format routine of the runtime library. Strings are bytes;
// the case routines touch the ASCII letters only.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/Export.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace vcl {

// Base of every exception the platform and its components raise; carries a message.
class VCL_API Exception : public std::exception {
public:
    explicit Exception(std::string Msg);
    const char* what() const noexcept override;
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// One argument of Format: a string or an integer.
using TVarRec = std::variant<std::string_view, std::int64_t>;

// Applies a format string: %s takes a string argument, %d an integer one, %% writes a percent sign.
// Raises Exception when the directives and the arguments do not match.
VCL_API std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args);

// A copy of S without its leading and trailing characters of code 32 or less.
VCL_API std::string Trim(std::string_view S);
// Copies with the ASCII letters converted; every other byte is unchanged.
VCL_API std::string UpperCase(std::string_view S);
VCL_API std::string LowerCase(std::string_view S);
// Compares without regard to ASCII case: <0, 0 or >0 as S1 sorts before, equal to or after S2.
VCL_API int CompareText(std::string_view S1, std::string_view S2);
// Compares at most MaxLen characters of two zero-terminated strings without regard to ASCII case.
VCL_API int StrLIComp(const char* Str1, const char* Str2, std::size_t MaxLen);
// One-based position of the first occurrence of Substr in S; 0 when there is none.
VCL_API int AnsiPos(std::string_view Substr, std::string_view S);
// The directory part of a path, ending with the path delimiter; empty when there is none.
VCL_API std::string ExtractFilePath(std::string_view FileName);

// S as a message shows text that came from outside, such as a file name: each control byte (0 to
// 31, and 127) becomes \0, \t, \n, \r or \x and two lower-case hex digits (\x1b for escape), and a
// backslash becomes \\, so the text shown is unambiguous and cannot steer the terminal of whoever
// reads it. Every other byte, those of UTF-8 sequences included, stays as it is.
VCL_API std::string EscapedText(std::string_view S);

} // namespace vcl
