#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvelin {

// Where a record's picture lives, decided in one place.
//
// The series writes a picture into the pictures folder of its journal
// ("<journal>-bilder" beside "<journal>.jsonl") and the record names it
// relative to the journal's folder: "<journal>-bilder/<file>.png". Records
// read from a file may come from anywhere, so only the plain file name of
// that text is trusted, and it is looked up in the pictures folder of the
// file the record was read from, never elsewhere.

// The pictures folder that belongs to a file of records: "x-bilder" for
// "x.jsonl" (and "x.txt" for a log's name with another ending); "" for a
// name with no stem.
std::string PicturesFolderOf(std::string_view records_file);

// The plain file name of a record's picture: the last part of the text,
// when it is a name the program could have written (a .png, no dot in
// front, no control character, no backslash) and no part of the text
// climbs with "..". nullopt for anything else.
std::optional<std::string> PictureFileName(std::string_view snapshot);

// The picture as a record read from records_file names it, as the record
// keeps it from then on: the file's own pictures folder and the plain name
// (an absolute path where records_file is one). nullopt for a text that
// PictureFileName refuses.
std::optional<std::string> PictureOfRecordsFile(std::string_view records_file, std::string_view snapshot);

// Where to read a picture a record names: a path the reader made (see
// PictureOfRecordsFile) as it stands, a name this run's series gave
// relative to journal_folder. "" for a name refused.
std::string PicturePath(std::string_view snapshot, std::string_view journal_folder);

// The picture's name as a report shows it: its folder's name and the file,
// never where the folder lies on this machine.
std::string PictureShownName(std::string_view snapshot);

// Pictures this program writes are at most kMaxPictureWidth pixels wide
// and a few megabytes; a larger one (a crafted file that inflates to
// gigabytes when decoded) is refused before it is decoded. nullopt when
// the file at path is a PNG within those bounds, otherwise why not, in
// German.
inline constexpr int kMaxPictureWidth = 800;
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{16} << 20;
inline constexpr int kMaxPictureHeight = 8192;
std::optional<std::string> PictureRefusal(const std::string& path);
// The same look at the file's head, with the picture's size where it is
// not refused: enough to lay a page out without decoding the picture.
struct PictureDimensions {
  int width = 0;
  int height = 0;
};
std::variant<PictureDimensions, std::string> ExaminePicture(const std::string& path);

}  // namespace tarvelin
