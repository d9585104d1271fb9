// The jobs: what rewrite and list do with one input.
#pragma once

#include "Tool.h"

#include "vcl/Classes.h"
#include "vcl/HandleStream.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quilltool {

// The library's settings that every command shares (names converted only where they are
// written).
void Configure(HTMLParser::THTMLParser& Parser, const TOptions& Options);

// rewrite: In (File, whose stat is Info) rewritten with the edits into Sink (standard output in
// turn), the -o file or, in place, the file itself; under --diff the changes as a unified diff
// into Sink. Returns false when -i or --diff found the result equal to the file (then nothing
// was written), else true. Raises TFileError and the library's errors.
bool RewriteFile(const TOptions& Options, const std::string& File, const struct stat& Info,
                 vcl::THandleStream& In, vcl::TStream& Sink);

// list: every matching value of In, one record each, into Sink; Name starts each record when
// not empty. Of a parameter given more than once in a tag only the first is listed. Returns
// whether any was.
bool ListFile(const TOptions& Options, const std::string& Name, vcl::TStream& In,
              vcl::TStream& Sink);

// Appends one record of list to Out: "NAME:TAG.PARAM=VALUE\n" with line feed, carriage return,
// backslash and the 0 byte written \n, \r, \\ and \0 in each part (so one record is always one
// line), or with Null "NAME\0TAG.PARAM\0VALUE\0" as they are but for a 0 byte, written \0 (so
// that it cannot end the record early). An empty Name or Param leaves its part out.
void AppendRecord(std::string& Out, std::string_view Name, std::string_view Param,
                  std::string_view Value, bool Null);

} // namespace quilltool
