#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr int iStatusConvFailed = 3;
const char* const szFileLine = "File IN.PCX -> file OUT.PCX\n";

// A depth map whose colour numbers run in diagonal stripes.
DEPTHMAP fnStripes(int iWidth, int iHeight, int iPlanes, int iBits, int iXul = 0, int iYul = 0) {
  const int iColours = 1 << (iPlanes * iBits);
  DEPTHMAP map = fnPatternMap(iWidth, iHeight, iPlanes, iBits,
                              [&](int iX, int iY) { return (iX / 5 + iY) % iColours; });
  map.iXul = iXul;
  map.iYul = iYul;
  return map;
}

void fnPutByte(std::string* pstr, int iOffset, int iValue) {
  (*pstr)[static_cast<std::size_t>(iOffset)] = static_cast<char>(iValue & 0xFF);
}

void fnPutWord(std::string* pstr, int iOffset, int iValue) {
  fnPutByte(pstr, iOffset, iValue);
  fnPutByte(pstr, iOffset + 1, iValue >> 8);
}

struct CONVERTCASE {
  const char* szName;
  DEPTHMAP map;
  std::vector<std::string> vOptions;
  const char* szSizeLines;  // the two lines that verbose output adds
  int iOutWidth, iOutHeight, iOutBytes;
  int iOutXlr, iOutYlr;  // the window ends of the stereogram's header
  int iSeperation, iMinDepth, iBorder;
  int iLMark;  // output width / 2 - separation / 2
};

// Worked by hand, the arithmetic above each case.
const CONVERTCASE aConversions[] = {
    // 4 bits: step 1, offset 15; 640 / 20 = 32; strip 32 + 15 + 1 = 48; 640 + 48 + 1 = 689,
    // even 690; 697 / 8 = 87 bytes; 480 + 10 = 490 rows; ends 0 + 690 - 1, 0 + 490 - 1.
    {"640x480 4 planes",
     fnStripes(640, 480, 4, 1),
     {},
     "Input image is 640 x 480, 4 planes, 1 bits/pixel (16 colors)\n"
     "Output image will be 690 x 490, seperation of 32, depth/color 1\n",
     690,
     490,
     87,
     689,
     489,
     32,
     1,
     48,
     329},  // 345 - 16
    // An awkward window away from the origin, with both settings given.
    // Step 2, offset 255 * 2 = 510; 37 / 7 = 5 < 510: 510 + 510 / 8 = 573, not below 7;
    // strip 573 + 510 + 1 = 1084; 37 + 1084 + 1 = 1122; 1129 / 8 = 141 bytes; 9 + 10 = 19 rows;
    // ends -3 + 1122 - 1 = 1118, 5 + 19 - 1 = 23.
    {"37x9 8 bits at -3,5",
     fnStripes(37, 9, 1, 8, -3, 5),
     {"-m2", "-s7"},
     "Input image is 37 x 9, 1 planes, 8 bits/pixel (256 colors)\n"
     "Output image will be 1122 x 19, seperation of 573, depth/color 2\n",
     1122,
     19,
     141,
     1118,
     23,
     573,
     2,
     1084,
     275},  // 561 - 286
    // 6 bits: step 1, offset 63; 37 / 20 = 1 < 63: 63 + 7 = 70; strip 70 + 63 + 1 = 134;
    // 37 + 134 + 1 = 172; 179 / 8 = 22 bytes; 15 rows; ends 171, 14.
    {"37x5 3 planes of 2 bits",
     fnStripes(37, 5, 3, 2),
     {},
     "Input image is 37 x 5, 3 planes, 2 bits/pixel (64 colors)\n"
     "Output image will be 172 x 15, seperation of 70, depth/color 1\n",
     172,
     15,
     22,
     171,
     14,
     70,
     1,
     134,
     51},  // 86 - 35
};

// The header the stereogram should get: the depth map's, with the fields
// of a one-plane 1-bit image of the output size.
std::string fnWantedHeader(const std::string& strIn, const CONVERTCASE& c) {
  std::string strHeader = strIn.substr(0, 128);
  fnPutByte(&strHeader, 3, 1);
  // Colour map entry 0 black, entry 1 white; the other 14 entries copied.
  for (int i = 16; i < 19; ++i) fnPutByte(&strHeader, i, 0);
  for (int i = 19; i < 22; ++i) fnPutByte(&strHeader, i, 255);
  fnPutWord(&strHeader, 8, c.iOutXlr);
  fnPutWord(&strHeader, 10, c.iOutYlr);
  fnPutByte(&strHeader, 65, 1);
  fnPutWord(&strHeader, 66, c.iOutBytes);
  fnPutWord(&strHeader, 68, 1);
  fnPutWord(&strHeader, 70, c.iOutWidth);
  fnPutWord(&strHeader, 72, c.iOutHeight);
  return strHeader;
}

// The stereogram is built with the geometry the size line states: in band
// row 4 the marks are diamonds 3 columns wide each side of the left mark
// and of the one a separation to its right; every image column from the
// strip on repeats the one separation + 1 - colour x step to its left.
void fnExpectBuiltWith(const BITIMAGE& image, const CONVERTCASE& c) {
  ASSERT_TRUE(image.fOk);
  for (int iX = 0; iX < image.iWidth; ++iX) {
    const bool fMark = std::abs(iX - c.iLMark) <= 3 || std::abs(iX - c.iLMark - c.iSeperation) <= 3;
    ASSERT_EQ(image.vRows[4][iX], fMark ? 0 : 1) << "band row 4, column " << iX;
  }
  for (int iY = 0; iY < c.map.iHeight; ++iY) {
    const std::vector<int>& vRow = image.vRows[10 + iY];
    for (int iX = 0; iX < c.map.iWidth; ++iX) {
      const int iT = c.iBorder + iX;
      const int iD = c.iSeperation + 1 - c.map.vRows[iY][iX] * c.iMinDepth;
      ASSERT_EQ(vRow[iT], vRow[iT - iD]) << "row " << iY << ", column " << iX;
    }
  }
}

TEST(SetupRun, SizeLinesAndOutputHeader) {
  for (const CONVERTCASE& c : aConversions) {
    for (const bool fVerboseRun : {true, false}) {
      SCOPED_TRACE(std::string(c.szName) + (fVerboseRun ? " verbose" : " -v-"));
      TempDir dir;
      const std::string strIn = fnMakePcx(c.map);
      fnWriteFile(dir.file("IN.PCX"), strIn);
      std::vector<std::string> vArgs = c.vOptions;
      if (!fVerboseRun) vArgs.push_back("-v-");
      vArgs.push_back("IN.PCX");
      vArgs.push_back("OUT.PCX");
      const RUNRESULT run = fnRunConverter(dir.path(), vArgs);
      EXPECT_EQ(run.iStatus, 0);
      EXPECT_EQ(run.strErr, "");

      // The size lines stand between the file line and the progress indicator.
      const std::string strHead =
          std::string(szBanner) + szFileLine + (fVerboseRun ? c.szSizeLines : "") + "\\";
      EXPECT_EQ(run.strOut.substr(0, strHead.size()), strHead);
      EXPECT_EQ(run.strOut.find('\n', strHead.size()), std::string::npos) << run.strOut;

      const std::string strOut = fnReadFile(dir.file("OUT.PCX"));
      ASSERT_GE(strOut.size(), 128u);
      EXPECT_EQ(strOut.substr(0, 128), fnWantedHeader(strIn, c));
      const BITIMAGE image = fnReadBitImage(strOut);
      EXPECT_TRUE(image.fOk);
      EXPECT_EQ(image.iWidth, c.iOutWidth);
      EXPECT_EQ(image.iHeight, c.iOutHeight);
      EXPECT_EQ(image.uTrailing, 0u);
      EXPECT_EQ(fnListDir(dir.path()), (std::vector<std::string>{"IN.PCX", "OUT.PCX"}));
      fnExpectBuiltWith(image, c);
    }
  }
}

// A 37 x 5 one-bit depth map with one header byte changed.
std::string fnSmallWith(int iOffset, int iValue) {
  std::string str = fnMakePcx(fnStripes(37, 5, 1, 1));
  fnPutByte(&str, iOffset, iValue);
  return str;
}

std::string fnSmallWithWord(int iOffset, int iValue) {
  std::string str = fnMakePcx(fnStripes(37, 5, 1, 1));
  fnPutWord(&str, iOffset, iValue);
  return str;
}

struct REFUSEDRUN {
  const char* szName;
  std::string strInput;
  std::vector<std::string> vOptions;
  const char* szWant;
};

std::vector<REFUSEDRUN> fnRefusedRuns() {
  const std::string strSmall = fnMakePcx(fnStripes(37, 5, 1, 1));
  std::string strNotPcxColorset = fnMakePcx(fnStripes(37, 5, 4, 4));
  fnPutByte(&strNotPcxColorset, 0, 0);
  std::string strNegative = strSmall;
  fnPutByte(&strNegative, 3, 0xFF);  // -1 bits on -1 planes
  fnPutByte(&strNegative, 65, 0xFF);
  return {
      {"flag 11", fnSmallWith(0, 11), {}, "File not flagged as PCX file\n"},
      {"flag 0 and 4x4", strNotPcxColorset, {}, "File not flagged as PCX file\n"},
      {"3 planes of 8 bits",
       fnMakePcx(fnStripes(37, 5, 3, 8)),
       {},
       "Sorry, can't handle this complex a colorset\n"},
      {"0 planes", fnSmallWith(65, 0), {}, "Invalid PCX header\n"},
      {"-1 planes -1 bits", strNegative, {}, "Invalid PCX header\n"},
      {"4 bytes for 37 pixels", fnSmallWithWord(66, 4), {}, "Invalid PCX header\n"},
      {"8 bits 30957 wide",
       fnMakePcx(fnStripes(30957, 1, 1, 8)),
       {},
       "Sorry, can't handle an image this large\n"},
      {"640 8 bits -m60",
       fnMakePcx(fnStripes(640, 1, 1, 8)),
       {"-m60"},
       "Sorry, can't handle an image this large\n"},
      // The header claims 32758 rows; the refusal comes before any is read.
      {"height 32758", fnSmallWithWord(10, 32757), {}, "Sorry, can't handle an image this large\n"},
      {"127 bytes", strSmall.substr(0, 127), {}, "Unexpected end of input file\n"},
      {"empty", "", {}, "Unexpected end of input file\n"},
  };
}

TEST(SetupRun, RefusalsPrintTheirLineAndLeaveNoFile) {
  for (const REFUSEDRUN& c : fnRefusedRuns()) {
    SCOPED_TRACE(c.szName);
    const std::string strWantOut = std::string(szBanner) + szFileLine + c.szWant;
    std::vector<std::string> vArgs = c.vOptions;
    vArgs.insert(vArgs.begin(), "-v");  // verbose on: still no size lines
    vArgs.push_back("IN.PCX");
    vArgs.push_back("OUT.PCX");
    {
      TempDir dir;
      fnWriteFile(dir.file("IN.PCX"), c.strInput);
      const RUNRESULT run = fnRunConverter(dir.path(), vArgs);
      EXPECT_EQ(run.iStatus, iStatusConvFailed);
      EXPECT_EQ(run.strOut, strWantOut);
      EXPECT_EQ(run.strErr, "");
      EXPECT_EQ(fnListDir(dir.path()), std::vector<std::string>{"IN.PCX"});
    }
    {
      // An existing output, overwriting allowed, survives the refusal.
      TempDir dir;
      const std::string strOld("an older stereogram\0\xFF\n", 22);
      fnWriteFile(dir.file("IN.PCX"), c.strInput);
      fnWriteFile(dir.file("OUT.PCX"), strOld);
      vArgs.insert(vArgs.begin(), "-o");
      const RUNRESULT run = fnRunConverter(dir.path(), vArgs);
      EXPECT_EQ(run.iStatus, iStatusConvFailed);
      EXPECT_EQ(run.strOut, strWantOut);
      EXPECT_EQ(run.strErr, "");
      EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), strOld);
      EXPECT_EQ(fnListDir(dir.path()), (std::vector<std::string>{"IN.PCX", "OUT.PCX"}));
    }
  }
}

}  // namespace
