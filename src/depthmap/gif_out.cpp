// An animated grey GIF through giflib.
#include "depthmap/gif_out.h"

#include <gif_lib.h>

#include <memory>

namespace {

// giflib calls this for its output; UserData is the stream given to EGifOpen. A count below iCount
// tells giflib that the write failed.
int fnWriteBytes(GifFileType* pGif, const GifByteType* pb, int iCount) {
  auto* pFile = static_cast<std::FILE*>(pGif->UserData);
  return static_cast<int>(std::fwrite(pb, 1, static_cast<std::size_t>(iCount), pFile));
}

// Frees the encoder on early returns. The close error is dropped because the caller already has
// the first failure's message.
struct GIFCLOSE {
  void operator()(GifFileType* pGif) const {
    int iError = 0;
    EGifCloseFile(pGif, &iError);
  }
};

}  // namespace

bool fnWriteGreyGif(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight,
                    const std::vector<const std::uint8_t*>& vFrames, int iDelay,
                    std::string* pstrError) {
  // GIF stores width and height in 16-bit fields.
  if (ulWidth == 0 || ulHeight == 0 || ulWidth > 65535 || ulHeight > 65535) {
    *pstrError = "a GIF is at most 65535 pixels wide and high";
    return false;
  }
  int iError = 0;
  std::unique_ptr<GifFileType, GIFCLOSE> pGif(EGifOpen(pFile, fnWriteBytes, &iError));
  const auto fnFail = [&](int iCode) {
    const char* sz = GifErrorString(iCode);
    *pstrError = std::string("cannot write the GIF: ") + (sz != nullptr ? sz : "giflib failed");
    return false;
  };
  if (pGif == nullptr) return fnFail(iError);
  GifColorType aGreys[256];
  // Entry i is grey i, so frame bytes serve directly as colour indices without conversion.
  for (int i = 0; i < 256; ++i) {
    aGreys[i].Red = aGreys[i].Green = aGreys[i].Blue = static_cast<GifByteType>(i);
  }
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> pMap(GifMakeMapObject(256, aGreys),
                                                                  GifFreeMapObject);
  if (pMap == nullptr) return fnFail(E_GIF_ERR_NOT_ENOUGH_MEM);
  const int iWidth = static_cast<int>(ulWidth);
  const int iHeight = static_cast<int>(ulHeight);
  // Must precede the screen descriptor, which writes the signature; the extensions below belong to
  // GIF89a.
  EGifSetGifVersion(pGif.get(), true);
  if (EGifPutScreenDesc(pGif.get(), iWidth, iHeight, 8, 0, pMap.get()) == GIF_ERROR) {
    return fnFail(pGif->Error);
  }
  // Loop for ever: the NETSCAPE2.0 application block, count 0.
  static const GifByteType abLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(pGif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(pGif.get(), 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(pGif.get(), 3, abLoop) == GIF_ERROR ||
      EGifPutExtensionTrailer(pGif.get()) == GIF_ERROR) {
    return fnFail(pGif->Error);
  }
  for (const std::uint8_t* pbFrame : vFrames) {
    // The delay is stored low byte first: 300 becomes 44, 1. It has 16 bits, so iDelay must lie in
    // 0 to 65535. A control block applies only to the image after it, hence one per frame.
    const GifByteType abControl[] = {0, static_cast<GifByteType>(iDelay & 0xFF),
                                     static_cast<GifByteType>(iDelay >> 8), 0};
    if (EGifPutExtension(pGif.get(), GRAPHICS_EXT_FUNC_CODE, 4, abControl) == GIF_ERROR ||
        EGifPutImageDesc(pGif.get(), 0, 0, iWidth, iHeight, false, nullptr) == GIF_ERROR) {
      return fnFail(pGif->Error);
    }
    for (int iY = 0; iY < iHeight; ++iY) {
      // Rows are packed without padding. The cast is needed because EGifPutLine takes a non-const
      // pointer.
      auto* pbRow = const_cast<GifByteType*>(pbFrame + static_cast<std::size_t>(iY) * ulWidth);
      if (EGifPutLine(pGif.get(), pbRow, iWidth) == GIF_ERROR) return fnFail(pGif->Error);
    }
  }
  // Closing writes the GIF trailer and can fail, so it is done here where the result can be
  // returned. Ownership is released first, or the deleter would close the encoder a second time.
  // From here on errors come from iError, as pGif is null.
  GifFileType* pDone = pGif.release();
  if (EGifCloseFile(pDone, &iError) == GIF_ERROR) return fnFail(iError);
  return true;
}
