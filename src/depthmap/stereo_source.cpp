/*
 * Hands a stereogram's rows to the reveal engine pass after pass. fnRewind starts a pass by
 * seeking to the start, choosing the decoder by the first byte and checking the picture against
 * what the first pass found. fnRow then gives the rows in order through that decoder, so it needs
 * a successful fnRewind before it.
 */
#include "depthmap/stereo_source.h"

#include "pcx/pixel.h"
#include "picture/stream.h"

bool STEREOSOURCE::fnRewind(REVEALPICTURE* pPicture, std::string* pstrError) {
  STEREOKIND kind;
  const auto fnFail = [&]() {
    // The reader's own message is kept; the general one only fills an empty string, so *pstrError
    // should come in empty.
    if (pstrError->empty()) *pstrError = "cannot read it again";
    return false;
  };
  if (std::fseek(pFile_, 0, SEEK_SET) != 0) return fnFail();
  const int iFirst = fnPeekByte(pFile_, pstrError);
  if (iFirst == EOF) return fnFail();
  kind.fPcx = iFirst == PCX_FLAG;
  pcx_ = PCXIN{};
  image_ = IMAGEIN{};
  if (kind.fPcx) {
    if (!fnOpenPcx(pFile_, &pcx_, pstrError)) return fnFail();
    kind.lWidth = pcx_.sWidth;
    kind.lHeight = pcx_.lHeight;
    kind.iBits = pcx_.sBits;
  } else {
    if (!fnOpenImage(pFile_, &image_, pstrError, ulMaxSide_)) return fnFail();
    kind.lWidth = static_cast<std::int32_t>(image_.ulWidth);
    kind.lHeight = static_cast<std::int32_t>(image_.ulHeight);
    kind.iBits = image_.iBitDepth;
    kind.iChannels = image_.iChannels;
    kind.fPalette = image_.fPalette;
    kind.ulMaxval = image_.ulMaxval;
  }
  if (kind.lWidth == 0 || kind.lHeight == 0) {
    *pstrError = "the picture has no pixels";
    return false;
  }
  // fnOpenPcx is given no limit, so this is the check that bounds a PCX file.
  if (static_cast<std::uint32_t>(kind.lWidth) > ulMaxSide_ ||
      static_cast<std::uint32_t>(kind.lHeight) > ulMaxSide_) {
    *pstrError = "wider or taller than " + std::to_string(ulMaxSide_) + " pixels";
    return false;
  }
  // Only a pass that got through the checks above sets the kind, and it then stays for all later
  // ones.
  if (!fKnown_) {
    kind_ = kind;
    fKnown_ = true;
  } else if (!(kind == kind_)) {
    *pstrError = "the picture changed while it was read";
    return false;
  }
  pPicture->lWidth = kind.lWidth;
  pPicture->lHeight = kind.lHeight;
  // Colour of up to 8 bits a sample is compared by its red, green and blue.
  pPicture->ePixel = !kind.fPcx && kind.iChannels >= 3 && !kind.fPalette && kind.iBits <= 8
                         ? REVEAL_PIXEL_RGB
                         : REVEAL_PIXEL_LEVEL;
  return true;
}

bool STEREOSOURCE::fnRow(std::uint32_t* pulRow, std::string* pstrError) {
  if (!kind_.fPcx) return fnReadPixels(&image_, pulRow, pstrError);
  if (!fnReadColourLine(pFile_, &pcx_, pstrError)) return false;
  for (std::int16_t sX = 0; sX < pcx_.sWidth; ++sX) {
    pulRow[sX] = static_cast<std::uint32_t>(fnGetPixel(pcx_.abLine.data(), sX, pcx_.sBits));
  }
  return true;
}
