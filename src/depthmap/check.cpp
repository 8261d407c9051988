#include "depthmap/check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pcx/pcx_header.h"
#include "pcx/pixel.h"
#include "picture/image_in.h"
#include "picture/pcx_in.h"
#include "picture/stream.h"
#include "reveal/reveal.h"

namespace {

// The stereogram being read: a PCX by colour number or any other picture.
struct PICTUREIN {
  bool fPcx = false;
  PCXIN pcx;
  IMAGEIN image;
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;
};

bool fnOpenPicture(std::FILE* pFile, PICTUREIN* pIn, std::string* pstrError) {
  if (std::fseek(pFile, 0, SEEK_SET) != 0) {
    *pstrError = "cannot read it again";
    return false;
  }
  const int iFirst = fnPeekByte(pFile, pstrError);
  if (iFirst == EOF) return false;
  pIn->fPcx = iFirst == PCX_FLAG;
  if (pIn->fPcx) {
    if (!fnOpenPcx(pFile, &pIn->pcx, pstrError)) return false;
    pIn->ulWidth = static_cast<std::uint32_t>(pIn->pcx.sWidth);
    pIn->ulHeight = static_cast<std::uint32_t>(pIn->pcx.lHeight);
  } else {
    if (!fnOpenImage(pFile, &pIn->image, pstrError)) return false;
    pIn->ulWidth = pIn->image.ulWidth;
    pIn->ulHeight = pIn->image.ulHeight;
    const IMAGEIN& image = pIn->image;
    if (image.iChannels >= 3 && !image.fPalette && image.iBitDepth <= 8) {
      pIn->ePixel = REVEAL_PIXEL_RGB;
    }
  }
  if (pIn->ulWidth == 0 || pIn->ulHeight == 0) {
    *pstrError = "the picture has no pixels";
    return false;
  }
  return true;
}

bool fnReadRow(std::FILE* pFile, PICTUREIN* pIn, std::uint32_t* pulRow, std::string* pstrError) {
  if (!pIn->fPcx) return fnReadPixels(&pIn->image, pulRow, pstrError);
  if (!fnReadColourLine(pFile, &pIn->pcx, pstrError)) return false;
  for (std::int16_t sX = 0; sX < pIn->pcx.sWidth; ++sX) {
    pulRow[sX] = static_cast<std::uint32_t>(fnGetPixel(pIn->pcx.abLine.data(), sX, pIn->pcx.sBits));
  }
  return true;
}

// Two pixel values alike within CHECK_SAME_VALUE of 255 in every channel
// (levels: within lLevelSame).
bool fnAlike(std::uint32_t ulA, std::uint32_t ulB, REVEALPIXEL ePixel, std::int64_t llLevelSame) {
  if (ePixel == REVEAL_PIXEL_LEVEL) {
    return std::abs(static_cast<std::int64_t>(ulA) - ulB) <= llLevelSame;
  }
  for (int iShift = 0; iShift < 24; iShift += 8) {
    const std::int32_t lA = static_cast<std::int32_t>((ulA >> iShift) & 0xFF);
    const std::int32_t lB = static_cast<std::int32_t>((ulB >> iShift) & 0xFF);
    if (std::abs(lA - lB) > CHECK_SAME_VALUE) return false;
  }
  return true;
}

// What the rows of distances add up to.
struct TALLY {
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;
  std::int64_t llLevelSame = 0;  // levels this close are alike
  std::uint32_t ulWidth = 0;
  std::vector<std::vector<std::uint32_t>> vRing;  // the last rows of pixels fed
  std::vector<std::int64_t> vllCount;             // pixels of each distance
  std::vector<std::int64_t> vllJump;              // neighbouring pairs of each difference
  std::int64_t llEchoPixels = 0;
  std::int64_t llEchoSame = 0;     // equal to the pixel the nearer distance to their left
  std::int64_t llControlSame = 0;  // equal to those one pixel beside it (twice as many)
  // The map, when given.
  IMAGEIN* pMap = nullptr;
  std::vector<std::uint16_t> vusMapRow;
  std::vector<std::uint64_t> vullSepMilli;  // D(z) in 1/1000 px, z of a brightness
  std::int64_t llMapPixels = 0;
  std::int64_t llMapCarried = 0;
  bool fMapFailed = false;
  std::string strMapError;
};

void fnTallyEchoes(TALLY* pTally, const std::uint16_t* ausD, const std::uint32_t* pulPix) {
  std::uint32_t ulPrev = 0;  // the last distance found
  std::uint32_t ulNear = 0;
  std::uint32_t ulGround = 0;
  std::uint32_t ulEnd = 0;  // the end of the ground being looked at
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    const std::uint32_t ulD = ausD[ulX];
    if (ulD == 0) continue;
    // Farther ground right of a nearer shape: one ground repeat of it.
    if (ulPrev != 0 && ulD >= ulPrev + 3) {
      ulNear = ulPrev;
      ulGround = ulD;
      ulEnd = ulX + ulD;
    }
    ulPrev = ulD;
    if (ulX >= ulEnd || ulD + 1 < ulGround || ulD > ulGround + 1 || ulX < ulNear + 1) continue;
    const std::uint32_t ulHere = pulPix[ulX];
    ++pTally->llEchoPixels;
    pTally->llEchoSame +=
        fnAlike(ulHere, pulPix[ulX - ulNear], pTally->ePixel, pTally->llLevelSame);
    pTally->llControlSame +=
        fnAlike(ulHere, pulPix[ulX - ulNear - 1], pTally->ePixel, pTally->llLevelSame);
    if (ulX + 1 >= ulNear) {
      pTally->llControlSame +=
          fnAlike(ulHere, pulPix[ulX - ulNear + 1], pTally->ePixel, pTally->llLevelSame);
    }
  }
}

void fnTallyMap(TALLY* pTally, const std::uint16_t* ausD) {
  if (pTally->fMapFailed) return;
  if (!fnReadBrightness(pTally->pMap, pTally->vusMapRow.data(), &pTally->strMapError)) {
    pTally->fMapFailed = true;
    return;
  }
  const std::uint64_t ullFar = pTally->vullSepMilli.back() > pTally->vullSepMilli.front()
                                   ? pTally->vullSepMilli.back()
                                   : pTally->vullSepMilli.front();
  const auto ullWithin = static_cast<std::uint64_t>(CHECK_MAP_WITHIN * 1000);
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    // Only a pixel a far repeat from the left edge can have a partner.
    if (std::uint64_t{ulX} * 1000 < ullFar) continue;
    ++pTally->llMapPixels;
    const std::uint32_t ulD = ausD[ulX];
    if (ulD == 0 || ulD / 2 > ulX) continue;
    const std::uint16_t usV = pTally->vusMapRow[ulX - ulD / 2];
    const std::uint64_t ullWant = pTally->vullSepMilli[usV];
    const std::uint64_t ullHave = std::uint64_t{ulD} * 1000;
    const std::uint64_t ullOff = ullHave > ullWant ? ullHave - ullWant : ullWant - ullHave;
    pTally->llMapCarried += ullOff <= ullWithin;
  }
}

void fnTallyRow(void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
  auto* pTally = static_cast<TALLY*>(pContext);
  const std::uint32_t* pulPix =
      pTally->vRing[static_cast<std::size_t>(lRow) % pTally->vRing.size()].data();
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    ++pTally->vllCount[ausD[ulX]];
    if (ulX > 0 && ausD[ulX] != 0 && ausD[ulX - 1] != 0) {
      ++pTally->vllJump[static_cast<std::size_t>(std::abs(ausD[ulX] - ausD[ulX - 1]))];
    }
  }
  fnTallyEchoes(pTally, ausD, pulPix);
  if (pTally->pMap != nullptr) fnTallyMap(pTally, ausD);
}

// The distance below which a share dShare of the decoded pixels lie.
std::uint32_t fnPercentile(const std::vector<std::int64_t>& vllCount, std::int64_t llDecoded,
                           double dShare) {
  const auto llWant = static_cast<std::int64_t>(dShare * static_cast<double>(llDecoded));
  std::int64_t llSeen = 0;
  for (std::size_t uD = 1; uD < vllCount.size(); ++uD) {
    llSeen += vllCount[uD];
    if (llSeen > llWant) return static_cast<std::uint32_t>(uD);
  }
  return static_cast<std::uint32_t>(vllCount.size() - 1);
}

std::string fnFixed(double dValue, int iDecimals) {
  char szBuf[64];
  std::snprintf(szBuf, sizeof szBuf, "%.*f", iDecimals, dValue);
  return szBuf;
}

std::string fnMm(std::uint32_t ulPixels, const AUTOVIEW& view) {
  return fnFixed(ulPixels * 25.4 / view.ulDpi, 1) + " mm";
}

// Reads the map on pMap for the tally: its brightness to D(z).
bool fnOpenMapFor(std::FILE* pMap, const PICTUREIN& picture, const AUTOVIEW& view, IMAGEIN* pImage,
                  TALLY* pTally, std::string* pstrError) {
  if (!fnOpenImage(pMap, pImage, pstrError)) return false;
  if (pImage->ulWidth != picture.ulWidth || pImage->ulHeight != picture.ulHeight) {
    *pstrError = "the map is " + std::to_string(pImage->ulWidth) + " x " +
                 std::to_string(pImage->ulHeight) + ", the stereogram " +
                 std::to_string(picture.ulWidth) + " x " + std::to_string(picture.ulHeight);
    return false;
  }
  const std::uint32_t ulMaxval = std::max<std::uint32_t>(1, pImage->ulMaxval);
  pTally->vullSepMilli.resize(std::size_t{pImage->ulMaxval} + 1);
  for (std::uint32_t ulV = 0; ulV <= pImage->ulMaxval; ++ulV) {
    const auto ulZ =
        static_cast<std::uint32_t>((std::uint64_t{ulV} * AUTO_Z_MAX + ulMaxval / 2) / ulMaxval);
    pTally->vullSepMilli[ulV] = fnSepMilliPixels(view, ulZ);
  }
  pTally->vusMapRow.resize(pImage->ulWidth);
  pTally->pMap = pImage;
  return true;
}

std::string fnComfort(std::uint32_t ulNear, std::uint32_t ulFar, const TALLY& tally,
                      std::int64_t llPairs, const AUTOVIEW& view) {
  std::vector<std::string> vProblems;
  if (ulFar * 25400ull > std::uint64_t{view.ulEyeUm} * view.ulDpi) {
    vProblems.push_back("the far repeat, " + fnMm(ulFar, view) + ", is wider than the eyes' " +
                        fnFixed(view.ulEyeUm / 1000.0, 1) +
                        " mm apart: it cannot be fused wall-eyed");
  }
  if (ulNear < CHECK_MIN_REPEAT) {
    vProblems.push_back("too few dots per repeat (" + std::to_string(ulNear) + " at the nearest)");
  }
  const auto ulWide = static_cast<std::size_t>(CHECK_JUMP_FRACTION * ulFar);
  std::int64_t llWide = 0;
  for (std::size_t uJ = ulWide + 1; uJ < tally.vllJump.size(); ++uJ) llWide += tally.vllJump[uJ];
  if (llPairs > 0 &&
      static_cast<double>(llWide) > CHECK_JUMP_SHARE * static_cast<double>(llPairs)) {
    vProblems.push_back("depth jumps too wide (neighbours " + std::to_string(ulWide + 1) +
                        " px or more apart in repeat)");
  }
  if (vProblems.empty()) return "comfort: good\n";
  std::string strLine = "comfort: poor: ";
  for (std::size_t u = 0; u < vProblems.size(); ++u) {
    strLine += (u == 0 ? "" : "; ") + vProblems[u];
  }
  return strLine + "\n";
}

}  // namespace

DMRESULT fnCheckStereogram(std::FILE* pIn, std::FILE* pMap, const CHECKOPTIONS& options,
                           CHECKREPORT* pReport) {
  std::string strError;
  PICTUREIN picture;
  if (!fnOpenPicture(pIn, &picture, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
  const auto lWidth = static_cast<std::int32_t>(picture.ulWidth);
  const auto lHeight = static_cast<std::int32_t>(picture.ulHeight);
  REVEALOPTIONS revealOptions;
  revealOptions.ePixel = picture.ePixel;
  REVEALSURVEYPTR pSurvey(fnSurveyOpen(lWidth, lHeight, revealOptions));
  if (pSurvey == nullptr) return fnDmResult(DM_BAD_INPUT, "the picture is too large to check");
  std::vector<std::uint32_t> vulRow(picture.ulWidth);
  for (std::uint32_t ulY = 0; ulY < picture.ulHeight; ++ulY) {
    if (!fnReadRow(pIn, &picture, vulRow.data(), &strError)) {
      return fnDmResult(DM_BAD_INPUT, strError);
    }
    fnSurveyRow(pSurvey.get(), vulRow.data());
  }
  const REVEALRANGE range = fnSurveyClose(pSurvey.release());
  std::string& strLines = pReport->strLines;
  strLines = "picture: " + std::to_string(picture.ulWidth) + " x " +
             std::to_string(picture.ulHeight) + "\n";
  if (range.usMinD == 0) {
    strLines += "stereogram: none found\n";
    pReport->fFound = false;
    return DMRESULT{};
  }

  // The second pass: every row through the reveal, tallied as it comes.
  PICTUREIN again;
  if (!fnOpenPicture(pIn, &again, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
  TALLY tally;
  tally.ePixel = again.ePixel;
  if (!again.fPcx && !again.image.fPalette) {
    tally.llLevelSame = std::int64_t{CHECK_SAME_VALUE} * again.image.ulMaxval / 255;
  }
  tally.ulWidth = again.ulWidth;
  tally.vRing.assign(REVEAL_LAG + 1, std::vector<std::uint32_t>(again.ulWidth));
  tally.vllCount.assign(65536, 0);
  tally.vllJump.assign(65536, 0);
  IMAGEIN map;
  if (pMap != nullptr && !fnOpenMapFor(pMap, again, options.view, &map, &tally, &strError)) {
    return fnDmResult(DM_BAD_INPUT, "--map: " + strError);
  }
  {
    REVEALERPTR pReveal(fnRevealOpen(lWidth, lHeight, range, fnTallyRow, &tally));
    if (pReveal == nullptr) return fnDmResult(DM_BAD_INPUT, "the picture is too large to check");
    for (std::uint32_t ulY = 0; ulY < again.ulHeight; ++ulY) {
      std::vector<std::uint32_t>& vRow = tally.vRing[ulY % tally.vRing.size()];
      if (!fnReadRow(pIn, &again, vRow.data(), &strError)) {
        return fnDmResult(DM_BAD_INPUT, strError);
      }
      fnRevealRow(pReveal.get(), vRow.data());
    }
  }
  if (tally.fMapFailed) return fnDmResult(DM_BAD_INPUT, "--map: " + tally.strMapError);

  const std::int64_t llTotal = std::int64_t{lWidth} * lHeight;
  const std::int64_t llDecoded = llTotal - tally.vllCount[0];
  pReport->fFound = llDecoded > 0;
  if (!pReport->fFound) {
    strLines += "stereogram: none found\n";
    return DMRESULT{};
  }
  const std::uint32_t ulNear = fnPercentile(tally.vllCount, llDecoded, CHECK_TAIL_SHARE);
  const std::uint32_t ulFar = fnPercentile(tally.vllCount, llDecoded, 1 - CHECK_TAIL_SHARE);
  const auto llEnough = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(CHECK_DEPTH_SHARE * static_cast<double>(llDecoded)));
  std::int64_t llDepths = 0;
  std::int64_t llPairs = 0;
  for (std::size_t uD = 1; uD < tally.vllCount.size(); ++uD)
    llDepths += tally.vllCount[uD] >= llEnough;
  for (const std::int64_t llJump : tally.vllJump) llPairs += llJump;
  const AUTOVIEW& view = options.view;
  strLines += "stereogram: found\n";
  strLines += "near repeat: " + std::to_string(ulNear) + " px (" + fnMm(ulNear, view) + " at " +
              std::to_string(view.ulDpi) + " dpi)\n";
  strLines += "far repeat: " + std::to_string(ulFar) + " px (" + fnMm(ulFar, view) + ")\n";
  strLines += "distinct depths: " + std::to_string(llDepths) + "\n";
  strLines += "decoded: " + fnFixed(100.0 * static_cast<double>(llDecoded) / llTotal, 1) + " %\n";
  const double dEcho = tally.llEchoPixels > 0 ? static_cast<double>(tally.llEchoSame) /
                                                    static_cast<double>(tally.llEchoPixels)
                                              : 0.0;
  const double dControl = tally.llEchoPixels > 0
                              ? static_cast<double>(tally.llControlSame) /
                                    (2.0 * static_cast<double>(tally.llEchoPixels))
                              : 0.0;
  if (tally.llEchoPixels < CHECK_ECHO_PIXELS) {
    strLines += "echo stripes: not measured (too little ground beside nearer shapes)";
  } else {
    strLines += std::string("echo stripes: ") +
                (dEcho - dControl > CHECK_ECHO_EXCESS ? "found" : "none") + " (" +
                fnFixed(dEcho, 2) + " of the ground beside nearer shapes repeats at their " +
                "distance, " + fnFixed(dControl, 2) + " a pixel off it)";
  }
  strLines += "\n";
  if (pMap != nullptr) {
    const double dShare = tally.llMapPixels > 0
                              ? 100.0 * static_cast<double>(tally.llMapCarried) / tally.llMapPixels
                              : 0.0;
    strLines += "map carried: " + fnFixed(dShare, 1) + " %\n";
  }
  strLines += fnComfort(ulNear, ulFar, tally, llPairs, view);
  return DMRESULT{};
}
