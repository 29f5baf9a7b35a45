// quotaline-preview: shows a host display file on the terminal as a caller would see it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "preview.h"

namespace {

constexpr const char* kUsage =
    "Usage: quotaline-preview [--security LEVEL] FILE\n"
    "Shows a TriBBS display file (@-codes, code page 437) on the terminal as a caller sees it.\n"
    "\n"
    "  --security LEVEL  the level that @SECURITY@ shows (default 10)\n"
    "  --help            this text\n"
    "\n"
    "@PAUSE@ waits for a key when the input is a terminal; FILE is a host path.\n";

bool ReadWholeFile(const std::string& path, std::string& bytes, int& error_number) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error_number = errno;
    return false;
  }
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  const bool ok = std::ferror(file) == 0;
  error_number = ok ? 0 : EIO;
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  ql::PreviewOptions options;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((arg == "--security" || arg == "-s") && i + 1 < argc) {
      options.security_level = argv[++i];
    } else if (arg.rfind("--security=", 0) == 0) {
      options.security_level = arg.substr(11);
    } else if (path.empty() && (arg.empty() || arg[0] != '-' || arg == "-")) {
      path = arg;
    } else {
      std::fprintf(stderr, "quotaline-preview: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string bytes;
  int error_number = 0;
  if (!ReadWholeFile(path, bytes, error_number)) {
    std::fprintf(stderr, "quotaline-preview: cannot read %s: %s\n", path.c_str(),
                 std::strerror(error_number));
    return 1;
  }
  options.pause_for_keys = isatty(STDIN_FILENO) == 1;

  return ql::RunOnHost("quotaline-preview", {}, [&](ql::Platform& platform) {
    ql::ShowDisplayFile(platform.console, bytes, options);
  });
}
