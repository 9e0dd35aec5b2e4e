#include "record/picture_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/picture_place.h"

namespace tarvelin {
namespace {

// Whether name is that of a series' pictures folder: it ends as
// PicturesFolderOf ends the journal's name.
bool IsPicturesFolderName(std::string_view name) {
  static const std::string ending = PicturesFolderOf("x.jsonl").substr(1);
  return name.size() > ending.size() && name.ends_with(ending);
}

// "200 MB", or the bytes where the limit is less than a MB.
std::string Amount(std::int64_t bytes) {
  const std::int64_t mb = bytes / kBytesPerMb;
  return mb > 0 ? std::to_string(mb) + " MB" : std::to_string(bytes) + " Bytes";
}

}  // namespace

void WritePictureFile(const std::string& path, std::string_view png) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    // The journal's folder is there; the series' pictures folder comes
    // with its first picture.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(path + " kann nicht geschrieben werden: " + std::strerror(errno));
  }
  WriteTextFileAtomically(path, png, 0600);
}

std::optional<std::int64_t> PictureLimitMbOfText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // More digits than the largest limit has can only be beyond it, and are
  // not summed, so that no count of digits can overflow.
  if (text.size() > 7 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t mb = 0;
  for (char c : text) mb = mb * 10 + (c - '0');
  if (mb < 1 || mb > kMaxPictureLimitMb) return std::nullopt;
  return mb;
}

PictureStore::PictureStore(std::string journal_folder, std::int64_t limit_bytes, Notice notice)
    : journal_folder_(std::move(journal_folder)), limit_bytes_(limit_bytes), notice_(std::move(notice)) {}

void PictureStore::Open(std::time_t started) {
  pictures_.clear();
  total_bytes_ = 0;
  struct Found {
    struct timespec changed {};
    std::string path;
    std::int64_t bytes = 0;
  };
  std::vector<Found> found;
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator folders(journal_folder_, error), end; !error && folders != end;
       folders.increment(error)) {
    const fs::path& folder = folders->path();
    struct stat st {};
    // A link is no folder of ours: what it leads to is not the store's to
    // delete.
    if (!IsPicturesFolderName(folder.filename().string()) || ::lstat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    RemoveLeftoverTemporariesIn(folder.string(), started);
    std::error_code inner;
    for (fs::directory_iterator files(folder, inner); !inner && files != end; files.increment(inner)) {
      const fs::path& file = files->path();
      const std::string name = file.filename().string();
      if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (name.ends_with(".teil")) {
        // Older versions wrote a picture under this name and renamed it
        // when whole; one changed since this program started may still be
        // written by such a version running now.
        if (st.st_mtime < started) ::unlink(file.c_str());
        continue;
      }
      if (name.ends_with(".png")) found.push_back({st.st_mtim, file.native(), static_cast<std::int64_t>(st.st_size)});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.changed.tv_sec, a.changed.tv_nsec, a.path) < std::tie(b.changed.tv_sec, b.changed.tv_nsec, b.path);
  });
  for (Found& f : found) {
    total_bytes_ += f.bytes;
    pictures_.push_back({std::move(f.path), f.bytes});
  }
}

bool PictureStore::Keep(const std::string& path, std::int64_t bytes) {
  // A picture written again under a name already counted replaces it.
  if (const auto same = std::find_if(pictures_.rbegin(), pictures_.rend(),
                                     [&](const Picture& p) { return p.path == path; });
      same != pictures_.rend()) {
    total_bytes_ -= same->bytes;
    pictures_.erase(std::next(same).base());
  }
  if (bytes > limit_bytes_) {
    ::unlink(path.c_str());
    Say(said_too_large_, "Ein Bild ist größer als die Grenze von " + Amount(limit_bytes_) +
                             " für alle Bilder und wird nicht behalten");
    return false;
  }
  bool deleted = false;
  while (!pictures_.empty() && bytes > limit_bytes_ - total_bytes_) {
    DeleteOldest();
    deleted = true;
  }
  pictures_.push_back({path, bytes});
  total_bytes_ += bytes;
  if (deleted)
    Say(said_deleting_, "Die Bilder haben " + Amount(limit_bytes_) + " erreicht: die ältesten werden gelöscht");
  return true;
}

void PictureStore::DeleteOldest() {
  const Picture oldest = std::move(pictures_.front());
  pictures_.pop_front();
  total_bytes_ -= oldest.bytes;
  // Gone already (removed by hand, or by another copy of the program):
  // its room is free all the same.
  ::unlink(oldest.path.c_str());
  // A series' folder whose last picture went goes too; one that still
  // holds anything stays.
  const std::size_t slash = oldest.path.rfind('/');
  if (slash != std::string::npos && slash > 0) ::rmdir(oldest.path.substr(0, slash).c_str());
}

void PictureStore::Say(bool& said, const std::string& message) {
  if (std::exchange(said, true) || !notice_) return;
  notice_(message);
}

}  // namespace tarvelin
