// The bad-file corpus through the real executable: every malformed file is
// refused with its line and status 3, an existing output stays as it was
// and no file is left behind; every odd but valid file converts, and gives
// the same stereogram as its plainly coded twin under the same clock.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/hardening_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

const char* const szEndOfData = "\nUnexpected end of input file\n";
const char* const szShortHeader = "Unexpected end of input file\n";
const char* const szNotPcx = "File not flagged as PCX file\n";
const char* const szInvalid = "Invalid PCX header\n";
const char* const szColorset = "Sorry, can't handle this complex a colorset\n";
const char* const szTooLarge = "Sorry, can't handle an image this large\n";
const char* const szOldOutput = "an earlier output, not to be touched\n";

struct CORPUSCASE {
  const char* szName;
  const char* szFile;                 // in tests/corpus
  std::vector<std::string> vOptions;  // given before the file names
  const char* szMessage;              // the refusal's closing line; nullptr: it converts
  const char* szTwin;                 // the same pixels plainly coded, or nullptr
};

void PrintTo(const CORPUSCASE& c, std::ostream* pOut) {
  *pOut << c.szName << " (" << c.szFile << ")";
}

const CORPUSCASE aCases[] = {
    {"NotPcx", "bad-not-pcx.pcx", {}, szNotPcx, nullptr},  // first byte 11
    {"Empty", "bad-empty.pcx", {}, szShortHeader, nullptr},
    {"ShortHeader", "bad-short-header.pcx", {}, szShortHeader, nullptr},  // 100 bytes
    {"HeaderOnly", "bad-header-only.pcx", {}, szEndOfData, nullptr},      // 5 rows announced
    {"Planes0", "bad-planes-0.pcx", {}, szInvalid, nullptr},
    {"Bits0", "bad-bits-0.pcx", {}, szInvalid, nullptr},
    {"PlanesNegative", "bad-planes-negative.pcx", {}, szInvalid, nullptr},  // -1 planes of 1 bit
    {"BitsNegative", "bad-bits-negative.pcx", {}, szInvalid, nullptr},      // 1 plane of -8 bits
    {"BothNegativeProduct1", "bad-both-negative-1.pcx", {}, szInvalid, nullptr},  // -1 x -1
    {"BothNegativeProduct8", "bad-both-negative-8.pcx", {}, szInvalid, nullptr},  // -2 x -4
    {"Colorset12", "bad-colorset-12.pcx", {}, szColorset, nullptr},  // 3 planes of 4 bits
    {"Colorset9", "bad-colorset-9.pcx", {}, szColorset, nullptr},    // 9 planes of 1 bit
    {"ColorsetNegativeBytes", "bad-colorset-negative.pcx", {}, szColorset, nullptr},  // -128 x -128
    {"BytesPerLine0", "bad-bpl-0.pcx", {}, szInvalid, nullptr},
    {"BytesPerLineNegative", "bad-bpl-negative.pcx", {}, szInvalid, nullptr},
    {"BytesPerLineTooSmall",
     "bad-bpl-too-small.pcx",
     {},
     szInvalid,
     nullptr},  // 37 bits in 4 bytes
    {"BytesPerLineTooSmall4Bits",
     "bad-bpl-too-small-4bit.pcx",
     {},
     szInvalid,
     nullptr},  // 148 in 18
    {"NegativeWidth", "bad-negative-width.pcx", {}, szInvalid, nullptr},
    {"NegativeHeight", "bad-negative-height.pcx", {}, szInvalid, nullptr},
    // 32767 x 32767 with a 4-byte body: refused by the range check, before
    // any data is read.
    {"Window32767", "bad-window-32767.pcx", {}, szTooLarge, nullptr},
    // The whole 16-bit range is 0 columns modulo 65536: accepted, and
    // stopped by the end of the data in the first line.
    {"Window65536Wide", "bad-window-65536.pcx", {}, szEndOfData, nullptr},
    {"Width30957At8Bits", "bad-width-30957-8bit.pcx", {}, szTooLarge, nullptr},
    // 31191 x 32757 lies in range: stopped by the end of the data after one line.
    {"LargeWindowShortBody", "bad-large-window-short-body.pcx", {}, szEndOfData, nullptr},
    {"MinDepth60At8Bits", "range-640x2-8bit.pcx", {"-m60"}, szTooLarge, nullptr},
    {"MinDepthWrapsTo60", "range-640x2-8bit.pcx", {"-m65596"}, szTooLarge, nullptr},
    {"MinDepthProductBeyond16Bits",
     "range-37x5-2bit.pcx",
     {"-m10923"},
     szTooLarge,
     nullptr},  // 3 x 10923
    {"MinDepth32767", "range-37x5-2bit.pcx", {"-m32767"}, szTooLarge, nullptr},
    {"EndInsideLiterals", "bad-eof-in-literals.pcx", {}, szEndOfData, nullptr},
    {"EndAfterCountByte", "bad-eof-after-count.pcx", {}, szEndOfData, nullptr},
    {"EndBetweenLines", "bad-eof-between-lines.pcx", {}, szEndOfData, nullptr},    // 2 of 5 lines
    {"EndBetweenPlanes", "bad-eof-between-planes.pcx", {}, szEndOfData, nullptr},  // 2 of 4 planes
    // Valid files that must convert exactly.
    {"ZeroCounts", "odd-zero-counts.pcx", {}, nullptr, "twin-zero-counts.pcx"},
    {"RunsPastLineEnd", "odd-runs-past-line-end.pcx", {}, nullptr, "twin-runs-past-line-end.pcx"},
    {"RunsAcrossPlanes", "odd-runs-across-planes.pcx", {}, nullptr, "twin-runs-across-planes.pcx"},
    {"WideBytesPerLine",
     "odd-wide-bpl.pcx",
     {},
     nullptr,
     "twin-wide-bpl.pcx"},  // 200 bytes, noise after the pixels
    {"Window100x50", "odd-window-100-50.pcx", {}, nullptr, "twin-window.pcx"},
    {"WindowNegative",
     "odd-window-negative.pcx",
     {},
     nullptr,
     "twin-window.pcx"},  // starts at -300, -7
    {"WindowWraps",
     "odd-window-wraps.pcx",
     {},
     nullptr,
     "twin-window.pcx"},  // output window ends wrap past 32767
    {"ExtraBytes", "odd-extra-bytes.pcx", {}, nullptr, "twin-extra-bytes.pcx"},
    {"PaletteTrailer", "odd-palette-trailer.pcx", {}, nullptr, "twin-palette-trailer.pcx"},
    {"Height0", "odd-height-0.pcx", {}, nullptr, nullptr},                    // the band alone
    {"Width30956At8Bits", "odd-width-30956-8bit.pcx", {}, nullptr, nullptr},  // output 32760 wide
    {"MinDepth59At8Bits", "range-640x2-8bit.pcx", {"-m59"}, nullptr, nullptr},
    {"MinDepthNegative", "range-37x5-2bit.pcx", {"-m-5"}, nullptr, nullptr},  // the table's step
};

bool fnIsSpinner(const std::string& str) {
  return str.find_first_not_of("\\|/-\b") == std::string::npos;
}

// What the converter prints with -v- on in.pcx -> out.pcx: the head, the
// indicator, then the closing line (empty for a conversion). A refusal of
// the header comes before the indicator.
void fnExpectPrinted(const std::string& strOut, const char* szMessage) {
  const std::string strHead = std::string(szBanner) + "File in.pcx -> file out.pcx\n";
  const std::string strClosing = szMessage != nullptr ? szMessage : "";
  ASSERT_GE(strOut.size(), strHead.size() + strClosing.size()) << strOut;
  EXPECT_EQ(strOut.substr(0, strHead.size()), strHead);
  EXPECT_EQ(strOut.substr(strOut.size() - strClosing.size()), strClosing);
  const std::string strMiddle =
      strOut.substr(strHead.size(), strOut.size() - strHead.size() - strClosing.size());
  const bool fHeaderRefusal = szMessage != nullptr && std::string(szMessage) != szEndOfData;
  EXPECT_TRUE(fHeaderRefusal ? strMiddle.empty() : fnIsSpinner(strMiddle)) << strOut;
}

// A whole stereogram of strIn: the header and 10 + height lines of an even
// width with nothing after them, the window start kept, the band's first
// row all dots.
void fnExpectStereogram(const std::string& strOut, const std::string& strIn) {
  const BITIMAGE image = fnReadBitImage(hardening::fnWindowAtZero(strOut));
  ASSERT_TRUE(image.fOk);
  EXPECT_EQ(image.uTrailing, 0u);
  const int iInWidth = (fnHeaderWord(strIn, 8) - fnHeaderWord(strIn, 4) + 1) & 0xFFFF;
  const int iInHeight = (fnHeaderWord(strIn, 10) - fnHeaderWord(strIn, 6) + 1) & 0xFFFF;
  EXPECT_EQ(image.iHeight, iInHeight + 10);
  EXPECT_GT(image.iWidth, iInWidth);
  EXPECT_EQ(image.iWidth % 2, 0);
  EXPECT_EQ(image.iBytesPerLine, (image.iWidth + 7) / 8);
  EXPECT_EQ(strOut.substr(4, 4), strIn.substr(4, 4));
  EXPECT_EQ(image.vRows[0], std::vector<int>(static_cast<std::size_t>(image.iWidth), 1));
}

std::vector<std::string> fnArgs(const CORPUSCASE& c, bool fOverwrite) {
  std::vector<std::string> vArgs = {"-v-"};
  if (fOverwrite) vArgs.push_back("-o");
  vArgs.insert(vArgs.end(), c.vOptions.begin(), c.vOptions.end());
  vArgs.push_back("in.pcx");
  vArgs.push_back("out.pcx");
  return vArgs;
}

std::string fnConvertQuietly(const std::string& strPcx) {
  std::string strOut;
  hardening::StdoutSilenced quiet;
  const auto* pb = reinterpret_cast<const std::uint8_t*>(strPcx.data());
  EXPECT_EQ(fnConvertInMemory(FUZZSETTINGS{}, pb, strPcx.size(), &strOut), CONV_DONE);
  return strOut;
}

class HardeningCorpus : public testing::TestWithParam<CORPUSCASE> {};

TEST_P(HardeningCorpus, RefusedWithNothingLeftOrConvertedExactly) {
  const CORPUSCASE& c = GetParam();
  const std::string strIn = fnReadFile(hardening::fnCorpusDir() + "/" + c.szFile);
  ASSERT_TRUE(fnFileExists(hardening::fnCorpusDir() + "/" + c.szFile)) << c.szFile;
  const bool fConverts = c.szMessage == nullptr;
  {
    SCOPED_TRACE("over an existing output");
    TempDir dir;
    fnWriteFile(dir.file("in.pcx"), strIn);
    fnWriteFile(dir.file("out.pcx"), szOldOutput);
    const RUNRESULT run = fnRunConverter(dir.path(), fnArgs(c, true));
    EXPECT_EQ(run.iStatus, fConverts ? 0 : 3);
    fnExpectPrinted(run.strOut, c.szMessage);
    EXPECT_EQ(fnListDir(dir.path()), (std::vector<std::string>{"in.pcx", "out.pcx"}));
    if (fConverts) {
      fnExpectStereogram(fnReadFile(dir.file("out.pcx")), strIn);
    } else {
      EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
    }
  }
  {
    SCOPED_TRACE("with no output yet");
    TempDir dir;
    fnWriteFile(dir.file("in.pcx"), strIn);
    const RUNRESULT run = fnRunConverter(dir.path(), fnArgs(c, false));
    EXPECT_EQ(run.iStatus, fConverts ? 0 : 3);
    const std::vector<std::string> vLeft = fConverts ? std::vector<std::string>{"in.pcx", "out.pcx"}
                                                     : std::vector<std::string>{"in.pcx"};
    EXPECT_EQ(fnListDir(dir.path()), vLeft);
  }
  if (c.szTwin != nullptr) {
    // Same pixels, same clock: the same stereogram, window start aside.
    const std::string strTwin = fnReadFile(hardening::fnCorpusDir() + "/" + c.szTwin);
    const std::string strOdd = fnConvertQuietly(strIn);
    const std::string strPlain = fnConvertQuietly(strTwin);
    ASSERT_GT(strPlain.size(), 128u);
    EXPECT_EQ(hardening::fnWindowAtZero(strOdd), hardening::fnWindowAtZero(strPlain));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HardeningCorpus, testing::ValuesIn(aCases),
                         [](const testing::TestParamInfo<CORPUSCASE>& info) {
                           return info.param.szName;
                         });

}  // namespace
