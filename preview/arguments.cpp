#include "arguments.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "ansi_art.h"
#include "cp437.h"
#include "utf8.h"

namespace ql {

const std::string_view kPreviewSynopsis =
    "quotaline-preview [--ansi | --html] [--security LEVEL] [--title TEXT] [--author NAME] "
    "[--group NAME] FILE";

namespace {

// The code points of UTF-8 text; nothing when it is not UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char decoded = DecodeUtf8Char(text.substr(at));
    // A surrogate has always passed here as its code point; code page 437 has none, so an
    // option's text refuses it.
    if (decoded.form != Utf8Char::Form::kWhole && decoded.form != Utf8Char::Form::kSurrogate)
      return std::nullopt;
    out += decoded.code_point;
    at += decoded.length;
  }
  return out;
}

// The CP437 bytes of an option's UTF-8 text, or the reason it cannot be had: each character must
// be one that code page 437 prints (none of its control bytes), and the text fit its field.
std::string Cp437Text(std::string_view option, std::string_view text, std::size_t width,
                      std::string& out) {
  const auto code_points = DecodeUtf8(text);
  if (!code_points) return std::string(option) + " takes UTF-8 text";
  out.clear();
  for (const char32_t code_point : *code_points) {
    const auto byte =
        code_point < 0x20 || code_point == 0x7F ? std::nullopt : Cp437FromUnicode(code_point);
    if (!byte || *byte < 0x20 || *byte == 0x7F)
      return std::string(option) + " takes characters of code page 437 that print";
    out += static_cast<char>(*byte);
  }
  if (out.size() > width)
    return std::string(option) + " takes at most " + std::to_string(width) + " characters";
  return {};
}

// A whole number, written again without leading zeros; empty when `text` is none.
std::string WholeNumber(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || text[0] == '-') return {};
  return std::to_string(value);
}

}  // namespace

ParsedArguments ParsePreviewArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  PreviewArguments& out = parsed.arguments;
  auto fail = [&parsed](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!out.path.empty()) return fail("one FILE only, not also '" + Printable(arg) + "'");
      out.path = arg;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      return parsed;
    }
    if (arg == "--version") {
      out.version = true;
      return parsed;
    }
    if (arg == "--ansi" || arg == "--html") {
      const PreviewOutput output = arg == "--ansi" ? PreviewOutput::kAnsi : PreviewOutput::kHtml;
      if (out.output != PreviewOutput::kTerminal && out.output != output)
        return fail("--ansi and --html do not go together");
      out.output = output;
      continue;
    }
    // The options that take a value, as "--name VALUE" or "--name=VALUE".
    const std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    if (name == "-s") name = "--security";
    if (name != "--security" && name != "--title" && name != "--author" && name != "--group")
      return fail("unknown option '" + Printable(arg) + "'");
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(name + " needs a value");
    }
    std::string error;
    if (name == "--security") {
      out.security_level = WholeNumber(value);
      if (out.security_level.empty())
        error = "--security takes a whole number, not '" + Printable(value) + "'";
    } else if (name == "--title") {
      error = Cp437Text(name, value, kSauceTitleWidth, out.title);
    } else if (name == "--author") {
      error = Cp437Text(name, value, kSauceAuthorWidth, out.author);
    } else {
      error = Cp437Text(name, value, kSauceGroupWidth, out.group);
    }
    if (!error.empty()) return fail(error);
  }
  if (out.path.empty()) return fail("no FILE given");
  return parsed;
}

std::string Printable(std::string_view bytes) {
  auto escaped = [](unsigned char byte) {
    constexpr char kHex[] = "0123456789abcdef";
    return std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  };
  std::string out;
  const auto code_points = DecodeUtf8(bytes);
  if (!code_points) {  // not UTF-8: only ASCII shows as it is
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      out += byte >= 0x20 && byte < 0x7F && c != '\\' ? std::string(1, c) : escaped(byte);
    }
    return out;
  }
  for (const char32_t code_point : *code_points) {
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0) || code_point == '\\') {
      out += escaped(static_cast<unsigned char>(code_point));
    } else {
      AppendUtf8(out, code_point);
    }
  }
  return out;
}

}  // namespace ql
