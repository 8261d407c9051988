#include "depthmap/stereogram.h"

#include <algorithm>
#include <string>
#include <vector>

#include "depthmap/depthdot_limit.h"
#include "depthmap/levels.h"
#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "picture/image_in.h"
#include "picture/pcx_in.h"
#include "picture/pcx_out.h"
#include "picture/png_out.h"
#include "picture/stream.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "stereo/setup.h"
#include "stereo/synth.h"

namespace {

// Where the stereogram's lines go: depthdot's PCX or a 1-bit PNG.
struct STEREOOUT {
  std::FILE* pFile = nullptr;
  bool fPcx = false;
  PCXHEADER fhOut{};
  PNGOUT png;
};

bool fnStartOut(STEREOOUT* pOut, const STEREOGEOM& geom, std::string* pstrError) {
  if (pOut->fPcx) {
    fnWriteHeader(pOut->pFile, pOut->fhOut);
    return true;
  }
  return fnStartGreyPng(pOut->pFile, static_cast<std::uint32_t>(geom.sOutWidth),
                        static_cast<std::uint32_t>(geom.sOutHeight), 1, &pOut->png, pstrError);
}

// One line of the stereogram; its bits after the last pixel are 0.
bool fnPutLine(STEREOOUT* pOut, const unsigned char* abOutBuf, std::string* pstrError) {
  if (pOut->fPcx) {
    fnWriteScanLine(pOut->pFile, abOutBuf, pOut->fhOut.sBytesPerLine);
    if (!std::ferror(pOut->pFile)) return true;
    *pstrError = fnCannotWrite();
    return false;
  }
  return fnWriteGreyRow(&pOut->png, abOutBuf, pstrError);
}

// The depth map being read: a PCX by its colour numbers, or an image whose
// brightness becomes levels through a table.
struct DEPTHIN {
  bool fPcx = false;
  PCXIN pcx;
  IMAGEIN image;
  PCXHEADER fh{};                      // the header depthdot would read
  std::vector<std::uint8_t> vbLevel;   // the level of every brightness 0 to maxval
  std::vector<std::uint16_t> vusRow;   // one row of brightness
  std::vector<std::uint8_t> vbLevels;  // its levels
  std::vector<unsigned char> abLine;   // one line of depths, packed as the synthesis reads it
  std::int16_t sBits = 1;              // bits of one depth, planes merged
  bool afUsed[256] = {};               // the levels the map uses
  bool fManyUsed = false;              // a quarter of the levels or more are used
  int iLevels = 2;                     // levels of the map
  bool fTransparentNear = false;       // a transparent pixel stands nearest
  std::uint8_t bNearest = 0;           // the level that stands nearest
};

bool fnOpenDepth(std::FILE* pIn, DEPTHIN* pDepth, const STEREOGRAMOPTIONS& options,
                 std::uint32_t ulMaxSide, std::string* pstrError) {
  const int iFirst = fnPeekByte(pIn, pstrError);
  if (iFirst == EOF) return false;
  if (iFirst == PCX_FLAG) {
    pDepth->fPcx = true;
    if (!fnOpenPcx(pIn, &pDepth->pcx, pstrError)) return false;
    pDepth->fh = pDepth->pcx.fh;
    pDepth->sBits = pDepth->pcx.sBits;
    return true;
  }
  IMAGEIN& image = pDepth->image;
  if (!fnOpenLevels(pIn, options.levels, ulMaxSide, &image, &pDepth->vbLevel, pstrError)) {
    return false;
  }
  if (const char* szRefusal =
          fnDepthPcxRefusal(image.ulWidth, image.ulHeight, options.levels.iLevels)) {
    *pstrError = szRefusal;
    return false;
  }
  pDepth->fh = fnDepthPcxHeader(image.ulWidth, image.ulHeight, options.levels.iLevels);
  pDepth->sBits = static_cast<std::int16_t>(pDepth->fh.bNPlanes * pDepth->fh.bBits2Pixel);
  pDepth->vusRow.resize(image.ulWidth);
  pDepth->vbLevels.resize(image.ulWidth);
  pDepth->iLevels = options.levels.iLevels;
  pDepth->abLine.assign(
      static_cast<std::size_t>(pDepth->fh.bNPlanes) * pDepth->fh.sBytesPerLine + PCX_LINE_SPARE, 0);
  pDepth->bNearest = static_cast<std::uint8_t>(options.fReverse ? 0 : options.levels.iLevels - 1);
  return true;
}

// The next line of depths, packed as the synthesis reads it.
const unsigned char* fnNextDepthLine(std::FILE* pIn, DEPTHIN* pDepth, std::string* pstrError) {
  if (pDepth->fPcx) {
    if (!fnReadColourLine(pIn, &pDepth->pcx, pstrError)) return nullptr;
    return pDepth->pcx.abLine.data();
  }
  IMAGEIN& image = pDepth->image;
  std::uint8_t* pbLevels = pDepth->vbLevels.data();
  if (!fnReadLevelRow(&image, pDepth->vbLevel, pDepth->vusRow.data(), pbLevels, pstrError)) {
    return nullptr;
  }
  const std::uint32_t ulWidth = image.ulWidth;
  if (!pDepth->fManyUsed) {
    // The levels used are noted until a quarter of them are: then no
    // warning can come.
    bool* afUsed = pDepth->afUsed;
    for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) afUsed[pbLevels[ulX]] = true;
    pDepth->fManyUsed = std::count(afUsed, afUsed + 256, true) * 4 >= pDepth->iLevels;
  }
  unsigned char* pbLine = pDepth->abLine.data();
  fnPackPixels(pbLevels, ulWidth, pDepth->sBits, pbLine);
  if (fnRowHasAlpha(image) && !pDepth->fTransparentNear) {
    for (std::uint32_t ulX = 0; ulX < image.ulWidth; ++ulX) {
      if (fnAlphaOf(image, ulX) == 0 && pbLevels[ulX] == pDepth->bNearest) {
        pDepth->fTransparentNear = true;
        break;
      }
    }
  }
  return pbLine;
}

// What the user should know of a map that converted: it uses few of its
// levels, or its transparent pixels stand out nearest.
std::string fnDepthWarning(const DEPTHIN& depth, const STEREOGRAMOPTIONS& options) {
  if (depth.fPcx) return "";
  if (depth.fTransparentNear) {
    return "its transparent pixels stand nearest (give them the ground's grey, or use --invert)";
  }
  const int iUsed = static_cast<int>(std::count(depth.afUsed, depth.afUsed + 256, true));
  return fnLevelsUsedWarning(iUsed, options.levels);
}

// The map's window: its columns and rows.
std::uint32_t fnMapColumns(const DEPTHIN& depth) {
  return static_cast<std::uint32_t>(std::int32_t{depth.fh.sXlr} - depth.fh.sXul + 1);
}
std::uint32_t fnMapRows(const DEPTHIN& depth) {
  return static_cast<std::uint32_t>(std::int32_t{depth.fh.sYlr} - depth.fh.sYul + 1);
}

}  // namespace

DMRESULT fnImageToStereogram(std::FILE* pIn, std::FILE* pOut, const STEREOGRAMOPTIONS& options,
                             std::uint32_t ulMaxSide) {
  DEPTHIN depth;
  std::string strError;
  if (!fnOpenDepth(pIn, &depth, options, ulMaxSide, &strError)) {
    return fnDmResult(DM_BAD_INPUT, strError);
  }
  STEREOGEOM geom{};
  STEREOOUT out;
  out.pFile = pOut;
  out.fPcx = options.fPcx;
  if (const char* szRefusal = fnSetupGeometry(
          depth.fh, STEREOSETTINGS{options.sSepFactor, options.sDepthStep}, &geom, &out.fhOut)) {
    std::string strWhy =
        fnStereogramRefusal(fnMapColumns(depth), fnMapRows(depth), 1 << depth.sBits,
                            STEREOSETTINGS{options.sSepFactor, options.sDepthStep});
    if (strWhy.empty()) {
      // depthdot's own words, without their line end.
      strWhy = szRefusal;
      while (!strWhy.empty() && strWhy.back() == '\n') strWhy.pop_back();
    }
    return fnDmResult(DM_BAD_INPUT, strWhy);
  }

  // Both lines start cleared, so the bits after the last pixel stay 0.
  std::vector<unsigned char> vbOut(static_cast<std::size_t>(out.fhOut.sBytesPerLine) +
                                   PCX_LINE_SPARE);
  if (!fnStartOut(&out, geom, &strError)) return fnDmResult(DM_BAD_OUTPUT, strError);
  for (int iRow = 0; iRow < STEREO_BAND_ROWS; ++iRow) {
    fnDrawBandRow(vbOut.data(), geom, iRow);
    if (!fnPutLine(&out, vbOut.data(), &strError)) return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  // The dots of depthdot's run when its clock reads the seed.
  const std::uint64_t ullClock =
      options.fSeeded ? options.ullSeed : static_cast<std::uint64_t>(pfnTime(nullptr));
  fnSeedRandom(static_cast<std::uint16_t>(ullClock & 0xFFFF));
  for (std::int16_t sY = 0; sY < geom.sInHeight; ++sY) {
    const unsigned char* pbDepth = fnNextDepthLine(pIn, &depth, &strError);
    if (pbDepth == nullptr) return fnDmResult(DM_BAD_INPUT, strError);
    fnSynthLine(pbDepth, vbOut.data(), geom, options.fReverse ? TRUE : FALSE);
    if (!fnPutLine(&out, vbOut.data(), &strError)) return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  if (std::ferror(pOut)) return fnDmResult(DM_BAD_OUTPUT, fnCannotWrite());
  DMRESULT result;
  result.strWarning = fnDepthWarning(depth, options);
  const std::string strWide =
      fnWideStereogramWarning(fnMapColumns(depth), fnMapRows(depth), 1 << depth.sBits,
                              STEREOSETTINGS{options.sSepFactor, options.sDepthStep});
  if (!strWide.empty()) result.strWarning += (result.strWarning.empty() ? "" : "; ") + strWide;
  return result;
}
