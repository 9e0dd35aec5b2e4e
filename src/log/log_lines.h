#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelin {

// The four kinds of line a pass writes, in the exact form users and their
// evaluation scripts rely on. Fields are separated by tabs.
std::string LoadingLine(const std::string& time_stamp, const std::string& address);
// The document's title, cleaned as CleanTitle does and cut to
// kDocumentTitleMaxChars, so one title never fills the pane for seconds.
std::string DocumentLine(const std::string& document_name);
std::string AbortLine();
// In place of the loading line for an address that is not loaded at all,
// in the abort line's column: why it was refused.
std::string RefusalLine(const std::string& reason);
std::string EndLine(const std::string& time_stamp, const std::string& duration);

// The most characters (code points) of a title a document line shows; a
// longer title shows its first kDocumentTitleMaxChars - 1 and "…".
inline constexpr std::size_t kDocumentTitleMaxChars = 1000;

// A page's title made fit for one log line: a title is whatever the page
// put there. Line and paragraph separators (U+2028, U+2029), NEL and every
// other C0 or C1 control character and DEL become a blank, so the title
// never starts a line of its own or shifts the tab-separated fields; bytes
// that are no valid UTF-8 (encoded surrogates and overlong forms included)
// become U+FFFD, one for each maximal ill-formed part. A NUL is a control
// character like the others: the rest of the title stays.
std::string CleanTitle(std::string_view title);

}  // namespace tarvelin
