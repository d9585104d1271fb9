// Unit HTMLParser's own helpers, shared by its source files and not installed.
#pragma once

#include <cstdint>

namespace HTMLParser::detail {

// Raises vcl::Exception naming Value when it cannot be a line limit (below 1).
void CheckMaxLineLength(std::int32_t Value);

} // namespace HTMLParser::detail
