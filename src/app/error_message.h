#pragma once

#include <functional>
#include <string>

namespace tarvelin {

// The standard error message: a box with the error icon, the
// application's title as caption, the message (with the full-stop rule)
// and one OK button.
//
// Shown without waiting: the program, and a pass that is running, go on
// at once, and the box stays until OK is clicked. A dialog that waited in
// a loop of its own would stop the pass (its deadline, its events) for as
// long as nobody clicked. The same text while its box is still open is not
// shown twice, and at most a handful of boxes stand at a time (any more go
// to stderr), so a fault repeated over weeks cannot pile up windows.
void ShowStandardErrorMessage(const std::string& message);

// A good news of the same kind (the journal is written again): the info
// icon, the text as it is, shown without waiting like the error message.
void ShowInfoMessage(const std::string& message);

// Closes the boxes shown without waiting; before the program ends, while
// the toolkit is still there to take them down.
void CloseOpenMessages();

// The same as ShowStandardErrorMessage, waiting for OK. Only where the program is about to end, so the
// message does not vanish with it, and never while a pass runs.
void ShowStandardErrorMessageAndWait(const std::string& message);

// Shows the exception being handled; call them only inside a catch block.
// Every failure that leaves a handler ends up here.
void ReportCurrentException();
void ReportCurrentExceptionAndWait();

// Tests see the messages instead of a dialog. Returns the previous sink;
// an empty one restores the dialog.
using ErrorMessageSink = std::function<void(const std::string& shown_text)>;
ErrorMessageSink SetErrorMessageSinkForTesting(ErrorMessageSink sink);

}  // namespace tarvelin
