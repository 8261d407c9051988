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
  int iInWidth, iInHeight, iBits2Pixel, iMinDepth, iMaxDepth, iSeperation, iBorder, iOutWidth,
      iOutBytes, iOutHeight;
};

void PrintTo(const GEOMCASE& c, std::ostream* pos) { *pos << c.szName; }

// Runs the set-up on one case and compares every derived value.
void fnExpectGeometry(const GEOMCASE& c) {
  SETTINGSGUARD guard(c.sSep, c.sMin);
  STEREOGEOM geom;
  PCXHEADER fhOut;
  const char* szRefusal = fnSetupGeometry(c.fhIn, &geom, &fhOut);
  ASSERT_EQ(szRefusal, nullptr) << c.szName << ": " << szRefusal;
  EXPECT_EQ(geom.sInWidth, c.iInWidth) << c.szName;
  EXPECT_EQ(geom.sInHeight, c.iInHeight) << c.szName;
  EXPECT_EQ(geom.sInBits2Pixel, c.iBits2Pixel) << c.szName;
  EXPECT_EQ(geom.sMinDepth, c.iMinDepth) << c.szName;
  EXPECT_EQ(geom.sMaxDepth, c.iMaxDepth) << c.szName;
  EXPECT_EQ(geom.sSeperation, c.iSeperation) << c.szName;
  EXPECT_EQ(geom.sBorder, c.iBorder) << c.szName;
  EXPECT_EQ(geom.sOutWidth, c.iOutWidth) << c.szName;
  EXPECT_EQ(fhOut.sBytesPerLine, c.iOutBytes) << c.szName;
  EXPECT_EQ(geom.sOutHeight, c.iOutHeight) << c.szName;
}

// Every row below is worked by hand, its arithmetic in the comment above it:
// step and largest offset; separation (width / factor, raised to the largest
// offset and an eighth of it, then to the factor); strip = separation +
// largest offset + 1; output width = width + strip + 1, made even; bytes per
// line = (output width + 7) / 8; rows = height + 10.

// The worked examples; every window starts at column 0 and row 0.
const GEOMCASE aWorkedExamples[] = {
    // 1 bit: step 8, offset 8; 640 / 20 = 32; 32 + 8 + 1 = 41; 640 + 41 + 1 = 682;
    // 689 / 8 = 86.
    {"640x480 1 bit", fnDepthHeader(640, 480, 1, 1), 20, 0, 640, 480, 1, 8, 8, 32, 41, 682, 86,
     490},
    // 2 bits: step 4, offset 3 * 4 = 12; 32; 32 + 12 + 1 = 45; 640 + 45 + 1 = 686; 693 / 8 = 86.
    {"640x350 2 planes", fnDepthHeader(640, 350, 2, 1), 20, 0, 640, 350, 2, 4, 12, 32, 45, 686, 86,
     360},
    // 4 bits: step 1, offset 15; 32; 32 + 15 + 1 = 48; 640 + 48 + 1 = 689, even 690; 697 / 8 = 87.
    {"640x480 4 planes", fnDepthHeader(640, 480, 4, 1), 20, 0, 640, 480, 4, 1, 15, 32, 48, 690, 87,
     490},
    // Step 3, offset 15 * 3 = 45; 32 < 45: 45 + 45 / 8 = 50; 50 + 45 + 1 = 96;
    // 640 + 96 + 1 = 737, even 738; 745 / 8 = 93.
    {"640x480 4 bits -m3", fnDepthHeader(640, 480, 1, 4), 20, 3, 640, 480, 4, 3, 45, 50, 96, 738,
     93, 490},
    // 8 bits: offset 255; 320 / 20 = 16 < 255: 255 + 31 = 286; 286 + 255 + 1 = 542;
    // 320 + 542 + 1 = 863, even 864; 871 / 8 = 108.
    {"320x200 8 bits", fnDepthHeader(320, 200, 1, 8), 20, 0, 320, 200, 8, 1, 255, 286, 542, 864,
     108, 210},
    // 100 / 200 = 0 < 8: 8 + 1 = 9 < 200: 200; 200 + 8 + 1 = 209; 100 + 209 + 1 = 310;
    // 317 / 8 = 39.
    {"100x50 1 bit -s200", fnDepthHeader(100, 50, 1, 1), 200, 0, 100, 50, 1, 8, 8, 200, 209, 310,
     39, 60},
    // 640 / -5 = -128 < 255: 286, not below -5; 542; 640 + 542 + 1 = 1183, even 1184;
    // 1191 / 8 = 148.
    {"640x480 8 bits -s-5", fnDepthHeader(640, 480, 1, 8), -5, 0, 640, 480, 8, 1, 255, 286, 542,
     1184, 148, 490},
    // 1 / 20 = 0 < 8: 9 < 20: 20; 20 + 8 + 1 = 29; 1 + 29 + 1 = 31, even 32; 39 / 8 = 4.
    {"1x1 1 bit", fnDepthHeader(1, 1, 1, 1), 20, 0, 1, 1, 1, 8, 8, 20, 29, 32, 4, 11},
};

// Every row of the depth table, reached by several plane and bit counts,
// and the settings that change the step and the separation. Width 37 with
// the factor 20 gives 37 / 20 = 1, always raised.
const GEOMCASE aMoreGeometry[] = {
    // Below 20 the factor is also the smallest separation.
    // 2 bits: step 4, offset 12; 12 + 1 = 13 < 20: 20; 20 + 12 + 1 = 33; 37 + 33 + 1 = 71,
    // even 72; 79 / 8 = 9.
    {"1 plane 2 bits", fnDepthHeader(37, 5, 1, 2), 20, 0, 37, 5, 2, 4, 12, 20, 33, 72, 9, 15},
    // 3 bits: step 2, offset 7 * 2 = 14; 14 + 1 = 15 < 20: 20; 20 + 14 + 1 = 35; 37 + 35 + 1 = 73,
    // even 74; 81 / 8 = 10.
    {"3 planes 1 bit", fnDepthHeader(37, 5, 3, 1), 20, 0, 37, 5, 3, 2, 14, 20, 35, 74, 10, 15},
    // 5 bits: offset 31; 31 + 3 = 34; 34 + 31 + 1 = 66; 37 + 66 + 1 = 104; 111 / 8 = 13.
    {"5 planes 1 bit", fnDepthHeader(37, 5, 5, 1), 20, 0, 37, 5, 5, 1, 31, 34, 66, 104, 13, 15},
    // 6 bits: offset 63; 63 + 7 = 70; 70 + 63 + 1 = 134; 37 + 134 + 1 = 172; 179 / 8 = 22.
    {"3 planes 2 bits", fnDepthHeader(37, 5, 3, 2), 20, 0, 37, 5, 6, 1, 63, 70, 134, 172, 22, 15},
    // 7 bits: offset 127; 127 + 15 = 142; 142 + 127 + 1 = 270; 37 + 270 + 1 = 308; 315 / 8 = 39.
    {"7 planes 1 bit", fnDepthHeader(37, 5, 7, 1), 20, 0, 37, 5, 7, 1, 127, 142, 270, 308, 39, 15},
    // 8 bits: offset 255; 255 + 31 = 286; 286 + 255 + 1 = 542; 37 + 542 + 1 = 580; 587 / 8 = 73.
    {"2 planes 4 bits", fnDepthHeader(37, 5, 2, 4), 20, 0, 37, 5, 8, 1, 255, 286, 542, 580, 73, 15},
    {"8 planes 1 bit", fnDepthHeader(37, 5, 8, 1), 20, 0, 37, 5, 8, 1, 255, 286, 542, 580, 73, 15},
    // A step of 0 or below keeps the table's; any positive one replaces it.
    // As "640x480 1 bit".
    {"-m-7 keeps the step", fnDepthHeader(640, 480, 1, 1), 20, -7, 640, 480, 1, 8, 8, 32, 41, 682,
     86, 490},
    // Step 20, offset 1 * 20 = 20; 32; 32 + 20 + 1 = 53; 640 + 53 + 1 = 694; 701 / 8 = 87.
    {"-m20 on 1 bit", fnDepthHeader(640, 480, 1, 1), 20, 20, 640, 480, 1, 20, 20, 32, 53, 694, 87,
     490},
    // Step 1, offset 3 * 1 = 3; 32; 32 + 3 + 1 = 36; 640 + 36 + 1 = 677, even 678; 685 / 8 = 85.
    {"-m1 on 2 bits", fnDepthHeader(640, 480, 1, 2), 20, 1, 640, 480, 2, 1, 3, 32, 36, 678, 85,
     490},
    // A negative factor: the quotient is negative, the eighth step rules.
    // 640 / -1 = -640 < 8: 8 + 1 = 9; 9 + 8 + 1 = 18; 640 + 18 + 1 = 659, even 660; 667 / 8 = 83.
    {"-s-1 1 bit", fnDepthHeader(640, 480, 1, 1), -1, 0, 640, 480, 1, 8, 8, 9, 18, 660, 83, 490},
    // 37 / -32768 = 0 < 255: 286; as "2 planes 4 bits".
    {"-s-32768 8 bits", fnDepthHeader(37, 5, 1, 8), -32768, 0, 37, 5, 8, 1, 255, 286, 542, 580, 73,
     15},
    // A factor above the eighth step wins over it.
    // 37 / 300 = 0: 286 < 300: 300; 300 + 255 + 1 = 556; 37 + 556 + 1 = 594; 601 / 8 = 75.
    {"-s300 8 bits", fnDepthHeader(37, 5, 1, 8), 300, 0, 37, 5, 8, 1, 255, 300, 556, 594, 75, 15},
    // A factor between the largest offset and its eighth more loses to it.
    // 37 / 260 = 0: 286, not below 260; as "2 planes 4 bits".
    {"-s260 8 bits", fnDepthHeader(37, 5, 1, 8), 260, 0, 37, 5, 8, 1, 255, 286, 542, 580, 73, 15},
    // Empty images are images.
    // 0 / 20 = 0: 9: 20; 29; 0 + 29 + 1 = 30; 37 / 8 = 4.
    {"width 0", fnDepthHeader(0, 5, 1, 1), 20, 0, 0, 5, 1, 8, 8, 20, 29, 30, 4, 15},
    // 0 / -5 = 0: 9, not below -5; 9 + 8 + 1 = 18; 0 + 18 + 1 = 19, even 20; 27 / 8 = 3.
    {"width 0 -s-5", fnDepthHeader(0, 5, 1, 1), -5, 0, 0, 5, 1, 8, 8, 9, 18, 20, 3, 15},
    // 1 bit, 37 wide: 20; 29; 37 + 29 + 1 = 67, even 68; 75 / 8 = 9; 0 + 10 rows.
    {"height 0", fnDepthHeader(37, 0, 1, 1), 20, 0, 37, 0, 1, 8, 8, 20, 29, 68, 9, 10},
    // Bytes per line that just hold the line, odd counts included.
    {"37 at 1 bit in 5 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 1, 1), 5), 20, 0, 37, 5, 1, 8, 8,
     20, 29, 68, 9, 15},
    {"37 at 3x2 bits in 10 bytes", fnBytesPerLine(fnDepthHeader(37, 5, 3, 2), 10), 20, 0, 37, 5, 6,
     1, 63, 70, 134, 172, 22, 15},
    // Windows that start elsewhere than 0 are as wide as their difference.
    // 739 - 100 + 1 = 640 and 486 - 7 + 1 = 480: as "640x480 4 planes".
    {"window at 100", fnDepthHeader(640, 480, 4, 1, 100, 7), 20, 0, 640, 480, 4, 1, 15, 32, 48, 690,
     87, 490},
    {"window at -100", fnDepthHeader(640, 480, 4, 1, -100, -32768), 20, 0, 640, 480, 4, 1, 15, 32,
     48, 690, 87, 490},
    // The edges of the 16-bit range.
    // 30956 / 20 = 1547; 1547 + 255 + 1 = 1803; 30956 + 1803 + 1 = 32760; 32767 / 8 = 4095.
    {"8 bits 30956 wide", fnDepthHeader(30956, 1, 1, 8), 20, 0, 30956, 1, 8, 1, 255, 1547, 1803,
     32760, 4095, 11},
    // 31191 / 20 = 1559; 1559 + 8 + 1 = 1568; 31191 + 1568 + 1 = 32760; 4095.
    {"1 bit 31191 wide", fnDepthHeader(31191, 1, 1, 1), 20, 0, 31191, 1, 1, 8, 8, 1559, 1568, 32760,
     4095, 11},
    // Offset 255 * 59 = 15045; 32 < 15045: 15045 + 1880 = 16925; 16925 + 15045 + 1 = 31971;
    // 640 + 31971 + 1 = 32612; 32619 / 8 = 4077.
    {"640 8 bits -m59", fnDepthHeader(640, 1, 1, 8), 20, 59, 640, 1, 8, 59, 15045, 16925, 31971,
     32612, 4077, 11},
    // 32757 + 10 = 32767 rows.
    {"height 32757", fnDepthHeader(37, 32757, 1, 1), 20, 0, 37, 32757, 1, 8, 8, 20, 29, 68, 9,
     32767},
    {"rows from -32768", fnDepthHeader(37, 32757, 1, 1, 0, -32768), 20, 0, 37, 32757, 1, 8, 8, 20,
     29, 68, 9, 32767},
    // Windows measured modulo 65536: ends stored past the top of the range
    // wrap round to their true size.
    // -32737 - 32700 + 1 = -65436, + 65536 = 100 columns: 100 / 20 = 5: 9: 20; 29;
    // 100 + 29 + 1 = 130; 137 / 8 = 17.
    {"columns from 32700", fnWindow(32700, -32737, 0, 4, 14), 20, 0, 100, 5, 1, 8, 8, 20, 29, 130,
     17, 15},
    // -32768 - 32767 + 1 + 65536 = 2 rows; 12 rows out.
    {"rows from 32767", fnWindow(0, 36, 32767, -32768, 6), 20, 0, 37, 2, 1, 8, 8, 20, 29, 68, 9,
     12},
    // 2 columns: 2 + 29 + 1 = 32; 39 / 8 = 4.
    {"largest column back to smallest", fnWindow(32767, -32768, 0, 4, 6), 20, 0, 2, 5, 1, 8, 8, 20,
     29, 32, 4, 15},
    // The whole 16-bit range is 65536 columns or rows, 0 modulo 65536.
    // 32767 + 32768 + 1 = 65536: 0 columns, as "width 0".
    {"width 65536", fnWindow(-32768, 32767, 0, 4, 8192), 20, 0, 0, 5, 1, 8, 8, 20, 29, 30, 4, 15},
    {"height 65536", fnWindow(0, 36, -32768, 32767, 6), 20, 0, 37, 0, 1, 8, 8, 20, 29, 68, 9, 10},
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
    // 30957 / 20 = 1547; 1803; 30957 + 1803 + 1 = 32761, past 32760.
    {"8 bits 30957 wide", fnDepthHeader(30957, 1, 1, 8), 20, 0, szTooLarge},
    // 31192 / 20 = 1559; 1568; 31192 + 1568 + 1 = 32761.
    {"1 bit 31192 wide", fnDepthHeader(31192, 1, 1, 1), 20, 0, szTooLarge},
    // Offset 255 * 60 = 15300; 15300 + 1912 = 17212; 17212 + 15300 + 1 = 32513;
    // 640 + 32513 + 1 = 33154.
    {"640 8 bits -m60", fnDepthHeader(640, 1, 1, 8), 20, 60, szTooLarge},
    // Offset 255 * 32767 = 8355585, far past 16 bits.
    {"640 8 bits -m32767", fnDepthHeader(640, 1, 1, 8), 20, 32767, szTooLarge},
    // 37 / 32767 = 0: 9: 32767; strip 32767 + 8 + 1 = 32776.
    {"1 bit -s32767", fnDepthHeader(37, 5, 1, 1), 32767, 0, szTooLarge},
    // 32758 + 10 = 32768 rows.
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
  EXPECT_EQ(fhOut.sXlr, 789);          // 100 + 690 - 1
  EXPECT_EQ(fhOut.sYlr, 486);          // -3 + 490 - 1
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
