/*
 * Runs the statistics tool inside the calling process and turns its text output into a Result.
 * runInMemory builds a StatsIo whose callbacks serve the request's files from memory and catch the
 * document, the messages and the side tables in local strings, then calls runStats. Only on the
 * success status does readResult parse the JSON. The statistic names found in the first tree's row
 * set the order that rows, summaries and null columns share, so they are gathered before the rest
 * is read.
 */
#include "binding/run.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "cli/exit_status.h"
#include "readers/byte_source.h"
#include "stats.h"

namespace treeagree::binding {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The name the --null table goes to; no file of that name is written,
// whatever the directory holds.
const std::string kNullName = "<null distribution>";
// And the one of the --languages table, whose lines the document also holds.
const std::string kLanguagesName = "<languages>";

// Holds what is written in pending_ and hands it to the target on commit, so a table that is begun
// but never committed leaves the target string untouched. The target is held by reference and must
// outlive the sink.
class MemorySink : public stats::OutputSink {
 public:
  explicit MemorySink(std::string& target) : target_(target) {}
  bool write(std::string_view text) override {
    pending_ += text;
    return true;
  }
  bool commit(std::string&) override {
    target_ = std::move(pending_);
    return true;
  }

 private:
  std::string& target_;
  std::string pending_;
};

using Json = nlohmann::ordered_json;

// The lookups below pass a null Json as the default, so a missing key and a JSON null both come
// out as NaN here.
double number(const Json& j) { return j.is_number() ? j.get<double>() : kNaN; }
// Absent and zero look the same after this. Where the difference matters (NPR, NER, seed) the
// caller tests is_number itself and fills an optional.
int64_t count(const Json& j) { return j.is_number() ? j.get<int64_t>() : 0; }
std::string text(const Json& j) { return j.is_string() ? j.get<std::string>() : ""; }

// The quantiles' keys are q2_5 and q97_5 (q2.5 and q97.5 in the first
// documents treeagree-stats wrote).
double either(const Json& j, const char* key, const char* older) {
  // The contains test has to come first: operator[] on a const Json requires that the key exists.
  return number(j.contains(key) ? j[key] : j.value(older, Json()));
}

SummaryOf summaryOf(const Json& j) {
  return {number(j.value("mean", Json())), number(j.value("median", Json())),
          either(j, "q2_5", "q2.5"), either(j, "q97_5", "q97.5")};
}

// Reads a whole cell or throws: "0.5x" parses as 0.5 but stops at the x, so r.ptr is not the end
// and the cell is refused. A statistic given as NA becomes NaN. from_chars ignores the locale, so
// a host that uses decimal commas changes nothing.
template <typename Number>
Number field(std::string_view text) {
  Number value{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    if (text == "NA" || text == "nan") return static_cast<Number>(kNaN);
    throw std::runtime_error("unexpected value in the --null table: " + std::string(text));
  }
  return value;
}

// The cells are views into the caller's text, which must outlive them. Empty cells are kept, so
// columns don't shift: "a", tab, tab, "b" gives three cells, and an empty line gives one.
std::vector<std::string_view> cellsOf(std::string_view line) {
  std::vector<std::string_view> cells;
  while (true) {
    const std::size_t tab = line.find('\t');
    cells.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return cells;
    line.remove_prefix(tab + 1);
  }
}

// Chooses the type a null cell is parsed as. The text 0.1 read as a float and widened is about
// 0.1000000015, the value the document carries for a float; read as a double it would no longer
// compare equal.
bool singlePrecision(std::string_view statistic) { return statistic == "GAMMA" || statistic == "TAU"; }

// Needs result.statistics filled already, since it finds the columns by those names.
void readNullTable(const std::string& table, Result& result) {
  // The comment lines before the columns (the program, seed and
  // alternative, which the document gives too) are passed over.
  std::size_t start = 0;
  while (start < table.size() && table[start] == '#') {
    const std::size_t newline = table.find('\n', start);
    start = newline == std::string::npos ? table.size() : newline + 1;
  }
  // With no table, or nothing but comment lines, nullValues stays empty and does not get one empty
  // list a statistic.
  if (start == table.size()) return;
  std::size_t end = table.find('\n', start);
  const std::vector<std::string_view> header = cellsOf(std::string_view(table).substr(
      start, (end == std::string::npos ? table.size() : end) - start));
  // Each statistic's column in the table.
  std::vector<std::size_t> columns;
  // A statistic the header lacks gets the column header.size(). Rows have as many cells as the
  // header, so the loop below skips it and its list stays empty.
  for (const std::string& statistic : result.statistics) {
    std::size_t column = 0;
    while (column < header.size() && header[column] != statistic) ++column;
    columns.push_back(column);
  }
  result.nullValues.assign(result.statistics.size(), {});
  // Here end is the newline that closed the line before. The test on end + 1 stops at the table's
  // final newline, which would otherwise give an empty row and the exception below.
  while (end != std::string::npos && end + 1 < table.size()) {
    const std::size_t begin = end + 1;
    end = table.find('\n', begin);
    const std::vector<std::string_view> cells = cellsOf(std::string_view(table).substr(
        begin, (end == std::string::npos ? table.size() : end) - begin));
    if (cells.size() != header.size() || cells.size() < 2)
      throw std::runtime_error("short row in the --null table");
    result.nullTree.push_back(field<int64_t>(cells[0]));
    result.nullPermutation.push_back(field<int64_t>(cells[1]));
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (columns[k] >= cells.size()) continue;
      const std::string_view text = cells[columns[k]];
      // Both branches meet in the type double, so the float is widened exactly.
      result.nullValues[k].push_back(singlePrecision(result.statistics[k]) ? field<float>(text)
                                                                           : field<double>(text));
    }
  }
}

// Works by exclusion, so a new statistic needs no change here. A new key of a tree's row that is
// not a statistic must be added, or it turns up as a column of its own.
bool isStatistic(const std::string& key) {
  return key != "index" && key != "name" && key != "languages" && key != "NPR" && key != "NER" &&
         key != "correlogram" && key != "by_language" &&
         key.rfind("p_", 0) != 0;
}

// Appends to the one list shared by the trees and keeps the document's order; the tree's index in
// the row is what tells them apart.
void readLanguages(int64_t tree, const Json& list, Result& r) {
  for (const Json& l : list) {
    LanguageRow row;
    row.tree = tree;
    row.language = text(l.value("language", Json()));
    row.pairsOfPairs = count(l.value("pairs_of_pairs", Json()));
    row.concordant = count(l.value("concordant", Json()));
    row.discordant = count(l.value("discordant", Json()));
    row.tied = count(l.value("tied", Json()));
    row.share = number(l.value("share", Json()));
    row.tiedShare = number(l.value("tied_share", Json()));
    r.languageRows.push_back(std::move(row));
  }
}

// The prefix p_ covers the p_holm_ keys too.
bool isClassField(const std::string& key) {
  return key == "from" || key == "to" || key == "class_index" || key == "pairs" ||
         key == "tested" || key.rfind("p_", 0) == 0;
}

// A tree's classes, from its row of the document.
void readCorrelogram(int64_t tree, const Json& classes, Result& r) {
  // The names are taken once, from the first class met, and serve the later trees as well, so that
  // position k means the same statistic in each CorrelogramRow.
  if (!classes.empty() && r.correlogramStatistics.empty()) {
    for (const auto& item : classes[0].items()) {
      if (!isClassField(item.key())) r.correlogramStatistics.push_back(item.key());
    }
  }
  for (const Json& k : classes) {
    CorrelogramRow row;
    row.tree = tree;
    row.from = number(k.value("from", Json()));
    row.to = number(k.value("to", Json()));
    row.middle = number(k.value("class_index", Json()));
    row.pairs = count(k.value("pairs", Json()));
    row.tested = k.value("tested", false);
    // A value that is missing or null is still pushed, as NaN, to keep the three lists as long as
    // the list of names.
    for (const std::string& statistic : r.correlogramStatistics) {
      row.values.push_back(number(k.value(statistic, Json())));
      row.pValues.push_back(number(k.value("p_" + statistic, Json())));
      row.pHolm.push_back(number(k.value("p_holm_" + statistic, Json())));
    }
    r.correlogram.push_back(std::move(row));
  }
}

}  // namespace

// Order matters: the statistics' names come first, then the rows and summaries built along them,
// then the null table. Malformed JSON throws from parse, and a bad null table throws from
// readNullTable.
Result readResult(const std::string& json, const std::string& nullTable) {
  const Json j = Json::parse(json);
  const Json none;
  Result r;
  r.program = text(j.value("program", none));
  r.version = text(j.value("version", none));
  r.matrix = text(j.value("matrix", none));
  r.tree = text(j.value("tree", none));
  r.versus = text(j.value("versus", none));
  r.strata = text(j.value("strata", none));
  r.languages = count(j.value("languages", none));
  r.pairs = count(j.value("pairs", none));
  r.pairsOfPairs = count(j.value("pairs_of_pairs", none));
  r.permutations = count(j.value("permutations", none));
  if (j.contains("seed") && j["seed"].is_number()) r.seed = j["seed"].get<uint64_t>();
  r.alternative = text(j.value("alternative", none));
  const Json trees = j.value("trees", Json::array());
  if (!trees.empty()) {
    // The ordered Json keeps the keys as they were written, which gives the statistics the
    // document's order and not the alphabet's.
    for (const auto& item : trees[0].items()) {
      if (isStatistic(item.key())) r.statistics.push_back(item.key());
    }
  }
  for (const Json& t : trees) {
    Row row;
    row.index = count(t.value("index", none));
    row.name = text(t.value("name", none));
    // A row without its own count takes the document's.
    row.languages = t.contains("languages") ? count(t["languages"]) : r.languages;
    if (t.contains("NPR") && t["NPR"].is_number()) row.NPR = t["NPR"].get<int64_t>();
    if (t.contains("NER") && t["NER"].is_number()) row.NER = t["NER"].get<int64_t>();
    for (const std::string& statistic : r.statistics) {
      row.values.push_back(number(t.value(statistic, none)));
      row.pValues.push_back(number(t.value("p_" + statistic, none)));
    }
    if (t.contains("correlogram") && t["correlogram"].is_array()) {
      readCorrelogram(row.index, t["correlogram"], r);
    }
    // With --languages, each tree's languages, one after the other.
    if (t.contains("by_language") && t["by_language"].is_array()) {
      readLanguages(row.index, t["by_language"], r);
    }
    r.rows.push_back(std::move(row));
  }
  const Json summary = j.value("summary", Json());
  for (const std::string& statistic : r.statistics) {
    if (summary.is_object() && summary.contains(statistic)) {
      r.summaries.push_back(summaryOf(summary[statistic]));
    } else {
      // An empty entry keeps summaries[k] beside statistics[k].
      r.summaries.push_back(std::nullopt);
    }
  }
  readNullTable(nullTable, r);
  return r;
}

namespace {

// The files the run names: those in memory first, then the system's. A
// binding writes no file: its results come back in memory.
stats::StatsIo filesOf(const std::map<std::string, std::string>& files, std::string& nullTable,
                       std::string& languagesTable) {
  // The callbacks hold references to the map and to both strings, so these must live as long as
  // the returned io is used.
  stats::StatsIo io;
  io.read = [&files](const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& error) {
    const auto found = files.find(path);
    if (found == files.end()) {
      std::unique_ptr<readers::ByteSource> source = readers::openByteSource(path, error);
      return source && readers::readAllBytes(*source, maxBytes, bytes, error);
    }
    // The size limit applies to a file in memory just as readAllBytes is given it for one on disk.
    if (found->second.size() > maxBytes) {
      error = "larger than " + readers::mebibytes(maxBytes);
      return false;
    }
    bytes = found->second;
    return true;
  };
  io.open = [&files](const std::string& path, std::string& error) {
    const auto found = files.find(path);
    if (found == files.end()) return readers::openByteSource(path, error);
    return readers::memoryByteSource(found->second);
  };
  // False only for the name "-" and for an existing path that is not a regular file, such as a
  // pipe. A path that stat fails on answers true, and a name found in memory is true whatever it
  // is.
  io.reopenable = [&files](const std::string& path) {
    struct stat s {};
    return files.count(path) > 0 ||
           (path != "-" && (stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode)));
  };
  io.create = [&nullTable, &languagesTable](const std::string& path,
                           std::string& error) -> std::unique_ptr<stats::OutputSink> {
    if (path == kNullName) return std::make_unique<MemorySink>(nullTable);
    if (path == kLanguagesName) return std::make_unique<MemorySink>(languagesTable);
    error = "the bindings write no files";
    return nullptr;
  };
  return io;
}

}  // namespace

Outcome runInMemory(const Request& run, const std::function<bool()>& cancelled) {
  std::string nullTable, languagesTable;
  stats::StatsIo io = filesOf(run.files, nullTable, languagesTable);
  std::string document;
  io.out = [&document](std::string_view text) {
    document += text;
    return true;
  };
  std::string messages;
  io.err = [&messages](std::string_view text) { messages += text; };
  io.errIsTerminal = false;
  // Calling an empty std::function throws, so a caller that passes nullptr gets a poll that never
  // cancels.
  io.cancelled = cancelled ? cancelled : [] { return false; };

  std::vector<std::string> args = run.args;
  args.insert(args.end(), {"--format", "json", "--no-progress"});
  // The name must be the one that create compares with; any other would be refused as a file to
  // write.
  if (run.keepNull) args.insert(args.end(), {"--null", kNullName});
  if (run.keepLanguages) args.insert(args.end(), {"--languages", kLanguagesName});

  Outcome outcome;
  outcome.status = stats::runStats(args, io);
  std::size_t begin = 0;
  // Cuts the messages at newlines, dropping blank lines and keeping a last line that has no
  // newline: "a\n\nb" gives "a" and "b".
  while (begin < messages.size()) {
    std::size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    if (end > begin) outcome.messages.push_back(messages.substr(begin, end - begin));
    begin = end + 1;
  }
  // After a failure or a cancelled run the document may be empty or cut short, and parsing it
  // would throw. The result then keeps its defaults.
  if (outcome.status == cli::kExitOk) outcome.result = readResult(document, nullTable);
  return outcome;
}

}  // namespace treeagree::binding
