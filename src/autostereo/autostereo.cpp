#include "autostereo/autostereo.h"

#include <algorithm>

namespace {

// splitmix64's finaliser: every bit of the result depends on every bit of
// the input.
std::uint64_t fnMix(std::uint64_t ullX) {
  ullX += 0x9E3779B97F4A7C15ull;
  ullX = (ullX ^ (ullX >> 30)) * 0xBF58476D1CE4E5B9ull;
  ullX = (ullX ^ (ullX >> 27)) * 0x94D049BB133111EBull;
  return ullX ^ (ullX >> 31);
}

// The key of row ulY's dots: a generator seeded from the seed and the row.
std::uint64_t fnRowKey(std::uint64_t ullSeed, std::uint32_t ulY) {
  return fnMix(ullSeed ^ fnMix(0x5851F42D4C957F2Dull + ulY));
}

constexpr std::uint8_t AUTO_BLACK = 0;
constexpr std::uint8_t AUTO_WHITE = 255;

}  // namespace

std::uint32_t fnGuideSize(std::uint32_t ulEyePixels) {
  return std::max<std::uint32_t>(3, (ulEyePixels + 16) / 32);
}

AUTOSTEREO::AUTOSTEREO(std::uint32_t ulWidth, std::uint32_t ulHeight, const AUTOOPTIONS& options)
    : ulWidth_(ulWidth),
      ulHeight_(ulHeight),
      options_(options),
      geom_(fnMakeGeometry(options.view)),
      iChannels_(options.eDots == AUTO_DOTS_BW || options.eDots == AUTO_DOTS_GREY ? 1 : 3),
      ulSub_(ulWidth * options.view.ulOversample),
      ulBlock_(1),
      ullTileNum_(1),
      ullTileDen_(1),
      ulGuideSize_(fnGuideSize(geom_.ulEyePixels)) {
  // A line of sight from any point has risen above the nearest plane
  // within ulBlock_ sub-pixels: the least rise is that of z = 1.
  const std::uint64_t ullLeast = geom_.vullRise[AUTO_Z_MAX];
  const std::uint64_t ullReach = (std::uint64_t{AUTO_Z_MAX} * AUTO_ONE) / ullLeast + 1;
  ulBlock_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(ullReach, ulSub_ + 1));
  if (options_.eDots == AUTO_DOTS_PATTERN && options_.pPattern != nullptr) {
    ullTileNum_ = std::uint64_t{options_.pPattern->ulWidth} * AUTO_ONE;
    ullTileDen_ =
        std::max<std::uint64_t>(1, std::uint64_t{geom_.ulFarSep} * options_.ulPatternScale);
  }
}

void AUTOSTEREO::fnOversample(const std::uint16_t* pusZ, AUTOSCRATCH* pScratch) const {
  const std::uint32_t ulN = geom_.ulOversample;
  std::vector<std::uint16_t>& vusZ = pScratch->vusZ;
  vusZ.resize(ulSub_);
  const std::uint16_t usFlip = options_.fCrossEyed ? AUTO_Z_MAX : 0;
  if (ulN == 1) {
    for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) vusZ[ulX] = pusZ[ulX] ^ usFlip;
    return;
  }
  // Sub-pixel f of pixel a is centred at a + (2f + 1 - N) / 2N; its
  // nearness is interpolated between the two pixels around it.
  const std::uint32_t ulTwoN = 2 * ulN;
  for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) {
    for (std::uint32_t ulF = 0; ulF < ulN; ++ulF) {
      std::int64_t llA = ulX;
      std::int64_t llW = std::int64_t{2} * ulF + 1 - ulN;
      if (llW < 0) {
        --llA;
        llW += ulTwoN;
      }
      const std::int64_t llLast = std::int64_t{ulWidth_} - 1;
      const std::uint32_t ulZ0 = pusZ[std::clamp<std::int64_t>(llA, 0, llLast)];
      const std::uint32_t ulZ1 = pusZ[std::clamp<std::int64_t>(llA + 1, 0, llLast)];
      const std::uint64_t ullZ =
          (std::uint64_t{ulZ0} * (ulTwoN - llW) + std::uint64_t{ulZ1} * llW + ulN) / ulTwoN;
      vusZ[ulX * ulN + ulF] = static_cast<std::uint16_t>(ullZ) ^ usFlip;
    }
  }
}

bool AUTOSTEREO::fnVisible(const AUTOSCRATCH& scratch, std::uint32_t ulJ) const {
  const std::uint16_t* pusZ = scratch.vusZ.data();
  const std::uint32_t ulZ = pusZ[ulJ];
  // Nothing within reach stands nearer: both eyes see the point.
  const std::uint32_t ulB = ulJ / ulBlock_;
  const std::uint16_t* pusMax = scratch.vusBlockMax.data();
  const std::uint32_t ulBlocks = static_cast<std::uint32_t>(scratch.vusBlockMax.size());
  std::uint32_t ulBound = pusMax[ulB];
  if (ulB > 0) ulBound = std::max<std::uint32_t>(ulBound, pusMax[ulB - 1]);
  if (ulB + 1 < ulBlocks) ulBound = std::max<std::uint32_t>(ulBound, pusMax[ulB + 1]);
  if (ulBound <= ulZ) return true;
  // Each line of sight rises t x rise over t sub-pixels; a sample that
  // reaches it hides the point from that eye. Above ulBound nothing can.
  const std::uint64_t ullRise = geom_.vullRise[ulZ];
  const std::uint64_t ullTop = std::uint64_t{ulBound} << 16;
  std::uint64_t ullSight = (std::uint64_t{ulZ} << 16) + ullRise;
  for (std::uint32_t ulT = 1; ullSight < ullTop; ++ulT, ullSight += ullRise) {
    const bool fLeftIn = ulT <= ulJ;
    const bool fRightIn = ulJ + ulT < ulSub_;
    if (!fLeftIn && !fRightIn) break;
    if (fLeftIn && (std::uint64_t{pusZ[ulJ - ulT]} << 16) >= ullSight) return false;
    if (fRightIn && (std::uint64_t{pusZ[ulJ + ulT]} << 16) >= ullSight) return false;
  }
  return true;
}

void AUTOSTEREO::fnLink(AUTOSCRATCH* pScratch) const {
  const std::uint16_t* pusZ = pScratch->vusZ.data();
  std::vector<std::uint16_t>& vusMax = pScratch->vusBlockMax;
  vusMax.assign((ulSub_ + ulBlock_ - 1) / ulBlock_, 0);
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) {
    std::uint16_t& usMax = vusMax[ulJ / ulBlock_];
    usMax = std::max(usMax, pusZ[ulJ]);
  }
  std::vector<std::uint32_t>& vulSame = pScratch->vulSame;
  vulSame.resize(ulSub_);
  std::uint32_t* pulSame = vulSame.data();
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) pulSame[ulJ] = ulJ;
  const std::uint32_t* pulSep = geom_.vulSep.data();
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) {
    const std::uint32_t ulSep = pulSep[pusZ[ulJ]];
    if (ulJ < ulSep / 2) continue;
    std::uint32_t ulLeft = ulJ - ulSep / 2;
    std::uint32_t ulRight = ulLeft + ulSep;
    if (ulRight >= ulSub_ || !fnVisible(*pScratch, ulJ)) continue;
    // Each sub-pixel keeps one link, to the nearest sub-pixel on its left
    // that must look the same; a new pair is merged into the chains so.
    std::uint32_t ulK = pulSame[ulRight];
    while (ulK != ulRight && ulK != ulLeft) {
      if (ulK > ulLeft) {
        ulRight = ulK;
        ulK = pulSame[ulRight];
      } else {
        pulSame[ulRight] = ulLeft;
        ulRight = ulLeft;
        ulK = pulSame[ulRight];
        ulLeft = ulK;
      }
    }
    pulSame[ulRight] = ulLeft;
  }
}

void AUTOSTEREO::fnColour(std::uint32_t ulY, AUTOSCRATCH* pScratch) const {
  const std::uint32_t ulN = geom_.ulOversample;
  const std::uint32_t* pulSame = pScratch->vulSame.data();
  const std::uint64_t ullKey = fnRowKey(options_.ullSeed, ulY);
  std::vector<std::uint8_t>& vbPix = pScratch->vbPix;
  vbPix.resize(std::size_t{ulSub_} * iChannels_);
  std::uint8_t* pbPix = vbPix.data();
  const AUTOPATTERN* pPattern = options_.pPattern;
  const std::uint8_t* pbTileRow = nullptr;
  if (options_.eDots == AUTO_DOTS_PATTERN) {
    // The tile is as tall, in its own pixels, as it is scaled wide.
    const std::uint64_t ullRow =
        (std::uint64_t{ulY} * ulN * ullTileNum_ / ullTileDen_) % pPattern->ulHeight;
    pbTileRow = pPattern->vbRgb.data() + ullRow * pPattern->ulWidth * 3;
  }
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) {
    if (pulSame[ulJ] != ulJ) {
      const std::uint32_t ulFrom = pulSame[ulJ];
      for (int iC = 0; iC < iChannels_; ++iC) {
        pbPix[std::size_t{ulJ} * iChannels_ + iC] = pbPix[std::size_t{ulFrom} * iChannels_ + iC];
      }
      continue;
    }
    const std::uint32_t ulA = ulJ / ulN;
    switch (options_.eDots) {
      case AUTO_DOTS_BW:
        pbPix[ulJ] = (fnMix(ullKey + (ulA >> 6)) >> (ulA & 63)) & 1 ? AUTO_WHITE : AUTO_BLACK;
        break;
      case AUTO_DOTS_GREY:
        pbPix[ulJ] = static_cast<std::uint8_t>(fnMix(ullKey + (ulA >> 3)) >> (8 * (ulA & 7)));
        break;
      case AUTO_DOTS_COLOUR: {
        const std::uint64_t ullBits = fnMix(ullKey + ulA);
        for (int iC = 0; iC < 3; ++iC) {
          pbPix[std::size_t{ulJ} * 3 + iC] = static_cast<std::uint8_t>(ullBits >> (8 * iC));
        }
        break;
      }
      case AUTO_DOTS_PATTERN: {
        const std::uint64_t ullCol =
            (std::uint64_t{ulJ} * ullTileNum_ / ullTileDen_) % pPattern->ulWidth;
        for (int iC = 0; iC < 3; ++iC) {
          pbPix[std::size_t{ulJ} * 3 + iC] = pbTileRow[ullCol * 3 + iC];
        }
        break;
      }
    }
  }
}

void AUTOSTEREO::fnDownsample(const AUTOSCRATCH& scratch, std::uint8_t* pbOut) const {
  const std::uint32_t ulN = geom_.ulOversample;
  const std::uint8_t* pbPix = scratch.vbPix.data();
  if (options_.eDots == AUTO_DOTS_BW) {
    // Dots stay black or white: the sub-pixel at each pixel's centre.
    for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) pbOut[ulX] = pbPix[ulX * ulN + ulN / 2];
    return;
  }
  // Greys and colours: the mean of the sub-pixels, so a sub-pixel shift
  // shows.
  const std::size_t uSamples = std::size_t{ulWidth_} * iChannels_;
  for (std::size_t uS = 0; uS < uSamples; ++uS) {
    const std::size_t uX = uS / iChannels_;
    const std::size_t uC = uS % iChannels_;
    std::uint32_t ulSum = 0;
    for (std::uint32_t ulF = 0; ulF < ulN; ++ulF) {
      ulSum += pbPix[(uX * ulN + ulF) * iChannels_ + uC];
    }
    pbOut[uS] = static_cast<std::uint8_t>((ulSum + ulN / 2) / ulN);
  }
}

void AUTOSTEREO::fnGuides(std::uint32_t ulY, std::uint8_t* pbOut) const {
  const AUTOGUIDES eGuides = options_.eGuides;
  if (eGuides == AUTO_GUIDES_NONE) return;
  // A black square ulSize wide in a white frame, its top ulSize rows from
  // the picture's edge.
  const std::uint32_t ulSize = ulGuideSize_;
  const std::uint32_t ulFrame = std::max<std::uint32_t>(1, ulSize / 4);
  const std::uint32_t ulSpan = ulSize + 2 * ulFrame;
  std::uint32_t ulRowIn = UINT32_MAX;  // row within the frame
  const std::uint32_t ulFirst = ulSize - ulFrame;
  if ((eGuides == AUTO_GUIDES_TOP || eGuides == AUTO_GUIDES_BOTH) && ulY >= ulFirst &&
      ulY < ulFirst + ulSpan) {
    ulRowIn = ulY - ulFirst;
  }
  const std::uint32_t ulFromBottom = ulHeight_ - 1 - ulY;
  if ((eGuides == AUTO_GUIDES_BOTTOM || eGuides == AUTO_GUIDES_BOTH) && ulFromBottom >= ulFirst &&
      ulFromBottom < ulFirst + ulSpan) {
    ulRowIn = ulFromBottom - ulFirst;
  }
  if (ulRowIn == UINT32_MAX) return;
  const bool fInnerRow = ulRowIn >= ulFrame && ulRowIn < ulFrame + ulSize;
  // The two centres D(0) apart about the middle, in sub-pixels.
  const std::uint64_t ullN = geom_.ulOversample;
  const std::uint64_t ullSub = std::uint64_t{ulWidth_} * ullN;
  for (int iMark = 0; iMark < 2; ++iMark) {
    const std::int64_t llCentreSub =
        (static_cast<std::int64_t>(ullSub) + (iMark == 0 ? -1 : 1) * std::int64_t{geom_.ulFarSep}) /
        2;
    const std::int64_t llCentre = llCentreSub / static_cast<std::int64_t>(ullN);
    const std::int64_t llStart = llCentre - ulSpan / 2;
    for (std::uint32_t ulI = 0; ulI < ulSpan; ++ulI) {
      const std::int64_t llX = llStart + ulI;
      if (llX < 0 || llX >= ulWidth_) continue;
      const bool fInner = fInnerRow && ulI >= ulFrame && ulI < ulFrame + ulSize;
      for (int iC = 0; iC < iChannels_; ++iC) {
        pbOut[static_cast<std::size_t>(llX) * iChannels_ + iC] = fInner ? AUTO_BLACK : AUTO_WHITE;
      }
    }
  }
}

void AUTOSTEREO::fnRow(std::uint32_t ulY, const std::uint16_t* pusZ, std::uint8_t* pbOut,
                       AUTOSCRATCH* pScratch) const {
  fnOversample(pusZ, pScratch);
  fnLink(pScratch);
  fnColour(ulY, pScratch);
  fnDownsample(*pScratch, pbOut);
  fnGuides(ulY, pbOut);
}
