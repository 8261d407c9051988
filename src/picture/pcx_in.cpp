#include "picture/pcx_in.h"

#include "pcx/codec.h"
#include "picture/stream.h"

bool fnOpenPcx(std::FILE* pFile, PCXIN* pIn, std::string* pstrError) {
  if (fnPeekByte(pFile, pstrError) == EOF) return false;
  if (!fnReadHeader(pFile, &pIn->fh)) {
    *pstrError = std::ferror(pFile) ? "read error" : "not a PCX file: shorter than its header";
    return false;
  }
  const PCXHEADER& fh = pIn->fh;
  switch (fnCheckHeader(fh)) {
    case PCX_CHECK_NOT_PCX:
      *pstrError = "not a PCX file (its first byte is not 10)";
      return false;
    case PCX_CHECK_TOO_DEEP:
      *pstrError = "more than 8 bits per pixel over all planes, which depthdot cannot read";
      return false;
    case PCX_CHECK_INVALID:
      *pstrError = "invalid PCX header (planes, bits per pixel, window or bytes per line)";
      return false;
    case PCX_CHECK_OK:
      break;
  }
  // Measured modulo 65536 as depthdot does, so every stereogram it writes
  // reads here too; the header check has refused negative sizes.
  const std::int32_t lWidth = fnWindowSize(fh.sXul, fh.sXlr);
  pIn->lHeight = fnWindowSize(fh.sYul, fh.sYlr);
  if (lWidth == 0 || pIn->lHeight == 0) {
    *pstrError = "the image has no pixels, and a PNG needs at least one";
    return false;
  }
  pIn->sWidth = static_cast<std::int16_t>(lWidth);
  pIn->sBits = static_cast<std::int16_t>(fh.bNPlanes * fh.bBits2Pixel);
  const std::size_t uLineBytes = static_cast<std::size_t>(fh.bNPlanes) * fh.sBytesPerLine;
  pIn->abLine.assign(uLineBytes + PCX_LINE_SPARE, 0);
  if (fh.bNPlanes > 1) pIn->abScratch.assign(uLineBytes + PCX_LINE_SPARE, 0);
  return true;
}

bool fnReadColourLine(std::FILE* pFile, PCXIN* pIn, std::string* pstrError) {
  const PCXHEADER& fh = pIn->fh;
  // The merge uses a scratch line of this reader's own, taken with the line
  // buffer: no allocation can fail here, and no message of the decoder's
  // can reach an output on standard output.
  const std::int32_t lLineBytes = std::int32_t{fh.bNPlanes} * fh.sBytesPerLine;
  if (!fnDecodeLine(pFile, pIn->abLine.data(), lLineBytes)) {
    *pstrError = std::ferror(pFile) ? "read error" : "the file ends inside the image (truncated)";
    return false;
  }
  if (fh.bNPlanes > 1) {
    fnMergePlanes(pIn->abLine.data(), pIn->abScratch.data(), fh.sBytesPerLine, fh.bNPlanes,
                  fh.bBits2Pixel, pIn->sWidth);
  }
  return true;
}
