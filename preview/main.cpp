// quotaline-preview: shows a host display file on the terminal as a caller would see it, or
// writes it as plain text, ANSI art or an HTML page.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ansi_art.h"
#include "arguments.h"
#include "command_line.h"
#include "host.h"
#include "html_page.h"
#include "plain_text.h"
#include "preview.h"

namespace {

constexpr const char* kHelp =
    "Usage: quotaline-preview [--ansi | --html] [--security LEVEL] [--title TEXT]\n"
    "                         [--author NAME] [--group NAME] FILE\n"
    "Shows a TriBBS display file (@-codes, code page 437) on the terminal as a caller sees it;\n"
    "into a pipe, writes it as plain text.\n"
    "\n"
    "  --ansi            write it as ANSI art with a SAUCE record, on standard output\n"
    "  --html            write it as one self-contained HTML page, on standard output\n"
    "  --security LEVEL  the level that @SECURITY@ shows, a whole number (default 10)\n"
    "  --title TEXT      the title of the art (35 characters) and of the page\n"
    "  --author NAME     the art's author (20 characters)\n"
    "  --group NAME      the art's group (20 characters)\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n"
    "\n"
    "@PAUSE@ waits for a key when the input is a terminal. See quotaline-preview(1).\n";

struct FileRead {
  std::string bytes;
  std::string error;  // empty when the file was read
  std::time_t modified = 0;
};

FileRead ReadDisplayFile(const std::string& path) {
  FileRead read;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    read.error = std::strerror(errno);
    return read;
  }
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    read.error = "it is a folder, not a display file";
    return read;
  }
  read.modified = info.st_mtime;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    read.bytes.append(buffer, got);
  if (std::ferror(file) != 0) read.error = std::strerror(errno != 0 ? errno : EIO);
  std::fclose(file);
  return read;
}

// CCYYMMDD of a time, in local time.
std::string DateOf(std::time_t time) {
  std::tm local{};
  char date[16] = "";
  if (localtime_r(&time, &local) != nullptr) std::strftime(date, sizeof date, "%Y%m%d", &local);
  return date;
}

int WriteOut(const std::string& bytes) {
  return ql::WriteStandardOutput("quotaline-preview", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const ql::ParsedArguments parsed = ql::ParsePreviewArguments({argv + 1, argv + argc});
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quotaline-preview: %s; usage: %.*s\n", parsed.error.c_str(),
                 static_cast<int>(ql::kPreviewSynopsis.size()), ql::kPreviewSynopsis.data());
    return 2;
  }
  const ql::PreviewArguments& args = parsed.arguments;
  if (args.help) return WriteOut(kHelp);
  if (args.version) return WriteOut("quotaline-preview " + std::string(ql::kVersion) + "\n");

  const FileRead file = ReadDisplayFile(args.path);
  if (!file.error.empty()) {
    std::fprintf(stderr, "quotaline-preview: cannot show %s: %s\n",
                 ql::Printable(args.path).c_str(), file.error.c_str());
    return 1;
  }
  if (args.output == ql::PreviewOutput::kAnsi) {
    return WriteOut(ql::AnsiArt(file.bytes, {args.security_level, args.title, args.author,
                                             args.group, DateOf(file.modified)}));
  }
  if (args.output == ql::PreviewOutput::kHtml)
    return WriteOut(ql::HtmlPage(file.bytes, {args.security_level, args.title}));
  // Into a pipe or a file the picture goes as text; the terminal layer is not needed there.
  if (isatty(STDOUT_FILENO) != 1) return WriteOut(ql::PlainText(file.bytes, args.security_level));

  const ql::PreviewOptions options{args.security_level, isatty(STDIN_FILENO) == 1};
  return ql::RunOnHost("quotaline-preview", {}, [&](ql::Platform& platform) {
    ql::ShowDisplayFile(platform.console, file.bytes, options);
    return std::vector<std::string>();
  });
}
