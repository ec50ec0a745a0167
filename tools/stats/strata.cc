/*
 * Turns the text of a strata file into groups of language indices and refuses input that leaves a
 * language ungrouped or leaves nothing to permute. readStrata makes one pass over the lines,
 * storing each language's group by its index in `languages`, then a second pass over `languages`
 * to gather the groups. Faults in the lines are collected in the diagnostics rather than ending
 * the pass, so one run can report several. The groups are built once no error stands, and the
 * warnings about small groups come last.
 */
#include "strata.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "readers/leaf_match.h"

namespace treeagree::stats {
namespace {

// Strips spaces and tabs at both ends, and a carriage return at the back, so that files with CRLF
// line ends read alike. The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A field without its double quotes ("" inside standing for one).
std::string unquoted(std::string_view s) {
  s = trimmed(s);
  // A field not enclosed in a pair of quotes is returned as it stands, a lone quote included.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  // Runs between the outer quotes. For "a""b" it copies a, then one quote while skipping its twin,
  // then b, giving a"b.
  for (std::size_t k = 1; k + 1 < s.size(); ++k) {
    out += s[k];
    if (s[k] == '"' && s[k + 1] == '"') ++k;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::vector<uint32_t>>> readStrata(
    const readers::SourceText& source, const std::vector<std::string>& languages, bool prune,
    uint64_t permutations, readers::Diagnostics& d) {
  std::map<std::string, uint32_t> languageIndex;
  for (std::size_t k = 0; k < languages.size(); ++k) {
    languageIndex.emplace(languages[k], static_cast<uint32_t>(k));
  }
  std::vector<std::optional<std::string>> groupOf(languages.size());
  std::vector<std::size_t> lineOf(languages.size(), 0);
  const std::string_view text = source.text();
  bool first = true;
  std::size_t unknown = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Without a final newline, find gives npos and min turns it into the text's size; `start` then
    // lies past the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    // The offset of the untrimmed line, kept before `start` moves on, is where the messages about
    // this line point.
    const std::size_t at = start;
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // A tab wins over any comma, so names in a tab-separated file may hold commas. Otherwise the
    // last comma cuts, and "Ju, north",g still gives the group g.
    const std::size_t cut = line.find('\t') != std::string_view::npos ? line.find('\t')
                                                                     : line.rfind(',');
    if (cut == std::string_view::npos) {
      d.error(source, at, "a line of the strata file gives a language and its group, separated "
                          "by a tab or a comma");
      continue;
    }
    const std::string name = unquoted(line.substr(0, cut));
    const std::string group = unquoted(line.substr(cut + 1));
    // Just the first line that has a separator can be a header; further down, "language" is looked
    // up like any other name.
    if (first && (name.empty() || name == "language")) {
      first = false;
      continue;  // a header
    }
    first = false;
    const auto it = languageIndex.find(name);
    if (it == languageIndex.end()) {
      // With prune the test stops before the increment, so nothing is counted or reported. Without
      // it the messages end at the limit, but the earlier ones already make the reading fail.
      if (!prune && unknown++ < readers::Diagnostics::kShownOfAKind) {
        d.error(source, at, "the language " + readers::quoted(name) +
                                " is not in the matrix; --prune passes over such languages");
      }
      continue;
    }
    // Reached by "A," for instance. A line "A" with a bare trailing tab has lost the tab to
    // trimming and was refused above for want of a separator.
    if (group.empty()) {
      d.error(source, at, "the language " + readers::quoted(name) + " has no group");
      continue;
    }
    // Being given twice is an error even when both lines name the same group. lineOf holds a byte
    // offset, which position() turns into a line number for the message.
    if (groupOf[it->second]) {
      const readers::SourceText::Position p = source.position(lineOf[it->second]);
      d.error(source, at, "the language " + readers::quoted(name) +
                              " is given twice (first at line " + std::to_string(p.line) + ")");
      continue;
    }
    groupOf[it->second] = group;
    lineOf[it->second] = at;
  }
  std::size_t without = 0;
  for (std::size_t k = 0; k < languages.size(); ++k) {
    if (groupOf[k] || without++ >= readers::Diagnostics::kShownOfAKind) continue;
    d.fileError(source.name(),
                "the language " + readers::quoted(languages[k]) + " of the matrix has no group");
  }
  // A language without a group has raised an error by now, so past this point each groupOf[k] may
  // be dereferenced.
  if (d.hasErrors()) return std::nullopt;

  std::map<std::string, std::size_t> groupIndex;
  std::vector<std::vector<uint32_t>> groups;
  for (std::size_t k = 0; k < languages.size(); ++k) {
    // A new name gets the index that emplace_back is about to fill. Because k ascends, groups
    // stand in the order of their first language and their indices ascend: A x, B y, C x, D y
    // gives {0, 2}, {1, 3}.
    const auto [it, fresh] = groupIndex.emplace(*groupOf[k], groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(static_cast<uint32_t>(k));
  }
  std::string alone;
  std::size_t singles = 0;
  double distinct = 1;  // the number of distinct permutations, as far as it matters
  for (const std::vector<uint32_t>& group : groups) {
    // Multiplies the factorials of the group sizes: groups of 3 and 1 give 3! = 6. Stopping past
    // 1e18 keeps the double from growing to infinity with large groups.
    for (std::size_t f = 2; f <= group.size() && distinct <= 1e18; ++f) {
      distinct *= static_cast<double>(f);
    }
    if (group.size() > 1) continue;
    if (singles++ < 5) alone += (singles == 1 ? "" : ", ") + readers::quoted(languages[group[0]]);
  }
  // Also true when `languages` is empty, as 0 equals 0.
  if (singles == groups.size()) {
    d.fileError(source.name(),
                "every group holds one language, so no permutation moves any: the test would "
                "give p = 1 whatever the data (give groups of two languages or more)");
    return std::nullopt;
  }
  if (singles > 0) {
    d.fileWarning(source.name(), std::to_string(singles) +
                                     (singles == 1 ? " group holds" : " groups hold") +
                                     " one language, which no permutation moves: " + alone +
                                     (singles > 5 ? ", ..." : ""));
  }
  // The orders include the unpermuted one, hence the 1 added: two groups of two allow 4 orders,
  // enough for 3 permutations but not for 4. Adding it as a double avoids wrapping at the largest
  // count.
  if (distinct < static_cast<double>(permutations) + 1) {
    d.fileWarning(source.name(),
                  "the groups allow only " + std::to_string(static_cast<uint64_t>(distinct)) +
                      " distinct orders of the languages, fewer than the permutations; the "
                      "smallest p-value they can give is about 1/" +
                      std::to_string(static_cast<uint64_t>(distinct)));
  }
  return groups;
}

}  // namespace treeagree::stats
