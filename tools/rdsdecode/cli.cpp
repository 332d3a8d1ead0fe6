#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "report.h"

namespace rdsdecode {
namespace {

// Far more than any of the inputs needs; a bigger file is not one of them.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

constexpr std::string_view kUsage =
    "usage: rdsdecode [--json | --hex] [--charset=cp437|rds] [--input=bits|eeprom|hex] FILE\n"
    "Decodes the RDS groups of a bit file (vornik.out), an encoder memory image\n"
    "(encoder.eep) or RDS Spy hex lines, and checks every checkword. FILE \"-\" is\n"
    "standard input. Exit status: 0 all blocks good, 1 a block or group is faulty,\n"
    "2 the file or an option is unusable.\n";

struct Parsed {
  Options options;
  bool help = false;
  std::string error;
};

Parsed Parse(const std::vector<std::string>& args) {
  Parsed parsed;
  bool files_only = false;
  bool have_file = false;
  bool json = false;
  bool hex = false;
  for (const std::string& arg : args) {
    const std::string_view a = arg;
    if (!files_only && a.size() > 1 && a.front() == '-') {
      if (a == "--") {
        files_only = true;
      } else if (a == "--help" || a == "-h") {
        parsed.help = true;
      } else if (a == "--json") {
        json = true;
      } else if (a == "--hex") {
        hex = true;
      } else if (a.starts_with("--charset=")) {
        const auto charset = CharsetFromName(a.substr(10));
        if (!charset) {
          parsed.error = "unknown character set \"" + arg.substr(10) + "\" (cp437 or rds)";
          return parsed;
        }
        parsed.options.charset = *charset;
      } else if (a.starts_with("--input=")) {
        const auto kind = InputKindFromName(a.substr(8));
        if (!kind) {
          parsed.error = "unknown input \"" + arg.substr(8) + "\" (bits, eeprom or hex)";
          return parsed;
        }
        parsed.options.input = kind;
      } else {
        parsed.error = "unknown option \"" + arg + "\"";
        return parsed;
      }
      continue;
    }
    if (have_file) {
      parsed.error = "more than one file";
      return parsed;
    }
    parsed.options.file = arg;
    have_file = true;
  }
  if (json && hex) {
    parsed.error = "--json and --hex exclude each other";
  } else if (!have_file && !parsed.help) {
    parsed.error = "no file given";
  }
  parsed.options.output = json ? Output::kJson : hex ? Output::kHex : Output::kReport;
  return parsed;
}

bool ReadAll(std::FILE* file, std::string& content, std::string& error) {
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    content.append(buffer, n);
    if (content.size() > kMaxFileBytes) {
      error =
          "too large for an RDS group file (more than " + std::to_string(kMaxFileBytes) + " bytes)";
      return false;
    }
  }
  if (std::ferror(file)) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadFile(const std::string& name, std::string& content, std::string& error) {
  if (name == "-") return ReadAll(stdin, content, error);
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    error = "is a directory";
    return false;
  }
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  const bool ok = ReadAll(file, content, error);
  std::fclose(file);
  return ok;
}

}  // namespace

int Decode(std::string_view content, std::string_view name, const Options& options,
           std::ostream& out, std::ostream& err) {
  const InputKind kind = options.input.value_or(DetectInput(content));
  const Input input = ReadInput(content, kind);
  if (!input.error.empty()) {
    err << "rdsdecode: " << name << ": " << input.error << "\n";
    return kExitUnusable;
  }
  const std::vector<std::string> faults = Faults(input.groups);
  // A failed write leaves its reason in errno.
  errno = 0;
  switch (options.output) {
    case Output::kReport:
      WriteReport(out, name, input, options.charset);
      break;
    case Output::kJson:
      WriteJson(out, input, options.charset);
      break;
    case Output::kHex:
      WriteHex(out, input);
      break;
  }
  if (options.output != Output::kReport) {
    for (const std::string& fault : faults) err << "rdsdecode: " << name << ": " << fault << "\n";
  }
  out.flush();
  if (!out) {
    err << "rdsdecode: standard output: cannot write"
        << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    return kExitUnusable;
  }
  return faults.empty() ? kExitGood : kExitFaults;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Parsed parsed = Parse(args);
  if (!parsed.error.empty()) {
    err << "rdsdecode: error: " << parsed.error << "\n" << kUsage;
    return kExitUnusable;
  }
  if (parsed.help) {
    out << kUsage;
    return kExitGood;
  }
  const std::string& file = parsed.options.file;
  const std::string name = file == "-" ? "standard input" : file;
  std::string content;
  std::string error;
  if (!ReadFile(file, content, error)) {
    err << "rdsdecode: " << name << ": " << error << "\n";
    return kExitUnusable;
  }
  return Decode(content, name, parsed.options, out, err);
}

}  // namespace rdsdecode
