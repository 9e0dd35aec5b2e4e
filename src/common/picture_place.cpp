/*
 * Decides where a record's picture is looked up and whether a file there may be decoded. Names are
 * reduced to a plain .png file name and joined with the pictures folder of the records file or of
 * the journal. ExaminePicture reads only the file's first 24 bytes. From them it either gives the
 * PNG's width and height or a German reason for refusing it; PictureRefusal keeps only the reason.
 */
#include "common/picture_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>


namespace tarvelin {
namespace {

constexpr std::string_view kPicturesSuffix = "-bilder";

// "a/b/c" -> "c"; the name after the last separator.
std::string_view LastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when any slash-separated part is exactly "..": "x/../y" climbs, "a..b" and "..." do not.
bool ClimbsUp(std::string_view path) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find('/', begin);
    if (path.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin) == "..") return true;
    if (end == std::string_view::npos) return false;
    begin = end + 1;
  }
}

}  // namespace

std::string PicturesFolderOf(std::string_view records_file) {
  std::string_view stem = records_file;
  // A dot counts only after the last slash, so "a.b/c" keeps its whole name and becomes
  // "a.b/c-bilder", while "logs/x.jsonl" becomes "logs/x-bilder".
  const std::size_t dot = stem.rfind('.');
  const std::size_t slash = stem.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) stem = stem.substr(0, dot);
  // ".jsonl" or "dir/" leave no name and yield "".
  if (LastPart(stem).empty()) return "";
  return std::string(stem) + std::string(kPicturesSuffix);
}

std::optional<std::string> PictureFileName(std::string_view snapshot) {
  if (snapshot.empty() || ClimbsUp(snapshot)) return std::nullopt;
  const std::string_view name = LastPart(snapshot);
  // More than four bytes so that something stands before ".png".
  if (name.size() <= 4 || name.size() > 255 || name.front() == '.' || !name.ends_with(".png")) return std::nullopt;
  // The whole text is scanned, not only the last part.
  for (const char c : snapshot)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> PictureOfRecordsFile(std::string_view records_file, std::string_view snapshot) {
  const std::optional<std::string> name = PictureFileName(snapshot);
  const std::string folder = PicturesFolderOf(records_file);
  if (!name || folder.empty()) return std::nullopt;
  return folder + "/" + *name;
}

std::string PicturePath(std::string_view snapshot, std::string_view journal_folder) {
  if (!PictureFileName(snapshot)) return "";
  // An absolute path is one PictureOfRecordsFile built, so it is used as it stands.
  if (snapshot.starts_with('/')) return std::string(snapshot);
  std::string path(journal_folder);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  return path + std::string(snapshot);
}

std::string PictureShownName(std::string_view snapshot) {
  const std::string_view name = LastPart(snapshot);
  // Without a slash the text is already a plain name.
  if (name.size() == snapshot.size()) return std::string(snapshot);
  // "/home/u/x-bilder/p.png" is shown as "x-bilder/p.png".
  const std::string_view folder = LastPart(snapshot.substr(0, snapshot.size() - name.size() - 1));
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

std::optional<std::string> PictureRefusal(const std::string& path) {
  std::variant<PictureDimensions, std::string> examined = ExaminePicture(path);
  if (std::string* why = std::get_if<std::string>(&examined)) return std::move(*why);
  return std::nullopt;
}

std::variant<PictureDimensions, std::string> ExaminePicture(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then refuses it as no
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "nicht vorhanden oder nicht lesbar";
  struct stat st {};
  std::array<unsigned char, 24> head{};
  // fstat asks about the descriptor already opened, so the size and type checked belong to the
  // file that is read.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // 24 bytes cover the signature (8), the first chunk's length (4) and type (4), then the width
  // and height.
  const ssize_t n = regular ? ::pread(fd, head.data(), head.size(), 0) : -1;
  ::close(fd);
  if (!regular) return "keine gewöhnliche Datei";
  // Checked before the header, so an oversized file is refused even when it is a valid PNG.
  if (st.st_size > kMaxPictureBytes) return "zu groß für ein Bild dieses Programms";
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n != static_cast<ssize_t>(head.size()) || !std::equal(std::begin(kSignature), std::end(kSignature), head.begin()) ||
      head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
    return "kein PNG-Bild";
  // PNG stores its integers most significant byte first.
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
           std::uint32_t{head[at + 3]};
  };
  const std::uint32_t width = big_endian(16), height = big_endian(20);
  // A width or height of 0 is refused as well.
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(kMaxPictureWidth) ||
      height > static_cast<std::uint32_t>(kMaxPictureHeight))
    return "größer, als dieses Programm Bilder schreibt (" + std::to_string(width) + " × " + std::to_string(height) +
           " Pixel)";
  return PictureDimensions{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace tarvelin
