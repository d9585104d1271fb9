// The jobs: what rewrite and list do with one input.
#pragma once

#include "Tool.h"

#include "vcl/Classes.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quilltool {

// The library's settings that every command shares (names converted only where they are
// written).
void Configure(HTMLParser::THTMLParser& Parser, const TOptions& Options);

// rewrite: In (File, whose stat is Info) rewritten with the edits into Sink (standard output in
// turn), the -o file or, in place, the file itself. Raises TFileError and the library's errors.
void RewriteFile(const TOptions& Options, const std::string& File, const struct stat& Info,
                 vcl::TStream& In, vcl::TStream& Sink);

// list: every matching value of In, one record each, into Sink; Name starts each record when
// not empty.
void ListFile(const TOptions& Options, const std::string& Name, vcl::TStream& In,
              vcl::TStream& Sink);

// Appends one record of list to Out: "NAME:VALUE\n" with line feed, carriage return and
// backslash written \n, \r and \\ in both (so one record is always one line), or with Null
// "NAME\0VALUE\0" as they are. Without a Name there is no name part.
void AppendRecord(std::string& Out, std::string_view Name, std::string_view Value, bool Null);

} // namespace quilltool
