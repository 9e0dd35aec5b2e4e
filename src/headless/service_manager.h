#pragma once

#include <string>

namespace tarvelin {

// Tells the service manager that started the program (systemd, through
// the socket it names in NOTIFY_SOCKET) of the program's state:
// "READY=1", "STOPPING=1", "MAINPID=1234", lines of them together. The
// unit starts the program through xvfb-run, so the program must say that
// it is the service's main process: only then do the stop signal and the
// reload's SIGHUP reach it rather than the script in between.
//
// notify_socket is NOTIFY_SOCKET's value: an absolute path, or "@" and the
// name of an abstract socket. Returns false and sends nothing when it is
// null, empty or neither; false too when the message could not be sent.
bool NotifyServiceManager(const char* notify_socket, const std::string& message);

}  // namespace tarvelin
