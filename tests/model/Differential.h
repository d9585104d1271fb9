// Runs one document through the library and through the reference model and reports the first
// way in which they differ. Shared by the differential test and the differential fuzz target.
#pragma once

#include "HandlerScript.h"
#include "ReferenceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillkit::test::model {

struct DiffCase {
    std::string Doc;
    Settings Options;
    std::string Script;                  // bytes of the handler script; empty: no edits
    std::vector<std::int32_t> ReadSizes; // empty: ParseString; else ParseStream in these reads
    bool ViaOnTag = false;               // the script as a TagScript through OnTag
};

// An empty string when the library and the model agree on the outcome (output, or the error and
// its message, or the handler's exception), on the events fired and, for ParseStream, on where the
// input stream is left; otherwise a description of the first difference.
std::string Compare(const DiffCase& Case);

// Makes a byte string printable for failure messages.
std::string Escape(std::string_view S, std::size_t Max = 400);

} // namespace quillkit::test::model
