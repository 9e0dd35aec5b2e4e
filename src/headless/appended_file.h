#pragma once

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

// A file the program only ever appends to (the log and the records of a
// run without a window): opened once, every append handed to the system at
// once, so that a reader (tail -f, a log shipper) sees each line as soon as
// it is written and a crash loses nothing already written.
class AppendedFile {
 public:
  // Opens path for appending and creates it (readable by its owner only:
  // addresses may carry passwords) when it is missing. A FIFO without a
  // reader is refused rather than waited for, so a mistaken name cannot
  // hang the start. Throws AppendedFileError.
  explicit AppendedFile(std::string path);
  ~AppendedFile();
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // Writes text whole. When the system refuses part of it (a full disk), a
  // regular file is cut back to where it ended before, so it never ends in
  // half a line that the next append would be glued to. Throws
  // AppendedFileError.
  void Append(std::string_view text);

  const std::string& Path() const { return path_; }
  // Whether opening created the file, so that a start that fails later can
  // take it away again.
  bool Created() const { return created_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  bool created_ = false;
};

}  // namespace tarvelin
