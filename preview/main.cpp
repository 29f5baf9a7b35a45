// quotaline-preview: shows a host display file on the terminal as a caller would see it, or
// writes it as plain text, ANSI art or an HTML page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "ansi_art.h"
#include "arguments.h"
#include "command_line.h"
#include "host.h"
#include "html_page.h"
#include "plain_text.h"
#include "preview.h"
#include "retry.h"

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

// The largest file shown. A bulletin is a few kilobytes; a file many times larger than any
// display file is refused before it is read, so that neither its reading nor its views can take
// the machine's memory.
constexpr std::size_t kLargestFile = 16 * 1024 * 1024;
constexpr const char* kLargestFileText = "16 MiB";

struct FileRead {
  std::string bytes;
  std::string error;  // empty when the file was read
  std::time_t modified = 0;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What a file that is no regular file is, for the message that refuses it.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

std::string Refused(mode_t mode) {
  return "it is " + KindOf(mode) + ", not a display file";
}

std::string Largest() {
  return "the " + std::to_string(kLargestFile) + " bytes (" + kLargestFileText +
         ") a display file may be";
}

FileRead ReadDisplayFile(const std::string& path) {
  FileRead result;
  // Not blocking, so that a FIFO with no writer does not hold the open; then only a regular
  // file is read.
  const Descriptor file(
      ql::RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  struct stat info {};
  if (file.fd() < 0) {
    // A socket cannot be opened at all: it is still named for what it is.
    const int error = errno;
    const bool odd = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    result.error = odd ? Refused(info.st_mode) : std::strerror(error);
    return result;
  }
  if (fstat(file.fd(), &info) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = Refused(info.st_mode);
    return result;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kLargestFile) {
    result.error = "it is " + std::to_string(info.st_size) + " bytes, more than " + Largest();
    return result;
  }
  result.modified = info.st_mtime;
  // Read as any other file from here on, whatever its file system makes of O_NONBLOCK.
  fcntl(file.fd(), F_SETFL, fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
  // A file that grows while it is read, or holds more than it says, is read no further than
  // one byte past the largest.
  std::string& bytes = result.bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  char buffer[65536];
  while (bytes.size() <= kLargestFile) {
    const std::size_t want = std::min(sizeof buffer, kLargestFile + 1 - bytes.size());
    const ssize_t got = ql::RetryInterrupted([&] { return read(file.fd(), buffer, want); });
    if (got < 0) {
      result.error = std::strerror(errno);
      return result;
    }
    if (got == 0) return result;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  bytes.clear();
  result.error = "it grew while it was read, past " + Largest();
  return result;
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

// Standard output a mebibyte at a time, as a view is made; a write that fails ends the view.
class StandardOutput : public ql::ByteSink {
 public:
  struct Failed {};  // the failure was told on standard error

  void Write(std::string_view bytes) override {
    pending_ += bytes;
    if (pending_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (WriteOut(pending_) != 0) throw Failed{};
    pending_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  std::string pending_;
};

// Writes a view on standard output: 0, or 1 when it could not be written.
int WriteView(const std::function<void(ql::ByteSink&)>& view) {
  StandardOutput out;
  try {
    view(out);
    out.Flush();
  } catch (const StandardOutput::Failed&) {
    return 1;
  }
  return 0;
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
    const ql::AnsiArtOptions options{args.security_level, args.title, args.author, args.group,
                                     DateOf(file.modified)};
    return WriteView([&](ql::ByteSink& out) { ql::WriteAnsiArt(file.bytes, options, out); });
  }
  if (args.output == ql::PreviewOutput::kHtml) {
    const ql::HtmlPageOptions options{args.security_level, args.title};
    return WriteView([&](ql::ByteSink& out) { ql::WriteHtmlPage(file.bytes, options, out); });
  }
  // Into a pipe or a file the picture goes as text; the terminal layer is not needed there.
  if (isatty(STDOUT_FILENO) != 1) {
    return WriteView(
        [&](ql::ByteSink& out) { ql::WritePlainText(file.bytes, args.security_level, out); });
  }

  const ql::PreviewOptions options{args.security_level, isatty(STDIN_FILENO) == 1};
  return ql::RunOnHost("quotaline-preview", {}, [&](ql::Platform& platform) {
    ql::ShowDisplayFile(platform.console, file.bytes, options);
    return std::vector<std::string>();
  });
}
