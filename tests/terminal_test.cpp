// The terminal display's encoder, checked by playing its output on a small model of a
// terminal; the reader of the terminal's replies; and the display's refusal to start
// without a terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "half_block_encoder.h"
#include "intro_child.h"
#include "terminal_query.h"
#include "terminal_signals.h"

namespace {

using terminal::ColorDepth;
using terminal::HalfBlockEncoder;

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// What a terminal shows after the encoder's bytes: per cell the colour of its upper and
// lower half, as the encoder names colours (0xRRGGBB or an xterm colour number).
class TerminalModel {
 public:
  static constexpr uint32_t kDefault = 0xFFFFFFFE;
  struct Halves {
    uint32_t top = kDefault, bottom = kDefault;
  };

  TerminalModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Plays `bytes`; fails the test on anything the encoder has no business sending.
  void Play(std::string_view bytes) {
    ASSERT_EQ(bytes.substr(0, kSyncBegin.size()), kSyncBegin);
    ASSERT_GE(bytes.size(), kSyncBegin.size() + kSyncEnd.size());
    ASSERT_EQ(bytes.substr(bytes.size() - kSyncEnd.size()), kSyncEnd);
    bytes = bytes.substr(kSyncBegin.size(), bytes.size() - kSyncBegin.size() - kSyncEnd.size());
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9'))) ++end;
        ASSERT_LT(end, bytes.size());
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (bytes.substr(i, 3) == "\xE2\x96\x80") {  // upper half block
        Put({fg_, bg_});
        i += 3;
      } else if (bytes.substr(i, 3) == "\xE2\x96\x88") {  // full block
        Put({fg_, fg_});
        i += 3;
      } else if (bytes[i] == ' ') {
        Put({bg_, bg_});
        i += 1;
      } else {
        FAIL() << "unexpected byte " << int(static_cast<uint8_t>(bytes[i])) << " at " << i;
      }
    }
  }

  const Halves& At(int column, int row) const { return cells_[row * columns_ + column]; }
  int glyphs() const { return glyphs_; }
  int moves() const { return moves_; }
  int colour_codes() const { return colour_codes_; }

 private:
  static std::vector<int> Numbers(std::string_view params) {
    std::vector<int> numbers{0};
    for (const char c : params) {
      if (c == ';') numbers.push_back(0);
      else numbers.back() = numbers.back() * 10 + (c - '0');
    }
    return numbers;
  }

  void Control(std::string_view params, char final) {
    const std::vector<int> n = Numbers(params);
    switch (final) {
      case 'H':
        row_ = std::max(n[0], 1) - 1;
        column_ = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
        ++moves_;
        break;
      case 'C':
        column_ += std::max(n[0], 1);
        ++moves_;
        break;
      case 'J':
        ASSERT_EQ(n[0], 2);
        for (Halves& cell : cells_) cell = {bg_, bg_};
        break;
      case 'm':
        ++colour_codes_;
        for (size_t k = 0; k < n.size(); ++k) {
          if (n[k] == 0) {
            fg_ = bg_ = kDefault;
          } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
            (n[k] == 38 ? fg_ : bg_) = static_cast<uint32_t>(n[k + 2]);
            k += 2;
          } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            (n[k] == 38 ? fg_ : bg_) = static_cast<uint32_t>((n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4]);
            k += 4;
          } else {
            FAIL() << "unexpected colour code " << params;
          }
        }
        break;
      default:
        FAIL() << "unexpected control " << params << final;
    }
  }

  void Put(Halves halves) {
    if (column_ >= columns_) {  // the wrap a terminal does at the right edge
      column_ = 0;
      ++row_;
    }
    ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0) << row_ << "," << column_;
    cells_[row_ * columns_ + column_] = halves;
    ++column_;
    ++glyphs_;
  }

  int columns_, rows_;
  std::vector<Halves> cells_;
  int row_ = 0, column_ = 0;
  uint32_t fg_ = kDefault, bg_ = kDefault;
  int glyphs_ = 0, moves_ = 0, colour_codes_ = 0;
};

uint32_t Named(raster::Rgb rgb, ColorDepth depth) {
  if (depth == ColorDepth::Xterm256) return terminal::NearestXterm256(rgb);
  return (uint32_t{rgb.r} << 16) | (uint32_t{rgb.g} << 8) | rgb.b;
}

// A mode 13h frame made of the plasma's 4x4 blocks, and a DAC of a few colours.
class TerminalEncoderTest : public ::testing::Test {
 protected:
  static constexpr raster::Rgb kColours[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 162}, {0, 255, 0}};

  TerminalEncoderTest() : pixels_(platform::kGraphicsBytes, 0) {
    for (int i = 0; i < 5; ++i) {
      const raster::Rgb c = kColours[i];
      dac_[3 * i] = static_cast<uint8_t>(c.r * 63 / 255);
      dac_[3 * i + 1] = static_cast<uint8_t>(c.g * 63 / 255);
      dac_[3 * i + 2] = static_cast<uint8_t>(c.b * 63 / 255);
    }
    // Each block's colour follows from its place, so that neighbours differ.
    for (int by = 0; by < 50; ++by) {
      for (int bx = 0; bx < 80; ++bx) Block(bx, by, BlockColour(bx, by));
    }
  }

  static uint8_t BlockColour(int bx, int by) { return static_cast<uint8_t>((bx / 3 + by * 2 + bx * by) % 5); }

  void Block(int bx, int by, uint8_t index) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) pixels_[(4 * by + y) * platform::kGraphicsWidth + 4 * bx + x] = index;
    }
  }

  // The palette index of the block under half cell (column, half_row) at 80x25.
  uint8_t IndexAt(int column, int half_row) const { return pixels_[4 * half_row * platform::kGraphicsWidth + 4 * column]; }

  // At 80x25, every half cell shows its block's colour in the DAC.
  void ExpectShows(const TerminalModel& screen) const {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        for (const int half : {0, 1}) {
          const uint8_t* c = &dac_[3 * IndexAt(column, 2 * row + half)];
          const raster::Rgb rgb{raster::DacTo8(c[0]), raster::DacTo8(c[1]), raster::DacTo8(c[2])};
          const TerminalModel::Halves& cell = screen.At(column, row);
          ASSERT_EQ(half == 0 ? cell.top : cell.bottom, Named(rgb, ColorDepth::TrueColor)) << column << "," << row;
        }
      }
    }
  }

  std::string Encode(HalfBlockEncoder& encoder) {
    std::string out;
    encoder.Encode(pixels_.data(), dac_, out);
    return out;
  }

  std::vector<uint8_t> pixels_;
  platform::DacImage dac_{};
};

TEST_F(TerminalEncoderTest, FirstFrameDrawsEveryBlockAt80x25) {
  for (const ColorDepth depth : {ColorDepth::TrueColor, ColorDepth::Xterm256}) {
    SCOPED_TRACE(depth == ColorDepth::TrueColor ? "truecolor" : "256 colours");
    HalfBlockEncoder encoder(depth);
    encoder.Restart(present::HalfBlockFit(80, 25));
    TerminalModel screen(80, 25);
    screen.Play(Encode(encoder));
    EXPECT_EQ(screen.glyphs(), 80 * 25);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const TerminalModel::Halves& cell = screen.At(column, row);
        ASSERT_EQ(cell.top, Named(kColours[BlockColour(column, 2 * row)], depth)) << column << "," << row;
        ASSERT_EQ(cell.bottom, Named(kColours[BlockColour(column, 2 * row + 1)], depth)) << column << "," << row;
      }
    }
  }
}

TEST_F(TerminalEncoderTest, PictureIsCentredOnBlack) {
  HalfBlockEncoder encoder(ColorDepth::TrueColor);
  const present::TerminalFit fit = present::HalfBlockFit(100, 30);  // 80x30, 10 columns of black either side
  encoder.Restart(fit);
  TerminalModel screen(100, 30);
  screen.Play(Encode(encoder));
  const int left = fit.column(), width = fit.area.w;
  EXPECT_EQ(screen.glyphs(), width * fit.area.h / 2);
  for (int row = 0; row < 30; ++row) {
    for (const int column : {0, left - 1, left + width, 99}) {
      ASSERT_EQ(screen.At(column, row).top, 0u) << column << "," << row;
      ASSERT_EQ(screen.At(column, row).bottom, 0u) << column << "," << row;
    }
    ASSERT_NE(screen.At(left, row).top, TerminalModel::kDefault);
  }
}

TEST_F(TerminalEncoderTest, SendsOnlyWhatChanged) {
  HalfBlockEncoder encoder(ColorDepth::TrueColor);
  encoder.Restart(present::HalfBlockFit(80, 25));
  TerminalModel screen(80, 25);
  screen.Play(Encode(encoder));

  // A frame that repeats: nothing but the brackets.
  EXPECT_EQ(Encode(encoder), std::string(kSyncBegin) + std::string(kSyncEnd));

  // One block: one cell, reached by one cursor move.
  Block(41, 17, static_cast<uint8_t>((BlockColour(41, 17) + 1) % 5));
  const std::string one_block = Encode(encoder);
  TerminalModel sent(80, 25);
  sent.Play(one_block);
  EXPECT_EQ(sent.glyphs(), 1) << one_block;
  EXPECT_EQ(sent.moves(), 1) << one_block;
  screen.Play(one_block);
  ExpectShows(screen);

  // A run of ten cells turned to one pair of colours: one move, one colour code.
  for (int bx = 30; bx < 40; ++bx) {
    Block(bx, 6, 1);
    Block(bx, 7, 2);
  }
  const std::string run = Encode(encoder);
  sent = TerminalModel(80, 25);
  sent.Play(run);
  EXPECT_EQ(sent.glyphs(), 10) << run;
  EXPECT_EQ(sent.moves(), 1) << run;
  EXPECT_EQ(sent.colour_codes(), 1) << run;
  screen.Play(run);
  ExpectShows(screen);

  // The same pixels under another palette: the cells holding the changed colour again.
  dac_[3 * 4] = 63;  // green becomes yellow
  int green_cells = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) green_cells += IndexAt(column, 2 * row) == 4 || IndexAt(column, 2 * row + 1) == 4;
  }
  const std::string recoloured = Encode(encoder);
  sent = TerminalModel(80, 25);
  sent.Play(recoloured);
  EXPECT_EQ(sent.glyphs(), green_cells);
  screen.Play(recoloured);
  ExpectShows(screen);
}

TEST_F(TerminalEncoderTest, EachHalfCellAveragesThePixelsItCovers) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<std::pair<int, int>> white;  // pixels made white in a black frame
    raster::Rgb top_left_top;                // the first cell's upper half
  };
  std::vector<std::pair<int, int>> checkerboard;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      if ((x + y) % 2 == 0) checkerboard.emplace_back(x, y);
    }
  }
  const Case cases[] = {
      // 8 of the block's 16 pixels: 127.5, rounded up.
      {"80x25, half a block", 80, 25, checkerboard, {128, 128, 128}},
      // 64x24 cells: a half cell covers 5 pixels by 4 lines, the white one 255 / 20.
      {"80x24, one of 20", 80, 24, {{4, 3}}, {13, 13, 13}},
      // The pixel just outside that half cell, right and below.
      {"80x24, outside", 80, 24, {{5, 0}, {0, 4}}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(pixels_.begin(), pixels_.end(), 0);
    for (const auto& [x, y] : c.white) pixels_[y * platform::kGraphicsWidth + x] = 1;
    HalfBlockEncoder encoder(ColorDepth::TrueColor);
    const present::TerminalFit fit = present::HalfBlockFit(c.columns, c.rows);
    encoder.Restart(fit);
    TerminalModel screen(c.columns, c.rows);
    screen.Play(Encode(encoder));
    EXPECT_EQ(screen.At(fit.column(), fit.row()).top, Named(c.top_left_top, ColorDepth::TrueColor));
  }
}

// The nearest as the eye sees it (Oklab), worked out apart in double precision: where the
// nearest in RGB is a grey, a dark blue near enough to one of the cube's blues is that
// blue, so that the plasma stays blue at 256 colours.
TEST(TerminalColourTest, NearestOfXterm256) {
  struct Case {
    raster::Rgb rgb;
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16},      {{255, 255, 255}, 231}, {{255, 0, 0}, 196},   {{95, 135, 175}, 67},
      {{8, 8, 8}, 232},     {{238, 238, 238}, 255}, {{128, 128, 128}, 244}, {{47, 47, 47}, 236},
      {{0, 0, 49}, 17},     {{30, 30, 80}, 17},     {{40, 40, 120}, 18},    {{0, 0, 162}, 19},
      {{15, 15, 42}, 233},  // too dark for any blue of the cube
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::NearestXterm256(c.rgb), c.expected) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
  }
  // Each of the 240 colours is its own nearest.
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i) {
    const raster::Rgb rgb{uint8_t(kLevels[i / 36]), uint8_t(kLevels[i / 6 % 6]), uint8_t(kLevels[i % 6])};
    ASSERT_EQ(terminal::NearestXterm256(rgb), 16 + i) << i;
  }
  for (int i = 0; i < 24; ++i) {
    const auto v = uint8_t(8 + 10 * i);
    ASSERT_EQ(terminal::NearestXterm256({v, v, v}), 232 + i) << i;
  }
}

TEST(TerminalColourTest, DepthFromColorterm) {
  EXPECT_EQ(terminal::ColorDepthFor("truecolor"), ColorDepth::TrueColor);
  EXPECT_EQ(terminal::ColorDepthFor("24bit"), ColorDepth::TrueColor);
  EXPECT_EQ(terminal::ColorDepthFor(nullptr), ColorDepth::Xterm256);
  EXPECT_EQ(terminal::ColorDepthFor(""), ColorDepth::Xterm256);
  EXPECT_EQ(terminal::ColorDepthFor("yes"), ColorDepth::Xterm256);
}

// What the reader made of a terminal's replies, in words, for a failure to show.
std::string Detected(const terminal::Replies& r) {
  std::string words;
  if (r.attributes) words += " attributes";
  if (r.sixel) words += " sixel";
  if (r.kitty) words += " kitty";
  if (r.kitty_shared_memory) words += " kitty-shared-memory";
  if (r.cell_width != 0 || r.cell_height != 0) {
    words += " cell " + std::to_string(r.cell_width) + "x" + std::to_string(r.cell_height);
  }
  if (r.colour_registers != 0) words += " registers " + std::to_string(r.colour_registers);
  if (r.sixel_width != 0 || r.sixel_height != 0) {
    words += " geometry " + std::to_string(r.sixel_width) + "x" + std::to_string(r.sixel_height);
  }
  if (!r.notes.empty()) words += " ignored";
  return words.empty() ? "nothing" : words.substr(1);
}

// Transcripts of what terminals send back to the queries, and what is read from them:
// read whole; read again after every byte, as the query reads them again after each read
// (a reply cut short is never taken for another, and the wait ends only once the device
// attributes are whole); and with other bytes around them (a report the terminal sends on
// its own, keys the user typed).
TEST(TerminalRepliesTest, EachTranscriptWholeByteByByteAndAmongOtherBytes) {
  const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\", shared_ok = "\x1b_Gi=32;OK\x1b\\";
  struct Case {
    const char* what;
    std::string bytes;
    const char* detected;
  };
  const Case cases[] = {
      {"no reply", "", "nothing"},
      // Device attributes: the terminal's class first, then what it has; 4 is sixel.
      {"VT100", "\x1b[?1;2c", "attributes"},
      {"VT102", "\x1b[?6c", "attributes"},
      {"VT220 without sixel", "\x1b[?62;1;6c", "attributes"},
      {"sixel listed first", "\x1b[?62;4;22c", "attributes sixel"},
      {"sixel listed last", "\x1b[?62;22;4c", "attributes sixel"},
      {"sixel alone", "\x1b[?62;4c", "attributes sixel"},
      {"VT420's long list", "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28c", "attributes sixel"},
      {"4 only as a digit of others", "\x1b[?62;14;44;42c", "attributes"},
      {"the class is no attribute", "\x1b[?4;6c", "attributes"},
      {"secondary attributes are not the primary", "\x1b[>41;380;0c", "nothing"},
      {"the query itself, echoed", "\x1b[c", "nothing"},
      // XTSMGRAPHICS: the colour registers, the largest sixel image; a failure is no value.
      {"sixel's graphics attributes are no device attributes", "\x1b[?1;0;256S\x1b[?2;0;1000;1000S",
       "registers 256 geometry 1000x1000"},
      {"xterm told to keep 16 registers", "\x1b[?1;0;16S", "registers 16"},
      {"mlterm's failure for the geometry", "\x1b[?1;0;1024S\x1b[?1;3;0S", "registers 1024"},
      {"a geometry with no height", "\x1b[?2;0;1000S\x1b[?2;0;1000;0S", "nothing"},
      {"a geometry no window has", "\x1b[?2;0;100000;40000S", "ignored"},
      // Strange answers: sizes no terminal has, numbers longer than any.
      {"a cell of 10000x10000 pixels", "\x1b[6;10000;10000t", "ignored"},
      {"a cell the size of the largest int", "\x1b[6;2147483647;2147483647t", "ignored"},
      {"a cell as wide as any", "\x1b[6;4096;4096t", "cell 4096x4096"},
      {"a number longer than any", "\x1b[?62;444444444444444444444444;4c", "attributes sixel"},
      {"a flood of digits", "\x1b[6;" + std::string(5000, '9') + ";8t", "ignored"},
      {"registers beyond counting", "\x1b[?1;0;99999999999S", "registers 99999999"},
      // Kitty: our query's id with OK; an error, another id, or a cut reply is not.
      {"kitty OK", kitty_ok, "kitty"},
      {"kitty OK, more keys", "\x1b_Gi=31,p=7;OK\x1b\\", "kitty"},
      {"kitty OK, the id not first", "\x1b_Gq=0,i=31;OK\x1b\\", "kitty"},
      {"kitty refuses", "\x1b_Gi=31;ENOTSUPPORTED:no such thing\x1b\\", "nothing"},
      {"kitty answers another id", "\x1b_Gi=311;OK\x1b\\\x1b_Gi=3;OK\x1b\\", "nothing"},
      {"kitty reply without a message", "\x1b_Gi=31\x1b\\", "nothing"},
      {"shared memory read", shared_ok, "kitty-shared-memory"},
      {"shared memory not read", "\x1b_Gi=32;EBADF:Failed to open file\x1b\\", "nothing"},
      // The cell size in pixels: height, then width.
      {"cell size", "\x1b[6;16;8t", "cell 8x16"},
      {"cell size of no pixels", "\x1b[6;0;8t\x1b[6;16;0t", "nothing"},
      {"cell size without a width", "\x1b[6;16t", "nothing"},
      {"window size in pixels is not the cell's", "\x1b[4;400;640t", "nothing"},
      {"text area in cells is not the cell's", "\x1b[8;25;80t", "nothing"},
      {"the later cell size stands", "\x1b[6;16;8t\x1b[6;20;10t", "cell 10x20"},
      // Whole transcripts, in the order the queries go out.
      {"kitty", kitty_ok + shared_ok + "\x1b[6;18;9t\x1b[?62;22;52c", "attributes kitty kitty-shared-memory cell 9x18"},
      {"kitty elsewhere", kitty_ok + "\x1b_Gi=32;ENOENT:No such file\x1b\\\x1b[6;18;9t\x1b[?62;22;52c",
       "attributes kitty cell 9x18"},
      {"xterm with sixel", "\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;22c", "attributes sixel cell 8x16"},
      {"a terminal of neither", "\x1b[?65;1;9c", "attributes"},
  };
  // Bytes that can come with the replies: a cursor report, a colour report (its string
  // ended by ESC \), a lone escape, keys typed.
  const std::string before = "\x1b[12;40R\x1b]11;rgb:0000/0000/0000\x1b\\\x1b", after = "ls -l\r\x1b[A";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminal::Replies whole;
    terminal::ReadReplies(c.bytes, whole);
    EXPECT_EQ(Detected(whole), c.detected);
    terminal::Replies among;
    terminal::ReadReplies(before + c.bytes + after, among);
    EXPECT_EQ(Detected(among), c.detected) << "among other bytes";
    // The answers counted a byte at a time are those read whole: one when they came.
    terminal::AttributesCounter whole_counter, byte_counter;
    int answers = 0;
    for (const char b : c.bytes) answers += byte_counter.Read(&b, 1);
    EXPECT_EQ(answers, whole_counter.Read(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(answers > 0, whole.attributes);
    // Each flag of a part is one of the whole's; the device attributes not before their 'c'.
    const size_t attributes_end = c.bytes.rfind('c');
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      terminal::Replies part;
      terminal::ReadReplies(std::string_view(c.bytes).substr(0, n), part);
      const auto within = [](bool a, bool b) { return !a || b; };
      ASSERT_TRUE(within(part.attributes, whole.attributes) && within(part.sixel, whole.sixel) &&
                  within(part.kitty, whole.kitty) && within(part.kitty_shared_memory, whole.kitty_shared_memory))
          << "the first " << n << " bytes: " << Detected(part);
      ASSERT_TRUE(part.cell_width == 0 || whole.cell_width != 0) << "the first " << n << " bytes: " << Detected(part);
      if (part.attributes) {
        ASSERT_GT(n, attributes_end) << "the first " << n << " bytes: " << Detected(part);
      }
    }
  }
}

// A fault gives the terminal back before it ends the process: the bytes that leave the
// show's screen reach the terminal and its modes are put back.
TEST(TerminalSignalsTest, AFaultGivesTheTerminalBackBeforeItEndsTheProcess) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    terminal::TerminalSignals signals;
    signals.Install(slave);
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &quiet);
    signals.SetSavedModes(&before);
    signals.SetGiveBackBytes("[given back]");
    volatile uintptr_t nowhere = 8;  // no page there: a fault the compiler cannot see coming
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
#ifndef __SANITIZE_ADDRESS__  // there the sanitizer reports the fault and ends the process its own way
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
#endif
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  EXPECT_NE(shown.find("[given back]"), std::string::npos) << shown;
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo left off";
  ::close(master);
  ::close(slave);
}

// Without a controlling terminal, --display terminal stops at once and says why.
TEST(TerminalDisplayTest, NoTerminalIsAClearError) {
  testing_files::ChildSetup setup;
  setup.out = testing_files::ChildSetup::kNull;
  setup.new_session = true;  // a new session has no controlling terminal
  const testing_files::Ran ran = testing_files::RunIntro({"--display", "terminal"}, setup);
  EXPECT_EQ(ran.exit_code, 1) << ran;  // a display that cannot be opened is no usage fault
  EXPECT_NE(ran.err.find("/dev/tty"), std::string::npos) << ran.err;
}

}  // namespace
