// depthmap reveal: the repeat distances of a stereogram as a PNG. The
// picture is read twice, row by row: once for the range of distances it
// holds, once for the distances themselves.
#include "depthmap/reveal_conversion.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "depthmap/image_in.h"
#include "depthmap/pcx_in.h"
#include "depthmap/png_out.h"
#include "depthmap/stream.h"
#include "pcx/pixel.h"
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

// The range of distances the picture holds, from a first pass over it.
bool fnSurvey(std::FILE* pFile, std::uint32_t ulMaxSide, REVEALRANGE* pRange, std::int32_t* plWidth,
              std::int32_t* plHeight, std::string* pstrError) {
  STEREOIN in;
  if (!fnOpenStereo(pFile, &in, ulMaxSide, pstrError)) return false;
  REVEALSURVEYPTR pSurvey(fnSurveyOpen(in.lWidth, in.lHeight));
  if (pSurvey == nullptr) {
    *pstrError = "the picture is too large to reveal";
    return false;
  }
  std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(in.lWidth));
  for (std::int32_t lRow = 0; lRow < in.lHeight; ++lRow) {
    if (!fnReadStereoRow(pFile, &in, vulRow.data(), pstrError)) return false;
    fnSurveyRow(pSurvey.get(), vulRow.data());
  }
  *pRange = fnSurveyClose(pSurvey.release());
  *plWidth = in.lWidth;
  *plHeight = in.lHeight;
  return true;
}

// Where the finished rows of distances go: the PNG encoder, raw or as the
// view. The first failure is kept; later rows are dropped.
struct REVEALOUT {
  PNGOUT png;
  bool fRaw = false;
  REVEALRANGE range{};
  std::vector<unsigned char> vbRow;
  bool fFailed = false;
  std::string strError;
};

void fnPutDistanceRow(void* pContext, std::int32_t /*lRow*/, const std::uint16_t* ausD) {
  auto* pOut = static_cast<REVEALOUT*>(pContext);
  if (pOut->fFailed) return;
  const std::size_t uWidth = pOut->fRaw ? pOut->vbRow.size() / 2 : pOut->vbRow.size();
  if (pOut->fRaw) {
    // 16-bit samples in host order, as libspng's SPNG_FMT_PNG takes them (it
    // stores them most significant byte first).
    std::memcpy(pOut->vbRow.data(), ausD, 2 * uWidth);
  } else {
    fnRevealView(ausD, static_cast<std::int32_t>(uWidth), pOut->range, pOut->vbRow.data());
  }
  if (!fnWriteGreyRow(&pOut->png, pOut->vbRow.data(), &pOut->strError)) pOut->fFailed = true;
}

// The second pass: every row of the picture on pFile through the reveal,
// whose rows go to *pOut. False with *pstrError set when it cannot be read.
bool fnRevealRows(std::FILE* pFile, std::uint32_t ulMaxSide, std::int32_t lWidth,
                  std::int32_t lHeight, REVEALOUT* pOut, std::string* pstrError) {
  STEREOIN in;
  if (std::fseek(pFile, 0, SEEK_SET) != 0 || !fnOpenStereo(pFile, &in, ulMaxSide, pstrError)) {
    if (pstrError->empty()) *pstrError = "cannot read it again";
    return false;
  }
  const REVEALERPTR pReveal(fnRevealOpen(lWidth, lHeight, pOut->range, fnPutDistanceRow, pOut));
  if (pReveal == nullptr) {
    *pstrError = "the picture is too large to reveal";
    return false;
  }
  std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(lWidth));
  for (std::int32_t lRow = 0; lRow < lHeight; ++lRow) {
    if (!fnReadStereoRow(pFile, &in, vulRow.data(), pstrError)) return false;
    fnRevealRow(pReveal.get(), vulRow.data());
  }
  return true;
}

}  // namespace

DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw, std::uint32_t ulMaxSide) {
  std::string strError;
  FILEPTR pCopy;
  std::FILE* pFile = fnRewindable(pIn, &pCopy, &strError);
  if (pFile == nullptr) return fnDmResult(DM_BAD_INPUT, strError);

  REVEALRANGE range{};
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  if (!fnSurvey(pFile, ulMaxSide, &range, &lWidth, &lHeight, &strError)) {
    return fnDmResult(DM_BAD_INPUT, strError);
  }
  if (range.usMinD != 0 && fnRevealBytes(lWidth, range) > REVEAL_MAX_BYTES) {
    return fnDmResult(DM_BAD_INPUT, "the picture is too wide to reveal in 1 GiB of memory");
  }

  REVEALOUT out;
  out.fRaw = fRaw;
  out.range = range;
  if (!fnStartGreyPng(pOut, static_cast<std::uint32_t>(lWidth), static_cast<std::uint32_t>(lHeight),
                      fRaw ? 16 : 8, &out.png, &strError)) {
    return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  out.vbRow.assign(out.png.uRowBytes, 0);

  DMRESULT result;
  if (range.usMinD == 0) {
    // Nothing repeats: every distance is 0, and the picture need not be read again.
    result.strWarning = "no repeat found: every distance is 0";
    std::vector<std::uint16_t> vusZero(static_cast<std::size_t>(lWidth), 0);
    for (std::int32_t lRow = 0; lRow < lHeight; ++lRow)
      fnPutDistanceRow(&out, lRow, vusZero.data());
  } else if (!fnRevealRows(pFile, ulMaxSide, lWidth, lHeight, &out, &strError)) {
    return fnDmResult(DM_BAD_INPUT, strError);
  }
  if (out.fFailed) return fnDmResult(DM_BAD_OUTPUT, out.strError);
  if (std::ferror(pOut)) return fnDmResult(DM_BAD_OUTPUT, fnCannotWrite());
  return result;
}
