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
      ulBlockShift_(0),
      ullTileNum_(1),
      ullTileDen_(1),
      ulGuideSize_(fnGuideSize(geom_.ulEyePixels)) {
  // A line of sight from any point has risen above the nearest plane
  // within the reach: the least rise is that of z = 1.
  const std::uint64_t ullLeast = geom_.vullRise[AUTO_Z_MAX];
  const std::uint64_t ullReach = (std::uint64_t{AUTO_Z_MAX} * AUTO_ONE) / ullLeast + 1;
  // Blocks of a power of two sub-pixels, at least the reach.
  while ((std::uint64_t{1} << ulBlockShift_) < ullReach && ulBlockShift_ < 30) ++ulBlockShift_;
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
  std::uint16_t* pusSub = vusZ.data();
  const std::uint32_t ulFlip = options_.fCrossEyed ? AUTO_Z_MAX : 0;
  if (ulN == 1) {
    for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) {
      pusSub[ulX] = static_cast<std::uint16_t>(pusZ[ulX] ^ ulFlip);
    }
    return;
  }
  // Sub-pixel f of pixel a is centred at a + (2f + 1 - N) / 2N: the first
  // half of them between pixels a - 1 and a, the others between a and
  // a + 1, weighted in 1/65536 (the edges hold their pixel's nearness).
  std::uint32_t aulWeight[AUTO_MAX_OVERSAMPLE];
  for (std::uint32_t ulF = 0; ulF < ulN; ++ulF) {
    std::int32_t lW = static_cast<std::int32_t>(2 * ulF + 1) - static_cast<std::int32_t>(ulN);
    if (lW < 0) lW += static_cast<std::int32_t>(2 * ulN);
    aulWeight[ulF] = static_cast<std::uint32_t>(
        (std::uint64_t{static_cast<std::uint32_t>(lW)} * AUTO_ONE + ulN) / (2 * ulN));
  }
  const std::uint32_t ulHalf = ulN / 2;
  const std::uint32_t ulLast = ulWidth_ - 1;
  for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) {
    const std::uint32_t ulLeft = pusZ[ulX == 0 ? 0 : ulX - 1];
    const std::uint32_t ulHere = pusZ[ulX];
    const std::uint32_t ulRight = pusZ[ulX == ulLast ? ulLast : ulX + 1];
    std::uint16_t* pusOut = pusSub + std::size_t{ulX} * ulN;
    for (std::uint32_t ulF = 0; ulF < ulN; ++ulF) {
      const bool fFirstHalf = ulF < ulHalf;
      const std::uint32_t ulZ0 = fFirstHalf ? ulLeft : ulHere;
      const std::uint32_t ulZ1 = fFirstHalf ? ulHere : ulRight;
      const std::uint32_t ulW = aulWeight[ulF];
      const std::uint32_t ulZ = static_cast<std::uint32_t>(
          (std::uint64_t{ulZ0} * (AUTO_ONE - ulW) + std::uint64_t{ulZ1} * ulW + AUTO_ONE / 2) >>
          16);
      pusOut[ulF] = static_cast<std::uint16_t>(ulZ ^ ulFlip);
    }
  }
}

bool AUTOSTEREO::fnVisible(const AUTOSCRATCH& scratch, std::uint32_t ulJ) const {
  const std::uint16_t* pusZ = scratch.vusZ.data();
  const std::uint32_t ulZ = pusZ[ulJ];
  // Each line of sight rises t x rise over t sub-pixels; a sample that
  // reaches it hides the point from that eye. Above the nearest sample
  // within reach nothing can.
  const std::uint64_t ullRise = geom_.vullRise[ulZ];
  const std::uint64_t ullTop = std::uint64_t{scratch.vusBound[ulJ >> ulBlockShift_]} << 16;
  std::uint64_t ullSight = (std::uint64_t{ulZ} << 16) + ullRise;
  for (std::uint32_t ulT = 1; ullSight <= ullTop; ++ulT, ullSight += ullRise) {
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
  // The nearest sample of each block, then of each block and the two
  // beside it: all a sub-pixel's lines of sight can meet.
  const std::uint32_t ulBlock = std::uint32_t{1} << ulBlockShift_;
  const std::uint32_t ulBlocks = (ulSub_ + ulBlock - 1) >> ulBlockShift_;
  std::vector<std::uint16_t>& vusMax = pScratch->vusBlockMax;
  std::vector<std::uint16_t>& vusBound = pScratch->vusBound;
  vusMax.resize(ulBlocks);
  vusBound.resize(ulBlocks);
  for (std::uint32_t ulB = 0; ulB < ulBlocks; ++ulB) {
    const std::uint32_t ulEnd = std::min(ulSub_, (ulB + 1) << ulBlockShift_);
    std::uint16_t usMax = 0;
    for (std::uint32_t ulJ = ulB << ulBlockShift_; ulJ < ulEnd; ++ulJ) {
      usMax = std::max(usMax, pusZ[ulJ]);
    }
    vusMax[ulB] = usMax;
  }
  for (std::uint32_t ulB = 0; ulB < ulBlocks; ++ulB) {
    std::uint16_t usBound = vusMax[ulB];
    if (ulB > 0) usBound = std::max(usBound, vusMax[ulB - 1]);
    if (ulB + 1 < ulBlocks) usBound = std::max(usBound, vusMax[ulB + 1]);
    vusBound[ulB] = usBound;
  }
  const std::uint16_t* pusBound = vusBound.data();
  std::vector<std::uint32_t>& vulSame = pScratch->vulSame;
  vulSame.resize(ulSub_);
  std::uint32_t* pulSame = vulSame.data();
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) pulSame[ulJ] = ulJ;
  const std::uint32_t* pulSep = geom_.vulSep.data();
  for (std::uint32_t ulJ = 0; ulJ < ulSub_; ++ulJ) {
    const std::uint16_t usZ = pusZ[ulJ];
    const std::uint32_t ulSep = pulSep[usZ];
    if (ulJ < ulSep / 2) continue;
    std::uint32_t ulLeft = ulJ - ulSep / 2;
    std::uint32_t ulRight = ulLeft + ulSep;
    if (ulRight >= ulSub_) continue;
    if (pusBound[ulJ >> ulBlockShift_] > usZ && !fnVisible(*pScratch, ulJ)) continue;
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
  const AUTODOTS eDots = options_.eDots;
  if (eDots == AUTO_DOTS_BW || eDots == AUTO_DOTS_GREY) {
    // One channel: a dot is one byte, drawn once a pixel.
    for (std::uint32_t ulA = 0, ulJ = 0; ulA < ulWidth_; ++ulA) {
      std::uint8_t bDot = 0;
      if (eDots == AUTO_DOTS_BW) {
        bDot = (fnMix(ullKey + (ulA >> 6)) >> (ulA & 63)) & 1 ? AUTO_WHITE : AUTO_BLACK;
      } else {
        bDot = static_cast<std::uint8_t>(fnMix(ullKey + (ulA >> 3)) >> (8 * (ulA & 7)));
      }
      for (std::uint32_t ulF = 0; ulF < ulN; ++ulF, ++ulJ) {
        const std::uint32_t ulFrom = pulSame[ulJ];
        pbPix[ulJ] = ulFrom != ulJ ? pbPix[ulFrom] : bDot;
      }
    }
    return;
  }
  const AUTOPATTERN* pPattern = options_.pPattern;
  const std::uint8_t* pbTileRow = nullptr;
  if (eDots == AUTO_DOTS_PATTERN) {
    // The tile is as tall, in its own pixels, as it is scaled wide.
    const std::uint64_t ullRow =
        (std::uint64_t{ulY} * ulN * ullTileNum_ / ullTileDen_) % pPattern->ulHeight;
    pbTileRow = pPattern->vbRgb.data() + ullRow * pPattern->ulWidth * 3;
  }
  for (std::uint32_t ulA = 0, ulJ = 0; ulA < ulWidth_; ++ulA) {
    const std::uint64_t ullBits = eDots == AUTO_DOTS_COLOUR ? fnMix(ullKey + ulA) : 0;
    for (std::uint32_t ulF = 0; ulF < ulN; ++ulF, ++ulJ) {
      std::uint8_t* pbTo = pbPix + std::size_t{ulJ} * 3;
      const std::uint32_t ulFrom = pulSame[ulJ];
      const std::uint8_t* pbFrom = nullptr;
      std::uint8_t abOwn[3];
      if (ulFrom != ulJ) {
        pbFrom = pbPix + std::size_t{ulFrom} * 3;
      } else if (eDots == AUTO_DOTS_COLOUR) {
        abOwn[0] = static_cast<std::uint8_t>(ullBits);
        abOwn[1] = static_cast<std::uint8_t>(ullBits >> 8);
        abOwn[2] = static_cast<std::uint8_t>(ullBits >> 16);
        pbFrom = abOwn;
      } else {
        const std::uint64_t ullCol =
            (std::uint64_t{ulJ} * ullTileNum_ / ullTileDen_) % pPattern->ulWidth;
        pbFrom = pbTileRow + ullCol * 3;
      }
      pbTo[0] = pbFrom[0];
      pbTo[1] = pbFrom[1];
      pbTo[2] = pbFrom[2];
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
  const auto uChannels = static_cast<std::size_t>(iChannels_);
  for (std::size_t uX = 0; uX < ulWidth_; ++uX) {
    const std::uint8_t* pbFirst = pbPix + uX * ulN * uChannels;
    for (std::size_t uC = 0; uC < uChannels; ++uC) {
      std::uint32_t ulSum = 0;
      for (std::uint32_t ulF = 0; ulF < ulN; ++ulF) ulSum += pbFirst[ulF * uChannels + uC];
      pbOut[uX * uChannels + uC] = static_cast<std::uint8_t>((ulSum + ulN / 2) / ulN);
    }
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
