// What unit DemoForm shares beyond the form, for its tests: the line-list view of the text box,
// and the body of the tag handler, through which the two rules (private to the unit) run
// without a window.
#pragma once

#include "HTMLParser.h"

#include <string>

class QPlainTextEdit;

namespace DemoForm::detail {

// The lines of a text box as a string list. Like a memo, every line added ends with a line break,
// so an empty box (no lines) differs from a box holding one empty line; a last line typed without
// a break counts as a line too. Strings are added and read as UTF-8. The box stays the caller's.
class TMemoLines final : public vcl::TStrings {
public:
    explicit TMemoLines(QPlainTextEdit& Memo) noexcept : FMemo(Memo) {}

    // Appends S after the last line; line breaks in S make more lines. Returns the index of
    // S's first line.
    int Add(const std::string& S) override;
    int Count() const override;
    // Raises vcl::EStringListError naming the index and the count outside 0..Count()-1.
    std::string Strings(int Index) const override;
    void Clear() override;

private:
    QPlainTextEdit& FMemo;
};

// The tag handler's work: UpdatePictureURLs(TagName, TagParams) when UpdateMode, otherwise
// GrabLinks(TagName, TagParams, Lines).
void ApplyTagRule(bool UpdateMode, const std::string& TagName,
                  const HTMLParser::TParamsArray& TagParams, vcl::TStrings& Lines);

} // namespace DemoForm::detail
