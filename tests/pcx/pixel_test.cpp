#include "pcx/pixel.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "pcx/codec.h"
#include "support/codec_support.h"

using namespace testsupport;

namespace {

BYTES fnRandomBytes(std::size_t uSize, std::mt19937* pRandom) {
  BYTES vBytes(uSize);
  for (auto& b : vBytes) b = static_cast<unsigned char>((*pRandom)() & 0xFF);
  return vBytes;
}

struct PIXELCASE {
  const char* szName;
  int iWidth;
  std::vector<std::pair<int, int>> vSets;  // pixel index, value given to fnSetPixel
  BYTES vExpected;                         // leading bytes; all later ones stay 0
};

const PIXELCASE aPixelCases[] = {
    {"width 1, pixels 0 and 7", 1, {{0, 1}, {7, 1}}, {0x81, 0x00}},
    {"width 1, pixel 8 opens byte 1", 1, {{8, 1}}, {0x00, 0x80}},
    {"width 2, 6 keeps its low bits", 2, {{0, 6}}, {0x80}},
    {"width 3, pixel 2 straddles", 3, {{2, 5}}, {0x02, 0x80}},
    {"width 3, -1 keeps its low bits", 3, {{0, -1}}, {0xE0}},
    {"width 4, halves of a byte", 4, {{0, 10}, {1, 5}}, {0xA5}},
    {"width 5, pixel 1 straddles", 5, {{1, 31}}, {0x07, 0xC0}},
    {"width 6, pixel 1 straddles", 6, {{1, 0x2D}}, {0x02, 0xD0}},
    {"width 7, pixel 1 straddles", 7, {{1, 0x55}}, {0x01, 0x54}},
    {"width 8, pixel k is byte k", 8, {{0, 0x12}, {1, 0xFE}, {2, 0x80}}, {0x12, 0xFE, 0x80}},
};

}  // namespace

TEST(PcxPixel, WorkedExamplesOnZeroedBuffer) {
  for (const PIXELCASE& pc : aPixelCases) {
    SCOPED_TRACE(pc.szName);
    BYTES vBuf(16, 0);
    for (const auto& [iPixel, iValue] : pc.vSets) {
      fnSetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                 static_cast<std::int16_t>(pc.iWidth), static_cast<std::int16_t>(iValue));
    }
    BYTES vExpected = pc.vExpected;
    vExpected.resize(vBuf.size(), 0);
    EXPECT_EQ(vBuf, vExpected);
    for (const auto& [iPixel, iValue] : pc.vSets) {
      EXPECT_EQ(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                           static_cast<std::int16_t>(pc.iWidth)),
                iValue & aBitMasks[pc.iWidth - 1]);
    }
  }
}

// Every index of a 40-byte line at every width, with values that carry
// bits above the pixel's width and a sign: only the pixel's own bits may
// change, in the line and in the spare bytes after it.
TEST(PcxPixel, SetAndGetMatchBitByBitReferenceAtEveryWidth) {
  constexpr int iLineBytes = 40;
  std::mt19937 random(37);
  for (int iWidth = 1; iWidth <= 8; ++iWidth) {
    SCOPED_TRACE("width " + std::to_string(iWidth));
    BYTES vBuf = fnRandomBytes(iLineBytes + PCX_LINE_SPARE, &random);
    BYTES vRef = vBuf;
    const int iMask = aBitMasks[iWidth - 1];
    const int iPixels = iLineBytes * 8 / iWidth;
    for (int iPixel = 0; iPixel < iPixels; ++iPixel) {
      const int aiValues[] = {0, iMask, static_cast<int>(random() & 0x7FFF), -1, iMask + 1, -32768};
      for (const int iValue : aiValues) {
        fnSetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                   static_cast<std::int16_t>(iWidth), static_cast<std::int16_t>(iValue));
        fnRefSetPixel(&vRef, iPixel, iWidth, iValue & iMask);
        ASSERT_EQ(vBuf, vRef) << "pixel " << iPixel << " value " << iValue;
        ASSERT_EQ(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                             static_cast<std::int16_t>(iWidth)),
                  iValue & iMask)
            << "pixel " << iPixel;
      }
    }
    for (int iPixel = 0; iPixel < iPixels; ++iPixel) {
      ASSERT_EQ(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                           static_cast<std::int16_t>(iWidth)),
                fnRefGetPixel(vRef, iPixel, iWidth))
          << "pixel " << iPixel;
    }
  }
}

// A line of w bytes holds exactly 8 pixels at width w; the last one ends on
// the line's last bit, and the routines still read and write back the first
// spare byte.
TEST(PcxPixel, LastPixelOfLineLeavesSpareBytesUnchanged) {
  for (int iWidth = 1; iWidth <= 8; ++iWidth) {
    SCOPED_TRACE("width " + std::to_string(iWidth));
    for (const unsigned char bSpare : {0x00, 0xFF, 0x5A}) {
      BYTES vBuf(static_cast<std::size_t>(iWidth), 0);
      vBuf.resize(vBuf.size() + PCX_LINE_SPARE, bSpare);
      const BYTES vBefore = vBuf;
      fnSetPixel(vBuf.data(), 7, static_cast<std::int16_t>(iWidth), aBitMasks[iWidth - 1]);
      EXPECT_EQ(fnGetPixel(vBuf.data(), 7, static_cast<std::int16_t>(iWidth)),
                aBitMasks[iWidth - 1]);
      EXPECT_EQ(fnGetPixel(vBuf.data(), 6, static_cast<std::int16_t>(iWidth)), 0);
      EXPECT_TRUE(std::equal(vBuf.begin() + iWidth, vBuf.end(), vBefore.begin() + iWidth));
      EXPECT_EQ(vBuf[static_cast<std::size_t>(iWidth) - 1] & 1, 1);
    }
  }
}

// Lines of more than 32,767 bits: 8-bit pixels above index 4,096 and the
// largest index 32,767 at every width, in a 32,768-byte line.
TEST(PcxPixel, LongLinesAreAddressedPastThe16BitBitPosition) {
  std::mt19937 random(4097);
  BYTES vBuf = fnRandomBytes(32768 + PCX_LINE_SPARE, &random);
  BYTES vRef = vBuf;
  for (int iWidth = 1; iWidth <= 8; ++iWidth) {
    for (const int iPixel : {4095, 4096, 4097, 5000, 8192, 16383, 16384, 30955, 32766, 32767}) {
      const int iValue = (iPixel * 37 + iWidth) & aBitMasks[iWidth - 1];
      fnSetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel), static_cast<std::int16_t>(iWidth),
                 static_cast<std::int16_t>(iValue));
      fnRefSetPixel(&vRef, iPixel, iWidth, iValue);
      ASSERT_EQ(vBuf, vRef) << "width " << iWidth << " pixel " << iPixel;
      ASSERT_EQ(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel),
                           static_cast<std::int16_t>(iWidth)),
                iValue)
          << "width " << iWidth << " pixel " << iPixel;
    }
  }
  // At width 8 pixel k is byte k, also at the top of the range.
  fnSetPixel(vBuf.data(), 32767, 8, 0xC3);
  EXPECT_EQ(vBuf[32767], 0xC3);
  fnSetPixel(vBuf.data(), 4096, 8, 0x3C);
  EXPECT_EQ(vBuf[4096], 0x3C);
}
