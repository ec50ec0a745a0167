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

double number(const nlohmann::json& j) { return j.is_number() ? j.get<double>() : kNaN; }
int64_t count(const nlohmann::json& j) { return j.is_number() ? j.get<int64_t>() : 0; }
std::string text(const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : ""; }

// The quantiles' keys are q2_5 and q97_5 (q2.5 and q97.5 in the first
// documents treeagree-stats wrote).
double either(const nlohmann::json& j, const char* key, const char* older) {
  return number(j.contains(key) ? j[key] : j.value(older, nlohmann::json()));
}

SummaryOf summaryOf(const nlohmann::json& j) {
  return {number(j.value("mean", nlohmann::json())), number(j.value("median", nlohmann::json())),
          either(j, "q2_5", "q2.5"), either(j, "q97_5", "q97.5")};
}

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

void readNullTable(const std::string& table, Result& result) {
  std::size_t line = table.find('\n');  // past the header
  while (line != std::string::npos && line + 1 < table.size()) {
    const std::size_t begin = line + 1;
    line = table.find('\n', begin);
    std::string_view row(table.data() + begin,
                         (line == std::string::npos ? table.size() : line) - begin);
    std::string_view cells[4];
    for (int c = 0; c < 4; ++c) {
      const std::size_t tab = c < 3 ? row.find('\t') : row.size();
      if (tab == std::string_view::npos) throw std::runtime_error("short row in the --null table");
      cells[c] = row.substr(0, tab);
      row.remove_prefix(c < 3 ? tab + 1 : tab);
    }
    result.nullTree.push_back(field<int64_t>(cells[0]));
    result.nullPermutation.push_back(field<int64_t>(cells[1]));
    // Each value is the shortest text of a float: read as the float, then
    // widened exactly, as the JSON document gives the observed values.
    result.nullGamma.push_back(field<float>(cells[2]));
    result.nullTau.push_back(field<float>(cells[3]));
  }
}

}  // namespace

Result readResult(const std::string& json, const std::string& nullTable) {
  const nlohmann::json j = nlohmann::json::parse(json);
  Result r;
  r.program = text(j.value("program", nlohmann::json()));
  r.version = text(j.value("version", nlohmann::json()));
  r.matrix = text(j.value("matrix", nlohmann::json()));
  r.tree = text(j.value("tree", nlohmann::json()));
  r.languages = count(j.value("languages", nlohmann::json()));
  r.pairs = count(j.value("pairs", nlohmann::json()));
  r.pairsOfPairs = count(j.value("pairs_of_pairs", nlohmann::json()));
  r.permutations = count(j.value("permutations", nlohmann::json()));
  if (j.contains("seed") && j["seed"].is_number()) r.seed = j["seed"].get<uint64_t>();
  r.alternative = text(j.value("alternative", nlohmann::json()));
  for (const nlohmann::json& t : j.value("trees", nlohmann::json::array())) {
    Row row;
    row.index = count(t.value("index", nlohmann::json()));
    row.name = text(t.value("name", nlohmann::json()));
    row.languages = t.contains("languages") ? count(t["languages"]) : r.languages;
    row.NPR = count(t.value("NPR", nlohmann::json()));
    row.NER = count(t.value("NER", nlohmann::json()));
    row.GAMMA = number(t.value("GAMMA", nlohmann::json()));
    row.TAU = number(t.value("TAU", nlohmann::json()));
    row.pGamma = number(t.value("p_GAMMA", nlohmann::json()));
    row.pTau = number(t.value("p_TAU", nlohmann::json()));
    r.rows.push_back(std::move(row));
  }
  if (j.contains("summary") && j["summary"].is_object()) {
    const nlohmann::json& s = j["summary"];
    if (s.contains("GAMMA")) r.gamma = summaryOf(s["GAMMA"]);
    if (s.contains("TAU")) r.tau = summaryOf(s["TAU"]);
  }
  readNullTable(nullTable, r);
  return r;
}

namespace {

// The files the run names: those in memory first, then the system's. A
// binding writes no file: its results come back in memory.
stats::StatsIo filesOf(const std::map<std::string, std::string>& files, std::string& nullTable) {
  stats::StatsIo io;
  io.read = [&files](const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& error) {
    const auto found = files.find(path);
    if (found == files.end()) {
      std::unique_ptr<readers::ByteSource> source = readers::openByteSource(path, error);
      return source && readers::readAllBytes(*source, maxBytes, bytes, error);
    }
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
  io.reopenable = [&files](const std::string& path) {
    struct stat s {};
    return files.count(path) > 0 ||
           (path != "-" && (stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode)));
  };
  io.create = [&nullTable](const std::string& path,
                           std::string& error) -> std::unique_ptr<stats::OutputSink> {
    if (path == kNullName) return std::make_unique<MemorySink>(nullTable);
    error = "the bindings write no files";
    return nullptr;
  };
  return io;
}

}  // namespace

Outcome runInMemory(const Request& run, const std::function<bool()>& cancelled) {
  std::string nullTable;
  stats::StatsIo io = filesOf(run.files, nullTable);
  std::string document;
  io.out = [&document](std::string_view text) {
    document += text;
    return true;
  };
  std::string messages;
  io.err = [&messages](std::string_view text) { messages += text; };
  io.errIsTerminal = false;
  io.cancelled = cancelled ? cancelled : [] { return false; };

  std::vector<std::string> args = run.args;
  args.insert(args.end(), {"--format", "json", "--no-progress"});
  if (run.keepNull) args.insert(args.end(), {"--null", kNullName});

  Outcome outcome;
  outcome.status = stats::runStats(args, io);
  std::size_t begin = 0;
  while (begin < messages.size()) {
    std::size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    if (end > begin) outcome.messages.push_back(messages.substr(begin, end - begin));
    begin = end + 1;
  }
  if (outcome.status == cli::kExitOk) outcome.result = readResult(document, nullTable);
  return outcome;
}

}  // namespace treeagree::binding
