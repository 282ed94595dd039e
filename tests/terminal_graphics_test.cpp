// The sixel and kitty encoders, checked by what a terminal makes of their output: a small
// model of a sixel terminal (each pixel shows the colour its register had when drawn, and
// the register's colour now once redrawn, as xterm does), libsixel's own decoder, and the
// kitty stream parsed, inflated and compared.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sixel.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "intro_child.h"
#include "kitty_encoder.h"
#include "show_phases.h"
#include "sixel_encoder.h"
#include "support/owned_picture.h"
#include "support/owned_process.h"
#include "terminal_display.h"
#include "terminal_show.h"
#include "test_files.h"
#include "vga_palettes.h"

namespace {

using present::Rect;
using terminal::KittyEncoder;
using terminal::KittyTransport;
using terminal::SixelEncoder;
using terminal::TerminalFit;
using terminal::TerminalSize;
using testing_terminal::Dac6;
using testing_terminal::Expected;
using testing_terminal::ShowPictures;

constexpr uint32_t kNothing = 0xFFFFFFFF;

// Stretches of the show's 1236 pictures: the text screen fading out (0..11), the switch
// to the plasma (74..85: pictures 76 on are frames), the logo growing (300..305), and the
// last frames with the switch back and the fade-in (1195..1235).
const ShowPictures& Show() {
  static const ShowPictures show({{0, 12}, {74, 86}, {300, 306}, {1195, 1236}});
  return show;
}

std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') numbers.push_back(0);
    else numbers.back() = numbers.back() * 10 + (c - '0');
  }
  return numbers;
}

// A terminal that shows sixel images: every pixel of its text area shows the colour (at 6
// bits a component) its register held when it was drawn. xterm keeps the register of
// each pixel and, when it redraws an image (an expose, a colour register set again),
// shows the register's colour at that time: Redrawn gives that picture.
class SixelScreen {
 public:
  explicit SixelScreen(const TerminalSize& size)
      : size_(size), width_(size.columns * size.cell_width), height_(size.rows * size.cell_height),
        pixels_(static_cast<size_t>(width_) * height_, kNothing), drawn_with_(pixels_.size(), -1),
        painted_(pixels_.size()) {
    registers_.fill(kNothing);
  }

  // Plays `bytes`; fails the test on anything the encoder has no business sending.
  void Play(std::string_view bytes) {
    drawn_ = 0;
    std::fill(painted_.begin(), painted_.end(), 0);
    definitions_.clear();
    size_t i = 0;
    while (i < bytes.size()) {
      ASSERT_EQ(bytes[i], '\x1b') << "at " << i;
      if (bytes.substr(i, 2) == "\x1bP") {
        const size_t q = bytes.find('q', i);
        const size_t end = bytes.find("\x1b\\", i);
        ASSERT_NE(end, bytes.npos);
        ASSERT_EQ(bytes.substr(i, q + 1 - i), "\x1bP0;1;0q");
        Sixel(bytes.substr(q + 1, end - q - 1));
        i = end + 2;
        continue;
      }
      ASSERT_EQ(bytes[i + 1], '[');
      const size_t end = bytes.find_first_not_of("0123456789;?", i + 2);
      ASSERT_NE(end, bytes.npos);
      const std::string_view params = bytes.substr(i + 2, end - i - 2);
      switch (bytes[end]) {
        case 'H': {
          const std::vector<int> n = Numbers(params);
          ASSERT_EQ(n.size(), 2u);
          row_ = n[0] - 1;
          column_ = n[1] - 1;
          break;
        }
        case 'J':
          ASSERT_EQ(params, "2");
          ASSERT_TRUE(black_background_);
          std::fill(pixels_.begin(), pixels_.end(), 0);
          std::fill(drawn_with_.begin(), drawn_with_.end(), -1);
          break;
        case 'm':
          black_background_ = params == "0;48;5;16";
          break;
        case 'c':  // the device attributes asked, after each picture
          ASSERT_EQ(params, "");
          break;
        case 'h':
        case 'l':
        {
          const std::string mode = std::string(params) + bytes[end];
          ASSERT_TRUE(mode == "?2026h" || mode == "?2026l" || mode == "?1070l" || mode == "?1049h" || mode == "?25l")
              << mode;
        }
          break;
        default:
          FAIL() << "unexpected control " << params << bytes[end];
      }
      i = end + 1;
    }
  }

  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  uint32_t Redrawn(int x, int y) const {
    const int r = drawn_with_[static_cast<size_t>(y) * width_ + x];
    return r >= 0 ? registers_[r] : At(x, y);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int drawn() const { return drawn_; }  // pixels the last Play drew, each counted once however often painted
  const std::vector<int>& definitions() const { return definitions_; }  // registers it defined

 private:
  void Sixel(std::string_view body) {
    ASSERT_EQ(body[0], '"');
    size_t i = body.find_first_not_of("0123456789;", 1);
    int x = 0, y = 0, colour = -1;
    const int left = column_ * size_.cell_width, top = row_ * size_.cell_height;
    while (i < body.size()) {
      const char c = body[i];
      if (c == '#') {
        const size_t end = body.find_first_not_of("0123456789;", i + 1);
        const std::vector<int> n = Numbers(body.substr(i + 1, end - i - 1));
        colour = n[0];
        ASSERT_TRUE(colour >= 0 && colour < 256);
        if (n.size() > 1) {
          ASSERT_EQ(n.size(), 5u);
          ASSERT_EQ(n[1], 2);
          const auto six = [](int p) { return uint32_t(p * 63 + 50) / 100; };
          registers_[colour] = (six(n[2]) << 16) | (six(n[3]) << 8) | six(n[4]);
          definitions_.push_back(colour);
        }
        i = end;
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        y += 6;
        ++i;
      } else {
        int count = 1;
        if (c == '!') {
          const size_t end = body.find_first_not_of("0123456789", i + 1);
          count = Numbers(body.substr(i + 1, end - i - 1))[0];
          i = end;
        }
        const int bits = body[i] - '?';
        ASSERT_TRUE(bits >= 0 && bits < 64) << "at " << i;
        if (bits != 0) {
          ASSERT_NE(registers_[colour], kNothing) << "register " << colour << " used undefined";
        }
        for (int k = 0; k < count; ++k, ++x) {
          for (int b = 0; b < 6; ++b) {
            if (!(bits & (1 << b))) continue;
            const int px = left + x, py = top + y + b;
            ASSERT_TRUE(px < width_ && py < height_ - size_.cell_height) << px << "," << py << ": off the area";
            const size_t at = static_cast<size_t>(py) * width_ + px;
            pixels_[at] = registers_[colour];
            drawn_with_[at] = colour;
            drawn_ += painted_[at] == 0;
            painted_[at] = 1;
          }
        }
        ++i;
      }
    }
  }

  TerminalSize size_;
  int width_, height_;
  std::vector<uint32_t> pixels_;
  std::vector<int> drawn_with_;  // the register of each pixel drawn, -1 for none
  std::vector<uint8_t> painted_;  // by the last Play
  std::array<uint32_t, 256> registers_;
  int row_ = 0, column_ = 0;
  bool black_background_ = false;
  int drawn_ = 0;
  std::vector<int> definitions_;
};

// The picture at its place on `screen` is `picture`, exactly, as drawn and as redrawn;
// everything else is black.
void ExpectShows(const SixelScreen& screen, const TerminalFit& fit, const platform::Picture& picture,
                 uint64_t time_us) {
  const std::vector<uint8_t> expected = Expected(picture, time_us, fit.area.w, fit.area.h);
  const Rect& a = fit.area;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
      const uint32_t want = inside ? Dac6(*picture.dac, expected[static_cast<size_t>(y - a.y) * a.w + x - a.x]) : 0;
      ASSERT_EQ(screen.At(x, y), want) << "pixel " << x << "," << y;
      ASSERT_EQ(screen.Redrawn(x, y), want) << "pixel " << x << "," << y << " once redrawn";
    }
  }
}

const TerminalSize kSizes[] = {
    {80, 25, 8, 16},   // 640x384: 320x240 at (160,72)
    {120, 40, 6, 13},  // 720x507: 640x480, 13 rows down, inside a cell
    {30, 10, 7, 15},   // 210x135: less than 320x240, the largest 4:3 that fits
};

TEST(SixelEncoderTest, EveryPictureOfTheStretchesIsExactOnTheScreen) {
  const ShowPictures& show = Show();
  for (const TerminalSize& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    SixelEncoder encoder;
    SixelScreen screen(size);
    size_t previous = SIZE_MAX;
    for (size_t i = 0; i < show.pictures().size(); ++i) {
      if (i == 0 || show.ordinal(i) != previous + 1) encoder.Restart(size);  // each stretch from a fresh screen
      previous = show.ordinal(i);
      std::string out;
      encoder.Encode(show.pictures()[i].picture(), show.pictures()[i].time_us(), out);
      screen.Play(out);
      SCOPED_TRACE("picture " + std::to_string(show.ordinal(i)));
      ASSERT_NO_FATAL_FAILURE(
          ExpectShows(screen, encoder.fit(), show.pictures()[i].picture(), show.pictures()[i].time_us()));
    }
  }
}

// A small mode 13h picture of our own, to change one thing at a time.
struct OwnPicture : testing_support::OwnedPicture {
  OwnPicture() : OwnedPicture(platform::VideoMode::Graphics320x200) {
    for (int y = 0; y < platform::kGraphicsHeight; ++y) {
      for (int x = 0; x < platform::kGraphicsWidth; ++x) graphics[y * platform::kGraphicsWidth + x] = uint8_t((x / 8 + y / 8) % 4);
    }
    for (int i = 0; i < 256; ++i) dac[3 * i] = dac[3 * i + 1] = dac[3 * i + 2] = uint8_t(i % 64);
  }
};

TEST(SixelEncoderTest, SendsOnlyTheCellRowsOfChangedBandsAndDefinesEachRegisterOnce) {
  const TerminalSize size{80, 25, 8, 16};  // 320x240 from pixel row 72: rows repeat 6 of every 5
  SixelEncoder encoder;
  encoder.Restart(size);
  SixelScreen screen(size);
  OwnPicture own;
  std::string out;
  encoder.Encode(own.picture, own.picture.time_us, out);
  screen.Play(out);
  EXPECT_EQ(screen.drawn(), 320 * 240);
  EXPECT_EQ(screen.definitions().size(), 4u);
  // mlterm shows register 0 as transparent: it is the last one taken.
  EXPECT_EQ(std::count(screen.definitions().begin(), screen.definitions().end(), 0), 0);

  struct Case {
    const char* name;
    int x, y;          // a source pixel given colour `index`
    uint8_t index;
    int dac_entry;     // a DAC entry given the colour `rgb`, or -1
    std::array<uint8_t, 3> rgb;
    int drawn;         // pixels the update draws
    size_t defined;    // registers it defines
  };
  const Case cases[] = {
      {"the same picture", 0, 0, 0, -1, {}, 0, 0},
      // Source row 100 is rows 120 and 121 of 240, band 20: the row of cells it is in,
      // picture rows 120..135 (the picture starts 8 dots into a cell).
      {"one pixel to a new colour", 10, 100, 9, -1, {}, 16 * 320, 1},
      // Entry 73 holds entry 9's colour: the terminal shows it already.
      {"one pixel to another entry of its colour", 10, 100, 73, -1, {}, 0, 0},
      // Source row 5 is rows 6 and 7, in the first row of cells (picture rows 0..7).
      {"a pixel in the first row of cells", 3, 5, 9, -1, {}, 8 * 320, 0},
      // Colour 2 is in every band: all drawn again, one register defined anew.
      {"a DAC entry in every band", 0, 0, 0, 2, {63, 2, 2}, 320 * 240, 1},
      // Entry 3 takes entry 1's colour, which a register holds: all drawn again, nothing defined.
      {"a DAC entry given a colour shown", 0, 0, 0, 3, {1, 1, 1}, 320 * 240, 0},
      // Entry 200 is shown nowhere: nothing to send, nothing defined.
      {"a DAC entry not shown", 0, 0, 0, 200, {63, 8, 8}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    own.graphics[c.y * platform::kGraphicsWidth + c.x] = c.index;
    if (c.dac_entry >= 0) std::copy(c.rgb.begin(), c.rgb.end(), own.dac.begin() + 3 * c.dac_entry);
    out.clear();
    encoder.Encode(own.picture, own.picture.time_us, out);
    if (c.drawn == 0) {
      EXPECT_EQ(out, "");
    }
    screen.Play(out);
    EXPECT_EQ(screen.drawn(), c.drawn);
    EXPECT_EQ(screen.definitions().size(), c.defined);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(screen, encoder.fit(), own.picture, own.picture.time_us));
  }
}

// Noise in all 256 colours: every register in use, colours moved between DAC entries
// (each kept in its register) and then all replaced at once.
TEST(SixelEncoderTest, NoiseInEveryColourIsExact) {
  struct Step {
    const char* name;
    uint32_t seed;  // of the pixels
    int shift;      // entry i takes colour (i + shift) % 256 of a set of 256
    int blue;       // added to every colour's blue
    size_t defined;
  };
  const Step steps[] = {
      {"256 colours", 1, 0, 0, 256},
      {"the same colours in other entries", 1, 7, 0, 0},
      {"new pixels, every colour new", 2, 7, 1, 256},
  };
  for (const TerminalSize& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    SixelEncoder encoder;
    encoder.Restart(size);
    SixelScreen screen(size);
    OwnPicture own;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      uint32_t random = step.seed;
      for (uint8_t& pixel : own.graphics) {
        random = random * 1103515245 + 12345;
        pixel = static_cast<uint8_t>(random >> 16);
      }
      for (int i = 0; i < 256; ++i) {
        const int k = (i + step.shift) % 256;
        own.dac[3 * i] = static_cast<uint8_t>(k % 64);
        own.dac[3 * i + 1] = static_cast<uint8_t>(k / 64 * 21);
        own.dac[3 * i + 2] = static_cast<uint8_t>((k % 64) / 2 + step.blue);
      }
      std::string out;
      encoder.Encode(own.picture, own.picture.time_us, out);
      screen.Play(out);
      EXPECT_EQ(screen.definitions().size(), step.defined);
      ASSERT_NO_FATAL_FAILURE(ExpectShows(screen, encoder.fit(), own.picture, own.picture.time_us));
    }
  }
}

// libsixel's decoder turns a whole picture into registers each holding the colour of the
// frame's DAC entry at that pixel.
TEST(SixelEncoderTest, LibsixelDecodesTheExactPicture) {
  const ShowPictures& show = Show();
  for (const size_t i : {size_t{0}, size_t{14}, size_t{30}, show.pictures().size() - 1}) {
    const platform::Picture& picture = show.pictures()[i].picture();
    SCOPED_TRACE("picture " + std::to_string(show.ordinal(i)));
    for (const TerminalSize& size : kSizes) {
      SixelEncoder encoder;
      encoder.Restart(size);
      std::string out;
      encoder.Encode(picture, picture.time_us, out);
      const size_t begin = out.find("\x1bP"), end = out.find("\x1b\\");
      ASSERT_TRUE(begin != out.npos && end != out.npos && out.find("\x1bP", end) == out.npos);
      std::string sixel = out.substr(begin, end + 2 - begin);
      unsigned char *pixels = nullptr, *palette = nullptr;
      int width = 0, height = 0, colours = 0;
      sixel_allocator_t* allocator = nullptr;
      ASSERT_EQ(sixel_allocator_new(&allocator, nullptr, nullptr, nullptr, nullptr), SIXEL_OK);
      const SIXELSTATUS decoded = sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                                   static_cast<int>(sixel.size()), &pixels, &width, &height,
                                                   &palette, &colours, allocator);
      const auto release = [&] {
        sixel_allocator_free(allocator, pixels);
        sixel_allocator_free(allocator, palette);
        sixel_allocator_unref(allocator);
      };
      if (decoded != SIXEL_OK) release();
      ASSERT_EQ(decoded, SIXEL_OK);
      const TerminalFit& fit = encoder.fit();
      const int w = fit.area.w, h = fit.area.h;
      ASSERT_EQ(width, fit.x_offset() + w);
      ASSERT_EQ(height, fit.y_offset() + h);
      const std::vector<uint8_t> expected = Expected(picture, w, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t index = pixels[(y + fit.y_offset()) * width + x + fit.x_offset()];
          const uint8_t want = expected[static_cast<size_t>(y) * w + x];
          ASSERT_LT(index, colours) << x << "," << y;
          const unsigned char* rgb = palette + 3 * index;
          ASSERT_EQ(testing_terminal::To6(rgb[0], rgb[1], rgb[2]), Dac6(*picture.dac, want)) << x << "," << y;
        }
      }
      release();
    }
  }
}

// One kitty command: its keys, and its payload.
struct KittyCommand {
  std::string keys, payload;
  std::string Key(const std::string& name) const {
    for (size_t at = 0; at < keys.size();) {
      const size_t comma = std::min(keys.find(',', at), keys.size());
      if (keys.compare(at, name.size() + 1, name + "=") == 0) return keys.substr(at + name.size() + 1, comma - at - name.size() - 1);
      at = comma + 1;
    }
    return "";
  }
};

std::string Unbase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) break;
    bits = (bits << 6) | uint32_t(at - digits);
    if ((count += 6) >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

// What a kitty terminal makes of what it is sent: each command's data put together from
// its chunks and read (inflated, or from the shared-memory object, which is then removed
// as the terminal would); a=T places the image whole at the cursor, a=f on frame 1
// replaces a band of its rows.
struct KittyScreen {
  int row = -1, column = -1;  // where the image was placed
  int width = 0, height = 0;
  std::string rgb;                      // the image
  std::vector<KittyCommand> commands;  // the first chunk of each command of the last Play
  // The shared-memory objects as they were when the terminal read them; none: read from
  // /dev/shm.
  const std::map<std::string, std::string>* objects = nullptr;
  void Play(std::string_view out) {
    commands.clear();
    int cursor_row = -1, cursor_column = -1;
    std::string data;
    bool more = false;
    for (size_t at = 0; (at = out.find('\x1b', at)) != out.npos;) {
      if (out.substr(at, 3) == "\x1b_G") {
        const size_t semicolon = out.find(';', at), end = out.find("\x1b\\", at);
        ASSERT_TRUE(semicolon < end && end != out.npos);
        KittyCommand command{std::string(out.substr(at + 3, semicolon - at - 3)), std::string(out.substr(semicolon + 1, end - semicolon - 1))};
        ASSERT_LE(command.payload.size(), 4096u);
        at = end + 2;
        if (command.Key("a") == "d") continue;
        if (more) {
          ASSERT_EQ(command.keys.substr(0, 2), "m=") << command.keys;  // later chunks carry only m
        } else {
          commands.push_back(command);
          data.clear();
        }
        more = command.Key("m") == "1";
        if (more) {
          ASSERT_EQ(command.payload.size() % 4, 0u);
        }
        data += Unbase64(command.payload);
        if (!more) {
          ASSERT_NO_FATAL_FAILURE(Apply(commands.back(), data, cursor_row, cursor_column));
        }
      } else if (out.substr(at, 2) == "\x1b[") {
        const size_t end = out.find_first_not_of("0123456789;?", at + 2);
        ASSERT_NE(end, out.npos);
        if (out[end] == 'H') {
          const std::vector<int> n = Numbers(out.substr(at + 2, end - at - 2));
          cursor_row = n[0] - 1;
          cursor_column = n[1] - 1;
        }
        at = end + 1;
      } else {
        ++at;
      }
    }
    ASSERT_FALSE(more) << "the last chunk has m=0";
  }

 private:
  void Apply(const KittyCommand& keys, const std::string& data, int cursor_row, int cursor_column) {
    std::string pixels;
    if (keys.Key("t") == "s" && objects != nullptr) {
      const auto object = objects->find(data);
      ASSERT_NE(object, objects->end()) << data;
      pixels = object->second;
      ASSERT_EQ(keys.Key("S"), std::to_string(pixels.size()));
    } else if (keys.Key("t") == "s") {
      const int fd = ::shm_open(data.c_str(), O_RDONLY, 0);
      ASSERT_GE(fd, 0) << data;
      struct stat st {};
      ::fstat(fd, &st);
      pixels.resize(static_cast<size_t>(st.st_size));
      ASSERT_EQ(::read(fd, pixels.data(), pixels.size()), st.st_size);
      ::close(fd);
      ::shm_unlink(data.c_str());
      ASSERT_EQ(keys.Key("S"), std::to_string(st.st_size));
    } else if (keys.Key("o").empty()) {  // as it is: no zlib to compress with
      pixels = data;
    } else {
      ASSERT_EQ(keys.Key("o"), "z");
      uLongf size = uLongf(std::stoi(keys.Key("s"))) * std::stoi(keys.Key("v")) * 3 + 1;  // one more: none is left over
      pixels.resize(size);
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
      pixels.resize(size);
    }
    ASSERT_EQ(keys.Key("f"), "24");
    ASSERT_EQ(keys.Key("i"), std::to_string(terminal::kKittyImageId));
    const int w = std::stoi(keys.Key("s")), h = std::stoi(keys.Key("v"));
    ASSERT_EQ(pixels.size(), size_t(w) * h * 3);
    if (keys.Key("a") == "T") {
      row = cursor_row;
      column = cursor_column;
      width = w;
      height = h;
      rgb = pixels;
      return;
    }
    // An edit of the image's first frame: whole rows.
    ASSERT_EQ(keys.Key("a"), "f");
    ASSERT_EQ(keys.Key("r"), "1");
    ASSERT_EQ(keys.Key("x"), "0");
    ASSERT_EQ(w, width);
    const int y = std::stoi(keys.Key("y"));
    ASSERT_TRUE(y >= 0 && y + h <= height) << y << "+" << h;
    rgb.replace(size_t(y) * w * 3, pixels.size(), pixels);
  }
};

// The shared-memory objects of process `pid` in /dev/shm, and what each holds.
std::map<std::string, std::string> SharedObjectsOf(pid_t pid) {
  std::map<std::string, std::string> objects;
  const std::string mark = '-' + std::to_string(pid) + '-';
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("intro-") && name.find(mark) != std::string::npos) {
      objects["/" + name] = testing_files::Slurp(entry.path().string());
    }
  }
  return objects;
}

// Each picture whole at first, then as edits of the rows of cells that changed (whole
// again when all did): what the terminal shows is the picture's exact RGB.
TEST(KittyEncoderTest, EachPictureIsItsExactRgbReplacingOneImage) {
  const ShowPictures& show = Show();
  for (const KittyTransport transport : {KittyTransport::Stream, KittyTransport::SharedMemory}) {
    SCOPED_TRACE(transport == KittyTransport::Stream ? "stream" : "shared memory");
    for (const TerminalSize& size : kSizes) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
      KittyEncoder encoder(transport);
      encoder.Restart(size);
      const TerminalFit& fit = encoder.fit();
      KittyScreen screen;
      size_t edits = 0;
      for (size_t i = 0; i < show.pictures().size(); ++i) {
        const platform::Picture& picture = show.pictures()[i].picture();
        std::string out;
        encoder.Encode(picture, picture.time_us, out);
        // Nothing when it shows as the one before (at this size, with these colours).
        ASSERT_TRUE(out.empty() || (out.starts_with(terminal::kSyncBegin) && out.ends_with(terminal::kSyncEnd)));
        ASSERT_NO_FATAL_FAILURE(screen.Play(out));
        EXPECT_EQ(encoder.transport(), transport);
        EXPECT_EQ(out.find(terminal::kClearToBlack) != out.npos, i == 0);
        if (out.empty()) {
          ASSERT_GT(i, 0u);
        } else if (const KittyCommand& keys = screen.commands.front(); keys.Key("a") == "T") {
          EXPECT_EQ(screen.commands.size(), 1u);
          EXPECT_EQ(screen.row, fit.row());
          EXPECT_EQ(screen.column, fit.column());
          EXPECT_EQ(keys.Key("p"), "1");
          EXPECT_EQ(keys.Key("C"), "1");  // the cursor stays: nothing scrolls
          EXPECT_EQ(keys.Key("X"), fit.x_offset() ? std::to_string(fit.x_offset()) : "");
          EXPECT_EQ(keys.Key("Y"), fit.y_offset() ? std::to_string(fit.y_offset()) : "");
        } else {
          ++edits;
        }
        ASSERT_EQ(screen.width, fit.area.w);
        ASSERT_EQ(screen.height, fit.area.h);
        const std::vector<uint8_t> expected = Expected(picture, fit.area.w, fit.area.h);
        const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(*picture.dac);
        std::string want;
        for (const uint8_t index : expected) want += {char(rgb[index].r), char(rgb[index].g), char(rgb[index].b)};
        if (screen.rgb != want) {
          size_t k = 0;
          while (k < want.size() && screen.rgb[k] == want[k]) ++k;
          FAIL() << "picture " << i << ", pixel " << k / 3 % fit.area.w << "," << k / 3 / fit.area.w;
        }
        // The same picture again: nothing to send.
        out.clear();
        encoder.Encode(picture, picture.time_us, out);
        EXPECT_EQ(out, "");
      }
      EXPECT_GT(edits, 0u) << "no picture changed only some rows";
    }
  }
}

// An object of an earlier process of the same pid, left in /dev/shm under the name the
// encoder would take first, is passed over, not taken for a terminal that cannot be sent
// shared memory, and left alone; the encoder's own objects go with it, read or not.
TEST(KittyEncoderTest, AStaleObjectOfTheSameNameIsPassedOverAndOursAllGo) {
  const std::string stale = "/intro-picture-" + std::to_string(::getpid()) + "-0";
  const int fd = ::shm_open(stale.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << stale;
  ASSERT_EQ(::write(fd, "stale", 5), 5);
  ::close(fd);
  {
    KittyEncoder encoder(KittyTransport::SharedMemory);
    encoder.Restart(kSizes[0]);
    std::string out;
    const platform::Picture& first = Show().pictures()[0].picture();
    encoder.Encode(first, first.time_us, out);
    KittyScreen screen;
    ASSERT_NO_FATAL_FAILURE(screen.Play(out));  // read and removed, as kitty does
    EXPECT_EQ(encoder.transport(), KittyTransport::SharedMemory);
    EXPECT_NE(Unbase64(screen.commands.front().payload), stale);
    // More pictures that no terminal reads.
    for (size_t i = 1; i < 8; ++i) {
      const platform::Picture& picture = Show().pictures()[i].picture();
      encoder.Encode(picture, picture.time_us, out);
    }
    EXPECT_EQ(encoder.transport(), KittyTransport::SharedMemory);
    EXPECT_LE(SharedObjectsOf(::getpid()).size(), 1 + KittyEncoder::kObjectPictures) << "old objects kept";
  }
  const std::map<std::string, std::string> left = SharedObjectsOf(::getpid());
  ::shm_unlink(stale.c_str());
  ASSERT_EQ(left.size(), 1u) << "objects of ours left";
  EXPECT_EQ(left.begin()->first, stale);
  EXPECT_EQ(left.begin()->second, "stale");
}

}  // namespace

// The test's side of a pseudo-terminal: it keeps what the program sends, and answers each
// device attributes query as it comes: the first with `first` (after `first_delay`, a
// byte at a time when `byte_by_byte`), every later one with `later`; none when empty.
struct Answering {
  std::string first = "\x1b[?62;1;6c";
  std::string later = "\x1b[?62;1;6c";
  std::chrono::milliseconds first_delay{0};
  bool byte_by_byte = false;
};

class PtyPlayer {
 public:
  using Clock = std::chrono::steady_clock;
  PtyPlayer(int master, Answering answering) : master_(master), answering_(std::move(answering)) {}

  // Reads what comes within `wait_ms`, and answers what was asked.
  void Step(int wait_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) {
      char buffer[65536];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
        all_.append(buffer, static_cast<size_t>(n));
      }
    }
    for (size_t at; (at = all_.find("\x1b[c", scanned_)) != std::string::npos; scanned_ = at + 3) {
      if (asked++ == 0) {
        asked_at = Clock::now();
        pending_ = answering_.first;
      } else {
        pending_ += answering_.later;
      }
    }
    if (pending_.empty() || Clock::now() - asked_at < answering_.first_delay) return;
    const size_t n = answering_.byte_by_byte ? 1 : pending_.size();
    if (::write(master_, pending_.data(), n) != static_cast<ssize_t>(n)) ADD_FAILURE() << "cannot answer";
    if (!answered) answered_at = Clock::now();
    answered = true;
    pending_.erase(0, n);
  }
  // All that waits to be read.
  void ReadWaiting() {
    for (size_t before = ~size_t{0}; before != output.size();) {
      before = output.size();
      Step(0);
    }
  }

  std::string output;  // what the program sent, since the test last cleared it
  int asked = 0;       // device attributes queries seen
  bool answered = false;
  Clock::time_point asked_at, answered_at;

 private:
  int master_;
  Answering answering_;
  std::string all_;  // all it sent
  size_t scanned_ = 0;
  std::string pending_;  // the answer still to write
};

// Starts the program that stops itself (tests/terminal_stops.cpp) with `args`, in a session
// of its own whose controlling terminal is the pseudo-terminal `slave`: its standard output
// there too when `output_on_terminal` (else /dev/null), its standard error to `err_path`,
// TERM=xterm-256color, no TMUX or STY, INTRO_TEST_TERMINAL_STOPS=1, then `env`. All is
// made before the fork: the child of a process with threads may only call what a signal
// handler may.
pid_t StartOnPty(int master, int slave, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& err_path, bool output_on_terminal) {
  std::vector<std::string> argv{testing_files::StoppingIntroBinary(), "--display", "terminal"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> changes{"TMUX", "STY", "TERM=xterm-256color", "INTRO_TEST_TERMINAL_STOPS=1"};
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> environment = testing_support::EnvironmentWith(changes);
  std::vector<char*> arg_pointers, env_pointers;
  for (std::string& a : argv) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  for (std::string& e : environment) env_pointers.push_back(e.data());
  env_pointers.push_back(nullptr);
  const pid_t test = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    testing_support::TieToTest(test, false);  // its session is its group
    ::ioctl(slave, TIOCSCTTY, 0);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDIN_FILENO);
    ::dup2(output_on_terminal ? slave : null, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(master);
    ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
  return child;
}

// The choice the program makes from what a terminal answers, through a pseudo-terminal
// it runs on: the test plays the terminal, answering each device attributes query, and
// reads what the program draws of frame 1 (where it stops itself), then ends it with
// SIGTERM and reads how it gives the terminal back. With INTRO_TEST_TERMINAL_STOPS set
// empty in `env`, the run goes to its end and all it sent is in `rest`; with `interrupt_ms`
// the test sends SIGINT that long after the start instead.
struct PtyOptions {
  std::vector<std::string> args, env;
  Answering answering;
  winsize size{};
  int interrupt_ms = -1;
};

struct PtyRun {
  std::string before;   // all sent before the picture: the queries
  std::string picture;  // all sent from taking the screen up to the stop
  std::string rest;     // the rest, to the end of the run
  std::string err;
  int exit_code = -1;
  bool modes_kept = false;          // the terminal's modes after the run are those before it
  size_t left_unread = 0;           // bytes of the answers left for the next program to read
  pid_t pid = 0;
  std::map<std::string, std::string> shared;  // the program's shared-memory objects when it stopped
  int asked = 0;                    // device attributes queries
  double answer_to_screen_ms = -1;  // from the first answer to the screen taken, when both came
  double seconds = 0;               // the whole run
};

PtyRun RunInPty(const PtyOptions& options) {
  PtyRun run;
  int master = -1, slave = -1;
  winsize size = options.size;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  testing_files::Scratch scratch("intro_pty");
  const std::string err_path = scratch.Path("err");
  termios modes_before{};
  if (::tcgetattr(master, &modes_before) != 0) ADD_FAILURE() << "no modes to read";
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const pid_t child = StartOnPty(master, slave, options.args, options.env, err_path, false);
  // The test keeps the terminal's side open: what is left in its input once the program
  // ends is what the next program there would read.
  PtyPlayer player(master, options.answering);
  bool stopped = false, interrupted = false;
  int status = 0;
  // A run that never gets on fails the test instead of hanging it.
  const auto until = Clock::now() + std::chrono::seconds(90);
  for (;;) {
    player.Step(5);
    if (player.answered && run.answer_to_screen_ms < 0 && player.output.find("\x1b[?1049h") != std::string::npos) {
      run.answer_to_screen_ms = std::chrono::duration<double, std::milli>(Clock::now() - player.answered_at).count();
    }
    if (!interrupted && options.interrupt_ms >= 0 && Clock::now() - started >= std::chrono::milliseconds(options.interrupt_ms)) {
      interrupted = true;
      ::kill(child, SIGINT);
    }
    const pid_t done = ::waitpid(child, &status, WNOHANG | WUNTRACED);
    if (done == child && WIFSTOPPED(status) && !stopped) {
      stopped = true;
      player.ReadWaiting();  // all the stopped program wrote
      run.shared = SharedObjectsOf(child);
      if (const size_t taken = player.output.find("\x1b[?1049h"); taken != std::string::npos) {
        run.before = player.output.substr(0, taken);
        run.picture = player.output.substr(taken);
      }
      player.output.clear();
      ::kill(child, SIGTERM);
      ::kill(child, SIGCONT);
    } else if (done == child && !WIFSTOPPED(status)) {
      break;
    }
    if (Clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end";
      break;
    }
  }
  player.ReadWaiting();
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.asked = player.asked;
  run.pid = child;
  termios modes_after{};
  run.modes_kept = ::tcgetattr(master, &modes_after) == 0 && modes_after.c_iflag == modes_before.c_iflag &&
                   modes_after.c_oflag == modes_before.c_oflag && modes_after.c_cflag == modes_before.c_cflag &&
                   modes_after.c_lflag == modes_before.c_lflag &&
                   std::equal(std::begin(modes_after.c_cc), std::end(modes_after.c_cc), std::begin(modes_before.c_cc));
  int unread = 0;
  if (::ioctl(slave, FIONREAD, &unread) == 0) run.left_unread = static_cast<size_t>(unread);
  ::close(slave);
  ::close(master);
  run.rest = player.output;
  if (!stopped) run.before = run.rest.substr(0, run.rest.find("\x1b[?1049h"));
  run.err = testing_files::Slurp(err_path);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Only queries: every byte in a kitty command or a control sequence.
bool OnlyQueries(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, 3) == "\x1b_G") {
      const size_t end = bytes.find("\x1b\\", at);
      if (end == bytes.npos) return false;
      at = end + 2;
    } else if (bytes.substr(at, 2) == "\x1b[") {
      const size_t end = bytes.find_first_not_of("0123456789;?", at + 2);
      if (end == bytes.npos) return false;
      at = end + 1;
    } else {
      return false;
    }
  }
  return true;
}

TEST(TerminalDetectionTest, TheTerminalsAnswerChoosesThePicture) {
  enum class Kind { Blocks, Sixel, KittyStream, KittyShared, KittyUncompressed };
  constexpr std::string_view kDa1 = "\x1b[?62;1;6c", kDa1Sixel = "\x1b[?63;1;2;4;6c";
  const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\", shared_ok = "\x1b_Gi=32;OK\x1b\\";
  const std::string shared_error = "\x1b_Gi=32;EBADF:Failed to open file\x1b\\";
  const testing_files::Scratch no_zlib("intro_no_zlib");
  std::FILE* fake = std::fopen(no_zlib.Path("libz.so.1").c_str(), "w");
  ASSERT_NE(fake, nullptr);
  std::fputs("not a library\n", fake);
  std::fclose(fake);
  // The answers: `reply` to the first query, the device attributes of `reply` to every
  // later one (none when it has none).
  const auto answering = [](std::string reply, std::chrono::milliseconds delay = {}, bool byte_by_byte = false) {
    const size_t da1 = reply.rfind("\x1b[?");
    std::string later = da1 == std::string::npos ? "" : reply.substr(da1);
    return Answering{reply, later, delay, byte_by_byte};
  };
  const std::string sixel_limits = "\x1b[?1;0;256S\x1b[?2;0;1000;1000S";
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    Answering answers;
    bool pixels;  // the pseudo-terminal tells its size in pixels (640x400)
    Kind kind;
    bool asked;
    const char* note;  // in what the program says, or nothing
  };
  const Case cases[] = {
      {"no reply", {}, {}, answering(""), true, Kind::Blocks, true, nullptr},
      {"device attributes without sixel", {}, {}, answering(std::string(kDa1)), true, Kind::Blocks, true, nullptr},
      {"device attributes with sixel", {}, {}, answering(std::string(kDa1Sixel)), true, Kind::Sixel, true, nullptr},
      {"sixel, its limits told", {}, {}, answering(sixel_limits + std::string(kDa1Sixel)), true, Kind::Sixel, true, nullptr},
      {"sixel with 16 colour registers", {}, {}, answering("\x1b[?1;0;16S" + std::string(kDa1Sixel)), true,
       Kind::Blocks, true, "numColorRegisters: 256"},
      {"sixel with 16 colour registers, sixel named", {"--terminal", "sixel"}, {},
       answering("\x1b[?1;0;16S" + std::string(kDa1Sixel)), true, Kind::Sixel, true, "16 sixel colour registers"},
      {"sixel whose largest image is 300x200", {}, {},
       answering("\x1b[?1;0;256S\x1b[?2;0;300;200S" + std::string(kDa1Sixel)), true, Kind::Blocks, true,
       "make the terminal larger"},
      {"kitty OK", {}, {}, answering(kitty_ok + shared_error + std::string(kDa1)), true, Kind::KittyStream, true, nullptr},
      {"kitty OK, shared memory read", {}, {}, answering(kitty_ok + shared_ok + std::string(kDa1Sixel)), true,
       Kind::KittyShared, true, nullptr},
      // A terminal just opened on a busy machine answers late, or a byte at a time.
      {"kitty answers after a second", {}, {}, answering(kitty_ok + shared_ok + std::string(kDa1Sixel), std::chrono::seconds(1)),
       true, Kind::KittyShared, true, nullptr},
      {"sixel answered a byte at a time", {}, {}, answering(sixel_limits + std::string(kDa1Sixel), {}, true), true,
       Kind::Sixel, true, nullptr},
      // Paced by its answers until one does not come: then by the pipe alone.
      {"a terminal that answers its first query only", {}, {}, Answering{kitty_ok + shared_error + std::string(kDa1), ""},
       true, Kind::KittyStream, true, nullptr},
      {"kitty error, sixel", {}, {}, answering("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\" + std::string(kDa1Sixel)), true,
       Kind::Sixel, true, nullptr},
      {"cell size asked for", {}, {}, answering("\x1b[6;16;8t" + std::string(kDa1Sixel)), false, Kind::Sixel, true, nullptr},
      {"a cell size no terminal has", {}, {}, answering("\x1b[6;10000;10000t" + std::string(kDa1Sixel)), false,
       Kind::Sixel, true, "cell size, 10000x10000 pixels, is no terminal's"},
      {"tmux", {}, {"TMUX=/tmp/tmux-0/default,1,0"}, answering(kitty_ok + std::string(kDa1Sixel)), true, Kind::Blocks,
       false, nullptr},
      {"screen", {}, {"TERM=screen-256color"}, answering(kitty_ok + std::string(kDa1Sixel)), true, Kind::Blocks, false,
       nullptr},
      {"tmux, sixel named", {"--terminal", "sixel"}, {"TMUX=/tmp/tmux-0/default,1,0"}, answering(""), true, Kind::Sixel,
       true, nullptr},
      {"blocks named", {"--terminal", "blocks"}, {}, answering(kitty_ok + std::string(kDa1Sixel)), true, Kind::Blocks,
       false, nullptr},
      {"kitty named", {"--terminal", "kitty"}, {}, answering(std::string(kDa1Sixel)), true, Kind::KittyStream, true, nullptr},
      // zlib not to be loaded: a file of its name that is no library, found first.
      {"kitty, no zlib", {"--terminal", "kitty"}, {"LD_LIBRARY_PATH=" + no_zlib.dir().string()},
       answering(std::string(kDa1Sixel)), true, Kind::KittyUncompressed, true, nullptr},
  };
  const ShowPictures& show = Show();
  const platform::Picture* frame1 = nullptr;
  for (const host::PictureCopy& copy : show.pictures()) {
    if (copy.picture().presented && copy.picture().frame == 1) frame1 = &copy.picture();
  }
  ASSERT_NE(frame1, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options{c.args, c.env, c.answers};
    options.size.ws_col = 80;
    options.size.ws_row = 25;
    if (c.pixels) {
      options.size.ws_xpixel = 640;
      options.size.ws_ypixel = 400;
    }
    const PtyRun run = RunInPty(options);
    EXPECT_EQ(SharedObjectsOf(run.pid).size(), 0u) << "shared-memory objects left";
    ASSERT_FALSE(run.picture.empty()) << run.err;
    EXPECT_EQ(run.exit_code, 143) << run.err;
    EXPECT_TRUE(run.modes_kept) << "the terminal's modes differ after the run";
    EXPECT_EQ(run.left_unread, 0u) << "answers left for the shell to read";
    if (c.note != nullptr) {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
    }
    // Pictures that draw the text screen take the screen at once: the answer ends the wait.
    if (!c.answers.first.empty() && c.kind != Kind::Blocks && !c.answers.byte_by_byte) {
      EXPECT_LT(run.answer_to_screen_ms, 150) << "the screen taken " << run.answer_to_screen_ms << " ms after the answer";
    }
    // Nothing but the queries before the screen is taken: no stray characters.
    EXPECT_TRUE(OnlyQueries(run.before));
    EXPECT_EQ(run.before.find("\x1b[c") != std::string::npos, c.asked);
    // A terminal that logs what it does not know is asked no XTSMGRAPHICS.
    const bool sixel_terminal = c.answers.first.find(kDa1Sixel) != std::string::npos &&
                                c.answers.first.find(kitty_ok) == std::string::npos;
    const bool kitty_named = !c.args.empty() && c.args.back() == "kitty";
    EXPECT_EQ(run.before.find("\x1b[?1;1;0S") != std::string::npos, c.asked && sixel_terminal && !kitty_named)
        << run.before;
    EXPECT_NE(run.rest.find("\x1b[?1049l"), std::string::npos);  // the screen given back
    const TerminalSize cells{80, 25, 8, 16};  // 640x400 either way
    switch (c.kind) {
      case Kind::Blocks:
        EXPECT_NE(run.picture.find("\xE2\x96\x80"), std::string::npos);
        EXPECT_EQ(run.picture.find("\x1bP"), std::string::npos);
        EXPECT_EQ(run.picture.find("\x1b_G"), std::string::npos);
        break;
      case Kind::Sixel: {
        SixelScreen screen(cells);
        ASSERT_NO_FATAL_FAILURE(screen.Play(run.picture));
        ASSERT_NO_FATAL_FAILURE(ExpectShows(screen, present::PixelFit(cells), *frame1, frame1->time_us));
        EXPECT_NE(run.err.find("picture 320x240 at 160,72"), std::string::npos) << run.err;
        EXPECT_NE(run.rest.find("\x1b[2J\x1b[?1070h\x1b[?2026l\x1b[?1049l"), std::string::npos) << run.rest;
        break;
      }
      case Kind::KittyStream:
      case Kind::KittyShared:
      case Kind::KittyUncompressed: {
        // From the last picture sent whole: the objects of the pictures long before it are
        // removed by then, as a terminal that never reads them leaves them.
        KittyScreen screen;
        screen.objects = &run.shared;
        const size_t whole = run.picture.rfind(terminal::kSyncBegin, run.picture.rfind("a=T,"));
        ASSERT_NE(whole, std::string::npos);
        ASSERT_NO_FATAL_FAILURE(screen.Play(std::string_view(run.picture).substr(whole)));
        const KittyCommand& image = screen.commands.front();
        EXPECT_EQ(image.Key("t"), c.kind == Kind::KittyShared ? "s" : "");
        if (c.kind != Kind::KittyShared) {
          EXPECT_EQ(image.Key("o"), c.kind == Kind::KittyStream ? "z" : "");
        }
        const std::vector<uint8_t> expected = Expected(*frame1, 320, 240);
        const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(*frame1->dac);
        ASSERT_EQ(screen.rgb.size(), expected.size() * 3);
        for (size_t k = 0; k < expected.size(); ++k) {
          const raster::Rgb shown{uint8_t(screen.rgb[3 * k]), uint8_t(screen.rgb[3 * k + 1]), uint8_t(screen.rgb[3 * k + 2])};
          ASSERT_EQ(shown, rgb[expected[k]]) << "pixel " << k % 320 << "," << k / 320;
        }
        EXPECT_NE(run.rest.find("\x1b_Ga=d,d=I,q=2,i=" + std::to_string(terminal::kKittyImageId) + "\x1b\\"),
                  std::string::npos);
        break;
      }
    }
  }
}

// Ctrl-C (SIGINT) while the terminal is asked what it shows, and as the show starts: the
// terminal is given back with the modes it had, the answers asked for are read (none is
// left for the shell), and no shared-memory object is left, however late the terminal
// answers. Before the show SIGINT ends the run (130); once it is on, it is the emulated
// PC's Ctrl-C, which ends the show at its message (255), here played fast.
TEST(TerminalDetectionTest, InterruptedAtAnyTimeGivesTheTerminalBack) {
  const std::string da1 = "\x1b[?62;22;52c";
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;OK\x1b\\" + da1;  // one that reads our objects
  for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(500)}) {
    for (const int ms : {10, 50, 100, 200}) {
      SCOPED_TRACE("SIGINT at " + std::to_string(ms) + " ms, answered after " + std::to_string(delay.count()) + " ms");
      PtyOptions options{{"--speed", "8"}, {"INTRO_TEST_TERMINAL_STOPS="}, Answering{kitty, da1, delay}};
      options.size = winsize{25, 80, 640, 400};
      options.interrupt_ms = ms;
      const PtyRun run = RunInPty(options);
      EXPECT_TRUE(run.exit_code == 130 || run.exit_code == 255) << run.exit_code << " " << run.err;
      EXPECT_TRUE(run.modes_kept) << "the terminal's modes differ after the run";
      EXPECT_EQ(run.left_unread, 0u) << "answers left for the shell to read";
      EXPECT_EQ(SharedObjectsOf(run.pid).size(), 0u) << "shared-memory objects left";
      if (run.rest.find("\x1b[?1049h") != std::string::npos) {
        EXPECT_NE(run.rest.find("\x1b[?1049l"), std::string::npos) << "the screen not given back";
      }
    }
  }
}

// The whole run, to its end, on a terminal: --speed 4 plays the show four times as fast
// (never faster); sixel pictures draw the text screen too when the closing message goes
// elsewhere than this terminal (here to /dev/null), and so the last picture is the text
// screen with the message.
TEST(TerminalRunTest, ItsSpeedAndItsLastPicture) {
  // A headless run of the command the test types: its last picture, and when it ends.
  struct Headless final : platform::PcObserver {
    explicit Headless(const std::string& command) {
      host::IntroMachine machine(platform::PromptScreen(command));
      machine.Watch(*this);
      machine.Run();
    }
    void OnPicture(const platform::Picture& picture) override { last.Hold(picture); }
    void OnExit(int, uint64_t time_us) override { end_us = time_us; }
    host::PictureCopy last;
    uint64_t end_us = 0;
  };
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  size.ws_xpixel = 640;
  size.ws_ypixel = 400;
  const std::vector<std::string> to_the_end = {"INTRO_TEST_TERMINAL_STOPS="};

  const double show_seconds = Headless("intro --display terminal --speed 4").end_us / 1e6;
  const PtyRun fast = RunInPty({{"--speed", "4"}, to_the_end, Answering{}, size});
  EXPECT_EQ(fast.exit_code, 0) << fast.err;
  EXPECT_TRUE(fast.modes_kept) << "the terminal's modes differ after the run";
  EXPECT_GE(fast.seconds, show_seconds / 4);
  EXPECT_LT(fast.seconds, show_seconds / 2) << show_seconds << " s of show at --speed 4";

  const Headless headless("intro --display terminal --terminal sixel --speed 100");
  const PtyRun sixel = RunInPty({{"--terminal", "sixel", "--speed", "100"}, to_the_end, Answering{}, size});
  EXPECT_EQ(sixel.exit_code, 0) << sixel.err;
  const size_t taken = sixel.rest.find("\x1b[?1049h");
  const size_t erased = sixel.rest.rfind(std::string(SixelEncoder().Erase()));
  ASSERT_TRUE(taken != std::string::npos && erased != std::string::npos && taken < erased);
  const TerminalSize cells{80, 25, 8, 16};
  SixelScreen screen(cells);
  ASSERT_NO_FATAL_FAILURE(screen.Play(std::string_view(sixel.rest).substr(taken, erased - taken)));
  ASSERT_EQ(headless.last.picture().mode, platform::VideoMode::Text80x25);
  // Drawn as it shows at the end: the cursor's phase then.
  ASSERT_NO_FATAL_FAILURE(ExpectShows(screen, present::PixelFit(cells), headless.last.picture(), headless.end_us));
}

// With no new picture, the text screen is drawn again as its cursor blinks: the terminal
// display itself, on a pseudo-terminal that is its child's controlling terminal, shown one
// text picture for a second.
TEST(TerminalRunTest, TheCursorBlinksWithNoNewPicture) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  size.ws_xpixel = 640;
  size.ws_ypixel = 400;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  testing_support::OwnedPicture shown;
  platform::FillBlankCells(shown.text.data(), shown.text.size());
  shown.Put(5, 9, 'A', platform::kBlankAttribute);
  shown.dac = platform::DefaultTextPalette();
  platform::Picture& picture = shown.picture;
  picture.cursor.disabled = false;
  picture.cursor.row = 5;
  picture.cursor.column = 10;
  constexpr uint64_t kEndUs = 1000000;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::close(master);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    ::setenv("TERM", "xterm-256color", 1);
    struct : platform::Keyboard {
      void PressCtrlBreak() override {}
      void PressCtrlC() override {}
    } keys;
    terminal::TerminalSettings settings;
    settings.graphics = terminal::Graphics::Sixel;
    settings.dos_output_to_host = false;
    std::unique_ptr<host::Display> display;
    if (!host::OpenTerminalDisplay(settings, display).ok()) ::_exit(3);
    display->Attach(keys);
    display->OnPicture(picture);
    display->OnExit(0, kEndUs);
    ::_exit(display->Finish(0));
  }
  ::close(slave);
  PtyPlayer player(master, Answering{"\x1b[?62;4c", "\x1b[?62;4c"});  // each query answered, as a sixel terminal does
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    player.Step(20);
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the display did not end";
    }
  }
  player.ReadWaiting();
  const std::string& output = player.output;
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const size_t taken = output.find("\x1b[?1049h");
  const size_t erased = output.rfind(std::string(SixelEncoder().Erase()));
  ASSERT_TRUE(taken != std::string::npos && erased != std::string::npos && taken < erased);
  const std::string_view drawn = std::string_view(output).substr(taken, erased - taken);
  // Drawn, then again at each change of the cursor's phase (8 of them in the second): at
  // least off and on again, however late the host wakes.
  size_t pictures = 0;
  for (size_t at = drawn.find("\x1b[?2026h"); at != drawn.npos; at = drawn.find("\x1b[?2026h", at + 1)) ++pictures;
  EXPECT_GE(pictures, 3u);
  // Last as it shows at the end, the cursor on.
  const TerminalSize cells{80, 25, 8, 16};
  SixelScreen screen(cells);
  ASSERT_NO_FATAL_FAILURE(screen.Play(drawn));
  ASSERT_NO_FATAL_FAILURE(ExpectShows(screen, present::PixelFit(cells), picture, kEndUs));
}

namespace {

// What a terminal at the end of a slow link saw of a run: the link passes `rate` bytes a
// second and holds up to 1 MB on the way, as ssh over a slow network can. The program
// draws sixel pictures on it with its standard output there too (the message is written
// on the terminal's own screen); the terminal answers each device attributes query the
// moment it reaches it.
struct RelayRun {
  int frames_drawn = -1;            // of the show's frames, as the program says
  double last_byte_after_end = -1;  // from the show's end to the last byte reaching the terminal, in seconds
  int exit_code = -1;
  std::string err;
};

// `show_seconds`: from the first picture drawn to the end.
RelayRun RunThroughRelay(double rate, double show_seconds) {
  using Clock = std::chrono::steady_clock;
  RelayRun run;
  int master = -1, slave = -1;
  winsize size{25, 80, 640, 400};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  testing_files::Scratch scratch("intro_relay");
  const std::string err_path = scratch.Path("err");
  const pid_t child = StartOnPty(master, slave, {"--terminal", "sixel"},
                                 {"INTRO_TEST_TERMINAL_STOPS=", "INTRO_TEST_COUNT_FRAMES=1"}, err_path, true);
  ::close(slave);
  constexpr size_t kBuffer = 1 << 20;
  constexpr std::string_view kQuery = "\x1b[c", kAnswer = "\x1b[?62;4c", kPicture = "\x1b[?2026h";
  std::string link;        // read from the program, not yet at the terminal
  std::string read_tail;   // the end of what was read, for a picture's mark cut across reads
  std::string seen_tail;   // the end of what reached the terminal, for a query cut across
  Clock::time_point show_start{}, last_byte{};
  bool started = false, program_done = false;
  int status = 0;
  double budget = 0;
  Clock::time_point before = Clock::now();
  const Clock::time_point until = before + std::chrono::seconds(180);
  while (!program_done || !link.empty()) {
    if (!program_done && link.size() < kBuffer) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 2) > 0) {
        std::string buffer(std::min<size_t>(65536, kBuffer - link.size()), '\0');
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
          buffer.resize(static_cast<size_t>(n));
          if (!started && (read_tail + buffer).find(kPicture) != std::string::npos) {
            started = true;  // the first picture starts the show's clock
            show_start = Clock::now();
          }
          read_tail = (read_tail + buffer).substr(std::max<size_t>(read_tail.size() + buffer.size(), 16) - 16);
          link += buffer;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Clock::time_point now = Clock::now();
    budget = std::min(budget + rate * std::chrono::duration<double>(now - before).count(), rate * 0.01 + 1);
    before = now;
    if (const size_t n = std::min(link.size(), static_cast<size_t>(budget)); n > 0) {
      const std::string arrived = seen_tail + link.substr(0, n);
      for (size_t at = 0; (at = arrived.find(kQuery, at)) != std::string::npos; at += kQuery.size()) {
        if (at + kQuery.size() > seen_tail.size() && ::write(master, kAnswer.data(), kAnswer.size()) < 0) {
          ADD_FAILURE() << "cannot answer";
        }
      }
      seen_tail = arrived.substr(arrived.size() - std::min<size_t>(arrived.size(), kQuery.size() - 1));
      link.erase(0, n);
      budget -= static_cast<double>(n);
      last_byte = now;
    }
    if (!program_done && ::waitpid(child, &status, WNOHANG) == child) {
      program_done = true;
      for (char buffer[65536];;) {  // what it wrote last
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        link.append(buffer, static_cast<size_t>(n));
      }
    }
    if (now > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end";
      break;
    }
  }
  ::close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = testing_files::Slurp(err_path);
  std::sscanf(run.err.c_str() + std::min(run.err.size(), run.err.rfind("frames drawn: ")), "frames drawn: %d",
              &run.frames_drawn);
  if (started) {
    run.last_byte_after_end = std::chrono::duration<double>(last_byte - show_start).count() - show_seconds;
  }
  return run;
}

}  // namespace

// Paced by the terminal: each picture is followed by a query the terminal answers only
// once it has read all before it, and the next picture waits for the answer, so that
// however slow the link, no more than a picture is on the way: the last byte reaches the
// terminal within half a second of the show's end, and the show drops frames rather than
// falling behind. Three links in one run, at 1 MB/s, 200 KB/s and 50 KB/s.
TEST(TerminalRelayTest, ASlowLinkDropsFramesAndEndsOnTime) {
  struct EndOfShow final : platform::PcObserver {
    EndOfShow() {
      host::IntroMachine machine(platform::PromptScreen("intro"));
      machine.Watch(*this);
      machine.Run();
    }
    void OnPicture(const platform::Picture& picture) override {
      if (picture.mode == platform::VideoMode::Graphics320x200 && first_picture_us == 0) first_picture_us = picture.time_us;
    }
    void OnExit(int, uint64_t time_us) override { end_us = time_us; }
    uint64_t first_picture_us = 0, end_us = 0;
  };
  // From the first picture drawn (the text before it is the terminal's own screen).
  const EndOfShow show;
  const double show_seconds = (show.end_us - show.first_picture_us) / 1e6;
  const double rates[] = {1e6, 200e3, 50e3};
  RelayRun runs[3];
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { runs[i] = RunThroughRelay(rates[i], show_seconds); });
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(std::to_string(static_cast<int>(rates[i] / 1000)) + " KB/s");
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].err;
    EXPECT_GT(runs[i].frames_drawn, 0) << runs[i].err;
    EXPECT_LE(runs[i].last_byte_after_end, 0.5) << "the last byte reached the terminal late";
    std::printf("at %4.0f KB/s: %d of %u frames drawn, the last byte %.2f s after the show's end\n", rates[i] / 1000,
                runs[i].frames_drawn, intro::kShowFrames, runs[i].last_byte_after_end);
  }
  // A slower link draws fewer frames, never more.
  EXPECT_GE(runs[0].frames_drawn, runs[1].frames_drawn);
  EXPECT_GE(runs[1].frames_drawn, runs[2].frames_drawn);
}
