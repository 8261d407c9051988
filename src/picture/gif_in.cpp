/*
 * Walks a GIF's records to its first image descriptor, fills in an 8-bit palette layout and leaves
 * the pixel data to be decoded as rows are asked for. fnOpenGifImage opens the giflib handle,
 * fnFindFrame moves it up to the frame, and GIFSOURCE then takes over the handle and decodes from
 * there. Both stages read the same stream through fnReadGif, so the stream must stay open and
 * unmoved by others until the last row is taken. Failures come back as false or nullptr with one
 * line of text.
 */
#include "picture/gif_in.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// Frees giflib's handle on every way out, early returns included. The FILE was handed over only as
// user data, so it stays open for its owner.
struct GIFCLOSE {
  void operator()(GifFileType* pGif) const {
    int iError = 0;
    DGifCloseFile(pGif, &iError);
  }
};
using GIFPTR = std::unique_ptr<GifFileType, GIFCLOSE>;

// giflib calls this for all its input. A short count is passed back as it is, which giflib takes
// as a failed read; fnGifError later asks the stream why.
int fnReadGif(GifFileType* pGif, GifByteType* pb, int iBytes) {
  auto* pFile = static_cast<std::FILE*>(pGif->UserData);
  return static_cast<int>(std::fread(pb, 1, static_cast<std::size_t>(iBytes), pFile));
}

// giflib's error code as one line; giflib names a cut file by the part it
// was reading, so the stream's end is looked at first.
std::string fnGifError(int iError, std::FILE* pFile) {
  if (std::ferror(pFile)) return "read error";
  if (iError == D_GIF_ERR_READ_FAILED || std::feof(pFile)) {
    return "the GIF file ends early (truncated)";
  }
  // GifErrorString gives null for a code it does not know, and adding a null pointer to a
  // std::string is undefined.
  const char* szWhat = GifErrorString(iError);
  return std::string("bad GIF: ") + (szWhat != nullptr ? szWhat : "unknown error");
}

// The transparent index a graphic control block gives, or -1.
int fnTransparentOf(const GifByteType* pbBlock) {
  // Byte 0 is the block's length and its data starts at byte 1, so index 4 exists only when the
  // length is at least 4. Bit 0 of the flags says whether the index counts: 4, 1, 10, 0, 7 gives
  // 7, while 4, 0, 10, 0, 7 gives -1.
  if (pbBlock[0] < 4 || (pbBlock[1] & 1) == 0) return -1;
  return pbBlock[4];
}

// Reads up to the first image descriptor; the transparent index of the
// control block before it into *piTransparent.
bool fnFindFrame(GifFileType* pGif, std::FILE* pFile, int* piTransparent, std::string* pstrError) {
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(pGif, &record) == GIF_ERROR) {
      return fnFail(pstrError, fnGifError(pGif->Error, pFile));
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(pGif) == GIF_ERROR) {
        return fnFail(pstrError, fnGifError(pGif->Error, pFile));
      }
      return true;
    }
    if (record == TERMINATE_RECORD_TYPE) return fnFail(pstrError, "bad GIF: it holds no image");
    if (record != EXTENSION_RECORD_TYPE) return fnFail(pstrError, "bad GIF: unknown record");
    int iCode = 0;
    GifByteType* pbBlock = nullptr;
    if (DGifGetExtension(pGif, &iCode, &pbBlock) == GIF_ERROR) {
      return fnFail(pstrError, fnGifError(pGif->Error, pFile));
    }
    // With several control blocks before the frame the last one wins, and one without transparency
    // sets the index back to -1.
    if (iCode == GRAPHICS_EXT_FUNC_CODE && pbBlock != nullptr) {
      *piTransparent = fnTransparentOf(pbBlock);
    }
    // The remaining sub-blocks must be read up to the null that ends them, or the next record type
    // would be taken from the middle of this extension.
    while (pbBlock != nullptr) {
      if (DGifGetExtensionNext(pGif, &pbBlock) == GIF_ERROR) {
        return fnFail(pstrError, fnGifError(pGif->Error, pFile));
      }
    }
  }
}

class GIFSOURCE : public ROWSOURCE {
 public:
  // Needs a handle whose image descriptor has been read, and a ulWidth of at least the frame's
  // left plus its width, since fnNextRow copies a frame line to that offset unchecked.
  GIFSOURCE(GIFPTR pGif, std::FILE* pFile, std::uint32_t ulWidth, unsigned char bFill,
            std::uint64_t ullMaxBytes)
      : pGif_(std::move(pGif)),
        pFile_(pFile),
        ullMaxBytes_(ullMaxBytes),
        abBack_(ulWidth, bFill),
        abRow_(ulWidth, bFill) {
    // Read through the member, as the parameter is already empty after the move.
    const GifImageDesc& frame = pGif_->Image;
    ulLeft_ = static_cast<std::uint32_t>(frame.Left);
    ulTop_ = static_cast<std::uint32_t>(frame.Top);
    ulFrameWidth_ = static_cast<std::uint32_t>(frame.Width);
    ulFrameHeight_ = static_cast<std::uint32_t>(frame.Height);
    fInterlaced_ = frame.Interlace;
  }

  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    const std::uint32_t ulRow = ulRow_++;
    // Rows are counted from the top of the screen: a frame at top 2 with height 3 supplies rows 2
    // to 4, and the others are fill. A frame without width has nothing to decode.
    if (ulRow < ulTop_ || ulRow >= ulTop_ + ulFrameHeight_ || ulFrameWidth_ == 0) {
      return abBack_.data();
    }
    const std::uint32_t ulFrameRow = ulRow - ulTop_;
    const unsigned char* pbFrame = nullptr;
    if (fInterlaced_) {
      // An empty abWhole_ means not decoded yet; width and height are both above zero here, so it
      // is decoded once, at the first row inside the frame.
      if (abWhole_.empty() && !fnReadInterlaced(pstrError)) return nullptr;
      pbFrame = abWhole_.data() + std::size_t{ulFrameRow} * ulFrameWidth_;
    } else {
      abLine_.resize(ulFrameWidth_);
      if (!fnReadLine(abLine_.data(), pstrError)) return nullptr;
      pbFrame = abLine_.data();
    }
    // Only the frame's columns are overwritten, so those on either side keep the fill from
    // construction. The buffer is reused by the next call.
    std::memcpy(abRow_.data() + ulLeft_, pbFrame, ulFrameWidth_);
    return abRow_.data();
  }

 private:
  bool fnReadLine(unsigned char* pbLine, std::string* pstrError) {
    if (DGifGetLine(pGif_.get(), pbLine, static_cast<int>(ulFrameWidth_)) == GIF_ERROR) {
      return fnFail(pstrError, fnGifError(pGif_->Error, pFile_));
    }
    return true;
  }

  // The four passes of an interlaced frame: every 8th row from 0, every
  // 8th from 4, every 4th from 2, every 2nd from 1.
  bool fnReadInterlaced(std::string* pstrError) {
    // Multiplied in 64 bits and checked before the buffer is allocated.
    const std::uint64_t ullBytes = std::uint64_t{ulFrameWidth_} * ulFrameHeight_;
    if (ullBytes > ullMaxBytes_) {
      return fnFail(pstrError, "an interlaced GIF this large needs more than " +
                                   std::to_string(ullMaxBytes_) + " bytes");
    }
    abWhole_.resize(static_cast<std::size_t>(ullBytes));
    static constexpr std::uint32_t aulStart[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t aulStep[4] = {8, 8, 4, 2};
    for (int iPass = 0; iPass < 4; ++iPass) {
      // Lines arrive in pass order and are stored at their final place. For a height of 10 the
      // passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9; a pass starting beyond a short
      // frame reads nothing.
      for (std::uint32_t ulY = aulStart[iPass]; ulY < ulFrameHeight_; ulY += aulStep[iPass]) {
        if (!fnReadLine(abWhole_.data() + std::size_t{ulY} * ulFrameWidth_, pstrError)) {
          return false;
        }
      }
    }
    return true;
  }

  GIFPTR pGif_;
  std::FILE* pFile_;
  std::uint64_t ullMaxBytes_;
  std::uint32_t ulLeft_ = 0;
  std::uint32_t ulTop_ = 0;
  std::uint32_t ulFrameWidth_ = 0;
  std::uint32_t ulFrameHeight_ = 0;
  bool fInterlaced_ = false;
  std::uint32_t ulRow_ = 0;
  std::vector<unsigned char> abBack_;   // a row outside the frame
  std::vector<unsigned char> abRow_;    // a row handed out
  std::vector<unsigned char> abLine_;   // one frame row
  std::vector<unsigned char> abWhole_;  // an interlaced frame, whole
};

}  // namespace

bool fnOpenGifImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError) {
  int iError = 0;
  GIFPTR pGif(DGifOpen(pFile, fnReadGif, &iError));
  if (pGif == nullptr) {
    // The caller chose this reader by one byte, so a wrong signature means some other kind of
    // file, not a damaged GIF.
    if (iError == D_GIF_ERR_NOT_GIF_FILE) return fnFail(pstrError, fnNotAPicture());
    return fnFail(pstrError, fnGifError(iError, pFile));
  }
  int iTransparent = -1;
  if (!fnFindFrame(pGif.get(), pFile, &iTransparent, pstrError)) return false;
  const GifImageDesc& frame = pGif->Image;
  // Must come before the casts to unsigned below, where -1 would become a huge number.
  if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0) {
    return fnFail(pstrError, "bad GIF: a negative frame");
  }
  // The screen, grown to hold the frame when a writer made it too small.
  const auto ullWidth =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(pGif->SWidth),
                              std::uint64_t(frame.Left) + std::uint64_t(frame.Width));
  // As for the width: a screen height of 100 with a frame at top 60 and height 50 gives 110.
  const auto ullHeight =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(pGif->SHeight),
                              std::uint64_t(frame.Top) + std::uint64_t(frame.Height));
  if (ullWidth == 0 || ullHeight == 0) return fnFail(pstrError, "bad GIF: no pixels");
  // Checked before any row buffer is allocated; it also makes the narrowing to 32 bits below
  // lossless.
  if (ullWidth > limits.ulMaxSide || ullHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }

  pImage->szFormat = "GIF";
  pImage->ulWidth = static_cast<std::uint32_t>(ullWidth);
  pImage->ulHeight = static_cast<std::uint32_t>(ullHeight);
  pImage->ulMaxval = 255;
  pImage->iChannels = 1;
  pImage->iBitDepth = 8;
  pImage->fPalette = true;
  // Indices beyond the colour map are black; without any map, a grey ramp.
  pImage->ulPaletteSize = 256;
  // The frame's own colour map goes before the screen's.
  const ColorMapObject* pMap = frame.ColorMap != nullptr ? frame.ColorMap : pGif->SColorMap;
  for (std::uint32_t ul = 0; ul < 256; ++ul) {
    std::uint32_t ulRed = 0, ulGreen = 0, ulBlue = 0;
    if (pMap == nullptr) {
      // The luma weights sum to 65536, so equal samples come back unchanged and index 200 has
      // brightness 200.
      ulRed = ulGreen = ulBlue = ul;
    } else if (ul < static_cast<std::uint32_t>(std::max(pMap->ColorCount, 0))) {
      ulRed = pMap->Colors[ul].Red;
      ulGreen = pMap->Colors[ul].Green;
      ulBlue = pMap->Colors[ul].Blue;
    }
    pImage->ausPaletteLuma[ul] = fnLuma(ulRed, ulGreen, ulBlue);
    pImage->aulPaletteRgb[ul] = (ulRed << 16) | (ulGreen << 8) | ulBlue;
  }
  pImage->uRowBytes = pImage->ulWidth;
  // Worked out while pGif still holds the handle, which the next statement gives away.
  const auto bFill =
      static_cast<unsigned char>(iTransparent >= 0 ? iTransparent : pGif->SBackGroundColor);
  pImage->pSource = std::make_unique<GIFSOURCE>(std::move(pGif), pFile, pImage->ulWidth, bFill,
                                                limits.ullMaxBytes);
  return true;
}
