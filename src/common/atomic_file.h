#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tarvelin {

// Writes content to path.
//
// A symbolic link at path is followed, as the kernel would follow it: the
// file it leads to is written and the link stays. In a folder that is
// sticky and writable by everyone (such as /tmp) a link is followed only
// when it belongs to this user or to the folder's owner; another one makes
// the save fail as a file that may not be written does. The file is
// replaced atomically: the text goes to a temporary file
// ".tarvelin-PID-START-XXXXXX" (the writing process and its start) in the
// file's folder, which is flushed to disk, renamed over the file, and the
// folder flushed too. Where the
// folder refuses new files but the file itself may be written, the file is
// written in place instead, as editors do.
//
// An existing file that may not be written (read-only, say) or is no
// regular file is left alone; that, and any other failure (no permission,
// disk full), throws std::runtime_error naming the file and the reason and
// leaves an existing file as it was. An existing file keeps its permission
// bits, never its set-user-ID and set-group-ID bits; a new file gets
// new_file_mode less the process's umask.
void WriteTextFileAtomically(const std::string& path, std::string_view content, unsigned new_file_mode = 0666);

// Whether WriteTextFileAtomically(path, ...) could write the file now: the
// same checks, and a temporary file made in its folder and removed again.
// Throws std::runtime_error in the same words when it could not, so that
// work whose result goes there can fail before it begins.
void CheckFileWritable(const std::string& path);

// Removes the temporary files that a save interrupted by a crash or power
// cut left beside path (and beside the file a link at path leads to): those
// whose writing process is gone, so that a save running now in another
// copy of the program is left alone. Temporaries of older versions, whose
// names do not tell their writer, are removed when last changed before
// started. Only the user's own regular files are removed; errors are
// ignored.
void RemoveLeftoverTemporaries(const std::string& path, std::time_t started);
// The same for the temporaries in folder itself, for a folder of many
// files written this way (the pictures of a series).
void RemoveLeftoverTemporariesIn(const std::string& folder, std::time_t started);

// When this process started, in wall-clock seconds: the boot time plus the
// start in clock ticks after boot that the kernel keeps for it. Now when
// /proc cannot tell. What RemoveLeftoverTemporaries takes as started.
std::time_t ProcessStartTime();

}  // namespace tarvelin
