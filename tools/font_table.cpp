// Build tool: makes the VGA's 8x16 code page 437 font from gzipped PSF console fonts.
// Each of the 256 codes is looked up by its Unicode character in each font's own Unicode
// table, the fonts tried in the order given; codes 00h, 20h and FFh are blank cells.
// The console fonts list the VGA's 10h and 11h pointers as the triangles U+25B6 and
// U+25C0 (as the Linux console's code page 437 table does), so those are tried for
// U+25BA and U+25C4 when no font lists the pointer itself.
// Fails, writing nothing, when a font cannot be read or a code finds no glyph.
//
//   font_table [--verbose] OUTPUT.cpp FONT.psf.gz...
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cp437.h"

namespace {

using Glyph = std::array<uint8_t, 16>;

struct Font {
  std::string path;
  std::string name;  // file name, for the comments in the table
  std::map<char32_t, Glyph> glyphs;  // by Unicode character
};

struct Failure {
  std::string message;
};

std::vector<uint8_t> ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure{"cannot open font " + path};
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      gzclose(file);
      throw Failure{"cannot read font " + path + " (not a readable gzip file)"};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  gzclose(file);
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Decodes one UTF-8 character at `at`, advancing it; returns 0xFFFFFFFF on a bad byte.
char32_t NextUtf8(const std::vector<uint8_t>& b, size_t& at) {
  const uint8_t lead = b[at++];
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; }
  else return 0xFFFFFFFF;
  for (int i = 0; i < extra; ++i) {
    if (at >= b.size() || (b[at] & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = c << 6 | (b[at++] & 0x3F);
  }
  return c;
}

Glyph RowsOf(const std::vector<uint8_t>& b, size_t at) {
  Glyph g;
  std::memcpy(g.data(), &b[at], g.size());
  return g;
}

// The first glyph a character is listed for wins; a character listed again later is the
// same character drawn twice in the font.
void Keep(Font& font, char32_t c, const Glyph& g) { font.glyphs.emplace(c, g); }

Font LoadPsf(const std::string& path) {
  Font font;
  font.path = path;
  font.name = path.substr(path.find_last_of('/') + 1);
  const std::vector<uint8_t> b = ReadGzip(path);
  auto broken = [&](const char* why) { return Failure{"font " + path + ": " + why}; };

  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    // PSF1: 2-byte magic, mode, bytes per glyph; then 256 or 512 glyphs one byte wide,
    // then (mode bit 1) a table of 16-bit characters per glyph, FFFFh ending each glyph's
    // list and FFFEh starting its character sequences.
    const uint8_t mode = b[2];
    const size_t height = b[3];
    const size_t count = (mode & 1) ? 512 : 256;
    if (height != 16) throw broken("glyphs are not 16 lines high");
    if (!(mode & 2)) throw broken("has no Unicode table");
    size_t at = 4 + count * height;
    if (b.size() < at) throw broken("is cut short");
    for (size_t glyph = 0; glyph < count; ++glyph) {
      bool in_sequence = false;
      for (;;) {
        if (at + 2 > b.size()) throw broken("Unicode table is cut short");
        const char32_t c = b[at] | b[at + 1] << 8;
        at += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) in_sequence = true;
        else if (!in_sequence) Keep(font, c, RowsOf(b, 4 + glyph * height));
      }
    }
    return font;
  }

  if (b.size() >= 32 && Le32(b, 0) == 0x864AB572) {
    // PSF2: a 32-byte header (magic, version, header size, flags, glyph count, bytes per
    // glyph, height, width); flag bit 0 means a UTF-8 table follows the glyphs, FFh
    // ending each glyph's list and FEh starting its character sequences.
    const uint32_t header = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16);
    const uint32_t bytes_per_glyph = Le32(b, 20), height = Le32(b, 24), width = Le32(b, 28);
    if (width != 8 || height != 16 || bytes_per_glyph != 16) throw broken("glyphs are not 8x16");
    if (!(flags & 1)) throw broken("has no Unicode table");
    size_t at = header + static_cast<size_t>(count) * bytes_per_glyph;
    if (b.size() < at) throw broken("is cut short");
    for (size_t glyph = 0; glyph < count; ++glyph) {
      bool in_sequence = false;
      for (;;) {
        if (at >= b.size()) throw broken("Unicode table is cut short");
        if (b[at] == 0xFF) { ++at; break; }
        if (b[at] == 0xFE) { ++at; in_sequence = true; continue; }
        const char32_t c = NextUtf8(b, at);
        if (c == 0xFFFFFFFF) throw broken("Unicode table holds bad UTF-8");
        if (!in_sequence) Keep(font, c, RowsOf(b, header + glyph * bytes_per_glyph));
      }
    }
    return font;
  }
  throw broken("is neither PSF1 nor PSF2");
}

char32_t SameGlyphAs(char32_t c) {
  switch (c) {
    case 0x25BA: return 0x25B6;  // ► as ▶
    case 0x25C4: return 0x25C0;  // ◄ as ◀
    default: return c;
  }
}

bool IsBlankCell(uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

int Run(int argc, char** argv) {
  bool verbose = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--verbose") == 0) {
    verbose = true;
    ++arg;
  }
  if (argc - arg < 2) throw Failure{"usage: font_table [--verbose] OUTPUT.cpp FONT.psf.gz..."};
  const std::string output = argv[arg++];
  std::vector<Font> fonts;
  for (; arg < argc; ++arg) fonts.push_back(LoadPsf(argv[arg]));

  std::array<Glyph, 256> table{};
  std::array<const Font*, 256> source{};
  std::array<char32_t, 256> used{};  // the character whose glyph was taken
  std::string missing;
  for (int code = 0; code < 256; ++code) {
    if (IsBlankCell(static_cast<uint8_t>(code))) continue;
    const char32_t c = platform::Cp437ToUnicode(static_cast<uint8_t>(code));
    for (const char32_t wanted : {c, SameGlyphAs(c)}) {
      for (const Font& font : fonts) {
        auto found = font.glyphs.find(wanted);
        if (found == font.glyphs.end()) continue;
        table[code] = found->second;
        source[code] = &font;
        used[code] = wanted;
        break;
      }
      if (source[code] != nullptr) break;
    }
    if (source[code] == nullptr) {
      char item[32];
      std::snprintf(item, sizeof item, " %02Xh (U+%04X)", code, static_cast<unsigned>(c));
      missing += item;
    }
  }
  if (!missing.empty()) throw Failure{"no font has a glyph for code page 437 code(s)" + missing};

  if (verbose) {
    for (const Font& font : fonts) {
      std::string codes;
      for (int code = 0; code < 256; ++code) {
        if (source[code] != &font) continue;
        char item[8];
        std::snprintf(item, sizeof item, " %02X", code);
        codes += item;
      }
      std::printf("font_table: %s:%s\n", font.name.c_str(), codes.empty() ? " (none)" : codes.c_str());
    }
  }

  // Written beside the output and renamed over it, so a failed write leaves nothing.
  const std::string temporary = output + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) throw Failure{"cannot write " + temporary};
  std::fprintf(out, "// Made by font_table from the PSF console fonts. Do not edit.\n");
  std::fprintf(out, "#include <cstdint>\n\nnamespace raster {\n\n");
  std::fprintf(out, "extern const uint8_t kFont8x16[256][16];\n");
  std::fprintf(out, "const uint8_t kFont8x16[256][16] = {\n");
  for (int code = 0; code < 256; ++code) {
    std::fprintf(out, "    {");
    for (int row = 0; row < 16; ++row) std::fprintf(out, "0x%02X%s", table[code][row], row < 15 ? "," : "");
    if (source[code] != nullptr) {
      std::fprintf(out, "},  // %02Xh U+%04X %s\n", code, static_cast<unsigned>(used[code]),
                   source[code]->name.c_str());
    } else {
      std::fprintf(out, "},  // %02Xh blank\n", code);
    }
  }
  std::fprintf(out, "};\n\n}  // namespace raster\n");
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::remove(temporary.c_str());
    throw Failure{"cannot write " + temporary};
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw Failure{"cannot rename " + temporary + " to " + output};
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "font_table: %s\n", failure.message.c_str());
    return 1;
  }
}
