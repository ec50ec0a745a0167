/*
 * Reads an argument list against a table of options, and writes the help from the same table.
 * Parsing goes left to right: each option is looked up, given its value, checked for repetition
 * and handed to its take function at once, while arguments that are no option are kept until the
 * end. An unknown long name goes through the nearest-name search, which rests on the edit
 * distance, to build the error message. The help measures the spelled options first, then wraps
 * their descriptions at a common column.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <optional>
#include <set>

#include "cli/usage_error.h"

namespace treeagree::cli {
namespace {

constexpr std::size_t kHelpWidth = 79;
// Descriptions start here, or on a line of their own below a longer option.
constexpr std::size_t kMaxDescriptionColumn = 30;

// These two have no take function: parse knows them by their address and returns before it would
// call one. A copy of either in the list would break that comparison.
const Option kHelpOption{'h', "help", "", "show this help and exit", nullptr};
const Option kVersionOption{'V', "version", "", "show the version and exit", nullptr};

// The first six columns hold the short form or blanks, so the long names line up whether or not an
// option has a letter.
std::string spelled(const Option& o) {
  std::string text(6, ' ');
  if (o.letter != 0) {
    text[2] = '-';
    text[3] = o.letter;
    text[4] = ',';
  }
  text += "--" + o.name;
  if (!o.value.empty()) text += " " + o.value;
  return text;
}

// `text` from column `column`, its words wrapped before kHelpWidth.
std::string wrapped(const std::string& text, std::size_t column) {
  std::string out;
  std::size_t at = column;
  std::size_t p = 0;
  bool first = true;
  while (p < text.size()) {
    std::size_t end = text.find(' ', p);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(p, end - p);
    // The 1 counts the blank before the word. The first word is never moved down, so a word wider
    // than the room left is written whole and runs past the width.
    if (!first && at + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(column, ' ');
      at = column;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
    p = end + 1;
  }
  return out;
}

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: the rows of the last two prefixes of `a`.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Turning an empty prefix into j letters takes j insertions. With an empty `a` this row is the
  // answer.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // The last two letters are each other's swap, so the step costs 1 from two rows up: "ab" to
      // "ba" gives 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the three rows without copying: `before` gets the previous row, `last` the one just
    // filled, and `row` the oldest, which the next pass overwrites. The result is therefore in
    // `last`.
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

std::string nearestOption(std::string_view given, const std::vector<std::string>& names) {
  if (given.size() >= 3) {
    std::vector<std::string> begun;
    for (const std::string& n : names) {
      if (n.compare(0, given.size(), given) == 0) begun.push_back(n);
    }
    if (begun.size() == 1) return begun.front();
    // Several names begin this way, so none is suggested, and the edit distance is not consulted.
    if (begun.size() > 1) return "";
  }
  // Five letters allow 1 edit, seven allow 2, and twelve allow 3, since 4 is cut to 3.
  const std::size_t limit = std::clamp<std::size_t>(given.size() / 3, 1, 3);
  std::string best;
  // Starts one past the limit, so a name farther away is never taken. A name at exactly limit + 1
  // may set `tie` while `best` is empty; the result is empty either way, and a nearer name clears
  // it.
  std::size_t bestDistance = limit + 1;
  bool tie = false;
  for (const std::string& n : names) {
    const std::size_t d = editDistance(given, n);
    if (d < bestDistance) {
      best = n;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  return tie ? "" : best;
}

Request CommandLine::parse(const std::vector<std::string>& args) const {
  // Pointers into `options` and to the two constants, good as long as the list is not changed
  // during the call.
  std::vector<const Option*> all;
  for (const Option& o : options) all.push_back(&o);
  all.push_back(&kHelpOption);
  all.push_back(&kVersionOption);
  const auto byName = [&](std::string_view name) -> const Option* {
    for (const Option* o : all) {
      if (o->name == name) return o;
    }
    return nullptr;
  };
  const auto byLetter = [&](char letter) -> const Option* {
    for (const Option* o : all) {
      if (o->letter == letter) return o;
    }
    return nullptr;
  };
  std::set<std::string> given;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);  // "-" too: standard input, where a file is meant
      continue;
    }
    const Option* option = nullptr;
    std::string shown;  // the option as written, for messages
    std::optional<std::string> joined;
    // The option without its value: "--format=csv" gives "--format" and "-fcsv" gives "-f".
    // Retired spellings are looked up before the known options, so their own message wins over a
    // suggestion.
    const std::string spelling = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    for (const auto& [old, instead] : retired) {
      if (spelling == old) throw UsageError{instead};
    }
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      // The name starts after two dashes: in "--tree=b" the '=' is at 6, which leaves 4 letters.
      // Only the first '=' splits, so a value may contain others.
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      shown = "--" + name;
      if (eq != std::string::npos) joined = arg.substr(eq + 1);
      option = byName(name);
      if (option == nullptr) {
        std::vector<std::string> names;
        for (const Option* o : all) names.push_back(o->name);
        const std::string near = nearestOption(name, names);
        throw UsageError{"unknown option '" + shown + "'" +
                         (near.empty() ? "" : "; did you mean '--" + near + "'?")};
      }
    } else {
      shown = arg.substr(0, 2);
      option = byLetter(arg[1]);
      if (option == nullptr) throw UsageError{"unknown option '" + shown + "'"};
      // The rest of the argument counts as a value, so short flags cannot be bundled: "-hV" is
      // refused because -h takes no value.
      if (arg.size() > 2) joined = arg.substr(2);
    }
    const std::string longName = "--" + option->name;
    if (option->value.empty()) {
      if (joined) throw UsageError{"option '" + shown + "' takes no value"};
      // Later arguments are not looked at, but the options before this one have already been
      // taken.
      if (option == &kHelpOption) return Request::kHelp;
      if (option == &kVersionOption) return Request::kVersion;
    } else if (!joined) {
      if (i + 1 == args.size()) {
        throw UsageError{"option '" + shown + "' needs a value (" + option->value + ")"};
      }
      // The next argument is the value whatever it looks like, "-5" and "--" included; advancing
      // `i` keeps it from being read as an option.
      joined = args[++i];
    }
    // Keyed by the long name, so "-m a --matrix b" counts as a repetition.
    if (!given.insert(option->name).second) {
      throw UsageError{"option '" + longName + "' is given twice"};
    }
    if (!option->value.empty() && joined->empty()) {
      throw UsageError{"option '" + longName + "' has an empty value; it takes " + option->value};
    }
    option->take(option->value.empty() ? std::string() : *joined);
  }
  // Checked after the loop, when `given` is complete, so an option that follows the stray argument
  // still counts. The first file not yet given, in the order of `files`, is the one suggested.
  if (!operands.empty()) {
    const std::string& operand = operands.front();
    for (const FileOption& f : files) {
      if (given.count(f.name) == 0) {
        throw UsageError{"unexpected argument '" + operand + "'; give " + f.what + " as '-" +
                         f.letter + " " + operand + "'"};
      }
    }
    throw UsageError{"unexpected argument '" + operand + "'"};
  }
  return Request::kRun;
}

std::string CommandLine::help() const {
  std::vector<const Option*> all;
  for (const Option& o : options) all.push_back(&o);
  all.push_back(&kHelpOption);
  all.push_back(&kVersionOption);
  std::size_t column = 0;
  for (const Option* o : all) {
    const std::size_t width = spelled(*o).size() + 2;
    // Spellings too wide for the limit do not widen the column; their descriptions go on the next
    // line instead.
    if (width <= kMaxDescriptionColumn) column = std::max(column, width);
  }
  std::string text = usage + "\n";
  for (const Option* o : all) {
    std::string line = spelled(*o);
    if (line.size() + 2 > column) {
      line += '\n';
      line.append(column, ' ');
    } else {
      line.append(column - line.size(), ' ');
    }
    text += line + wrapped(o->help, column) + "\n";
  }
  if (!footer.empty()) text += "\n" + footer;
  return text;
}

}  // namespace treeagree::cli
