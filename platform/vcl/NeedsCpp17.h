// The language level of Quillkit's installed runtime headers, checked first by each of them:
// under an older standard (clang 14's default is C++14) a program gets one message that says so,
// not the errors the headers' C++17 would give further down. A compiler goes on after an
// #error, so the include of a file that cannot exist stops it there.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "Quillkit's headers need C++17 or later: compile with -std=c++17 or newer"
#include <compilation stops here: Quillkit needs C++17>
#endif
