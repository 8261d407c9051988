/*
 * Works out with its own arithmetic what a stereogram should look like and checks a decoded one
 * against that. fnRefGeometry gives the sizes, fnRefBand the ten lines of marks at the top, and
 * fnRefSource the column that each later pixel must repeat. fnCheckStereogram brings these
 * together with the colours of the depth map, which fnReadDepthPcx can read from a PCX file.
 * fnDecodeLines stands apart and looks at how the lines are coded.
 */
#include "support/synth_support.h"

namespace synthsupport {

using testsupport::BITIMAGE;

namespace {

// Bit lColumn of a packed line, most significant bit first.
int fnBit(const std::string& strLine, long lColumn) {
  const auto bByte = static_cast<unsigned char>(strLine[static_cast<std::size_t>(lColumn / 8)]);
  return (bByte >> (7 - lColumn % 8)) & 1;
}

}  // namespace

// iInBits must be from 0 to 8, as it indexes the table of steps. A positive iUseMinDepth takes the
// place of the table's step.
REFGEOM fnRefGeometry(int iInWidth, int iInBits, int iSepFactor, int iUseMinDepth) {
  // The depth step halves from 8 to 1 over the first four bit depths.
  static const int aiStep[9] = {0, 8, 4, 2, 1, 1, 1, 1, 1};
  REFGEOM g;
  g.iMinDepth = iUseMinDepth > 0 ? iUseMinDepth : aiStep[iInBits];
  g.iMaxDepth = ((1 << iInBits) - 1) * g.iMinDepth;
  g.iSeperation = iInWidth / iSepFactor;
  // The separation must not be less than the greatest depth, or a source could fall on or to the
  // right of its target. For width 320, 8 bits and factor 20 it starts at 16, is below 255 and
  // becomes 255 + 31 = 286.
  if (g.iSeperation < g.iMaxDepth) g.iSeperation = g.iMaxDepth + g.iMaxDepth / 8;
  if (g.iSeperation < iSepFactor) g.iSeperation = iSepFactor;
  g.iBorder = g.iSeperation + g.iMaxDepth + 1;
  // The extra column and the rounding up to an even width leave one or two columns at the right
  // edge. In the same example the border is 542, and 863 columns become 864.
  g.iOutWidth = iInWidth + g.iBorder + 1;
  g.iOutWidth += g.iOutWidth % 2;
  g.iOutBytes = (g.iOutWidth + 7) / 8;
  g.iLMark = g.iOutWidth / 2 - g.iSeperation / 2;
  g.iRMark = g.iLMark + g.iSeperation;
  return g;
}

// The added 10 is the height of the band. The values are narrowed to 16 bits, so the geometry has
// to fit; the marks and the bytes per line are not passed on.
STEREOGEOM fnToGeom(const REFGEOM& g, int iInWidth, int iInBits, int iInHeight) {
  STEREOGEOM geom{};
  geom.sInWidth = static_cast<std::int16_t>(iInWidth);
  geom.sInHeight = static_cast<std::int16_t>(iInHeight);
  geom.sInBits2Pixel = static_cast<std::int16_t>(iInBits);
  geom.sMinDepth = static_cast<std::int16_t>(g.iMinDepth);
  geom.sMaxDepth = static_cast<std::int16_t>(g.iMaxDepth);
  geom.sSeperation = static_cast<std::int16_t>(g.iSeperation);
  geom.sBorder = static_cast<std::int16_t>(g.iBorder);
  geom.sOutWidth = static_cast<std::int16_t>(g.iOutWidth);
  geom.sOutHeight = static_cast<std::int16_t>(iInHeight + 10);
  return geom;
}

// Starting at the greatest depth keeps a reversed source from going below column 0. With
// separation 20 and greatest depth 15, pixel 0 has its target at 36; depth 15 gives source 30, or
// 0 when reversed.
int fnRefSource(const REFGEOM& g, int iInX, int iColour, bool fReverse) {
  const int iDepth = iColour * g.iMinDepth;
  return iInX + g.iMaxDepth + (fReverse ? -iDepth : iDepth);
}

std::vector<std::string> fnRefBand(int iOutWidth, int iSeperation) {
  const int iLMark = iOutWidth / 2 - iSeperation / 2;
  std::string strRow(static_cast<std::size_t>(iOutWidth), '1');
  // Changes the row in place, so marks build up from call to call. Columns outside the row are
  // skipped, which matters when the marks lie near its ends.
  auto fnMark = [&](int iDist, char chValue) {
    for (const int iMark : {iLMark, iLMark + iSeperation}) {
      for (const int iColumn : {iMark - iDist, iMark + iDist}) {
        if (iColumn >= 0 && iColumn < iOutWidth)
          strRow[static_cast<std::size_t>(iColumn)] = chValue;
      }
    }
  };
  std::vector<std::string> vRows{strRow};
  // The marks grow to 1, 3, 5 and 7 columns and then shrink to 5, 3, 1 and none. With the plain
  // row before and after, that makes ten rows.
  for (int iDist = 0; iDist <= 3; ++iDist) {
    fnMark(iDist, '0');
    vRows.push_back(strRow);
  }
  for (int iDist = 3; iDist >= 0; --iDist) {
    fnMark(iDist, '1');
    vRows.push_back(strRow);
  }
  vRows.push_back(strRow);
  return vRows;
}

std::string fnBitsOf(const std::string& strLine, int iWidth) {
  std::string strBits;
  for (int iX = 0; iX < iWidth; ++iX) strBits += fnBit(strLine, iX) ? '1' : '0';
  return strBits;
}

// Covers the padding bits and any further bytes. A line of 358 pixels in 45 bytes has 2 such bits.
bool fnTailClear(const std::string& strLine, int iWidth) {
  for (long lX = iWidth; lX < static_cast<long>(strLine.size()) * 8; ++lX) {
    if (fnBit(strLine, lX)) return false;
  }
  return true;
}

// Each line must end exactly where a code ends. Lines decoded before a failure stay in the result,
// with fOk false. iBytes must be above 0, or the outer loop would never advance.
CODEDLINES fnDecodeLines(const std::string& strData, int iBytes) {
  CODEDLINES lines;
  std::size_t uPos = 0;
  while (uPos < strData.size()) {
    const std::size_t uStart = uPos;
    std::string strLine;
    while (strLine.size() < static_cast<std::size_t>(iBytes)) {
      if (uPos >= strData.size()) return lines;
      const auto bCode = static_cast<unsigned char>(strData[uPos++]);
      // The two top bits mark a run: 0xC5 followed by 0xFF stands for five bytes of 0xFF. A single
      // byte of 0xC0 or more therefore has to be coded as a run of one.
      if ((bCode & 0xC0) == 0xC0) {
        if (uPos >= strData.size()) return lines;
        strLine.append(bCode & 0x3F, strData[uPos++]);
      } else {
        strLine.push_back(static_cast<char>(bCode));
      }
    }
    // A run that reaches past the end of the line makes it too long, and the data is refused.
    if (strLine.size() != static_cast<std::size_t>(iBytes)) return lines;
    lines.vLines.push_back(strLine);
    lines.vCodes.push_back(strData.substr(uStart, uPos - uStart));
  }
  lines.fOk = true;
  return lines;
}

DEPTHREAD fnReadDepthPcx(const std::string& strFile) {
  DEPTHREAD depth;
  if (strFile.size() < 128 || strFile[0] != 10) return depth;
  depth.iWidth = testsupport::fnWindowSize(testsupport::fnHeaderWord(strFile, 4),
                                           testsupport::fnHeaderWord(strFile, 8));
  depth.iHeight = testsupport::fnWindowSize(testsupport::fnHeaderWord(strFile, 6),
                                            testsupport::fnHeaderWord(strFile, 10));
  depth.iBits = static_cast<unsigned char>(strFile[3]);
  depth.iPlanes = static_cast<unsigned char>(strFile[65]);
  const long lPlaneBytes = testsupport::fnHeaderWord(strFile, 66);
  const long lLineBytes = lPlaneBytes * depth.iPlanes;
  // The image data as one stream of bytes, runs allowed to reach on.
  std::string strData;
  std::size_t uPos = 128;
  // Data that ends early returns with fOk false. The last run may give more bytes than needed; the
  // surplus is not read.
  while (static_cast<long>(strData.size()) < lLineBytes * depth.iHeight) {
    if (uPos >= strFile.size()) return depth;
    const auto bCode = static_cast<unsigned char>(strFile[uPos++]);
    if ((bCode & 0xC0) == 0xC0) {
      if (uPos >= strFile.size()) return depth;
      strData.append(bCode & 0x3F, strFile[uPos++]);
    } else {
      strData.push_back(static_cast<char>(bCode));
    }
  }
  for (int iY = 0; iY < depth.iHeight; ++iY) {
    std::vector<int> vRow;
    for (int iX = 0; iX < depth.iWidth; ++iX) {
      int iColour = 0;
      for (int iPlane = 0; iPlane < depth.iPlanes; ++iPlane) {
        // A line holds its planes one after the other, so a pixel's bits lie lPlaneBytes apart
        // from plane to plane.
        const long lBase = (iY * lLineBytes + iPlane * lPlaneBytes) * 8;
        int iPart = 0;
        for (int iB = 0; iB < depth.iBits; ++iB) {
          const long lBit = lBase + static_cast<long>(iX) * depth.iBits + iB;
          iPart = (iPart << 1) | fnBit(strData, lBit);
        }
        // Plane 0 gives the lowest bits. Four planes of one bit holding 1, 0, 1, 0 make colour 5.
        iColour |= iPart << (iPlane * depth.iBits);
      }
      vRow.push_back(iColour);
    }
    depth.vRows.push_back(vRow);
  }
  depth.fOk = true;
  return depth;
}

// Returns an empty string when everything agrees, otherwise a description of the first difference.
// The sizes are compared before any line is read, because the loops index the lines, the band and
// the depth rows by them.
std::string fnCheckStereogram(const BITIMAGE& image, const DEPTHROWS& vDepth, const REFGEOM& g,
                              bool fReverse) {
  const int iInHeight = static_cast<int>(vDepth.size());
  const int iInWidth =
      vDepth.empty() ? g.iOutWidth - g.iBorder - 1 : static_cast<int>(vDepth[0].size());
  if (!image.fOk) return "the stereogram does not decode";
  if (image.iWidth != g.iOutWidth || image.iHeight != iInHeight + 10 ||
      image.iBytesPerLine != g.iOutBytes) {
    return "size " + std::to_string(image.iWidth) + " x " + std::to_string(image.iHeight) + ", " +
           std::to_string(image.iBytesPerLine) + " bytes a line";
  }
  if (image.uTrailing != 0) return std::to_string(image.uTrailing) + " bytes after the last line";
  const std::vector<std::string> vBand = fnRefBand(g.iOutWidth, g.iSeperation);
  for (int iY = 0; iY < image.iHeight; ++iY) {
    const std::string strWhere = "line " + std::to_string(iY);
    const std::string& strLine = image.vLineBytes[static_cast<std::size_t>(iY)];
    if (!fnTailClear(strLine, g.iOutWidth)) return strWhere + ": a bit after the last pixel is set";
    const std::string strBits = fnBitsOf(strLine, g.iOutWidth);
    if (iY < 10) {
      if (strBits != vBand[static_cast<std::size_t>(iY)])
        return strWhere + " of the band is " + strBits;
      continue;
    }
    const std::vector<int>& vColours = vDepth[static_cast<std::size_t>(iY - 10)];
    for (int iX = 0; iX < iInWidth; ++iX) {
      const int iTarget = g.iBorder + iX;
      const int iSource = fnRefSource(g, iX, vColours[static_cast<std::size_t>(iX)], fReverse);
      // Tested before the comparison because iSource is used as an index. A pixel can only repeat
      // one to its left.
      if (iSource < 0 || iSource >= iTarget) return strWhere + ": source out of place";
      if (strBits[static_cast<std::size_t>(iTarget)] !=
          strBits[static_cast<std::size_t>(iSource)]) {
        return strWhere + ": column " + std::to_string(iTarget) + " differs from column " +
               std::to_string(iSource);
      }
    }
    // What remains after the last map column must be 1. With 358 columns, border 36 and map width
    // 320, that is two columns.
    if (strBits.substr(static_cast<std::size_t>(g.iBorder + iInWidth)) !=
        std::string(static_cast<std::size_t>(g.iOutWidth - g.iBorder - iInWidth), '1')) {
      return strWhere + ": the right edge is not 1";
    }
  }
  return "";
}

}  // namespace synthsupport
