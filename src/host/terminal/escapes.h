// Every escape sequence the terminal display sends, in one place: the screen's modes, the
// queries, the brackets of a picture, and the introducers of sixel images and kitty
// graphics commands.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

// The string terminator (ST), which ends a device control string (a sixel image), an
// application program command (a kitty graphics command) or an operating system command.
inline constexpr std::string_view kStringEnd = "\x1b\\";

// The control sequence introducer, which every sequence below that starts with ESC [
// begins with: a cursor move or a colour is made from it.
inline constexpr std::string_view kCsi = "\x1b[";

// ---- The screen -------------------------------------------------------------------------

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// The alternate screen, with no cursor.
inline constexpr std::string_view kTakeScreen = "\x1b[?1049h\x1b[?25l";
// The synchronized update brackets around each picture: the terminal shows it whole.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
inline constexpr std::string_view kResetColours = "\x1b[0m";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
// Black where no picture is: the background set to black, the screen erased with it.
inline constexpr std::string_view kClearToBlack = "\x1b[0;48;5;16m\x1b[2J";
// What gives the screen back, in any state the show left it in: ends a synchronized
// update, leaves the alternate screen (the cursor returns where it was), resets the
// colours, shows the cursor, and goes to column 1.
inline constexpr char kGiveBackSequence[] = "\x1b[?2026l\x1b[?1049l\x1b[0m\x1b[?25h\r";

// ---- Queries ------------------------------------------------------------------------------

// The primary device attributes (DA1): every terminal answers, in order with what it was
// sent before, so the answer says that everything before it has been read.
inline constexpr std::string_view kAskAttributes = "\x1b[c";
// A cell's size in pixels (answered "CSI 6 ; height ; width t").
inline constexpr std::string_view kAskCellSize = "\x1b[16t";
// XTSMGRAPHICS, read: the colour registers and the largest sixel image now (answered
// "CSI ? 1 ; 0 ; n S" and "CSI ? 2 ; 0 ; width ; height S"). xterm answers only with a
// value given, which it ignores.
inline constexpr std::string_view kAskColourRegisters = "\x1b[?1;1;0S";
inline constexpr std::string_view kAskSixelGeometry = "\x1b[?2;1;0S";

// ---- Sixel ------------------------------------------------------------------------------

// P2 = 1: the pixels an image leaves at zero keep what is under them, so that an image
// may start above its first row and left of its first column.
inline constexpr std::string_view kSixelBegin = "\x1bP0;1;0q";
// Colour registers shared by every image (xterm gives each image its own otherwise),
// and xterm's own default given back.
inline constexpr std::string_view kSharedRegisters = "\x1b[?1070l";
inline constexpr std::string_view kPrivateRegisters = "\x1b[?1070h";

// ---- Kitty graphics -----------------------------------------------------------------------

inline constexpr std::string_view kKittyBegin = "\x1b_G";
// Ends a chunked transmission left open (q=2: no answer).
inline constexpr std::string_view kKittyEndTransmission = "\x1b_Gm=0,q=2;\x1b\\";

// ---- Writing them -------------------------------------------------------------------------

void AppendDecimal(int value, std::string& out);
// "\x1b[ROW;COLUMNH", counted from 0.
void AppendCursorTo(int row, int column, std::string& out);

// What ends the sequence that `written` (the start of what was being sent, from a point
// where no sequence was open) was cut short in: the string terminator when it ends inside
// a string, and the end of a kitty transmission when the last command it holds left one
// open. Empty when nothing is open.
std::string EndOfCut(std::string_view written);

}  // namespace terminal
