// The text console of 25 rows by 80 columns: a model of cells, cursor and
// colour, shown through a back end (full-screen terminal, plain stream, or
// headless for tests). All text is code page 852.
//
// The model is always kept, whatever the back end, so that what the console
// holds can be read back (ConsoleRowText, ConsoleCell, ConsoleAttr).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleCols = 80;

// New line, then the text.
void QOut(std::string_view text);
// The text at the cursor.
void QQOut(std::string_view text);
int Row();
int Col();
void SetPos(int row, int col);
// Blanks the whole console in the current colour.
void Scroll();
// Blanks the region (inclusive bounds).
void Scroll(int top, int left, int bottom, int right);
// Sets the colour from an xBase colour text ("w/n", "n+/n*"); answers the previous one.
std::string SetColor(std::string_view color);
std::string CurrentColor();

// What the console model holds, for tests and back ends.
std::string ConsoleRowText(int row);  // 80 bytes of code page 852
char ConsoleCell(int row, int col);
// The colour attribute of a cell: foreground in the low four bits (bit 3:
// bright), background in the high four bits (bit 7: bright / blink).
std::uint8_t ConsoleAttr(int row, int col);

// The attribute an xBase colour text stands for (its first pair): letters
// n b g bg r rb gr w or numbers 0-15, "+" for a bright foreground, "*" for a
// bright (blinking) background; a missing side is black.
std::uint8_t ColorAttribute(std::string_view color);

// How the console is shown. Auto takes the terminal one when standard output
// is a terminal that can be driven, the plain one otherwise; it is resolved at
// the first use of the console.
enum class ConsoleBackend { Auto, Terminal, Plain, Headless };
void ConsoleSelectBackend(ConsoleBackend kind);
// The back end in use (Auto until the first use resolves it).
ConsoleBackend CurrentConsoleBackend();

// Where the plain back end writes, and where the plain back end's boxes and
// key waits read their answers; null (the default) means the process's
// standard output and standard input.
void ConsoleSetOutput(std::ostream* out);
void ConsoleSetInput(std::istream* in);

// Tests: blank model, colour "w/n", cursor 0,0, headless back end, standard
// streams, no recorded boxes or queued answers.
void ConsoleResetForTests();

}  // namespace platform
