/*
 * Recognises the format of a distance matrix, has the matching reader fill a Matrix, and adds
 * hints to the errors that come back. The Matrix keeps one record per pair of languages, in the
 * row of the larger index, with flags in the code for which of the two cells were given. A cell
 * above the diagonal waits in apart_ until its mirror arrives or finish() moves it into its pair's
 * row; one written otherwise than its mirror is kept in uppers_. Lookups go through these stores
 * in turn until dropCells() ends them.
 */
#include "readers/matrix.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "readers/csv_matrix.h"
#include "readers/encoding.h"
#include "readers/matrix_fields.h"
#include "readers/mega_matrix.h"
#include "readers/nexus.h"
#include "readers/nexus_matrix.h"
#include "readers/pair_list.h"
#include "readers/phylip_matrix.h"

namespace treeagree::readers {

using matrix_fields::isBlank;
using matrix_fields::isUnsignedInteger;
using matrix_fields::Limit;

const char* matrixFormatName(MatrixFormat format) {
  switch (format) {
    case MatrixFormat::kPhylip:
      return "phylip";
    case MatrixFormat::kCsv:
      return "csv";
    case MatrixFormat::kNexus:
      return "nexus";
    case MatrixFormat::kMega:
      return "mega";
    case MatrixFormat::kLong:
      return "long";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// Compares with matrixFormatName, so the spellings stand in one place; a new format must join the
// list here to be found by name.
std::optional<MatrixFormat> matrixFormatNamed(std::string_view name) {
  for (MatrixFormat f : {MatrixFormat::kPhylip, MatrixFormat::kCsv, MatrixFormat::kNexus,
                         MatrixFormat::kMega, MatrixFormat::kLong}) {
    if (name == matrixFormatName(f)) return f;
  }
  return std::nullopt;
}

MatrixFormat detectMatrixFormat(std::string_view text) {
  // The formats that can be told by their own marks are tried first, as the test of the first word
  // below would take any of them for PHYLIP or CSV.
  if (nexus::startsNexus(text)) return MatrixFormat::kNexus;
  if (startsMega(text)) return MatrixFormat::kMega;
  if (looksLikePairList(text)) return MatrixFormat::kLong;
  std::size_t p = 0;
  while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
  std::size_t e = p;
  while (e < text.size() && !isBlank(text[e]) && text[e] != '\n') ++e;
  // A PHYLIP file opens with its number of languages: "3\nA 0 1 2" has the first word "3", while
  // ",A,B" is no number and goes to CSV.
  return isUnsignedInteger(text.substr(p, e - p)) ? MatrixFormat::kPhylip : MatrixFormat::kCsv;
}

Matrix readMatrix(const SourceText& source, MatrixFormat format, std::size_t maxLanguages,
                  std::string_view holder, std::string_view advice) {
  const Limit limit{maxLanguages, holder, advice};
  // kNexus leaves the switch for the return after it, so that each path through the lambda returns
  // a matrix.
  Matrix m = [&] {
    switch (format) {
      case MatrixFormat::kPhylip:
        return readPhylip(source.text(), limit);
      case MatrixFormat::kCsv:
        return readCsv(source.text(), limit);
      case MatrixFormat::kMega:
        return readMegaDistances(source.text(), limit);
      case MatrixFormat::kLong:
        return readPairList(source.text(), limit);
      case MatrixFormat::kNexus:
        break;
    }
    return readNexusDistances(source.text(), limit);
  }();
  // The readers may leave cells waiting in apart_; from here on each pair lies in pairs_, at the
  // row of its larger index.
  m.finish();
  return m;
}

bool looksLikeTree(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
  if (p < text.size() && text[p] == '(') return true;
  if (!nexus::startsNexus(text)) return false;
  // Only the first 1 MiB is copied and lowered, which bounds the cost on a large file; a block
  // that begins later is not seen.
  std::string lower(text.substr(0, std::min<std::size_t>(text.size(), 1 << 20)));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("begin trees") != std::string::npos &&
         lower.find("begin distances") == std::string::npos;
}

Matrix readMatrixFile(const SourceText& source, std::optional<MatrixFormat> format,
                      std::size_t maxLanguages, std::string_view holder,
                      std::string_view formatOption, std::string_view advice) {
  const std::string_view text = source.text();
  // A format named by the caller skips this test, and the text then goes straight to that reader.
  if (!format && looksLikeTree(text)) {
    throw InputError{0,
                     "the matrix file holds a tree, not a distance matrix: were the two files "
                     "swapped? (--matrix takes the distances, --tree the tree)"};
  }
  const MatrixFormat used = format.value_or(detectMatrixFormat(text));
  try {
    return readMatrix(source, used, maxLanguages, holder, advice);
  } catch (const matrix_fields::TooManyLanguages&) {
    // Passed on unchanged: notes on format and encoding would not explain a matrix with too many
    // languages.
    throw;
  } catch (InputError& e) {
    // CSV is what a file is read as when nothing marks it as another
    // format, so a layout not known here ends up as a CSV error that
    // names a symptom, not the cause.
    if (!format && used == MatrixFormat::kCsv) {
      e.message += " (the file was read as CSV, for want of a sign of another format; the "
                   "formats read are phylip, csv (also blank-separated, as R's write.table "
                   "writes), nexus, mega and long (a list of 'from to distance' lines): name "
                   "one with " +
                   std::string(formatOption) + " FORMAT)";
    }
    // Bytes that are not UTF-8 show in messages as replacement characters;
    // the note names the likely encoding and the conversion.
    const std::size_t at = firstNonUtf8(text);
    // A NUL byte is valid UTF-8 yet typical of UTF-16 text, so it is looked for separately; when
    // it is the only sign, the position given is the start of the file.
    if (at != std::string_view::npos || text.find('\0') != std::string_view::npos) {
      const SourceText::Position p = source.position(at == std::string_view::npos ? 0 : at);
      e.message += "; " + notUtf8Note(text, "line " + std::to_string(p.line) + ", column " +
                                                std::to_string(p.column));
    }
    throw;
  }
}

// ---------------------------------------------------------------- cells

std::size_t Matrix::Cells::find(std::size_t j) const {
  // Without `columns` the row is a run, cell k standing in column first + k. With first 2, five
  // cells and head 1, column 2 gives 1 (cells before head are taken), column 4 gives 2, and column
  // 9 gives 5, the end.
  if (columns.empty()) {
    if (j < first + head) return head;
    return std::min(size(), j - first);
  }
  // Gives the first cell from head on whose column is at least j, so the caller must still compare
  // the column. The cap at UINT32_MAX keeps a larger j from wrapping to a small column.
  return static_cast<std::size_t>(
      std::lower_bound(columns.begin() + static_cast<std::ptrdiff_t>(head), columns.end(),
                       static_cast<uint32_t>(std::min<std::size_t>(j, UINT32_MAX))) -
      columns.begin());
}

void Matrix::Cells::insert(std::size_t k, uint32_t column, uint64_t code, uint32_t offset) {
  // The position k must come from find() or be the end, as the columns have to stay in rising
  // order for the binary search. A run that grows by its next column needs no `columns` at all.
  if (columns.empty()) {
    if (size() == 0) first = column;
    if (k == size() && column == first + size()) {
      codes.push_back(code);
      offsets.push_back(offset);
      return;
    }
    // A gap or a cell out of order: the columns are written out from here.
    columns.resize(size());
    // With cells in columns 0, 1 and 2, adding column 5 writes out 0, 1, 2 here, and the 5 follows
    // below.
    std::iota(columns.begin(), columns.end(), first);
  }
  const auto at = static_cast<std::ptrdiff_t>(k);
  columns.insert(columns.begin() + at, column);
  codes.insert(codes.begin() + at, code);
  offsets.insert(offsets.begin() + at, offset);
}

void Matrix::Cells::shrink() {
  columns.shrink_to_fit();
  codes.shrink_to_fit();
  offsets.shrink_to_fit();
}

void Matrix::Cells::dropFront() {
  // Moving head is all that most calls do. In a row of 1000 cells the front is erased at head 500,
  // leaving 500, then 250, then 125; there the floor of 64 applies and leaves 61, which go
  // together once all are taken.
  ++head;
  // Taken cells go once they are half the row: each cell is moved at most
  // about once, and a row held apart shrinks as its mirrors are read.
  if (head < 64 && head < size()) return;
  if (head * 2 < size()) return;
  const auto taken = static_cast<std::ptrdiff_t>(head);
  if (columns.empty()) {
    // The run now starts at a later column; without this the remaining cells would change their
    // columns.
    first += static_cast<uint32_t>(head);
  } else {
    columns.erase(columns.begin(), columns.begin() + taken);
  }
  codes.erase(codes.begin(), codes.begin() + taken);
  offsets.erase(offsets.begin(), offsets.begin() + taken);
  shrink();
  head = 0;
}

namespace {

// Whether two codes stand for the same text: a text has one code that holds
// it, or none, so codes into the store are compared by their texts.
bool sameText(const CellTexts& texts, uint64_t a, uint64_t b) {
  // The flags for the lower and upper cell are masked out, since they say nothing about the text.
  a &= CellTexts::kCodeBits;
  b &= CellTexts::kCodeBits;
  if (a == b) return true;
  // Marks a code that holds its text in itself. Such codes differ whenever their texts do, so only
  // two codes into the store need their texts fetched. The bit must agree with the one CellTexts
  // uses.
  constexpr uint64_t kHolds = uint64_t{1} << 61;
  if ((a & kHolds) != 0 || (b & kHolds) != 0) return false;
  return texts.text(a) == texts.text(b);
}

template <class T>
void release(std::vector<T>& v) {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<T>().swap(v);
}

}  // namespace

// Takes the larger index first, as the keys are made from the pair's row and column. uppers_ must
// be sorted by key, and the pointer holds only until uppers_ next changes. Null means that no
// differing upper cell is recorded.
const Matrix::Upper* Matrix::upperOf(std::size_t i, std::size_t j) const {
  auto at = std::lower_bound(uppers_.begin(), uppers_.end(), key(i, j),
                             [](const Upper& u, uint64_t k) { return u.key < k; });
  return at != uppers_.end() && at->key == key(i, j) ? &*at : nullptr;
}

void Matrix::throwDropped() {
  throw std::logic_error("a matrix cell read after the cells were dropped");
}

void Matrix::dropCells() {
  texts_ = CellTexts{};
  pairs_ = {};
  apart_ = {};
  uppers_ = {};
  diagonal_ = {};
  diagonalOffsets_ = {};
  // Makes a later lookup throw instead of reporting each cell as absent.
  dropped_ = true;
}

std::optional<std::pair<uint64_t, uint32_t>> Matrix::lookup(std::size_t i, std::size_t j) const {
  if (dropped_) throwDropped();
  if (i == j) {
    // The diagonal has no mirror, so kLower merely marks a cell as given; the zeros that fill gaps
    // in diagonal_ lack it.
    if (i >= diagonal_.size() || (diagonal_[i] & kLower) == 0) return std::nullopt;
    return std::pair{diagonal_[i], diagonalOffsets_[i]};
  }
  // Despite their names, lo is the larger index, the row lower down in the matrix, and hi the
  // smaller.
  const std::size_t lo = std::max(i, j), hi = std::min(i, j);
  if (lo < pairs_.size()) {
    const Cells& row = pairs_[lo];
    const std::size_t k = row.find(hi);
    if (k < row.size() && row.column(k) == hi) {
      const uint64_t code = row.codes[k];
      // A cell below the diagonal counts only if it was itself given; a mirror held alone in this
      // place is not passed off as it.
      if (i > j) {
        if ((code & kLower) != 0) return std::pair{code, row.offsets[k]};
        return std::nullopt;
      }
      // With both flags and no record in uppers_, the two cells have the same text and the lower
      // one answers for both, with its own offset. With kUpperToo alone, the code and offset here
      // are those of the upper cell.
      if ((code & kUpperToo) != 0) {
        if (const Upper* u = (code & kLower) != 0 ? upperOf(lo, hi) : nullptr) {
          return std::pair{u->code, u->offset};
        }
        return std::pair{code, row.offsets[k]};
      }
    }
  }
  if (i < j && i < apart_.size()) {
    const Cells& row = apart_[i];
    const std::size_t k = row.find(j);
    if (k < row.size() && row.column(k) == j) return std::pair{row.codes[k], row.offsets[k]};
  }
  return std::nullopt;
}

MatrixEntry Matrix::entryOf(uint64_t code, std::size_t offset) const {
  std::string written = texts_.text(code);
  // Every reader stores a text that parseDecimal reads (the decimal comma
  // already made a point).
  Decimal value = *parseDecimal(written);
  // Without a scaling the text stays as written; with one, the text is made anew from the shifted
  // value so that the two agree.
  if (power_ == 0) return MatrixEntry{std::move(written), std::move(value), offset};
  value = shifted(value, power_);
  std::string text = decimalText(value);
  return MatrixEntry{std::move(text), std::move(value), offset};
}

std::optional<MatrixEntry> Matrix::cell(std::size_t i, std::size_t j) const {
  const auto found = lookup(i, j);
  if (!found) return std::nullopt;
  return entryOf(found->first, found->second);
}

bool Matrix::has(std::size_t i, std::size_t j) const { return lookup(i, j).has_value(); }

std::string Matrix::text(std::size_t i, std::size_t j) const {
  const auto found = lookup(i, j);
  return found ? texts_.text(found->first) : std::string();
}

bool Matrix::hasDistance(std::size_t i, std::size_t j) const {
  return has(i, j) || has(j, i);
}

std::optional<MatrixEntry> Matrix::distance(std::size_t i, std::size_t j) const {
  // The cell asked for wins, and its mirror answers only when it is absent. An uneven matrix can
  // therefore give different results for (i, j) and (j, i).
  if (const auto lower = lookup(i, j)) return entryOf(lower->first, lower->second);
  return cell(j, i);
}

std::string Matrix::distanceText(std::size_t i, std::size_t j) const {
  std::string lower = text(i, j);
  // Empty text can stand for an absent cell because a stored text is always one that parses as a
  // number.
  return lower.empty() ? text(j, i) : lower;
}

void Matrix::set(std::size_t i, std::size_t j, std::string_view text, std::size_t offset) {
  // Offsets are kept in 32 bits. Testing before texts_.code() keeps a refused cell's text out of
  // the store.
  if (offset > UINT32_MAX) {
    throw InputError{offset, "the matrix file is larger than 4 GiB, more than a matrix is read from"};
  }
  setCode(i, j, texts_.code(text), offset);
}

void Matrix::setCode(std::size_t i, std::size_t j, uint64_t code, std::size_t offset) {
  // Tested here as well, since a caller with a ready code does not pass through set(), and the
  // cast below would cut the offset short.
  if (offset > UINT32_MAX) {
    throw InputError{offset, "the matrix file is larger than 4 GiB, more than a matrix is read from"};
  }
  const auto at = static_cast<uint32_t>(offset);
  if (i == j) {
    if (diagonal_.size() <= i) {
      diagonal_.resize(i + 1, 0);
      diagonalOffsets_.resize(i + 1, 0);
    }
    diagonal_[i] = code | kLower;
    diagonalOffsets_[i] = at;
  } else if (i > j) {
    setLower(i, j, code, at);
  } else {
    setUpper(i, j, code, at);
  }
}

void Matrix::setUpperOf(std::size_t i, std::size_t j, uint64_t code, uint32_t offset) {
  // The pair (i, j) has its cell below the diagonal: the one above is kept
  // only when it is written otherwise.
  auto u = std::lower_bound(uppers_.begin(), uppers_.end(), key(i, j),
                            [](const Upper& x, uint64_t k) { return x.key < k; });
  // The row must already hold the lower cell (i, j) with its new code, as the comparison below
  // reads it without a test. "5" against "5.0" differs as text, so the upper cell gets a record
  // even though the values are equal.
  const bool held = u != uppers_.end() && u->key == key(i, j);
  const Cells& row = pairs_[i];
  const uint64_t lower = row.codes[row.find(j)];
  if (sameText(texts_, lower, code)) {
    if (held) uppers_.erase(u);
  } else if (held) {
    *u = Upper{key(i, j), code, offset};
  } else {
    uppers_.insert(u, Upper{key(i, j), code, offset});
  }
}

void Matrix::setLower(std::size_t i, std::size_t j, uint64_t code, uint32_t offset) {
  if (pairs_.size() <= i) {
    // The readers fill the rows in order, so a row is complete once a later
    // one begins: its spare capacity goes then, not at the end of the file.
    if (!pairs_.empty()) pairs_.back().shrink();
    pairs_.resize(i + 1);
  }
  // The mirror, when it came first, waits apart: it joins the pair now.
  // A row's mirrors stand one in each earlier row, so the rows a few
  // columns on are fetched ahead, as the reader fills the row by rising
  // column: each mirror is otherwise a wait on memory.
  constexpr std::size_t kAhead = 16;
  if (j + kAhead < apart_.size()) {
    const Cells& ahead = apart_[j + kAhead];
    if (ahead.head < ahead.size()) {
      __builtin_prefetch(ahead.codes.data() + ahead.head);
      __builtin_prefetch(ahead.offsets.data() + ahead.head);
    }
  }
  std::optional<std::pair<uint64_t, uint32_t>> mirror;
  if (j < apart_.size()) {
    Cells& a = apart_[j];
    const std::size_t k = a.find(i);
    if (k < a.size() && a.column(k) == i) {
      mirror = std::pair{a.codes[k], a.offsets[k]};
      // When the rows are filled in order, the mirror is the next cell waiting, and taking it from
      // the front is cheap.
      if (k == a.head) {
        a.dropFront();
      } else {
        // A run cannot show a gap, so its columns are written out before a cell is taken from the
        // middle.
        if (a.columns.empty()) {
          a.columns.resize(a.size());
          std::iota(a.columns.begin(), a.columns.end(), a.first);
        }
        const auto at = static_cast<std::ptrdiff_t>(k);
        a.columns.erase(a.columns.begin() + at);
        a.codes.erase(a.codes.begin() + at);
        a.offsets.erase(a.offsets.begin() + at);
      }
    }
  }
  Cells& row = pairs_[i];
  const std::size_t k = row.find(j);
  if (k < row.size() && row.column(k) == j) {
    const uint64_t old = row.codes[k];
    if ((old & kLower) == 0) {
      // The mirror was held here alone (after finish()): it stays, as the
      // cell above.
      mirror = std::pair{old, row.offsets[k]};
    } else if ((old & kUpperToo) != 0 && !mirror) {
      // Replacing a lower cell must not change the upper one. If both read "5" and the lower
      // becomes "6", the old code is saved here, and setUpperOf then records the "5" on its own.
      const Upper* u = upperOf(i, j);
      mirror = u != nullptr ? std::pair{u->code, u->offset} : std::pair{old, row.offsets[k]};
    }
    row.codes[k] = code | kLower | (mirror ? kUpperToo : 0);
    row.offsets[k] = offset;
  } else {
    row.insert(k, static_cast<uint32_t>(j), code | kLower | (mirror ? kUpperToo : 0), offset);
  }
  // Must follow the update of the row, because setUpperOf compares the mirror with the code now
  // stored there.
  if (mirror) setUpperOf(i, j, mirror->first, mirror->second);
}

void Matrix::setUpper(std::size_t i, std::size_t j, uint64_t code, uint32_t offset) {
  // The cell (i, j) above the diagonal, of the pair (j, i).
  if (j < pairs_.size()) {
    Cells& row = pairs_[j];
    const std::size_t k = row.find(i);
    if (k < row.size() && row.column(k) == i) {
      // With the lower cell present, its code stays and setUpperOf decides whether the upper one
      // needs a record. Otherwise the place belongs to an upper cell alone and is simply replaced.
      if ((row.codes[k] & kLower) != 0) {
        row.codes[k] |= kUpperToo;
        setUpperOf(j, i, code, offset);
      } else {
        row.codes[k] = code | kUpperToo;
        row.offsets[k] = offset;
      }
      return;
    }
  }
  // No cell of the pair is in pairs_ yet, so this one waits in row i until setLower or finish()
  // collects it.
  if (apart_.size() <= i) {
    if (!apart_.empty()) apart_.back().shrink();
    apart_.resize(i + 1);
  }
  Cells& row = apart_[i];
  const std::size_t k = row.find(j);
  if (k < row.size() && row.column(k) == j) {
    row.codes[k] = code;
    row.offsets[k] = offset;
  } else {
    row.insert(k, static_cast<uint32_t>(j), code, offset);
  }
}

void Matrix::finish() {
  // The cells above the diagonal whose mirror no row filled become their
  // pairs' cells, row j taking them by rising column: each row held apart
  // waits in the bucket of the column of its next cell.
  std::size_t rows = pairs_.size();
  for (const Cells& a : apart_) {
    // A column above the diagonal is a row of pairs_, so the last waiting column can call for more
    // rows than were filled.
    if (a.size() > a.head) rows = std::max<std::size_t>(rows, a.column(a.size() - 1) + 1);
  }
  std::vector<std::vector<uint32_t>> waiting(rows);
  for (std::size_t i = 0; i < apart_.size(); ++i) {
    const Cells& a = apart_[i];
    if (a.size() > a.head) waiting[a.column(a.head)].push_back(static_cast<uint32_t>(i));
  }
  if (pairs_.size() < rows) pairs_.resize(rows);
  for (std::size_t j = 0; j < rows; ++j) {
    std::vector<uint32_t>& w = waiting[j];
    if (w.empty()) continue;
    // Rows reach a bucket from different earlier ones. With cells (0,1), (0,2) and (1,2) waiting,
    // bucket 2 holds 1 and then 0; sorted, row 2 takes columns 0 and 1 as a run.
    std::sort(w.begin(), w.end());
    Cells& old = pairs_[j];
    Cells merged;
    merged.codes.reserve(old.size() + w.size());
    merged.offsets.reserve(old.size() + w.size());
    std::size_t k = 0;
    for (uint32_t i : w) {
      // An old cell and a waiting one never share a column, since setLower takes the mirror out of
      // apart_ when it fills the pair.
      for (; k < old.size() && old.column(k) < i; ++k) {
        merged.insert(merged.size(), old.column(k), old.codes[k], old.offsets[k]);
      }
      Cells& a = apart_[i];
      // Without kLower, the flag marks the cell as given above the diagonal only.
      merged.insert(merged.size(), i, a.codes[a.head] | kUpperToo, a.offsets[a.head]);
      a.dropFront();
      if (a.size() > a.head) {
        // The next column is greater than j, so this never adds to the bucket being walked, and
        // each row stands in one bucket at a time.
        waiting[a.column(a.head)].push_back(i);
      } else {
        a = Cells{};
      }
    }
    for (; k < old.size(); ++k) merged.insert(merged.size(), old.column(k), old.codes[k], old.offsets[k]);
    merged.columns.shrink_to_fit();
    old = std::move(merged);
    release(w);
  }
  release(apart_);
  // A reader that fills the rows side by side (MEGA's upper-right triangle,
  // a list of pairs) leaves them the spare room of their growth.
  for (Cells& row : pairs_) row.shrink();
}

std::size_t Matrix::filled() const {
  if (dropped_) throwDropped();
  std::size_t count = 0;
  for (const Cells& row : pairs_) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      const uint64_t both = kLower | kUpperToo;
      // A record with both flags stands for two cells of the file, even where uppers_ holds the
      // second, so uppers_ is not counted again.
      count += (row.codes[k] & both) == both ? 2 : 1;
    }
  }
  for (const Cells& a : apart_) count += a.size() - a.head;
  for (uint64_t d : diagonal_) count += (d & kLower) != 0 ? 1 : 0;
  return count;
}

void Matrix::keepOnly(const std::vector<bool>& keep) {
  if (dropped_) throwDropped();
  // Empties apart_, which leaves only pairs_, uppers_ and the diagonal to renumber.
  finish();
  // UINT32_MAX marks a language left out. Keeping the first and third of three gives 0,
  // UINT32_MAX, 1, so cell (2, 0) becomes (1, 0). `keep` must have an entry for each language.
  std::vector<uint32_t> renumbered(languages.size(), UINT32_MAX);
  std::vector<Language> kept;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (!keep[i]) continue;
    renumbered[i] = static_cast<uint32_t>(kept.size());
    kept.push_back(std::move(languages[i]));
  }
  languages = std::move(kept);
  std::vector<Cells> rows;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (i >= renumbered.size() || renumbered[i] == UINT32_MAX) {
      pairs_[i] = Cells{};
      continue;
    }
    Cells row;
    const Cells& old = pairs_[i];
    for (std::size_t k = 0; k < old.size(); ++k) {
      const uint32_t j = renumbered[old.column(k)];
      // New indices rise with the old ones, so the columns stay sorted and each cell stays on its
      // side of the diagonal.
      if (j != UINT32_MAX) row.insert(row.size(), j, old.codes[k], old.offsets[k]);
    }
    row.shrink();
    // Freed as soon as it is copied, so the old and the new matrix are never both held whole.
    pairs_[i] = Cells{};
    rows.resize(renumbered[i] + 1);
    rows[renumbered[i]] = std::move(row);
  }
  pairs_ = std::move(rows);
  std::vector<Upper> uppers;
  for (const Upper& u : uppers_) {
    // The key holds the row in its upper 32 bits and the column in the lower 32; as renumbering
    // keeps the order, no new sort is needed.
    const uint32_t i = renumbered[u.key >> 32], j = renumbered[u.key & UINT32_MAX];
    if (i != UINT32_MAX && j != UINT32_MAX) uppers.push_back({key(i, j), u.code, u.offset});
  }
  uppers_ = std::move(uppers);
  std::vector<uint64_t> diagonal;
  std::vector<uint32_t> diagonalOffsets;
  for (std::size_t i = 0; i < diagonal_.size(); ++i) {
    if (renumbered[i] == UINT32_MAX) continue;
    // Kept languages without a diagonal cell get 0 here, which lookup() reads as absent.
    diagonal.resize(renumbered[i] + 1, 0);
    diagonalOffsets.resize(renumbered[i] + 1, 0);
    diagonal[renumbered[i]] = diagonal_[i];
    diagonalOffsets[renumbered[i]] = diagonalOffsets_[i];
  }
  diagonal_ = std::move(diagonal);
  diagonalOffsets_ = std::move(diagonalOffsets);
}

MatrixEntry Matrix::Pair::entry() const { return m_.entryOf(code_, offset_); }

double Matrix::Pair::nearestDouble() const {
  if (std::optional<double> quick = CellTexts::quickNearestDouble(code_, m_.power_)) return *quick;
  // The slower way goes through the decimal value. The namespace is named because the member
  // function hides the free one.
  return readers::nearestDouble(entry().value);
}

std::optional<float> Matrix::Pair::singleValue() const {
  // A quick value is 0 only for a zero written as such, which treeagree
  // holds as +0; any other is below 2^53, well inside single precision.
  if (std::optional<double> quick = CellTexts::quickNearestDouble(code_, m_.power_)) {
    return *quick == 0 ? 0.0f : static_cast<float>(*quick);
  }
  return readers::singleValue(entry().value);
}

MatrixEntry Matrix::Pair::upperEntry() const {
  // upper_ must point to an Upper here, as it is read without a test.
  const auto* u = static_cast<const Upper*>(upper_);
  return m_.entryOf(u->code, u->offset);
}

std::optional<MatrixEntry> matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j) {
  // Larger index first, so the order of the arguments does not matter and the cell below the
  // diagonal is preferred: (0, 3) asks for (3, 0), then for its mirror.
  return matrix.distance(std::max(i, j), std::min(i, j));
}

std::string matrixDistanceText(const Matrix& matrix, std::size_t i, std::size_t j) {
  return matrix.distanceText(std::max(i, j), std::min(i, j));
}

}  // namespace treeagree::readers
