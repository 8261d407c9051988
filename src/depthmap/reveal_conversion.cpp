// depthmap reveal: the repeat distances of a stereogram as a PNG. The
// picture is read twice, row by row: once for the range of distances it
// holds, once for the distances themselves.
#include "depthmap/reveal_conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "depthmap/gif_out.h"
#include "pcx/pixel.h"
#include "picture/image_in.h"
#include "picture/pcx_in.h"
#include "picture/png_out.h"
#include "picture/stream.h"
#include "reveal/exact.h"
#include "reveal/reveal.h"

namespace {

// The most memory a reveal may take; a wider picture with a wider range is
// refused before anything is allocated.
constexpr std::uint64_t REVEAL_MAX_BYTES = std::uint64_t{1} << 30;

// A stereogram being read: a PCX file (colour numbers), or a PNG or netpbm
// picture (pixel values), told by the first byte.
struct STEREOIN {
  bool fPcx = false;
  PCXIN pcx;
  IMAGEIN image;
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
};

// What a pass must find the same as the first: the format, the size and how
// the values are stored. A file rewritten between passes is refused, so that
// no pass builds rows of another width than the output's.
struct STEREOKIND {
  bool fPcx = false;
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  int iBits = 0;  // PCX: bits a pixel; else bits a sample
  int iChannels = 0;
  bool fPalette = false;
  std::uint32_t ulMaxval = 0;
  bool operator==(const STEREOKIND& o) const {
    return fPcx == o.fPcx && lWidth == o.lWidth && lHeight == o.lHeight && iBits == o.iBits &&
           iChannels == o.iChannels && fPalette == o.fPalette && ulMaxval == o.ulMaxval;
  }
};

STEREOKIND fnKindOf(const STEREOIN& in) {
  STEREOKIND kind;
  kind.fPcx = in.fPcx;
  kind.lWidth = in.lWidth;
  kind.lHeight = in.lHeight;
  if (in.fPcx) {
    kind.iBits = in.pcx.sBits;
  } else {
    kind.iBits = in.image.iBitDepth;
    kind.iChannels = in.image.iChannels;
    kind.fPalette = in.image.fPalette;
    kind.ulMaxval = in.image.ulMaxval;
  }
  return kind;
}

bool fnOpenStereo(std::FILE* pFile, STEREOIN* pIn, std::uint32_t ulMaxSide,
                  std::string* pstrError) {
  const int iFirst = fnPeekByte(pFile, pstrError);
  if (iFirst == EOF) return false;
  pIn->fPcx = iFirst == PCX_FLAG;
  if (pIn->fPcx) {
    if (!fnOpenPcx(pFile, &pIn->pcx, pstrError)) return false;
    pIn->lWidth = pIn->pcx.sWidth;
    pIn->lHeight = pIn->pcx.lHeight;
  } else {
    if (!fnOpenImage(pFile, &pIn->image, pstrError, ulMaxSide)) return false;
    pIn->lWidth = static_cast<std::int32_t>(pIn->image.ulWidth);
    pIn->lHeight = static_cast<std::int32_t>(pIn->image.ulHeight);
  }
  if (pIn->lWidth == 0 || pIn->lHeight == 0) {
    *pstrError = "the picture has no pixels";
    return false;
  }
  if (static_cast<std::uint32_t>(pIn->lWidth) > ulMaxSide ||
      static_cast<std::uint32_t>(pIn->lHeight) > ulMaxSide) {
    *pstrError = "wider or taller than " + std::to_string(ulMaxSide) + " pixels";
    return false;
  }
  return true;
}

bool fnReadStereoRow(std::FILE* pFile, STEREOIN* pIn, std::uint32_t* pulRow,
                     std::string* pstrError) {
  if (!pIn->fPcx) return fnReadPixels(&pIn->image, pulRow, pstrError);
  if (!fnReadColourLine(pFile, &pIn->pcx, pstrError)) return false;
  for (std::int16_t sX = 0; sX < pIn->pcx.sWidth; ++sX) {
    pulRow[sX] = static_cast<std::uint32_t>(fnGetPixel(pIn->pcx.abLine.data(), sX, pIn->pcx.sBits));
  }
  return true;
}

// Rows of the picture kept from the first pass to tell a clean picture
// from one that only looks like its repeats (JPEG, rescaled), evenly spaced
// below the band.
constexpr std::int32_t REVEAL_SAMPLE_ROWS = 24;
// Pixels of a sampled row looked at: every fourth, or fewer, so that a row
// takes at most about REVEAL_SAMPLE_TRIES distances tried.
constexpr std::int32_t REVEAL_SAMPLE_STEP = 4;
constexpr std::int64_t REVEAL_SAMPLE_TRIES = std::int64_t{1} << 22;
// Columns of a stretch that must repeat exactly, and the share of textured
// stretches that must, for the picture to count as clean.
constexpr std::int32_t REVEAL_EXACT_RUN = 8;
constexpr int REVEAL_EXACT_PERCENT = 70;

// What the first pass found: both engines' ranges and the sampled rows.
struct SURVEYED {
  REVEALRANGE exact{};
  REVEALRANGE similar{};
  std::vector<std::vector<std::uint32_t>> vSamples;
  REVEALJUDGEPTR pJudge;                    // stereogram or not, once the range is known
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;  // how the similarity reveal reads the values
  STEREOKIND kind;                          // what every later pass must find
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
};

// True when the REVEAL_EXACT_RUN pixels from lX on repeat exactly at some
// distance of range.
bool fnRepeatsExactly(const std::vector<std::uint32_t>& vRow, std::int32_t lX,
                      const REVEALRANGE& range) {
  for (std::int32_t lD = range.usMinD; lD <= range.usMaxD && lD <= lX; ++lD) {
    std::int32_t lK = 0;
    while (lK < REVEAL_EXACT_RUN && vRow[static_cast<std::size_t>(lX + lK)] ==
                                        vRow[static_cast<std::size_t>(lX + lK - lD)]) {
      ++lK;
    }
    if (lK == REVEAL_EXACT_RUN) return true;
  }
  return false;
}

// True when the picture's dots repeat exactly: of the sampled stretches
// that are not of one value, most (REVEAL_EXACT_PERCENT) repeat exactly
// within the exact survey's range. A JPEG or a rescaled picture changes the values a little
// everywhere, and almost none does.
bool fnIsClean(const SURVEYED& surveyed) {
  const REVEALRANGE& range = surveyed.exact;
  if (range.usMinD == 0) return false;
  const std::int64_t llSpan = std::int64_t{range.usMaxD} - range.usMinD + 1;
  const auto lStep = static_cast<std::int32_t>(
      std::max<std::int64_t>(REVEAL_SAMPLE_STEP, surveyed.lWidth * llSpan / REVEAL_SAMPLE_TRIES));
  std::int64_t llTextured = 0;
  std::int64_t llExact = 0;
  for (const auto& vRow : surveyed.vSamples) {
    for (std::int32_t lX = range.usMinD; lX + REVEAL_EXACT_RUN <= surveyed.lWidth; lX += lStep) {
      const auto itFirst = vRow.begin() + lX;
      if (std::all_of(itFirst, itFirst + REVEAL_EXACT_RUN,
                      [&](std::uint32_t ul) { return ul == *itFirst; })) {
        continue;
      }
      ++llTextured;
      llExact += fnRepeatsExactly(vRow, lX, range);
    }
  }
  return llTextured > 0 && llExact * 100 >= llTextured * REVEAL_EXACT_PERCENT;
}

// How the similarity reveal reads the pixels: colour of up to 8 bits a
// sample comes packed as red, green and blue.
REVEALOPTIONS fnSimilarOptions(const STEREOIN& in, bool fCrossEyed) {
  REVEALOPTIONS options;
  options.fCrossEyed = fCrossEyed;
  if (!in.fPcx && in.image.iChannels >= 3 && !in.image.fPalette && in.image.iBitDepth <= 8) {
    options.ePixel = REVEAL_PIXEL_RGB;
  }
  return options;
}

// One pass over the picture on pFile from its start: fnBegin sees it open
// (and may refuse it, setting *pstrError), then fnRow takes every row.
// *pKind is what the first pass found (fKnown false before it): a later
// pass that finds another is refused. False with *pstrError set when it
// cannot be read or is refused.
bool fnReadPass(
    std::FILE* pFile, std::uint32_t ulMaxSide, STEREOKIND* pKind, bool fKnown,
    const std::function<bool(const STEREOIN& in)>& fnBegin,
    const std::function<void(std::int32_t lRow, const std::vector<std::uint32_t>& vRow)>& fnRow,
    std::string* pstrError) {
  STEREOIN in;
  if (std::fseek(pFile, 0, SEEK_SET) != 0 || !fnOpenStereo(pFile, &in, ulMaxSide, pstrError)) {
    if (pstrError->empty()) *pstrError = "cannot read it again";
    return false;
  }
  if (!fKnown) {
    *pKind = fnKindOf(in);
  } else if (!(fnKindOf(in) == *pKind)) {
    *pstrError = "the picture changed while it was read";
    return false;
  }
  if (!fnBegin(in)) return false;
  std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(in.lWidth));
  for (std::int32_t lRow = 0; lRow < in.lHeight; ++lRow) {
    if (!fnReadStereoRow(pFile, &in, vulRow.data(), pstrError)) return false;
    fnRow(lRow, vulRow);
  }
  return true;
}

// The first pass: the exact survey over every row, and the sample rows
// kept. (The similarity survey takes far longer, and a clean picture with
// depthdot's marks does without it.)
bool fnSurvey(std::FILE* pFile, std::uint32_t ulMaxSide, SURVEYED* pSurveyed,
              std::string* pstrError) {
  EXACTSURVEYPTR pExact;
  std::int32_t lFirst = 0;
  std::int32_t lEvery = 1;
  const auto fnBegin = [&](const STEREOIN& in) {
    pSurveyed->lWidth = in.lWidth;
    pSurveyed->lHeight = in.lHeight;
    lFirst = std::min(REVEAL_BAND_ROWS, in.lHeight - 1);
    lEvery = std::max(1, (in.lHeight - lFirst) / REVEAL_SAMPLE_ROWS);
    pExact.reset(fnExactSurveyOpen(in.lWidth, in.lHeight));
    pSurveyed->ePixel = fnSimilarOptions(in, false).ePixel;
    pSurveyed->pJudge.reset(fnJudgeOpen(in.lWidth, in.lHeight, fnSimilarOptions(in, false)));
    if (pExact == nullptr || pSurveyed->pJudge == nullptr) {
      *pstrError = "the picture is too large to reveal";
      return false;
    }
    return true;
  };
  const auto fnRow = [&](std::int32_t lRow, const std::vector<std::uint32_t>& vRow) {
    fnExactSurveyRow(pExact.get(), vRow.data());
    fnJudgeRow(pSurveyed->pJudge.get(), vRow.data());
    if (lRow >= lFirst && (lRow - lFirst) % lEvery == 0 &&
        pSurveyed->vSamples.size() < REVEAL_SAMPLE_ROWS) {
      pSurveyed->vSamples.push_back(vRow);
    }
  };
  if (!fnReadPass(pFile, ulMaxSide, &pSurveyed->kind, false, fnBegin, fnRow, pstrError)) {
    return false;
  }
  pSurveyed->exact = fnExactSurveyClose(pExact.release());
  return true;
}

// Another pass for the similarity survey's range.
bool fnSimilarSurvey(std::FILE* pFile, std::uint32_t ulMaxSide, STEREOKIND kind, bool fCrossEyed,
                     REVEALRANGE* pRange, std::string* pstrError) {
  REVEALSURVEYPTR pSimilar;
  const auto fnBegin = [&](const STEREOIN& in) {
    pSimilar.reset(fnSurveyOpen(in.lWidth, in.lHeight, fnSimilarOptions(in, fCrossEyed)));
    if (pSimilar == nullptr) *pstrError = "the picture is too large to reveal";
    return pSimilar != nullptr;
  };
  const auto fnRow = [&](std::int32_t, const std::vector<std::uint32_t>& vRow) {
    fnSurveyRow(pSimilar.get(), vRow.data());
  };
  if (!fnReadPass(pFile, ulMaxSide, &kind, true, fnBegin, fnRow, pstrError)) return false;
  *pRange = fnSurveyClose(pSimilar.release());
  return true;
}

// Where the finished rows of distances go: the PNG encoder, raw or as the
// view. The first failure is kept; later rows are dropped.
struct REVEALOUT {
  PNGOUT png;
  PNGBANDOUT band;  // the anaglyph, in colour
  bool fRaw = false;
  REVEALVIEW eView = REVEAL_VIEW_DEPTH;
  REVEALRANGE range{};
  std::int32_t lWidth = 0;
  std::int32_t lRows = 0;  // rows of distances taken
  std::vector<unsigned char> vbRow;
  std::int64_t llGiven = 0;  // pixels given a distance
  // The views other than the depth: the two rows of distances before the
  // one coming in (a row goes out with the row below it), the relief and
  // the two eyes' rows; the wiggle's frames, kept whole.
  std::vector<std::uint16_t> vusAbove, vusHere;
  std::vector<std::uint8_t> vbRelief, vbLeft, vbRight;
  std::vector<std::uint8_t> vbLeftFrame, vbRightFrame;
  bool fFailed = false;
  std::string strError;
};

// Row ausRow of a view other than the depth, with the rows above and below
// it, written out (the wiggle's kept).
void fnPutViewRow(REVEALOUT* pOut, const std::uint16_t* ausAbove, const std::uint16_t* ausRow,
                  const std::uint16_t* ausBelow) {
  REVEALOUT& o = *pOut;
  const std::size_t uWidth = static_cast<std::size_t>(o.lWidth);
  fnReliefRow(ausAbove, ausRow, ausBelow, o.lWidth, o.range, o.vbRelief.data());
  if (o.eView != REVEAL_VIEW_RELIEF) {
    fnStereoRows(o.vbRelief.data(), ausRow, o.lWidth, o.range, o.vbLeft.data(), o.vbRight.data());
  }
  switch (o.eView) {
    case REVEAL_VIEW_RELIEF:
      std::copy(o.vbRelief.begin(), o.vbRelief.end(), o.vbRow.begin());
      break;
    case REVEAL_VIEW_ANAGLYPH:
      // Red for the left eye, green and blue for the right.
      for (std::size_t u = 0; u < uWidth; ++u) {
        o.vbRow[3 * u] = o.vbLeft[u];
        o.vbRow[3 * u + 1] = o.vbRight[u];
        o.vbRow[3 * u + 2] = o.vbRight[u];
      }
      if (!fnWriteBandRows(&o.band, o.vbRow.data(), 1, &o.strError)) o.fFailed = true;
      return;
    case REVEAL_VIEW_SIDE_BY_SIDE:
    case REVEAL_VIEW_CROSSED_PAIR: {
      // Parallel viewing: the left eye's view on the left; crossed: on the right.
      const bool fCrossed = o.eView == REVEAL_VIEW_CROSSED_PAIR;
      std::copy(o.vbLeft.begin(), o.vbLeft.end(), o.vbRow.begin() + (fCrossed ? o.lWidth : 0));
      std::copy(o.vbRight.begin(), o.vbRight.end(), o.vbRow.begin() + (fCrossed ? 0 : o.lWidth));
      break;
    }
    default:
      o.vbLeftFrame.insert(o.vbLeftFrame.end(), o.vbLeft.begin(), o.vbLeft.end());
      o.vbRightFrame.insert(o.vbRightFrame.end(), o.vbRight.begin(), o.vbRight.end());
      return;
  }
  if (!fnWriteGreyRow(&o.png, o.vbRow.data(), &o.strError)) o.fFailed = true;
}

void fnPutDistanceRow(void* pContext, std::int32_t /*lRow*/, const std::uint16_t* ausD) {
  auto* pOut = static_cast<REVEALOUT*>(pContext);
  if (pOut->fFailed) return;
  const std::size_t uWidth = static_cast<std::size_t>(pOut->lWidth);
  for (std::size_t u = 0; u < uWidth; ++u) pOut->llGiven += ausD[u] != 0;
  if (pOut->eView != REVEAL_VIEW_DEPTH && !pOut->fRaw) {
    // The row before goes out with this one below it.
    if (pOut->lRows > 0) {
      fnPutViewRow(pOut, (pOut->lRows > 1 ? pOut->vusAbove : pOut->vusHere).data(),
                   pOut->vusHere.data(), ausD);
    }
    pOut->vusAbove.swap(pOut->vusHere);
    pOut->vusHere.assign(ausD, ausD + uWidth);
    ++pOut->lRows;
    return;
  }
  ++pOut->lRows;
  if (pOut->fRaw) {
    // 16-bit samples in host order, as libspng's SPNG_FMT_PNG takes them (it
    // stores them most significant byte first).
    std::memcpy(pOut->vbRow.data(), ausD, 2 * uWidth);
  } else {
    fnRevealView(ausD, static_cast<std::int32_t>(uWidth), pOut->range, pOut->vbRow.data());
  }
  if (!fnWriteGreyRow(&pOut->png, pOut->vbRow.data(), &pOut->strError)) pOut->fFailed = true;
}

// The last row of a view other than the depth (the row below it is its
// own), and the wiggle written whole.
void fnEndView(REVEALOUT* pOut, std::FILE* pFile) {
  REVEALOUT& o = *pOut;
  if (o.eView == REVEAL_VIEW_DEPTH || o.fRaw || o.fFailed || o.lRows == 0) return;
  fnPutViewRow(&o, (o.lRows > 1 ? o.vusAbove : o.vusHere).data(), o.vusHere.data(),
               o.vusHere.data());
  if (o.eView == REVEAL_VIEW_WIGGLE && !o.fFailed) {
    const std::vector<const std::uint8_t*> vFrames = {o.vbLeftFrame.data(), o.vbRightFrame.data()};
    if (!fnWriteGreyGif(pFile, static_cast<std::uint32_t>(o.lWidth),
                        static_cast<std::uint32_t>(o.lRows), vFrames, REVEAL_WIGGLE_DELAY,
                        &o.strError)) {
      o.fFailed = true;
    }
  }
}

// The last pass: every row of the picture on pFile through the reveal, the
// exact one for a clean picture, whose rows go to *pOut. False with
// *pstrError set when it cannot be read.
bool fnRevealRows(std::FILE* pFile, std::uint32_t ulMaxSide, STEREOKIND kind, bool fClean,
                  REVEALOUT* pOut, std::string* pstrError) {
  REVEALERPTR pSimilar;
  EXACTREVEALERPTR pExact;
  const auto fnBegin = [&](const STEREOIN& in) {
    if (fClean) {
      pExact.reset(fnExactRevealOpen(in.lWidth, in.lHeight, pOut->range, fnPutDistanceRow, pOut));
    } else {
      pSimilar.reset(fnRevealOpen(in.lWidth, in.lHeight, pOut->range, fnPutDistanceRow, pOut));
    }
    if (pSimilar == nullptr && pExact == nullptr) *pstrError = "the picture is too large to reveal";
    return pSimilar != nullptr || pExact != nullptr;
  };
  const auto fnRow = [&](std::int32_t, const std::vector<std::uint32_t>& vRow) {
    if (fClean) {
      fnExactRevealRow(pExact.get(), vRow.data());
    } else {
      fnRevealRow(pSimilar.get(), vRow.data());
    }
  };
  return fnReadPass(pFile, ulMaxSide, &kind, true, fnBegin, fnRow, pstrError);
}

}  // namespace

namespace {

std::string fnPercent(std::int64_t llPart, std::int64_t llAll) {
  char ach[32];
  std::snprintf(ach, sizeof ach, "%.1f %%",
                llAll > 0 ? 100.0 * static_cast<double>(llPart) / static_cast<double>(llAll) : 0.0);
  return ach;
}

// A "key: value" line for --verbose.
void fnSay(const REVEALSETTINGS& settings, const std::string& strKey, const std::string& strValue) {
  if (settings.pstrVerbose != nullptr) *settings.pstrVerbose += strKey + ": " + strValue + "\n";
}

std::string fnJudgedText(std::int64_t llBetter, std::int64_t llJudged) {
  return fnPercent(llBetter, llJudged) + " of " + std::to_string(llJudged) +
         " textured stretches (" + std::to_string(REVEAL_JUDGE_PERCENT) + " % needed)";
}

}  // namespace

DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw, std::uint32_t ulMaxSide,
                       bool fCrossEyed) {
  REVEALSETTINGS settings;
  settings.fRaw = fRaw;
  settings.fCrossEyed = fCrossEyed;
  settings.ulMaxSide = ulMaxSide;
  return fnRevealToPng(pIn, pOut, settings);
}

DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, const REVEALSETTINGS& settings) {
  const bool fRaw = settings.fRaw;
  const bool fCrossEyed = settings.fCrossEyed;
  const std::uint32_t ulMaxSide = settings.ulMaxSide;
  const bool fGiven = settings.usMinD != 0;
  std::string strError;
  FILEPTR pCopy;
  std::FILE* pFile = fnRewindable(pIn, &pCopy, &strError);
  if (pFile == nullptr) return fnDmResult(DM_BAD_INPUT, strError);

  SURVEYED surveyed;
  if (!fnSurvey(pFile, ulMaxSide, &surveyed, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
  const std::int32_t lWidth = surveyed.lWidth;
  const std::int32_t lHeight = surveyed.lHeight;
  fnSay(settings, "size", std::to_string(lWidth) + " x " + std::to_string(lHeight));
  if (fGiven && settings.usMaxD >= lWidth) {
    return fnDmResult(DM_BAD_INPUT,
                      "--range reaches past the picture's " + std::to_string(lWidth) + " columns");
  }
  // A picture whose dots repeat exactly goes through the exact reveal, the
  // others through the similarity reveal. Without depthdot's marks, the
  // similarity survey says whether the picture repeats at all: text at a
  // fixed pitch repeats exactly too, but is no stereogram. A range given
  // is searched as it is, by the reveal the picture's dots ask for.
  if (fGiven) {
    surveyed.exact.usMinD = settings.usMinD;
    surveyed.exact.usMaxD = settings.usMaxD;
  }
  bool fClean = fnIsClean(surveyed);
  if (fGiven) {
    surveyed.similar.ePixel = surveyed.ePixel;
    surveyed.similar.usMinD = settings.usMinD;
    surveyed.similar.usMaxD = settings.usMaxD;
    surveyed.similar.fCrossEyed = fCrossEyed;
  } else if (!fClean || surveyed.exact.lBandRows == 0) {
    if (!fnSimilarSurvey(pFile, ulMaxSide, surveyed.kind, fCrossEyed, &surveyed.similar,
                         &strError)) {
      return fnDmResult(DM_BAD_INPUT, strError);
    }
    fClean = fClean && surveyed.similar.usMinD != 0;
  }
  REVEALRANGE range = surveyed.similar;
  if (fClean) {
    range = surveyed.exact;
    range.fCrossEyed = fCrossEyed;
  }
  const std::uint64_t ullBytes =
      fClean ? fnExactRevealBytes(lWidth, range) : fnRevealBytes(lWidth, range);
  if (range.usMinD != 0 && ullBytes > REVEAL_MAX_BYTES) {
    return fnDmResult(DM_BAD_INPUT, "the picture is too wide to reveal in 1 GiB of memory");
  }
  std::string strFrom = fGiven   ? "--range"
                        : fClean ? "the picture's exact repeats"
                                 : "the picture's windows";
  if (!fGiven && range.lSeperation > 0) {
    strFrom = "depthdot's marks, " + std::to_string(range.lSeperation) + " apart";
  } else if (!fGiven && range.llJudged > 0) {
    strFrom = "the stretches of sampled rows";
  }
  std::string strRefused;
  if (range.usMinD == 0) {
    strRefused = range.llJudged > 0 ? "no factor of two of distances fits better than chance: " +
                                          fnJudgedText(range.llBetter, range.llJudged)
                                    : "no distance fits clearly over enough of the picture";
  } else {
    // The judge compares as the similarity reveal does, whichever reveal reads it.
    REVEALRANGE judged = range;
    judged.ePixel = surveyed.ePixel;
    const REVEALVERDICT verdict = fnJudgeClose(surveyed.pJudge.release(), judged);
    fnSay(settings, "better than chance", fnJudgedText(verdict.llBetter, verdict.llTextured));
    if (!verdict.fStereogram && !fGiven) {
      strRefused = "the range found fits no better than chance: " +
                   fnJudgedText(verdict.llBetter, verdict.llTextured);
      range.usMinD = range.usMaxD = 0;
    }
  }
  if (range.usMinD != 0) {
    fnSay(settings, "range", std::to_string(range.usMinD) + "-" + std::to_string(range.usMaxD));
    fnSay(settings, "range from", strFrom);
    fnSay(settings, "reveal", fClean ? "exact (the dots repeat exactly)" : "by similarity");
  } else {
    fnSay(settings, "range", "none");
    fnSay(settings, "refused", strRefused);
  }

  REVEALOUT out;
  out.fRaw = fRaw;
  out.eView = settings.eView;
  out.range = range;
  out.lWidth = lWidth;
  const auto ulWidth = static_cast<std::uint32_t>(lWidth);
  const auto ulHeight = static_cast<std::uint32_t>(lHeight);
  bool fStarted = true;
  if (fRaw || out.eView == REVEAL_VIEW_DEPTH || out.eView == REVEAL_VIEW_RELIEF) {
    fStarted = fnStartGreyPng(pOut, ulWidth, ulHeight, fRaw ? 16 : 8, &out.png, &strError);
  } else if (out.eView == REVEAL_VIEW_ANAGLYPH) {
    fStarted = fnStartBandPng(pOut, ulWidth, ulHeight, 3, 1, &out.band, &strError);
    out.vbRow.assign(3 * static_cast<std::size_t>(lWidth), 0);
  } else if (out.eView != REVEAL_VIEW_WIGGLE) {
    fStarted = ulWidth <= PICTURE_MAX_SIDE / 2 + 1 &&
               fnStartGreyPng(pOut, 2 * ulWidth, ulHeight, 8, &out.png, &strError);
    if (!fStarted && strError.empty()) strError = "too wide for a pair side by side";
  }
  if (!fStarted) return fnDmResult(DM_BAD_OUTPUT, strError);
  if (out.eView != REVEAL_VIEW_ANAGLYPH) out.vbRow.assign(out.png.uRowBytes, 0);
  out.vbRelief.assign(static_cast<std::size_t>(lWidth), 0);
  out.vbLeft.assign(static_cast<std::size_t>(lWidth), 0);
  out.vbRight.assign(static_cast<std::size_t>(lWidth), 0);

  DMRESULT result;
  if (range.usMinD == 0) {
    // Nothing repeats: every distance is 0, and the picture need not be read again.
    result.strWarning = "no repeat found: every distance is 0";
    std::vector<std::uint16_t> vusZero(static_cast<std::size_t>(lWidth), 0);
    for (std::int32_t lRow = 0; lRow < lHeight; ++lRow)
      fnPutDistanceRow(&out, lRow, vusZero.data());
  } else if (!fnRevealRows(pFile, ulMaxSide, surveyed.kind, fClean, &out, &strError)) {
    return fnDmResult(DM_BAD_INPUT, strError);
  }
  fnEndView(&out, pOut);
  if (out.fFailed) return fnDmResult(DM_BAD_OUTPUT, out.strError);
  if (std::ferror(pOut)) return fnDmResult(DM_BAD_OUTPUT, fnCannotWrite());
  fnSay(settings, "given a distance",
        fnPercent(out.llGiven, std::int64_t{lWidth} * lHeight) + " of the pixels");
  return result;
}
