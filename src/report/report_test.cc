#include "report/report.h"

#include <gtest/gtest.h>

#include <string>

#include "in_process.h"
#include "records/record_writer.h"
#include "agreement/agreement.h"

namespace treeagree {
namespace {

constexpr const char* kHeadingLine = "          NPR     NER    GAMMA      TAU";

// The bytes of the report for `result`: header, statistics, value line.
std::string reportBytes(const AgreementResult& result) {
  return testing::runInProcess("",
                               [&] {
                                 RecordWriter writer;
                                 writeReportHeader(writer);
                                 writeReport(writer, result);
                               })
      .output;
}

// Line 4 of the report, as printed.
std::string valueLine(const AgreementResult& result) {
  const std::string bytes = reportBytes(result);
  const std::string head = std::string("\r\n") + kHeadingLine + "\r\n\r\n";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  return bytes.substr(head.size(), bytes.size() - head.size() - 2);
}

// The five records of the report. The line end of the last, empty one is
// written by what comes next: the stop sequence of the run, which
// tests/unit/hardening_test.cc checks in the whole output of this example.
TEST(Report, RecordsOfTheWorkedExample) {
  EXPECT_EQ(reportBytes({14, 2, 10.0f / 14.0f, 10.0f / 15.0f}),
            "\r\n"
            "          NPR     NER    GAMMA      TAU\r\n"
            "\r\n"
            "           14       2    .7143    .6667\r\n");
}

TEST(Report, HeaderWordsEndInTheLastColumnOfTheirValues) {
  const std::string line = valueLine({12248775, 12248775, -1.0f, -1.0f});
  const std::string heading = kHeadingLine;
  ASSERT_EQ(line.size(), 39u);
  for (std::size_t end : {13u, 21u, 30u, 39u}) {
    EXPECT_NE(heading[end - 1], ' ');
    EXPECT_NE(line[end - 1], ' ');
  }
}

struct LineCase {
  const char* name;
  AgreementResult result;
  const char* line;
};

const LineCase kLines[] = {
    {"all tied", {0, 0, 0.0f, 0.0f}, "            0       0    .0000    .0000"},
    {"all discordant", {66, 66, -1.0f, -1.0f}, "           66      66  -1.0000  -1.0000"},
    {"all concordant", {66, 0, 1.0f, 1.0f}, "           66       0   1.0000   1.0000"},
    {"halfway up",
     {64, 31, 2.0f / 64.0f, 2.0f / 2016.0f},
     "           64      31    .0313    .0010"},
    {"halfway down",
     {64, 33, -2.0f / 64.0f, -2.0f / 2016.0f},
     "           64      33   -.0313   -.0010"},
    {"largest counts touch",
     {12248775, 12248775, -1.0f, -1.0f},
     "     1224877512248775  -1.0000  -1.0000"},
    {"negative zero after rounding",
     {100000, 50001, -0.00002f, -0.00004f},
     "       100000   50001    .0000    .0000"},
};

TEST(Report, ValueLineColumns) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valueLine(c.result), c.line);
  }
}

// A fault inside the statistics leaves the three header records and the
// CR LF of the exit hook; the value line never comes.
TEST(Report, OverflowAfterTheHeaderLeavesTheHeaderAndOneLineEnd) {
  auto pairs = std::make_unique<PairSeries>();
  pairs->NPAIR = 2;
  pairs->treeDist[1] = 0.0f;
  pairs->matrixDist[1] = 0.0f;
  pairs->treeDist[2] = 0x1p64f;
  pairs->matrixDist[2] = 0x1p64f;
  const testing::Ended ended = testing::runInProcess("", [&] {
    RecordWriter writer;
    currentPlatform().setExitHook([](void* w) { static_cast<RecordWriter*>(w)->finishAtExit(); },
                                  &writer);
    writeReportHeader(writer);
    writeReport(writer, computeAgreement(*pairs));
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.output, std::string("\r\n") + kHeadingLine + "\r\n\r\n");
  EXPECT_EQ(testing::failureLine(ended.error), "M6104: MATH");
}

}  // namespace
}  // namespace treeagree
