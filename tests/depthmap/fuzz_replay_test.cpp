// Every file of the corpora of depthmap's harnesses (seeds and findings)
// through the harnesses' entry points, so a build without clang's fuzzer
// replays them: the whole chain's, and each small harness's.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/depthmap_targets.h"
#include "fuzz/harnesses.h"
#include "support/hardening_support.h"

namespace {

TEST(DepthmapFuzzCorpus, EveryFileReplaysWithoutFault) {
  const std::string strDir = hardening::fnFuzzCorpusDir("depthmap");
  const auto vFiles = hardening::fnCorpusFiles(strDir);
  ASSERT_FALSE(vFiles.empty());
  int iConverted = 0;
  for (const std::string& strName : vFiles) {
    SCOPED_TRACE(strName);
    const std::string strData = testsupport::fnReadFile(strDir + "/" + strName);
    EXPECT_EQ(fnFuzzDepthmap(reinterpret_cast<const std::uint8_t*>(strData.data()), strData.size()),
              "");
    iConverted += strName.rfind("seed-", 0) == 0;
  }
  EXPECT_GT(iConverted, 0);
}

// The seeds are good files: each converts, so the harness starts past the
// readers' refusals.
TEST(DepthmapFuzzCorpus, SeedsAreAccepted) {
  const std::string strDir = hardening::fnFuzzCorpusDir("depthmap");
  for (const std::string& strName : hardening::fnCorpusFiles(strDir)) {
    if (strName.rfind("seed-", 0) != 0) continue;
    SCOPED_TRACE(strName);
    const std::string strData = testsupport::fnReadFile(strDir + "/" + strName);
    const auto* pb = reinterpret_cast<const std::uint8_t*>(strData.data());
    std::string strOut;
    const bool fPcx = (pb[0] & 16) != 0;
    const bool fReveal = (pb[0] & 32) != 0;
    if ((pb[0] & 128) != 0) {
      const DMRESULT result =
          fnStereogramInMemory(pb + 1, strData.size() - 1, fnFuzzStereogramOptions(pb[0]), &strOut);
      EXPECT_EQ(result.status, DM_OK) << result.strWhat;
      continue;
    }
    const DMRESULT result =
        fnInMemory(pb + 1, strData.size() - 1, &strOut, [&](std::FILE* pIn, std::FILE* pOut) {
          if (fReveal) return fnRevealToPng(pIn, pOut, false);
          return fPcx ? fnPcxToPng(pIn, pOut) : fnImageToPcx(pIn, pOut, 16, false);
        });
    EXPECT_EQ(result.status, DM_OK) << result.strWhat;
  }
}

}  // namespace

namespace {

// One file of the corpus of one of the small harnesses.
struct HARNESSCASE {
  std::string strTarget;
  std::string strFile;
};

void PrintTo(const HARNESSCASE& c, std::ostream* pOut) { *pOut << c.strTarget << "/" << c.strFile; }

std::vector<HARNESSCASE> fnHarnessCases() {
  std::vector<HARNESSCASE> vCases;
  for (const FUZZTARGET& target : fnFuzzTargets()) {
    for (const std::string& strFile :
         hardening::fnCorpusFiles(hardening::fnFuzzCorpusDir(target.szName))) {
      vCases.push_back({target.szName, strFile});
    }
  }
  return vCases;
}

class HarnessCorpus : public testing::TestWithParam<HARNESSCASE> {};

// Every file replays without a fault; a seed is a good input, so it is
// taken (but those named seed-refused-*), and the harness starts past the
// refusals.
TEST_P(HarnessCorpus, ReplaysWithoutFault) {
  const HARNESSCASE& c = GetParam();
  const std::string strData =
      testsupport::fnReadFile(hardening::fnFuzzCorpusDir(c.strTarget) + "/" + c.strFile);
  const FUZZOUTCOME outcome = fnFuzzTargetNamed(c.strTarget)(
      reinterpret_cast<const std::uint8_t*>(strData.data()), strData.size());
  EXPECT_EQ(outcome.strFault, "");
  if (c.strFile.rfind("seed-", 0) == 0) {
    EXPECT_EQ(outcome.fAccepted, c.strFile.rfind("seed-refused-", 0) != 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HarnessCorpus, testing::ValuesIn(fnHarnessCases()),
                         [](const testing::TestParamInfo<HARNESSCASE>& info) {
                           std::string strName = info.param.strTarget + "_";
                           for (const char ch : info.param.strFile) {
                             strName += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return strName;
                         });

// Every harness has its seeds.
TEST(HarnessCorpus, EveryHarnessHasSeeds) {
  for (const FUZZTARGET& target : fnFuzzTargets()) {
    SCOPED_TRACE(target.szName);
    EXPECT_FALSE(hardening::fnCorpusFiles(hardening::fnFuzzCorpusDir(target.szName)).empty());
  }
}

}  // namespace
