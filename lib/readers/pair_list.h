// A distance matrix written as a list of pairs, one line each: "from to
// distance", as RAxML's -f x distances, R's as.data.frame(as.table(m)) or a
// database export write it. Fields are separated by ',', ';', a tab or
// blanks, names may be quoted; a header line (its last field no number) and
// a leading column of row numbers (R's write.csv of a data frame) are
// passed over. The languages are numbered in the order they first appear.
// Each pair is given once, or in both directions with the same distance; a
// pair from a language to itself is passed over.
#ifndef TREEAGREE_LIB_READERS_PAIR_LIST_H_
#define TREEAGREE_LIB_READERS_PAIR_LIST_H_

#include <cstddef>
#include <string_view>

#include "readers/matrix.h"
#include "readers/matrix_fields.h"

namespace treeagree::readers {

// Whether the text is such a list: every record (but a header) of three
// fields, or four with a row number first, the last a number and the two
// names no numbers. A square matrix has numbers where a list has its
// second name, so the two are never confused.
bool looksLikePairList(std::string_view text);

// Throws InputError at the first thing that does not fit, a pair given
// twice with two distances included (naming both lines).
Matrix readPairList(std::string_view text, const matrix_fields::Limit& limit);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_PAIR_LIST_H_
