// The bulletin: a host display file in the @-code colour language with a boxed table of fees and
// daily limits. Written in three stages: the header, one row per accepted level, the footer. It
// is written as a new version, and the board's callers see the old bulletin whole until the
// footer completes the new one and it takes the old one's place. A run that ends before (a
// quit, a failure, a signal) leaves the old bulletin as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "daily_limits.h"
#include "file_access.h"
#include "replacement.h"

namespace ql {

// The formatted-field rule: each field ("\", blanks, "\", as wide as all three) takes the next
// value, left-aligned, padded with blanks or cut to the width; everything else is copied.
// Returns the line without its CR LF.
std::string FillTemplate(std::string_view field_template,
                         const std::vector<std::string_view>& values);

// Begins the new bulletin; the old one stays as it is until the footer is written.
Replacement NewBulletin(FileAccess& files, std::string_view bulletin_path);

// Writes out the eight header lines.
void WriteBulletinHeader(Replacement& bulletin, std::string_view bbs_name);

// Where the rows go: after the header, in the same new bulletin.
OutputFile& OpenBulletinForRows(Replacement& bulletin);

// A fee beginning with "0" is " Free!"; any cost text is right-aligned in 6 columns, and one
// longer than that is error 5 before anything is written.
std::string CostText(std::string_view fee);
void AppendLevelRow(OutputFile& bulletin, std::string_view fee, const LevelRecord& record);

// The longest comment the footer takes once its outer blanks are gone; longer is error 5.
inline constexpr std::size_t kLongestComment = 69;
// The comment without its outer blanks (character 32 only).
std::string_view TrimmedComment(std::string_view comment);
// The rule a comment too long for the footer breaks, or nothing when it fits.
std::string CommentTooLong(std::string_view comment);

// "Mmm/YYYY" from today's date.
std::string MonthStamp(const Clock& clock);

// The footer: the centred comment (left out when empty; error 5 at 70 characters or more), the
// validity line and the closing lines; then the bulletin is complete and takes the old one's
// place.
void WriteBulletinFooter(Replacement& bulletin, std::string_view comment, std::string_view stamp);

}  // namespace ql
