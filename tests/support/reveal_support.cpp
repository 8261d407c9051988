#include "support/reveal_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pcx/pcx_header.h"
#include "stereo/convert.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "stereo/setup.h"

using testsupport::DEPTHMAP;

namespace revealsupport {

namespace {

// A 5 x 7 font for the text map, one byte a row, bit 4 leftmost.
struct GLYPH {
  char chLetter;
  unsigned char abRows[7];
};
constexpr GLYPH aGlyphs[] = {
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
};
const char szText[] = "REVEAL";

// The letter of szText inked at font cell (iCol, iRow), or -1.
int fnTextLetter(int iCol, int iRow) {
  const int iLetter = iCol / 6;
  if (iCol < 0 || iRow < 0 || iRow >= 7 || iCol % 6 == 5 || iLetter >= 6) return -1;
  for (const GLYPH& glyph : aGlyphs) {
    if (glyph.chLetter == szText[iLetter]) {
      return ((glyph.abRows[iRow] >> (4 - iCol % 6)) & 1) != 0 ? iLetter : -1;
    }
  }
  return -1;
}

}  // namespace

// The colour functions capture the sizes by value because they are called long after this function
// has returned. Each must stay below 2 to the power of planes times bits.
std::vector<REVEALMAP> fnRevealMaps(int iWidth, int iHeight) {
  std::vector<REVEALMAP> vMaps;
  const double dW = iWidth;
  const double dH = iHeight;
  // Two levels: a disc, a rectangle and a slanted bar on the ground.
  vMaps.push_back({"Shapes2", iWidth, iHeight, 1, 1,
                   [=](int iX, int iY) {
                     const double dX = iX - 0.25 * dW;
                     const double dY = iY - 0.45 * dH;
                     const bool fDisc = dX * dX + dY * dY < 0.09 * dH * dH;
                     const bool fBox =
                         iX > 0.5 * dW && iX < 0.8 * dW && iY > 0.15 * dH && iY < 0.55 * dH;
                     const bool fBar = std::abs(iX - 0.6 * dW - 0.5 * iY) < 6 && iY > 0.6 * dH;
                     return fDisc || fBox || fBar ? 1 : 0;
                   },
                   false, 0, false});
  // Four levels: steps across and down, reversed depth.
  vMaps.push_back({"Steps4Reversed", iWidth, iHeight, 1, 2,
                   [=](int iX, int iY) { return (iX * 4 / iWidth + iY * 3 / iHeight) % 4; }, true,
                   0, false});
  // Sixteen levels: the word at eight levels on a staircase of eight.
  const int iScale = std::max(1, std::min(iWidth / 40, iHeight / 9));
  vMaps.push_back({"Text16", iWidth, iHeight, 4, 1,
                   [=](int iX, int iY) {
                     const int iLetter =
                         fnTextLetter((iX - iScale) / iScale, (iY - iScale) / iScale);
                     // The six letters get levels 9, 12, 15, 10, 13 and 8, all different and all
                     // above the ground's 0 to 7, so neighbouring letters differ in depth and each
                     // stands out from the ground.
                     return iLetter >= 0 ? 8 + (iLetter * 3 + 1) % 8 : iX * 8 / iWidth;
                   },
                   false, 0, false});
  // A hemisphere over 256 levels on a flat ground.
  vMaps.push_back({"Hemisphere256", iWidth, iHeight, 1, 8,
                   [=](int iX, int iY) {
                     const double dR = 0.45 * std::min(dW, dH);
                     const double dX = (iX - 0.5 * dW) / dR;
                     const double dY = (iY - 0.5 * dH) / dR;
                     const double dR2 = dX * dX + dY * dY;
                     // Outside the disc the root would be of a negative number, so the ground is
                     // decided first. At 0.6 of the radius the height is 0.8, which gives level
                     // 204; the centre gives 255.
                     return dR2 >= 1 ? 0 : static_cast<int>(std::lround(255 * std::sqrt(1 - dR2)));
                   },
                   false, 0, true});
  // One level: the ground alone, every distance the separation plus one.
  vMaps.push_back({"Flat1", iWidth, iHeight, 1, 1, [](int, int) { return 0; }, false, 0, false});
  return vMaps;
}

REVEALMAP fnDome16Map(int iWidth, int iHeight) {
  REVEALMAP m;
  m.strName = "Dome16";
  m.iWidth = iWidth;
  m.iHeight = iHeight;
  m.iBits = 4;
  m.fnColour = [iWidth, iHeight](int iX, int iY) {
    const double dR = 0.45 * std::min(iWidth, iHeight);
    const double dX = (iX - 0.5 * iWidth) / dR;
    const double dY = (iY - 0.5 * iHeight) / dR;
    const double dR2 = dX * dX + dY * dY;
    return dR2 >= 1 ? 0 : static_cast<int>(std::lround(15 * std::sqrt(1 - dR2)));
  };
  return m;
}

DEPTHMAP fnMapOf(const REVEALMAP& m) {
  return testsupport::fnPatternMap(m.iWidth, m.iHeight, m.iPlanes, m.iBits, m.fnColour);
}

// fOk is set last, so each early return hands back a stereogram marked as failed.
STEREOGRAM fnDepthdotStereogram(const REVEALMAP& m) {
  STEREOGRAM st;
  testsupport::GLOBALSGUARD guard;
  fVerbose = FALSE;
  // The settings must be in place before fnSetupGeometry and the conversion, so that the true
  // distances are derived from the same values the picture is made with.
  fReverse = m.fReverse ? TRUE : FALSE;
  sSepFactor = 20;
  sUseMinDepth = static_cast<std::int16_t>(m.iUseMinDepth);
  const DEPTHMAP map = fnMapOf(m);
  const std::string strPcx = testsupport::fnMakePcx(map);
  PCXHEADER fhIn;
  PCXHEADER fhOut;
  STEREOGEOM geom;
  fnDecodeHeader(reinterpret_cast<const unsigned char*>(strPcx.data()), &fhIn);
  // A result other than null means that no geometry could be set up.
  if (fnSetupGeometry(fhIn, &geom, &fhOut) != nullptr) return st;

  const testsupport::CONVERTED conv = testsupport::fnConvertInProcess(strPcx, 1234567);
  if (conv.result != CONV_DONE) return st;

  const testsupport::BITIMAGE image = testsupport::fnReadBitImage(conv.strFile);
  if (!image.fOk) return st;
  st.iWidth = image.iWidth;
  st.iHeight = image.iHeight;
  st.iSeperation = geom.sSeperation;
  st.iBorder = geom.sBorder;
  for (const std::vector<int>& viRow : image.vRows) {
    st.vPixels.emplace_back(viRow.begin(), viRow.end());
  }
  // Column sBorder + x repeats at the separation plus one, less (or, with
  // reversed depth, more) the colour times the depth step.
  st.vTrueD.assign(static_cast<std::size_t>(st.iHeight), std::vector<int>(st.iWidth, 0));
  // The sign carries the direction of depth. With separation 20 and depth step 8, colour 1 repeats
  // at 21 - 8 = 13, or at 21 + 8 = 29 when reversed.
  const int iStep = m.fReverse ? geom.sMinDepth : -geom.sMinDepth;
  for (int iY = 0; iY < geom.sInHeight; ++iY) {
    for (int iX = 0; iX < geom.sInWidth; ++iX) {
      st.vTrueD[iY + STEREO_BAND_ROWS][geom.sBorder + iX] =
          geom.sSeperation + 1 + map.vRows[iY][iX] * iStep;
    }
  }
  st.fOk = true;
  return st;
}

namespace {

// The state handed to fnCollectRow through its context pointer; lNext is the row number expected
// next.
struct COLLECTOR {
  REVEALED* pRevealed;
  int iWidth;
  std::int32_t lNext;
};

void fnCollectRow(void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
  auto* pCollector = static_cast<COLLECTOR*>(pContext);
  // lNext moves on whether or not the row matched, so it counts calls. Once false, fInOrder is
  // never set back. The row is copied into vD, widened to int.
  if (lRow != pCollector->lNext++) pCollector->pRevealed->fInOrder = false;
  pCollector->pRevealed->vD.emplace_back(ausD, ausD + pCollector->iWidth);
}

}  // namespace

// The picture is passed over twice, since the reveal needs the range that closing the survey
// returns. Both early returns leave vD empty and fInOrder true, so an empty vD is the sign of
// failure.
REVEALED fnReveal(const PIXELROWS& vPixels, int iWidth) {
  REVEALED revealed;
  const auto lHeight = static_cast<std::int32_t>(vPixels.size());
  EXACTSURVEY* pSurvey = fnExactSurveyOpen(iWidth, lHeight);
  if (pSurvey == nullptr) return revealed;
  for (const auto& vRow : vPixels) fnExactSurveyRow(pSurvey, vRow.data());
  revealed.range = fnExactSurveyClose(pSurvey);
  COLLECTOR collector{&revealed, iWidth, 0};
  EXACTREVEALER* pReveal =
      fnExactRevealOpen(iWidth, lHeight, revealed.range, fnCollectRow, &collector);
  if (pReveal == nullptr) return revealed;
  for (const auto& vRow : vPixels) fnExactRevealRow(pReveal, vRow.data());
  fnExactRevealClose(pReveal);
  // The callback can't notice rows missing at the end: 98 rows in perfect order out of 100 are
  // caught only here.
  if (static_cast<std::int32_t>(revealed.vD.size()) != lHeight) revealed.fInOrder = false;
  return revealed;
}

// vFound must be at least as large as vTrue, because its rows are indexed by the size of vTrue.
QUALITY fnQuality(const DROWS& vTrue, const DROWS& vFound) {
  QUALITY q;
  long lFlatExact = 0;
  long lEdgeExact = 0;
  long lSmoothNear = 0;
  const int iHeight = static_cast<int>(vTrue.size());
  for (int iY = 2; iY + 2 < iHeight; ++iY) {
    const int iWidth = static_cast<int>(vTrue[iY].size());
    for (int iX = 2; iX + 2 < iWidth; ++iX) {
      int iMin = 1 << 30;
      int iMax = 0;
      for (int iDy = -2; iDy <= 2; ++iDy) {
        for (int iDx = -2; iDx <= 2; ++iDx) {
          const int iD = vTrue[iY + iDy][iX + iDx];
          iMin = std::min(iMin, iD);
          iMax = std::max(iMax, iD);
        }
      }
      // A single unknown distance in the neighbourhood drops the pixel from all three figures.
      if (iMin == 0) continue;
      const int iTrue = vTrue[iY][iX];
      const int iFound = vFound[iY][iX];
      if (iMin == iMax) {
        ++q.lFlat;
        lFlatExact += iFound == iTrue;
      } else {
        ++q.lEdge;
        lEdgeExact += iFound == iTrue;
      }
      // This group overlaps the other two. A neighbourhood with distances 20 to 22 counts as edge
      // and as smooth; finding 21 where 20 is true is then near but not exact.
      if (iMax - iMin <= 3) {
        ++q.lSmooth;
        lSmoothNear += std::abs(iFound - iTrue) <= 1;
      }
    }
  }
  q.dFlatExact = q.lFlat > 0 ? static_cast<double>(lFlatExact) / q.lFlat : 0;
  q.dEdgeExact = q.lEdge > 0 ? static_cast<double>(lEdgeExact) / q.lEdge : 0;
  q.dSmoothNear = q.lSmooth > 0 ? static_cast<double>(lSmoothNear) / q.lSmooth : 0;
  return q;
}

std::string fnPgmOf(const REVEALMAP& m) {
  // With 2 bits the top colour is 3, so colour 1 becomes 85 and colour 3 becomes 255. The map
  // needs at least one bit, or the division below is by zero.
  const int iMaxColour = (1 << (m.iPlanes * m.iBits)) - 1;
  std::string strPgm =
      "P5\n" + std::to_string(m.iWidth) + " " + std::to_string(m.iHeight) + "\n255\n";
  for (int iY = 0; iY < m.iHeight; ++iY) {
    for (int iX = 0; iX < m.iWidth; ++iX) {
      strPgm += static_cast<char>(m.fnColour(iX, iY) * 255 / iMaxColour);
    }
  }
  return strPgm;
}

namespace {

// The next header number of a netpbm file (comments skipped), or -1.
long fnPnmNumber(const std::string& strFile, std::size_t* puPos) {
  const std::string strToken = testsupport::fnPnmToken(strFile, puPos);
  // At most seven digits are let through, so the value fits both long and int. A sign is not a
  // digit, so negative numbers come back as -1 as well.
  if (strToken.empty() || strToken.size() > 7 ||
      !std::all_of(strToken.begin(), strToken.end(),
                   [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
    return -1;
  }
  return std::atol(strToken.c_str());
}

}  // namespace

std::vector<std::vector<int>> fnDistancesByLevel(const REVEALED& revealed, const REVEALMAP& m,
                                                 int iLevels) {
  std::vector<std::vector<int>> vviByLevel(static_cast<std::size_t>(iLevels));
  for (std::size_t uY = 0; uY < revealed.vD.size(); ++uY) {
    for (std::size_t uX = 0; uX < revealed.vD[uY].size(); ++uX) {
      const int iD = revealed.vD[uY][uX];
      // The pair's middle, with half the distance rounded up: for column 100 and distance 13 it is
      // 100 - 13 + 6 = 93. The map's colour there must be below iLevels, as it is used as an
      // index.
      const int iSource = static_cast<int>(uX) - iD + iD / 2;
      if (iD != 0 && iSource >= 0) {
        vviByLevel[static_cast<std::size_t>(m.fnColour(iSource, static_cast<int>(uY)))].push_back(
            iD);
      }
    }
  }
  return vviByLevel;
}

// Values are kept as the file holds them, a bit for P4 and a byte for PAM; neither is inverted.
PNMREAD fnReadPbm(const std::string& strFile) {
  PNMREAD pnm;
  std::size_t uPos = 2;
  std::size_t uRowBytes = 0;
  bool fPacked = false;
  if (strFile.compare(0, 2, "P4") == 0) {
    pnm.iWidth = static_cast<int>(fnPnmNumber(strFile, &uPos));
    pnm.iHeight = static_cast<int>(fnPnmNumber(strFile, &uPos));
    fPacked = true;
  } else if (strFile.compare(0, 2, "P7") == 0) {
    // Header lines of a PAM: WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE, ENDHDR.
    const std::size_t uEnd = strFile.find("ENDHDR\n");
    if (uEnd == std::string::npos) return pnm;
    const std::string strHeader = strFile.substr(0, uEnd);
    // Fields are looked up by name, so their order in the header does not matter. A missing one
    // gives -1, which the checks below turn away.
    auto fnField = [&](const char* szName) {
      const std::size_t uAt = strHeader.find(szName);
      if (uAt == std::string::npos) return -1L;
      std::size_t uNum = uAt + std::string(szName).size();
      return fnPnmNumber(strHeader, &uNum);
    };
    pnm.iWidth = static_cast<int>(fnField("WIDTH"));
    pnm.iHeight = static_cast<int>(fnField("HEIGHT"));
    if (fnField("DEPTH") != 1 || fnField("MAXVAL") != 1) return pnm;
    // This is the newline after ENDHDR. It puts uPos where the P4 branch leaves it, on the byte
    // that the shared step below skips.
    uPos = uEnd + 6;
  } else {
    return pnm;
  }
  if (pnm.iWidth <= 0 || pnm.iHeight <= 0) return pnm;
  ++uPos;  // the one whitespace byte before the raster
  // P4 rows are padded to whole bytes, so 10 pixels take 2 bytes; a PAM spends one byte on each
  // pixel.
  uRowBytes = fPacked ? static_cast<std::size_t>(pnm.iWidth + 7) / 8 : pnm.iWidth;
  if (strFile.size() < uPos + uRowBytes * pnm.iHeight) return pnm;
  for (int iY = 0; iY < pnm.iHeight; ++iY) {
    std::vector<std::uint32_t> vRow(pnm.iWidth);
    const char* pRow = strFile.data() + uPos + uRowBytes * iY;
    for (int iX = 0; iX < pnm.iWidth; ++iX) {
      const auto bByte = static_cast<unsigned char>(pRow[fPacked ? iX / 8 : iX]);
      vRow[iX] = fPacked ? (bByte >> (7 - iX % 8)) & 1 : bByte;
    }
    pnm.vPixels.push_back(vRow);
  }
  pnm.fOk = true;
  return pnm;
}

}  // namespace revealsupport
