#pragma once

#include <functional>
#include <string>

namespace tarvelin {

// The standard error message: a modal box with the error icon, the
// application's title as caption, the message (with the full-stop rule)
// and one OK button. The program goes on afterwards.
void ShowStandardErrorMessage(const std::string& message);

// Shows the exception being handled; call it only inside a catch block.
// Every failure that leaves a handler ends up here.
void ReportCurrentException();

// Tests see the messages instead of a dialog that waits for a click.
// Returns the previous sink; an empty one restores the dialog.
using ErrorMessageSink = std::function<void(const std::string& shown_text)>;
ErrorMessageSink SetErrorMessageSinkForTesting(ErrorMessageSink sink);

}  // namespace tarvelin
