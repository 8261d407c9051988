// The reveal's passes behind fnRevealPicture, through a picture held in
// memory and a sink that records what it is given: every row once and in
// order between the sink's begin and end, the passes each engine makes, the
// faults of either side told apart, and a later pass that finds another
// size refused whatever the source lets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reveal/run.h"
#include "support/reveal_support.h"

namespace {

using revealsupport::PIXELROWS;

// The rows of a picture in memory. From pass iWiderFrom on (counted from 1)
// it claims one column more; pass iFailAt fails at row lFailRow.
class MEMORYSOURCE : public REVEALSOURCE {
 public:
  explicit MEMORYSOURCE(const PIXELROWS& vRows) : vRows_(vRows) {}
  bool fnRewind(REVEALPICTURE* pPicture, std::string* /*pstrError*/) override {
    ++iPasses;
    lRow_ = 0;
    pPicture->lWidth = static_cast<std::int32_t>(vRows_[0].size()) + (iPasses >= iWiderFrom);
    pPicture->lHeight = static_cast<std::int32_t>(vRows_.size());
    return true;
  }
  bool fnRow(std::uint32_t* pulRow, std::string* pstrError) override {
    if (iPasses == iFailAt && lRow_ == lFailRow) {
      *pstrError = "read error";
      return false;
    }
    const auto& vRow = vRows_[static_cast<std::size_t>(lRow_++)];
    std::copy(vRow.begin(), vRow.end(), pulRow);
    return true;
  }
  int iPasses = 0;
  int iWiderFrom = 1000;
  int iFailAt = 0;
  std::int32_t lFailRow = 0;

 private:
  const PIXELROWS& vRows_;
  std::int32_t lRow_ = 0;
};

// What the sink was given; fFailBegin / fFailEnd make that step fail.
class RECORDINGSINK : public REVEALSINK {
 public:
  bool fnBegin(const REVEALPICTURE& picture, const REVEALRANGE& range,
               std::string* pstrError) override {
    strOrder += "begin ";
    lWidth = picture.lWidth;
    rangeBegun = range;
    if (fFailBegin) *pstrError = "disk full";
    return !fFailBegin;
  }
  void fnRow(std::int32_t lRow, const std::uint16_t* ausD) override {
    vlRows.push_back(lRow);
    for (std::int32_t lX = 0; lX < lWidth; ++lX) llGiven += ausD[lX] != 0;
  }
  bool fnEnd(std::string* pstrError) override {
    strOrder += "end";
    if (fFailEnd) *pstrError = "disk full";
    return !fFailEnd;
  }
  bool fFailBegin = false;
  bool fFailEnd = false;
  std::string strOrder;
  std::int32_t lWidth = 0;
  REVEALRANGE rangeBegun{};
  std::vector<std::int32_t> vlRows;
  std::int64_t llGiven = 0;
};

revealsupport::STEREOGRAM fnStereogram() {
  return revealsupport::fnDepthdotStereogram(revealsupport::fnRevealMaps(320, 120)[0]);
}

// One run over a picture: what the source, the sink and the listener of
// the verbose lines saw, and the outcome.
struct RUN {
  explicit RUN(const PIXELROWS& vRows) : source(vRows) {}
  void fnGo(REVEALREQUEST request) {
    request.fnSay = [this](const std::string& strKey, const std::string& strValue) {
      strLines += strKey + ": " + strValue + "\n";
    };
    outcome = fnRevealPicture(&source, &sink, request);
  }
  MEMORYSOURCE source;
  RECORDINGSINK sink;
  std::string strLines;
  REVEALOUTCOME outcome;
};

REVEALREQUEST fnRequestOf(REVEALENGINE eEngine) {
  REVEALREQUEST request;
  request.eEngine = eEngine;
  return request;
}

// A clean depthdot stereogram: the chosen engine reads it exactly from its
// marks in two passes (survey, reveal), the similarity engine in two as
// well; each sink gets every row once, in order, between begin and end,
// and "given a distance" counts what it got.
TEST(RevealRun, EveryRowOnceInOrderAndThePassesOfEachEngine) {
  const revealsupport::STEREOGRAM st = fnStereogram();
  ASSERT_TRUE(st.fOk);
  for (const REVEALENGINE eEngine : {REVEAL_ENGINE_CHOSEN, REVEAL_ENGINE_SIMILAR}) {
    SCOPED_TRACE(eEngine);
    RUN run(st.vPixels);
    run.fnGo(fnRequestOf(eEngine));
    const REVEALOUTCOME& outcome = run.outcome;
    const MEMORYSOURCE& source = run.source;
    const RECORDINGSINK& sink = run.sink;
    const std::string& strLines = run.strLines;
    ASSERT_EQ(outcome.eFault, REVEAL_FAULT_NONE) << outcome.strError;
    EXPECT_EQ(outcome.strWarning, "");
    EXPECT_EQ(source.iPasses, 2);
    EXPECT_EQ(sink.strOrder, "begin end");
    EXPECT_NE(sink.rangeBegun.usMinD, 0);
    ASSERT_EQ(sink.vlRows.size(), static_cast<std::size_t>(st.iHeight));
    for (std::size_t u = 0; u < sink.vlRows.size(); ++u) {
      EXPECT_EQ(sink.vlRows[u], static_cast<std::int32_t>(u));
    }
    EXPECT_GT(sink.llGiven, 0);
    const double dShare = 100.0 * static_cast<double>(sink.llGiven) / (st.iWidth * st.iHeight);
    char achGiven[64];
    std::snprintf(achGiven, sizeof achGiven, "given a distance: %.1f %% of the pixels\n", dShare);
    EXPECT_NE(strLines.find(achGiven), std::string::npos) << strLines;
    EXPECT_EQ(
        strLines.rfind(
            "size: " + std::to_string(st.iWidth) + " x " + std::to_string(st.iHeight) + "\n", 0),
        0u)
        << strLines;
  }
}

// Which side failed is told apart, and nothing goes on after a fault: a row
// that cannot be read in the first or the last pass is the input's fault, a
// sink that cannot begin or end the output's; the engine itself refuses a
// later pass that claims another width.
TEST(RevealRun, FaultsOfEitherSideAndAPictureThatChanges) {
  const revealsupport::STEREOGRAM st = fnStereogram();
  ASSERT_TRUE(st.fOk);
  struct CASE {
    const char* szName;
    int iFailAt;
    int iWiderFrom;
    bool fFailBegin, fFailEnd;
    REVEALFAULT eFault;
    const char* szError;
    int iPasses;
    const char* szOrder;
  };
  const CASE aCases[] = {
      {"first pass unreadable", 1, 1000, false, false, REVEAL_FAULT_INPUT, "read error", 1, ""},
      {"last pass unreadable", 2, 1000, false, false, REVEAL_FAULT_INPUT, "read error", 2,
       "begin "},
      {"wider at the last pass", 0, 2, false, false, REVEAL_FAULT_INPUT,
       "the picture changed while it was read", 2, "begin "},
      {"sink cannot begin", 0, 1000, true, false, REVEAL_FAULT_OUTPUT, "disk full", 1, "begin "},
      {"sink cannot end", 0, 1000, false, true, REVEAL_FAULT_OUTPUT, "disk full", 2, "begin end"},
  };
  for (const CASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    MEMORYSOURCE source(st.vPixels);
    source.iFailAt = c.iFailAt;
    source.lFailRow = 7;
    source.iWiderFrom = c.iWiderFrom;
    RECORDINGSINK sink;
    sink.fFailBegin = c.fFailBegin;
    sink.fFailEnd = c.fFailEnd;
    const REVEALOUTCOME outcome = fnRevealPicture(&source, &sink, REVEALREQUEST{});
    EXPECT_EQ(outcome.eFault, c.eFault);
    EXPECT_EQ(outcome.strError, c.szError);
    EXPECT_EQ(source.iPasses, c.iPasses);
    EXPECT_EQ(sink.strOrder, c.szOrder);
  }
}

// A range given that reaches past the picture is refused after the first
// pass; one that fits is searched as given, and rows of noise with nothing
// found go to the sink as zeros with the warning, without another pass.
TEST(RevealRun, ARangeGivenAndNothingFound) {
  const revealsupport::STEREOGRAM st = fnStereogram();
  ASSERT_TRUE(st.fOk);
  {
    MEMORYSOURCE source(st.vPixels);
    RECORDINGSINK sink;
    REVEALREQUEST request;
    request.usMinD = 10;
    request.usMaxD = static_cast<std::uint16_t>(st.iWidth);
    const REVEALOUTCOME outcome = fnRevealPicture(&source, &sink, request);
    EXPECT_EQ(outcome.eFault, REVEAL_FAULT_INPUT);
    EXPECT_EQ(outcome.strError,
              "--range reaches past the picture's " + std::to_string(st.iWidth) + " columns");
    EXPECT_EQ(sink.strOrder, "");
  }
  {
    MEMORYSOURCE source(st.vPixels);
    RECORDINGSINK sink;
    REVEALREQUEST request;
    request.usMinD = 40;
    request.usMaxD = 90;
    EXPECT_EQ(fnRevealPicture(&source, &sink, request).eFault, REVEAL_FAULT_NONE);
    EXPECT_EQ(sink.rangeBegun.usMinD, 40);
    EXPECT_EQ(sink.rangeBegun.usMaxD, 90);
  }
  // Rows of one value: nothing repeats more clearly than anything else.
  const PIXELROWS vFlat(60, std::vector<std::uint32_t>(200, 7));
  for (const REVEALENGINE eEngine : {REVEAL_ENGINE_CHOSEN, REVEAL_ENGINE_SIMILAR}) {
    SCOPED_TRACE(eEngine);
    RUN run(vFlat);
    run.fnGo(fnRequestOf(eEngine));
    const REVEALOUTCOME& outcome = run.outcome;
    const MEMORYSOURCE& source = run.source;
    const RECORDINGSINK& sink = run.sink;
    const std::string& strLines = run.strLines;
    EXPECT_EQ(outcome.eFault, REVEAL_FAULT_NONE);
    EXPECT_EQ(outcome.strWarning, "no repeat found: every distance is 0");
    EXPECT_EQ(sink.rangeBegun.usMinD, 0);
    EXPECT_EQ(sink.vlRows.size(), 60u);
    EXPECT_EQ(sink.llGiven, 0);
    EXPECT_NE(strLines.find("range: none\nrefused: "), std::string::npos) << strLines;
    EXPECT_LE(source.iPasses, 2);
  }
}

}  // namespace
