/*
 * Checks finished output against fixed expectations and answers with an empty string when it fits,
 * or with a description of the first misfit. A bulletin is matched line by line against forms made
 * of literal text and fixed-width fields: the header in order, then rows, then an optional footer.
 * The public bulletin functions each read a different part of that one parse. A failure log is
 * compared with the lines that the error code itself produces, and a terminal stream is walked
 * byte by byte with a small UTF-8 state. Nothing is kept between calls except the forms, which are
 * built once.
 */
#include "oracles.h"

#include <vector>

#include "error.h"
#include "errortrap.h"

namespace qlcheck {

namespace {

// A line form: literal pieces of the program's templates and fields of a fixed width that take
// any bytes. Every form ends with CR LF.
struct Piece {
  // A view, not a copy: the string behind it must outlive the form, so pass literals or the
  // constants below, never a temporary std::string.
  std::string_view text;
  std::size_t field = 0;  // a field of this many bytes when text is empty
};

struct Form {
  const char* name;
  // False for lines with macros such as @SECURITY@, whose length in the template says nothing
  // about their width on the screen.
  bool box;  // a line of the box: 75 columns wide without the colour codes
  std::vector<Piece> pieces;
};

Piece Text(std::string_view text) {
  return Piece{text, 0};
}
Piece Field(std::size_t width) {
  return Piece{{}, width};
}

constexpr std::string_view kLead = "@X00  @X1F";
// A box line has 75 columns: two blanks from kLead, two border characters and these 71 between
// them.
const std::string kBlanks71(71, ' ');
const std::string kBlanks25(25, ' ');
const std::string kBlanks12(12, ' ');
const std::string kRule(71, '\xC4');

// Each form is a local static, built on the first call and then kept, so the pointers to it that
// ParseBulletin stores stay valid.
const Form& FormTitle() {
  static const Form form{"title", false, {Text("@CLS@ @BREAKOFF@ @MOREON@")}};
  return form;
}
const Form& FormSecurity() {
  static const Form form{
      "security",
      false,
      {Text("@X00"), Text(kBlanks25), Text("@X0CYour Security Level is: @X0E@SECURITY@"),
       Text(kBlanks12), Text("@X00")}};
  return form;
}
const Form& FormTop() {
  static const Form form{
      "top rule", true, {Text(kLead), Text("\xDA"), Text(kRule), Text("\xBF@X00")}};
  return form;
}
const Form& FormName() {
  static const Form form{
      "name",
      true,
      {Text(kLead), Text("\xB3 Daily Limits for  @X1E"), Field(52), Text("@X1F\xB3@X00")}};
  return form;
}
const Form& FormBlank() {
  static const Form form{
      "blank box line", true, {Text(kLead), Text("\xB3"), Text(kBlanks71), Text("\xB3@X00")}};
  return form;
}
const Form& FormHeading1() {
  static const Form form{
      "heading 1",
      true,
      {Text(kLead),
       Text(
           "\xB3  Cost   Security  Time      Calls     Time        Files      Bytes    \xB3@X00")}};
  return form;
}
const Form& FormHeading2() {
  static const Form form{
      "heading 2",
      true,
      {Text(kLead),
       Text(
           "\xB3   $$    Level     Per Day   Per Day   Per Call    Per Day    Per Day  \xB3@X00")}};
  return form;
}
// Widths without colour codes: 2 for the lead, 2 for border and blank, then
// 6+2+8+2+8+2+8+2+9+3+8+3+8 for fields and gaps, and 2 for blank and border, 75 in all. The row
// ends at its border, without the @X00 that closes most other box lines.
const Form& FormRow() {
  static const Form form{"row",
                         true,
                         {Text(kLead), Text("\xB3@X1C "), Field(6), Text("@X1F  "), Field(8),
                          Text("  "), Field(8), Text("  "), Field(8), Text("  "), Field(9),
                          Text("   "), Field(8), Text("   "), Field(8), Text(" \xB3")}};
  return form;
}
const Form& FormComment() {
  static const Form form{
      "comment", true, {Text(kLead), Text("\xB3@X1E  "), Field(67), Text("@X1F  \xB3")}};
  return form;
}
const Form& FormValidity() {
  static const Form form{"validity",
                         true,
                         {Text(kLead), Text("\xB3"), Text(kBlanks25), Text("@X17Valid as of: "),
                          Field(8), Text(kBlanks25), Text("@X1F\xB3@X00")}};
  return form;
}
const Form& FormCredit() {
  static const Form form{
      "credit", true, {Text(kLead), Text("\xB3@X19"), Field(71), Text("@X1F\xB3@X00")}};
  return form;
}
const Form& FormBottom() {
  static const Form form{
      "bottom rule", true, {Text(kLead), Text("\xC0"), Text(kRule), Text("\xD9@X00")}};
  return form;
}
const Form& FormPause() {
  static const Form form{"pause", false, {Text("@X00  @X05@PAUSE@@CLS@")}};
  return form;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Columns a piece of template text takes: everything but its "@X" colour codes.
std::size_t VisibleWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A code counts only with two hex digits after "@X", so "@X1F  " is 2 columns wide, while any
    // other text between at signs counts in full. The loop's own increment steps over the fourth
    // character.
    if (text.compare(i, 2, "@X") == 0 && i + 3 < text.size() && IsHex(text[i + 2]) &&
        IsHex(text[i + 3])) {
      i += 3;
      continue;
    }
    ++width;
  }
  return width;
}

std::size_t FormWidth(const Form& form) {
  std::size_t width = 0;
  for (const Piece& piece : form.pieces)
    width += piece.field > 0 ? piece.field : VisibleWidth(piece.text);
  return width;
}

// The length of the line at `at` if it has this form (CR LF included), else 0.
std::size_t Match(const Form& form, std::string_view bytes, std::size_t at) {
  std::size_t pos = at;
  for (const Piece& piece : form.pieces) {
    if (piece.field > 0) {
      if (bytes.size() - pos < piece.field) return 0;
      pos += piece.field;
    } else {
      if (bytes.substr(pos, piece.text.size()) != piece.text) return 0;
      pos += piece.text.size();
    }
  }
  if (bytes.substr(pos, 2) != "\r\n") return 0;
  return pos + 2 - at;
}

// Shows at most 120 bytes of the line, or 80 when no CR LF follows. Bytes outside printable ASCII
// appear in hex, so a box border reads <B3>. An offset equal to the size is allowed and shows
// nothing.
std::string Describe(std::string_view bytes, std::size_t at, int line) {
  const std::size_t end = bytes.find("\r\n", at);
  std::string shown;
  for (const char c : bytes.substr(
           at, end == std::string_view::npos ? 80 : std::min<std::size_t>(end - at, 120))) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += '<';
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
      shown += '>';
    }
  }
  return "line " + std::to_string(line) + " (byte " + std::to_string(at) +
         ") is no line of the bulletin: " + shown;
}

// An empty problem together with a false footer means a bulletin that stops cleanly after its
// header or rows; only CompleteBulletinProblem objects to that.
struct Parse {
  std::string problem;
  int rows = 0;
  bool footer = false;
};

Parse ParseBulletin(std::string_view bytes) {
  Parse parse;
  static const std::vector<const Form*> kAll = {
      &FormTitle(),    &FormSecurity(), &FormTop(),  &FormName(),    &FormBlank(),
      &FormHeading1(), &FormHeading2(), &FormRow(),  &FormComment(), &FormValidity(),
      &FormCredit(),   &FormBottom(),   &FormPause()};
  // The forms are measured before the bulletin, so that a slip in editing a template here is
  // reported as the oracle's own and not blamed on the output.
  for (const Form* form : kAll) {
    if (form->box && FormWidth(*form) != 75) {
      parse.problem = std::string("the oracle's ") + form->name + " form is not 75 wide";
      return parse;
    }
  }
  std::size_t at = 0;
  int line = 0;
  // Moves on only after a match; after a miss, at and line still point to the offending line for
  // Describe.
  auto take = [&](const Form& form) {
    const std::size_t length = Match(form, bytes, at);
    if (length == 0) return false;
    at += length;
    ++line;
    return true;
  };
  const Form* header[] = {&FormTitle(), &FormSecurity(), &FormTop(),      &FormName(),
                          &FormBlank(), &FormHeading1(), &FormHeading2(), &FormBlank()};
  for (const Form* form : header) {
    // Input that stops exactly between two header lines gets this message; an empty bulletin ends
    // after 0 lines. One cut inside a line fails the match below instead.
    if (at == bytes.size()) {
      parse.problem = "the header ends after " + std::to_string(line) + " lines";
      return parse;
    }
    if (!take(*form)) {
      parse.problem = Describe(bytes, at, line + 1) + " (expected the " + form->name + " line)";
      return parse;
    }
  }
  // The footer's blank line stops this loop, as it lacks the @X1C that follows a row's left
  // border.
  while (at < bytes.size() && take(FormRow()))
    ++parse.rows;
  if (at == bytes.size()) return parse;  // no footer: a quit or a failure
  // The comment line is optional: the comma operator drops the result of its take. If that line is
  // present but malformed, the validity line fails at the same place and the message points there.
  const bool footer = take(FormBlank()) && (take(FormComment()), true) && take(FormValidity()) &&
                      take(FormCredit()) && take(FormBottom()) && take(FormPause());
  if (!footer) {
    parse.problem = Describe(bytes, at, line + 1);
  } else if (at != bytes.size()) {
    parse.problem = "bytes after the footer: " + Describe(bytes, at, line + 1);
  }
  parse.footer = footer;
  return parse;
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

}  // namespace

std::string BulletinProblem(std::string_view bulletin) {
  return ParseBulletin(bulletin).problem;
}

std::string CompleteBulletinProblem(std::string_view bulletin) {
  const Parse parse = ParseBulletin(bulletin);
  // With no problem and no footer, the parse ended right after the rows, which may number 0.
  if (!parse.problem.empty() || parse.footer) return parse.problem;
  return "the bulletin ends after its " + std::to_string(parse.rows) + " rows, without its footer";
}

// Counts the rows before the first line that is not one, even if the parse then fails; a bad
// header gives 0.
int BulletinRows(std::string_view bulletin) {
  return ParseBulletin(bulletin).rows;
}

bool IsTableCode(int code) {
  return !ql::ErrorMessage(code).empty();
}

std::string ErrorLogProblem(std::string_view log, int* code) {
  std::vector<std::string_view> lines;
  lines.reserve(33);
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string_view::npos)
      return "line " + std::to_string(lines.size() + 1) + " lacks its CR LF";
    lines.emplace_back(log.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() != 33) return "ERROR.LOG has " + std::to_string(lines.size()) + " lines, not 33";
  // "On MM-DD-YYYY at HH:MM:SS error # [ 53 ] was experienced."
  const std::string_view first = lines[0];
  const std::string_view tail = "] was experienced.";
  // The fixed parts put the date at 3, the time at 17 and the code at 36. The length is tested
  // first because compare throws when its start lies past the end, and the 36 + 18 test keeps the
  // tail from overlapping the front.
  if (first.size() < 41 || first.compare(0, 3, "On ") != 0 || first.compare(13, 4, " at ") != 0 ||
      first.compare(25, 11, " error # [ ") != 0 || first.size() < 36 + tail.size() ||
      first.compare(first.size() - tail.size(), tail.size(), tail) != 0) {
    return "line 1 is not a failure line: " + std::string(first);
  }
  // For code 53 this is "53 ": digits, then the one blank before the bracket.
  const std::string digits(first.substr(36, first.size() - tail.size() - 36));
  if (digits.size() < 2 || digits.back() != ' ' ||
      !AllDigits(std::string_view(digits).substr(0, digits.size() - 1))) {
    return "line 1 has no code by the number rule: " + std::string(first);
  }
  const int logged = std::stoi(digits);
  if (!IsTableCode(logged)) return "line 1 has a code the table lacks: " + std::string(first);
  // Date and time are taken from the line itself, so the whole wording can be compared without
  // knowing when the failure happened.
  if (first != ql::ErrorLogFirstLine(logged, std::string(first.substr(3, 10)),
                                     std::string(first.substr(17, 8)))) {
    return "line 1 differs: " + std::string(first);
  }
  const std::vector<std::string>& table = ql::ErrorLogTableLines();
  for (std::size_t i = 0; i < table.size() && i + 1 < lines.size(); ++i) {
    if (lines[i + 1] != table[i])
      return "line " + std::to_string(i + 2) + " differs: " + std::string(lines[i + 1]);
  }
  // Set only once all checks have passed; after a problem the caller's variable is unchanged.
  if (code != nullptr) *code = logged;
  return {};
}

namespace {

// Whether `bytes` holds `text` at `at`, compared byte by byte: asked at every escape of a
// stream, where memcmp would go through the sanitizer's and the fuzzer's interceptors each time.
bool HoldsAt(std::string_view bytes, std::size_t at, std::string_view text) {
  // Needs at to be no greater than the size, or the subtraction wraps around.
  if (bytes.size() - at < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[at + i] != text[i]) return false;
  }
  return true;
}

}  // namespace

std::string TerminalStreamProblem(std::string_view bytes, ql::Charset charset) {
  auto where = [&](std::size_t at, const std::string& what) {
    return what + " at byte " + std::to_string(at) + " of " + std::to_string(bytes.size());
  };
  // Continuation bytes still due; it stays 0 for CP437. It is tested before anything else, so an
  // ESC inside a character counts as a broken character.
  int utf8_left = 0;
  char32_t code_point = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (utf8_left > 0) {
      if ((byte & 0xC0) != 0x80) return where(i, "a broken UTF-8 character");
      code_point = (code_point << 6) | (byte & 0x3F);
      // C2 9B, for example, decodes to (2 << 6) | 0x1B = 0x9B, a C1 control spelled with two valid
      // bytes.
      if (--utf8_left == 0 && code_point >= 0x80 && code_point <= 0x9F) {
        return where(i, "a C1 control character");
      }
      continue;
    }
    // A printable ASCII byte is a glyph to both kinds of terminal, and most bytes are one.
    if (byte >= 0x20 && byte < 0x7F) continue;
    if (byte == 0x1B) {
      if (HoldsAt(bytes, i, "\x1b(B")) {  // xterm's reset of the colours names ASCII too
        i += 2;
        continue;
      }
      // These must come before the general check, which accepts neither '>' nor the finals 'q' and
      // 'c'.
      if (HoldsAt(bytes, i, "\x1b[>0q") || HoldsAt(bytes, i, "\x1b[c")) {
        i += bytes[i + 2] == 'c' ? 2 : 4;  // the questions to the terminal of who it is
        continue;
      }
      // The renderer's own: ESC [ then parameters (digits, ';', '?') and one final letter.
      std::size_t j = i + 1;
      if (j >= bytes.size() || bytes[j] != '[')
        return where(i, "an ESC that begins no CSI sequence");
      ++j;
      while (j < bytes.size() &&
             ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
        ++j;
      // Cursor moves (A B C D G H d), erasing (J K X), repeating (b), colours (m), modes (h l).
      if (j >= bytes.size() ||
          std::string_view("ABCDGHdJKXbmhl").find(bytes[j]) == std::string_view::npos) {
        return where(i, "a CSI sequence that the renderer does not send");
      }
      i = j;
      continue;
    }
    if (byte == 0x07) continue;  // the bell
    if (byte == '\r') {
      // The renderer's own move to the next row (a terminal's ONLCR may double its CR); a file's
      // CR or LF always reaches the terminal as a glyph.
      std::size_t j = i;
      // CR CR LF passes as one move. A CR run without LF falls through and is refused under either
      // charset, as is an LF with no CR before it.
      while (j < bytes.size() && bytes[j] == '\r')
        ++j;
      if (j < bytes.size() && bytes[j] == '\n') {
        i = j;
        continue;
      }
    }
    if (charset == ql::Charset::kUtf8) {
      if (byte < 0x20 || byte == 0x7F) return where(i, "the control byte " + std::to_string(byte));
      if (byte >= 0x80) {
        // C0 and C1 could only encode values below 0x80, and F5 upwards lies beyond the last code
        // point, so neither may lead.
        if (byte >= 0xC2 && byte <= 0xDF) {
          utf8_left = 1;
          code_point = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
          utf8_left = 2;
          code_point = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
          utf8_left = 3;
          code_point = byte & 0x07;
        } else {
          return where(i, "a byte that begins no UTF-8 character");
        }
      }
    } else if (byte == 0x00 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D ||
               byte == 0x90 || byte == 0x98 || byte == 0x9B || byte == 0x9D || byte == 0x9E ||
               byte == 0x9F) {
      return where(i, "the control byte " + std::to_string(byte));
    }
  }
  if (utf8_left > 0) return where(bytes.size(), "an unfinished UTF-8 character");
  return {};
}

}  // namespace qlcheck
