#include "stream.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "readers/decimal.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "readers/matrix_checks.h"
#include "stream_layout.h"

namespace treeagree::prep {
namespace {

// What the command takes from the shared readers.
using readers::branchLengthText;
using readers::Diagnostics;
using readers::fieldText;
using readers::FieldText;
using readers::forEachPairDistance;
using readers::Language;
using readers::lineOf;
using readers::Matrix;
using readers::MatrixEntry;
using readers::MissingLengths;
using readers::parseDecimal;
using readers::plural;
using readers::quoted;
using readers::refuseMissingPairs;
using readers::refuseRepeatedLanguages;
using readers::refuseUnmatchedLeaves;
using readers::refuseUnreadableLengths;
using readers::singleValue;
using readers::SourceText;
using readers::Tree;
using readers::warnMissingLengths;

// The UTF-8 character that a cut before byte `cut` splits, or "" when the
// cut falls between characters (or the bytes are not UTF-8 there).
std::string splitCharacter(const std::string& s, std::size_t cut) {
  auto continuation = [&s](std::size_t k) {
    return (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  if (cut >= s.size() || !continuation(cut)) return "";
  std::size_t lead = cut;
  while (lead > 0 && cut - lead < 3 && continuation(lead - 1)) --lead;
  if (lead == 0) return "";
  --lead;
  const unsigned char b = static_cast<unsigned char>(s[lead]);
  const std::size_t length = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || lead + length <= cut) return "";
  return s.substr(lead, length);
}

class StreamWriter {
 public:
  StreamWriter(const SourceText& matrixSource, const Matrix& matrix, const SourceText& treeSource,
               const Tree& tree, Diagnostics& diagnostics, const StreamOptions& options)
      : matrixSource_(matrixSource),
        matrix_(matrix),
        treeSource_(treeSource),
        tree_(tree),
        diagnostics_(diagnostics),
        options_(options) {}

  const std::vector<std::string>& listNames() const { return listNames_; }

  std::optional<std::string> write() {
    if (matrix_.languages.size() > kMaxLanguages) {
      diagnostics_.error(matrixSource_, matrix_.languages[kMaxLanguages].offset,
                         "the matrix has " + std::to_string(matrix_.languages.size()) +
                             " languages; treeagree holds at most " +
                             std::to_string(kMaxLanguages));
      return std::nullopt;
    }
    if (options_.labels == Labels::kAuto) {
      autoLabels();
    } else {
      checkNames();
    }
    formatMatrix();
    matchLeaves();
    checkShape();
    checkLengths();
    if (diagnostics_.hasErrors()) return std::nullopt;
    std::string tree = treeText();
    // Within the other limits (100 leaves of 10 bytes, 100 internal nodes,
    // lengths of at most 38 + 1 + 45 characters) the tree stays below 20000
    // characters; the table's own limit is guarded all the same.
    if (tree.size() > kMaxTreeLength) {
      diagnostics_.error(treeSource_, tree_.offset(0),
                         "in the notation treeagree reads, the tree takes " +
                             std::to_string(tree.size()) + " characters; treeagree holds at most " +
                             std::to_string(kMaxTreeLength) + " (" + std::to_string(kMaxTreeLines) +
                             " lines of " + std::to_string(kTreeLineLength) + ")");
      return std::nullopt;
    }
    return stream(tree);
  }

 private:
  // A byte that no list name can hold: a control byte, which a
  // fixed-column record cannot carry, or one that ends a leaf name or the
  // tree in the notation treeagree reads.
  static bool unwritableByte(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == ':' || c == ';';
  }

  // A byte that the tree notation takes for structure at the start of a leaf.
  static bool structuralFirst(char c) { return c == '(' || c == ',' || c == ')'; }

  // Whether a list name can stand in the list and, padded to 10 bytes, as
  // a leaf of the tree notation treeagree reads.
  static bool writable(const std::string& name) {
    return std::none_of(name.begin(), name.end(), unwritableByte) &&
           (name.empty() || !structuralFirst(name[0]));
  }

  // Labels of the tool's own: the name cut to 10 bytes where that is
  // writable and unique, else that cut (bytes the notation cannot carry
  // made '_', no UTF-8 character split) shortened to make room for a
  // number that sets it apart. Names are only ever used to join leaves to
  // rows, so any unique label serves.
  void autoLabels() {
    std::map<std::string, std::size_t> taken;  // padded to 10 bytes
    const std::size_t n = matrix_.languages.size();
    listNames_.assign(n, "");
    std::vector<bool> clean(n, false);
    refuseRepeatedLanguages(matrixSource_, matrix_, diagnostics_);
    // Names that fit as they are keep them; the others take what is left.
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = matrix_.languages[i].name;
      if (name.size() <= kNameBytes && writable(name) && taken.emplace(padded(name), i).second) {
        listNames_[i] = name;
        clean[i] = true;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (clean[i]) continue;
      std::string base = matrix_.languages[i].name;
      std::replace_if(base.begin(), base.end(), unwritableByte, '_');
      if (!base.empty() && structuralFirst(base[0])) base[0] = '_';
      for (std::size_t number = 1;; ++number) {
        const std::string suffix = number == 1 ? "" : std::to_string(number);
        std::size_t room = kNameBytes - suffix.size();
        while (room > 0 && room < base.size() && !splitCharacter(base, room).empty()) --room;
        std::string label = base.substr(0, std::min(room, base.size())) + suffix;
        if (taken.emplace(padded(label), i).second) {
          listNames_[i] = label;
          break;
        }
      }
    }
  }

  static std::string padded(const std::string& name) {
    return name + std::string(kNameBytes - std::min(kNameBytes, name.size()), ' ');
  }

  // The language list: each name as treeagree will hold it, at most 10
  // bytes, and such that the tree can name it.
  void checkNames() {
    std::vector<bool> refused(matrix_.languages.size(), false);
    for (std::size_t i = 0; i < matrix_.languages.size(); ++i) {
      const Language& language = matrix_.languages[i];
      const std::string& name = language.name;
      std::string listName = name.substr(0, kNameBytes);
      listNames_.push_back(listName);
      for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          nameError(language,
                    "holds a control character, which a fixed-column record cannot carry");
          break;
        }
      }
      if (name.size() > kNameBytes) {
        if (std::string split = splitCharacter(name, kNameBytes); !split.empty()) {
          nameError(language, "is longer than treeagree's " + std::to_string(kNameBytes) +
                                  " bytes, and a cut there splits the UTF-8 character " +
                                  quoted(split));
          refused[i] = true;
          continue;
        }
        diagnostics_.warning(matrixSource_, language.offset,
                             "the name " + quoted(name) + " is longer than treeagree's " +
                                 std::to_string(kNameBytes) + " bytes; it is written as " +
                                 quoted(listName));
      }
      if (listName.find(':') != std::string::npos) {
        nameError(language,
                  "holds ':', which ends a leaf name in the tree notation treeagree reads");
      } else if (listName.find(';') != std::string::npos) {
        nameError(language, "holds ';', which ends the tree in the notation treeagree reads");
      } else if (!listName.empty() && structuralFirst(listName[0])) {
        nameError(language, std::string("begins with '") + listName[0] +
                                "', which the tree notation treeagree reads takes for structure");
      }
    }
    const std::vector<bool> repeated =
        refuseRepeatedLanguages(matrixSource_, matrix_, diagnostics_, refused);
    std::map<std::string, std::vector<std::size_t>> byListName;  // padded to 10 bytes
    for (std::size_t i = 0; i < matrix_.languages.size(); ++i) {
      if (!refused[i] && !repeated[i]) byListName[padded(listNames_[i])].push_back(i);
    }
    // One error for each group of names that the cut makes alike, at its
    // second name: a list of 15 names that all begin alike is one fault.
    for (const auto& [cut, group] : byListName) {
      if (group.size() < 2) continue;
      const Language& first = matrix_.languages[group[0]];
      const Language& second = matrix_.languages[group[1]];
      std::string names = quoted(first.name) + " (" + lineOf(matrixSource_, first.offset) +
                          ") and " + quoted(second.name);
      if (group.size() > 2) {
        names = std::to_string(group.size()) + " names " + quoted(first.name) + " (" +
                lineOf(matrixSource_, first.offset) + "), " + quoted(second.name) + " and " +
                plural(group.size() - 2, "other", "others") + " are all ";
      } else {
        names = "the names " + names + " are both ";
      }
      diagnostics_.error(matrixSource_, second.offset,
                         (group.size() > 2 ? "the " : "") + names + quoted(listNames_[group[0]]) +
                             " in treeagree's " + std::to_string(kNameBytes) +
                             "-byte names; --labels auto writes labels of its own instead");
    }
  }

  void nameError(const Language& language, const std::string& what) {
    diagnostics_.error(matrixSource_, language.offset,
                       "the name " + quoted(language.name) + " " + what +
                           "; --labels auto writes labels of its own instead");
  }

  // The lower triangle in 7-column fields; a missing cell takes its mirror.
  void formatMatrix() {
    fields_.assign(matrix_.languages.size(), {});
    refuseMissingPairs(matrixSource_, matrix_, diagnostics_);
    std::size_t rounded = 0;
    std::size_t firstRoundedOffset = 0;
    std::string firstRoundedWritten;
    std::string firstRoundedText;
    forEachPairDistance(
        matrixSource_, matrix_, diagnostics_,
        [&](std::size_t i, std::size_t, const MatrixEntry& entry, float value) {
          // The field holds what treeagree reads in its place.
          FieldText field = fieldText(entry.value, kFieldWidth);
          const std::optional<float> written = singleValue(*parseDecimal(field.text));
          if (!written) return false;
          if (value != *written && rounded++ == 0) {
            firstRoundedOffset = entry.offset;
            firstRoundedWritten = entry.text;
            firstRoundedText = field.text;
          }
          fields_[i].push_back(std::string(kFieldWidth - field.text.size(), ' ') + field.text);
          return true;
        });
    if (rounded > 0) {
      diagnostics_.warning(matrixSource_, firstRoundedOffset,
                           plural(rounded, "distance does", "distances do") +
                               " not fit treeagree's " + std::to_string(kFieldWidth) +
                               "-column fields and " + (rounded == 1 ? "is" : "are") +
                               " rounded; the first, " + quoted(firstRoundedWritten) +
                               ", is written as " + quoted(firstRoundedText));
    }
  }

  // Each leaf to its language, each language one leaf.
  void matchLeaves() {
    const readers::NodeLanguages languageOf =
        refuseUnmatchedLeaves(matrixSource_, matrix_, treeSource_, tree_, diagnostics_);
    languageOf_.assign(tree_.size(), 0);
    for (std::size_t k = 0; k < tree_.size(); ++k) {
      if (languageOf[k]) languageOf_[k] = *languageOf[k];
    }
  }

  // treeagree numbers at most 100 internal nodes and keeps at most 100
  // nodes open at a time.
  void checkShape() {
    std::size_t internal = 0;
    std::size_t deepest = 0;
    std::optional<std::size_t> tooDeep;
    std::optional<std::size_t> tooMany;
    const std::vector<std::uint32_t> depth = tree_.depths();
    for (std::size_t k = 0; k < tree_.size(); ++k) {
      if (tree_.isLeaf(k)) continue;
      if (++internal == kMaxInternalNodes + 1) tooMany = k;
      deepest = std::max<std::size_t>(deepest, depth[k] + 1);
      if (depth[k] + 1 > kMaxDepth && !tooDeep) tooDeep = k;
    }
    if (tooMany) {
      diagnostics_.error(treeSource_, tree_.offset(*tooMany),
                         "the tree has " + std::to_string(internal) +
                             " internal nodes; treeagree holds at most " +
                             std::to_string(kMaxInternalNodes));
    }
    if (tooDeep) {
      diagnostics_.error(treeSource_, tree_.offset(*tooDeep),
                         "the tree nests " + std::to_string(deepest) +
                             " levels deep; treeagree holds at most " + std::to_string(kMaxDepth));
    }
  }

  // treeagree reads a length as unsigned digits with one point, in single
  // precision. A tree without any length gives every pair the distance 0:
  // every pair of pairs ties and GAMMA means nothing.
  void checkLengths() {
    const MissingLengths missing = refuseUnreadableLengths(treeSource_, tree_, diagnostics_);
    if (!diagnostics_.hasErrors()) warnMissingLengths(treeSource_, missing, diagnostics_);
  }

  // The strict notation: every leaf as its list name padded to 10 bytes,
  // so that treeagree's prefix lookup can only find that language; every
  // length after a ":" as plain digits; nothing else.
  std::string treeText() const {
    std::string out;
    auto length = [this, &out](std::size_t k) {
      out += ':';
      const std::optional<readers::Decimal> value = tree_.lengthValue(k);
      out += value ? branchLengthText(*value) : "0";
    };
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 1}};  // node, next child
    while (!stack.empty()) {
      auto& [k, next] = stack.back();
      if (tree_.isLeaf(k)) {
        out += padded(listNames_[languageOf_[k]]);
        length(k);
        stack.pop_back();
      } else if (next < tree_.subtreeEnd(k)) {
        out += next == k + 1 ? '(' : ',';
        const std::size_t child = next;
        next = tree_.subtreeEnd(child);
        stack.emplace_back(child, child + 1);
        continue;
      } else {
        out += ')';
        // The root's own length is written only when the file gives one:
        // treeagree counts it for a language missing from the tree.
        if (k != 0 || tree_.hasLength(k)) length(k);
        stack.pop_back();
      }
    }
    return out + ';';
  }

  std::string stream(const std::string& tree) const {
    const std::size_t n = matrix_.languages.size();
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string number = std::to_string(i + 1);
      out.append(5 - number.size(), ' ');
      out += number;
      out += "   ";
      out += listNames_[i];
      out += '\n';
    }
    // A full list of 100 ends by itself; a shorter one ends at number 0.
    if (n < kMaxLanguages) out += "    0\n";
    out += "\n\n\n";
    for (std::size_t i = 1; i < n; ++i) {
      out += std::string(kFieldWidth, ' ');
      for (const std::string& field : fields_[i]) out += field;
      out += "\n";
    }
    out += "\n";
    // Lines of exactly 1024 characters: a shorter line would be filled
    // with blanks, and the blanks would begin a leaf name.
    for (std::size_t k = 0; k < tree.size(); k += kTreeLineLength) {
      out += tree.substr(k, kTreeLineLength) + "\n";
    }
    return out;
  }

  const SourceText& matrixSource_;
  const Matrix& matrix_;
  const SourceText& treeSource_;
  const Tree& tree_;
  Diagnostics& diagnostics_;
  const StreamOptions& options_;
  std::vector<std::string> listNames_;
  std::vector<std::vector<std::string>> fields_;
  std::vector<std::size_t> languageOf_;  // per leaf node
};

}  // namespace

std::optional<std::string> writeStream(const SourceText& matrixSource, const Matrix& matrix,
                                       const SourceText& treeSource, const Tree& tree,
                                       Diagnostics& diagnostics, const StreamOptions& options,
                                       std::vector<LegendEntry>* legend) {
  StreamWriter writer(matrixSource, matrix, treeSource, tree, diagnostics, options);
  std::optional<std::string> stream = writer.write();
  if (legend != nullptr && stream) {
    legend->clear();
    for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
      legend->emplace_back(writer.listNames()[i], matrix.languages[i].name);
    }
  }
  return stream;
}

}  // namespace treeagree::prep
