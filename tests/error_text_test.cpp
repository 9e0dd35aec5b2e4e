/*
 * Checks StandardErrorText, which adds a full stop only when a message's last byte sorts above
 * '.'.
 */
#include "common/error_text.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

// '!', ' ', ')', ',' and '-' sort below '.', so "Achtung!" is kept as it is, while '/' and digits
// sort above and "Pfad /" gains a stop. The last byte of a multi-byte character also counts as
// above. An empty message stays empty.
TEST(StandardErrorTextTest, AddsAFullStopOnlyAfterCharactersAboveIt) {
  struct Row {
    const char* message;
    const char* shown;
  };
  for (const Row& row : {Row{"Interface not supported", "Interface not supported."},
                         Row{"Datei fehlt.", "Datei fehlt."},
                         Row{"", ""},
                         Row{"Achtung!", "Achtung!"},
                         Row{"Fehler ", "Fehler "},
                         Row{"Code (42)", "Code (42)"},
                         Row{"a,", "a,"},
                         Row{"a-", "a-"},
                         Row{"Fehler 42", "Fehler 42."},
                         Row{"Pfad /", "Pfad /."},
                         Row{"Größ", "Größ."}}) {
    EXPECT_EQ(StandardErrorText(row.message), row.shown) << row.message;
  }
}

}  // namespace
}  // namespace tarvelin
