// Resource strings of the runtime library.
#pragma once

#include "vcl/NeedsCpp17.h"

#include "vcl/Export.h"

#include <string>

namespace vcl {

// A resource string: its identifier and its text.
struct TResStringRec {
    const char* Identifier;
    const char* Text;
};

// The text of a resource string.
VCL_API std::string LoadResString(const TResStringRec* ResStringRec);

// Format of a parser failure: the message text (%s), then the line number (%d).
VCL_API extern const TResStringRec SParseError;
// Message text of a line that does not fit into a parser's buffer.
VCL_API extern const TResStringRec SLineTooLong;
VCL_API extern const TResStringRec STagTooLong;
// Stream failures: the file name (%s), then the system's reason (%s).
VCL_API extern const TResStringRec SFOpenErrorEx;
VCL_API extern const TResStringRec SReadErrorEx;
VCL_API extern const TResStringRec SWriteErrorEx;
VCL_API extern const TResStringRec SSeekErrorEx;
// The reason given for a file name that holds a 0 byte, which no file name can.
VCL_API extern const TResStringRec SFileNameHasZero;
// Short read or write of ReadBuffer / WriteBuffer.
VCL_API extern const TResStringRec SReadError;
VCL_API extern const TResStringRec SWriteError;

} // namespace vcl
