// depthmap reveal: the repeat distances of a stereogram as a PNG. The
// picture is read twice, row by row: once for the range of distances it
// holds, once for the distances themselves.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "depthmap/conversions.h"
#include "depthmap/image_in.h"
#include "depthmap/pcx_in.h"
#include "depthmap/png_out.h"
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
  const int iFirst = std::fgetc(pFile);
  if (iFirst == EOF) {
    *pstrError = std::ferror(pFile) ? "read error" : "empty file";
    return false;
  }
  std::ungetc(iFirst, pFile);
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

void fnCloseStereo(STEREOIN* pIn) {
  if (!pIn->fPcx) fnCloseImage(&pIn->image);
}

// A stream that can be read twice: the input itself when it is a file that
// seeks, else a copy in an anonymous temporary file.
std::FILE* fnRewindable(std::FILE* pIn, bool* pfCopied, std::string* pstrError) {
  *pfCopied = false;
  if (std::fseek(pIn, 0, SEEK_SET) == 0) return pIn;
  std::FILE* pCopy = std::tmpfile();
  if (pCopy == nullptr) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> vchBlock(1 << 16);
  std::size_t uRead;
  while ((uRead = std::fread(vchBlock.data(), 1, vchBlock.size(), pIn)) > 0) {
    if (std::fwrite(vchBlock.data(), 1, uRead, pCopy) != uRead) break;
  }
  if (std::ferror(pIn) || std::ferror(pCopy) || std::fseek(pCopy, 0, SEEK_SET) != 0) {
    *pstrError = std::ferror(pIn) ? "read error" : "cannot keep a copy of the input";
    std::fclose(pCopy);
    return nullptr;
  }
  *pfCopied = true;
  return pCopy;
}

// The range of distances the picture holds, from a first pass over it.
bool fnSurvey(std::FILE* pFile, std::uint32_t ulMaxSide, REVEALRANGE* pRange, std::int32_t* plWidth,
              std::int32_t* plHeight, std::string* pstrError) {
  STEREOIN in;
  if (!fnOpenStereo(pFile, &in, ulMaxSide, pstrError)) {
    fnCloseStereo(&in);
    return false;
  }
  // Colour of up to 8 bits a sample comes packed as red, green and blue.
  REVEALOPTIONS options;
  if (!in.fPcx && in.image.iChannels >= 3 && !in.image.fPalette && in.image.iBitDepth <= 8) {
    options.ePixel = REVEAL_PIXEL_RGB;
  }
  REVEALSURVEY* pSurvey = fnSurveyOpen(in.lWidth, in.lHeight, options);
  if (pSurvey == nullptr) {
    fnCloseStereo(&in);
    *pstrError = "the picture is too large to reveal";
    return false;
  }
  std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(in.lWidth));
  bool fOk = true;
  for (std::int32_t lRow = 0; fOk && lRow < in.lHeight; ++lRow) {
    fOk = fnReadStereoRow(pFile, &in, vulRow.data(), pstrError);
    if (fOk) fnSurveyRow(pSurvey, vulRow.data());
  }
  *pRange = fnSurveyClose(pSurvey);
  fnCloseStereo(&in);
  *plWidth = in.lWidth;
  *plHeight = in.lHeight;
  return fOk;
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
    // 16-bit samples, most significant byte first as PNG stores them.
    for (std::size_t uX = 0; uX < uWidth; ++uX) {
      pOut->vbRow[2 * uX] = static_cast<unsigned char>(ausD[uX] >> 8);
      pOut->vbRow[2 * uX + 1] = static_cast<unsigned char>(ausD[uX] & 0xFF);
    }
  } else {
    fnRevealView(ausD, static_cast<std::int32_t>(uWidth), pOut->range, pOut->vbRow.data());
  }
  if (!fnWriteGreyRow(&pOut->png, pOut->vbRow.data(), &pOut->strError)) pOut->fFailed = true;
}

}  // namespace

DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw, std::uint32_t ulMaxSide) {
  std::string strError;
  bool fCopied = false;
  std::FILE* pFile = fnRewindable(pIn, &fCopied, &strError);
  if (pFile == nullptr) return DMRESULT{DM_BAD_INPUT, strError, ""};
  const auto fnEnd = [&](DMRESULT result) {
    if (fCopied) std::fclose(pFile);
    return result;
  };

  REVEALRANGE range{};
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  if (!fnSurvey(pFile, ulMaxSide, &range, &lWidth, &lHeight, &strError)) {
    return fnEnd(DMRESULT{DM_BAD_INPUT, strError, ""});
  }
  if (range.usMinD != 0 && fnRevealBytes(lWidth, range) > REVEAL_MAX_BYTES) {
    return fnEnd(
        DMRESULT{DM_BAD_INPUT, "the picture is too wide to reveal in 1 GiB of memory", ""});
  }

  REVEALOUT out;
  out.fRaw = fRaw;
  out.range = range;
  if (!fnStartGreyPng(pOut, static_cast<std::uint32_t>(lWidth), static_cast<std::uint32_t>(lHeight),
                      fRaw ? 16 : 8, &out.png, &strError)) {
    fnClosePng(&out.png);
    return fnEnd(DMRESULT{DM_BAD_OUTPUT, strError, ""});
  }
  out.vbRow.assign(out.png.uRowBytes, 0);

  DMRESULT result;
  if (range.usMinD == 0) {
    // Nothing repeats: every distance is 0, and the picture need not be read again.
    result.strWarning = "no repeat found: every distance is 0";
    std::vector<std::uint16_t> vusZero(static_cast<std::size_t>(lWidth), 0);
    for (std::int32_t lRow = 0; lRow < lHeight; ++lRow)
      fnPutDistanceRow(&out, lRow, vusZero.data());
  } else {
    STEREOIN in;
    if (std::fseek(pFile, 0, SEEK_SET) != 0 || !fnOpenStereo(pFile, &in, ulMaxSide, &strError)) {
      fnCloseStereo(&in);
      fnClosePng(&out.png);
      return fnEnd(
          DMRESULT{DM_BAD_INPUT, strError.empty() ? "cannot read it again" : strError, ""});
    }
    REVEALER* pReveal = fnRevealOpen(lWidth, lHeight, range, fnPutDistanceRow, &out);
    std::vector<std::uint32_t> vulRow(static_cast<std::size_t>(lWidth));
    bool fRead = pReveal != nullptr;
    for (std::int32_t lRow = 0; fRead && lRow < lHeight; ++lRow) {
      fRead = fnReadStereoRow(pFile, &in, vulRow.data(), &strError);
      if (fRead) fnRevealRow(pReveal, vulRow.data());
    }
    if (pReveal != nullptr) fnRevealClose(pReveal);
    fnCloseStereo(&in);
    if (!fRead) {
      fnClosePng(&out.png);
      return fnEnd(DMRESULT{
          DM_BAD_INPUT, pReveal == nullptr ? "the picture is too large to reveal" : strError, ""});
    }
  }
  fnClosePng(&out.png);
  if (out.fFailed) return fnEnd(DMRESULT{DM_BAD_OUTPUT, out.strError, ""});
  if (std::ferror(pOut)) {
    return fnEnd(DMRESULT{
        DM_BAD_OUTPUT,
        std::string("cannot write: ") + (errno != 0 ? std::strerror(errno) : "write error"), ""});
  }
  return fnEnd(result);
}
