/*
 * Runs one flat list of tasks, each a tree paired with a permutation number, on workers that draw
 * from a shared atomic counter. For each task a worker builds the order, gets the exact methods'
 * values and, if wanted, the pair counts under it, and compares them with the tree's observed
 * values. The tallies and kept null values go straight into the shared TreeCount, while scratch
 * memory belongs to one worker. The observed values must therefore be in place before the call.
 */
#include "permutations.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/engine.h"
#include "missing.h"
#include "rng.h"
#include "statistics.h"

namespace treeagree::stats {

void countPermutations(std::vector<std::unique_ptr<TreeCount>>& jobs, const RunInputs& inputs,
                       const Settings& settings, Workers& workers,
                       const std::function<void()>& onePermutation, uint64_t from,
                       uint64_t to) {
  // With 1000 permutations set, the default range gives 1000 per tree, and a block from 200 to 300
  // gives 100.
  const uint64_t permutations = std::min(to, settings.permutations) - std::min(from, to);
  const unsigned threads = settings.threads;
  const uint64_t tasks = jobs.size() * permutations;
  if (tasks == 0) return;
  std::atomic<uint64_t> next{0};
  const bool withCounts = settings.wantsCounts();
  const std::vector<Method> exactMethods = settings.exactMethods();
  workers.run(static_cast<unsigned>(std::min<uint64_t>(threads, tasks)), [&] {
    CountScratch scratch;
    // Threads left over when tasks are few go to the counting inside each task: 8 threads and 3
    // tasks make 3 workers with 2 threads each.
    scratch.setThreads(std::max<unsigned>(
        1, static_cast<unsigned>(threads / std::min<uint64_t>(tasks, threads))));
    std::vector<uint32_t> order;
    MethodScratch methodScratch;
    CompleteScratch completeScratch;
    completeScratch.count.setThreads(std::max<unsigned>(
        1, static_cast<unsigned>(threads / std::min<uint64_t>(tasks, threads))));
    // The stop check comes before a task is taken, so a stopped run leaves tallies that cover only
    // part of the permutations.
    for (uint64_t t; !workers.stopped() && (t = next.fetch_add(1)) < tasks;) {
      // A tree's tasks are consecutive. With 100 permutations from 200 on, t = 130 is permutation
      // 230 of the second tree, kept at place 30 if nullFrom is 200.
      TreeCount& job = *jobs[t / permutations];
      const uint64_t k = from + t % permutations;
      const uint64_t kept = k - job.nullFrom;  // its place in the kept values
      if (job.failed || job.overflow) continue;
      // Each tree's permutations are of its own languages (RunInputs::perTree).
      const TreeMatrix* own = job.own.get();
      const auto n = static_cast<uint32_t>(inputs.matrix(own).names.size());
      order.resize(n);
      if (inputs.strata().empty()) {
        permutationFor(settings.seed, k + 1, order);
      } else {
        permutationWithin(settings.seed, k + 1, inputs.strata(), order);
      }
      std::optional<CompleteCase> complete;
      if (job.complete) {
        complete = job.complete->evaluate(completeScratch, order);
      } else if (inputs.hasMissing(own) && inputs.hasControl()) {
        complete = completePartial(n, inputs.treeSeries(job.distances, job.exactTree),
                                   inputs.matrixSeries(own), inputs.controlSeries(), withCounts,
                                   exactMethods, methodScratch, order);
      }
      for (std::size_t m = 0; m < exactMethods.size(); ++m) {
        const double value = complete ? complete->exact[m]
                                      : exactValue(job, inputs, exactMethods[m], m, methodScratch,
                                                   order);
        // Each permutation has its own place, so workers finishing out of order do not disturb the
        // sequence.
        if (job.keepNull) job.nullExact[m][kept] = value;
        // As for GAMMA: an undefined value never makes p smaller.
        if (std::isnan(value) || asExtreme(value, job.exactObserved[m], settings.alternative)) {
          ++job.beyondExact[m];
        }
      }
      if (!withCounts) {
        if (onePermutation) onePermutation();
        continue;
      }
      Agreement a;
      if (complete) {
        a = complete->counts;
      } else {
        const PairCounts counts = scratch.count(*job.side, inputs.matrixSide(own), order);
        if (counts.overflow) {
          // Later tasks of this tree are now skipped. The exact tallies above may already include
          // this permutation, so a marked tree's tallies do not all cover the same permutations.
          job.overflow = true;
          continue;
        }
        a = agreementFrom(counts, job.distances.size());
        if (inputs.hasControl()) {
          // Permuting the matrix changes its agreement with the control too, so that is counted
          // anew; tree and control keep their order, and treeControlCounts serves every
          // permutation.
          const PairCounts control =
              scratch.count(inputs.controlCountSide(), inputs.matrixSide(own), order);
          if (control.overflow) {
            job.overflow = true;
            continue;
          }
          a = partialAgreement(a, agreementFrom(control, job.distances.size()),
                               job.treeControlCounts);
        }
      }
      if (job.keepNull) {
        job.nullGamma[kept] = a.gammaDefined() ? a.GAMMA : NAN;
        job.nullTau[kept] = a.TAU;
      }
      // A permutation that leaves every pair of pairs tied has no GAMMA; it
      // counts as at least as extreme, so that it never makes p smaller.
      if (!a.gammaDefined() || asExtreme(a.GAMMA, job.observed.GAMMA, settings.alternative)) {
        ++job.beyondGamma;
      }
      if (!a.tauDefined() || asExtreme(a.TAU, job.observed.TAU, settings.alternative)) {
        ++job.beyondTau;
      }
      if (onePermutation) onePermutation();
    }
  });
}

}  // namespace treeagree::stats
