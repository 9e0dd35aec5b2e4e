/*
 * Tests how a list of addresses is read: ParseAddressText turns a text into one address per line
 * and ReadAddressFile reads a file from disk. The parser trims blanks and tabs, drops blank lines
 * and lines whose first non-blank character is '#', and accepts LF, CRLF and CR line ends and a
 * leading byte order mark. It keeps duplicates in their order. Invalid UTF-8, refused addresses
 * and too many addresses raise AddressFileError, whose message names the file and the line. The
 * file tests run in TempDirTest's temporary directory, where missing, unreadable, non-regular and
 * oversized files are refused with a message naming the path.
 */
#include "headless/address_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "file_test_support.h"

namespace tarvelin {
namespace {

using testing::TempDirTest;
using Addresses = std::vector<std::string>;

// Joins times copies of text, reserving the full size up front; Repeated("x\n", 3) gives
// "x\nx\nx\n". It lets a row reach kMaxAddresses lines without spelling them out.
std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The last row pairs each of kMaxAddresses addresses with a blank line, so it shows that blank
// lines do not count towards the limit, only addresses do.
TEST(AddressTextTest, OneAddressPerLineWithoutCommentsAndBlankLines) {
  struct Row {
    const char* name;
    std::string text;
    Addresses addresses;
  };
  const Row rows[] = {
      {"plain lines", "http://a/\nhttp://b/\n", {"http://a/", "http://b/"}},
      {"no final break", "http://a/\nhttp://b/", {"http://a/", "http://b/"}},
      {"empty file", "", {}},
      {"blank lines are skipped, not empty addresses", "\n\nhttp://a/\n \t\n\nhttp://b/\n\n", {"http://a/", "http://b/"}},
      {"comments, also indented", "# Filialen\nhttp://a/\n   # aus\n#http://b/\n", {"http://a/"}},
      {"a # inside is part of the address", "http://a/#top\nhttp://b/ # note\n", {"http://a/#top", "http://b/ # note"}},
      {"blanks and tabs around are removed", "  http://a/\t\n\thttp://b/  \n", {"http://a/", "http://b/"}},
      {"Windows and old Mac line ends", "http://a/\r\nhttp://b/\rhttp://c/\r\n", {"http://a/", "http://b/", "http://c/"}},
      {"byte order mark", "\xEF\xBB\xBFhttp://a/\n", {"http://a/"}},
      {"UTF-8 addresses", "http://münchen.example/\n", {"http://münchen.example/"}},
      {"the same address twice is measured twice", "http://a/\nhttp://a/\n", {"http://a/", "http://a/"}},
      {"as many addresses as allowed", Repeated("x\n\n", kMaxAddresses), Addresses(kMaxAddresses, "x")},
  };
  for (const Row& row : rows) {
    // Tags any failure with the row's name; without it the loop would report only the line of the
    // EXPECT.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseAddressText(row.text, "liste.txt"), row.addresses);
  }
}

TEST(AddressTextTest, UnfitLinesAreRefusedWithTheirNumber) {
  struct Row {
    std::string text;
    const char* message;
  };
  for (const Row& row : {
           Row{"http://m\xFCnchen/\n", "Adressdatei \"liste.txt\", Zeile 1: kein gültiges UTF-8"},
           Row{"# ok\n\nhttp://a/\xC3\n", "Adressdatei \"liste.txt\", Zeile 3: kein gültiges UTF-8"},
           // An encoded surrogate is no UTF-8 either.
           Row{"http://a/\xED\xA0\x80\n", "Adressdatei \"liste.txt\", Zeile 1: kein gültiges UTF-8"},
           // Even in a comment: the file is not what its writer thinks it is.
           Row{"# \xFF\n", "Adressdatei \"liste.txt\", Zeile 1: kein gültiges UTF-8"},
           // The address the log names must be the one the engine loads.
           Row{"http://a/\nhttp://b/\tx\n",
               "Adressdatei \"liste.txt\", Zeile 2: Adresse abgelehnt: enthält ein Steuerzeichen"},
           Row{std::string("http://a/\0\n", 11),
               "Adressdatei \"liste.txt\", Zeile 1: Adresse abgelehnt: enthält ein Steuerzeichen"},
           Row{"\n\nhttp://a/" + std::string(9000, 'x') + "\n",
               "Adressdatei \"liste.txt\", Zeile 3: Adresse abgelehnt: länger als 8192 Bytes"},
           // Comments do not count towards the limit, addresses do.
           Row{"# Liste\n" + Repeated("x\n", kMaxAddresses + 1),
               "Adressdatei \"liste.txt\", Zeile 100002: mehr als 100000 Adressen"},
       }) {
    // ADD_FAILURE marks the row failed when nothing is thrown but lets the other rows run; an
    // exception of another type escapes the catch and fails the whole test.
    try {
      ParseAddressText(row.text, "liste.txt");
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const AddressFileError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

class AddressFileTest : public TempDirTest {
 protected:
  // Returns the error's text, or "(read)" when the file was read without error, so a wrong
  // acceptance shows up as a string mismatch.
  std::string MessageFor(const std::string& path) {
    try {
      ReadAddressFile(path);
    } catch (const AddressFileError& e) {
      return e.what();
    }
    return "(read)";
  }
};

TEST_F(AddressFileTest, ReadsTheFile) {
  WriteFile(dir / "liste.txt", "# Zentrale\nhttp://a/\n\nhttp://b/\n");
  EXPECT_EQ(ReadAddressFile((dir / "liste.txt").string()), (Addresses{"http://a/", "http://b/"}));
}

TEST_F(AddressFileTest, WhatCannotBeReadIsRefusedWithTheReason) {
  const std::string missing = (dir / "fehlt.txt").string();
  // The system's error text follows in parentheses, here the one for a missing file.
  EXPECT_EQ(MessageFor(missing),
            "Adressdatei \"" + missing + "\": kann nicht gelesen werden (No such file or directory)");

  // A FIFO would block the start for ever, waiting for a writer.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(MessageFor(fifo), "Adressdatei \"" + fifo + "\": keine gewöhnliche Datei");

  // A directory and the /dev/zero device fail the same regular-file check; /dev/zero would
  // otherwise yield zero bytes without end.
  EXPECT_EQ(MessageFor(dir.string()), "Adressdatei \"" + dir.string() + "\": keine gewöhnliche Datei");
  EXPECT_EQ(MessageFor("/dev/zero"), "Adressdatei \"/dev/zero\": keine gewöhnliche Datei");

  const std::string locked = (dir / "gesperrt.txt").string();
  WriteFile(locked, "http://a/\n");
  // With every permission removed, opening fails and "Permission denied" appears in the message,
  // provided the test does not run with file overrides.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Root reads any file; the program runs as an ordinary user.
  testing::WithoutFileOverrides as_user;
  EXPECT_EQ(MessageFor(locked), "Adressdatei \"" + locked + "\": kann nicht gelesen werden (Permission denied)");
}

TEST_F(AddressFileTest, AnOversizedFileIsRefused) {
  const std::filesystem::path big = dir / "gross.txt";
  WriteFile(big, "http://a/\n");
  // One byte over kMaxAddressFileSize is the smallest size that must be refused; the refusal comes
  // from the size, before any line is parsed.
  std::filesystem::resize_file(big, kMaxAddressFileSize + 1);  // sparse: no disk space used
  EXPECT_EQ(MessageFor(big.string()), "Adressdatei \"" + big.string() + "\": größer als 64 MB");
}

}  // namespace
}  // namespace tarvelin
