// treeagree-stats: significance by permutation, samples of trees and any
// number of languages.
#include "command.h"

int main(int argc, char** argv) { return treeagree::stats::runStats(argc, argv); }
