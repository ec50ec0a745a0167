/*
 * Reads the distance matrix of a NEXUS file in one pass over its commands. nexusCommands() first
 * splits the whole text at its semicolons; readNexusDistances() then goes through the pieces in
 * order, keeping the current block, the names, the number of languages and the FORMAT as they
 * come. The first MATRIX command of a DISTANCES block is read with what was gathered before it,
 * and ends the reading. So DIMENSIONS, TAXLABELS and FORMAT count only when they stand ahead of
 * it.
 */
#include "readers/nexus_matrix.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "readers/nexus.h"

namespace treeagree::readers {
namespace {

using matrix_fields::isBlank;
using matrix_fields::isUnsignedInteger;
using matrix_fields::Limit;
using matrix_fields::tooManyLanguages;

// As a range for tokenize() this is [begin, end): the ';' is not part of it. A ';' standing alone
// gives begin == end, a command without words.
struct NexusCommand {
  std::size_t begin;  // the first byte of the command
  std::size_t end;    // its ';'
};

// The commands of a NEXUS file (after "#NEXUS"), each up to its ';' outside
// quotes and comments.
std::vector<NexusCommand> nexusCommands(std::string_view text, std::size_t p) {
  std::vector<NexusCommand> commands;
  for (;;) {
    while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
    // Comments between commands are skipped here, so that `begin`, and an error reported there,
    // falls on the command itself.
    if (p < text.size() && text[p] == '[') {
      std::optional<std::size_t> close = nexus::commentEnd(text, p);
      if (!close) throw InputError{p, "a comment '[' is not closed by ']'"};
      p = *close;
      continue;
    }
    if (p == text.size()) return commands;
    const std::size_t begin = p;
    bool quote = false;
    for (;; ++p) {
      // An unclosed quote ends here too, since every ';' after it counts as quoted; the error
      // names the start of the command.
      if (p == text.size()) throw InputError{begin, "the file ends inside a command that has no ';'"};
      const char c = text[p];
      if (quote) {
        // A doubled quote needs no case of its own: the first closes the word and the second opens
        // it again with nothing between, so a ';' later in the name is still quoted.
        if (c == '\'') quote = false;
      } else if (c == '\'') {
        quote = true;
      } else if (c == '[') {
        std::optional<std::size_t> close = nexus::commentEnd(text, p);
        if (!close) throw InputError{p, "a comment '[' is not closed by ']'"};
        // One short of the place after ']', because the loop's ++p takes the last step.
        p = *close - 1;
      } else if (c == ';') {
        break;
      }
    }
    commands.push_back({begin, p});
    ++p;
  }
}

// The value of NAME=VALUE among the tokens of a command, in lower case.
std::optional<std::string> nexusSetting(const nexus::Tokens& tokens,
                                        std::string_view name, std::size_t* offset = nullptr) {
  // NAME, '=' and VALUE are three tokens, so "NTAX=4" and "NTAX = 4" read alike. The first match
  // counts, and without one *offset keeps what the caller put there.
  for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
    if (nexus::lower(tokens.text(k)) == name && tokens.text(k + 1) == "=") {
      if (offset != nullptr) *offset = tokens[k + 2].offset;
      return nexus::lower(tokens.text(k + 2));
    }
  }
  return std::nullopt;
}

// Whole words are compared, so NOLABELS does not count as LABELS; quoted words are passed over.
bool nexusFlag(const nexus::Tokens& tokens, std::string_view name) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!tokens[k].quoted && nexus::lower(tokens.text(k)) == name) return true;
  }
  return false;
}

}  // namespace

Matrix readNexusDistances(std::string_view text, const Limit& limit) {
  std::size_t after = 0;
  if (!nexus::startsNexus(text, &after)) {
    throw InputError{0, "the file does not begin with '#NEXUS', as a NEXUS file does"};
  }
  std::string block;
  std::vector<std::string> taxa;
  std::vector<std::size_t> taxaOffsets;
  std::optional<std::size_t> ntax;
  std::size_t ntaxOffset = 0;
  // These values hold when FORMAT is absent or does not name them. They are set once for the file
  // and not again at a BEGIN.
  enum class Triangle { kLower, kUpper, kBoth } triangle = Triangle::kLower;
  bool diagonal = true;
  bool labels = true;
  std::string missing = "?";
  bool sawDistances = false;
  // The whole file is split before the first command is looked at, so an unclosed comment or a
  // missing ';' is an error even after the matrix.
  for (const NexusCommand& c : nexusCommands(text, after)) {
    // The keyword (and a block's name) first: commands of other blocks and
    // the MATRIX command, whose values are read as words of their own below,
    // make no tokens of the rest.
    nexus::Tokens words = nexus::tokenize(text, c.begin, c.end, false, 2);
    if (words.empty()) continue;
    const std::string word = nexus::lower(words.text(0));
    if (word == "begin") {
      block = words.size() > 1 ? nexus::lower(words.text(1)) : "";
      if (block == "distances") sawDistances = true;
      continue;
    }
    if (word == "end" || word == "endblock") {
      block.clear();
      continue;
    }
    // The names and NTAX of a TAXA block stay in force in the DISTANCES block that follows it.
    if (block != "taxa" && block != "distances") continue;
    if (word != "matrix") {
      // One token more than allowed is asked for: getting it shows that the command is too long,
      // without reading the rest.
      words = nexus::tokenize(text, c.begin, c.end, false, nexus::kMaxCommandWords + 1);
      if (words.size() > nexus::kMaxCommandWords) {
        throw InputError{words.back().offset,
                         quoted(words.text(0)) + " holds more than " +
                             std::to_string(nexus::kMaxCommandWords) +
                             " words, more than a command may have here"};
      }
    }
    if (word == "dimensions") {
      // An error points at the command's keyword unless nexusSetting() finds a value to point at.
      std::size_t offset = words[0].offset;
      std::optional<std::string> n = nexusSetting(words, "ntax", &offset);
      if (!n) n = nexusSetting(words, "newtaxa", &offset);
      // DIMENSIONS may set something else, such as NCHAR alone; that says nothing of the
      // languages.
      if (!n) continue;
      if (!isUnsignedInteger(*n)) {
        throw InputError{offset, "NTAX=" + quoted(*n) + " is not a number of languages"};
      }
      // Leading zeros go before the digits are counted: 007 becomes 7. For 000 nothing but zeros
      // is found, min() gives the full size, and the empty rest means zero.
      const std::string digits = n->substr(std::min(n->find_first_not_of('0'), n->size()));
      if (digits.empty()) throw InputError{offset, "NTAX=0: the matrix has no languages"};
      // Any number of 18 digits fits in 64 bits, so the length test, which comes first, keeps
      // stoull from throwing on a longer one.
      if (digits.size() > 18 || std::stoull(digits) > limit.languages) {
        throw tooManyLanguages(offset, digits, limit);
      }
      ntax = std::stoull(digits);
      ntaxOffset = offset;
    } else if (word == "taxlabels") {
      // A later TAXLABELS replaces an earlier one whole, so the block's own names win over those
      // of TAXA. The two lists stay in step, one offset for each name.
      taxa.clear();
      taxaOffsets.clear();
      for (std::size_t k = 1; k < words.size(); ++k) {
        taxa.push_back(words.text(k));
        taxaOffsets.push_back(words[k].offset);
      }
    } else if (block == "distances" && word == "format") {
      if (std::optional<std::string> t = nexusSetting(words, "triangle")) {
        if (*t == "lower") {
          triangle = Triangle::kLower;
        } else if (*t == "upper") {
          triangle = Triangle::kUpper;
        } else if (*t == "both") {
          triangle = Triangle::kBoth;
        } else {
          throw InputError{words[0].offset, "TRIANGLE=" + quoted(*t) + " is not LOWER, UPPER or BOTH"};
        }
      }
      // The plain word is tested after its negation, so it wins if a FORMAT holds both; with
      // neither, the value stays as it was.
      if (nexusFlag(words, "nodiagonal")) diagonal = false;
      if (nexusFlag(words, "diagonal")) diagonal = true;
      if (nexusFlag(words, "nolabels")) labels = false;
      if (nexusFlag(words, "labels")) labels = true;
      // nexusSetting() gives the value in lower case, and cells are lowered before they are
      // compared with it: MISSING=N matches n and N.
      if (std::optional<std::string> m = nexusSetting(words, "missing")) missing = *m;
    } else if (block == "distances" && word == "matrix") {
      // The values are whitespace-separated words; the '-' of 1.5e-3 is part
      // of its number, not NEXUS punctuation. They are read twice, one at a
      // time: counted first, so that an NTAX the matrix does not bear out
      // costs nothing, then made into cells.
      const std::size_t from = words[0].offset + words.raw(0).size();
      std::size_t count = 0;
      nexus::Token cell;
      for (nexus::TokenReader counter(text, from, c.end, true); counter.next(cell);) ++count;
      // NTAX goes before the number of names; the names are counted only when no NTAX was read.
      const std::size_t n = ntax ? *ntax : taxa.size();
      if (n == 0) {
        throw InputError{words[0].offset,
                         "the DISTANCES block gives no number of languages (DIMENSIONS NTAX=n) "
                         "and no TAXLABELS"};
      }
      // This also keeps taxa[i] and taxaOffsets[i] within range in the rows below.
      if (!labels && taxa.size() != n) {
        throw InputError{words[0].offset, "a matrix without labels needs the " + std::to_string(n) +
                                              " names of TAXLABELS"};
      }
      // The count of words is known from the format: checked before any
      // cell is made, and the rows below cannot run out of words.
      const std::size_t triangleCells = diagonal ? n * (n + 1) / 2 : n * (n - 1) / 2;
      // For 4 languages with labels, a triangle with its diagonal needs 4 + 10 = 14 words and one
      // without 4 + 6 = 10. BOTH needs 4 + 16 = 20, whatever DIAGONAL says.
      const std::size_t need =
          (labels ? n : 0) + (triangle == Triangle::kBoth ? n * n : triangleCells);
      // Only too few words are refused here; a word too many is found after the last row, where
      // its own place can be named.
      if (count < need) {
        throw InputError{c.end, "the matrix holds " + std::to_string(count) +
                                    " words, but " + std::to_string(n) +
                                    " languages in this FORMAT need " + std::to_string(need) +
                                    "; is the FORMAT of the block right (TRIANGLE, DIAGONAL, "
                                    "LABELS)?"};
      }
      Matrix m;
      nexus::TokenReader cells(text, from, c.end, true);
      for (std::size_t i = 0; i < n; ++i) {
        if (labels) {
          // The result of next() can be ignored: the same range was counted in the same mode, and
          // it holds enough words.
          cells.next(cell);
          m.languages.push_back({cells.text(cell), cell.offset});
        } else {
          m.languages.push_back({taxa[i], taxaOffsets[i]});
        }
        std::size_t first = 0;
        std::size_t last = n;  // the columns of row i, [first, last)
        // With n = 3 and no diagonal, the lower rows take the columns [0,0), [0,1) and [0,2), the
        // upper ones [1,3), [2,3) and [3,3): three cells either way, as counted above. BOTH leaves
        // the full row [0,3).
        if (triangle == Triangle::kLower) last = diagonal ? i + 1 : i;
        if (triangle == Triangle::kUpper) first = diagonal ? i : i + 1;
        for (std::size_t j = first; j < last; ++j) {
          cells.next(cell);
          const std::string_view raw = cells.raw(cell);
          // A missing value has used up its word, so the columns after it stay in line; set() is
          // not called for its cell.
          if (nexus::lower(raw) == missing) continue;
          // Parsed only to see that it is a number; set() below is given the text as written, with
          // its place.
          std::optional<Decimal> value = parseDecimal(raw);
          if (!value) {
            throw InputError{cell.offset, quoted(raw) + " is not a number" +
                                              (labels ? "; is the FORMAT of the block right "
                                                        "(TRIANGLE, DIAGONAL, LABELS)?"
                                                      : "")};
          }
          m.set(i, j, raw, cell.offset);
        }
      }
      if (cells.next(cell)) {
        throw InputError{cell.offset, "text after the last of the " + std::to_string(n) +
                                          " rows of the matrix; is the FORMAT of the block "
                                          "right (TRIANGLE, DIAGONAL, LABELS)?"};
      }
      // An NTAX was held to the limit where it was read; this catches a number of languages that
      // came from TAXLABELS.
      if (n > limit.languages) throw tooManyLanguages(ntaxOffset, std::to_string(n), limit);
      return m;
    }
  }
  // Reached when no MATRIX command stood in a DISTANCES block; sawDistances tells an incomplete
  // block from one that is absent.
  throw InputError{0, sawDistances ? "the DISTANCES block has no MATRIX"
                                   : "the NEXUS file has no DISTANCES block to read a matrix from"};
}


}  // namespace treeagree::readers
