/*
 * Writes the message to stderr and flushes it before abort, which may not flush.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace quillkit::test::fuzz {

void Fail(const std::string& What) {
    std::fprintf(stderr, "\ninvariant violated: %s\n", What.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace quillkit::test::fuzz
