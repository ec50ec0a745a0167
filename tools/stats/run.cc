#include "run.h"

#include "band_advice.h"
#include "engine/tie_band.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "cli/exit_status.h"
#include "cli/usage_error.h"
#include "engine/engine.h"
#include "correlogram.h"
#include "disagreement.h"
#include "permutations.h"
#include "rng.h"
#include "readers/output_safety.h"
#include "readers/tree_file.h"

namespace treeagree::stats {

using cli::kExitBadData;
using cli::kExitBadUsage;
using cli::kExitCancelled;
using cli::kExitOk;

Run::Run(const Settings& settings, const StatsIo& io)
    : settings_(settings),
      io_(io),
      messages_(io.err),
      workers_(io.cancelled),
      inputs_(settings, io, messages_, workers_),
      holdOut_(static_cast<bool>(io.cancelled)) {}

int Run::run() {
  if (std::optional<int> status = inputs_.load()) return *status;

  // An output over an input would destroy it: refused, as the same file by
  // device and inode, whatever the spelling of its path.
  for (const std::string* output :
       {&settings_.nullFile, &settings_.plotFile, &settings_.languagesFile}) {
    for (const std::string* input : {&settings_.matrix, &settings_.tree, &settings_.stream,
                                     &settings_.versus, &settings_.control, &settings_.strata}) {
      if (!output->empty() && !input->empty() && readers::sameFile(*output, *input)) {
        return messages_.cannotWrite(*output, "it is the input file " + displayName(*input) +
                                                  ", which writing it would destroy");
      }
    }
  }

  if (!settings_.nullFile.empty()) {
    std::string why;
    nullFile_ = io_.create(settings_.nullFile, why);
    if (!nullFile_) return messages_.cannotWrite(settings_.nullFile, why);
  }
  if (!settings_.languagesFile.empty()) {
    std::string why;
    languagesFile_ = io_.create(settings_.languagesFile, why);
    if (!languagesFile_) return messages_.cannotWrite(settings_.languagesFile, why);
  }
  // The picture is drawn at the end, but its file is made now: a name that
  // cannot be written is told before the counting, not after it.
  if (!settings_.plotFile.empty()) {
    std::string why;
    plotFile_ = io_.create(settings_.plotFile, why);
    if (!plotFile_) return messages_.cannotWrite(settings_.plotFile, why);
  }

  const bool stream = inputs_.isStream();
  RunHeader header;
  header.matrix = displayName(stream ? settings_.stream : settings_.matrix);
  header.tree = displayName(stream                      ? settings_.stream
                            : settings_.versus.empty() ? settings_.tree
                                                       : settings_.versus);
  header.versus = !settings_.versus.empty();
  header.control = displayName(settings_.control);
  header.strata = displayName(settings_.strata);
  treeName_ = header.tree;
  header.languages = inputs_.matrix().names.size();
  // A tree that lacks languages is compared on fewer: its row says how many.
  header.languagesPerTree = inputs_.perTree();
  header.pairs = inputs_.matrix().distances.size();
  header.permutations = settings_.permutations;
  header.seed = settings_.seed;
  header.alternative = settings_.alternative;
  header.methods = settings_.methods;
  header.correlogram = settings_.correlogram;
  header.byLanguage = !settings_.languagesFile.empty();
  if (settings_.correlogram > 0) header.correlogramMethods = settings_.exactMethods();
  writer_.emplace(settings_.format, header);
  // Before the first row, which a tree streaming its permutations writes
  // as soon as a block is counted.
  if (nullFile_) nullFile_->write(nullFileHead(header));

  progress_ = std::make_unique<Progress>(settings_.progress && io_.errIsTerminal, io_.err);
  // A bar over the permutations of one tree; over many trees, whose number
  // is not known before the end of the file, the trees done.
  progress_->setTotal(settings_.permutations);
  // Trees are taken in batches: enough to keep every thread busy, few
  // enough that memory does not grow with the number of trees.
  const std::size_t pairs = std::max<std::size_t>(1, inputs_.matrix().distances.size());
  // A tree's own cut of the matrix (RunInputs::perTree) holds its distances
  // again, sorted and as exact values.
  // A correlogram holds about 40 bytes a pair for all its classes, and
  // with gaps about 50 more on the thread that counts it.
  const std::size_t bytesPerPair =
      (inputs_.perTree() ? 80 : 48) + (settings_.correlogram > 0 ? 96 : 0);
  // With --null, each tree of a batch holds its permutations' values until
  // its rows are written, in tree order: at most a block of kNullBlock
  // (TreeCount::streamNull), so a batch's memory stays bounded whatever
  // the number of permutations and of trees. A tree of more permutations
  // than a block is taken alone: its blocks run on every thread and are
  // written as each ends, which is the only way to keep the file's order
  // without holding every block of the trees after it.
  const uint64_t permutations = settings_.permutations;
  const std::size_t nullBytes =
      nullFile_ ? static_cast<std::size_t>(std::min(permutations, kNullBlock)) *
                      (2 * sizeof(float) + sizeof(double) * settings_.exactMethods().size())
                : 0;
  const std::size_t batchLimit =
      nullFile_ && permutations > kNullBlock
          ? 1
          : std::clamp<std::size_t>((std::size_t{512} << 20) / (pairs * bytesPerPair + nullBytes),
                                    1, permutations > 0 ? settings_.threads : 16 * settings_.threads);
  // The trees are cut from the file on the calling thread, and read and
  // counted on the others: while one batch is counted, the next is cut,
  // and the one before it freed (thousands of blocks for a batch of small
  // trees, a few per cent of such a run on the calling thread alone). A
  // batch of one tree, which may be a large one, is freed at once.
  Batch next = takeBatch(batchLimit);
  Batch spent;
  for (;;) {
    Batch batch = std::move(next);
    next.clear();
    const bool last = batch.size() < batchLimit;
    if (last) spent.clear();
    if (batch.empty() || workers_.stopped()) break;
    const std::size_t good = countBatch(batch, last ? std::function<void()>() : [&] {
      spent.clear();
      next = takeBatch(batchLimit);
    });
    if (workers_.stopped()) break;
    countCorrelograms(batch, good);
    if (workers_.stopped()) break;
    for (std::size_t k = 0; k < good; ++k) writeRow(*batch[k]);
    if (good < batch.size()) {
      // A tree whose text is no tree stops the run as a fault between trees
      // does, told after the rows before it (and before any fault further
      // on that cutting the next batch met).
      if (batch[good]->readError) {
        readError_ = std::move(batch[good]->readError);
        break;
      }
      return stopAt(*batch[good]);
    }
    if (last) break;
    if (batch.size() > 1) spent = std::move(batch);
  }
  progress_->finish();
  if (!workers_.error().empty()) {
    messages_.say(std::string(kProgram) + ": cannot start a thread: " + workers_.error() +
                  "; fewer threads (-j N) may do\n");
    return kExitBadUsage;
  }
  if (workers_.stopped()) return kExitCancelled;
  return finish();
}

Run::Batch Run::takeBatch(std::size_t limit) {
  Batch batch;
  try {
    while (batch.size() < limit && !workers_.cancelled()) {
      if (inputs_.isStream() || inputs_.isVersus()) {
        if (streamTaken_) break;
        streamTaken_ = true;
        auto tree = std::make_unique<TreeCount>();
        tree->entry.index = 1;
        tree->keepNull = nullFile_ || plotFile_;
        tree->streamNull = nullFile_ && !plotFile_;
        batch.push_back(std::move(tree));
        continue;
      }
      std::optional<readers::TreeText> text = inputs_.nextTree();
      if (!text) break;
      auto tree = std::make_unique<TreeCount>();
      tree->text = std::move(*text);
      tree->keepNull = nullFile_ || (plotFile_ && treesTaken_ == 0);
      // The picture's histogram takes every value of the first tree.
      tree->streamNull = nullFile_ && !(plotFile_ && treesTaken_ == 0);
      ++treesTaken_;
      batch.push_back(std::move(tree));
    }
  } catch (const readers::FileError& e) {
    // The trees before it are done first.
    readError_ = e;
  }
  return batch;
}

std::size_t Run::countBatch(Batch& batch, const std::function<void()>& alongside) {
  Progress& progress = *progress_;
  const unsigned threads = settings_.threads;
  // As far as the file was read before this batch's count: `alongside`
  // reads on.
  const uint64_t seen = inputs_.treesSeen();
  // Until a tree has been warned of a band that ties too many, the trees
  // keep what the warning's advice needs.
  for (const auto& tree : batch) tree->keepForAdvice = treesBandTied_ == 0;
  if (seen > 1 || batch.size() > 1) {
    progress.setTotal(0);
    progress.setUnit("trees done");
  }
  std::atomic<std::size_t> next{0};
  workers_.run(std::min<unsigned>(threads, static_cast<unsigned>(batch.size())), [&] {
    CountScratch scratch;
    // Fewer trees than threads: each count runs on the threads left.
    scratch.setThreads(std::max<unsigned>(1, threads / static_cast<unsigned>(batch.size())));
    // One tree: the bar tells how far its count has come.
    if (batch.size() == 1 && seen <= 1) {
      scratch.setProgress([&progress, shown = -1](double share) mutable {
        const int percent = static_cast<int>(share * 100);
        if (percent == shown) return;
        shown = percent;
        progress.setNote("counting the tree against the matrix: " + std::to_string(percent) + "%");
      });
    }
    for (std::size_t j; !workers_.stopped() && (j = next.fetch_add(1)) < batch.size();) {
      TreeCount& tree = *batch[j];
      countTree(tree, inputs_, settings_, scratch);
      if (languagesFile_ && !tree.readError && !tree.failed && !tree.overflow) {
        tree.byLanguage = languagesOf(tree);
      }
      if (settings_.permutations == 0) progress.add(1);
    }
  }, alongside);
  if (workers_.stopped()) return 0;
  progress.setNote("");
  for (const auto& tree : batch) {
    // The trees after one that could not be read are no part of the run.
    if (tree->readError) break;
    if (tree->enumerated && tree->distances.size() > 20000) {
      progress.setNote("counting every pair of pairs (a product may pass single precision)");
      // Said once, for runs that take much longer for it.
      if (!toldEnumeration_) {
        toldEnumeration_ = true;
        progress.print(std::string(kProgram) + ": counting every pair of pairs of tree " +
                       std::to_string(tree->entry.index) +
                       ", which is slower: a product of two changes may pass single "
                       "precision\n");
      }
    }
  }
  // A failed tree stops the run; the trees before it are done first.
  std::size_t good = 0;
  while (good < batch.size() && !batch[good]->readError && !batch[good]->failed &&
         !batch[good]->overflow) {
    ++good;
  }
  if (settings_.permutations == 0) return good;
  Batch counted(std::make_move_iterator(batch.begin()),
                std::make_move_iterator(batch.begin() + static_cast<long>(good)));
  const bool oneTree = counted.size() == 1 && seen <= 1;
  const std::function<void()> onePermutation =
      oneTree ? std::function<void()>([&progress] { progress.add(1); }) : nullptr;
  if (counted.size() == 1 && counted[0]->streamNull && settings_.permutations > kNullBlock) {
    // The one tree of its batch (see batchLimit): block by block, each
    // written as it ends.
    TreeCount& tree = *counted[0];
    for (uint64_t from = 0; from < settings_.permutations; from += kNullBlock) {
      const uint64_t to = std::min(settings_.permutations, from + kNullBlock);
      tree.nullFrom = from;
      countPermutations(counted, inputs_, settings_, workers_, onePermutation, from, to);
      if (workers_.stopped()) return 0;
      if (tree.overflow) break;
      writeNull(tree, from, to);
    }
    tree.nullWritten = true;
  } else {
    countPermutations(counted, inputs_, settings_, workers_, onePermutation);
    if (workers_.stopped()) return 0;
  }
  if (counted.size() > 1 || seen > 1) progress.add(counted.size());
  std::size_t fine = 0;
  while (fine < counted.size() && !counted[fine]->overflow) ++fine;
  // The batch again: the trees counted, then those that overflowed under a
  // permutation, then those that failed before.
  std::move(counted.begin(), counted.end(), batch.begin());
  return fine;
}

std::vector<LanguageAgreement> Run::languagesOf(const TreeCount& tree) const {
  const TreeMatrix* own = tree.own.get();
  const MatrixData& matrix = inputs_.matrix(own);
  const auto n = static_cast<uint32_t>(matrix.names.size());
  // With --missing pairwise, over the pairs every series has.
  return inputs_.hasMissing(own)
             ? completeLanguageAgreement(n, inputs_.treeSeries(tree.distances, {}),
                                         inputs_.matrixSeries(own),
                                         inputs_.hasControl() ? inputs_.controlSeries().missing
                                                              : std::span<const uint8_t>{})
             : languageAgreement(n, tree.distances, matrix.distances);
}

void Run::writeRow(TreeCount& tree) {
  if (tree.warned) {
    if (!warnedOnce_) {
      progress_->print(tree.messages);
      warnedOnce_ = true;
    } else {
      ++treesWithWarnings_;
    }
  }
  if (!begun_) {
    writeOut(writer_->begin());
    begun_ = true;
  }
  const uint64_t permutations = settings_.permutations;
  TreeRow row;
  row.index = tree.entry.index;
  row.name = tree.entry.name;
  const TreeMatrix* own = tree.own.get();
  const MatrixData& matrix = inputs_.matrix(own);
  row.languages = matrix.names.size();
  row.observed = tree.observed;
  if (permutations > 0) {
    row.pGamma = pValue(tree.beyondGamma, permutations);
    row.pTau = pValue(tree.beyondTau, permutations);
  }
  row.exact = tree.exactObserved;
  for (std::size_t m = 0; m < tree.exactObserved.size(); ++m) {
    row.pExact.push_back(permutations > 0 ? std::optional<double>(pValue(tree.beyondExact[m],
                                                                        permutations))
                                          : std::nullopt);
  }
  row.correlogram = std::move(tree.correlogram);
  if (languagesFile_) {
    // Every tree's languages, in the --languages file and in its JSON row.
    row.byLanguage = tree.byLanguage ? std::move(*tree.byLanguage) : languagesOf(tree);
    for (const LanguageAgreement& a : row.byLanguage) {
      row.languageNames.push_back(matrix.names[a.language]);
    }
    languagesFile_->write((gammas_.empty() ? languagesTsvHeader() : "") + languagesTsv(row));
  }
  writeOut(writer_->row(row));
  const bool counts = settings_.wantsCounts();
  if (const std::string note = counts ? undefinedNote(tree.observed) : ""; !note.empty()) {
    if (treesUndefined_++ == 0) {
      readers::Diagnostics d;
      // A second matrix is one comparison, not a tree of a sample: the
      // warning points at its file alone.
      d.fileWarning(treeName_, inputs_.isVersus()
                                   ? note
                                   : "tree " + std::to_string(tree.entry.index) +
                                         (tree.entry.name.empty()
                                              ? ""
                                              : " (" + readers::quoted(tree.entry.name) + ")") +
                                         ": " + note);
      progress_->print(d.text());
    }
  }
  // treeagree-prep's warning of a band too wide for the distances, with the
  // scales that help: for the first tree it concerns, the others counted.
  if (counts && !inputs_.isVersus()) {
    const int64_t band =
        tiedByBand(tree.distances, matrix.distances, tree.observed, matrix.missing);
    if (band > 0 && engine::bandTiesTooMany(band, static_cast<int64_t>(tree.observed.pairsOfPairs)) &&
        treesBandTied_++ == 0) {
      RerunInputs rerun;
      rerun.stream = inputs_.isStream();
      // The matrix's cells, read again where the run has dropped them, for
      // the trials alone (a matrix of more pairs has none).
      readers::Matrix reread;
      if (tree.branches && matrix.missing.empty()) {
        rerun.tree = &*tree.branches;
        const readers::Matrix& file = inputs_.matrixFile(own);
        if (file.holdsCells()) {
          rerun.matrix = &file;
        } else if (tree.distances.size() <= kMaxAdvicePairs) {
          reread = inputs_.rereadMatrixFile();
          rerun.matrix = &reread;
        }
        rerun.matrixSource = &inputs_.matrixSource();
      }
      readers::Diagnostics d;
      d.fileWarning(treeName_, "tree " + std::to_string(tree.entry.index) + ": " +
                                   bandWarningFor(tree.distances, matrix.distances, band,
                                                  tree.observed.pairsOfPairs, rerun,
                                                  settings_.scaleMatrix, settings_.scaleTree,
                                                  settings_.threads));
      progress_->print(d.text());
    }
  }
  tree.branches.reset();
  if (tree.own) tree.own->file = {};
  // The picture's statistic: GAMMA, or without it the first method. An
  // undefined value stays out of the histogram over the trees.
  const std::vector<Method>& methods = settings_.methods;
  const bool gamma = std::find(methods.begin(), methods.end(), Method::kGamma) != methods.end();
  const Method drawn = gamma ? Method::kGamma : methods.front();
  const std::vector<Method> exactMethods = settings_.exactMethods();
  const std::size_t drawnExact = static_cast<std::size_t>(
      std::find(exactMethods.begin(), exactMethods.end(), drawn) - exactMethods.begin());
  float drawnValue = NAN;
  if (drawn == Method::kGamma) {
    drawnValue = tree.observed.gammaDefined() ? tree.observed.GAMMA : NAN;
  } else if (drawn == Method::kTauA) {
    drawnValue = tree.observed.tauDefined() ? tree.observed.TAU : NAN;
  } else {
    drawnValue = static_cast<float>(tree.exactObserved[drawnExact]);
  }
  gammas_.push_back(drawnValue);
  // A tree's --null rows follow the rows of the trees before it: written
  // with its row, unless its blocks were written as they were counted.
  if (nullFile_ && !tree.nullWritten) writeNull(tree, 0, permutations);
  if (gammas_.size() == 1) {
    first_.index = tree.entry.index;
    firstMatrix_ = tree.own;
    // The picture's scatter of the first tree: its distances copied only
    // where a picture is drawn (a copy is 4 bytes a pair).
    if (plotFile_) first_.distances = tree.distances;
    first_.observed = tree.observed;
    first_.nullGamma = tree.nullGamma;
    first_.pGamma = row.pGamma;
    if (drawn != Method::kGamma) {
      first_.statistic = std::string(methodColumn(drawn));
      first_.observedValue = drawnValue;
      if (drawn == Method::kTauA) {
        first_.nullGamma = tree.nullTau;
        first_.pGamma = row.pTau;
      } else {
        first_.nullGamma.assign(tree.nullExact.empty() ? 0 : tree.nullExact[drawnExact].size(), 0);
        for (std::size_t k = 0; k < first_.nullGamma.size(); ++k) {
          first_.nullGamma[k] = static_cast<float>(tree.nullExact[drawnExact][k]);
        }
        first_.pGamma = row.pExact[drawnExact];
      }
      // The line under the title: every method's value.
      std::size_t exact = 0;
      for (Method m : methods) {
        double v = NAN;
        if (m == Method::kTauA) {
          v = tree.observed.tauDefined() ? tree.observed.TAU : NAN;
        } else if (m != Method::kGamma) {
          v = tree.exactObserved[exact++];
        }
        first_.values += (first_.values.empty() ? "" : ", ") + std::string(methodColumn(m)) +
                         " " + (std::isnan(v) ? std::string("undefined") : fourDecimals(v));
      }
    }
    // The picture marks the first tree's worst languages.
    for (std::size_t k = 0; k < row.byLanguage.size() && k < 3 && row.byLanguage[k].discordant > 0;
         ++k) {
      first_.worst.push_back(row.byLanguage[k].language);
      first_.worstNames.push_back(row.languageNames[k]);
    }
  }
}

void Run::countCorrelograms(Batch& batch, std::size_t count) {
  if (settings_.correlogram == 0 || count == 0) return;
  if (count == 1) {
    batch[0]->correlogram = correlogramOf(*batch[0], true);
    return;
  }
  std::atomic<std::size_t> next{0};
  workers_.run(static_cast<unsigned>(std::min<std::size_t>(settings_.threads, count)), [&] {
    for (std::size_t j; !workers_.stopped() && (j = next.fetch_add(1)) < count;) {
      batch[j]->correlogram = correlogramOf(*batch[j], false);
    }
  });
}

std::vector<CorrelogramClass> Run::correlogramOf(const TreeCount& tree, bool allThreads) {
  const TreeMatrix* own = tree.own.get();
  const auto n = static_cast<uint32_t>(inputs_.matrix(own).names.size());
  const auto permutation = [this](uint64_t k, std::vector<uint32_t>& order) {
    if (inputs_.strata().empty()) {
      permutationFor(settings_.seed, k, order);
    } else {
      permutationWithin(settings_.seed, k, inputs_.strata(), order);
    }
  };
  // The tree's permutations on every thread, or on the calling one.
  const auto forEach = [this, allThreads](uint64_t count,
                                          const std::function<void(uint64_t)>& body) {
    if (!allThreads) {
      for (uint64_t k = 0; k < count && !workers_.stopped(); ++k) body(k);
      return;
    }
    std::atomic<uint64_t> next{0};
    workers_.run(static_cast<unsigned>(std::min<uint64_t>(settings_.threads, std::max<uint64_t>(1, count))), [&] {
      for (uint64_t k; !workers_.stopped() && (k = next.fetch_add(1)) < count;) body(k);
    });
  };
  return correlogram(n, tree.exactTree, inputs_.exactMatrix(own), settings_.correlogram,
                     settings_.exactMethods(), settings_.permutations, permutation, forEach,
                     inputs_.treeSeries({}, {}).missing, inputs_.matrix(own).missing);
}

void Run::writeNull(const TreeCount& tree, uint64_t from, uint64_t to) {
  std::string lines;
  for (uint64_t k = from; k < to; ++k) {
    const uint64_t kept = k - tree.nullFrom;
    lines += std::to_string(tree.entry.index) + "\t" + std::to_string(k + 1);
    std::size_t exact = 0;
    for (Method m : settings_.methods) {
      if (m == Method::kGamma) {
        lines += '\t';
        lines += std::isnan(tree.nullGamma[kept]) ? "NA" : shortest(tree.nullGamma[kept]);
      } else if (m == Method::kTauA) {
        // NaN only for a partial TAU (--control) that is undefined.
        lines += '\t';
        lines += std::isnan(tree.nullTau[kept]) ? "NA" : shortest(tree.nullTau[kept]);
      } else {
        const double v = tree.nullExact[exact++][kept];
        lines += '\t';
        lines += std::isnan(v) ? "NA" : shortest(v);
      }
    }
    lines += "\n";
    // Written in pieces, so that the text of many permutations is never
    // held whole.
    if (lines.size() >= (std::size_t{1} << 20)) {
      nullFile_->write(lines);
      lines.clear();
    }
  }
  nullFile_->write(lines);
}

int Run::stopAt(const TreeCount& tree) {
  progress_->finish();
  flushOut();
  if (tree.failed) {
    messages_.say(tree.messages);
  } else {
    messages_.say(std::string(kProgram) + ": tree " + std::to_string(tree.entry.index) +
                  ": the product of a change in tree distance and a change in matrix distance "
                  "exceeds the single-precision range (treeagree fails there with M6104)\n");
  }
  return kExitBadData;
}

int Run::finish() {
  if (readError_) {
    flushOut();
    return messages_.treeFileError(*readError_);
  }
  const TreeSelection& selection = settings_.selection;
  const uint64_t seen = inputs_.treesSeen();
  if (gammas_.empty()) {
    // A pick that names no tree of the file is refused as treeagree-prep
    // refuses it; a burn-in past the last tree is an option out of range.
    if (selection.name || !selection.indices.empty()) {
      std::string why;
      if (selection.name) {
        why = readers::noTreeNamed(*selection.name, inputs_.isNexus());
      } else {
        uint64_t first = UINT64_MAX;
        for (auto [a, b] : selection.indices) first = std::min(first, a);
        why = readers::noTreeNumbered(first, seen);
      }
      readers::Diagnostics d;
      d.fileError(displayName(settings_.tree), why);
      messages_.say(d.text());
      return kExitBadData;
    }
    return messages_.usage("option '--burnin' passes the last tree of " +
                           displayName(settings_.tree) + ", which holds " +
                           std::to_string(seen));
  }
  if (!selection.indices.empty() && seen < selection.lastIndex()) {
    readers::Diagnostics d;
    d.fileWarning(displayName(settings_.tree),
                  "option '--tree-index' names tree " + std::to_string(selection.lastIndex()) +
                      "; the file holds " + std::to_string(seen) + (seen == 1 ? " tree" : " trees"));
    messages_.say(d.text());
  }
  if (treesBandTied_ > 1) {
    messages_.say(std::string(kProgram) + ": the band ties more than " +
                  std::to_string(engine::kBandShareWarnPercent) +
                  " % of the pairs of pairs in " + std::to_string(treesBandTied_ - 1) +
                  " more trees\n");
  }
  if (treesUndefined_ > 1) {
    const Format format = settings_.format;
    messages_.say(std::string(kProgram) + ": GAMMA is undefined for " +
                  std::to_string(treesUndefined_ - 1) + " more trees (shown as " +
                  (format == Format::kTable ? "-" : format == Format::kTsv ? "NA" : "null") +
                  ")\n");
  }
  if (treesWithWarnings_ > 0) {
    messages_.say(std::string(kProgram) + ": warnings for " + std::to_string(treesWithWarnings_) +
                  " more trees are not shown\n");
  }
  writeOut(writer_->end());
  if (!flushOut()) return messages_.cannotWrite("standard output", std::strerror(outErrno_));
  std::string why;
  if (nullFile_ && !nullFile_->commit(why)) return messages_.cannotWrite(settings_.nullFile, why);
  if (languagesFile_) {
    if (!languagesFile_->commit(why)) return messages_.cannotWrite(settings_.languagesFile, why);
  }
  if (plotFile_) {
    plotFile_->write(runPicture(settings_, inputs_.matrix(firstMatrix_.get()).distances, first_, gammas_));
    if (!plotFile_->commit(why)) return messages_.cannotWrite(settings_.plotFile, why);
  }
  return kExitOk;
}

void Run::writeOut(const std::string& text) {
  if (text.empty() || outFailed_) return;
  if (holdOut_) {
    heldOut_ += text;
    return;
  }
  // Flushed with the bar cleared: on the bar's terminal the text must be
  // out before the bar is drawn again.
  bool written = false;
  progress_->whileCleared([&] { written = io_.out(text) && (!io_.errIsTerminal || io_.out("")); });
  if (!written) {
    outFailed_ = true;
    outErrno_ = errno;
  }
}

bool Run::flushOut() {
  if (!outFailed_ && holdOut_ && !heldOut_.empty()) {
    holdOut_ = false;
    writeOut(heldOut_);
    heldOut_.clear();
  }
  if (!outFailed_ && !io_.out({})) {
    outFailed_ = true;
    outErrno_ = errno;
  }
  return !outFailed_;
}

}  // namespace treeagree::stats
