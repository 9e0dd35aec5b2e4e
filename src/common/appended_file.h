#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelin {

// A file that cannot be opened or appended to. The message is one line for
// the user, in German, naming the file and the system's reason.
class AppendedFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the program only ever appends to: the log and the records of a
// run without a window, and the journal's pair of files. Every append is
// handed to the system whole and at once, so that a reader (tail -f, a log
// shipper) sees each line as soon as it is written and a crash loses
// nothing already written. When the system refuses part of an append (a
// full disk), a regular file is cut back to where it ended before, so it
// never ends in half a line that the next append would be glued to.
class AppendedFile {
 public:
  // Whether an append returns only once its data is on the disk, so that a
  // power cut loses nothing appended before it either.
  enum class Sync { kNo, kEachAppend };

  // Opens path for appending and creates it (readable by its owner only:
  // addresses may carry passwords) when it is missing. A FIFO without a
  // reader is refused rather than waited for, so a mistaken name cannot
  // hang the start. Throws AppendedFileError.
  explicit AppendedFile(std::string path, Sync sync = Sync::kNo);
  // A file not open yet, for Create.
  explicit AppendedFile(Sync sync = Sync::kNo) : sync_(sync) {}
  ~AppendedFile();
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // Writes text whole. Throws AppendedFileError.
  void Append(std::string_view text);

  // For a caller that goes on without the file (the journal), the same
  // without exceptions: each gives 0 or the system's errno value.
  //
  // Creates path (readable by its owner only) and opens it, never over an
  // existing file or through a symbolic link.
  int Create(std::string path);
  // Opens the file Create made again after Close, by its path: ENOENT when
  // it is gone, EEXIST when another file or a link took its name.
  int Reopen();
  // Writes text whole, as Append does.
  int TryAppend(std::string_view text) noexcept;

  // Whether the open file was removed (with its folder, say): what is
  // written to it then reaches nobody.
  bool Removed() const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  const std::string& Path() const { return path_; }
  // Whether opening created the file, so that a start that fails later can
  // take it away again.
  bool Created() const { return created_; }

 private:
  // Takes over fd, an open file of path_.
  void Adopt(int fd);
  // Cuts a regular file back to end after a failed append; best effort,
  // since the caller hears of the failure either way.
  void CutBackTo(off_t end) noexcept;

  std::string path_;
  Sync sync_ = Sync::kNo;
  int fd_ = -1;
  bool regular_ = false;
  bool created_ = false;
  // The file opening created, so that Reopen never appends to another one.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tarvelin
