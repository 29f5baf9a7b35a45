// What every run must leave behind, checked without a test framework so that the fuzz harnesses
// and the tests share one oracle: the shape of the bulletin, the shape of ERROR.LOG and the bytes
// that reach the terminal.
#pragma once

#include <string>
#include <string_view>

#include "keys.h"

namespace qlcheck {

// Empty when the bulletin is the eight header lines, then rows, then either nothing (the rows
// written so far, put in place by a test) or the footer; every line ends in CR LF, and every box
// line is 75 columns wide once the template's four-character colour codes are left out. The
// values in the fields may hold any bytes. Else a description of the first line that is not so.
std::string BulletinProblem(std::string_view bulletin);

// The same for a bulletin that a whole run put in place, which is complete: its footer is there.
std::string CompleteBulletinProblem(std::string_view bulletin);

// The number of table rows in a bulletin that BulletinProblem accepts.
int BulletinRows(std::string_view bulletin);

// Empty when the log is the 33 lines of a failure (each ending in CR LF, nothing after) with a
// code of the error table on line 1; `code` gets that code.
std::string ErrorLogProblem(std::string_view log, int* code = nullptr);

// True for a code that the error table has a message for.
bool IsTableCode(int code);

// Empty when the bytes sent to a terminal hold no control byte but the renderer's own CSI
// sequences (ESC [ parameters final), its CR LF row moves, and BEL. UTF-8: no other C0 byte, no
// DEL, no C1 character, valid UTF-8. CP437: none of the bytes that such terminals act on (NUL, BEL,
// BS, HT, LF, CR, ESC, and the C1 bytes 0x90, 0x98, 0x9B, 0x9D-0x9F) outside those sequences.
std::string TerminalStreamProblem(std::string_view bytes, ql::Charset charset);

}  // namespace qlcheck
