// depthmap reveal: the repeat distances of a stereogram as a PNG. The
// reveal engine (src/reveal/run.h) reads the picture pass after pass from
// a STEREOSOURCE; this writes its rows of distances out, raw or as a view.
#include "depthmap/reveal_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "depthmap/gif_out.h"
#include "depthmap/stereo_source.h"
#include "picture/image_in.h"
#include "picture/png_out.h"
#include "picture/stream.h"
#include "reveal/reveal.h"
#include "reveal/run.h"
#include "reveal/subpixel.h"
#include "reveal/view.h"

namespace {

// Where the finished rows of distances go: the PNG encoder, raw or as the
// view. The first failure is kept; later rows are dropped.
struct REVEALOUT {
  PNGOUT png;
  PNGBANDOUT band;  // the anaglyph, in colour
  bool fRaw = false;
  bool fSixteenths = false;  // --raw in sixteenths of a pixel
  REVEALVIEW eView = REVEAL_VIEW_DEPTH;
  REVEALRANGE range{};
  std::int32_t lWidth = 0;
  std::int32_t lRows = 0;  // rows of distances taken
  std::vector<unsigned char> vbRow;
  // The row's distances in sixteenths, when the reveal gives them.
  std::vector<std::uint16_t> vusD16;
  bool fHaveD16 = false;
  // The views other than the depth: the two rows of distances before the
  // one coming in (a row goes out with the row below it), in sixteenths,
  // the one coming in, the relief and the two eyes' rows; the wiggle's
  // frames, kept whole.
  std::vector<std::uint32_t> vulAbove, vulHere, vulIn;
  std::vector<std::uint8_t> vbRelief, vbLeft, vbRight;
  std::vector<std::uint8_t> vbLeftFrame, vbRightFrame;
  bool fFailed = false;
  std::string strError;
};

// Row ausRow of a view other than the depth, with the rows above and below
// it, written out (the wiggle's kept).
void fnPutViewRow(REVEALOUT* pOut, const std::uint32_t* aulAbove, const std::uint32_t* aulRow,
                  const std::uint32_t* aulBelow) {
  REVEALOUT& o = *pOut;
  const std::size_t uWidth = static_cast<std::size_t>(o.lWidth);
  fnReliefRow(aulAbove, aulRow, aulBelow, o.lWidth, o.range, o.vbRelief.data());
  if (o.eView != REVEAL_VIEW_RELIEF) {
    fnStereoRows(o.vbRelief.data(), aulRow, o.lWidth, o.range, o.vbLeft.data(), o.vbRight.data());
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

// The row of distances ausD in sixteenths into vulIn: the refined ones
// where the reveal gave them, else 16 D (the exact reveal's are whole; a
// refined distance saturated at the top of its 16 bits is not taken).
void fnSixteenthsIn(REVEALOUT* pOut, const std::uint16_t* ausD) {
  REVEALOUT& o = *pOut;
  const std::size_t uWidth = static_cast<std::size_t>(o.lWidth);
  for (std::size_t u = 0; u < uWidth; ++u) {
    const std::uint32_t ulWhole = std::uint32_t{ausD[u]} * REVEAL_SIXTEENTHS;
    const std::uint32_t ulRefined = o.fHaveD16 ? o.vusD16[u] : ulWhole;
    const bool fNear = ulWhole != 0 && ulRefined + REVEAL_SIXTEENTHS >= ulWhole &&
                       ulRefined <= ulWhole + REVEAL_SIXTEENTHS;
    o.vulIn[u] = fNear ? ulRefined : ulWhole;
  }
}

void fnPutDistanceRow(REVEALOUT* pOut, const std::uint16_t* ausD) {
  if (pOut->fFailed) return;
  const std::size_t uWidth = static_cast<std::size_t>(pOut->lWidth);
  if (pOut->eView != REVEAL_VIEW_DEPTH && !pOut->fRaw) {
    // The row before goes out with this one below it.
    fnSixteenthsIn(pOut, ausD);
    if (pOut->lRows > 0) {
      fnPutViewRow(pOut, (pOut->lRows > 1 ? pOut->vulAbove : pOut->vulHere).data(),
                   pOut->vulHere.data(), pOut->vulIn.data());
    }
    // Above <- here <- in, without copying.
    pOut->vulAbove.swap(pOut->vulHere);
    pOut->vulHere.swap(pOut->vulIn);
    ++pOut->lRows;
    return;
  }
  ++pOut->lRows;
  if (pOut->fSixteenths) {
    // The exact reveal's distances are whole: 16 times them.
    if (!pOut->fHaveD16) {
      pOut->vusD16.resize(uWidth);
      for (std::size_t u = 0; u < uWidth; ++u) {
        pOut->vusD16[u] = static_cast<std::uint16_t>(std::min(ausD[u] * 16, 65535));
      }
    }
    std::memcpy(pOut->vbRow.data(), pOut->vusD16.data(), 2 * uWidth);
  } else if (pOut->fRaw) {
    // 16-bit samples in host order, as libspng's SPNG_FMT_PNG takes them (it
    // stores them most significant byte first).
    std::memcpy(pOut->vbRow.data(), ausD, 2 * uWidth);
  } else if (pOut->fHaveD16) {
    fnRevealViewSixteenths(pOut->vusD16.data(), static_cast<std::int32_t>(uWidth), pOut->range,
                           pOut->vbRow.data());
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
  fnPutViewRow(&o, (o.lRows > 1 ? o.vulAbove : o.vulHere).data(), o.vulHere.data(),
               o.vulHere.data());
  if (o.eView == REVEAL_VIEW_WIGGLE && !o.fFailed) {
    const std::vector<const std::uint8_t*> vFrames = {o.vbLeftFrame.data(), o.vbRightFrame.data()};
    if (!fnWriteGreyGif(pFile, static_cast<std::uint32_t>(o.lWidth),
                        static_cast<std::uint32_t>(o.lRows), vFrames, REVEAL_WIGGLE_DELAY,
                        &o.strError)) {
      o.fFailed = true;
    }
  }
}

// The rows of distances written to a file as the settings ask.
class REVEALFILESINK : public REVEALSINK {
 public:
  REVEALFILESINK(std::FILE* pFile, const REVEALSETTINGS& settings) : pFile_(pFile) {
    out_.fRaw = settings.fRaw;
    out_.fSixteenths = settings.fRaw && settings.fRawSixteenths;
    out_.eView = settings.eView;
  }

  bool fnBegin(const REVEALPICTURE& picture, const REVEALRANGE& range,
               std::string* pstrError) override {
    REVEALOUT& o = out_;
    o.range = range;
    o.lWidth = picture.lWidth;
    const auto ulWidth = static_cast<std::uint32_t>(picture.lWidth);
    const auto ulHeight = static_cast<std::uint32_t>(picture.lHeight);
    bool fStarted = true;
    if (o.fRaw || o.eView == REVEAL_VIEW_DEPTH || o.eView == REVEAL_VIEW_RELIEF) {
      fStarted = fnStartGreyPng(pFile_, ulWidth, ulHeight, o.fRaw ? 16 : 8, &o.png, pstrError);
    } else if (o.eView == REVEAL_VIEW_ANAGLYPH) {
      fStarted = fnStartBandPng(pFile_, ulWidth, ulHeight, 3, 1, &o.band, pstrError);
      o.vbRow.assign(3 * std::size_t{ulWidth}, 0);
    } else if (o.eView != REVEAL_VIEW_WIGGLE) {
      fStarted = ulWidth <= PICTURE_MAX_SIDE / 2 + 1 &&
                 fnStartGreyPng(pFile_, 2 * ulWidth, ulHeight, 8, &o.png, pstrError);
      if (!fStarted && pstrError->empty()) *pstrError = "too wide for a pair side by side";
    }
    if (!fStarted) return false;
    if (o.eView != REVEAL_VIEW_ANAGLYPH) o.vbRow.assign(o.png.uRowBytes, 0);
    o.vbRelief.assign(ulWidth, 0);
    if (o.eView != REVEAL_VIEW_DEPTH && !o.fRaw) {
      o.vulAbove.assign(ulWidth, 0);
      o.vulHere.assign(ulWidth, 0);
      o.vulIn.assign(ulWidth, 0);
    }
    o.vbLeft.assign(ulWidth, 0);
    o.vbRight.assign(ulWidth, 0);
    return true;
  }

  void fnRow(std::int32_t /*lRow*/, const std::uint16_t* ausD) override {
    fnPutDistanceRow(&out_, ausD);
  }

  // --raw-subpixel and every view show the distances between whole pixels.
  bool fnWantsSixteenths() const override { return out_.fSixteenths || !out_.fRaw; }
  void fnRowSixteenths(std::int32_t /*lRow*/, const std::uint16_t* ausD16) override {
    out_.vusD16.assign(ausD16, ausD16 + out_.lWidth);
    out_.fHaveD16 = true;
  }

  bool fnEnd(std::string* pstrError) override {
    fnEndView(&out_, pFile_);
    if (out_.fFailed) {
      *pstrError = out_.strError;
      return false;
    }
    if (std::ferror(pFile_)) {
      *pstrError = fnCannotWrite();
      return false;
    }
    return true;
  }

 private:
  std::FILE* pFile_;
  REVEALOUT out_;
};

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
  std::string strError;
  FILEPTR pCopy;
  std::FILE* pFile = fnRewindable(pIn, &pCopy, &strError);
  if (pFile == nullptr) return fnDmResult(DM_BAD_INPUT, strError);
  STEREOSOURCE source(pFile, settings.ulMaxSide);
  REVEALFILESINK sink(pOut, settings);
  REVEALREQUEST request;
  request.fCrossEyed = settings.fCrossEyed;
  request.usMinD = settings.usMinD;
  request.usMaxD = settings.usMaxD;
  request.iThreads = settings.iThreads;
  if (settings.pstrVerbose != nullptr) {
    request.fnSay = [&](const std::string& strKey, const std::string& strValue) {
      *settings.pstrVerbose += strKey + ": " + strValue + "\n";
    };
  }
  const REVEALOUTCOME outcome = fnRevealPicture(&source, &sink, request);
  if (outcome.eFault == REVEAL_FAULT_INPUT) return fnDmResult(DM_BAD_INPUT, outcome.strError);
  if (outcome.eFault == REVEAL_FAULT_OUTPUT) return fnDmResult(DM_BAD_OUTPUT, outcome.strError);
  DMRESULT result;
  result.strWarning = outcome.strWarning;
  return result;
}
