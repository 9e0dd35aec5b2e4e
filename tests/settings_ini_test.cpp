#include "settings/ini_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::FileSizeLimit;

// One key or section changed at a time, each change a whole read and
// atomic replace of the file, so each case shows what one write does on disk.
class IniFileWriter : public IniFile {
 public:
  using IniFile::IniFile;
  void WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    IniDocument document = IniDocument::Load(Path());
    document.WriteString(section, key, value);
    document.Save();
  }
  void WriteInteger(std::string_view section, std::string_view key, int value) const {
    WriteString(section, key, std::to_string(value));
  }
  void WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
  }
  // Nothing to erase leaves the file untouched, and a missing file missing.
  void EraseSection(std::string_view section) const {
    IniDocument document = IniDocument::Load(Path());
    if (document.EraseSection(section)) document.Save();
  }
};

class IniFileTest : public testing::SettingsFileTest {
 protected:
  IniFileWriter Ini() const { return IniFileWriter(path); }
};

// A file as people and other programs leave it: comments, odd spacing,
// stray lines, a section that occurs twice.
const std::string kMixedFile =
    "; settings of the connection test\n"
    "[TMainForm]\n"
    "FormVersion=0\n"
    "  normpos = 1,2,3,4\n"
    "Empty=\n"
    "Spaced= a b \n"
    "Double=\"quoted\"\n"
    "Single='quoted'\n"
    "TwoPairs=\"\"both\"\"\n"
    "OneEnd=\"open\n"
    "Mixed=\"mixed'\n"
    "Lone=\"\n"
    "Eq=a=b\n"
    "this line is no setting\n"
    "#Hidden=1\n"
    "=no key\n"
    "[Other]\n"
    "Double=other\n"
    "[tmainform]\n"
    "Late=in the repeated section\n"
    "Double=second\n";

TEST_F(IniFileTest, ReadStringFindsValuesLenientlyAndRemovesOnePairOfQuotes) {
  struct Row {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    const char* section;
    const char* key;
    std::string expected;
  };
  const Row rows[] = {
      {"no file", std::nullopt, "TMainForm", "FormVersion", "default"},
      {"no section", kMixedFile, "Nowhere", "Double", "default"},
      {"no key", kMixedFile, "TMainForm", "Missing", "default"},
      {"key of another section", kMixedFile, "Other", "FormVersion", "default"},
      {"names in any case, blanks around the key", kMixedFile, "TMAINFORM", "NormPos", " 1,2,3,4"},
      {"empty value is a value", kMixedFile, "TMainForm", "Empty", ""},
      {"blanks of the value kept", kMixedFile, "TMainForm", "Spaced", " a b "},
      {"double quotes", kMixedFile, "TMainForm", "Double", "quoted"},
      {"single quotes", kMixedFile, "TMainForm", "Single", "quoted"},
      {"only one pair removed", kMixedFile, "TMainForm", "TwoPairs", "\"both\""},
      {"quote at one end only", kMixedFile, "TMainForm", "OneEnd", "\"open"},
      {"different quotes", kMixedFile, "TMainForm", "Mixed", "\"mixed'"},
      {"lone quote", kMixedFile, "TMainForm", "Lone", "\""},
      {"value holding =", kMixedFile, "TMainForm", "Eq", "a=b"},
      {"commented key", kMixedFile, "TMainForm", "Hidden", "default"},
      {"repeated section searched too", kMixedFile, "TMainForm", "Late", "in the repeated section"},
      {"first of two keys wins", kMixedFile, "TMainForm", "Double", "quoted"},
      {"windows line ends", "[S]\r\nK=v\r\n", "S", "K", "v"},
      {"byte order mark, no final break", "\xEF\xBB\xBF[S]\nK=v", "S", "K", "v"},
      {"key before any section", "K=v\n[S]\n", "S", "K", "default"},
      {"header without ]", "[S\nK=v\n", "S", "K", "default"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(path);
    if (row.file) Put(*row.file);
    EXPECT_EQ(Ini().ReadString(row.section, row.key, "default"), row.expected);
  }
}

TEST_F(IniFileTest, ReadIntegerTakesTheWholeNumberOrTheDefault) {
  struct Row {
    const char* stored;  // nullptr: key missing
    int expected;
  };
  for (const Row& row : {Row{"5", 5}, Row{"  7", 7}, Row{"-3", -3}, Row{"+8", 8}, Row{"0x10", 16},
                         Row{"$FF", 255}, Row{"x1f", 31}, Row{"$FFFFFFFF", -1}, Row{"\"12\"", 12},
                         Row{"abc", 42}, Row{"", 42}, Row{"5 ", 42}, Row{"1.5", 42}, Row{"2147483648", 42},
                         Row{"$123456789", 42}, Row{nullptr, 42}}) {
    SCOPED_TRACE(row.stored ? row.stored : "(missing)");
    Put(row.stored ? std::string("[S]\nN=") + row.stored + "\n" : "[S]\n");
    EXPECT_EQ(Ini().ReadInteger("S", "N", 42), row.expected);
  }
}

TEST_F(IniFileTest, LongValuesComeBackCutTo2047Characters) {
  const std::string umlaut = "ä";
  std::string umlauts;
  for (int i = 0; i < 2048; ++i) umlauts += umlaut;

  Put("[S]\nLong=" + std::string(3000, 'a') + "\nQuoted=\"" + std::string(2047, 'b') + "\"\nWide=" + umlauts +
      "\n");

  EXPECT_EQ(Ini().ReadString("S", "Long", ""), std::string(2047, 'a'));
  EXPECT_EQ(Ini().ReadString("S", "Quoted", ""), std::string(2047, 'b')) << "quotes do not count";
  // Cut by characters, so no character is split into invalid UTF-8.
  EXPECT_EQ(Ini().ReadString("S", "Wide", ""), umlauts.substr(0, 2047 * umlaut.size()));
}

TEST_F(IniFileTest, WritesCreateFileSectionAndKeyAndReplaceValues) {
  const IniFileWriter ini = Ini();
  ini.WriteString("TMainForm", "FormVersion", "0");
  EXPECT_EQ(Get(), "[TMainForm]\nFormVersion=0\n");

  ini.WriteInteger("TMainForm", "ShowCmd", -5);
  ini.WriteString("TMainForm.Memo1_Lines", "Count", "1");
  ini.WriteBool("TMainForm", "Visible", true);
  ini.WriteString("tmainform", "showcmd", "3");
  ini.WriteBool("TMainForm", "Visible", false);

  EXPECT_EQ(Get(),
            "[TMainForm]\nFormVersion=0\nShowCmd=3\nVisible=0\n"
            "\n[TMainForm.Memo1_Lines]\nCount=1\n");
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left behind";
}

TEST_F(IniFileTest, RewritingKeepsEveryOtherLineAsItWas) {
  Put(kMixedFile);
  const IniFileWriter ini = Ini();
  ini.WriteString("TMainForm", "NORMPOS", "9,9,9,9");
  ini.WriteString("TMainForm", "Late", "replaced where it was");
  ini.WriteString("TMainForm", "New", "after the last key of the first section");

  std::string expected = kMixedFile;
  expected.replace(expected.find("  normpos = 1,2,3,4"), 19, "  normpos =9,9,9,9");
  expected.replace(expected.find("Late=in the repeated section"), 28, "Late=replaced where it was");
  expected.insert(expected.find("this line"), "New=after the last key of the first section\n");
  EXPECT_EQ(Get(), expected);
}

TEST_F(IniFileTest, WindowsLineEndsSurviveARewrite) {
  Put("[S]\r\nK=v\r\n");
  Ini().WriteString("S", "N", "1");
  EXPECT_EQ(Get(), "[S]\r\nK=v\r\nN=1\r\n");
}

TEST_F(IniFileTest, EraseSectionRemovesEveryOccurrenceWithAllItsLines) {
  Put("[A]\nk=1\n\n[TMainForm.Memo1_Lines]\nCount=2\n; note\nstray line\nItem0=x\n\n[B]\nk=2\n"
      "[tmainform.memo1_lines]\nItem1=y\n");
  Ini().EraseSection("TMainForm.Memo1_Lines");
  EXPECT_EQ(Get(), "[A]\nk=1\n\n[B]\nk=2\n");

  // Nothing to erase: the file is not touched, and not created either.
  const std::string before = Get();
  Ini().EraseSection("Missing");
  EXPECT_EQ(Get(), before);
  fs::remove(path);
  Ini().EraseSection("Missing");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(IniFileTest, QuotingForTheStringWriterRoundTrips) {
  struct Row {
    std::string value;
    std::string written;
  };
  for (const Row& row : {Row{"", ""}, Row{"abc", "abc"}, Row{"\"abc\"", "\"\"abc\"\""},
                         Row{"'abc'", "\"'abc'\""}, Row{"\"", "\"\"\""}, Row{"'", "\"'\""},
                         Row{"\"\"", "\"\"\"\""}, Row{"\"abc", "\"abc"}, Row{"abc'", "abc'"},
                         Row{"\"abc'", "\"abc'"}, Row{"a \"b\" c", "a \"b\" c"}}) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(QuoteIniValue(row.value), row.written);
    fs::remove(path);
    Ini().WriteString("S", "K", QuoteIniValue(row.value));
    EXPECT_EQ(Get(), "[S]\nK=" + row.written + "\n");
    EXPECT_EQ(Ini().ReadString("S", "K", "default"), row.value);
  }
}

TEST_F(IniFileTest, RefusedWritesNameTheFileAndLeaveItUnchanged) {
  const std::string old_content = std::string(200, ';') + "\n[TMainForm]\nFormVersion=0\n";
  struct Row {
    const char* name;
    fs::path target;
    bool limit_file_size;
    bool has_section;  // a file without the section needs no erase
  };
  const Row rows[] = {
      {"folder missing", dir / "missing" / "TARVELIN.INI", false, false},
      {"path is a folder", dir / "FOLDER.INI", false, true},
      {"disk full", path, true, true},
  };
  fs::create_directories(dir / "FOLDER.INI");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put(old_content);
    const IniFileWriter ini(row.target);
    const std::string message = "nach " + row.target.filename().string() + " kann nicht geschrieben werden";
    std::optional<FileSizeLimit> limit;
    if (row.limit_file_size) limit.emplace(old_content.size() / 2);

    try {
      ini.WriteString("TMainForm", "ShowCmd", "1");
      ADD_FAILURE() << "write succeeded";
    } catch (const SettingsWriteError& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_FALSE(e.Reason().empty());
    }
    if (row.has_section) {
      try {
        ini.EraseSection("TMainForm");
        ADD_FAILURE() << "erase succeeded";
      } catch (const SettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    }
    limit.reset();
    EXPECT_EQ(Get(), old_content);
    EXPECT_EQ(EntriesInDir(), 2u) << "only the file and the folder, no temporary file";
  }
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNotOverwritten) {
  Put("[S]\nK=precious\n");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  testing::RunAsOrdinaryUser(dir, [&] {
    EXPECT_EQ(Ini().ReadString("S", "K", "default"), "default");
    EXPECT_THROW(Ini().WriteString("S", "N", "1"), SettingsWriteError);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(Get(), "[S]\nK=precious\n");
  });
}

TEST_F(IniFileTest, AReadOnlyFileIsReadButNeverReplaced) {
  // Making the file read-only is how people freeze their settings.
  Put("[S]\nK=frozen\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing::RunAsOrdinaryUser(dir, [&] {
    EXPECT_EQ(Ini().ReadString("S", "K", "default"), "frozen");
    EXPECT_EQ(ErrorOf([&] { Ini().WriteString("S", "K", "changed"); }),
              "nach TARVELIN.INI kann nicht geschrieben werden");
    EXPECT_EQ(ErrorOf([&] { Ini().EraseSection("S"); }), "nach TARVELIN.INI kann nicht geschrieben werden");
    EXPECT_EQ(Get(), "[S]\nK=frozen\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left behind";
  });
}

// The settings go through the shared atomic write (its cases are in
// atomic_file_test.cpp), asking for a new file readable by its owner only:
// addresses may hold passwords (http://user:password@host/).
TEST_F(IniFileTest, ANewFileIsForTheUserOnlyAndAnOldOneKeepsItsMode) {
  const mode_t old_mask = ::umask(022);
  Ini().WriteString("S", "K", "v");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  Ini().WriteString("S", "K", "w");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::umask(old_mask);
}

TEST_F(IniFileTest, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
  // A FIFO would block the start for ever; a folder cannot be read.
  const fs::path fifo = dir / "FIFO.INI";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "FOLDER.INI");
  testing::RunAsOrdinaryUser(dir, [&] {
    for (const fs::path& target : {fifo, dir / "FOLDER.INI"}) {
      SCOPED_TRACE(target.filename().string());
      const IniFileWriter ini(target);
      const IniValues values = ini.ReadAll();
      EXPECT_EQ(values.ReadString("S", "K", "default"), "default");
      EXPECT_EQ(values.Problem(), target.filename().string() + " wird nicht gelesen: keine gewöhnliche Datei");
      EXPECT_EQ(ErrorOf([&] { ini.WriteString("S", "K", "v"); }),
                "nach " + target.filename().string() + " kann nicht geschrieben werden");
    }
  }, 10);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir / "FOLDER.INI"));
}

TEST_F(IniFileTest, AnOversizedFileIsNeitherReadNorReplaced) {
  Put("[S]\nK=v\n");
  fs::resize_file(path, kMaxIniFileSize + 1);
  EXPECT_EQ(Ini().ReadString("S", "K", "default"), "default");
  EXPECT_EQ(Ini().ReadAll().Problem(), "TARVELIN.INI wird nicht gelesen: größer als 64 MB");
  EXPECT_EQ(ErrorOf([&] { Ini().WriteString("S", "K", "w"); }), "nach TARVELIN.INI kann nicht geschrieben werden");
  EXPECT_EQ(fs::file_size(path), kMaxIniFileSize + 1);

  // Up to the limit a file is read.
  fs::resize_file(path, kMaxIniFileSize);
  EXPECT_EQ(Ini().ReadString("S", "K", "default"), "v");
  EXPECT_EQ(Ini().ReadAll().Problem(), "");
}

TEST_F(IniFileTest, EntriesThatWouldBreakTheFileAreRefused) {
  Put("[S]\nK=v\n");
  struct Row {
    const char* section;
    const char* key;
    const char* value;
  };
  for (const Row& row : {Row{"S", "K", "two\nlines"}, Row{"S", "K", "cr\r"}, Row{"S", "K=", "v"},
                         Row{"S]", "K", "v"}, Row{"S\n[T", "K", "v"}, Row{"S", ";K", "v"}, Row{"S", "", "v"},
                         Row{"S", " K", "v"}, Row{"", "K", "v"}}) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key + "/" + row.value);
    EXPECT_THROW(Ini().WriteString(row.section, row.key, row.value), std::invalid_argument);
  }
  EXPECT_EQ(Get(), "[S]\nK=v\n");
}

TEST(SettingsFileNameTest, ProgramNameUpToItsLastDotWithIni) {
  struct Row {
    const char* program;
    const char* file;
  };
  for (const Row& row : {Row{"X.exe", "X.INI"}, Row{"tarvelin-protokoll", "tarvelin-protokoll.INI"},
                         Row{"a.b.c", "a.b.INI"}, Row{"/usr/bin/tarvelin.bin", "tarvelin.INI"},
                         Row{"/opt/app.d/tarvelin", "tarvelin.INI"}}) {
    EXPECT_EQ(SettingsFileName(row.program), row.file) << row.program;
  }
  EXPECT_EQ(SettingsFilePath("/home/u/.config", "/usr/bin/tarvelin"), "/home/u/.config/tarvelin.INI");
  EXPECT_EQ(SettingsFilePath("/home/u/.config/", "tarvelin"), "/home/u/.config/tarvelin.INI");
}

}  // namespace
}  // namespace tarvelin
