// The language level of Quillkit's design-time headers (vcl/TypInfo.h, vcl/Packages.h,
// vcl/Palette.h, HTMLParserReg.h), checked first by each of them: they use std::span and other
// C++20, a level above the runtime headers' C++17, and under an older standard a program gets
// one message that says so instead of the errors further down. A compiler goes on after an
// #error, so the include of a file that cannot exist stops it there.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "Quillkit's design-time headers need C++20 or later: compile with -std=c++20"
#include <compilation stops here: Quillkit's design-time headers need C++20>
#endif
