// Text art typed at the console: hand-made sequences, the art ansilove draws, and random
// bytes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_screen.h"
#include "vga_palettes.h"
#include "vga_raster.h"
#include "support/owned_picture.h"
#include "test_files.h"

namespace {

using testing_files::Slurp;

using platform::AnsiConsole;

// One expected screen cell. Row and column count from 0. The attribute is the VGA text byte:
// foreground in the low four bits, background in bits 4..6, and bit 7 for blink or a bright
// background.
struct Cell {
  int row, column;
  uint8_t code, attribute;
};

// Cells lie row after row, two bytes each, character first, so row 1, column 0 starts at byte 160.
// Nothing checks the range: row and column must be on the 80x25 screen.
uint8_t CodeAt(const platform::TextImage& screen, int row, int column) {
  return screen[(row * platform::kTextColumns + column) * 2];
}
uint8_t AttributeAt(const platform::TextImage& screen, int row, int column) {
  return screen[(row * platform::kTextColumns + column) * 2 + 1];
}

std::string Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return r;
}

// Both ends are included. The last CR LF leaves the cursor at column 0 of one further row, so
// Lines(1, 30) takes 31 rows and pushes 6 off a 25-row screen.
std::string Lines(int from, int to) {  // "from\r\n" ... "to\r\n"
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

// Each case types its bytes into a fresh console, so no colour or cursor carries over, and only
// the listed cells and the final cursor are compared. ANSI and VGA number the colours differently:
// ANSI has red 1, yellow 3, blue 4, where the VGA has blue 1, red 4, brown 6. Bold yellow on blue
// (1;33;44) is therefore 0x1E: 6 + 8 for the foreground, 1 for the background.
TEST(AnsiConsole, HandMadeSequencesLeaveTheScreenAnsiSysLeaves) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Cell> cells;
    int cursor_row, cursor_column;
  };
  // Reverse swaps only the colours: 32;41 becomes red on green, 0x24, and bold and blink add 0x08
  // and 0x80 to give 0xAC. In the long parameter list 41 and the 1s fall among the first 16,
  // giving 0x4F, while the closing 44 comes too late to count. In the very long file the saved
  // cursor is a place on the screen: after two more scrolls the restore still goes to row 24. Some
  // literals are split in two because a hex escape would otherwise swallow a following letter such
  // as D.
  const Case cases[] = {
      {"a CSI m without parameters resets the colours", "\x1b[1;31mA\x1b[mB",
       {{0, 0, 'A', 0x0C}, {0, 1, 'B', 0x07}}, 0, 2},
      {"bold yellow on blue", "\x1b[0;1;33;44mX", {{0, 0, 'X', 0x1E}, {0, 1, ' ', 0x07}}, 0, 1},
      {"reverse, blink and bold together", "\x1b[1;5;7;32;41mR", {{0, 0, 'R', 0xAC}}, 0, 1},
      {"a full row wraps, so CR LF leaves an empty row", std::string(80, 'x') + "\r\nY",
       {{0, 79, 'x', 0x07}, {1, 0, ' ', 0x07}, {2, 0, 'Y', 0x07}}, 2, 1},
      {"save and restore the cursor", "AB\x1b[s\x1b[5;10HZ\x1b[uC",
       {{0, 2, 'C', 0x07}, {4, 9, 'Z', 0x07}, {0, 3, ' ', 0x07}}, 0, 3},
      {"2J clears in the current colours and homes", "QQ\x1b[44m\x1b[2JR",
       {{0, 0, 'R', 0x17}, {0, 1, ' ', 0x17}, {24, 79, ' ', 0x17}}, 0, 1},
      {"K erases to the end of the row", "\x1b[41mXYZ\x1b[2D\x1b[K",
       {{0, 0, 'X', 0x47}, {0, 1, ' ', 0x47}, {0, 79, ' ', 0x47}, {1, 0, ' ', 0x07}}, 0, 1},
      {"moves stop at the edges", "\x1b[99;99H\x1b[200AE\x1b[300D\x1b[500BF\x1b[400C\x1b[99A\x1b[1B\x1b[5DG",
       {{0, 79, 'E', 0x07}, {24, 0, 'F', 0x07}, {1, 74, 'G', 0x07}}, 1, 75},
      {"a position past the screen is its last cell", "\x1b[30;120H", {}, 24, 79},
      {"H without parameters is home; 0 counts as 1", "abc\x1b[H1\x1b[0C2", {{0, 0, '1', 0x07}, {0, 2, '2', 0x07}}, 0, 3},
      {"TAB goes to the next eighth column, BS back one", "ab\tc\x08\x08" "d",
       {{0, 7, 'd', 0x07}, {0, 8, 'c', 0x07}}, 0, 8},
      {"unknown and private sequences are skipped, a lone ESC dropped", "\x1b[?7hB\x1b[5nC\x1b" "D\x1b[2;3tE",
       {{0, 0, 'B', 0x07}, {0, 1, 'C', 0x07}, {0, 2, 'D', 0x07}, {0, 3, 'E', 0x07}}, 0, 4},
      {"a control code breaks a sequence off", "\x1b[3\rX", {{0, 0, 'X', 0x07}}, 0, 1},
      {"a truncated sequence at the end draws what came before", "A\x1b[12;", {{0, 0, 'A', 0x07}}, 0, 1},
      {"huge counts and long parameter lists", "\x1b[99999999999999999999C" "A\r\x1b[41" + Repeat(";1", 3000) + ";44mB",
       {{0, 79, 'A', 0x07}, {1, 0, 'B', 0x4F}}, 1, 1},  // the first 16 parameters count
      {"30 lines scroll the first 6 off the top", Lines(1, 30),
       {{0, 0, '7', 0x07}, {23, 0, '3', 0x07}, {23, 1, '0', 0x07}, {24, 0, ' ', 0x07}}, 24, 0},
      {"moves after a scroll are on the screen", Lines(1, 30) + "\x1b[1;1HT", {{0, 0, 'T', 0x07}}, 0, 1},
      {"a very long file keeps its last rows", Lines(1, 20000) + "\x1b[s" + Lines(1, 2) + "\x1b[uX",
       {{0, 0, '1', 0x07}, {0, 1, '9', 0x07}, {0, 2, '9', 0x07}, {0, 3, '7', 0x07}, {0, 4, '9', 0x07},
        {24, 0, 'X', 0x07}}, 24, 1},
  };
  for (const Case& c : cases) {
    AnsiConsole console;
    console.Type(c.bytes);
    const platform::TextImage screen = console.Screen();
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(CodeAt(screen, cell.row, cell.column), cell.code) << c.name << " at " << cell.row << "," << cell.column;
      EXPECT_EQ(AttributeAt(screen, cell.row, cell.column), cell.attribute)
          << c.name << " at " << cell.row << "," << cell.column;
    }
    // The console counts its rows from further up than the screen does once text has scrolled, so
    // the top row is taken off to get a screen row.
    EXPECT_EQ(console.cursor_row() - console.top(), c.cursor_row) << c.name;
    EXPECT_EQ(console.cursor_column(), c.cursor_column) << c.name;
  }
}

// The row that scrolls in is filled with the attribute of the cell the cursor stands on, not with
// the current colours. The test keeps the two apart by making them differ at the moment of each
// scroll.
TEST(AnsiConsole, ScrolledInRowsTakeTheAttributeUnderTheCursor) {
  // A bottom row coloured cell by cell; a line feed at column 5, then a wrap.
  AnsiConsole console;
  std::string row = "\x1b[25;1H";
  // Eight spaces with backgrounds 40 to 47 in columns 0..7, so that the attribute found later
  // tells which column it was taken from.
  for (int column = 0; column < 8; ++column) row += "\x1b[4" + std::to_string(column) + "m ";
  // The reset makes the current colours 0x07 before the scroll. Column 6 in the sequence counts
  // from 1, so the cursor is at column 5, and a bare line feed keeps it there. Magenta behind
  // light grey is 0x57.
  console.Type(row + "\x1b[0m\x1b[25;6H\n");  // the cursor on the magenta cell (ANSI 45)
  // After the scroll the old bottom row is row 23 and the new one row 24. Column 40 was never
  // coloured by hand, so 0x57 there shows that the fill spans more than the cursor's cell.
  EXPECT_EQ(AttributeAt(console.Screen(), 23, 5), 0x57);
  EXPECT_EQ(AttributeAt(console.Screen(), 24, 40), 0x57);  // the row the line feed brought in
  // A full row, green in column 0 and yellow after it, wraps from column 0.
  console.Type("\x1b[25;1H\x1b[42m-\x1b[43m" + std::string(79, '-'));
  EXPECT_EQ(AttributeAt(console.Screen(), 23, 79), 0x67);
  // The wrap goes to column 0 before it scrolls, so the new row takes the green of that cell,
  // 0x27. Taken from column 79, or from the current colours, it would be the yellow 0x67.
  EXPECT_EQ(AttributeAt(console.Screen(), 24, 40), 0x27);
  EXPECT_EQ(CodeAt(console.Screen(), 24, 40), ' ');
}

// A SAUCE record: width, iCE colours, and optionally comment lines before it.
std::string Sauce(uint16_t width, bool ice, int comment_lines = 0) {
  namespace sauce = platform::sauce;
  std::string comments;
  // Without comment lines the block's identifier is left out too, so the record follows the art
  // directly.
  if (comment_lines > 0) {
    comments = std::string(sauce::kCommentId) + std::string(sauce::kCommentLineBytes * comment_lines, 'c');
  }
  // Zero bytes throughout, so that each field not set below reads as 0.
  std::string record(sauce::kRecordBytes, '\0');
  // The text put in is as long as the stretch it replaces, the identifier and two version digits,
  // so the record keeps its fixed size and the field offsets below stay right.
  record.replace(0, sauce::kId.size() + 2, std::string(sauce::kId) + "00");
  record[sauce::kDataType] = sauce::kCharacterData;
  record[sauce::kFileType] = 1;  // ANSI
  // The width is stored low byte first: 132 gives 84h, 00h and 300 gives 2Ch, 01h.
  record[sauce::kWidth] = static_cast<char>(width & 0xFF);
  record[sauce::kWidth + 1] = static_cast<char>(width >> 8);
  record[sauce::kCommentLines] = static_cast<char>(comment_lines);
  record[sauce::kFlags] = ice ? sauce::kIceColours : 0;
  return comments + record;
}

// Ctrl-Z, where `type` stops.
const std::string kEndOfFile(1, static_cast<char>(platform::ascii::kEndOfFile));

TEST(AnsiFile, SauceAndCtrlZEndTheArt) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    bool present;
    int width;
    bool ice;
  };
  // Without a record the width is 0 and iCE colours are off. The case that lacks its comment block
  // cuts the block from the front of a complete one, so the record still claims one comment line,
  // and the art before it must stay whole. The last case starts with the identifier but is too
  // short for a record, so it counts as art.
  const Case cases[] = {
      {"plain text", "hello\r\n", "hello\r\n", false, 0, false},
      {"Ctrl-Z ends it", "art" + kEndOfFile + "after", "art", false, 0, false},
      {"SAUCE after Ctrl-Z", "art" + kEndOfFile + Sauce(80, false), "art", true, 80, false},
      {"SAUCE without Ctrl-Z, iCE colours", "art" + Sauce(80, true), "art", true, 80, true},
      {"comment block", "art" + kEndOfFile + Sauce(132, false, 2), "art", true, 132, false},
      {"comment block without Ctrl-Z", "art" + Sauce(132, false, 2), "art", true, 132, false},
      {"no comment block where one is said",
       "art" + Sauce(40, false, 1).substr(platform::sauce::kCommentId.size() + platform::sauce::kCommentLineBytes),
       "art", true, 40, false},
      {"too short for SAUCE", "SAUCE00", "SAUCE00", false, 0, false},
  };
  for (const Case& c : cases) {
    std::string_view content;
    const platform::Sauce sauce = platform::ReadSauce(c.file, content);
    EXPECT_EQ(content, c.content) << c.name;
    EXPECT_EQ(sauce.present, c.present) << c.name;
    EXPECT_EQ(sauce.width, c.width) << c.name;
    EXPECT_EQ(sauce.ice_colours, c.ice) << c.name;
  }
}

TEST(AnsiFile, TypedAtThePromptWithItsWidthAndColours) {
  struct Case {
    const char* name;
    std::string file;
    int prompt_row;
    bool blink;
    const char* note;
    Cell cell;
  };
  const Case cases[] = {
      {"art that ends on its row", "\x1b[31mred", 1, true, "", {0, 0, 'r', 0x04}},
      {"art that ends with CR LF", "line\r\n", 1, true, "", {0, 0, 'l', 0x07}},
      {"iCE colours", "\x1b[5;44mX" + Sauce(80, true), 1, false, "", {0, 0, 'X', 0x97}},
      {"132 columns are cut", std::string(100, 'w') + Sauce(132, false), 1, true, "drawn 132 columns wide, cut to 80",
       {0, 79, 'w', 0x07}},
      {"erasing right of the 80th column leaves the row", "\x1b[41m\x1b[K\x1b[0m\x1b[85C\x1b[K" + Sauce(132, false), 1,
       true, "drawn 132 columns wide, cut to 80", {0, 79, ' ', 0x47}},
      {"40 columns are padded", std::string(41, 'n') + Sauce(40, false), 2, true, "drawn 40 columns wide, padded to 80",
       {0, 40, ' ', 0x07}},
      {"taller art scrolls", Lines(1, 40), 23, true, "", {22, 0, '4', 0x07}},
  };
  for (const Case& c : cases) {
    std::string note;
    const platform::PcSetup setup = platform::AnsiScreen(c.file, "intro --screen a.ans", note);
    const std::string prompt = "C:\\>intro --screen a.ans";
    for (size_t i = 0; i < prompt.size(); ++i) {
      // The cast makes the literal's char comparable with the screen's unsigned bytes.
      ASSERT_EQ(CodeAt(setup.text_screen, c.prompt_row, static_cast<int>(i)), static_cast<uint8_t>(prompt[i])) << c.name;
      ASSERT_EQ(AttributeAt(setup.text_screen, c.prompt_row, static_cast<int>(i)), 0x07) << c.name;
    }
    EXPECT_EQ(setup.cursor_row, c.prompt_row + 1) << c.name;
    EXPECT_EQ(setup.cursor_column, 0) << c.name;
    EXPECT_EQ(setup.blink, c.blink) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
    EXPECT_EQ(CodeAt(setup.text_screen, c.cell.row, c.cell.column), c.cell.code) << c.name;
    EXPECT_EQ(AttributeAt(setup.text_screen, c.cell.row, c.cell.column), c.cell.attribute) << c.name;
  }
}

// ---- Against ansilove's own pictures of the art it ships ------------------------------------

const char* const kExamples[] = {"burps/bs-alove.ans", "burps/bs-ansilove.ans", "cleaner/cl!-al02.ans",
                                 "cleaner/cl!-al05.ans", "nail/n-silove.ans"};
const std::string kExampleDir = "/usr/share/doc/ansilove/examples/";

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // r, g, b
  // Packs a pixel as 0xRRGGBB, so that colours compare and sort as plain numbers. Rows are taken
  // to follow each other without padding; x and y are not checked.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
  }
};

// Returns false when the file can't be opened or decoded; the image may then be partly set and
// must not be used.
bool ReadPng(const std::string& path, RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // The format has to be chosen between the two read calls: the first fills in the size from the
  // header, and both the buffer size and the decoding depend on the format. For RGB, 640x16 pixels
  // need 30720 bytes.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks libpng for rows packed without gaps, as At() expects.
  return png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) != 0;
}

// The colours that appear in a cell, as a sorted set.
template <typename ColourAt>
std::vector<uint32_t> CellColours(int cell_wide, ColourAt colour_at) {
  // Working with the set of colours instead of the pixels leaves glyph shapes out of the
  // comparison. Sorting comes first because unique drops only neighbouring duplicates; it also
  // makes two sets comparable element by element.
  std::vector<uint32_t> colours;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < cell_wide; ++x) colours.push_back(colour_at(x, y));
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  return colours;
}

// Every cell of the art's full height shows the same foreground and background colours in
// our text picture as in ansilove's: cells of one colour (spaces, full blocks) that colour,
// every other cell the same two. ansilove reads the SAUCE record for iCE colours and the
// ninth column (-S), draws 8 or 9 dots by 16 per cell in the 16 VGA colours, and with
// nine dots repeats the eighth into the ninth for the line-drawing characters as a VGA does.
TEST(AnsiFile, ExamplesAgreeWithAnsiloveCellByCell) {
  // The rasterizer's pixels are palette entries; this table turns them into the RGB values the PNG
  // holds.
  const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(platform::DefaultTextPalette());
  // Two of our own beside the examples, which have no blinking cells: blinking and bright
  // colours, with and without iCE colours.
  const std::string made = testing::TempDir() + std::to_string(::getpid()) + "_";
  const std::string colours =
      "\x1b[0;5;44;33mBLINK\x1b[0;1;5;41;37m\xDB\xB2 x\x1b[0m\r\n\x1b[7;31mREV\x1b[0m \x1b[1;30mdark\x1b[0m\r\n";
  // Both files hold the same art and differ only in the record's iCE flag, which decides whether
  // bit 7 blinks or brightens the background. Each temporary stream closes at the end of its
  // statement, so the file is complete before ansilove opens it.
  std::ofstream(made + "ice.ans", std::ios::binary) << colours + kEndOfFile + Sauce(80, true);
  std::ofstream(made + "blink.ans", std::ios::binary) << colours + kEndOfFile + Sauce(80, false);
  std::vector<std::string> paths = {made + "ice.ans", made + "blink.ans"};
  for (const char* example : kExamples) paths.push_back(kExampleDir + example);

  for (const std::string& name : paths) {
    const std::string& path = name;
    const std::string file = Slurp(path);
    ASSERT_FALSE(file.empty()) << path << " is missing: install Debian's ansilove package";
    const std::string png_path = testing::TempDir() + std::to_string(::getpid()) + "_ansilove_example.png";
    const std::string command = "ansilove -q -S -o '" + png_path + "' '" + path + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    RgbImage theirs;
    ASSERT_TRUE(ReadPng(png_path, theirs)) << png_path;
    std::remove(png_path.c_str());
    ASSERT_TRUE(theirs.width == 640 || theirs.width == 720) << name << ": " << theirs.width;
    ASSERT_EQ(theirs.height % 16, 0) << name;
    // The art is 80 cells across, so 640 pixels mean 8 dots per cell and 720 mean 9.
    const int cell_wide = theirs.width / 80, rows = theirs.height / 16;

    std::string_view content;
    const platform::Sauce sauce = platform::ReadSauce(file, content);
    AnsiConsole console;
    console.Type(content);
    ASSERT_EQ(console.height(), rows) << name;

    int differences = 0;
    // The art is compared in windows of 25 rows. For 60 rows they start at 0, 25 and 50, and the
    // last has only 10 rows to compare.
    for (int first = 0; first < rows; first += platform::kTextRows) {
      // Our rasterizer draws 25 rows at a time.
      testing_support::OwnedPicture screen;
      const platform::TextImage& window = screen.text;
      for (int r = 0; r < platform::kTextRows; ++r) {
        // In the last window the row may run past the console's rows; the last one is then
        // repeated to fill the picture. The comparison below stops at the art's height.
        const int row = std::min(first + r, console.rows() - 1);
        std::copy_n(console.Row(row), platform::kTextColumns * 2, screen.text.begin() + r * platform::kTextColumns * 2);
      }
      screen.dac = platform::DefaultTextPalette();
      screen.picture.blink = !sauce.ice_colours;
      raster::IndexedImage ours;
      raster::Rasterize(screen.picture, true, false, ours);

      for (int r = 0; r < platform::kTextRows && first + r < rows; ++r) {
        for (int column = 0; column < platform::kTextColumns; ++column) {
          const auto our_colours = CellColours(cell_wide, [&](int x, int y) {
            // Our picture has 9 dots per cell whatever ansilove drew. With 8-dot cells x stops at
            // 7, so our ninth dot is left out.
            const raster::Rgb c = rgb[ours.pixels[(r * 16 + y) * ours.width + column * 9 + x]];
            return uint32_t{c.r} << 16 | c.g << 8 | c.b;
          });
          const auto their_colours = CellColours(cell_wide, [&](int x, int y) {
            // The PNG holds the whole art, not a window, hence the window's first row is added.
            return theirs.At(column * cell_wide + x, (first + r) * 16 + y);
          });
          // The count rises only for a differing cell. The first five of a file are described in
          // full; later ones are just counted, which keeps the log readable.
          if (our_colours != their_colours && ++differences <= 5) {
            ADD_FAILURE() << name << ": cell " << first + r << "," << column << " (code "
                          << int(window[(r * 80 + column) * 2]) << ", attribute " << int(window[(r * 80 + column) * 2 + 1])
                          << ") has " << our_colours.size() << " colours here, " << their_colours.size()
                          << " in ansilove's, first " << std::hex << our_colours[0] << " and " << their_colours[0];
          }
        }
      }
    }
    EXPECT_EQ(differences, 0) << name;
  }
  std::remove((made + "ice.ans").c_str());
  std::remove((made + "blink.ans").c_str());
}

// After `type`, the screen holds the art's last rows with the prompt row below them, the
// cursor under the prompt.
TEST(AnsiFile, ExamplesTypedKeepTheirLastRowsAboveThePrompt) {
  for (const char* name : kExamples) {
    const std::string file = Slurp(kExampleDir + name);
    ASSERT_FALSE(file.empty()) << name << " is missing: install Debian's ansilove package";
    std::string_view content;
    platform::ReadSauce(file, content);
    AnsiConsole art;
    art.Type(content);
    // The prompt begins on a fresh row: the cursor's own when it is at column 0, else the next.
    // Art of 40 lines, each ending in CR LF, leaves the cursor on row 40, column 0, so this is 40.
    const int prompt_line = art.cursor_row() + (art.cursor_column() != 0 ? 1 : 0);  // among the art's rows

    std::string note;
    const platform::PcSetup setup = platform::AnsiScreen(file, "intro", note);
    const int prompt_row = setup.cursor_row - 1;
    // The prompt can be no lower than row 23, since the cursor needs the row beneath it.
    EXPECT_EQ(prompt_row, std::min(prompt_line, platform::kTextRows - 2)) << name;
    const std::string prompt = "C:\\>intro";
    for (size_t i = 0; i < prompt.size(); ++i) {
      EXPECT_EQ(CodeAt(setup.text_screen, prompt_row, static_cast<int>(i)), static_cast<uint8_t>(prompt[i])) << name;
    }
    for (int row = 0; row < prompt_row; ++row) {
      // Screen rows map to art rows by the number scrolled off: with the prompt at art row 40 and
      // screen row 23, screen row 0 shows art row 17. Each row is 160 bytes, characters and
      // attributes together.
      const int art_row = prompt_line - prompt_row + row;
      EXPECT_TRUE(std::equal(art.Row(art_row), art.Row(art_row) + 160, &setup.text_screen[row * 160]))
          << name << ": screen row " << row << " is not art row " << art_row;
    }
  }
}

// Random bytes, rich in escapes, never take the cursor off the screen or the interpreter
// out of its memory (the sanitizer build checks the second).
TEST(AnsiFile, RandomBytesKeepTheCursorOnTheScreen) {
  // A fixed seed, so that the round number in a failure message can be reproduced.
  std::mt19937 random(12);
  // Escape, bracket and semicolon are repeated to be drawn more often, so that many draws form
  // whole or nearly whole sequences.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;0123456789ABCDHfsuJKm?\r\n\x08\t\x1a x";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 600, '\0');
    for (char& b : bytes) {
      // One byte in four, on average, is any value at all; the others come from the alphabet.
      b = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    // Every third round ends in a record with an arbitrary width, 0 included, and up to two
    // comment lines, so the layout at odd widths is exercised as well.
    if (round % 3 == 0) bytes += Sauce(static_cast<uint16_t>(random()), random() % 2 == 0, static_cast<int>(random() % 3));
    std::string note;
    const platform::PcSetup setup = platform::AnsiScreen(bytes, "intro", note);
    ASSERT_LT(setup.cursor_row, platform::kTextRows) << "round " << round;
    ASSERT_EQ(setup.cursor_column, 0) << "round " << round;

    AnsiConsole console;
    // Here the bytes go to the console as they are, any record included, without being split from
    // the art first.
    console.Type(bytes);
    // The screen is the last 25 of the console's rows, and the cursor must lie within them. Its
    // column stays below 80 even after a full row, because the wrap happens at once.
    ASSERT_EQ(console.rows(), console.top() + platform::kTextRows) << "round " << round;
    ASSERT_GE(console.cursor_row(), console.top()) << "round " << round;
    ASSERT_LT(console.cursor_row(), console.rows()) << "round " << round;
    ASSERT_LT(console.cursor_column(), platform::kTextColumns) << "round " << round;
  }
}

}  // namespace
