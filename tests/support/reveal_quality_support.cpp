/*
 * Reads test pictures, runs the survey and the reveal over them, and turns the distances found
 * into shares from 0 to 1. A picture goes twice through fnRevealPicture, once to learn its range
 * and once to get its rows of distances. Those rows are then held against a table of true
 * distances made by fnScaledTruth or fnCentredTruth. In such a table 0 means that no true distance
 * is known, and the shares measured against it leave those pixels out.
 */
#include "support/reveal_quality_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "support/test_support.h"

namespace revealquality {

// fOk turns true only after the header and the data length have passed the checks. A failed read
// can still leave iWidth and iHeight filled in, so callers must go by fOk.
PICTURE fnReadNetpbm(const std::string& strFile) {
  PICTURE pic;
  const std::string strData = testsupport::fnReadFile(strFile);
  std::size_t uPos = 0;
  const std::string strMagic = testsupport::fnPnmToken(strData, &uPos);
  int iChannels = 0;
  long lMax = 0;
  if (strMagic == "P5" || strMagic == "P6") {
    iChannels = strMagic == "P5" ? 1 : 3;
    pic.iWidth = std::atoi(testsupport::fnPnmToken(strData, &uPos).c_str());
    pic.iHeight = std::atoi(testsupport::fnPnmToken(strData, &uPos).c_str());
    lMax = std::atol(testsupport::fnPnmToken(strData, &uPos).c_str());
  } else if (strMagic == "P7") {
    for (std::string strKey = testsupport::fnPnmToken(strData, &uPos);
         !strKey.empty() && strKey != "ENDHDR"; strKey = testsupport::fnPnmToken(strData, &uPos)) {
      const std::string strValue = testsupport::fnPnmToken(strData, &uPos);
      if (strKey == "WIDTH") pic.iWidth = std::atoi(strValue.c_str());
      if (strKey == "HEIGHT") pic.iHeight = std::atoi(strValue.c_str());
      if (strKey == "DEPTH") iChannels = std::atoi(strValue.c_str());
      if (strKey == "MAXVAL") lMax = std::atol(strValue.c_str());
      // The value's first word is already taken. The rest of the line is skipped because a second
      // word would otherwise be read as the next key and shift every pair after it.
      if (strKey == "TUPLTYPE") {
        while (uPos < strData.size() && strData[uPos] != '\n') ++uPos;
      }
    }
  } else {
    return pic;
  }
  ++uPos;  // the one white-space character before the samples
  // The condition below tests the sizes for being positive before it uses this product, which is
  // unsigned and would merely wrap for a negative size.
  const std::size_t uNeeded = static_cast<std::size_t>(pic.iWidth) * pic.iHeight * iChannels;
  if ((iChannels != 1 && iChannels != 3) || lMax != 255 || pic.iWidth <= 0 || pic.iHeight <= 0 ||
      strData.size() < uPos + uNeeded) {
    return pic;
  }
  pic.ePixel = iChannels == 3 ? REVEAL_PIXEL_RGB : REVEAL_PIXEL_LEVEL;
  pic.vPixels.assign(pic.iHeight, std::vector<std::uint32_t>(pic.iWidth));
  const auto* pb = reinterpret_cast<const unsigned char*>(strData.data() + uPos);
  for (int iY = 0; iY < pic.iHeight; ++iY) {
    for (int iX = 0; iX < pic.iWidth; ++iX, pb += iChannels) {
      pic.vPixels[iY][iX] =
          iChannels == 1 ? pb[0]
                         : (std::uint32_t{pb[0]} << 16) | (std::uint32_t{pb[1]} << 8) | pb[2];
    }
  }
  pic.fOk = true;
  return pic;
}

// Each row must hold iWidth pixels, since the header is written from iWidth alone. The cast keeps
// the low 8 bits of a pixel.
std::string fnPgmOfPixels(const PIXELROWS& vPixels, int iWidth) {
  std::string strPgm =
      "P5\n" + std::to_string(iWidth) + " " + std::to_string(vPixels.size()) + "\n255\n";
  for (const auto& vRow : vPixels) {
    for (const std::uint32_t ulPixel : vRow) strPgm += static_cast<char>(ulPixel);
  }
  return strPgm;
}

// The survey has to be closed before the reveal opens, because closing it yields the range the
// reveal needs. If the survey does not open, the range stays zero; if the reveal does not open,
// the range is set but vD is empty. Only options reach the survey: pic.ePixel is not read here.
REVEALEDPIC fnRevealPicture(const PICTURE& pic, const REVEALOPTIONS& options) {
  REVEALEDPIC revealed;
  REVEALSURVEY* pSurvey = fnSurveyOpen(pic.iWidth, pic.iHeight, options);
  if (pSurvey == nullptr) return revealed;
  for (const auto& vRow : pic.vPixels) fnSurveyRow(pSurvey, vRow.data());
  revealed.range = fnSurveyClose(pSurvey);
  struct SINK {
    REVEALEDPIC* pRevealed;
    int iWidth;
  } sink{&revealed, pic.iWidth};
  // The callback captures nothing so that it can be passed as a plain function pointer; the row
  // width and the result travel through sink, which must live until fnRevealClose returns.
  REVEALER* pReveal = fnRevealOpen(
      pic.iWidth, pic.iHeight, revealed.range,
      [](void* pContext, std::int32_t, const std::uint16_t* ausD) {
        auto* pSink = static_cast<SINK*>(pContext);
        pSink->pRevealed->vD.emplace_back(ausD, ausD + pSink->iWidth);
      },
      &sink);
  if (pReveal == nullptr) return revealed;
  for (const auto& vRow : pic.vPixels) fnRevealRow(pReveal, vRow.data());
  fnRevealClose(pReveal);
  return revealed;
}

DROWS fnScaledTruth(const DROWS& vTrue, double dFactor, int iWidth, int iHeight) {
  DROWS vScaled(iHeight, std::vector<int>(iWidth, 0));
  const int iSourceHeight = static_cast<int>(vTrue.size());
  for (int iY = 0; iY < iHeight; ++iY) {
    // Pixel centres are mapped back, hence the half. With dFactor 1.5, row 4 comes from 4.5 / 1.5
    // = row 3, and a distance of 40 there becomes 60. The minimum catches rows that rounding of
    // the size puts past the source's end. vTrue must not be empty.
    const int iSourceY = std::min(iSourceHeight - 1, static_cast<int>((iY + 0.5) / dFactor));
    const auto& viRow = vTrue[iSourceY];
    for (int iX = 0; iX < iWidth; ++iX) {
      const int iSourceX =
          std::min(static_cast<int>(viRow.size()) - 1, static_cast<int>((iX + 0.5) / dFactor));
      vScaled[iY][iX] = static_cast<int>(std::lround(viRow[iSourceX] * dFactor));
    }
  }
  return vScaled;
}

// Works in two passes: the first measures one distance per level by voting over the clean picture,
// the second gives each pixel the distance of the one level that fits it.
DROWS fnCentredTruth(const PICTURE& clean, int iLevels,
                     const std::function<int(int iX, int iY)>& fnLevel) {
  const int iWidth = clean.iWidth;
  const int iHeight = clean.iHeight;
  // For each level, the distance at which most pixels centred on it repeat
  // (pamstereogram's are far shorter than REVEALQ_LONGEST).
  constexpr int REVEALQ_LONGEST = 1024;
  std::vector<int> viLevelD(iLevels, 0);
  std::vector<long> vlBest(iLevels, 0);
  std::vector<long> vlSame(iLevels, 0);
  for (int iD = 2; iD < std::min(iWidth / 2, REVEALQ_LONGEST); ++iD) {
    std::fill(vlSame.begin(), vlSame.end(), 0);
    // Every third row is enough for the vote and saves time.
    for (int iY = 0; iY < iHeight; iY += 3) {
      for (int iX = iD; iX < iWidth; ++iX) {
        const int iLevel = fnLevel(iX - iD / 2, iY);
        if (iLevel < 0 || iLevel >= iLevels) continue;
        vlSame[iLevel] += clean.vPixels[iY][iX] == clean.vPixels[iY][iX - iD];
      }
    }
    for (int iLevel = 0; iLevel < iLevels; ++iLevel) {
      // The strict comparison keeps the shorter distance on a tie. A level that never matches
      // keeps distance 0 and is passed over below.
      if (vlSame[iLevel] > vlBest[iLevel]) {
        vlBest[iLevel] = vlSame[iLevel];
        viLevelD[iLevel] = iD;
      }
    }
  }
  DROWS vTrue(iHeight, std::vector<int>(iWidth, 0));
  for (int iY = 0; iY < iHeight; ++iY) {
    for (int iX = 0; iX < iWidth; ++iX) {
      int iFits = 0;
      for (int iLevel = 0; iLevel < iLevels; ++iLevel) {
        const int iD = viLevelD[iLevel];
        if (iD == 0 || iX - iD < 0 || fnLevel(iX - iD / 2, iY) != iLevel) continue;
        ++iFits;
        vTrue[iY][iX] = iD;
      }
      // Near an edge several levels can fit. With distances 40 and 36, pixel 100 looks at columns
      // 80 and 82; if each shows its own level, both fit and the pixel is left at 0.
      if (iFits != 1) vTrue[iY][iX] = 0;
    }
  }
  return vTrue;
}

namespace {

// Whether the 5 x 5 neighbourhood of (iX, iY) holds one true distance alone.
bool fnOneDepthAround(const DROWS& vTrue, int iX, int iY) {
  const int iTrue = vTrue[iY][iX];
  for (int iDy = -2; iDy <= 2; ++iDy) {
    for (int iDx = -2; iDx <= 2; ++iDx) {
      if (vTrue[iY + iDy][iX + iDx] != iTrue) return false;
    }
  }
  return true;
}

// Of the pixels with a true distance that lie in one-depth interiors
// (fInterior) or near edges, the share found within iTolerance; plCounted
// gets their number.
double fnShareWhere(const DROWS& vTrue, const DROWS& vFound, int iTolerance, bool fInterior,
                    long* plCounted) {
  long lCounted = 0;
  long lWithin = 0;
  const int iHeight = static_cast<int>(std::min(vTrue.size(), vFound.size()));
  for (int iY = 2; iY + 2 < iHeight; ++iY) {
    const int iWidth = static_cast<int>(vTrue[iY].size());
    for (int iX = 2; iX + 2 < iWidth; ++iX) {
      const int iTrue = vTrue[iY][iX];
      // A neighbour without a true distance also differs from iTrue, so pixels beside such areas
      // count as edge pixels.
      if (iTrue == 0 || fnOneDepthAround(vTrue, iX, iY) != fInterior) continue;
      ++lCounted;
      // A pixel with no distance found holds 0 and stays in the count, so it lowers the share
      // unless the tolerance reaches down to 0.
      lWithin += std::abs(vFound[iY][iX] - iTrue) <= iTolerance;
    }
  }
  if (plCounted != nullptr) *plCounted = lCounted;
  return lCounted == 0 ? 0 : static_cast<double>(lWithin) / static_cast<double>(lCounted);
}

}  // namespace

double fnShareWithin(const DROWS& vTrue, const DROWS& vFound, int iTolerance, long* plIn) {
  return fnShareWhere(vTrue, vFound, iTolerance, true, plIn);
}

double fnShareOnEdges(const DROWS& vTrue, const DROWS& vFound, int iTolerance) {
  return fnShareWhere(vTrue, vFound, iTolerance, false, nullptr);
}

// Takes in the outermost pixels too, unlike the shares measured against true distances.
double fnShareGiven(const DROWS& vFound) {
  long lAll = 0;
  long lGiven = 0;
  for (const auto& viRow : vFound) {
    for (const int iD : viRow) {
      ++lAll;
      lGiven += iD != 0;
    }
  }
  return lAll == 0 ? 0 : static_cast<double>(lGiven) / static_cast<double>(lAll);
}

}  // namespace revealquality
