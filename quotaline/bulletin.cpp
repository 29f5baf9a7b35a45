/*
 * Builds the bulletin as a box of fixed width in CP437 text with @-codes for colour. The calls
 * must run in order: NewBulletin opens the replacement, WriteBulletinHeader starts the box,
 * AppendLevelRow adds a line per level, and WriteBulletinFooter closes the box and commits. Lines
 * with variable text go through FillTemplate, which cuts or pads each value to its field so that
 * the right border stays in line.
 */
#include "bulletin.h"

#include "error.h"

namespace ql {

namespace {

// A field runs from one backslash to the next with only blanks between, and both backslashes count
// in its width. The fixed text here takes 19 columns and the field 52, together the 71 inside the
// box.
constexpr std::string_view kHeaderTemplateStart = "@X00  @X1F\xB3 Daily Limits for  @X1E\\";
constexpr std::string_view kHeaderTemplateEnd = "\\@X1F\xB3@X00";
// The fields are 6, 8, 8, 8, 9, 8 and 8 columns wide, 55 in all; with 16 blanks around them they
// fill the 71. Widening one means taking the columns from elsewhere.
constexpr std::string_view kRowTemplate =
    "@X00  @X1F\xB3"
    "@X1C \\    \\@X1F  \\      \\  \\      \\  \\      \\  \\       \\   \\      \\   \\      \\ "
    "\xB3";
constexpr std::string_view kCommentTemplateStart = "@X00  @X1F\xB3@X1E  \\";
constexpr std::string_view kCommentTemplateEnd = "\\@X1F  \xB3";

constexpr int kInnerColumns = 71;
// Must equal the width of the first field in kRowTemplate.
constexpr std::size_t kCostWidth = 6;
// The leading blank makes it exactly kCostWidth long.
constexpr std::string_view kFree = " Free!";

// 71 inner columns, centred by hand so the box keeps its right border in place.
constexpr std::string_view kCreditText =
    "              Fees and limits set out by Quotaline v2.02               ";
static_assert(kCreditText.size() == kInnerColumns);

// The count must not be negative: the cast would turn it into a huge size.
std::string Blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

std::string Rule(char corner_left, char corner_right) {
  std::string line = "@X00  @X1F";
  line += corner_left;
  line.append(kInnerColumns, '\xC4');
  line += corner_right;
  line += "@X00";
  return line;
}

std::string BlankBoxLine() {
  return "@X00  @X1F\xB3" + Blanks(kInnerColumns) + "\xB3@X00";
}

// The field comes out two columns wider than `inner_blanks`, for the two backslashes.
std::string TemplateWithField(std::string_view start, int inner_blanks, std::string_view end) {
  return std::string(start) + Blanks(inner_blanks) + std::string(end);
}

}  // namespace

// Puts the values into the fields from left to right. In a field four columns wide, "abcdef"
// becomes "abcd", and "a" is followed by three blanks.
std::string FillTemplate(std::string_view field_template,
                         const std::vector<std::string_view>& values) {
  std::string line;
  line.reserve(field_template.size());  // each value takes exactly its field's width
  std::size_t next_value = 0;
  std::size_t i = 0;
  while (i < field_template.size()) {
    const std::size_t slash = field_template.find('\\', i);
    if (next_value == values.size() || slash == std::string_view::npos) {
      line.append(field_template.substr(i));  // no value or no field left: the rest as it stands
      break;
    }
    line.append(field_template.substr(i, slash - i));
    std::size_t close = slash + 1;
    while (close < field_template.size() && field_template[close] == ' ')
      ++close;
    if (close >= field_template.size() || field_template[close] != '\\') {
      line += '\\';  // no field: the backslash as it stands, and what follows it
      // Goes on just behind this backslash, so that the next one can still open a field.
      i = slash + 1;
      continue;
    }
    const std::size_t width = close - slash + 1;
    const std::string_view value = values[next_value++];
    line.append(value.substr(0, width));
    if (value.size() < width) line.append(width - value.size(), ' ');
    // Must pass the closing backslash: with only blanks up to the next field, it would otherwise
    // be read as an opening one.
    i = close + 1;
  }
  return line;
}

Replacement NewBulletin(FileAccess& files, std::string_view bulletin_path) {
  return files.OpenForReplacing(bulletin_path, "the bulletin");
}

void WriteBulletinHeader(Replacement& replacement, std::string_view bbs_name) {
  OutputFile& bulletin = replacement.out();
  bulletin.WriteLine("@CLS@ @BREAKOFF@ @MOREON@");
  bulletin.WriteLine("@X00" + Blanks(25) + "@X0CYour Security Level is: @X0E@SECURITY@" +
                     Blanks(12) + "@X00");
  bulletin.WriteLine(Rule('\xDA', '\xBF'));
  // A name longer than the 52 columns of its field is cut.
  bulletin.WriteLine(
      FillTemplate(TemplateWithField(kHeaderTemplateStart, 50, kHeaderTemplateEnd), {bbs_name}));
  bulletin.WriteLine(BlankBoxLine());
  bulletin.WriteLine(
      "@X00  @X1F\xB3"
      "  Cost   Security  Time      Calls     Time        Files      Bytes    \xB3"
      "@X00");
  bulletin.WriteLine(
      "@X00  @X1F\xB3"
      "   $$    Level     Per Day   Per Day   Per Call    Per Day    Per Day  \xB3"
      "@X00");
  bulletin.WriteLine(BlankBoxLine());
  // Out now, so that a full disk fails here, before the first question.
  bulletin.Flush();
}

OutputFile& OpenBulletinForRows(Replacement& bulletin) {
  return bulletin.out();
}

// Sets the fee to the right in its six columns: "25" gets four blanks before it, and an empty fee
// gives six blanks. A first character of 0 selects the free text, whatever follows it.
std::string CostText(std::string_view fee) {
  const std::string_view cost = (!fee.empty() && fee.front() == '0') ? kFree : fee;
  // Has to precede the padding, where the unsigned subtraction would wrap for a longer fee.
  if (cost.size() > kCostWidth) {
    Circumstances rule;
    rule.rule = "a fee is at most " + std::to_string(kCostWidth) + " characters; \"" +
                std::string(cost) + "\" has " + std::to_string(cost.size());
    Fail(kIllegalFunctionCall, rule);
  }
  return std::string(kCostWidth - cost.size(), ' ') + std::string(cost);
}

void AppendLevelRow(OutputFile& bulletin, std::string_view fee, const LevelRecord& record) {
  std::string cost;
  // CostText knows only the rule that was broken; the level and the file are added here before the
  // error goes on.
  try {
    cost = CostText(fee);
  } catch (const RunError& failure) {
    Circumstances where;
    where.action = "writing the row of security level " + record.security_level() + " to " +
                   bulletin.label().what;
    where.dos_path = bulletin.label().dos_path;
    where.host_path = bulletin.label().host_path;
    throw failure.In(where);
  }
  const auto& items = record.items;
  bulletin.WriteLine(FillTemplate(
      kRowTemplate, {cost, items[0], items[1], items[2], items[3], items[4], items[5]}));
}

// A date starting with 03 gives "Mar/" and the date's last four characters. If the month cannot be
// read, the year stands alone.
std::string MonthStamp(const Clock& clock) {
  static constexpr std::string_view kMonths[] = {"Jan/", "Feb/", "Mar/", "Apr/", "May/", "Jun/",
                                                 "Jul/", "Aug/", "Sep/", "Oct/", "Nov/", "Dec/"};
  const std::string date = clock.Date();  // MM-DD-YYYY
  std::string stamp;
  if (date.size() >= 2 && date[0] >= '0' && date[0] <= '1' && date[1] >= '0' && date[1] <= '9') {
    const int month = (date[0] - '0') * 10 + (date[1] - '0');
    // The digit test lets 00 and 13 to 19 through; this range check keeps them from indexing the
    // table.
    if (month >= 1 && month <= 12) stamp = kMonths[month - 1];
  }
  stamp += date.size() >= 4 ? date.substr(date.size() - 4) : date;
  return stamp;
}

// Returns a view into the caller's text, which must outlive it. Only spaces are removed, and a
// comment of spaces alone becomes empty.
std::string_view TrimmedComment(std::string_view comment) {
  while (!comment.empty() && comment.front() == ' ')
    comment.remove_prefix(1);
  while (!comment.empty() && comment.back() == ' ')
    comment.remove_suffix(1);
  return comment;
}

// Measures the trimmed text, as the footer does, so outer spaces do not count against the limit.
std::string CommentTooLong(std::string_view comment) {
  const std::size_t length = TrimmedComment(comment).size();
  if (length <= kLongestComment) return {};
  return "a comment is at most " + std::to_string(kLongestComment) + " characters; it has " +
         std::to_string(length);
}

void WriteBulletinFooter(Replacement& replacement, std::string_view comment,
                         std::string_view stamp) {
  OutputFile& bulletin = replacement.out();
  comment = TrimmedComment(comment);
  const int length = static_cast<int>(comment.size());
  const int lead = (68 - length) / 2;  // truncated toward zero: 69 characters get none
  // Checked before the footer's first line is written; 70 characters give -1 and fail.
  if (lead < 0) {
    Circumstances rule;
    rule.action = "writing the comment to " + bulletin.label().what;
    rule.dos_path = bulletin.label().dos_path;
    rule.host_path = bulletin.label().host_path;
    rule.rule = CommentTooLong(comment);
    Fail(kIllegalFunctionCall, rule);
  }
  bulletin.WriteLine(BlankBoxLine());
  // Without a comment its line is left out altogether.
  if (length >= 1) {
    // Only the left side is padded here, FillTemplate fills the right: 20 characters get 24 blanks
    // before them and 23 after, in a field of 67.
    const std::string padded = Blanks(lead) + std::string(comment);
    bulletin.WriteLine(
        FillTemplate(TemplateWithField(kCommentTemplateStart, 65, kCommentTemplateEnd), {padded}));
  }
  // The label's 13 columns, a stamp of 8 such as "Mar/" with its year, and twice 25 blanks make
  // 71; a stamp of another length would move the border.
  bulletin.WriteLine("@X00  @X1F\xB3" + Blanks(25) + "@X17Valid as of: " + std::string(stamp) +
                     Blanks(25) + "@X1F\xB3@X00");
  bulletin.WriteLine("@X00  @X1F\xB3@X19" + std::string(kCreditText) + "@X1F\xB3@X00");
  bulletin.WriteLine(Rule('\xC0', '\xD9'));
  bulletin.WriteLine("@X00  @X05@PAUSE@@CLS@");
  // Comes last, so an error in any earlier line leaves the bulletin uncommitted.
  replacement.Commit();
}

}  // namespace ql
