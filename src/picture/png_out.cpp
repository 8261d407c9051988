#include "picture/png_out.h"

#include <spng.h>

#include "picture/stream.h"

namespace {

// zlib's levels for 1-bit pictures and for the others.
constexpr int PNG_DOTS_LEVEL = 4;
constexpr int PNG_MAP_LEVEL = 3;
// zlib's level for random greys, colours and patterns.
constexpr int PNG_FAST_LEVEL = 1;

bool fnEncodeFail(int iErr, std::string* pstrError) {
  if (iErr == SPNG_IO_ERROR) {
    *pstrError = fnCannotWrite();
  } else {
    *pstrError = std::string("PNG: ") + spng_strerror(iErr);
  }
  return false;
}

}  // namespace

bool fnStartGreyPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iBitDepth,
                    PNGOUT* pOut, std::string* pstrError) {
  pOut->pCtx.reset(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* pCtx = pOut->pCtx.get();
  if (pCtx == nullptr) {
    *pstrError = "out of memory";
    return false;
  }
  pOut->uRowBytes = (std::size_t{ulWidth} * static_cast<std::size_t>(iBitDepth) + 7) / 8;
  spng_ihdr ihdr{};
  ihdr.width = ulWidth;
  ihdr.height = ulHeight;
  ihdr.bit_depth = static_cast<std::uint8_t>(iBitDepth);
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  int iErr = spng_set_png_file(pCtx, pFile);
  if (iErr == 0) iErr = spng_set_ihdr(pCtx, &ihdr);
  // Chosen by measurement on stereograms and depth maps of 8000 x 6000. A
  // 1-bit stereogram repeats along its rows, at shifts that are rarely whole
  // bytes, and not from one row to the next: no filter (any filter makes it
  // larger), and zlib's level 4, the first of its lazy matching: as small as
  // level 6 to a thousandth, up to 2 % smaller than level 3 for 5 to 30 %
  // more of the encoding's time. The rows of a depth map or of revealed
  // distances mostly repeat the row above: the "up" filter alone and level
  // 3, a third of the time of the defaults (level 6, every filter tried on
  // every row).
  const bool fDots = iBitDepth == 1;
  if (iErr == 0) {
    iErr =
        spng_set_option(pCtx, SPNG_IMG_COMPRESSION_LEVEL, fDots ? PNG_DOTS_LEVEL : PNG_MAP_LEVEL);
  }
  if (iErr == 0) {
    iErr = spng_set_option(pCtx, SPNG_FILTER_CHOICE,
                           fDots ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_UP);
  }
  if (iErr == 0) {
    iErr = spng_encode_image(pCtx, nullptr, 0, SPNG_FMT_PNG,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  return iErr == 0 || fnEncodeFail(iErr, pstrError);
}

bool fnStartDotsPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                    PNGOUT* pOut, std::string* pstrError) {
  pOut->pCtx.reset(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* pCtx = pOut->pCtx.get();
  if (pCtx == nullptr) {
    *pstrError = "out of memory";
    return false;
  }
  pOut->uRowBytes = std::size_t{ulWidth} * static_cast<std::size_t>(iChannels);
  spng_ihdr ihdr{};
  ihdr.width = ulWidth;
  ihdr.height = ulHeight;
  ihdr.bit_depth = 8;
  ihdr.color_type = iChannels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_GRAYSCALE;
  int iErr = spng_set_png_file(pCtx, pFile);
  if (iErr == 0) iErr = spng_set_ihdr(pCtx, &ihdr);
  // Random greys and colours hardly compress: zlib's fastest level, no
  // filter (one tried on every row costs more than it saves).
  if (iErr == 0) iErr = spng_set_option(pCtx, SPNG_IMG_COMPRESSION_LEVEL, PNG_FAST_LEVEL);
  if (iErr == 0) iErr = spng_set_option(pCtx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  if (iErr == 0) {
    iErr = spng_encode_image(pCtx, nullptr, 0, SPNG_FMT_PNG,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  return iErr == 0 || fnEncodeFail(iErr, pstrError);
}

bool fnWriteGreyRow(PNGOUT* pOut, const unsigned char* pbRow, std::string* pstrError) {
  const int iErr = spng_encode_row(pOut->pCtx.get(), pbRow, pOut->uRowBytes);
  // The last row answers with the end of the image.
  return iErr == 0 || iErr == SPNG_EOI || fnEncodeFail(iErr, pstrError);
}
