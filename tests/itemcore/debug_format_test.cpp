// The debug formatter: conversions, fills, line ends, the null format and
// the 127-byte limit of the static buffer.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "debuglog/debug_log.h"
#include "sim/board.h"

namespace {

// Several rows differ from printf: %x prints upper-case digits, %s ignores its width, and the sign
// of %d stands outside the width, so "%05d" of -5 is a minus and five digits. A line feed becomes
// CR LF and a CR in the format is dropped, so existing CR LF pairs are not doubled.
TEST(DebugFormat, ConversionTable) {
  struct Case {
    const char* what;
    // Must be a std::string and not a pointer. The formatter returns its one static buffer, so
    // each call in the table would overwrite the results before it.
    std::string text;
    const char* expected;
  } cases[] = {
      {"item ID line", DebugFormat("item %08X GetItem function return invalid status\n", 0x30600A0),
       "item 030600A0 GetItem function return invalid status\r\n"},
      {"lower-case x is upper-case hex", DebugFormat("%x", 0xABC), "ABC"},
      {"X of zero is one digit", DebugFormat("%X", 0), "0"},
      {"width without zero flag fills blanks", DebugFormat("%8X", 0x1F), "      1F"},
      {"negative d", DebugFormat("%d", -5), "-5"},
      {"sign comes before zero fill, outside the width", DebugFormat("%05d", -5), "-00005"},
      {"sign comes before blank fill", DebugFormat("%3d", -5), "-  5"},
      {"most negative d", DebugFormat("%d", 0x80000000u), "-2147483648"},
      {"u of all ones", DebugFormat("%u", 0xFFFFFFFFu), "4294967295"},
      {"width shorter than the number", DebugFormat("%02u", 12345), "12345"},
      {"multi-digit width", DebugFormat("[%10u]", 7), "[         7]"},
      {"c takes the low byte", DebugFormat("%c%c", 0x141, 'b'), "Ab"},
      {"s copies bytes without CR LF conversion", DebugFormat("<%s>", "a\nb"), "<a\nb>"},
      {"s ignores width", DebugFormat("%8s", "ab"), "ab"},
      {"percent", DebugFormat("100%%"), "100%"},
      {"lone percent at the end stops", DebugFormat("abc%"), "abc"},
      {"lone percent after zeros and width stops", DebugFormat("abc%08"), "abc"},
      {"unknown conversion dropped, no argument taken", DebugFormat("%lx %d", 3), "x 3"},
      {"CR LF in the format gives one CR LF", DebugFormat("a\r\nb\rc"), "a\r\nbc"},
      {"plain text", DebugFormat("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"),
       "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"},
      {"null format", DebugFormat(nullptr), "Null"},
  };
  // An unknown conversion takes no argument: in "%lx %d" the "%l" is dropped, "x" is copied as
  // text, and %d still receives the 3.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(DebugFormat, NullFormatLeavesTheBufferAlone) {
  // Holds the pointer without copying, so the last check looks at the static buffer itself. "Null"
  // therefore has to come from somewhere other than that buffer.
  const char* buffer = DebugFormat("kept");
  EXPECT_STREQ(DebugFormat(nullptr), "Null");
  EXPECT_STREQ(buffer, "kept");
}

TEST(DebugFormat, LongOutputStopsAt127Bytes) {
  // Guard bytes around the buffer would be clobbered by an overrun; instead
  // check the result is terminated at 127 whatever the source length.
  std::string longText(300, 'a');
  struct Case {
    const char* what;
    // Copied for the same reason as in the table above: all four results come from one buffer.
    std::string text;
  } cases[] = {
      {"long literal", DebugFormat(longText.c_str())},
      {"long s argument", DebugFormat("%s", longText.c_str())},
      {"huge width", DebugFormat("%0999999999999u", 1)},
      {"many line ends", DebugFormat(std::string(200, '\n').c_str())},
  };
  // Each source asks for more than 127 bytes by a different route: literal text, a string
  // argument, fill characters and line ends. The 200 line feeds would grow to 400 bytes.
  for (const Case& c : cases) EXPECT_EQ(c.text.size(), 127u) << c.what;
  EXPECT_EQ(cases[0].text, longText.substr(0, 127));
  // The fill alone uses up the buffer, so the digit 1 is never reached and all 127 characters are
  // zeros.
  EXPECT_EQ(cases[2].text, std::string(126, '0') + "0");
  // Starting over resets the length.
  EXPECT_STREQ(DebugFormat("short"), "short");
}

TEST(DebugLog, WritesTheFormattedLineToTheDebugChannel) {
  // The debug channel belongs to the simulated board, so a board has to be open before anything is
  // logged.
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  DebugLog("register item %08X\n", 0x000600A0);
  DebugLog("Group04 EQ mode - SetItem 0x%x.\n", 0x1F);
  // One string per call, with the line end already converted. The "0x" is plain text from the
  // format, so it stays lower case while the digits do not.
  std::vector<std::string> expected = {"register item 000600A0\r\n", "Group04 EQ mode - SetItem 0x1F.\r\n"};
  EXPECT_EQ(boardsim::Current().DebugStrings(), expected);
}

}  // namespace
