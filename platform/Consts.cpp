/*
 * Holds the message texts of the library as named records and turns a record into a string on
 * request; texts with directives are meant to be filled in by Format.
 */
#include "vcl/Consts.h"

namespace vcl {

// A null record or a record without text gives an empty string, so callers need no check of their
// own.
std::string LoadResString(const TResStringRec* ResStringRec) {
    return ResStringRec && ResStringRec->Text ? std::string(ResStringRec->Text) : std::string();
}

// The directives fix the order and types of the arguments: text first, then an integer here, and
// file name then reason in the file messages below. Format raises when a call does not match.
const TResStringRec SParseError{"SParseError", "%s on line %d"};
const TResStringRec SLineTooLong{"SLineTooLong", "Line too long"};
const TResStringRec STagTooLong{"STagTooLong", "Tag too long"};
const TResStringRec SFOpenErrorEx{"SFOpenErrorEx", "Cannot open file \"%s\": %s"};
const TResStringRec SReadErrorEx{"SReadErrorEx", "Cannot read file \"%s\": %s"};
const TResStringRec SWriteErrorEx{"SWriteErrorEx", "Cannot write file \"%s\": %s"};
const TResStringRec SSeekErrorEx{"SSeekErrorEx", "Cannot seek in file \"%s\": %s"};
const TResStringRec SFileNameHasZero{"SFileNameHasZero",
                                     "the name holds a 0 byte, which no file name can"};
const TResStringRec SReadError{"SReadError", "Stream read error"};
const TResStringRec SWriteError{"SWriteError", "Stream write error"};

} // namespace vcl
