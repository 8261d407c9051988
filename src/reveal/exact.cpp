#include "reveal/exact.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "reveal/parts.h"
#include "reveal/workers.h"
#include "simd/bits.h"

// Rows and columns are bit vectors, 64 pixels a word, pixel x at bit x % 64
// of word x / 64. A row of values becomes bit planes, one for every bit in
// which its values differ, so that "pixel x equals pixel x - D" is a few
// word operations for 64 pixels at once.
//
// Evidence for D at a pixel: a window of 5 x 5 pixels around it in which
// every pixel equals the one D to its left, and that is not uniform. A false
// window of 25 chance agreements is rare (2^-25 per distance), while
// depthdot makes every pixel equal to its source exactly, so inside a region
// of one depth the true D always fills the window. Some other distances
// fill windows too: multiples of a depth, and near an edge the difference
// of two depths (pixel t - d lies on a depth D - d, so t equals t - d). Of
// several, the pixel takes the one whose full windows run farthest along
// its row, since those hold over narrower stretches. Near a depth edge no
// window around the pixel may be full; the pixel then takes, of the
// distances whose full windows reach it, the one with the most agreements
// around it. On a smooth surface the depth changes too often for any full
// window; there distances grow from their neighbours, each pixel taking
// one within 1 of a neighbour's where nearly its whole window agrees within
// 1 of it. Growth runs down the rows and, through the EXACT_LAG rows that
// wait to go out, back up.

namespace {

using WORDS = std::vector<std::uint64_t>;

constexpr int REVEAL_BOX = 5;                // window side
constexpr int REVEAL_HALF = REVEAL_BOX / 2;  // rows and columns on each side
constexpr int REVEAL_HELD = EXACT_LAG + 8;   // rows of agreements kept for scoring
constexpr int REVEAL_SMOOTH_MIN = 24;        // of 25 pixels within 1 of a grown distance
constexpr int REVEAL_SMOOTH_EXACT = 16;      // ... and at it exactly
constexpr int REVEAL_SURVEY_GROUPS = 48;     // groups of 5 rows the survey samples
// Without the marks the survey gives up after this many groups when fewer
// than REVEAL_SURVEY_PERCENT of their textured pixels took a distance (64 to
// 93 % on clean stereograms, 23 to 73 % on their JPEGs), and nearly all of
// those a multiple of JPEG's block (all of them on JPEGs of quality 95 and
// less).
constexpr int REVEAL_SURVEY_TRIAL = 3;
constexpr std::int64_t REVEAL_SURVEY_PERCENT = 75;
constexpr std::int64_t REVEAL_SURVEY_ALIGNED_PERCENT = 90;
constexpr std::uint16_t REVEAL_JPEG_BLOCK = 8;
// The longest distance the survey looks for without the marks.
constexpr std::int32_t REVEAL_EXACT_LONGEST = 1024;

std::size_t fnWordsOf(std::int32_t lWidth) {
  // One spare word so that a 64-bit window may start anywhere in the row.
  return static_cast<std::size_t>(lWidth + 63) / 64 + 1;
}

// One row as bit planes, and where it has texture (a pixel unlike its left
// neighbour); a uniform stretch repeats at every distance and proves nothing.
struct PLANES {
  int iPlanes = 0;
  WORDS vBits;     // iPlanes x words
  WORDS vTexture;  // words
};

// The bits of 8 bytes, each 0 or 1, as the low 8 bits of a word (byte i at
// bit i): each byte lands alone on bit 56 + i of the product.
inline std::uint64_t fnGatherBytes(std::uint64_t ullBytes) {
  return (ullBytes * 0x0102040810204080ull) >> 56;
}

// 8 bytes as a word, the first the lowest.
inline std::uint64_t fnLoadBytes(const std::uint8_t* pb) {
  std::uint64_t ullBytes = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&ullBytes, pb, sizeof ullBytes);
#else
  for (int iByte = 7; iByte >= 0; --iByte) ullBytes = ullBytes << 8 | pb[iByte];
#endif
  return ullBytes;
}

void fnMakePlanes(const std::uint32_t* alRow, std::int32_t lWidth, std::size_t uWords,
                  PLANES* pPlanes) {
  std::uint32_t ulVarying = 0;
  for (std::int32_t lX = 1; lX < lWidth; ++lX) ulVarying |= alRow[lX] ^ alRow[0];
  pPlanes->iPlanes = 0;
  pPlanes->vBits.assign(uWords * static_cast<std::size_t>(fnPopCount(ulVarying)), 0);
  pPlanes->vTexture.assign(uWords, 0);
  // Each byte of the values that varies as a row of bytes (padded to whole
  // words of 64), from which each bit plane takes 8 pixels a step.
  const std::size_t uPadded = (static_cast<std::size_t>(lWidth) + 63) / 64 * 64;
  std::vector<std::uint8_t> vbBytes(uPadded, 0);
  for (int iByte = 0; iByte < 4; ++iByte) {
    if (((ulVarying >> (8 * iByte)) & 0xFF) == 0) continue;
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      vbBytes[static_cast<std::size_t>(lX)] = static_cast<std::uint8_t>(alRow[lX] >> (8 * iByte));
    }
    for (int iBit = 8 * iByte; iBit < 8 * iByte + 8; ++iBit) {
      if (((ulVarying >> iBit) & 1) == 0) continue;
      std::uint64_t* pPlane = &pPlanes->vBits[uWords * pPlanes->iPlanes++];
      const int iShift = iBit - 8 * iByte;
      for (std::size_t uFirst = 0; uFirst < uPadded; uFirst += 64) {
        std::uint64_t ullWord = 0;
        for (std::size_t uEight = 0; uEight < 8; ++uEight) {
          const std::uint64_t ullBytes = fnLoadBytes(&vbBytes[uFirst + 8 * uEight]);
          ullWord |= fnGatherBytes((ullBytes >> iShift) & 0x0101010101010101ull) << (8 * uEight);
        }
        pPlane[uFirst >> 6] = ullWord;
      }
    }
  }
  for (std::int32_t lFirst = 0; lFirst < lWidth; lFirst += 64) {
    const std::int32_t lCount = std::min<std::int32_t>(64, lWidth - lFirst);
    std::uint64_t ullWord = 0;
    for (std::int32_t lI = lFirst == 0 ? 1 : 0; lI < lCount; ++lI) {
      ullWord |= std::uint64_t{alRow[lFirst + lI] != alRow[lFirst + lI - 1]} << lI;
    }
    pPlanes->vTexture[lFirst >> 6] = ullWord;
  }
}

// Agreements of a row with itself at distance usD: bit x is set when pixel x
// equals pixel x - usD (x from usD to the last column). The loops run over
// whole words without branches, so that the compiler can vectorise them.
void fnMatchRow(const PLANES& planes, std::int32_t lWidth, std::size_t uWords, std::uint16_t usD,
                std::uint64_t* pMatch) {
  const std::size_t uWordShift = usD >> 6;
  const unsigned uBitShift = usD & 63;
  std::fill(pMatch, pMatch + uWords, 0);
  if (uWordShift >= uWords) return;
  std::fill(pMatch + uWordShift, pMatch + uWords, ~std::uint64_t{0});
  for (int iPlane = 0; iPlane < planes.iPlanes; ++iPlane) {
    const std::uint64_t* pPlane = &planes.vBits[uWords * iPlane];
    // Bit x of the plane moved usD columns right lands on bit x + usD.
    pMatch[uWordShift] &= ~(pPlane[uWordShift] ^ (pPlane[0] << uBitShift));
    if (uBitShift == 0) {
      for (std::size_t uWord = uWordShift + 1; uWord < uWords; ++uWord) {
        pMatch[uWord] &= ~(pPlane[uWord] ^ pPlane[uWord - uWordShift]);
      }
    } else {
      for (std::size_t uWord = uWordShift + 1; uWord < uWords; ++uWord) {
        const std::uint64_t ullShifted = (pPlane[uWord - uWordShift] << uBitShift) |
                                         (pPlane[uWord - uWordShift - 1] >> (64 - uBitShift));
        pMatch[uWord] &= ~(pPlane[uWord] ^ ullShifted);
      }
    }
  }
  // Columns before usD have no partner; columns past the row are none.
  pMatch[uWordShift] &= ~std::uint64_t{0} << uBitShift;
  const std::size_t uLast = static_cast<std::size_t>(lWidth - 1) >> 6;
  if ((lWidth & 63) != 0) pMatch[uLast] &= (std::uint64_t{1} << (lWidth & 63)) - 1;
  std::fill(pMatch + uLast + 1, pMatch + uWords, 0);
}

// Word uWord of fnMatchRow's agreements at usD (0 outside the row), for the
// few words still in question.
std::uint64_t fnMatchWord(const PLANES& planes, std::int32_t lWidth, std::size_t uWords,
                          std::uint16_t usD, std::ptrdiff_t lWord) {
  const std::size_t uWordShift = usD >> 6;
  const unsigned uBitShift = usD & 63;
  const std::size_t uLast = static_cast<std::size_t>(lWidth - 1) >> 6;
  if (lWord < 0 || static_cast<std::size_t>(lWord) < uWordShift ||
      static_cast<std::size_t>(lWord) > uLast) {
    return 0;
  }
  const auto uWord = static_cast<std::size_t>(lWord);
  std::uint64_t ullMatch = ~std::uint64_t{0};
  for (int iPlane = 0; iPlane < planes.iPlanes; ++iPlane) {
    const std::uint64_t* pPlane = &planes.vBits[uWords * iPlane];
    const std::size_t uFrom = uWord - uWordShift;
    std::uint64_t ullShifted = pPlane[uFrom] << uBitShift;
    if (uBitShift != 0 && uFrom > 0) ullShifted |= pPlane[uFrom - 1] >> (64 - uBitShift);
    ullMatch &= ~(pPlane[uWord] ^ ullShifted);
  }
  if (uWord == uWordShift) ullMatch &= ~std::uint64_t{0} << uBitShift;
  if (uWord == uLast && (lWidth & 63) != 0) ullMatch &= (std::uint64_t{1} << (lWidth & 63)) - 1;
  return ullMatch;
}

// Bit x set when all (fAnd) or any of bits x - 2 .. x + 2 are set.
inline std::uint64_t fnSpreadWord(std::uint64_t ullPrev, std::uint64_t ullWord,
                                  std::uint64_t ullNext, bool fAnd) {
  const std::uint64_t ullL1 = (ullWord << 1) | (ullPrev >> 63);
  const std::uint64_t ullL2 = (ullWord << 2) | (ullPrev >> 62);
  const std::uint64_t ullR1 = (ullWord >> 1) | (ullNext << 63);
  const std::uint64_t ullR2 = (ullWord >> 2) | (ullNext << 62);
  return fAnd ? (ullWord & ullL1 & ullL2 & ullR1 & ullR2)
              : (ullWord | ullL1 | ullL2 | ullR1 | ullR2);
}

void fnSpread5(const std::uint64_t* pIn, std::uint64_t* pOut, std::size_t uWords, bool fAnd) {
  if (uWords == 1) {
    pOut[0] = fnSpreadWord(0, pIn[0], 0, fAnd);
    return;
  }
  pOut[0] = fnSpreadWord(0, pIn[0], pIn[1], fAnd);
  // Two loops without a branch inside, for the vectoriser.
  if (fAnd) {
    for (std::size_t uWord = 1; uWord + 1 < uWords; ++uWord) {
      pOut[uWord] = fnSpreadWord(pIn[uWord - 1], pIn[uWord], pIn[uWord + 1], true);
    }
  } else {
    for (std::size_t uWord = 1; uWord + 1 < uWords; ++uWord) {
      pOut[uWord] = fnSpreadWord(pIn[uWord - 1], pIn[uWord], pIn[uWord + 1], false);
    }
  }
  pOut[uWords - 1] = fnSpreadWord(pIn[uWords - 2], pIn[uWords - 1], 0, fAnd);
}

// Bits x - 2 .. x + 2 of a row as the low 5 bits (outside the row: 0).
inline unsigned fnBits5(const std::uint64_t* pRow, std::int64_t llX) {
  const std::int64_t llFirst = llX - REVEAL_HALF;
  const std::int64_t llFrom = std::max<std::int64_t>(llFirst, 0);
  const std::size_t uWord = static_cast<std::size_t>(llFrom >> 6);
  const unsigned uShift = static_cast<unsigned>(llFrom & 63);
  std::uint64_t ullBits = pRow[uWord] >> uShift;
  if (uShift != 0) ullBits |= pRow[uWord + 1] << (64 - uShift);
  ullBits <<= (llFrom - llFirst);
  return static_cast<unsigned>(ullBits & 31);
}

// Bits x - h .. x + h of a row as the low 2h + 1 bits, x at least h.
template <int HALF>
inline unsigned fnBitsAround(const std::uint64_t* pRow, std::int64_t llX) {
  const auto uFrom = static_cast<std::size_t>(llX - HALF);
  const unsigned uShift = static_cast<unsigned>(uFrom & 63);
  std::uint64_t ullBits = pRow[uFrom >> 6] >> uShift;
  if (uShift > 64 - (2 * HALF + 1)) ullBits |= pRow[(uFrom >> 6) + 1] << (64 - uShift);
  return static_cast<unsigned>(ullBits & ((2u << (2 * HALF)) - 1));
}

// The first pixel from llFrom on whose bit is fSet, or llEnd when none is.
std::int64_t fnNextBit(const std::uint64_t* pRow, std::int64_t llFrom, std::int64_t llEnd,
                       bool fSet) {
  while (llFrom < llEnd) {
    const std::size_t uWord = static_cast<std::size_t>(llFrom >> 6);
    std::uint64_t ullWord = fSet ? pRow[uWord] : ~pRow[uWord];
    ullWord &= ~std::uint64_t{0} << (llFrom & 63);
    if (ullWord != 0)
      return std::min<std::int64_t>(llEnd, (llFrom & ~63) + fnTrailingZeros(ullWord));
    llFrom = (llFrom & ~63) + 64;
  }
  return llEnd;
}

// Calls fnRun(first, end) for every run of set bits of a row of llWidth
// (of pixels llFrom to llWidth: a run must not cross llFrom).
template <typename FNRUN>
void fnForEachRun(const std::uint64_t* pRow, std::int64_t llWidth, FNRUN fnRun,
                  std::int64_t llFrom = 0) {
  for (std::int64_t llX = fnNextBit(pRow, llFrom, llWidth, true); llX < llWidth;) {
    const std::int64_t llEnd = fnNextBit(pRow, llX, llWidth, false);
    fnRun(llX, llEnd);
    llX = fnNextBit(pRow, llEnd, llWidth, true);
  }
}

}  // namespace

// ---- Survey ----

struct EXACTSURVEY {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  std::size_t uWords = 0;
  std::int32_t lRow = 0;            // rows seen
  std::int32_t lFirst = 0;          // first row of the first group
  std::int32_t lStep = 0;           // rows from one group to the next
  std::int32_t lSeperation = 0;     // from the marks
  std::uint16_t usCap = 0;          // longest distance looked for
  std::vector<std::uint32_t> vTop;  // the first band rows, for the marks
  PLANES aGroup[REVEAL_BOX];
  std::vector<std::uint32_t> vCounts;         // pixels that took D from their full windows
  std::int64_t llSampled = 0;                 // pixels of the groups
  std::int64_t llTextured = 0;                // of them with texture in their windows
  std::int64_t llTaken = 0;                   // of them that took a distance
  std::int64_t llTakenAligned = 0;            // of those a multiple of JPEG's block
  int iGroups = 0;                            // groups surveyed
  bool fGaveUp = false;                       // nothing repeats exactly: no more groups
  int iThreads = 0;                           // asked for: 0 every core
  std::unique_ptr<reveal::WORKERS> pWorkers;  // that share the distances out
};

namespace {

void fnSetCap(EXACTSURVEY* pSurvey) {
  const std::int32_t lWidth = pSurvey->lWidth;
  // A pattern must be seen at least twice; without the marks no longer than
  // the similarity survey looks, so that the survey's work grows with the
  // width, not with its square (a longer repeat is the judge's to find).
  std::int32_t lCap = std::min(lWidth / 2, REVEAL_EXACT_LONGEST);
  if (pSurvey->lSeperation > 0) {
    // The marks stand one base separation apart; colour 0 repeats one column
    // farther, and no depth offset exceeds the separation.
    lCap = std::min(2 * pSurvey->lSeperation + 1, lWidth - 1);
  }
  pSurvey->usCap = static_cast<std::uint16_t>(std::clamp<std::int32_t>(lCap, 0, 65535));
  const int iThreads = reveal::fnThreadsForWork(
      pSurvey->iThreads,
      std::uint64_t{pSurvey->usCap} * static_cast<std::uint64_t>(std::max(lWidth, 1)));
  if (iThreads > 1) pSurvey->pWorkers = std::make_unique<reveal::WORKERS>(iThreads);
  pSurvey->vCounts.assign(std::size_t{pSurvey->usCap} + 1, 0);
}

// For every pixel, the distance from ulFrom to ulTo (the first of equals)
// whose full windows make the longest run around it, and that run.
struct BESTRUNS {
  std::vector<std::uint32_t> vRun;
  std::vector<std::uint16_t> vD;
};

void fnBestRuns(const EXACTSURVEY& survey, const WORDS& vTexture, std::uint32_t ulFrom,
                std::uint32_t ulTo, BESTRUNS* pBest) {
  const std::size_t uWords = survey.uWords;
  WORDS vMatch(uWords), vFull(uWords), vRowFull(uWords);
  pBest->vRun.assign(static_cast<std::size_t>(survey.lWidth), 0);
  pBest->vD.assign(static_cast<std::size_t>(survey.lWidth), 0);
  // The words where full windows may still lie: after the first row few
  // are left at a distance the picture does not repeat at, and the other
  // rows are matched there only.
  std::vector<std::size_t> vuLive;
  for (std::uint32_t ulD = ulFrom; ulD <= ulTo; ++ulD) {
    const auto usD = static_cast<std::uint16_t>(ulD);
    const PLANES& first = survey.aGroup[0];
    fnMatchRow(first, survey.lWidth, uWords, usD, vMatch.data());
    fnSpread5(vMatch.data(), vRowFull.data(), uWords, true);
    vuLive.clear();
    for (std::size_t uWord = 0; uWord < uWords; ++uWord) {
      vFull[uWord] = vTexture[uWord] & vRowFull[uWord];
      if (vFull[uWord] != 0) vuLive.push_back(uWord);
    }
    for (int iRow = 1; iRow < REVEAL_BOX && !vuLive.empty(); ++iRow) {
      const PLANES& planes = survey.aGroup[iRow];
      std::size_t uKept = 0;
      for (const std::size_t uWord : vuLive) {
        const auto lWord = static_cast<std::ptrdiff_t>(uWord);
        vFull[uWord] &=
            fnSpreadWord(fnMatchWord(planes, survey.lWidth, uWords, usD, lWord - 1),
                         fnMatchWord(planes, survey.lWidth, uWords, usD, lWord),
                         fnMatchWord(planes, survey.lWidth, uWords, usD, lWord + 1), true);
        if (vFull[uWord] != 0) vuLive[uKept++] = uWord;
      }
      vuLive.resize(uKept);
    }
    fnForEachRun(vFull.data(), survey.lWidth, [&](std::int64_t llFirst, std::int64_t llEnd) {
      const auto ulRun = static_cast<std::uint32_t>(llEnd - llFirst);
      for (std::int64_t llX = llFirst; llX < llEnd; ++llX) {
        if (ulRun > pBest->vRun[llX]) {
          pBest->vRun[llX] = ulRun;
          pBest->vD[llX] = static_cast<std::uint16_t>(ulD);
        }
      }
    });
  }
}

// Counts, for every pixel of the middle row of a group, the distance it
// takes from its full windows, as the reveal does. The distances are
// shared out among the threads in runs, and the runs' bests taken in the
// order of their distances, so that the first of equals is the same.
void fnSurveyGroup(EXACTSURVEY* pSurvey) {
  const std::size_t uWords = pSurvey->uWords;
  WORDS vRowFull(uWords), vTexture(uWords, 0);
  for (const PLANES& planes : pSurvey->aGroup) {
    fnSpread5(planes.vTexture.data(), vRowFull.data(), uWords, false);
    for (std::size_t uWord = 0; uWord < uWords; ++uWord) vTexture[uWord] |= vRowFull[uWord];
  }
  pSurvey->llSampled += pSurvey->lWidth;
  const std::uint32_t ulCap = pSurvey->usCap;
  const int iThreads = pSurvey->pWorkers != nullptr ? pSurvey->pWorkers->fnThreads() : 1;
  const std::size_t uParts =
      iThreads > 1 ? std::max<std::size_t>(
                         1, std::min<std::size_t>(ulCap, 3 * static_cast<std::size_t>(iThreads)))
                   : 1;
  std::vector<BESTRUNS> vBests(uParts);
  const auto fnPart = [&](std::size_t uPart, int) {
    const auto ulFrom = static_cast<std::uint32_t>(1 + ulCap * uPart / uParts);
    const auto ulTo = static_cast<std::uint32_t>(ulCap * (uPart + 1) / uParts);
    fnBestRuns(*pSurvey, vTexture, ulFrom, ulTo, &vBests[uPart]);
  };
  if (iThreads > 1) {
    pSurvey->pWorkers->fnRun(uParts, fnPart);
  } else {
    fnPart(0, 0);
  }
  BESTRUNS& best = vBests[0];
  for (std::size_t uPart = 1; uPart < uParts; ++uPart) {
    for (std::size_t uX = 0; uX < best.vRun.size(); ++uX) {
      if (vBests[uPart].vRun[uX] > best.vRun[uX]) {
        best.vRun[uX] = vBests[uPart].vRun[uX];
        best.vD[uX] = vBests[uPart].vD[uX];
      }
    }
  }
  const std::vector<std::uint16_t>& vBestD = best.vD;
  for (const std::uint16_t usD : vBestD) {
    if (usD != 0) ++pSurvey->vCounts[usD];
    pSurvey->llTaken += usD != 0;
    pSurvey->llTakenAligned += usD != 0 && usD % REVEAL_JPEG_BLOCK == 0;
  }
  for (std::size_t uWord = 0; uWord < uWords; ++uWord) {
    pSurvey->llTextured += fnPopCount(vTexture[uWord]);
  }
  // A picture that JPEG or rescaling has touched repeats exactly only here
  // and there, where its 8 x 8 blocks come out alike (at multiples of 8):
  // once the textured windows of a few groups show that, the survey gives
  // up, and the picture is not read exactly. depthdot's marks say it is
  // clean.
  ++pSurvey->iGroups;
  const std::int64_t llTaken = pSurvey->llTaken;
  pSurvey->fGaveUp = pSurvey->lSeperation == 0 && pSurvey->iGroups >= REVEAL_SURVEY_TRIAL &&
                     pSurvey->llTextured >= pSurvey->lWidth &&
                     llTaken * 100 < pSurvey->llTextured * REVEAL_SURVEY_PERCENT &&
                     pSurvey->llTakenAligned * 100 >= llTaken * REVEAL_SURVEY_ALIGNED_PERCENT;
}

// From distance ulFrom, the farthest distance in direction iStep (+1 or -1)
// that enough pixels have, passing gaps of at most ulGap plus a quarter of
// the stretch so far.
std::uint32_t fnClusterEnd(const std::vector<std::uint32_t>& vCounts, std::uint32_t ulFrom,
                           int iStep, std::int64_t llEnough, std::uint32_t ulGap) {
  std::uint32_t ulEnd = ulFrom;
  for (std::int64_t llD = std::int64_t{ulFrom} + iStep;
       llD >= 1 && llD < static_cast<std::int64_t>(vCounts.size()); llD += iStep) {
    const auto ulD = static_cast<std::uint32_t>(llD);
    const std::uint32_t ulStretch = ulEnd > ulFrom ? ulEnd - ulFrom : ulFrom - ulEnd;
    const std::uint32_t ulAway = ulD > ulEnd ? ulD - ulEnd : ulEnd - ulD;
    if (ulAway > ulGap + ulStretch / 4) break;
    if (vCounts[ulD] >= llEnough) ulEnd = ulD;
  }
  return ulEnd;
}

}  // namespace

EXACTSURVEY* fnExactSurveyOpen(std::int32_t lWidth, std::int32_t lHeight, int iThreads) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1) return nullptr;
  auto* pSurvey = new EXACTSURVEY;
  pSurvey->iThreads = iThreads;
  pSurvey->lWidth = lWidth;
  pSurvey->lHeight = lHeight;
  pSurvey->uWords = fnWordsOf(lWidth);
  // Groups start below the band, when there is room for one there.
  pSurvey->lFirst = lHeight >= REVEAL_BAND_ROWS + REVEAL_BOX ? REVEAL_BAND_ROWS : 0;
  pSurvey->lStep =
      std::max<std::int32_t>(REVEAL_BOX, (lHeight - pSurvey->lFirst) / REVEAL_SURVEY_GROUPS);
  if (pSurvey->lFirst == 0) fnSetCap(pSurvey);
  return pSurvey;
}

void fnExactSurveyRow(EXACTSURVEY* pSurvey, const std::uint32_t* alRow) {
  const std::int32_t lRow = pSurvey->lRow++;
  if (lRow >= pSurvey->lHeight) return;
  if (pSurvey->lFirst > 0 && lRow < REVEAL_BAND_ROWS) {
    pSurvey->vTop.insert(pSurvey->vTop.end(), alRow, alRow + pSurvey->lWidth);
    if (lRow == REVEAL_BAND_ROWS - 1) {
      pSurvey->lSeperation = reveal::fnFindMarks(pSurvey->vTop, pSurvey->lWidth);
      pSurvey->vTop.clear();
      pSurvey->vTop.shrink_to_fit();
      fnSetCap(pSurvey);
    }
    return;
  }
  const std::int32_t lInGroup = (lRow - pSurvey->lFirst) % pSurvey->lStep;
  if (lRow < pSurvey->lFirst || lInGroup >= REVEAL_BOX || pSurvey->fGaveUp) return;
  fnMakePlanes(alRow, pSurvey->lWidth, pSurvey->uWords, &pSurvey->aGroup[lInGroup]);
  if (lInGroup == REVEAL_BOX - 1) fnSurveyGroup(pSurvey);
}

REVEALRANGE fnExactSurveyClose(EXACTSURVEY* pSurvey) {
  REVEALRANGE range{0, 0, 0, 0};
  if (pSurvey->lSeperation > 0) {
    range.lBandRows = REVEAL_BAND_ROWS;
    range.lSeperation = pSurvey->lSeperation;
  }
  // A distance counts when more pixels than chance would give have it.
  const std::int64_t llEnough = 3 + pSurvey->llSampled / 100000;
  std::uint32_t ulMin = 0;
  std::uint32_t ulMax = 0;
  for (std::uint32_t ulD = 1; ulD < pSurvey->vCounts.size(); ++ulD) {
    if (pSurvey->vCounts[ulD] < llEnough) continue;
    if (ulMin == 0) ulMin = ulD;
    ulMax = ulD;
  }
  if (ulMin != 0 && range.lSeperation > 0) {
    // Colour 0 repeats at the separation plus one, and every other depth
    // lies on one side of it: shorter, or longer with reversed depth. The
    // other side holds only chance and the sums of two depths.
    const auto ulGround = static_cast<std::uint32_t>(range.lSeperation + 1);
    std::uint64_t ullNearer = 0;
    std::uint64_t ullFarther = 0;
    for (std::uint32_t ulD = 1; ulD < pSurvey->vCounts.size(); ++ulD) {
      (ulD < ulGround ? ullNearer : ullFarther) += ulD == ulGround ? 0 : pSurvey->vCounts[ulD];
    }
    const bool fReversed = ullFarther > ullNearer;
    // Without reversed depth the differences of two depths fall below the
    // depths as well; when the octave below the ground holds nearly all
    // pixels, the few below it are taken for differences.
    std::uint32_t ulLowest = 1;
    if (!fReversed) {
      std::uint64_t ullBelow = 0;
      std::uint64_t ullAll = 0;
      for (std::uint32_t ulD = 1; ulD < ulGround; ++ulD) {
        ullAll += pSurvey->vCounts[ulD];
        if (2 * ulD < ulGround) ullBelow += pSurvey->vCounts[ulD];
      }
      if (ullBelow * 100 < ullAll) ulLowest = (ulGround + 1) / 2;
    }
    ulMin = ulMax = ulGround;
    for (std::uint32_t ulD = ulLowest; ulD < pSurvey->vCounts.size(); ++ulD) {
      if (pSurvey->vCounts[ulD] < llEnough || (ulD < ulGround) == fReversed) continue;
      ulMin = std::min(ulMin, ulD);
      ulMax = std::max(ulMax, ulD);
    }
    // A margin for depths too rare to show in the sampled rows, on the far
    // side from the ground.
    const std::uint32_t ulMargin = 1 + (ulMax - ulMin) / 32;
    if (fReversed) {
      ulMax = std::min<std::uint32_t>(ulMax + ulMargin, pSurvey->usCap);
    } else {
      ulMin = ulMin > ulMargin ? ulMin - ulMargin : 1;
    }
  } else if (ulMin != 0) {
    // Without the marks nothing bounds the range but the picture: the
    // distances around the commonest one, up to wide gaps. Chance windows
    // and repeats of the dots themselves lie far off.
    const std::vector<std::uint32_t>& vCounts = pSurvey->vCounts;
    const auto ulMode = static_cast<std::uint32_t>(
        std::max_element(vCounts.begin(), vCounts.end()) - vCounts.begin());
    ulMin = fnClusterEnd(vCounts, ulMode, -1, llEnough, 16);
    ulMax = fnClusterEnd(vCounts, ulMode, 1, llEnough, 16);
    // A depth and the sum of two depths fill windows alike, and so do a
    // depth and the difference of two. Searching no distance twice another
    // keeps both out: the octave with the most pixels, unless more than 1 %
    // of the cluster lies beyond it.
    std::uint64_t ullCluster = 0;
    for (std::uint32_t ulD = ulMin; ulD <= ulMax; ++ulD) ullCluster += vCounts[ulD];
    std::uint64_t ullBest = 0;
    std::uint32_t ulBestLow = ulMin;
    for (std::uint32_t ulLow = ulMin; ulLow <= ulMax; ++ulLow) {
      std::uint64_t ullOctave = 0;
      for (std::uint32_t ulD = ulLow; ulD <= std::min(ulMax, 2 * ulLow - 1); ++ulD) {
        ullOctave += vCounts[ulD];
      }
      if (ullOctave > ullBest) {
        ullBest = ullOctave;
        ulBestLow = ulLow;
      }
    }
    if ((ullCluster - ullBest) * 100 < ullCluster) {
      ulMin = ulBestLow;
      ulMax = std::min(ulMax, 2 * ulBestLow - 1);
    }
    const std::uint32_t ulMargin = 1 + (ulMax - ulMin) / 32;
    ulMin = ulMin > ulMargin ? ulMin - ulMargin : 1;
    ulMax = std::min<std::uint32_t>(ulMax + ulMargin, pSurvey->usCap);
  }
  ulMax = std::min<std::uint32_t>(ulMax, pSurvey->usCap);
  if (ulMin > ulMax || pSurvey->fGaveUp) ulMin = ulMax = 0;
  range.usMinD = static_cast<std::uint16_t>(ulMin);
  range.usMaxD = static_cast<std::uint16_t>(ulMax);
  delete pSurvey;
  return range;
}

// ---- Reveal ----

// A word of full windows at one distance: the sparse form they are kept in,
// since outside the true depths nearly every word is empty.
struct EXACTFULLWORD {
  std::uint32_t ulD;     // distance index
  std::uint32_t ulWord;  // word of the row
  std::uint64_t ullBits;
};

struct EXACTREVEALER {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  std::size_t uWords = 0;
  REVEALRANGE range{0, 0, 0, 0};
  std::size_t uDistances = 0;  // usMaxD - usMinD + 1, or 0
  PFNREVEALROW pfnRow = nullptr;
  void* pContext = nullptr;
  std::int32_t lRow = 0;  // rows fed, the rows past the end included
  // The bit planes of the rows scored (REVEAL_HELD rows); agreements are
  // taken from them where a window is scored, not kept for every distance.
  PLANES aPlanes[REVEAL_HELD];
  bool afEmpty[REVEAL_HELD] = {};  // a row of the band or past the end
  // The 5-column runs of agreements, REVEAL_BOX rows of uDistances x
  // uWords; the full windows of the rows, by distance and word.
  WORDS vRun;
  std::vector<EXACTFULLWORD> avFull[REVEAL_BOX];
  WORDS vTexture;                      // REVEAL_BOX rows of uWords: texture spread over 5 columns
  WORDS vTextured;                     // REVEAL_HELD rows of uWords: texture in the 5 x 5 window
  WORDS vDone;                         // the row being resolved: pixels that have their D
  WORDS vOutside;                      // bits past the last column
  WORDS vMatch;                        // one row of agreements at one distance
  WORDS vScratch;                      // one row, all 0 between uses
  std::vector<EXACTFULLWORD> vMerged;  // full windows of five rows, merged
  std::vector<std::uint8_t> vScore;
  std::vector<std::uint32_t> vBestRun;
  // Distances of the rows waiting to go out: EXACT_LAG + 1 rows.
  std::vector<std::uint16_t> vD;
  std::vector<std::int32_t> vGrown;       // pixels of a row that took a grown distance
  std::vector<std::int32_t> vGrownBelow;  // ... of the row below it
};

namespace {

std::uint64_t* fnRunOf(EXACTREVEALER& r, std::int32_t lRow, std::size_t uDistance) {
  const std::size_t uSlot = static_cast<std::size_t>(lRow % REVEAL_BOX);
  return r.vRun.data() + (uSlot * r.uDistances + uDistance) * r.uWords;
}

std::uint16_t* fnDRow(EXACTREVEALER& r, std::int32_t lRow) {
  return &r.vD[static_cast<std::size_t>(lRow % (EXACT_LAG + 1)) * r.uWords * 64];
}

// Takes row lRow (nullptr: a row past the end, or of the band) into the
// rings, and finds the full windows around the pixels of row lRow - 2,
// whose rows are then all in (rows before 0 count as empty).
void fnTakeRow(EXACTREVEALER* pReveal, const std::uint32_t* alRow, std::int32_t lRow) {
  EXACTREVEALER& r = *pReveal;
  const std::size_t uWords = r.uWords;
  std::uint64_t* pTexture = &r.vTexture[static_cast<std::size_t>(lRow % REVEAL_BOX) * uWords];
  const int iSlot = lRow % REVEAL_HELD;
  r.afEmpty[iSlot] = alRow == nullptr;
  if (alRow == nullptr) {
    std::fill(pTexture, pTexture + uWords, 0);
  } else {
    fnMakePlanes(alRow, r.lWidth, uWords, &r.aPlanes[iSlot]);
    fnSpread5(r.aPlanes[iSlot].vTexture.data(), pTexture, uWords, false);
  }
  const std::int32_t lCentre = lRow - REVEAL_HALF;
  const bool fCentre = lCentre >= REVEAL_HALF;
  std::uint64_t* pTextured = nullptr;
  if (lCentre >= 0) {
    pTextured = &r.vTextured[static_cast<std::size_t>(lCentre % REVEAL_HELD) * uWords];
    std::fill(pTextured, pTextured + uWords, 0);
    for (std::int32_t lY = lCentre - REVEAL_HALF; fCentre && lY <= lRow; ++lY) {
      const std::uint64_t* pRowTexture =
          &r.vTexture[static_cast<std::size_t>(lY % REVEAL_BOX) * uWords];
      for (std::size_t uWord = 0; uWord < uWords; ++uWord) pTextured[uWord] |= pRowTexture[uWord];
    }
    r.avFull[lCentre % REVEAL_BOX].clear();
  }
  std::uint64_t* pMatch = r.vMatch.data();
  std::uint64_t* pFull = r.vScratch.data();
  for (std::size_t uD = 0; uD < r.uDistances; ++uD) {
    std::uint64_t* pRun = fnRunOf(r, lRow, uD);
    if (alRow == nullptr) {
      std::fill(pRun, pRun + uWords, 0);
      continue;
    }
    fnMatchRow(r.aPlanes[iSlot], r.lWidth, uWords, static_cast<std::uint16_t>(r.range.usMinD + uD),
               pMatch);
    fnSpread5(pMatch, pRun, uWords, true);
    if (!fCentre) continue;
    // Full where the five rows of runs all are; kept only when any is.
    const std::uint64_t* pRun0 = fnRunOf(r, lRow - 4, uD);
    const std::uint64_t* pRun1 = fnRunOf(r, lRow - 3, uD);
    const std::uint64_t* pRun2 = fnRunOf(r, lRow - 2, uD);
    const std::uint64_t* pRun3 = fnRunOf(r, lRow - 1, uD);
    std::uint64_t ullAny = 0;
    for (std::size_t uWord = 0; uWord < uWords; ++uWord) {
      pFull[uWord] = pTextured[uWord] & pRun0[uWord] & pRun1[uWord] & pRun2[uWord] & pRun3[uWord] &
                     pRun[uWord];
      ullAny |= pFull[uWord];
    }
    if (ullAny == 0) continue;
    for (std::size_t uWord = 0; uWord < uWords; ++uWord) {
      if (pFull[uWord] == 0) continue;
      r.avFull[lCentre % REVEAL_BOX].push_back(EXACTFULLWORD{
          static_cast<std::uint32_t>(uD), static_cast<std::uint32_t>(uWord), pFull[uWord]});
      pFull[uWord] = 0;
    }
  }
}

// The bit planes of the window rows lRow - 2 .. lRow + 2 (nullptr outside
// the picture and for empty rows, which agree nowhere).
struct WINDOWROWS {
  const PLANES* apRow[REVEAL_BOX];
};
WINDOWROWS fnWindowRows(const EXACTREVEALER& r, std::int32_t lRow) {
  WINDOWROWS rows;
  for (int iRow = 0; iRow < REVEAL_BOX; ++iRow) {
    const std::int32_t lY = lRow - REVEAL_HALF + iRow;
    const bool fIn = lY >= 0 && lY < r.lHeight && !r.afEmpty[lY % REVEAL_HELD];
    rows.apRow[iRow] = fIn ? &r.aPlanes[lY % REVEAL_HELD] : nullptr;
  }
  return rows;
}

// Agreements of pixels llX - 2 .. llX + 2 of a row at distance usD as the
// low 5 bits: set where the pixel equals the one usD to its left.
unsigned fnAgree5(const EXACTREVEALER& r, const PLANES* pPlanes, std::int64_t llX,
                  std::uint32_t ulD) {
  if (pPlanes == nullptr || llX + REVEAL_HALF < ulD) return 0;
  // Columns from ulD (the first with a partner) to the last of the row.
  const std::int64_t llFirst = std::max<std::int64_t>(0, ulD - (llX - REVEAL_HALF));
  const std::int64_t llEnd = std::min<std::int64_t>(REVEAL_BOX, r.lWidth - (llX - REVEAL_HALF));
  if (llFirst >= llEnd) return 0;
  unsigned uAgree = ((1u << llEnd) - 1) & ~((1u << llFirst) - 1);
  for (int iPlane = 0; iPlane < pPlanes->iPlanes && uAgree != 0; ++iPlane) {
    const std::uint64_t* pPlane = &pPlanes->vBits[r.uWords * iPlane];
    uAgree &= ~(fnBits5(pPlane, llX) ^ fnBits5(pPlane, llX - ulD));
  }
  return uAgree;
}

// Bits llFirst .. llFirst + 63 of a row of uWords, 0 outside it.
inline std::uint64_t fnWordAt(const std::uint64_t* pRow, std::size_t uWords, std::int64_t llFirst) {
  if (llFirst <= -64 || llFirst >= static_cast<std::int64_t>(uWords * 64)) return 0;
  if (llFirst < 0) return pRow[0] << -llFirst;
  const auto uWord = static_cast<std::size_t>(llFirst >> 6);
  const unsigned uShift = static_cast<unsigned>(llFirst & 63);
  std::uint64_t ullBits = pRow[uWord] >> uShift;
  if (uShift != 0 && uWord + 1 < uWords) ullBits |= pRow[uWord + 1] << (64 - uShift);
  return ullBits;
}

// Agreements of pixels llFirst .. llFirst + 63 of a row at distance ulD, as
// fnAgree5 takes them five at a time.
std::uint64_t fnAgreeWord(const EXACTREVEALER& r, const PLANES* pPlanes, std::int64_t llFirst,
                          std::uint32_t ulD) {
  if (pPlanes == nullptr) return 0;
  const std::int64_t llLow = std::max<std::int64_t>(ulD - llFirst, 0);
  const std::int64_t llHigh = std::min<std::int64_t>(r.lWidth - llFirst, 64);
  if (llLow >= llHigh) return 0;
  std::uint64_t ullAgree = ~std::uint64_t{0} << llLow;
  if (llHigh < 64) ullAgree &= (std::uint64_t{1} << llHigh) - 1;
  for (int iPlane = 0; iPlane < pPlanes->iPlanes && ullAgree != 0; ++iPlane) {
    const std::uint64_t* pPlane = &pPlanes->vBits[r.uWords * iPlane];
    ullAgree &= ~(fnWordAt(pPlane, r.uWords, llFirst) ^ fnWordAt(pPlane, r.uWords, llFirst - ulD));
  }
  return ullAgree;
}

// The 5 x 5 window around llX at distance index uD: the pixels that agree
// at that distance (iExact) and within one of it (iNear).
struct WINDOWSCORE {
  int iExact = 0;
  int iNear = 0;
};
WINDOWSCORE fnWindowScore(const EXACTREVEALER& r, const WINDOWROWS& rows, std::int64_t llX,
                          std::size_t uD, bool fNear) {
  // The five rows of 5 bits side by side in one word, counted at once.
  std::uint64_t ullExact = 0;
  std::uint64_t ullNear = 0;
  const auto ulD = static_cast<std::uint32_t>(r.range.usMinD + uD);
  const bool fBelow = fNear && uD > 0;
  const bool fAbove = fNear && uD + 1 < r.uDistances;
  // Away from the row's ends every column of the window has a partner at
  // all three distances: 7 bits of each plane around llX - ulD serve them.
  const bool fInside = llX - REVEAL_HALF > ulD && llX + REVEAL_HALF < r.lWidth;
  for (const PLANES* pPlanes : rows.apRow) {
    ullExact <<= 5;
    ullNear <<= 5;
    if (pPlanes == nullptr) continue;
    unsigned uExact = 31;
    unsigned uNear = 0;
    if (fInside) {
      unsigned uLess = 31;
      unsigned uMore = 31;
      for (int iPlane = 0; iPlane < pPlanes->iPlanes; ++iPlane) {
        const std::uint64_t* pPlane = &pPlanes->vBits[r.uWords * iPlane];
        const unsigned uOwn = fnBitsAround<REVEAL_HALF>(pPlane, llX);
        const unsigned uPartner = fnBitsAround<REVEAL_HALF + 1>(pPlane, llX - ulD);
        uExact &= ~(uOwn ^ (uPartner >> 1));
        uLess &= ~(uOwn ^ (uPartner >> 2));
        uMore &= ~(uOwn ^ uPartner);
      }
      uExact &= 31;
      uNear = uExact | (fBelow ? uLess & 31 : 0) | (fAbove ? uMore & 31 : 0);
    } else {
      uExact = fnAgree5(r, pPlanes, llX, ulD);
      uNear = uExact;
      if (fBelow) uNear |= fnAgree5(r, pPlanes, llX, ulD - 1);
      if (fAbove) uNear |= fnAgree5(r, pPlanes, llX, ulD + 1);
    }
    ullExact |= uExact;
    ullNear |= uNear;
  }
  return WINDOWSCORE{fnPopCount(ullExact), fNear ? fnPopCount(ullNear) : 0};
}

// The full windows of the rows lRow - 2 .. lRow + 2 that have been found,
// merged by distance and word (bits of equal words or-ed), into vMerged.
void fnMergeFull(EXACTREVEALER& r, std::int32_t lRow) {
  const std::vector<EXACTFULLWORD>* apRows[REVEAL_BOX];
  std::size_t auAt[REVEAL_BOX] = {};
  int iRows = 0;
  for (std::int32_t lY = lRow - REVEAL_HALF; lY <= lRow + REVEAL_HALF; ++lY) {
    if (lY >= 0 && lY < r.lRow) apRows[iRows++] = &r.avFull[lY % REVEAL_BOX];
  }
  r.vMerged.clear();
  const auto fnKey = [](const EXACTFULLWORD& w) { return (std::uint64_t{w.ulD} << 32) | w.ulWord; };
  for (;;) {
    std::uint64_t ullMin = ~std::uint64_t{0};
    for (int iR = 0; iR < iRows; ++iR) {
      if (auAt[iR] < apRows[iR]->size()) ullMin = std::min(ullMin, fnKey((*apRows[iR])[auAt[iR]]));
    }
    if (ullMin == ~std::uint64_t{0}) return;
    EXACTFULLWORD merged{static_cast<std::uint32_t>(ullMin >> 32),
                         static_cast<std::uint32_t>(ullMin), 0};
    for (int iR = 0; iR < iRows; ++iR) {
      if (auAt[iR] < apRows[iR]->size() && fnKey((*apRows[iR])[auAt[iR]]) == ullMin) {
        merged.ullBits |= (*apRows[iR])[auAt[iR]++].ullBits;
      }
    }
    r.vMerged.push_back(merged);
  }
}

// Resolves row lRow from full windows alone; its rows lRow - 2 .. lRow + 2
// are known.
void fnResolveRow(EXACTREVEALER* pReveal, std::int32_t lRow) {
  EXACTREVEALER& r = *pReveal;
  std::uint16_t* pD = fnDRow(r, lRow);
  std::fill(pD, pD + r.uWords * 64, 0);
  std::fill(r.vDone.begin(), r.vDone.end(), 0);
  if (lRow < r.range.lBandRows || r.uDistances == 0) return;
  // Of the distances whose window around the pixel is full, the one whose
  // full windows run farthest along the row through it (the shorter of
  // equals). A distance that only seems to repeat, the difference of two
  // depths or a multiple of one, holds over a narrower stretch.
  std::fill(r.vBestRun.begin(), r.vBestRun.end(), 0);
  const std::vector<EXACTFULLWORD>& vFull = r.avFull[lRow % REVEAL_BOX];
  std::uint64_t* pScratch = r.vScratch.data();
  for (std::size_t uFirst = 0; uFirst < vFull.size();) {
    // The words of one distance, laid out in the scratch row for their runs.
    std::size_t uEnd = uFirst;
    const std::uint32_t ulD = vFull[uFirst].ulD;
    for (; uEnd < vFull.size() && vFull[uEnd].ulD == ulD; ++uEnd) {
      pScratch[vFull[uEnd].ulWord] = vFull[uEnd].ullBits;
    }
    // Only the words from the first of the distance to the last hold runs.
    const std::int64_t llSpanEnd =
        std::min<std::int64_t>(r.lWidth, std::int64_t{vFull[uEnd - 1].ulWord + 1} * 64);
    fnForEachRun(
        pScratch, llSpanEnd,
        [&](std::int64_t llFirst, std::int64_t llEnd) {
          const auto ulRun = static_cast<std::uint32_t>(llEnd - llFirst);
          for (std::int64_t llX = llFirst; llX < llEnd; ++llX) {
            if (ulRun > r.vBestRun[llX]) {
              r.vBestRun[llX] = ulRun;
              pD[llX] = static_cast<std::uint16_t>(r.range.usMinD + ulD);
            }
            r.vDone[llX >> 6] |= std::uint64_t{1} << (llX & 63);
          }
        },
        std::int64_t{vFull[uFirst].ulWord} * 64);
    for (; uFirst < uEnd; ++uFirst) pScratch[vFull[uFirst].ulWord] = 0;
  }
  // Elsewhere, of the distances with a full window that reaches the pixel,
  // the one with the most agreements around it (the shorter of equals).
  // Only the words next to full windows are looked at.
  fnMergeFull(r, lRow);
  std::fill(r.vScore.begin(), r.vScore.end(), 0);
  const WINDOWROWS rows = fnWindowRows(r, lRow);
  const std::vector<EXACTFULLWORD>& vMerged = r.vMerged;
  for (std::size_t uFirst = 0; uFirst < vMerged.size();) {
    std::size_t uEnd = uFirst;
    const std::uint32_t ulD = vMerged[uFirst].ulD;
    for (; uEnd < vMerged.size() && vMerged[uEnd].ulD == ulD; ++uEnd) {
      pScratch[vMerged[uEnd].ulWord] = vMerged[uEnd].ullBits;
    }
    // Each word a full window reaches, once: the word of one and those beside it.
    std::size_t uNext = 0;
    for (std::size_t uAt = uFirst; uAt < uEnd; ++uAt) {
      const std::size_t uFrom = std::max<std::size_t>(vMerged[uAt].ulWord, 1) - 1;
      const std::size_t uTo = std::min<std::size_t>(vMerged[uAt].ulWord + 1, r.uWords - 1);
      for (std::size_t uWord = std::max(uFrom, uNext); uWord <= uTo; ++uWord) {
        const std::uint64_t ullCover =
            fnSpreadWord(uWord > 0 ? pScratch[uWord - 1] : 0, pScratch[uWord],
                         uWord + 1 < r.uWords ? pScratch[uWord + 1] : 0, false);
        std::uint64_t ullNew = ullCover & ~(r.vDone[uWord] | r.vOutside[uWord]);
        if (ullNew == 0) continue;
        // The agreements of the five rows around the word, taken once for
        // all its pixels: columns from 2 before the word on, in two words.
        const auto llStart = static_cast<std::int64_t>(uWord * 64) - REVEAL_HALF;
        const auto ulDistance = static_cast<std::uint32_t>(r.range.usMinD + ulD);
        std::uint64_t aullLow[REVEAL_BOX];
        std::uint64_t aullHigh[REVEAL_BOX];
        for (int iRow = 0; iRow < REVEAL_BOX; ++iRow) {
          aullLow[iRow] = fnAgreeWord(r, rows.apRow[iRow], llStart, ulDistance);
          aullHigh[iRow] = fnAgreeWord(r, rows.apRow[iRow], llStart + 64, ulDistance);
        }
        for (; ullNew != 0; ullNew &= ullNew - 1) {
          const int iBit = fnTrailingZeros(ullNew);
          const std::size_t uX = uWord * 64 + iBit;
          std::uint64_t ullWindow = 0;
          for (int iRow = 0; iRow < REVEAL_BOX; ++iRow) {
            std::uint64_t ullBits = aullLow[iRow] >> iBit;
            if (iBit != 0) ullBits |= aullHigh[iRow] << (64 - iBit);
            ullWindow = (ullWindow << 5) | (ullBits & 31);
          }
          const int iScore = fnPopCount(ullWindow);
          if (iScore > r.vScore[uX]) {
            r.vScore[uX] = static_cast<std::uint8_t>(iScore);
            pD[uX] = static_cast<std::uint16_t>(r.range.usMinD + ulD);
          }
        }
      }
      uNext = uTo + 1;
    }
    for (; uFirst < uEnd; ++uFirst) pScratch[vMerged[uFirst].ulWord] = 0;
  }
}

// The agreement of pixel (lX, lRow) with the one usD to its left.
bool fnAgrees(const EXACTREVEALER& r, const PLANES* pPlanes, std::int32_t lX, std::uint32_t ulD) {
  if (pPlanes == nullptr || static_cast<std::uint32_t>(lX) < ulD) return false;
  for (int iPlane = 0; iPlane < pPlanes->iPlanes; ++iPlane) {
    const std::uint64_t* pPlane = &pPlanes->vBits[r.uWords * iPlane];
    const std::uint32_t ulFrom = static_cast<std::uint32_t>(lX) - ulD;
    if (((pPlane[lX >> 6] >> (lX & 63)) ^ (pPlane[ulFrom >> 6] >> (ulFrom & 63))) & 1) return false;
  }
  return true;
}

// The window scores (with those within one) of pixel llX at a few
// distances. Away from the row's ends and for a single plane, one word of
// each row's partners serves every distance; elsewhere each is scored alone.
void fnScoreCandidates(const EXACTREVEALER& r, const WINDOWROWS& rows, std::int64_t llX,
                       const std::uint16_t* ausD, int iCount, WINDOWSCORE* aScores) {
  const std::uint16_t usLow = *std::min_element(ausD, ausD + iCount);
  const std::uint16_t usHigh = *std::max_element(ausD, ausD + iCount);
  bool fFast = llX - REVEAL_HALF > usHigh && llX + REVEAL_HALF < r.lWidth &&
               usHigh - usLow <= 64 - (REVEAL_BOX + 2);
  for (const PLANES* pPlanes : rows.apRow)
    fFast = fFast && (pPlanes == nullptr || pPlanes->iPlanes == 1);
  if (!fFast) {
    for (int iC = 0; iC < iCount; ++iC) {
      aScores[iC] = fnWindowScore(r, rows, llX, ausD[iC] - r.range.usMinD, true);
    }
    return;
  }
  unsigned auOwn[REVEAL_BOX];
  std::uint64_t aullPartners[REVEAL_BOX];
  for (int iRow = 0; iRow < REVEAL_BOX; ++iRow) {
    const PLANES* pPlanes = rows.apRow[iRow];
    if (pPlanes == nullptr) continue;
    auOwn[iRow] = fnBitsAround<REVEAL_HALF>(pPlanes->vBits.data(), llX);
    // Bit j: column llX - usHigh - 3 + j.
    aullPartners[iRow] = fnWordAt(pPlanes->vBits.data(), r.uWords, llX - usHigh - REVEAL_HALF - 1);
  }
  for (int iC = 0; iC < iCount; ++iC) {
    const bool fBelow = ausD[iC] > r.range.usMinD;
    const bool fAbove = ausD[iC] < r.range.usMaxD;
    std::uint64_t ullExact = 0;
    std::uint64_t ullNear = 0;
    for (int iRow = 0; iRow < REVEAL_BOX; ++iRow) {
      ullExact <<= 5;
      ullNear <<= 5;
      if (rows.apRow[iRow] == nullptr) continue;
      const unsigned uOwn = auOwn[iRow];
      const auto uPartner = static_cast<unsigned>(aullPartners[iRow] >> (usHigh - ausD[iC]));
      const unsigned uExact = ~(uOwn ^ (uPartner >> 1)) & 31;
      ullExact |= uExact;
      ullNear |= uExact | (fBelow ? ~(uOwn ^ (uPartner >> 2)) & 31 : 0) |
                 (fAbove ? ~(uOwn ^ uPartner) & 31 : 0);
    }
    aScores[iC] = WINDOWSCORE{fnPopCount(ullExact), fnPopCount(ullNear)};
  }
}

// A distance for pixel (lX, lRow), still without one, grown from the
// distances of its neighbours: each of them or one more or less, when the
// pixel agrees at it and nearly all its window agrees within one of it.
// Smooth surfaces change depth too often for a full window of one
// distance; growing from full windows follows them. Returns 0 for none.
std::uint16_t fnGrow(EXACTREVEALER& r, std::int32_t lX, std::int32_t lRow,
                     const std::uint16_t* ausNeighbours, int iNeighbours) {
  if ((r.vTextured[static_cast<std::size_t>(lRow % REVEAL_HELD) * r.uWords + (lX >> 6)] >>
           (lX & 63) &
       1) == 0) {
    return 0;
  }
  const WINDOWROWS rows = fnWindowRows(r, lRow);
  const PLANES* pCentre = rows.apRow[REVEAL_HALF];
  // The distances to try, in order, once each: those the pixel agrees at.
  std::uint16_t ausTried[8 * 3];
  int iTried = 0;
  std::uint16_t ausCandidates[8 * 3];
  int iCandidates = 0;
  for (int iN = 0; iN < iNeighbours; ++iN) {
    for (int iDelta = -1; iDelta <= 1; ++iDelta) {
      const int iD = ausNeighbours[iN] + iDelta;
      if (ausNeighbours[iN] == 0 || iD < r.range.usMinD || iD > r.range.usMaxD) continue;
      const auto usD = static_cast<std::uint16_t>(iD);
      if (std::find(ausTried, ausTried + iTried, usD) != ausTried + iTried) continue;
      ausTried[iTried++] = usD;
      if (fnAgrees(r, pCentre, lX, usD)) ausCandidates[iCandidates++] = usD;
    }
  }
  if (iCandidates == 0) return 0;
  WINDOWSCORE aScores[8 * 3];
  fnScoreCandidates(r, rows, lX, ausCandidates, iCandidates, aScores);
  std::uint16_t usBest = 0;
  WINDOWSCORE best;
  for (int iC = 0; iC < iCandidates; ++iC) {
    const WINDOWSCORE& score = aScores[iC];
    if (score.iNear < REVEAL_SMOOTH_MIN || score.iExact < REVEAL_SMOOTH_EXACT) continue;
    if (usBest == 0 || score.iNear > best.iNear ||
        (score.iNear == best.iNear && score.iExact > best.iExact)) {
      usBest = ausCandidates[iC];
      best = score;
    }
  }
  return usBest;
}

// Tries to grow a distance into pixel lX of row lRow (lFrom: the row above
// or below, or lRow for none) from its neighbours there and beside it.
bool fnGrowPixel(EXACTREVEALER& r, std::int32_t lX, std::int32_t lRow, std::int32_t lFrom) {
  std::uint16_t* pD = fnDRow(r, lRow);
  if (lX < 0 || lX >= r.lWidth || pD[lX] != 0) return false;
  const std::uint16_t* pFrom = fnDRow(r, lFrom);
  std::uint16_t ausNeighbours[5];
  int iNeighbours = 0;
  for (std::int32_t lDx = -1; lDx <= 1; ++lDx) {
    if (lX + lDx < 0 || lX + lDx >= r.lWidth) continue;
    if (lDx != 0) ausNeighbours[iNeighbours++] = pD[lX + lDx];
    if (lFrom != lRow) ausNeighbours[iNeighbours++] = pFrom[lX + lDx];
  }
  pD[lX] = fnGrow(r, lX, lRow, ausNeighbours, iNeighbours);
  return pD[lX] != 0;
}

// Grows from pixel lX of row lRow along the row in both directions for as
// long as pixels take a distance, listing them in pvGrown.
void fnGrowAlong(EXACTREVEALER& r, std::int32_t lX, std::int32_t lRow, std::int32_t lFrom,
                 std::vector<std::int32_t>* pvGrown) {
  if (!fnGrowPixel(r, lX, lRow, lFrom)) return;
  pvGrown->push_back(lX);
  for (std::int32_t lNext = lX + 1; fnGrowPixel(r, lNext, lRow, lFrom); ++lNext) {
    pvGrown->push_back(lNext);
  }
  for (std::int32_t lNext = lX - 1; fnGrowPixel(r, lNext, lRow, lFrom); --lNext) {
    pvGrown->push_back(lNext);
  }
}

// Resolves row lRow, grows distances into it from the row above and along
// it, then upwards through the waiting rows for as long as any grows, each
// row only next to what grew in the row below it.
void fnSettleRow(EXACTREVEALER* pReveal, std::int32_t lRow) {
  EXACTREVEALER& r = *pReveal;
  fnResolveRow(pReveal, lRow);
  if (lRow < r.range.lBandRows || r.uDistances == 0) return;
  const std::int32_t lAbove = lRow > r.range.lBandRows ? lRow - 1 : lRow;
  std::vector<std::int32_t>& vGrown = r.vGrown;
  std::vector<std::int32_t>& vGrownBelow = r.vGrownBelow;
  vGrown.clear();
  const std::uint16_t* pD = fnDRow(r, lRow);
  const std::uint16_t* pAbove = fnDRow(r, lAbove);
  for (std::int32_t lX = 1; lX + 1 < r.lWidth; ++lX) {
    // Only a pixel with a neighbour that has a distance can take one.
    if (pD[lX] == 0 &&
        (pD[lX - 1] | pD[lX + 1] | pAbove[lX - 1] | pAbove[lX] | pAbove[lX + 1]) != 0) {
      fnGrowAlong(r, lX, lRow, lAbove, &vGrown);
    }
  }
  const std::int32_t lTop = std::max(r.range.lBandRows, lRow - EXACT_LAG + 1);
  for (std::int32_t lY = lRow - 1; lY >= lTop && !vGrown.empty(); --lY) {
    vGrownBelow.swap(vGrown);
    vGrown.clear();
    for (const std::int32_t lX : vGrownBelow) {
      for (std::int32_t lDx = -1; lDx <= 1; ++lDx) fnGrowAlong(r, lX + lDx, lY, lY + 1, &vGrown);
    }
  }
}

void fnHandOut(EXACTREVEALER* pReveal, std::int32_t lRow) {
  pReveal->pfnRow(pReveal->pContext, lRow, fnDRow(*pReveal, lRow));
}

// Feeds row lRow (nullptr: empty) and finishes what it completes.
void fnStep(EXACTREVEALER* pReveal, const std::uint32_t* alRow) {
  EXACTREVEALER& r = *pReveal;
  const std::int32_t lRow = r.lRow++;
  const bool fEmpty = alRow == nullptr || lRow < r.range.lBandRows || lRow >= r.lHeight;
  fnTakeRow(pReveal, fEmpty ? nullptr : alRow, lRow);
  const std::int32_t lSettled = lRow - 2 * REVEAL_HALF;
  if (lSettled < 0 || lSettled >= r.lHeight) return;
  fnSettleRow(pReveal, lSettled);
  if (lSettled >= EXACT_LAG) fnHandOut(pReveal, lSettled - EXACT_LAG);
}

}  // namespace

EXACTREVEALER* fnExactRevealOpen(std::int32_t lWidth, std::int32_t lHeight,
                                 const REVEALRANGE& range, PFNREVEALROW pfnRow, void* pContext) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1 || pfnRow == nullptr) return nullptr;
  auto* pReveal = new EXACTREVEALER;
  EXACTREVEALER& r = *pReveal;
  r.lWidth = lWidth;
  r.lHeight = lHeight;
  r.uWords = fnWordsOf(lWidth);
  r.range = range;
  if (range.usMinD >= 1 && range.usMaxD >= range.usMinD) {
    r.uDistances = std::size_t{range.usMaxD} - range.usMinD + 1;
  }
  r.pfnRow = pfnRow;
  r.pContext = pContext;
  r.vRun.assign(REVEAL_BOX * r.uDistances * r.uWords, 0);
  r.vMatch.assign(r.uWords, 0);
  r.vScratch.assign(r.uWords, 0);
  r.vTexture.assign(REVEAL_BOX * r.uWords, 0);
  r.vTextured.assign(REVEAL_HELD * r.uWords, 0);
  r.vDone.assign(r.uWords, 0);
  r.vOutside.assign(r.uWords, ~std::uint64_t{0});
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    r.vOutside[lX >> 6] &= ~(std::uint64_t{1} << (lX & 63));
  }
  r.vScore.assign(r.uWords * 64, 0);
  r.vBestRun.assign(r.uWords * 64, 0);
  r.vD.assign((EXACT_LAG + 1) * r.uWords * 64, 0);
  return pReveal;
}

void fnExactRevealRow(EXACTREVEALER* pReveal, const std::uint32_t* alRow) {
  if (pReveal->lRow < pReveal->lHeight) fnStep(pReveal, alRow);
}

void fnExactRevealClose(EXACTREVEALER* pReveal) {
  while (pReveal->lRow < pReveal->lHeight + 2 * REVEAL_HALF) fnStep(pReveal, nullptr);
  for (std::int32_t lRow = std::max(0, pReveal->lHeight - EXACT_LAG); lRow < pReveal->lHeight;
       ++lRow) {
    fnHandOut(pReveal, lRow);
  }
  delete pReveal;
}

std::uint64_t fnExactRevealBytes(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullDistances =
      range.usMinD >= 1 && range.usMaxD >= range.usMinD ? range.usMaxD - range.usMinD + 1u : 0u;
  const std::uint64_t ullWords = fnWordsOf(std::max<std::int32_t>(lWidth, 1));
  // The ring of runs; the full windows at worst (every word of every
  // distance full, 16 bytes a word, in five rows and merged); the bit planes
  // of the held rows (at most 32 and the texture) and the texture rings;
  // the rows of distances and the per-row buffers.
  return ullWords * 8 *
             (ullDistances * (REVEAL_BOX + 2 * (REVEAL_BOX + 1)) + REVEAL_HELD * 34 + 16) +
         ullWords * 64 * (2 * (EXACT_LAG + 1) + 8);
}
