// Reading a picture, one row at a time, whatever its format: the format is
// told by the file's first bytes and read by its own reader (png_in,
// jpeg_in, pnm_in, bmp_in, gif_in, webp_in, tiff_in, exr_in), which hands out stored rows in the
// layout described here. Callers take rows as brightness values from 0 (black) to the
// picture's maxval (white), or as pixel values compared as they are.
// Colour becomes its Rec. 601 luma; a palette picture gives the luma of each
// pixel's colour; alpha is ignored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Largest width and height read by default: the most a PCX window holds.
constexpr std::uint32_t PICTURE_MAX_SIDE = 32767;
// Most bytes a reader may take for a whole-picture buffer by default (an
// interlaced PNG, a progressive JPEG's coefficients).
constexpr std::uint64_t PICTURE_MAX_BYTES = std::uint64_t{1} << 30;

// Most bytes of a pipe copied to a temporary file by default, for the
// formats read by seeking (TIFF, OpenEXR): what a classic TIFF can address.
constexpr std::uint64_t PICTURE_MAX_COPY = std::uint64_t{1} << 32;

// Most decoding work of a JPEG with many scans by default, in blocks of
// 8 x 8 samples decoded once per scan that holds them: 16 full scans of the
// largest progressive picture the byte limit lets in (a usual file has 10
// or fewer); one scan of a block costs some 10 ns.
constexpr std::uint64_t PICTURE_MAX_JPEG_WORK = std::uint64_t{1} << 27;

// What a reader may take; set small by the fuzz harnesses. Each limit is
// checked before the memory or the work it bounds is spent.
struct PICTURELIMITS {
  std::uint32_t ulMaxSide = PICTURE_MAX_SIDE;            // width and height
  std::uint64_t ullMaxBytes = PICTURE_MAX_BYTES;         // a buffer of the whole picture
  std::uint64_t ullMaxCopy = PICTURE_MAX_COPY;           // a pipe copied to be read by seeking
  std::uint64_t ullMaxJpegWork = PICTURE_MAX_JPEG_WORK;  // a JPEG's scans x blocks
};

// Float depth (TIFF, OpenEXR) at or beyond this magnitude, and NaN and the
// infinities, is the far plane: Blender writes 10^10 where nothing is.
constexpr float PICTURE_FAR_PLANE = 1e10f;

inline bool fnIsFarPlane(float flValue) {
  return !(flValue < PICTURE_FAR_PLANE && flValue > -PICTURE_FAR_PLANE);
}

// How the samples of a float picture become brightness 0 to 65535, as a
// 16-bit grey: flLow is 0, flHigh is 65535, values between are spread
// linearly and rounded; the far plane is usFar.
struct FLOATRANGE {
  float flLow = 0.0f;
  float flHigh = 1.0f;
  bool fStrict = true;      // a value outside flLow to flHigh is refused, else clamped
  std::uint16_t usFar = 0;  // the brightness of the far plane: 0, or 65535 when inverted
};

// The limits with another largest side.
inline PICTURELIMITS fnLimitsOfSide(std::uint32_t ulMaxSide) {
  PICTURELIMITS limits;
  limits.ulMaxSide = ulMaxSide;
  return limits;
}

// One format's reader: hands out the stored rows in order.
class ROWSOURCE {
 public:
  virtual ~ROWSOURCE() = default;
  // The next stored row (IMAGEIN::uRowBytes bytes), decoded into pbInto
  // when it is given and the reader can (IMAGEIN::fDecodesInto), else into
  // the reader's own buffer. nullptr with *pstrError set when the data is
  // bad or ends early. The last row also checks what follows the image.
  virtual const unsigned char* fnNextRow(unsigned char* pbInto, std::string* pstrError) = 0;
};

// A picture being read; it frees what it holds (not the stream).
struct IMAGEIN {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  std::uint32_t ulMaxval = 0;  // brightness of white: 2^bits - 1, or the netpbm maxval
  // The stored layout, set by the format's reader: rows of ulWidth pixels
  // of iChannels samples of iBitDepth bits (1, 2, 4 packed most significant
  // bit first; 8; 16 high byte first).
  int iChannels = 1;
  int iBitDepth = 8;
  bool fPalette = false;  // one sample a pixel, an index into the palette
  std::uint32_t ulPaletteSize = 0;
  std::uint16_t ausPaletteLuma[256] = {};
  std::uint32_t aulPaletteRgb[256] = {};  // red << 16 | green << 8 | blue, 8 bits each
  std::size_t uRowBytes = 0;
  bool fDecodesInto = false;  // rows may be decoded into the caller's buffer
  // A float picture: one 32-bit float a pixel in host order (iChannels 1,
  // iBitDepth 32, ulMaxval 65535), made brightness through floatRange.
  bool fFloat = false;
  FLOATRANGE floatRange;
  const char* szFormat = "";  // "PNG", "JPEG", ...: for messages
  // The reader's state.
  std::unique_ptr<ROWSOURCE> pSource;
  std::uint32_t ulRow = 0;                   // rows delivered so far
  const unsigned char* pbLastRow = nullptr;  // the stored row last delivered
  std::vector<std::uint16_t> vusFloatRow;    // a float row's brightness, for fnReadPixels
};

// Reads the header of the picture on pFile within limits. False with
// *pstrError set when the file is not a picture that can be read.
bool fnOpenImage(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError,
                 const PICTURELIMITS& limits);
inline bool fnOpenImage(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError,
                        std::uint32_t ulMaxSide = PICTURE_MAX_SIDE) {
  return fnOpenImage(pFile, pImage, pstrError, fnLimitsOfSide(ulMaxSide));
}

// The refusal of a float beyond a strict range.
std::string fnFloatOutside(float flValue, const FLOATRANGE& range);

// The refusal of a file that is no picture of a format read.
std::string fnNotAPicture();

// The refusal of a picture wider or taller than ulMaxSide.
std::string fnSideLimit(std::uint32_t ulMaxSide);

// The next stored row, or nullptr with *pstrError set. Decoded into pbInto
// when given and the reader can.
const unsigned char* fnNextStoredRow(IMAGEIN* pImage, std::string* pstrError,
                                     unsigned char* pbInto = nullptr);

// Reads the next row as ulWidth brightness values into pusRow. False with
// *pstrError set when the data is bad or ends early, or a float lies
// outside a strict range.
bool fnReadBrightness(IMAGEIN* pImage, std::uint16_t* pusRow, std::string* pstrError);

// Reads the next row as ulWidth pixel values into pulRow, compared as they
// are: the grey, the palette index, or red, green and blue in one number
// (alpha ignored); a float's brightness, clamped to its range. False with *pstrError set when the
// data is bad or ends early.
bool fnReadPixels(IMAGEIN* pImage, std::uint32_t* pulRow, std::string* pstrError);

// True when the image's pixels carry alpha (grey+alpha, RGBA).
inline bool fnRowHasAlpha(const IMAGEIN& image) {
  return !image.fPalette && (image.iChannels == 2 || image.iChannels == 4);
}

// The alpha, 0 (transparent) to maxval, of pixel ulX of the row last read.
std::uint32_t fnAlphaOf(const IMAGEIN& image, std::uint32_t ulX);

// Rec. 601 luma of a colour whose samples are 0 to maxval, in Pillow's
// integer form: (19595 R + 38470 G + 7471 B + 32768) >> 16.
inline std::uint16_t fnLuma(std::uint32_t ulRed, std::uint32_t ulGreen, std::uint32_t ulBlue) {
  const std::uint64_t llSum = std::uint64_t{19595} * ulRed + std::uint64_t{38470} * ulGreen +
                              std::uint64_t{7471} * ulBlue + 32768;
  return static_cast<std::uint16_t>(llSum >> 16);
}

// The level, 0 to iLevels - 1, of a brightness from 0 to ulMaxval, rounded
// to the nearest: (v * (N - 1) + maxval / 2) / maxval.
inline std::uint8_t fnLevelOf(std::uint32_t ulValue, std::uint32_t ulMaxval, int iLevels) {
  const std::uint64_t llScaled =
      std::uint64_t{ulValue} * static_cast<std::uint64_t>(iLevels - 1) + ulMaxval / 2;
  return static_cast<std::uint8_t>(llScaled / ulMaxval);
}
