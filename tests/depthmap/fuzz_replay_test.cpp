// Every file of depthmap_fuzzer's corpus (seeds and findings) through the
// harness's entry point, so a build without clang's fuzzer replays them.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/depthmap_targets.h"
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
