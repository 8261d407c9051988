#include "picture/png_in.h"

#include <spng.h>

#include <new>
#include <vector>

#include "picture/png_ctx.h"

namespace {

// Largest ancillary chunk kept and all of them together: text and profiles
// are never needed, so these stay small and a hostile file cannot make them
// grow.
constexpr std::size_t PNG_CHUNK_LIMIT = std::size_t{1} << 24;
constexpr std::size_t PNG_CACHE_LIMIT = std::size_t{1} << 26;

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// A libspng error as one line of text.
bool fnPngFail(int iErr, std::string* pstrError, std::uint32_t ulMaxSide) {
  switch (iErr) {
    case SPNG_IO_EOF:
      return fnFail(pstrError, "the PNG file ends early (truncated)");
    case SPNG_IO_ERROR:
      return fnFail(pstrError, "read error");
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
      return fnFail(pstrError, fnSideLimit(ulMaxSide));
    default:
      return fnFail(pstrError, std::string("bad PNG: ") + spng_strerror(iErr));
  }
}

class PNGSOURCE : public ROWSOURCE {
 public:
  PNGSOURCE(PNGCTX pCtx, std::size_t uRowBytes, std::uint32_t ulHeight, std::uint32_t ulMaxSide)
      : pCtx_(std::move(pCtx)), uRowBytes_(uRowBytes), ulHeight_(ulHeight), ulMaxSide_(ulMaxSide) {}

  // Starts the decoding: an interlaced picture whole, else row by row.
  bool fnStart(bool fInterlaced, std::size_t uImageBytes, std::string* pstrError) {
    int iErr = 0;
    try {
      if (fInterlaced) {
        // The passes of an interlaced image cover the whole image before
        // the first row is complete: it is decoded whole.
        abWhole_.resize(uImageBytes);
        iErr = spng_decode_image(pCtx_.get(), abWhole_.data(), uImageBytes, SPNG_FMT_RAW, 0);
      } else {
        abRow_.resize(uRowBytes_);
        iErr = spng_decode_image(pCtx_.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
      }
    } catch (const std::bad_alloc&) {
      return fnFail(pstrError, "not enough memory for an interlaced image this large");
    }
    if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide_);
    return true;
  }

  const unsigned char* fnNextRow(unsigned char* pbInto, std::string* pstrError) override {
    const std::uint32_t ulRow = ulRow_++;
    if (!abWhole_.empty()) return abWhole_.data() + std::size_t{ulRow} * uRowBytes_;
    unsigned char* pbRow = pbInto != nullptr ? pbInto : abRow_.data();
    const int iErr = spng_decode_row(pCtx_.get(), pbRow, uRowBytes_);
    const bool fLast = ulRow + 1 == ulHeight_;
    if (iErr == SPNG_EOI && fLast) {
      // The chunks after the image, up to the end marker, are read too: a
      // file cut short after its image data is refused like any other.
      const int iTail = spng_decode_chunks(pCtx_.get());
      if (iTail != 0) {
        fnPngFail(iTail, pstrError, ulMaxSide_);
        return nullptr;
      }
    } else if (iErr != 0) {
      fnPngFail(iErr == SPNG_EOI ? SPNG_IO_EOF : iErr, pstrError, ulMaxSide_);
      return nullptr;
    }
    return pbRow;
  }

 private:
  PNGCTX pCtx_;
  std::size_t uRowBytes_;
  std::uint32_t ulHeight_;
  std::uint32_t ulMaxSide_;
  std::uint32_t ulRow_ = 0;             // rows handed out
  std::vector<unsigned char> abRow_;    // one stored row
  std::vector<unsigned char> abWhole_;  // an interlaced picture, decoded whole
};

// The layout of the colour type; a palette's colours into *pImage.
bool fnReadLayout(spng_ctx* pCtx, const spng_ihdr& ihdr, IMAGEIN* pImage, std::string* pstrError,
                  std::uint32_t ulMaxSide) {
  pImage->iBitDepth = ihdr.bit_depth;
  pImage->ulMaxval = (1u << ihdr.bit_depth) - 1;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      pImage->iChannels = 1;
      return true;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      pImage->iChannels = 3;
      return true;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      pImage->iChannels = 2;
      return true;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      pImage->iChannels = 4;
      return true;
    default:
      break;
  }
  // Indexed colour: the depth is the brightness of each pixel's colour.
  pImage->iChannels = 1;
  pImage->fPalette = true;
  pImage->ulMaxval = 255;
  spng_plte plte{};
  const int iErr = spng_get_plte(pCtx, &plte);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);
  pImage->ulPaletteSize = plte.n_entries;
  for (std::uint32_t ul = 0; ul < plte.n_entries && ul < 256; ++ul) {
    const spng_plte_entry& entry = plte.entries[ul];
    pImage->ausPaletteLuma[ul] = fnLuma(entry.red, entry.green, entry.blue);
    pImage->aulPaletteRgb[ul] =
        (std::uint32_t{entry.red} << 16) | (std::uint32_t{entry.green} << 8) | entry.blue;
  }
  return true;
}

}  // namespace

bool fnOpenPngImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError) {
  PNGCTX pCtx(spng_ctx_new(0));
  if (pCtx == nullptr) return fnFail(pstrError, "out of memory");
  const std::uint32_t ulMaxSide = limits.ulMaxSide;
  // The limits come first, so that a file claiming a huge size is refused
  // before anything is allocated for it.
  int iErr = spng_set_image_limits(pCtx.get(), ulMaxSide, ulMaxSide);
  if (iErr == 0) iErr = spng_set_chunk_limits(pCtx.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
  if (iErr == 0) iErr = spng_set_png_file(pCtx.get(), pFile);
  spng_ihdr ihdr{};
  if (iErr == 0) iErr = spng_get_ihdr(pCtx.get(), &ihdr);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);

  pImage->szFormat = "PNG";
  pImage->ulWidth = ihdr.width;
  pImage->ulHeight = ihdr.height;
  if (!fnReadLayout(pCtx.get(), ihdr, pImage, pstrError, ulMaxSide)) return false;
  std::size_t uImageBytes = 0;
  iErr = spng_decoded_image_size(pCtx.get(), SPNG_FMT_RAW, &uImageBytes);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);
  pImage->uRowBytes = uImageBytes / ihdr.height;
  const bool fInterlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  pImage->fDecodesInto = !fInterlaced;

  auto pSource =
      std::make_unique<PNGSOURCE>(std::move(pCtx), pImage->uRowBytes, ihdr.height, ulMaxSide);
  if (!pSource->fnStart(fInterlaced, uImageBytes, pstrError)) return false;
  pImage->pSource = std::move(pSource);
  return true;
}
