// The reveal's passes over one picture. The first pass surveys the range
// (exact repeats and depthdot's marks, the judge's rows, sampled rows for
// the clean test, the similarity survey's blocks of rows); the second
// reveals. check's engine surveys by similarity on a pass of its own.
#include "reveal/run.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reveal/ahead.h"
#include "reveal/exact.h"
#include "reveal/halve.h"
#include "reveal/reveal.h"
#include "reveal/workers.h"

namespace {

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
constexpr int REVEAL_EXACT_PERCENT = 85;

const char* const REVEAL_TOO_LARGE = "the picture is too large to reveal";

// A survey freed, not closed, when its owner goes: one whose pass was given
// up has not seen every row, and one not asked for need not do its work.
struct SURVEYFREE {
  void operator()(REVEALSURVEY* pSurvey) const { fnSurveyFree(pSurvey); }
};
using SURVEYPTR = std::unique_ptr<REVEALSURVEY, SURVEYFREE>;

// What the first pass found: both engines' ranges and the sampled rows.
struct SURVEYED {
  REVEALRANGE exact{};
  REVEALRANGE similar{};
  std::vector<std::vector<std::uint32_t>> vSamples;
  REVEALJUDGEPTR pJudge;      // stereogram or not, once the range is known
  REVEALJUDGEPTR pHalfJudge;  // the same at half size in grey (none below 2 x 2)
  // The similarity survey, fed on the first pass too: it keeps a few blocks
  // of rows and does its work when closed, so that a picture it must survey
  // is not read once more for it.
  SURVEYPTR pSimilar;
  REVEALPICTURE picture;  // what every later pass must find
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
// within the exact survey's range. A JPEG or a rescaled picture changes the
// values a little everywhere, and almost none does.
bool fnIsClean(const SURVEYED& surveyed) {
  const REVEALRANGE& range = surveyed.exact;
  if (range.usMinD == 0) return false;
  const std::int32_t lWidth = surveyed.picture.lWidth;
  const std::int64_t llSpan = std::int64_t{range.usMaxD} - range.usMinD + 1;
  const auto lStep = static_cast<std::int32_t>(
      std::max<std::int64_t>(REVEAL_SAMPLE_STEP, lWidth * llSpan / REVEAL_SAMPLE_TRIES));
  std::int64_t llTextured = 0;
  std::int64_t llExact = 0;
  for (const auto& vRow : surveyed.vSamples) {
    for (std::int32_t lX = range.usMinD; lX + REVEAL_EXACT_RUN <= lWidth; lX += lStep) {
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

REVEALOPTIONS fnOptionsOf(const REVEALPICTURE& picture, bool fCrossEyed) {
  REVEALOPTIONS options;
  options.ePixel = picture.ePixel;
  options.fCrossEyed = fCrossEyed;
  return options;
}

// One pass over the picture from its first row: fnBegin sees what it is
// (and may refuse it, setting *pstrError), then fnRow takes every row.
// *pPicture is what the first pass found (fKnown false before it): a later
// pass that finds another is refused, whatever the source let through.
// False with *pstrError set when it cannot be read or is refused. With
// threads (iThreads, as asked), the rows are read ahead on a thread of their
// own while fnRow works.
bool fnReadPass(
    REVEALSOURCE* pSource, int iThreads, REVEALPICTURE* pPicture, bool fKnown,
    const std::function<bool(const REVEALPICTURE& picture)>& fnBegin,
    const std::function<void(std::int32_t lRow, const std::vector<std::uint32_t>& vRow)>& fnRow,
    std::string* pstrError) {
  REVEALPICTURE picture;
  if (!pSource->fnRewind(&picture, pstrError)) return false;
  if (!fKnown) {
    *pPicture = picture;
  } else if (!(picture == *pPicture)) {
    *pstrError = "the picture changed while it was read";
    return false;
  }
  if (!fnBegin(picture)) return false;
  if (reveal::fnThreadsFor(iThreads) >= 2) {
    reveal::ROWSAHEAD ahead(pSource, picture.lWidth, picture.lHeight);
    for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
      const std::vector<std::uint32_t>* pvRow = ahead.fnNext(pstrError);
      if (pvRow == nullptr) return false;
      fnRow(lRow, *pvRow);
    }
    return true;
  }
  std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(picture.lWidth));
  for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
    if (!pSource->fnRow(vulRow.data(), pstrError)) return false;
    fnRow(lRow, vulRow);
  }
  return true;
}

// The first pass of the chosen engine: the exact survey over every row, the
// judge's rows, the sample rows and the similarity survey's rows kept. (The
// similarity survey's work waits until its range is asked for: a clean
// picture with depthdot's marks does without it.)
bool fnSurvey(REVEALSOURCE* pSource, const REVEALREQUEST& request, SURVEYED* pSurveyed,
              std::string* pstrError) {
  const int iThreads = request.iThreads;
  EXACTSURVEYPTR pExact;
  std::unique_ptr<reveal::HALVEDROWS> pHalved;
  std::int32_t lFirst = 0;
  std::int32_t lEvery = 1;
  const auto fnBegin = [&](const REVEALPICTURE& picture) {
    lFirst = std::min(REVEAL_BAND_ROWS, picture.lHeight - 1);
    lEvery = std::max(1, (picture.lHeight - lFirst) / REVEAL_SAMPLE_ROWS);
    pExact.reset(fnExactSurveyOpen(picture.lWidth, picture.lHeight, iThreads));
    pSurveyed->pJudge.reset(
        fnJudgeOpen(picture.lWidth, picture.lHeight, fnOptionsOf(picture, false)));
    if (pExact == nullptr || pSurveyed->pJudge == nullptr) {
      *pstrError = REVEAL_TOO_LARGE;
      return false;
    }
    REVEALOPTIONS options = fnOptionsOf(picture, request.fCrossEyed);
    options.iThreads = iThreads;
    pSurveyed->pSimilar.reset(fnSurveyOpen(picture.lWidth, picture.lHeight, options));
    if (picture.lWidth >= 2 && picture.lHeight >= 2) {
      pHalved = std::make_unique<reveal::HALVEDROWS>(picture.lWidth, picture.ePixel);
      pSurveyed->pHalfJudge.reset(
          fnJudgeOpen(picture.lWidth / 2, picture.lHeight / 2, REVEALOPTIONS{}));
    }
    return true;
  };
  const auto fnRow = [&](std::int32_t lRow, const std::vector<std::uint32_t>& vRow) {
    fnExactSurveyRow(pExact.get(), vRow.data());
    fnJudgeRow(pSurveyed->pJudge.get(), vRow.data());
    if (pSurveyed->pSimilar != nullptr) fnSurveyRow(pSurveyed->pSimilar.get(), vRow.data());
    if (pSurveyed->pHalfJudge != nullptr && pHalved->fnTake(vRow.data())) {
      fnJudgeRow(pSurveyed->pHalfJudge.get(), pHalved->fnRow());
    }
    if (lRow >= lFirst && (lRow - lFirst) % lEvery == 0 &&
        pSurveyed->vSamples.size() < REVEAL_SAMPLE_ROWS) {
      pSurveyed->vSamples.push_back(vRow);
    }
  };
  if (!fnReadPass(pSource, iThreads, &pSurveyed->picture, false, fnBegin, fnRow, pstrError)) {
    return false;
  }
  pSurveyed->exact = fnExactSurveyClose(pExact.release());
  return true;
}

// A pass for the similarity survey's range (fKnown: not the first pass).
bool fnSimilarSurvey(REVEALSOURCE* pSource, REVEALPICTURE* pPicture, bool fKnown,
                     const REVEALREQUEST& request, REVEALRANGE* pRange, std::string* pstrError) {
  SURVEYPTR pSimilar;
  const auto fnBegin = [&](const REVEALPICTURE& picture) {
    REVEALOPTIONS options = fnOptionsOf(picture, request.fCrossEyed);
    options.iThreads = request.iThreads;
    pSimilar.reset(fnSurveyOpen(picture.lWidth, picture.lHeight, options));
    if (pSimilar == nullptr) *pstrError = REVEAL_TOO_LARGE;
    return pSimilar != nullptr;
  };
  const auto fnRow = [&](std::int32_t, const std::vector<std::uint32_t>& vRow) {
    fnSurveyRow(pSimilar.get(), vRow.data());
  };
  if (!fnReadPass(pSource, request.iThreads, pPicture, fKnown, fnBegin, fnRow, pstrError)) {
    return false;
  }
  *pRange = fnSurveyClose(pSimilar.release());
  return true;
}

// The rows of distances on their way to the sink, counted.
struct DELIVERY {
  REVEALSINK* pSink = nullptr;
  std::int32_t lWidth = 0;
  std::int64_t llGiven = 0;  // pixels given a distance
};

void fnDeliverRow(void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
  auto* pDelivery = static_cast<DELIVERY*>(pContext);
  for (std::int32_t lX = 0; lX < pDelivery->lWidth; ++lX) pDelivery->llGiven += ausD[lX] != 0;
  pDelivery->pSink->fnRow(lRow, ausD);
}

void fnDeliverSixteenths(void* pContext, std::int32_t lRow, const std::uint16_t* ausD16) {
  static_cast<DELIVERY*>(pContext)->pSink->fnRowSixteenths(lRow, ausD16);
}

// The last pass: every row through the reveal, the exact one for a clean
// picture, whose rows go to *pDelivery. False with *pstrError set when the
// picture cannot be read.
bool fnRevealRows(REVEALSOURCE* pSource, REVEALPICTURE picture, const REVEALRANGE& range,
                  bool fClean, DELIVERY* pDelivery, std::string* pstrError) {
  REVEALERPTR pSimilar;
  EXACTREVEALERPTR pExact;
  const auto fnBegin = [&](const REVEALPICTURE& in) {
    if (fClean) {
      pExact.reset(fnExactRevealOpen(in.lWidth, in.lHeight, range, fnDeliverRow, pDelivery));
    } else {
      pSimilar.reset(fnRevealOpen(in.lWidth, in.lHeight, range, fnDeliverRow, pDelivery));
      if (pSimilar != nullptr && pDelivery->pSink->fnWantsSixteenths()) {
        fnRevealSixteenths(pSimilar.get(), fnDeliverSixteenths);
      }
    }
    if (pSimilar == nullptr && pExact == nullptr) *pstrError = REVEAL_TOO_LARGE;
    return pSimilar != nullptr || pExact != nullptr;
  };
  const auto fnRow = [&](std::int32_t, const std::vector<std::uint32_t>& vRow) {
    if (fClean) {
      fnExactRevealRow(pExact.get(), vRow.data());
    } else {
      fnRevealRow(pSimilar.get(), vRow.data());
    }
  };
  return fnReadPass(pSource, range.iThreads, &picture, true, fnBegin, fnRow, pstrError);
}

std::string fnPercent(std::int64_t llPart, std::int64_t llAll) {
  char ach[32];
  std::snprintf(ach, sizeof ach, "%.1f %%",
                llAll > 0 ? 100.0 * static_cast<double>(llPart) / static_cast<double>(llAll) : 0.0);
  return ach;
}

// A "key: value" line for whoever listens.
void fnSay(const REVEALREQUEST& request, const std::string& strKey, const std::string& strValue) {
  if (request.fnSay) request.fnSay(strKey, strValue);
}

std::string fnJudgedText(std::int64_t llBetter, std::int64_t llJudged) {
  return fnPercent(llBetter, llJudged) + " of " + std::to_string(llJudged) +
         " textured stretches (" + std::to_string(REVEAL_JUDGE_PERCENT) + " % needed)";
}

// What the passes before the last decided.
struct PLAN {
  REVEALPICTURE picture;
  REVEALRANGE range{};  // empty: nothing to reveal
  bool fClean = false;  // the exact reveal
  std::string strRefused;
};

REVEALOUTCOME fnInputFault(std::string strError) {
  REVEALOUTCOME outcome;
  outcome.eFault = REVEAL_FAULT_INPUT;
  outcome.strError = std::move(strError);
  return outcome;
}

// The range a range given makes (empty when none is given).
REVEALRANGE fnGivenRange(const REVEALREQUEST& request, const REVEALPICTURE& picture) {
  REVEALRANGE range{};
  range.ePixel = picture.ePixel;
  range.usMinD = request.usMinD;
  range.usMaxD = request.usMaxD;
  range.fCrossEyed = request.fCrossEyed;
  return range;
}

// After the first pass: the size said, and a range given that reaches past
// the picture refused.
bool fnAfterFirstPass(const REVEALREQUEST& request, const REVEALPICTURE& picture,
                      std::string* pstrError) {
  fnSay(request, "size", std::to_string(picture.lWidth) + " x " + std::to_string(picture.lHeight));
  if (request.usMinD == 0 || request.usMaxD < picture.lWidth) return true;
  *pstrError = "--range reaches past the picture's " + std::to_string(picture.lWidth) + " columns";
  return false;
}

// False with *pstrError set when the reveal of range would take more than
// REVEAL_MAX_BYTES (ullBytes).
bool fnFitsMemory(const REVEALRANGE& range, std::uint64_t ullBytes, std::string* pstrError) {
  if (range.usMinD == 0 || ullBytes <= REVEAL_MAX_BYTES) return true;
  *pstrError = "the picture is too wide to reveal in 1 GiB of memory";
  return false;
}

// Stereogram or not, over range: the judge at full size, and where it finds
// too little better than chance, at half size in grey, over half the
// distances. A rescaled stereogram saved as JPEG fits along its rows at half
// size what its single pixels no longer show; a photo or a page of text
// fits as well across its rows at any size.
REVEALVERDICT fnVerdict(SURVEYED* pSurveyed, const REVEALRANGE& range,
                        const REVEALREQUEST& request) {
  // The judge compares as the similarity reveal does, whichever reveal reads it.
  REVEALRANGE judged = range;
  judged.ePixel = pSurveyed->picture.ePixel;
  const REVEALVERDICT verdict = fnJudgeClose(pSurveyed->pJudge.release(), judged);
  fnSay(request, "better than chance", fnJudgedText(verdict.llBetter, verdict.llTextured));
  if (verdict.fStereogram || pSurveyed->pHalfJudge == nullptr) return verdict;
  REVEALRANGE halved = judged;
  halved.ePixel = REVEAL_PIXEL_LEVEL;
  halved.usMinD = static_cast<std::uint16_t>(std::max(1, range.usMinD / 2));
  halved.usMaxD = static_cast<std::uint16_t>((range.usMaxD + 1) / 2);
  const REVEALVERDICT half = fnJudgeClose(pSurveyed->pHalfJudge.release(), halved);
  fnSay(request, "better than chance at half size", fnJudgedText(half.llBetter, half.llTextured));
  return half.fStereogram ? half : verdict;
}

// The chosen engine's passes before the last: the clean test, the range and
// the judge's verdict. False with *pstrError set when the picture cannot be
// read or revealed.
bool fnPlanChosen(REVEALSOURCE* pSource, const REVEALREQUEST& request, PLAN* pPlan,
                  std::string* pstrError) {
  const bool fGiven = request.usMinD != 0;
  const bool fCrossEyed = request.fCrossEyed;
  SURVEYED surveyed;
  if (!fnSurvey(pSource, request, &surveyed, pstrError)) return false;
  const std::int32_t lWidth = surveyed.picture.lWidth;
  pPlan->picture = surveyed.picture;
  if (!fnAfterFirstPass(request, surveyed.picture, pstrError)) return false;
  // A picture whose dots repeat exactly goes through the exact reveal, the
  // others through the similarity reveal. Without depthdot's marks, the
  // similarity survey says whether the picture repeats at all: text at a
  // fixed pitch repeats exactly too, but is no stereogram. A range given
  // is searched as it is, by the reveal the picture's dots ask for.
  if (fGiven) {
    surveyed.exact.usMinD = request.usMinD;
    surveyed.exact.usMaxD = request.usMaxD;
  }
  bool fClean = fnIsClean(surveyed);
  if (fGiven) {
    surveyed.similar = fnGivenRange(request, surveyed.picture);
  } else if (!fClean || surveyed.exact.lBandRows == 0) {
    if (surveyed.pSimilar != nullptr) {
      surveyed.similar = fnSurveyClose(surveyed.pSimilar.release());
    } else if (!fnSimilarSurvey(pSource, &surveyed.picture, true, request, &surveyed.similar,
                                pstrError)) {
      return false;
    }
    fClean = fClean && surveyed.similar.usMinD != 0;
  }
  REVEALRANGE range = surveyed.similar;
  if (fClean) {
    range = surveyed.exact;
    range.fCrossEyed = fCrossEyed;
  }
  if (!fnFitsMemory(range,
                    fClean ? fnExactRevealBytes(lWidth, range) : fnRevealBytes(lWidth, range),
                    pstrError)) {
    return false;
  }
  std::string strFrom = fGiven   ? "--range"
                        : fClean ? "the picture's exact repeats"
                                 : "the picture's windows";
  if (!fGiven && range.lSeperation > 0) {
    strFrom = "depthdot's marks, " + std::to_string(range.lSeperation) + " apart";
  } else if (!fGiven && range.llJudged > 0) {
    strFrom = "the stretches of sampled rows";
  }
  if (range.usMinD == 0) {
    pPlan->strRefused = range.llJudged > 0
                            ? "no factor of two of distances fits better than chance: " +
                                  fnJudgedText(range.llBetter, range.llJudged)
                            : "no distance fits clearly over enough of the picture";
  } else {
    const REVEALVERDICT verdict = fnVerdict(&surveyed, range, request);
    if (!verdict.fStereogram && !fGiven) {
      pPlan->strRefused = "the range found fits no better than chance: " +
                          fnJudgedText(verdict.llBetter, verdict.llTextured);
      range.usMinD = range.usMaxD = 0;
    }
  }
  if (range.usMinD != 0) {
    fnSay(request, "range", std::to_string(range.usMinD) + "-" + std::to_string(range.usMaxD));
    fnSay(request, "range from", strFrom);
    fnSay(request, "reveal", fClean ? "exact (the dots repeat exactly)" : "by similarity");
  }
  pPlan->range = range;
  pPlan->fClean = fClean;
  return true;
}

// The similarity engine's pass before the last: its survey's range, or the
// range given, unjudged.
bool fnPlanSimilar(REVEALSOURCE* pSource, const REVEALREQUEST& request, PLAN* pPlan,
                   std::string* pstrError) {
  const bool fGiven = request.usMinD != 0;
  REVEALRANGE range{};
  if (!fnSimilarSurvey(pSource, &pPlan->picture, false, request, &range, pstrError)) {
    return false;
  }
  if (!fnAfterFirstPass(request, pPlan->picture, pstrError)) return false;
  if (fGiven) range = fnGivenRange(request, pPlan->picture);
  if (!fnFitsMemory(range, fnRevealBytes(pPlan->picture.lWidth, range), pstrError)) return false;
  if (range.usMinD == 0) {
    pPlan->strRefused = "no distance fits clearly over enough of the picture";
  } else {
    fnSay(request, "range", std::to_string(range.usMinD) + "-" + std::to_string(range.usMaxD));
    fnSay(request, "range from", fGiven ? "--range" : "the picture's windows");
    fnSay(request, "reveal", "by similarity");
  }
  pPlan->range = range;
  return true;
}

}  // namespace

REVEALOUTCOME fnRevealPicture(REVEALSOURCE* pSource, REVEALSINK* pSink,
                              const REVEALREQUEST& request) {
  std::string strError;
  PLAN plan;
  const bool fPlanned = request.eEngine == REVEAL_ENGINE_SIMILAR
                            ? fnPlanSimilar(pSource, request, &plan, &strError)
                            : fnPlanChosen(pSource, request, &plan, &strError);
  if (!fPlanned) return fnInputFault(strError);
  plan.range.iThreads = request.iThreads;
  if (plan.range.usMinD == 0) {
    fnSay(request, "range", "none");
    fnSay(request, "refused", plan.strRefused);
  }

  REVEALOUTCOME outcome;
  if (!pSink->fnBegin(plan.picture, plan.range, &outcome.strError)) {
    outcome.eFault = REVEAL_FAULT_OUTPUT;
    return outcome;
  }
  const std::int32_t lWidth = plan.picture.lWidth;
  const std::int32_t lHeight = plan.picture.lHeight;
  DELIVERY delivery{pSink, lWidth, 0};
  if (plan.range.usMinD == 0) {
    // Nothing repeats: every distance is 0, and the picture need not be read again.
    outcome.strWarning = "no repeat found: every distance is 0";
    const std::vector<std::uint16_t> vusZero(static_cast<std::size_t>(lWidth), 0);
    for (std::int32_t lRow = 0; lRow < lHeight; ++lRow)
      fnDeliverRow(&delivery, lRow, vusZero.data());
  } else if (!fnRevealRows(pSource, plan.picture, plan.range, plan.fClean, &delivery, &strError)) {
    return fnInputFault(strError);
  }
  if (!pSink->fnEnd(&outcome.strError)) {
    outcome.eFault = REVEAL_FAULT_OUTPUT;
    return outcome;
  }
  fnSay(request, "given a distance",
        fnPercent(delivery.llGiven, std::int64_t{lWidth} * lHeight) + " of the pixels");
  return outcome;
}
