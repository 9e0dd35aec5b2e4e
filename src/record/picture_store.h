#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelin {

// Writes a picture's PNG bytes to path as the journal's files are kept:
// readable by the user alone (0600), written to a temporary file beside
// it, synced to disk and only then renamed, so that no half-written picture
// is ever seen under its name, not even after a power cut. The folder is
// made (0700, with any missing folder above it) when it is missing. Throws
// std::runtime_error naming the file and the reason.
void WritePictureFile(const std::string& path, std::string_view png);

// The size a picture store may take, in whole MB (of 1024 x 1024 bytes).
inline constexpr std::int64_t kDefaultPictureLimitMb = 200;
inline constexpr std::int64_t kMaxPictureLimitMb = 1'000'000;
inline constexpr std::int64_t kBytesPerMb = 1024 * 1024;

// The limit a text of whole MB gives (the settings file's value, the
// headless option's): digits only, from 1 to kMaxPictureLimitMb; nullopt
// for anything else.
std::optional<std::int64_t> PictureLimitMbOfText(std::string_view text);

// The pictures that every series of one journal folder took: the PNG files
// in each "<series>-bilder" folder beside the journals. Together they take
// at most a limit of disk space, however often a series starts again
// (every restart of a service is a new series): when a new picture would
// go over it, the oldest pictures are deleted until it fits. Their records
// then name a file that is gone, which the views and the report show as a
// missing picture.
//
// Open looks at the folders once; from then on the store keeps its own
// account of the pictures it knows, so that a picture taken in a pass
// costs no scan of the folders. Pictures another copy of the program
// writes meanwhile into the same folder are counted at its next start.
class PictureStore {
 public:
  using Notice = std::function<void(const std::string& message)>;

  // notice hears, once per store, that old pictures are being deleted to
  // make room, and once that a picture alone was larger than the limit.
  PictureStore(std::string journal_folder, std::int64_t limit_bytes, Notice notice = nullptr);

  // At start: removes what writes cut off by a crash left in the pictures
  // folders (temporary files whose writer is gone, and "*.teil" files of
  // older versions last changed before started), then counts the pictures
  // there.
  void Open(std::time_t started);
  // From the next picture on; one over it then makes the oldest go until
  // the store is within the new limit.
  void SetLimit(std::int64_t limit_bytes) { limit_bytes_ = limit_bytes; }
  // A picture of bytes was just written at path. The oldest pictures are
  // deleted until it fits within the limit, and it is counted: true. One
  // larger than the limit alone is deleted itself: false.
  bool Keep(const std::string& path, std::int64_t bytes);

  std::int64_t LimitBytes() const { return limit_bytes_; }
  std::int64_t TotalBytes() const { return total_bytes_; }
  std::size_t Count() const { return pictures_.size(); }

 private:
  struct Picture {
    std::string path;
    std::int64_t bytes = 0;
  };
  void DeleteOldest();
  void Say(bool& said, const std::string& message);

  std::string journal_folder_;
  std::int64_t limit_bytes_;
  Notice notice_;
  std::deque<Picture> pictures_;  // oldest first
  std::int64_t total_bytes_ = 0;
  bool said_deleting_ = false;
  bool said_too_large_ = false;
};

}  // namespace tarvelin
