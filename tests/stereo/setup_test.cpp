#include "stereo/setup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "pcx/pcx_header.h"
#include "stereo/settings.h"
#include "support/test_support.h"

namespace {

// Sets the two settings the set-up reads and puts every global back
// afterwards.
class SETTINGSGUARD : private testsupport::GLOBALSGUARD {
 public:
  SETTINGSGUARD(std::int16_t sSep, std::int16_t sMin) {
    sSepFactor = sSep;
    sUseMinDepth = sMin;
  }
};

// The header of a depth map with its window at (iXul, iYul) and the
// smallest even bytes per line that hold a plane line.
PCXHEADER fnDepthHeader(int iWidth, int iHeight, int iPlanes, int iBits, int iXul = 0,
                        int iYul = 0) {
  PCXHEADER fh;
  std::memset(&fh, 0, sizeof fh);
  fh.bPcxFlag = 10;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = static_cast<std::int8_t>(iBits);
  fh.bNPlanes = static_cast<std::int8_t>(iPlanes);
  fh.sXul = static_cast<std::int16_t>(iXul);
  fh.sYul = static_cast<std::int16_t>(iYul);
  fh.sXlr = static_cast<std::int16_t>(iXul + iWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(iYul + iHeight - 1);
  const int iBytes = (iWidth * iBits + 15) / 16 * 2;
  fh.sBytesPerLine = static_cast<std::int16_t>(iBytes < 2 ? 2 : iBytes);
  fh.sPaletteInfo = 1;
  return fh;
}

// The same header with another flag byte, or other bytes per line.
PCXHEADER fnFlagged(PCXHEADER fh, int iFlag) {
  fh.bPcxFlag = static_cast<std::int8_t>(iFlag);
  return fh;
}

PCXHEADER fnBytesPerLine(PCXHEADER fh, int iBytes) {
  fh.sBytesPerLine = static_cast<std::int16_t>(iBytes);
  return fh;
}

// A one-bit header with the window ends given as stored.
PCXHEADER fnWindow(int iXul, int iXlr, int iYul, int iYlr, int iBytes) {
  PCXHEADER fh = fnBytesPerLine(fnDepthHeader(1, 1, 1, 1), iBytes);
  fh.sXul = static_cast<std::int16_t>(iXul);
  fh.sXlr = static_cast<std::int16_t>(iXlr);
  fh.sYul = static_cast<std::int16_t>(iYul);
  fh.sYlr = static_cast<std::int16_t>(iYlr);
  return fh;
}

// A test name made of the case's name.
template <typename CASE>
std::string fnParamName(const ::testing::TestParamInfo<CASE>& info) {
  std::string strName;
  for (const char* pch = info.param.szName; *pch != '\0'; ++pch) {
    strName += std::isalnum(static_cast<unsigned char>(*pch)) ? *pch : '_';
  }
  return strName + "_" + std::to_string(info.index);
}

struct GEOMCASE {
  const char* szName;
  PCXHEADER fhIn;
  std::int16_t sSep;
  std::int16_t sMin;
  int iBits2Pixel, iMinDepth, iMaxDepth, iSeperation, iBorder, iOutWidth, iOutBytes, iOutHeight;
};

void PrintTo(const GEOMCASE& c, std::ostream* pos) { *pos << c.szName; }

// Runs the set-up on one case and compares every derived value.
void fnExpectGeometry(const GEOMCASE& c) {
  SETTINGSGUARD guard(c.sSep, c.sMin);
  STEREOGEOM geom;
  PCXHEADER fhOut;
  const char* szRefusal = fnSetupGeometry(c.fhIn, &geom, &fhOut);
  ASSERT_EQ(szRefusal, nullptr) << c.szName << ": " << szRefusal;
  EXPECT_EQ(geom.sInWidth, testsupport::fnWindowSize(c.fhIn.sXul, c.fhIn.sXlr)) << c.szName;
  EXPECT_EQ(geom.sInHeight, testsupport::fnWindowSize(c.fhIn.sYul, c.fhIn.sYlr)) << c.szName;
  EXPECT_EQ(geom.sInBits2Pixel, c.iBits2Pixel) << c.szName;
  EXPECT_EQ(geom.sMinDepth, c.iMinDepth) << c.szName;
  EXPECT_EQ(geom.sMaxDepth, c.iMaxDepth) << c.szName;
  EXPECT_EQ(geom.sSeperation, c.iSeperation) << c.szName;
  EXPECT_EQ(geom.sBorder, c.iBorder) << c.szName;
  EXPECT_EQ(geom.sOutWidth, c.iOutWidth) << c.szName;
  EXPECT_EQ(fhOut.sBytesPerLine, c.iOutBytes) << c.szName;
  EXPECT_EQ(geom.sOutHeight, c.iOutHeight) << c.szName;
}

// The worked examples; every window starts at column 0 and row 0.
const GEOMCASE aWorkedExamples[] = {
    {"640x480 1 bit", fnDepthHeader(640, 480, 1, 1), 20, 0, 1, 8, 8, 32, 41, 682, 86, 490},
    {"640x350 2 planes", fnDepthHeader(640, 350, 2, 1), 20, 0, 2, 4, 12, 32, 45, 686, 86, 360},
    {"640x480 4 planes", fnDepthHeader(640, 480, 4, 1), 20, 0, 4, 1, 15, 32, 48, 690, 87, 490},
    {"640x480 4 bits -m3", fnDepthHeader(640, 480, 1, 4), 20, 3, 4, 3, 45, 50, 96, 738, 93, 490},
    {"320x200 8 bits", fnDepthHeader(320, 200, 1, 8), 20, 0, 8, 1, 255, 286, 542, 864, 108, 210},
    {"100x50 1 bit -s200", fnDepthHeader(100, 50, 1, 1), 200, 0, 1, 8, 8, 200, 209, 310, 39, 60},
    {"640x480 8 bits -s-5", fnDepthHeader(640, 480, 1, 8), -5, 0, 8, 1, 255, 286, 542, 1184, 148,
     490},
    {"1x1 1 bit", fnDepthHeader(1, 1, 1, 1), 20, 0, 1, 8, 8, 20, 29, 32, 4, 11},
};

// Every row of the depth table, reached by several plane and bit counts,
// and the settings that change the step and the separation.
const GEOMCASE aMoreGeometry[] = {
    // Below 20 the factor is also the smallest separation.
    {"1 plane 2 bits", fnDepthHeader(37, 5, 1, 2), 20, 0, 2, 4, 12, 20, 33, 72, 9, 15},
    {"3 planes 1 bit", fnDepthHeader(37, 5, 3, 1), 20, 0, 3, 2, 14, 20, 35, 74, 10, 15},
    {"5 planes 1 bit", fnDepthHeader(37, 5, 5, 1), 20, 0, 5, 1, 31, 34, 66, 104, 13, 15},
    {"3 planes 2 bits", fnDepthHeader(37, 5, 3, 2), 20, 0, 6, 1, 63, 70, 134, 172, 22, 15},
    {"7 planes 1 bit", fnDepthHeader(37, 5, 7, 1), 20, 0, 7, 1, 127, 142, 270, 308, 39, 15},
    {"2 planes 4 bits", fnDepthHeader(37, 5, 2, 4), 20, 0, 8, 1, 255, 286, 542, 580, 73, 15},
    {"8 planes 1 bit", fnDepthHeader(37, 5, 8, 1), 20, 0, 8, 1, 255, 286, 542, 580, 73, 15},
    // A step of 0 or below keeps the table's; any positive one replaces it.
    {"-m-7 keeps the step", fnDepthHeader(640, 480, 1, 1), 20, -7, 1, 8, 8, 32, 41, 682, 86, 490},
    {"-m20 on 1 bit", fnDepthHeader(640, 480, 1, 1), 20, 20, 1, 20, 20, 32, 53, 694, 87, 490},
    {"-m1 on 2 bits", fnDepthHeader(640, 480, 1, 2), 20, 1, 2, 1, 3, 32, 36, 678, 85, 490},
    // A negative factor: the quotient is negative, the eighth step rules.
    {"-s-1 1 bit", fnDepthHeader(640, 480, 1, 1), -1, 0, 1, 8, 8, 9, 18, 660, 83, 490},
    {"-s-32768 8 bits", fnDepthHeader(37, 5, 1, 8), -32768, 0, 8, 1, 255, 286, 542, 580, 73, 15},
    // A factor above the eighth step wins over it.
    {"-s300 8 bits", fnDepthHeader(37, 5, 1, 8), 300, 0, 8, 1, 255, 300, 556, 594, 75, 15},
    // A factor between the largest offset and its eighth more loses to it.
    {"-s260 8 bits", fnDepthHeader(37, 5, 1, 8), 260, 0, 8, 1, 255, 286, 542, 580, 73, 15},
    // Empty images are images.
    {"width 0", fnDepthHeader(0, 5, 1, 1), 20, 0, 1, 8, 8, 20, 29, 30, 4, 15},
    {"width 0 -s-5", fnDepthHeader(0, 5, 1, 1), -5, 0, 1, 8, 8, 9, 18, 20, 3, 15},
    {"height 0", fnDepthHeader(37, 0, 1, 1), 20, 0, 1, 8, 8, 20, 29, 68, 9, 10},
    // Bytes per line that just hold the line, odd counts included.
    {"37 at 1 bit in 5 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 1, 1), 5), 20, 0, 1, 8, 8, 20,
     29, 68, 9, 15},
    {"37 at 3x2 bits in 10 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 3, 2), 10), 20, 0, 6, 1, 63,
     70, 134, 172, 22, 15},
    // Windows that start elsewhere than 0 are as wide as their difference.
    {"window at 100", fnDepthHeader(640, 480, 4, 1, 100, 7), 20, 0, 4, 1, 15, 32, 48, 690, 87, 490},
    {"window at -100", fnDepthHeader(640, 480, 4, 1, -100, -32768), 20, 0, 4, 1, 15, 32, 48, 690,
     87, 490},
    // The edges of the 16-bit range.
    {"8 bits 30956 wide", fnDepthHeader(30956, 1, 1, 8), 20, 0, 8, 1, 255, 1547, 1803, 32760, 4095,
     11},
    {"1 bit 31191 wide", fnDepthHeader(31191, 1, 1, 1), 20, 0, 1, 8, 8, 1559, 1568, 32760, 4095,
     11},
    {"640 8 bits -m59", fnDepthHeader(640, 1, 1, 8), 20, 59, 8, 59, 15045, 16925, 31971, 32612,
     4077, 11},
    {"height 32757", fnDepthHeader(37, 32757, 1, 1), 20, 0, 1, 8, 8, 20, 29, 68, 9, 32767},
    {"rows from -32768", fnDepthHeader(37, 32757, 1, 1, 0, -32768), 20, 0, 1, 8, 8, 20, 29, 68, 9,
     32767},
    // Windows measured modulo 65536: ends stored past the top of the range
    // wrap round to their true size.
    {"columns from 32700", fnWindow(32700, -32737, 0, 4, 14), 20, 0, 1, 8, 8, 20, 29, 130, 17, 15},
    {"rows from 32767", fnWindow(0, 36, 32767, -32768, 6), 20, 0, 1, 8, 8, 20, 29, 68, 9, 12},
    {"largest column back to smallest", fnWindow(32767, -32768, 0, 4, 6), 20, 0, 1, 8, 8, 20, 29,
     32, 4, 15},
    // The whole 16-bit range is 65536 columns or rows, 0 modulo 65536.
    {"width 65536", fnWindow(-32768, 32767, 0, 4, 8192), 20, 0, 1, 8, 8, 20, 29, 30, 4, 15},
    {"height 65536", fnWindow(0, 36, -32768, 32767, 6), 20, 0, 1, 8, 8, 20, 29, 68, 9, 10},
};

class SetupGeometry : public ::testing::TestWithParam<GEOMCASE> {};

TEST_P(SetupGeometry, DerivesEveryValue) { fnExpectGeometry(GetParam()); }

INSTANTIATE_TEST_SUITE_P(WorkedExamples, SetupGeometry, ::testing::ValuesIn(aWorkedExamples),
                         fnParamName<GEOMCASE>);
INSTANTIATE_TEST_SUITE_P(More, SetupGeometry, ::testing::ValuesIn(aMoreGeometry),
                         fnParamName<GEOMCASE>);

struct REFUSALCASE {
  const char* szName;
  PCXHEADER fhIn;
  std::int16_t sSep;
  std::int16_t sMin;
  const char* szWant;
};

void PrintTo(const REFUSALCASE& c, std::ostream* pos) { *pos << c.szName; }

const char* const szNotPcx = "File not flagged as PCX file\n";
const char* const szColorset = "Sorry, can't handle this complex a colorset\n";
const char* const szInvalid = "Invalid PCX header\n";
const char* const szTooLarge = "Sorry, can't handle an image this large\n";

const REFUSALCASE aRefusals[] = {
    {"flag 0", fnFlagged(fnDepthHeader(37, 5, 1, 1), 0), 20, 0, szNotPcx},
    // 0x8A: 10 in the low seven bits only.
    {"flag -118", fnFlagged(fnDepthHeader(37, 5, 1, 1), -118), 20, 0, szNotPcx},
    // The flag is tested before everything else.
    {"flag 11 and 4x4", fnFlagged(fnDepthHeader(37, 5, 4, 4), 11), 20, 0, szNotPcx},
    {"flag 0 and 0 planes", fnFlagged(fnDepthHeader(37, 5, 0, 1), 0), 20, 0, szNotPcx},
    {"flag 0 and too wide", fnFlagged(fnDepthHeader(30957, 5, 1, 8), 0), 20, 0, szNotPcx},
    {"3 planes 8 bits", fnDepthHeader(37, 5, 3, 8), 20, 0, szColorset},
    {"4 planes 4 bits", fnDepthHeader(37, 5, 4, 4), 20, 0, szColorset},
    {"9 planes 1 bit", fnDepthHeader(37, 5, 9, 1), 20, 0, szColorset},
    {"1 plane 16 bits", fnDepthHeader(37, 5, 1, 16), 20, 0, szColorset},
    // The colour depth is tested before the rest of the header.
    {"4x4 and bytes per line 0", fnBytesPerLine(fnDepthHeader(37, 5, 4, 4), 0), 20, 0, szColorset},
    {"0 planes", fnDepthHeader(37, 5, 0, 1), 20, 0, szInvalid},
    {"0 bits", fnDepthHeader(37, 5, 1, 0), 20, 0, szInvalid},
    {"-1 planes 1 bit", fnDepthHeader(37, 5, -1, 1), 20, 0, szInvalid},
    // Two negative bytes whose product lies in 1 to 8.
    {"-1 planes -1 bits", fnDepthHeader(37, 5, -1, -1), 20, 0, szInvalid},
    {"-2 planes -4 bits", fnDepthHeader(37, 5, -2, -4), 20, 0, szInvalid},
    {"-8 planes -1 bits", fnDepthHeader(37, 5, -8, -1), 20, 0, szInvalid},
    {"bytes per line 0", fnBytesPerLine(fnDepthHeader(37, 5, 1, 1), 0), 20, 0, szInvalid},
    {"bytes per line -2", fnBytesPerLine(fnDepthHeader(37, 5, 1, 1), -2), 20, 0, szInvalid},
    // 37 pixels of 1 bit need 5 bytes, of 4 bits 19, of 2 bits in each of 3 planes 10.
    {"37 at 1 bit in 4 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 1, 1), 4), 20, 0, szInvalid},
    {"37 at 4 bits in 18 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 1, 4), 18), 20, 0, szInvalid},
    {"37 at 3x2 bits in 9 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 3, 2), 9), 20, 0, szInvalid},
    {"width -1", fnDepthHeader(-1, 5, 1, 1, 10), 20, 0, szInvalid},
    {"height -1", fnDepthHeader(37, -1, 1, 1, 0, 10), 20, 0, szInvalid},
    {"8 bits 30957 wide", fnDepthHeader(30957, 1, 1, 8), 20, 0, szTooLarge},
    {"1 bit 31192 wide", fnDepthHeader(31192, 1, 1, 1), 20, 0, szTooLarge},
    {"640 8 bits -m60", fnDepthHeader(640, 1, 1, 8), 20, 60, szTooLarge},
    {"640 8 bits -m32767", fnDepthHeader(640, 1, 1, 8), 20, 32767, szTooLarge},
    {"1 bit -s32767", fnDepthHeader(37, 5, 1, 1), 32767, 0, szTooLarge},
    {"height 32758", fnDepthHeader(37, 32758, 1, 1), 20, 0, szTooLarge},
    // Window differences of 32768 to 65535 are negative modulo 65536, with
    // lines long enough to hold them: not the size message.
    {"width 32768", fnWindow(-1, 32766, 0, 4, 4096), 20, 0, szInvalid},
    {"width 40001", fnWindow(-20000, 20000, 0, 4, 5001), 20, 0, szInvalid},
    {"height 32801", fnWindow(0, 36, -100, 32700, 6), 20, 0, szInvalid},
    {"height 40001", fnWindow(0, 36, -20000, 20000, 6), 20, 0, szInvalid},
    // The front end stops a zero factor; the set-up never divides by it.
    {"-s0", fnDepthHeader(37, 5, 1, 1), 0, 0, "Error: Separation factor must not be 0\n"},
};

class SetupRefusal : public ::testing::TestWithParam<REFUSALCASE> {};

TEST_P(SetupRefusal, GivesItsLine) {
  const REFUSALCASE& c = GetParam();
  SETTINGSGUARD guard(c.sSep, c.sMin);
  STEREOGEOM geom;
  PCXHEADER fhOut;
  const char* szRefusal = fnSetupGeometry(c.fhIn, &geom, &fhOut);
  ASSERT_NE(szRefusal, nullptr) << c.szName;
  EXPECT_STREQ(szRefusal, c.szWant) << c.szName;
}

INSTANTIATE_TEST_SUITE_P(Headers, SetupRefusal, ::testing::ValuesIn(aRefusals),
                         fnParamName<REFUSALCASE>);

// Offsets of the header bytes that the set-up derives (colour map entries 0
// and 1 among them); all others are copied.
bool fnIsDerivedByte(int iOffset) {
  const int aiDerived[] = {3,  8,  9,  10, 11, 16, 17, 18, 19, 20,
                           21, 65, 66, 67, 68, 69, 70, 71, 72, 73};
  for (int i : aiDerived) {
    if (i == iOffset) return true;
  }
  return false;
}

TEST(SetupOutputHeader, SetsTheStereogramFieldsAndCopiesTheRest) {
  SETTINGSGUARD guard(20, 0);
  PCXHEADER fhIn = fnDepthHeader(640, 480, 4, 1, 100, -3);
  // Every field that is copied holds something no derivation would make.
  fhIn.bVersion = 2;
  fhIn.bEncoding = -7;
  fhIn.sHdpi = 301;
  fhIn.sVdpi = -299;
  for (int i = 0; i < 48; ++i) fhIn.achColorMap[i] = static_cast<std::int8_t>(250 - 5 * i);
  fhIn.bReserved = -91;
  fhIn.sPaletteInfo = 2;
  fhIn.sHScreenSize = 1234;
  fhIn.sVScreenSize = -4321;
  for (int i = 0; i < 54; ++i) fhIn.achFiller[i] = static_cast<std::int8_t>(3 + 11 * i);

  STEREOGEOM geom;
  PCXHEADER fhOut;
  ASSERT_EQ(fnSetupGeometry(fhIn, &geom, &fhOut), nullptr);
  EXPECT_EQ(fhOut.bPcxFlag, 10);
  EXPECT_EQ(fhOut.bNPlanes, 1);
  EXPECT_EQ(fhOut.bBits2Pixel, 1);
  EXPECT_EQ(fhOut.sPaletteInfo, 1);
  EXPECT_EQ(fhOut.sXul, 100);
  EXPECT_EQ(fhOut.sYul, -3);
  EXPECT_EQ(fhOut.sXlr, 100 + 690 - 1);
  EXPECT_EQ(fhOut.sYlr, -3 + 490 - 1);
  EXPECT_EQ(fhOut.sBytesPerLine, 87);  // not made even
  EXPECT_EQ(fhOut.sHScreenSize, 690);
  EXPECT_EQ(fhOut.sVScreenSize, 490);
  // A black-and-white picture, whatever the depth map's first two colours.
  const std::int8_t achBlackWhite[6] = {0, 0, 0, -1, -1, -1};
  EXPECT_EQ(std::memcmp(fhOut.achColorMap, achBlackWhite, 6), 0);

  unsigned char abIn[PCX_HEADER_SIZE];
  unsigned char abOut[PCX_HEADER_SIZE];
  fnEncodeHeader(fhIn, abIn);
  fnEncodeHeader(fhOut, abOut);
  for (int i = 0; i < PCX_HEADER_SIZE; ++i) {
    if (!fnIsDerivedByte(i)) {
      EXPECT_EQ(abOut[i], abIn[i]) << "offset " << i;
    }
  }
}

TEST(SetupOutputHeader, WindowEndsKeepTheLow16BitsOfTheSum) {
  SETTINGSGUARD guard(20, 0);
  struct {
    int iXul, iYul;
    int iWantXlr, iWantYlr;
  } const aCases[] = {
      {100, 0, 789, 89},
      {-100, -32768, 589, -32679},
      // 32100 + 689 and 32688 + 89 pass 32767 and wrap to negative ends.
      {32100, 32688, 32789 - 65536, 32777 - 65536},
  };
  for (const auto& c : aCases) {
    STEREOGEOM geom;
    PCXHEADER fhOut;
    const PCXHEADER fhIn = fnDepthHeader(640, 80, 4, 1, c.iXul, c.iYul);
    ASSERT_EQ(fnSetupGeometry(fhIn, &geom, &fhOut), nullptr) << c.iXul;
    EXPECT_EQ(geom.sOutWidth, 690);
    EXPECT_EQ(fhOut.sXul, c.iXul);
    EXPECT_EQ(fhOut.sYul, c.iYul);
    EXPECT_EQ(fhOut.sXlr, c.iWantXlr) << c.iXul;
    // Taken modulo 65536 the difference gives the output size again.
    EXPECT_EQ(static_cast<std::int16_t>(fhOut.sXlr - fhOut.sXul + 1), geom.sOutWidth) << c.iXul;
    EXPECT_EQ(static_cast<std::int16_t>(fhOut.sYlr - fhOut.sYul + 1), geom.sOutHeight) << c.iXul;
  }
}

}  // namespace
