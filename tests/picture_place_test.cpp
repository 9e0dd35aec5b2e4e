#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "common/picture_place.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

// A record from elsewhere names its picture as it likes; only a plain file
// name, looked up in the pictures folder of the record's own file, is
// taken.
TEST(PicturePlaceTest, ARecordsPictureIsAPlainNameInItsOwnFilesPicturesFolder) {
  struct Case {
    const char* snapshot;
    std::optional<std::string> read_as;  // of a record read from /daten/fremd.jsonl
  };
  const Case cases[] = {
      {"fremd-bilder/durchgang-2-adresse-1.png", "/daten/fremd-bilder/durchgang-2-adresse-1.png"},
      {"durchgang-2-adresse-1.png", "/daten/fremd-bilder/durchgang-2-adresse-1.png"},
      // Another journal's folder name (a file renamed since): its own folder still.
      {"2026-12-01T08-00-00-bilder/x.png", "/daten/fremd-bilder/x.png"},
      // Whatever folder it names, it stays in its own.
      {"/home/jemand/geheim/privat.png", "/daten/fremd-bilder/privat.png"},
      {"../secret/private.png", std::nullopt},
      {"../bomb.png", std::nullopt},
      {"fremd-bilder/../../etc/x.png", std::nullopt},
      {"..", std::nullopt},
      {"fremd-bilder/", std::nullopt},
      {"fremd-bilder/.png", std::nullopt},
      {"fremd-bilder/.versteckt.png", std::nullopt},
      {"fremd-bilder/bild.jpg", std::nullopt},
      {"fremd-bilder\\..\\x.png", std::nullopt},
      {"fremd-bilder/zeile\nx.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    EXPECT_EQ(PictureOfRecordsFile("/daten/fremd.jsonl", c.snapshot), c.read_as);
  }
  EXPECT_EQ(PicturesFolderOf("/a/b/2026-12-13T10-00-00.jsonl"), "/a/b/2026-12-13T10-00-00-bilder");
  EXPECT_EQ(PicturesFolderOf("relativ.jsonl"), "relativ-bilder");
}

TEST(PicturePlaceTest, APictureIsFoundWhereItsNameLeadsAndShownWithoutThisMachinesFolders) {
  // This run's pictures are named relative to the journals' folder.
  EXPECT_EQ(PicturePath("j-bilder/a.png", "/home/u/.local/state/tarvelin-protokoll"),
            "/home/u/.local/state/tarvelin-protokoll/j-bilder/a.png");
  EXPECT_EQ(PicturePath("/daten/fremd-bilder/a.png", "/anderswo"), "/daten/fremd-bilder/a.png");
  EXPECT_EQ(PicturePath("../x.png", "/anderswo"), "");
  EXPECT_EQ(PictureShownName("/home/u/daten/fremd-bilder/a.png"), "fremd-bilder/a.png");
  EXPECT_EQ(PictureShownName("j-bilder/a.png"), "j-bilder/a.png");
  EXPECT_EQ(PictureShownName("a.png"), "a.png");
}

// The head of a PNG of width x height, as a file holds it: the signature
// and the IHDR chunk (its checksum is not looked at).
std::string PngHead(std::uint32_t width, std::uint32_t height) {
  std::string head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((v >> shift) & 0xff);
  return head + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
}

class PictureRefusalTest : public testing::TempDirTest {};

TEST_F(PictureRefusalTest, OnlyPicturesOfTheSizeThisProgramWritesAreDecoded) {
  struct Case {
    const char* name;
    std::string content;
    bool refused;
  };
  const Case cases[] = {
      {"written.png", PngHead(800, 600), false},
      {"small.png", PngHead(1, 1), false},
      {"portrait.png", PngHead(800, 4000), false},
      // 64 KB on disk that inflate to two gigabytes of pixels.
      {"bomb.png", PngHead(23000, 23000), true},
      {"wide.png", PngHead(801, 10), true},
      {"tall.png", PngHead(10, 100000), true},
      {"empty-size.png", PngHead(0, 10), true},
      {"text.png", "kein Bild", true},
      {"jpeg.png", std::string("\xff\xd8\xff\xe0", 4) + std::string(40, '\0'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.content);
    EXPECT_EQ(PictureRefusal((dir / c.name).string()).has_value(), c.refused);
  }
  EXPECT_TRUE(PictureRefusal((dir / "fehlt.png").string()).has_value());
  EXPECT_TRUE(PictureRefusal(dir.string()).has_value()) << "a folder";
  // A file far larger than any picture of the program's, whatever its head says.
  const fs::path huge = dir / "huge.png";
  WriteFile(huge, PngHead(800, 600));
  fs::resize_file(huge, static_cast<std::uintmax_t>(kMaxPictureBytes) + 1);
  EXPECT_EQ(PictureRefusal(huge.string()), "zu groß für ein Bild dieses Programms");
  EXPECT_EQ(PictureRefusal((dir / "bomb.png").string()), "größer, als dieses Programm Bilder schreibt (23000 × 23000 Pixel)");
}

}  // namespace
}  // namespace tarvelin
