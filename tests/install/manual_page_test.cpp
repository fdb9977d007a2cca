#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/version.h"

namespace mcsq {
namespace {

/// One option as a help lists it: the heading ("--json_file JSON_FILE",
/// "-h, --help") and its text, continuation lines joined by one blank.
struct option_help {
  std::string heading;
  std::string text;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void append_words(std::string& to, const std::string& words) {
  if (!to.empty()) to += ' ';
  to += words;
}

/// The options of --help: a heading is indented by two blanks, its text by 24.
std::vector<option_help> help_options() {
  std::vector<option_help> found;
  for (const std::string& line : lines_of(app::help_text())) {
    if (line.rfind("  -", 0) == 0) {
      found.push_back({line.substr(2), ""});
    } else if (!found.empty() && line.rfind(std::string(24, ' '), 0) == 0) {
      append_words(found.back().text, line.substr(24));
    }
  }
  return found;
}

/// A line of the page as the reader sees its characters: font changes
/// dropped, the roff escapes for minus, apostrophe and backslash resolved.
std::string plain(const std::string& roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      text += roff[i];
    } else if (roff[i + 1] == 'f' && i + 2 < roff.size()) {
      i += 2;
    } else if (roff.compare(i, 4, "\\(aq") == 0) {
      text += '\'';
      i += 3;
    } else if (roff[i + 1] == '-' || roff[i + 1] == 'e') {
      text += roff[i + 1] == '-' ? '-' : '\\';
      i += 1;
    } else if (roff[i + 1] == '&') {
      i += 1;
    } else {
      text += roff[i];
    }
  }
  return text;
}

struct manual_page {
  std::string title;                         // the .TH line
  std::string synopsis;                      // the SYNOPSIS section, plain
  std::map<std::string, std::string> items;  // .TP heading -> its first paragraph, plain
};

manual_page read_manual_page() {
  std::ifstream in(MCSQ_MANUAL_PAGE);
  if (!in) throw std::runtime_error("cannot read " MCSQ_MANUAL_PAGE);
  std::ostringstream content;
  content << in.rdbuf();
  std::vector<std::string> lines = lines_of(content.str());

  manual_page page;
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".TH ", 0) == 0) page.title = line;
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "SYNOPSIS") append_words(page.synopsis, plain(line));
    if (line == ".TP" && i + 1 < lines.size()) {
      std::string& body = page.items[plain(lines[++i])];
      while (i + 1 < lines.size() && lines[i + 1].rfind('.', 0) != 0)
        append_words(body, plain(lines[++i]));
    }
  }
  return page;
}

TEST(ManualPage, ListsEveryOptionOfTheHelpWithItsHelpTextAndInTheSynopsis) {
  const std::vector<option_help> options = help_options();
  // -h/--help, --version and the valued options at the least: a help that
  // this reading cannot take apart must not pass as an empty list.
  ASSERT_GE(options.size(), 7u) << app::help_text();
  const manual_page page = read_manual_page();
  for (const option_help& option : options) {
    auto item = page.items.find(option.heading);
    ASSERT_NE(item, page.items.end()) << "no entry for " << option.heading;
    EXPECT_EQ(item->second, option.text) << option.heading;
    std::string long_name = option.heading.substr(option.heading.find("--"));
    long_name = long_name.substr(0, long_name.find(' '));
    EXPECT_NE(page.synopsis.find(long_name), std::string::npos)
        << long_name << " in " << page.synopsis;
  }
}

TEST(ManualPage, CarriesTheProgramsVersion) {
  EXPECT_NE(read_manual_page().title.find("\"mcsq " + std::string(app::program_version) + "\""),
            std::string::npos);
}

}  // namespace
}  // namespace mcsq
