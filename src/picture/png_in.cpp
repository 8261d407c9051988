#include "picture/png_in.h"

#include <spng.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "picture/png_ctx.h"

namespace {

// Largest ancillary chunk kept and all of them together. Only the chunks
// read need room (tRNS): the rest never reaches the decoder.
constexpr std::size_t PNG_CHUNK_LIMIT = std::size_t{1} << 24;
constexpr std::size_t PNG_CACHE_LIMIT = std::size_t{1} << 26;
// Most bytes of chunks not needed (text, profiles, private data) passed
// over in one file: a pipe of endless comments ends.
constexpr std::uint64_t PNG_SKIP_LIMIT = std::uint64_t{1} << 30;
// Most bytes that one byte of deflate data can give (258 bytes from two
// bits): a file cannot hold an image larger than this many times itself.
constexpr std::uint64_t PNG_MAX_INFLATE = 1032;

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

std::uint32_t fnBig32(const unsigned char* pb) {
  return (std::uint32_t{pb[0]} << 24) | (std::uint32_t{pb[1]} << 16) | (std::uint32_t{pb[2]} << 8) |
         pb[3];
}

// The file as libspng reads it, without the ancillary chunks that are not
// needed: they cost nothing but the reading, whatever their size, as
// netpbm passes over them too. tRNS stays; critical chunks all pass.
struct PNGFILTER {
  std::FILE* pFile = nullptr;
  std::uint64_t ullPassLeft = 8;  // bytes to hand on before the next chunk: the signature first
  unsigned char abHead[8] = {};   // the length and type of the chunk being handed on
  std::size_t uHeadLeft = 0;      // bytes of abHead still to hand on
  bool fEnded = false;            // IEND was handed on: the rest is libspng's
  std::uint64_t ullSkipped = 0;
  bool fSkipLimit = false;  // too much was passed over

  // Reads exactly uLen bytes, or 0 for the end of the file, or -1.
  int fnRead(void* pDest, std::size_t uLen) {
    if (std::fread(pDest, 1, uLen, pFile) == uLen) return 1;
    return std::ferror(pFile) ? -1 : 0;
  }

  // Passes over uBytes of the file.
  int fnSkip(std::uint64_t ullBytes) {
    unsigned char abBlock[4096];
    while (ullBytes > 0) {
      const std::size_t uStep = ullBytes < sizeof abBlock ? ullBytes : sizeof abBlock;
      const int iGot = fnRead(abBlock, uStep);
      if (iGot <= 0) return iGot;
      ullBytes -= uStep;
    }
    return 1;
  }

  // Reads chunk headers until one that is handed on.
  int fnNextChunk() {
    for (;;) {
      const int iGot = fnRead(abHead, sizeof abHead);
      if (iGot <= 0) return iGot;
      const std::uint32_t ulLength = fnBig32(abHead);
      const unsigned char* pbType = abHead + 4;
      const bool fAncillary = (pbType[0] & 0x20) != 0;
      const bool fKept = std::memcmp(pbType, "tRNS", 4) == 0;
      if (!fAncillary || fKept || ulLength > 0x7FFFFFFFu) {
        fEnded = std::memcmp(pbType, "IEND", 4) == 0;
        uHeadLeft = sizeof abHead;
        ullPassLeft = std::uint64_t{ulLength} + 4;
        return 1;
      }
      ullSkipped += std::uint64_t{ulLength} + 12;
      if (ullSkipped > PNG_SKIP_LIMIT) {
        fSkipLimit = true;
        return -1;
      }
      const int iSkipped = fnSkip(std::uint64_t{ulLength} + 4);
      if (iSkipped <= 0) return iSkipped;
    }
  }

  int fnFill(unsigned char* pbDest, std::size_t uLen) {
    while (uLen > 0) {
      if (uHeadLeft > 0) {
        const std::size_t uStep = uLen < uHeadLeft ? uLen : uHeadLeft;
        std::memcpy(pbDest, abHead + sizeof abHead - uHeadLeft, uStep);
        uHeadLeft -= uStep;
        pbDest += uStep;
        uLen -= uStep;
        continue;
      }
      if (ullPassLeft == 0 && !fEnded) {
        const int iGot = fnNextChunk();
        if (iGot <= 0) return iGot;
        continue;
      }
      // After the end marker's own bytes, what libspng asks for is its own.
      const bool fRaw = ullPassLeft == 0;
      const std::size_t uStep = fRaw || uLen < ullPassLeft ? uLen : ullPassLeft;
      const int iGot = fnRead(pbDest, uStep);
      if (iGot <= 0) return iGot;
      if (!fRaw) ullPassLeft -= uStep;
      pbDest += uStep;
      uLen -= uStep;
    }
    return 1;
  }
};

// True when the end marker is there whole: libspng does not read its
// checksum, and a file cut inside it is cut all the same.
bool fnEndIsWhole(PNGFILTER* pFilter) {
  return pFilter->fEnded && pFilter->uHeadLeft == 0 && pFilter->fnSkip(pFilter->ullPassLeft) > 0;
}

int fnFilterRead(spng_ctx*, void* pUser, void* pDest, std::size_t uLen) {
  const int iGot = static_cast<PNGFILTER*>(pUser)->fnFill(static_cast<unsigned char*>(pDest), uLen);
  return iGot > 0 ? 0 : iGot == 0 ? SPNG_IO_EOF : SPNG_IO_ERROR;
}

// A libspng error as one line of text.
bool fnPngFail(int iErr, std::string* pstrError, std::uint32_t ulMaxSide,
               const PNGFILTER* pFilter = nullptr) {
  switch (iErr) {
    case SPNG_IO_EOF:
      return fnFail(pstrError, "the PNG file ends early (truncated)");
    case SPNG_IO_ERROR:
      if (pFilter != nullptr && pFilter->fSkipLimit) {
        return fnFail(pstrError, "bad PNG: more than " + std::to_string(PNG_SKIP_LIMIT >> 20) +
                                     " MB of chunks that are not needed");
      }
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
  PNGSOURCE(PNGCTX pCtx, std::unique_ptr<PNGFILTER> pFilter, std::size_t uRowBytes,
            std::uint32_t ulHeight, std::uint32_t ulMaxSide)
      : pFilter_(std::move(pFilter)),
        pCtx_(std::move(pCtx)),
        uRowBytes_(uRowBytes),
        ulHeight_(ulHeight),
        ulMaxSide_(ulMaxSide) {}

  // Starts the decoding row by row; an interlaced picture is decoded whole
  // here, since its passes cover the whole picture before the first row is
  // complete.
  bool fnStart(bool fInterlaced, std::string* pstrError) {
    const int iErr =
        spng_decode_image(pCtx_.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
    if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide_, pFilter_.get());
    try {
      if (!fInterlaced) {
        abRow_.resize(uRowBytes_);
        return true;
      }
      return fnDecodePasses(pstrError);
    } catch (const std::bad_alloc&) {
      return fnFail(pstrError, "not enough memory for an interlaced image this large");
    }
  }

  const unsigned char* fnNextRow(unsigned char* pbInto, std::string* pstrError) override {
    const std::uint32_t ulRow = ulRow_++;
    if (!apbRows_.empty()) return apbRows_[ulRow].get();
    unsigned char* pbRow = pbInto != nullptr ? pbInto : abRow_.data();
    const int iErr = spng_decode_row(pCtx_.get(), pbRow, uRowBytes_);
    const bool fLast = ulRow + 1 == ulHeight_;
    if (iErr == SPNG_EOI && fLast) {
      if (!fnCheckTail(pstrError)) return nullptr;
    } else if (iErr != 0) {
      fnPngFail(iErr == SPNG_EOI ? SPNG_IO_EOF : iErr, pstrError, ulMaxSide_, pFilter_.get());
      return nullptr;
    }
    return pbRow;
  }

 private:
  // The chunks after the image, up to the end marker, are read too: a file
  // cut short after its image data is refused like any other.
  bool fnCheckTail(std::string* pstrError) {
    const int iTail = spng_decode_chunks(pCtx_.get());
    if (iTail != 0) return fnPngFail(iTail, pstrError, ulMaxSide_, pFilter_.get());
    return fnEndIsWhole(pFilter_.get()) || fnPngFail(SPNG_IO_EOF, pstrError, ulMaxSide_);
  }

  // The rows of all passes, each put in place in its own buffer, which is
  // made when a pass first reaches its row: the memory follows the data
  // that is really there, not the size the header claims.
  bool fnDecodePasses(std::string* pstrError) {
    apbRows_.resize(ulHeight_);
    for (;;) {
      spng_row_info info{};
      int iErr = spng_get_row_info(pCtx_.get(), &info);
      // A picture whose last pass is empty (one row tall) is done here.
      if (iErr == SPNG_EOI) break;
      if (iErr == 0 && info.row_num >= ulHeight_) iErr = SPNG_EINTERNAL;
      if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide_, pFilter_.get());
      std::unique_ptr<unsigned char[]>& pbRow = apbRows_[info.row_num];
      if (pbRow == nullptr) pbRow.reset(new unsigned char[uRowBytes_]());
      iErr = spng_decode_row(pCtx_.get(), pbRow.get(), uRowBytes_);
      if (iErr == SPNG_EOI) break;
      if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide_, pFilter_.get());
    }
    for (const auto& pbRow : apbRows_) {
      if (pbRow == nullptr) return fnPngFail(SPNG_IO_EOF, pstrError, ulMaxSide_);
    }
    return fnCheckTail(pstrError);
  }

  std::unique_ptr<PNGFILTER> pFilter_;  // read by libspng through pCtx_
  PNGCTX pCtx_;
  std::size_t uRowBytes_;
  std::uint32_t ulHeight_;
  std::uint32_t ulMaxSide_;
  std::uint32_t ulRow_ = 0;                                // rows handed out
  std::vector<unsigned char> abRow_;                       // one stored row
  std::vector<std::unique_ptr<unsigned char[]>> apbRows_;  // an interlaced picture's rows
};

// The bytes the file still holds from here, or 0 when that is not known
// (a pipe, a stream in memory).
std::uint64_t fnBytesLeft(std::FILE* pFile) {
  const int iFd = fileno(pFile);
  struct stat statFile {};
  if (iFd < 0 || fstat(iFd, &statFile) != 0 || !S_ISREG(statFile.st_mode)) return 0;
  const long lAt = std::ftell(pFile);
  if (lAt < 0 || lAt > statFile.st_size) return 0;
  return static_cast<std::uint64_t>(statFile.st_size - lAt);
}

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
  auto pFilter = std::make_unique<PNGFILTER>();
  pFilter->pFile = pFile;
  const std::uint64_t ullFileBytes = fnBytesLeft(pFile);
  const std::uint32_t ulMaxSide = limits.ulMaxSide;
  // The limits come first, so that a file claiming a huge size is refused
  // before anything is allocated for it.
  int iErr = spng_set_image_limits(pCtx.get(), ulMaxSide, ulMaxSide);
  if (iErr == 0) iErr = spng_set_chunk_limits(pCtx.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
  if (iErr == 0) iErr = spng_set_png_stream(pCtx.get(), fnFilterRead, pFilter.get());
  spng_ihdr ihdr{};
  if (iErr == 0) iErr = spng_get_ihdr(pCtx.get(), &ihdr);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide, pFilter.get());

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
  // A file of known size that cannot hold the image its header claims is
  // cut short: refused before any work.
  if (ullFileBytes > 0 && uImageBytes / PNG_MAX_INFLATE >= ullFileBytes) {
    return fnFail(pstrError,
                  "the PNG file ends early (truncated): " + std::to_string(ullFileBytes) +
                      " bytes cannot hold " + std::to_string(ihdr.width) + " x " +
                      std::to_string(ihdr.height) + " pixels");
  }
  if (fInterlaced && uImageBytes > limits.ullMaxBytes) {
    return fnFail(pstrError, "an interlaced PNG of " + std::to_string(ihdr.width) + " x " +
                                 std::to_string(ihdr.height) + " pixels needs " +
                                 std::to_string((uImageBytes >> 20) + 1) + " MB, more than the " +
                                 std::to_string(limits.ullMaxBytes >> 20) +
                                 " MB a whole picture may take");
  }

  auto pSource = std::make_unique<PNGSOURCE>(std::move(pCtx), std::move(pFilter), pImage->uRowBytes,
                                             ihdr.height, ulMaxSide);
  if (!pSource->fnStart(fInterlaced, pstrError)) return false;
  pImage->pSource = std::move(pSource);
  return true;
}
