// Every file of the fuzzers' seed corpora (findings included) and of the
// bad-file corpus, run through the fuzz targets as an ordinary test, so a
// build without clang's fuzzer still replays them all.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/hardening_support.h"
#include "support/test_support.h"

namespace {

struct REPLAYCASE {
  std::string strTarget;  // "convert", "scanline", "frontend", or "corpus" (a bare PCX file)
  std::string strPath;
  std::string strName;
};

void PrintTo(const REPLAYCASE& c, std::ostream* pOut) { *pOut << c.strPath; }

std::string fnTestName(const std::string& strTarget, const std::string& strFile) {
  std::string strName = strTarget + "_";
  for (const char ch : strFile) strName += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return strName;
}

std::vector<REPLAYCASE> fnReplayCases() {
  std::vector<REPLAYCASE> vCases;
  for (const std::string strTarget : {"convert", "scanline", "frontend"}) {
    const std::string strDir = hardening::fnFuzzCorpusDir(strTarget);
    for (const std::string& strFile : hardening::fnCorpusFiles(strDir)) {
      vCases.push_back({strTarget, strDir + "/" + strFile, fnTestName(strTarget, strFile)});
    }
  }
  for (const std::string& strFile : hardening::fnCorpusFiles(hardening::fnCorpusDir())) {
    if (strFile.size() > 4 && strFile.compare(strFile.size() - 4, 4, ".pcx") == 0) {
      vCases.push_back(
          {"corpus", hardening::fnCorpusDir() + "/" + strFile, fnTestName("corpus", strFile)});
    }
  }
  return vCases;
}

class HardeningReplay : public testing::TestWithParam<REPLAYCASE> {};

TEST_P(HardeningReplay, RunsWithoutFault) {
  const REPLAYCASE& c = GetParam();
  std::string strData = testsupport::fnReadFile(c.strPath);
  // A bare PCX file gets the default settings.
  if (c.strTarget == "corpus") strData.insert(0, FUZZ_SETTINGS_BYTES, '\0');
  const auto* pbData = reinterpret_cast<const std::uint8_t*>(strData.data());
  std::string strFault;
  {
    hardening::StdoutSilenced quiet;
    if (c.strTarget == "scanline") {
      strFault = fnFuzzScanLine(pbData, strData.size());
    } else if (c.strTarget == "frontend") {
      strFault = fnFuzzFrontEnd(pbData, strData.size());
    } else {
      strFault = fnFuzzConvert(pbData, strData.size());
    }
  }
  EXPECT_EQ(strFault, "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, HardeningReplay, testing::ValuesIn(fnReplayCases()),
                         [](const testing::TestParamInfo<REPLAYCASE>& info) {
                           return info.param.strName;
                         });

}  // namespace
