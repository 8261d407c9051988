#include "picture/bmp_in.h"

#include <sys/types.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t BMP_FILE_HEADER = 14;
// The longest info header read (BITMAPV5HEADER); a longer one's tail is
// skipped.
constexpr std::size_t BMP_INFO_MAX = 124;
// A header longer than this is no BMP.
constexpr std::uint32_t BMP_INFO_CAP = 4096;

enum : std::uint32_t {
  BMP_RGB = 0,
  BMP_RLE8 = 1,
  BMP_RLE4 = 2,
  BMP_BITFIELDS = 3,
  BMP_JPEG = 4,
  BMP_PNG = 5,
  BMP_ALPHABITFIELDS = 6,
};

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

std::string fnEndsEarly(std::FILE* pFile) {
  return std::ferror(pFile) ? "read error" : "the BMP file ends early (truncated)";
}

inline std::uint32_t fnLe16(const unsigned char* pb) { return pb[0] | (std::uint32_t{pb[1]} << 8); }
inline std::uint32_t fnLe32(const unsigned char* pb) { return fnLe16(pb) | (fnLe16(pb + 2) << 16); }

// One colour of a pixel through its bit mask, scaled to 8 bits.
struct BMPMASK {
  std::uint32_t ulMask = 0;
  int iShift = 0;
  std::uint32_t ulMax = 0;  // the mask's value shifted down: its full scale

  explicit BMPMASK(std::uint32_t ulBits = 0) : ulMask(ulBits) {
    if (ulBits == 0) return;
    while (((ulBits >> iShift) & 1) == 0) ++iShift;
    ulMax = ulBits >> iShift;
  }
  unsigned char fnOf(std::uint32_t ulPixel) const {
    if (ulMax == 0) return 0;
    const std::uint64_t ullValue = (ulPixel & ulMask) >> iShift;
    return static_cast<unsigned char>((ullValue * 255 + ulMax / 2) / ulMax);
  }
};

// What the headers say.
struct BMPINFO {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  bool fTopDown = false;
  int iBits = 0;
  std::uint32_t ulCompression = BMP_RGB;
  BMPMASK amask[4];  // red, green, blue, alpha
  bool fAlpha = false;
  std::size_t uStride = 0;       // bytes of a stored row, padded to four
  std::uint32_t ulColours = 0;   // palette entries, 0 for the most the bits hold
  std::uint32_t uMaskBytes = 0;  // masks stored after a plain info header
};

// The stream and how far into the file it is.
struct BMPFILE {
  std::FILE* pFile = nullptr;
  off_t llBase = -1;  // where the file starts, when the stream seeks
  std::uint64_t ullPos = 0;

  bool fnRead(unsigned char* pb, std::size_t uBytes) {
    const std::size_t uRead = std::fread(pb, 1, uBytes, pFile);
    ullPos += uRead;
    return uRead == uBytes;
  }
  // To byte ullTo of the file: by seeking when the stream can, else by
  // reading forward.
  bool fnSeek(std::uint64_t ullTo) {
    if (llBase >= 0) {
      if (fseeko(pFile, llBase + static_cast<off_t>(ullTo), SEEK_SET) != 0) return false;
      ullPos = ullTo;
      return true;
    }
    if (ullTo < ullPos) return false;
    for (; ullPos < ullTo; ++ullPos) {
      if (getc_unlocked(pFile) == EOF) return false;
    }
    return true;
  }
};

// Reads the info header (after its 4-byte size) and the masks that follow
// it into *pInfo.
bool fnReadInfo(BMPFILE* pIn, std::uint32_t ulInfoBytes, BMPINFO* pInfo, std::string* pstrError) {
  unsigned char abInfo[BMP_INFO_MAX] = {};
  const std::size_t uKept = std::min<std::size_t>(ulInfoBytes, BMP_INFO_MAX) - 4;
  if (!pIn->fnRead(abInfo + 4, uKept)) return fnFail(pstrError, fnEndsEarly(pIn->pFile));
  std::int64_t llWidth = 0;
  std::int64_t llHeight = 0;
  if (ulInfoBytes == 12) {
    // OS/2 1.x: 16-bit sizes, always bottom-up.
    llWidth = fnLe16(abInfo + 4);
    llHeight = fnLe16(abInfo + 6);
    pInfo->iBits = static_cast<int>(fnLe16(abInfo + 10));
  } else {
    llWidth = static_cast<std::int32_t>(fnLe32(abInfo + 4));
    llHeight = static_cast<std::int32_t>(fnLe32(abInfo + 8));
    pInfo->iBits = static_cast<int>(fnLe16(abInfo + 14));
    pInfo->ulCompression = fnLe32(abInfo + 16);
    pInfo->ulColours = fnLe32(abInfo + 32);
  }
  if (llHeight < 0) {
    pInfo->fTopDown = true;
    llHeight = -llHeight;
  }
  if (llWidth <= 0 || llHeight == 0) return fnFail(pstrError, "bad BMP header: no pixels");
  pInfo->ulWidth = static_cast<std::uint32_t>(llWidth);
  pInfo->ulHeight = static_cast<std::uint32_t>(llHeight);

  const std::uint32_t ulCompression = pInfo->ulCompression;
  const int iBits = pInfo->iBits;
  if (ulCompression == BMP_JPEG || ulCompression == BMP_PNG) {
    return fnFail(pstrError, "a BMP holding a JPEG or PNG is not read (save it as that)");
  }
  const bool fMasks = ulCompression == BMP_BITFIELDS || ulCompression == BMP_ALPHABITFIELDS;
  const bool fValid =
      (ulCompression == BMP_RGB && (iBits == 1 || iBits == 2 || iBits == 4 || iBits == 8 ||
                                    iBits == 16 || iBits == 24 || iBits == 32)) ||
      (ulCompression == BMP_RLE8 && iBits == 8) || (ulCompression == BMP_RLE4 && iBits == 4) ||
      (fMasks && (iBits == 16 || iBits == 32));
  if (!fValid) {
    return fnFail(pstrError, "bad BMP header: " + std::to_string(iBits) +
                                 " bits with compression " + std::to_string(ulCompression));
  }
  if (ulInfoBytes > BMP_INFO_MAX && !pIn->fnSeek(BMP_FILE_HEADER + ulInfoBytes)) {
    return fnFail(pstrError, fnEndsEarly(pIn->pFile));
  }
  if (fMasks) {
    // Version 2 headers and later hold the masks; a plain info header is
    // followed by them.
    std::uint32_t ulMasks = ulCompression == BMP_ALPHABITFIELDS ? 4 : 3;
    const unsigned char* pbMasks = abInfo + 40;
    unsigned char abAfter[16] = {};
    if (ulInfoBytes < 52) {
      if (!pIn->fnRead(abAfter, 4 * ulMasks)) return fnFail(pstrError, fnEndsEarly(pIn->pFile));
      pbMasks = abAfter;
      pInfo->uMaskBytes = 4 * ulMasks;
    } else if (ulInfoBytes >= 56) {
      ulMasks = 4;
    }
    for (std::uint32_t ul = 0; ul < ulMasks; ++ul)
      pInfo->amask[ul] = BMPMASK(fnLe32(pbMasks + 4 * ul));
    pInfo->fAlpha = ulMasks == 4 && pInfo->amask[3].ulMask != 0;
    if (pInfo->amask[0].ulMask == 0 && pInfo->amask[1].ulMask == 0 && pInfo->amask[2].ulMask == 0) {
      return fnFail(pstrError, "bad BMP header: its colour masks are empty");
    }
  } else if (iBits == 16) {
    pInfo->amask[0] = BMPMASK(0x7C00);
    pInfo->amask[1] = BMPMASK(0x03E0);
    pInfo->amask[2] = BMPMASK(0x001F);
  } else if (iBits == 32) {
    pInfo->amask[0] = BMPMASK(0xFF0000);
    pInfo->amask[1] = BMPMASK(0x00FF00);
    pInfo->amask[2] = BMPMASK(0x0000FF);
  }
  pInfo->uStride = (std::size_t{pInfo->ulWidth} * static_cast<std::size_t>(iBits) + 31) / 32 * 4;
  return true;
}

// Reads the palette of a picture of up to 8 bits into *pImage: ulColours
// entries of 3 (OS/2 1.x) or 4 bytes, every index beyond them black.
bool fnReadPalette(BMPFILE* pIn, std::uint32_t ulColours, std::size_t uEntryBytes, IMAGEIN* pImage,
                   std::string* pstrError) {
  const std::uint32_t ulKept = std::min<std::uint32_t>(ulColours, pImage->ulPaletteSize);
  unsigned char abEntry[4];
  for (std::uint32_t ul = 0; ul < ulKept; ++ul) {
    if (!pIn->fnRead(abEntry, uEntryBytes)) return fnFail(pstrError, fnEndsEarly(pIn->pFile));
    // Stored blue, green, red.
    pImage->ausPaletteLuma[ul] = fnLuma(abEntry[2], abEntry[1], abEntry[0]);
    pImage->aulPaletteRgb[ul] =
        (std::uint32_t{abEntry[2]} << 16) | (std::uint32_t{abEntry[1]} << 8) | abEntry[0];
  }
  return true;
}

class BMPSOURCE : public ROWSOURCE {
 public:
  BMPSOURCE(const BMPFILE& in, const BMPINFO& info, std::uint64_t ullDataAt, const IMAGEIN& image,
            const PICTURELIMITS& limits)
      : in_(in),
        info_(info),
        ullDataAt_(ullDataAt),
        uRowBytes_(image.uRowBytes),
        ullMaxBytes_(limits.ullMaxBytes) {}

  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    const std::uint32_t ulRow = ulRow_++;
    if (info_.ulCompression == BMP_RLE8 || info_.ulCompression == BMP_RLE4) {
      if (!fRleDone_ && !fnDecodeRle(pstrError)) return nullptr;
      const std::uint32_t ulStored = info_.fTopDown ? ulRow : info_.ulHeight - 1 - ulRow;
      if (vvbRows_[ulStored].empty()) {
        abRow_.assign(uRowBytes_, 0);
        return abRow_.data();
      }
      return vvbRows_[ulStored].data();
    }
    const unsigned char* pbStored = fnStoredRow(ulRow, pstrError);
    if (pbStored == nullptr) return nullptr;
    return fnConvert(pbStored);
  }

 private:
  // The stored bytes of picture row ulRow.
  const unsigned char* fnStoredRow(std::uint32_t ulRow, std::string* pstrError) {
    const std::size_t uStride = info_.uStride;
    const std::size_t uPixelBytes =
        (std::size_t{info_.ulWidth} * static_cast<std::size_t>(info_.iBits) + 7) / 8;
    if (info_.fTopDown) {
      // Stored in order; the last row's padding may be missing.
      abRaw_.resize(uStride);
      const std::size_t uRead = std::fread(abRaw_.data(), 1, uStride, in_.pFile);
      if (uRead == uStride || (uRead >= uPixelBytes && ulRow + 1 == info_.ulHeight)) {
        return abRaw_.data();
      }
      fnFail(pstrError, fnEndsEarly(in_.pFile));
      return nullptr;
    }
    const std::uint64_t ullStored = info_.ulHeight - 1 - ulRow;
    if (in_.llBase >= 0) {
      // Each row read where it lies.
      abRaw_.resize(uStride);
      if (!in_.fnSeek(ullDataAt_ + ullStored * uStride) ||
          std::fread(abRaw_.data(), 1, uPixelBytes, in_.pFile) != uPixelBytes) {
        fnFail(pstrError, fnEndsEarly(in_.pFile));
        return nullptr;
      }
      return abRaw_.data();
    }
    if (abWhole_.empty() && !fnReadWhole(pstrError)) return nullptr;
    return abWhole_.data() + ullStored * uStride;
  }

  // A bottom-up picture from a pipe: all its rows as they come, the buffer
  // growing with what arrives.
  bool fnReadWhole(std::string* pstrError) {
    const std::uint64_t ullBytes = std::uint64_t{info_.ulHeight} * info_.uStride;
    if (ullBytes > ullMaxBytes_) {
      return fnFail(pstrError, "a bottom-up BMP this large is read from a file, not from a pipe");
    }
    const std::size_t uBytes = static_cast<std::size_t>(ullBytes);
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    std::size_t uHave = 0;
    while (uHave < uBytes) {
      const std::size_t uNext = std::min(uBytes - uHave, CHUNK);
      abWhole_.resize(uHave + uNext);
      const std::size_t uRead = std::fread(abWhole_.data() + uHave, 1, uNext, in_.pFile);
      uHave += uRead;
      if (uRead != uNext) break;
    }
    // The last stored row (the top one) may lack its padding.
    const std::size_t uPixelBytes =
        (std::size_t{info_.ulWidth} * static_cast<std::size_t>(info_.iBits) + 7) / 8;
    if (uHave < uBytes - info_.uStride + uPixelBytes)
      return fnFail(pstrError, fnEndsEarly(in_.pFile));
    abWhole_.resize(uBytes);
    return true;
  }

  // A stored row as the layout handed out: palette rows as they are, the
  // others as RGB or RGBA.
  const unsigned char* fnConvert(const unsigned char* pbStored) {
    const int iBits = info_.iBits;
    if (iBits <= 8) return pbStored;
    abRow_.resize(uRowBytes_);
    unsigned char* pbOut = abRow_.data();
    const std::uint32_t ulWidth = info_.ulWidth;
    if (iBits == 24) {
      for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX, pbStored += 3, pbOut += 3) {
        pbOut[0] = pbStored[2];
        pbOut[1] = pbStored[1];
        pbOut[2] = pbStored[0];
      }
      return abRow_.data();
    }
    const int iChannels = info_.fAlpha ? 4 : 3;
    for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
      const std::uint32_t ulPixel = iBits == 16 ? fnLe16(pbStored + 2 * std::size_t{ulX})
                                                : fnLe32(pbStored + 4 * std::size_t{ulX});
      for (int i = 0; i < iChannels; ++i) *pbOut++ = info_.amask[i].fnOf(ulPixel);
    }
    return abRow_.data();
  }

  // Stored row ulStored, index 0 until written; false past the memory cap.
  unsigned char* fnRleRow(std::uint32_t ulStored, std::string* pstrError) {
    std::vector<unsigned char>& vbRow = vvbRows_[ulStored];
    if (vbRow.empty()) {
      ullTaken_ += uRowBytes_;
      if (ullTaken_ > ullMaxBytes_) {
        fnFail(pstrError, "the RLE picture's rows would take more than " +
                              std::to_string(ullMaxBytes_) + " bytes");
        return nullptr;
      }
      vbRow.assign(uRowBytes_, 0);
    }
    return vbRow.data();
  }

  // Decodes the whole RLE stream into the rows it touches. Runs past a
  // row's end are cut; a stream that ends before its rows or its
  // end-of-picture code is refused.
  bool fnDecodeRle(std::string* pstrError) {
    fRleDone_ = true;
    const std::uint32_t ulWidth = info_.ulWidth;
    const std::uint32_t ulHeight = info_.ulHeight;
    const bool fFour = info_.ulCompression == BMP_RLE4;
    vvbRows_.resize(ulHeight);
    std::FILE* pFile = in_.pFile;
    std::uint32_t ulX = 0;
    std::uint32_t ulY = 0;
    std::vector<unsigned char> vbLiteral(256);
    while (ulY < ulHeight) {
      const int iCount = getc_unlocked(pFile);
      const int iValue = getc_unlocked(pFile);
      if (iValue == EOF) return fnFail(pstrError, fnEndsEarly(pFile));
      if (iCount > 0 || iValue > 2) {
        // A run of iCount, or iValue literal pixels padded to 16 bits.
        const bool fRun = iCount > 0;
        const std::uint32_t ulPixels = static_cast<std::uint32_t>(fRun ? iCount : iValue);
        if (!fRun) {
          const std::size_t uBytes = fFour ? (ulPixels + 1) / 2 : ulPixels;
          const std::size_t uPadded = (uBytes + 1) & ~std::size_t{1};
          if (std::fread(vbLiteral.data(), 1, uPadded, pFile) != uPadded) {
            return fnFail(pstrError, fnEndsEarly(pFile));
          }
        }
        unsigned char* pbRow = fnRleRow(ulY, pstrError);
        if (pbRow == nullptr) return false;
        for (std::uint32_t ul = 0; ul < ulPixels && ulX < ulWidth; ++ul, ++ulX) {
          unsigned uByte = fRun ? static_cast<unsigned>(iValue) : vbLiteral[fFour ? ul / 2 : ul];
          // Four bits: the high nibble first, in runs and literals alike.
          if (fFour) uByte = ul % 2 == 0 ? uByte >> 4 : uByte & 0x0F;
          pbRow[ulX] = static_cast<unsigned char>(uByte);
        }
        continue;
      }
      if (iValue == 0) {  // end of line
        ++ulY;
        ulX = 0;
      } else if (iValue == 1) {  // end of picture
        return true;
      } else {  // a move right and up
        const int iRight = getc_unlocked(pFile);
        const int iUp = getc_unlocked(pFile);
        if (iUp == EOF) return fnFail(pstrError, fnEndsEarly(pFile));
        ulX = std::min(ulWidth, ulX + static_cast<std::uint32_t>(iRight));
        ulY += static_cast<std::uint32_t>(iUp);
      }
    }
    return true;
  }

  BMPFILE in_;
  BMPINFO info_;
  std::uint64_t ullDataAt_;
  std::size_t uRowBytes_;
  std::uint64_t ullMaxBytes_;
  std::uint32_t ulRow_ = 0;
  std::vector<unsigned char> abRaw_;    // one stored row
  std::vector<unsigned char> abRow_;    // one row handed out
  std::vector<unsigned char> abWhole_;  // a bottom-up picture from a pipe
  // RLE: the stored rows written, each of 8-bit indices, and their bytes.
  bool fRleDone_ = false;
  std::vector<std::vector<unsigned char>> vvbRows_;
  std::uint64_t ullTaken_ = 0;
};

}  // namespace

bool fnOpenBmpImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError) {
  BMPFILE in;
  in.pFile = pFile;
  const off_t llBase = ftello(pFile);
  if (llBase >= 0 && fseeko(pFile, llBase, SEEK_SET) == 0) in.llBase = llBase;
  unsigned char abHead[BMP_FILE_HEADER + 4];
  const std::size_t uHead = std::fread(abHead, 1, sizeof abHead, pFile);
  in.ullPos = uHead;
  if (uHead < 2 || abHead[1] != 'M') {
    return fnFail(pstrError, std::ferror(pFile) ? "read error" : fnNotAPicture());
  }
  if (uHead < sizeof abHead) return fnFail(pstrError, fnEndsEarly(pFile));
  const std::uint32_t ulDataAt = fnLe32(abHead + 10);
  const std::uint32_t ulInfoBytes = fnLe32(abHead + 14);
  if (ulInfoBytes != 12 && (ulInfoBytes < 16 || ulInfoBytes > BMP_INFO_CAP)) {
    return fnFail(pstrError,
                  "bad BMP header: an info header of " + std::to_string(ulInfoBytes) + " bytes");
  }
  BMPINFO info;
  if (!fnReadInfo(&in, ulInfoBytes, &info, pstrError)) return false;
  if (info.ulWidth > limits.ulMaxSide || info.ulHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }

  pImage->szFormat = "BMP";
  pImage->ulWidth = info.ulWidth;
  pImage->ulHeight = info.ulHeight;
  pImage->iBitDepth = 8;
  pImage->ulMaxval = 255;
  const bool fRle = info.ulCompression == BMP_RLE8 || info.ulCompression == BMP_RLE4;
  const std::size_t uEntryBytes = ulInfoBytes == 12 ? 3 : 4;
  std::uint64_t ullPaletteBytes = std::uint64_t{info.ulColours} * uEntryBytes;
  if (info.iBits <= 8) {
    pImage->fPalette = true;
    pImage->iChannels = 1;
    // RLE pictures come out as one index a byte.
    pImage->iBitDepth = fRle ? 8 : info.iBits;
    pImage->ulPaletteSize = 1u << info.iBits;
    const std::uint32_t ulColours = info.ulColours != 0 ? info.ulColours : pImage->ulPaletteSize;
    if (!fnReadPalette(&in, ulColours, uEntryBytes, pImage, pstrError)) return false;
    ullPaletteBytes = std::uint64_t{ulColours} * uEntryBytes;
  } else {
    pImage->iChannels = info.iBits == 24 || !info.fAlpha ? 3 : 4;
  }
  // No offset, as some writers leave it, is the end of the palette.
  const std::uint64_t ullDataAt =
      ulDataAt != 0 ? ulDataAt : BMP_FILE_HEADER + ulInfoBytes + info.uMaskBytes + ullPaletteBytes;
  if (ullDataAt != in.ullPos && !in.fnSeek(ullDataAt)) {
    return fnFail(pstrError, ullDataAt < in.ullPos
                                 ? "bad BMP header: its pixels start inside its header"
                                 : fnEndsEarly(pFile));
  }
  pImage->uRowBytes = (std::size_t{info.ulWidth} * static_cast<std::size_t>(pImage->iChannels) *
                           static_cast<std::size_t>(pImage->iBitDepth) +
                       7) /
                      8;
  pImage->pSource = std::make_unique<BMPSOURCE>(in, info, ullDataAt, *pImage, limits);
  return true;
}
