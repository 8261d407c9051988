/*
 * Reads the first directory of a TIFF through libtiff and hands its pixels out row by row.
 * fnOpenTiffImage checks the signature, makes the input seekable, opens libtiff on the callbacks
 * here, and has fnReadLayout refuse the sample layouts that the conversion does not handle. A
 * TIFFSOURCE then owns the stream and the TIFF: its fnStart sizes the buffers, and each fnNextRow
 * loads a band when needed and converts one row of it. Errors of libtiff go to the shared
 * TIFFSTREAM, from which the messages are made. An oriented source wraps the whole at the end.
 */
#include "picture/tiff_in.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <vector>

#include "picture/orient.h"
#include "picture/seekable.h"

namespace {

// The least of the byte limit libtiff's allocations get.
constexpr std::uint64_t TIFF_MIN_ALLOC = std::uint64_t{1} << 20;

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// The stream libtiff reads through, and the first error it reported.
struct TIFFSTREAM {
  SEEKABLE seekable;
  std::string strError;
};

TIFFSTREAM* fnStreamOf(thandle_t hStream) { return static_cast<TIFFSTREAM*>(hStream); }

// Reads from wherever the last seek left the stream. A short count leaves the FILE's end or error
// flag set, and fnTiffFailure chooses its message by these flags.
tmsize_t fnTiffRead(thandle_t hStream, void* pv, tmsize_t iBytes) {
  if (iBytes <= 0) return 0;
  return static_cast<tmsize_t>(
      std::fread(pv, 1, static_cast<std::size_t>(iBytes), fnStreamOf(hStream)->seekable.pFile));
}

// The picture is only read, but libtiff refuses to open without a write callback.
tmsize_t fnTiffWrite(thandle_t, void*, tmsize_t) { return 0; }

// libtiff counts offsets from the picture's first byte, the FILE from its own start. With llBase
// 100, a seek to 8 goes to 108 and answers 8.
toff_t fnTiffSeek(thandle_t hStream, toff_t ullOffset, int iWhence) {
  const SEEKABLE& seekable = fnStreamOf(hStream)->seekable;
  constexpr auto FAILED = static_cast<toff_t>(-1);
  const auto llOffset = static_cast<off_t>(ullOffset);
  // A huge absolute offset is refused so that adding llBase does not overflow. For the other kinds
  // of seek a huge unsigned value may be a negative step, which the cast to off_t restores, so it
  // passes.
  if (ullOffset > static_cast<toff_t>(std::numeric_limits<off_t>::max() / 2)) {
    if (iWhence == SEEK_SET) return FAILED;
  }
  const int iDone = iWhence == SEEK_SET
                        ? fseeko(seekable.pFile, seekable.llBase + llOffset, SEEK_SET)
                        : fseeko(seekable.pFile, llOffset, iWhence);
  if (iDone != 0) return FAILED;
  const off_t llAt = ftello(seekable.pFile);
  // A position before the picture is a failure; so is ftello's own -1, since llBase is not
  // negative.
  return llAt < seekable.llBase ? FAILED : static_cast<toff_t>(llAt - seekable.llBase);
}

// Closes nothing: a temporary copy is closed by the SEEKABLE that owns it, and the caller's own
// stream stays the caller's.
int fnTiffClose(thandle_t) { return 0; }

toff_t fnTiffSize(thandle_t hStream) {
  return static_cast<toff_t>(fnStreamOf(hStream)->seekable.llSize);
}

// Answering 0 says that there is no mapping, so libtiff falls back on the read callback.
int fnTiffMap(thandle_t, void**, toff_t*) { return 0; }
void fnTiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's first error kept as one line; nothing printed.
int fnTiffError(TIFF*, void* pvUser, const char* szModule, const char* szFormat, va_list args) {
  auto* pStream = static_cast<TIFFSTREAM*>(pvUser);
  // A later error does not replace the first. The result 1 tells libtiff that the message was
  // dealt with.
  if (!pStream->strError.empty()) return 1;
  char szText[256];
  std::vsnprintf(szText, sizeof szText, szFormat, args);
  pStream->strError = std::string(szModule != nullptr ? szModule : "libtiff") + ": " + szText;
  std::replace(pStream->strError.begin(), pStream->strError.end(), '\n', ' ');
  return 1;
}

// The result 1 keeps libtiff from passing the warning on to its global handler, which prints by
// default.
int fnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TIFFCLOSE {
  void operator()(TIFF* pTiff) const { TIFFClose(pTiff); }
};
struct TIFFOPTIONSFREE {
  void operator()(TIFFOpenOptions* pOptions) const { TIFFOpenOptionsFree(pOptions); }
};

// What kind of samples the picture holds and how they become a row.
enum TIFFKIND { TIFF_GREY, TIFF_RGB, TIFF_PALETTE, TIFF_CMYK };

// Filled by fnReadLayout, whose refusals the conversion relies on: below 8 bits there is one
// sample a pixel, CMYK has 8 bits, and floats are grey or RGB.
struct TIFFLAYOUT {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  std::uint16_t usBits = 1;
  std::uint16_t usSamples = 1;  // samples a pixel
  std::uint16_t usFormat = SAMPLEFORMAT_UINT;
  TIFFKIND kind = TIFF_GREY;
  bool fWhiteIsZero = false;
  bool fAlpha = false;     // the sample after the colours is alpha
  bool fSeparate = false;  // one plane a sample
  bool fTiled = false;
  std::uint32_t ulBandRows = 1;   // rows of a strip or a tile
  std::uint32_t ulTileWidth = 0;  // tiled pictures
  bool fFloat() const { return usFormat == SAMPLEFORMAT_IEEEFP; }
};

// A half-precision float as a float.
float fnHalfToFloat(std::uint16_t usHalf) {
  const int iExponent = (usHalf >> 10) & 0x1F;
  const int iMantissa = usHalf & 0x3FF;
  float flValue;
  if (iExponent == 0) {
    // Exponent 0 has no implied leading bit: the mantissa counts steps of 2^-24, so 0x0001 is
    // 2^-24 and 0x0000 is zero.
    flValue = std::ldexp(static_cast<float>(iMantissa), -24);
  } else if (iExponent == 31) {
    flValue = iMantissa == 0 ? std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::quiet_NaN();
  } else {
    // The implied bit 0x400 makes the mantissa 1024 to 2047, and 25 is the bias 15 plus the
    // mantissa's 10 bits. For 0x3C00 the exponent is 15 and the value 1024 * 2^-10 = 1.
    flValue = std::ldexp(static_cast<float>(iMantissa | 0x400), iExponent - 25);
  }
  return (usHalf & 0x8000) != 0 ? -flValue : flValue;
}

// A round product of two samples over 255.
inline unsigned char fnMulDiv255(unsigned uA, unsigned uB) {
  // Divides by 255 without a division, for samples of 0 to 255. For 255 * 255 the sum is 65153;
  // adding its own 254 (65153 >> 8) gives 65407, and that shifted by 8 is 255.
  const unsigned uProduct = uA * uB + 128;
  return static_cast<unsigned char>((uProduct + (uProduct >> 8)) >> 8);
}

// Hands out rows from top to bottom, once. fnStart must have succeeded before the first fnNextRow,
// and the caller counts the rows.
class TIFFSOURCE : public ROWSOURCE {
 public:
  TIFFSOURCE(std::unique_ptr<TIFFSTREAM> pStream, TIFF* pTiff, const TIFFLAYOUT& layout,
             std::size_t uRowBytes)
      : pStream_(std::move(pStream)), pTiff_(pTiff), layout_(layout), abRow_(uRowBytes) {}

  // Sizes the buffers; false when a band is larger than ullMaxBytes.
  bool fnStart(std::uint64_t ullMaxBytes, std::string* pstrError) {
    // With separate planes there is a buffer for each sample, holding one value a pixel; otherwise
    // one buffer holds the pixels with their samples side by side.
    const std::uint32_t ulPlanes = layout_.fSeparate ? layout_.usSamples : 1;
    const std::uint64_t ullSamples = layout_.fSeparate ? 1 : layout_.usSamples;
    // Strips with interleaved samples are read by the scanline, so a band of one row is enough.
    if (!layout_.fTiled && !layout_.fSeparate) {
      uPlaneStride_ = static_cast<std::size_t>(TIFFScanlineSize64(pTiff_.get()));
      ulBandRows_ = 1;
    } else {
      // Tiles cover the width in whole tiles: 100 pixels under tiles of 64 need 2 of them, a band
      // 128 pixels wide.
      const std::uint64_t ullWidth =
          layout_.fTiled ? fnTilesAcross() * std::uint64_t{layout_.ulTileWidth} : layout_.ulWidth;
      const std::uint64_t ullStride = (ullWidth * ullSamples * layout_.usBits + 7) / 8;
      // A strip or tile taller than the picture does not enlarge the band: tiles of 256 rows on a
      // picture of 100 need 100 rows.
      ulBandRows_ = std::min(layout_.ulBandRows, layout_.ulHeight);
      const std::uint64_t ullBand = ullStride * ulBandRows_ * ulPlanes;
      if (ullBand > ullMaxBytes) {
        return fnFail(pstrError, "a TIFF strip or row of tiles this large needs more than " +
                                     std::to_string(ullMaxBytes) + " bytes");
      }
      uPlaneStride_ = static_cast<std::size_t>(ullStride);
    }
    // libtiff's size functions answer 0 when a size cannot be reckoned, so this also stops a
    // scanline size that failed.
    if (uPlaneStride_ == 0) return fnFail(pstrError, "bad TIFF: its rows hold no bytes");
    if (layout_.fTiled && !fnTilesFitTheBand(ullSamples)) {
      return fnFail(pstrError, "bad TIFF: its tiles' rows are not whole bytes of its samples");
    }
    // A tile is decoded whole, however far it reaches past the picture.
    const std::uint64_t ullTile = layout_.fTiled ? TIFFTileSize64(pTiff_.get()) : 0;
    if (layout_.fTiled && (ullTile == 0 || ullTile > ullMaxBytes)) {
      return fnFail(pstrError, "a TIFF tile this large needs more than " +
                                   std::to_string(ullMaxBytes) + " bytes");
    }
    vvbPlanes_.resize(ulPlanes);
    for (auto& vbPlane : vvbPlanes_) vbPlane.resize(uPlaneStride_ * ulBandRows_);
    // Stays empty for strips, which are decoded straight into the planes.
    abTile_.resize(static_cast<std::size_t>(ullTile));
    return true;
  }

  // The buffer offered by the caller is not used: the result points to abRow_, which the next call
  // overwrites.
  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    const std::uint32_t ulRow = ulRow_++;
    if (!fnLoad(ulRow)) {
      fnFail(pstrError, fnTiffFailure());
      return nullptr;
    }
    // The byte offset is the same in each plane. Row 70 of a band that starts at row 64, with a
    // stride of 300, lies at 6 * 300 = 1800.
    const std::size_t uAt = std::size_t{ulRow - ulBandStart_} * uPlaneStride_;
    fnConvert(uAt);
    return abRow_.data();
  }

 private:
  // True when the tiles laid side by side fill the band's rows exactly: a
  // tile's row is whole bytes of its samples (TIFF wants tile widths in
  // sixteens; a file with other widths would pad each tile's row) and a
  // tile holds all its rows.
  bool fnTilesFitTheBand(std::uint64_t ullSamples) const {
    TIFF* pTiff = pTiff_.get();
    // A tile of 64 RGB pixels at 8 bits has 1536 bits, 192 bytes a row; two across make the stride
    // of 384. A tile 10 pixels wide at 1 bit has 10 bits and is refused. fnLoad copies by these
    // sizes without further checks.
    const std::uint64_t ullTileBits =
        std::uint64_t{layout_.ulTileWidth} * ullSamples * layout_.usBits;
    const std::uint64_t ullTileRow = TIFFTileRowSize64(pTiff);
    return ullTileBits % 8 == 0 && ullTileRow == ullTileBits / 8 &&
           ullTileRow * fnTilesAcross() == uPlaneStride_ &&
           TIFFTileSize64(pTiff) >= ullTileRow * ulBandRows_;
  }

  std::uint32_t fnTilesAcross() const {
    return (layout_.ulWidth + layout_.ulTileWidth - 1) / layout_.ulTileWidth;
  }

  std::string fnTiffFailure() const {
    std::FILE* pFile = pStream_->seekable.pFile;
    // The stream's flags come first, because a failed read also makes libtiff report an error of
    // its own that would hide the cause.
    if (std::ferror(pFile)) return "read error";
    if (std::feof(pFile)) return "the TIFF file ends early (truncated)";
    return "bad TIFF: " + (pStream_->strError.empty() ? std::string("cannot read its pixels")
                                                      : pStream_->strError);
  }

  // Makes row ulRow's samples available in the planes' buffers.
  bool fnLoad(std::uint32_t ulRow) {
    TIFF* pTiff = pTiff_.get();
    if (!layout_.fTiled && !layout_.fSeparate) {
      ulBandStart_ = ulRow;
      return TIFFReadScanline(pTiff, vvbPlanes_[0].data(), ulRow, 0) == 1;
    }
    // Rows are asked for in rising order, so a row is never before the band and only its end is
    // tested.
    if (fBandLoaded_ && ulRow < ulBandStart_ + ulBandRows_) return true;
    // Rounds down to the first row of the strip or tile: row 70 with 64 rows a band gives 64.
    // fnReadLayout has made sure that the divisor is not 0.
    ulBandStart_ = ulRow / layout_.ulBandRows * layout_.ulBandRows;
    fBandLoaded_ = true;
    for (std::uint32_t ulPlane = 0; ulPlane < vvbPlanes_.size(); ++ulPlane) {
      unsigned char* pbPlane = vvbPlanes_[ulPlane].data();
      const auto usPlane = static_cast<std::uint16_t>(ulPlane);
      if (!layout_.fTiled) {
        const tmsize_t iBytes = static_cast<tmsize_t>(vvbPlanes_[ulPlane].size());
        const std::uint32_t ulStrip = TIFFComputeStrip(pTiff, ulBandStart_, usPlane);
        // Only a negative count is a failure, since the last strip may hold fewer rows than the
        // buffer.
        if (TIFFReadEncodedStrip(pTiff, ulStrip, pbPlane, iBytes) < 0) return false;
        continue;
      }
      // Each tile's rows into the band, side by side.
      const std::size_t uTileRow = static_cast<std::size_t>(TIFFTileRowSize64(pTiff));
      for (std::uint32_t ulTile = 0; ulTile < fnTilesAcross(); ++ulTile) {
        // The position is given in pixels, not as a tile's number; the plane matters only when the
        // samples are stored apart.
        if (TIFFReadTile(pTiff, abTile_.data(), ulTile * layout_.ulTileWidth, ulBandStart_, 0,
                         usPlane) < 0) {
          return false;
        }
        // Copies just the band's rows, so what a tile holds below a clipped band is dropped.
        // Columns past the right edge are copied but not converted.
        for (std::uint32_t ulY = 0; ulY < ulBandRows_; ++ulY) {
          std::memcpy(pbPlane + ulY * uPlaneStride_ + ulTile * uTileRow,
                      abTile_.data() + ulY * uTileRow, uTileRow);
        }
      }
    }
    return true;
  }

  // Sample iSample of pixel ulX of the row at uAt, in libtiff's host order.
  std::uint32_t fnSample(std::size_t uAt, std::uint32_t ulX, int iSample) const {
    const bool fSeparate = layout_.fSeparate;
    const unsigned char* pb = vvbPlanes_[fSeparate ? iSample : 0].data() + uAt;
    // In interleaved samples, sample 2 of pixel 5 in an RGB row is at 5 * 3 + 2 = 17; in a plane
    // of its own it is simply at 5.
    const std::size_t uIndex =
        fSeparate ? ulX : std::size_t{ulX} * layout_.usSamples + static_cast<std::size_t>(iSample);
    if (layout_.usBits == 8) return pb[uIndex];
    std::uint16_t us;
    // Copied rather than read through a cast pointer, because the buffer is an array of bytes.
    // libtiff has already swapped the two bytes when the file's order differs from the host's.
    std::memcpy(&us, pb + 2 * uIndex, sizeof us);
    return us;
  }

  // A float sample as a float, whatever its width.
  float fnFloatSample(std::size_t uAt, std::uint32_t ulX, int iSample) const {
    const bool fSeparate = layout_.fSeparate;
    const unsigned char* pb = vvbPlanes_[fSeparate ? iSample : 0].data() + uAt;
    const std::size_t uIndex =
        fSeparate ? ulX : std::size_t{ulX} * layout_.usSamples + static_cast<std::size_t>(iSample);
    if (layout_.usBits == 16) {
      std::uint16_t us;
      std::memcpy(&us, pb + 2 * uIndex, sizeof us);
      return fnHalfToFloat(us);
    }
    // What is neither 16 nor 64 bits wide is 32 here, because fnReadLayout refuses other float
    // widths.
    if (layout_.usBits == 64) {
      double d;
      std::memcpy(&d, pb + 8 * uIndex, sizeof d);
      return static_cast<float>(d);
    }
    float fl;
    std::memcpy(&fl, pb + 4 * uIndex, sizeof fl);
    return fl;
  }

  // The row at uAt of the planes as the stored layout handed out.
  void fnConvert(std::size_t uAt) {
    unsigned char* pbOut = abRow_.data();
    const std::uint32_t ulWidth = layout_.ulWidth;
    if (layout_.usBits < 8) {
      // One sample a pixel, packed as handed out.
      std::memcpy(pbOut, vvbPlanes_[0].data() + uAt, abRow_.size());
      if (layout_.fWhiteIsZero) {
        // Complementing a byte inverts its packed samples at once: a 4-bit 3 becomes 12, which is
        // 15 - 3. Palette indexes never come here, as the flag is set for white-is-zero pictures
        // alone.
        for (unsigned char& b : abRow_) b = static_cast<unsigned char>(~b);
      }
      return;
    }
    if (layout_.fFloat()) {
      // The result has one float a pixel in the host's byte order, whatever the stored width.
      // Samples after the ones used are ignored.
      for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
        float flValue = fnFloatSample(uAt, ulX, 0);
        if (layout_.kind == TIFF_RGB) {
          // Rec. 601 luma, as for integer colour.
          flValue = 0.299f * flValue + 0.587f * fnFloatSample(uAt, ulX, 1) +
                    0.114f * fnFloatSample(uAt, ulX, 2);
        }
        std::memcpy(pbOut + 4 * std::size_t{ulX}, &flValue, sizeof flValue);
      }
      return;
    }
    if (layout_.kind == TIFF_CMYK) {
      for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX, pbOut += 3) {
        // The samples are amounts of ink, so 255 minus a sample is the light left, and black dims
        // the three colours alike. Cyan 55 without black gives a red of 200; black 255 gives 0 for
        // each colour.
        const unsigned uK = 255 - fnSample(uAt, ulX, 3);
        for (int i = 0; i < 3; ++i) pbOut[i] = fnMulDiv255(255 - fnSample(uAt, ulX, i), uK);
      }
      return;
    }
    const int iColours = layout_.kind == TIFF_RGB ? 3 : 1;
    const int iChannels = iColours + (layout_.fAlpha ? 1 : 0);
    const bool fWide = layout_.usBits == 16;
    // XOR with all ones is the maximum minus the sample: 10 becomes 245 at 8 bits. Palette indexes
    // of 8 bits also take this path, with a flip of 0, and pass unchanged.
    const std::uint32_t ulFlip = layout_.fWhiteIsZero ? (fWide ? 0xFFFF : 0xFF) : 0;
    for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
      // Extra samples that are not an alpha right after the colours are left out, so the row can
      // be narrower than the stored one.
      for (int i = 0; i < iChannels; ++i) {
        std::uint32_t ulValue = fnSample(uAt, ulX, i);
        // Alpha is not a colour and keeps its value when white is zero.
        if (i < iColours) ulValue ^= ulFlip;
        // High byte first on any host, unlike the samples in the planes.
        if (fWide) {
          *pbOut++ = static_cast<unsigned char>(ulValue >> 8);
          *pbOut++ = static_cast<unsigned char>(ulValue & 0xFF);
        } else {
          *pbOut++ = static_cast<unsigned char>(ulValue);
        }
      }
    }
  }

  // Members are destroyed in reverse order, so this one has to stay declared before pTiff_:
  // closing the TIFF may still use the stream.
  std::unique_ptr<TIFFSTREAM> pStream_;  // outlives the TIFF that reads through it
  std::unique_ptr<TIFF, TIFFCLOSE> pTiff_;
  TIFFLAYOUT layout_;
  std::vector<unsigned char> abRow_;
  std::vector<std::vector<unsigned char>> vvbPlanes_;  // a band of rows of each plane
  std::vector<unsigned char> abTile_;
  std::size_t uPlaneStride_ = 0;  // bytes of a row of a plane in the band
  // The layout's rows of a band, cut to the picture's height.
  std::uint32_t ulBandRows_ = 1;
  std::uint32_t ulBandStart_ = 0;
  bool fBandLoaded_ = false;
  std::uint32_t ulRow_ = 0;
};

// The layout of the first directory; false with *pstrError set when it is
// not one this reader takes.
bool fnReadLayout(TIFF* pTiff, TIFFLAYOUT* pLayout, std::string* pstrError) {
  TIFFLAYOUT& layout = *pLayout;
  // A missing size tag leaves the 0 set by the struct, which the check for pixels refuses below.
  TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &layout.ulWidth);
  TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &layout.ulHeight);
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_BITSPERSAMPLE, &layout.usBits);
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLESPERPIXEL, &layout.usSamples);
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLEFORMAT, &layout.usFormat);
  std::uint16_t usPlanar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_PLANARCONFIG, &usPlanar);
  // With a single sample the two arrangements are the same, so such a file takes the simpler
  // interleaved path.
  layout.fSeparate = usPlanar == PLANARCONFIG_SEPARATE && layout.usSamples > 1;
  std::uint16_t usCompression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_COMPRESSION, &usCompression);
  std::uint16_t usPhotometric = 0;
  if (!TIFFGetField(pTiff, TIFFTAG_PHOTOMETRIC, &usPhotometric)) {
    // Without the tag the kind follows from the number of samples: three or more are taken as RGB,
    // fewer as grey with black at zero.
    usPhotometric = layout.usSamples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (layout.ulWidth == 0 || layout.ulHeight == 0) return fnFail(pstrError, "bad TIFF: no pixels");

  const std::uint16_t usBits = layout.usBits;
  int iColours = 1;
  switch (usPhotometric) {
    case PHOTOMETRIC_MINISWHITE:
      layout.fWhiteIsZero = true;
      break;
    case PHOTOMETRIC_MINISBLACK:
      break;
    // The colour mode must be set before fnStart asks for row and tile sizes, because libtiff
    // reckons them from the converted RGB samples.
    case PHOTOMETRIC_YCBCR:
      if (usCompression != COMPRESSION_JPEG) {
        return fnFail(pstrError, "a YCbCr TIFF is read only when JPEG-compressed");
      }
      // libjpeg gives RGB.
      TIFFSetField(pTiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      layout.kind = TIFF_RGB;
      iColours = 3;
      break;
    case PHOTOMETRIC_RGB:
      layout.kind = TIFF_RGB;
      iColours = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      layout.kind = TIFF_PALETTE;
      break;
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t usInks = INKSET_CMYK;
      TIFFGetFieldDefaulted(pTiff, TIFFTAG_INKSET, &usInks);
      if (usInks != INKSET_CMYK || usBits != 8) {
        return fnFail(pstrError, "only 8-bit CMYK separated TIFF is read");
      }
      layout.kind = TIFF_CMYK;
      iColours = 4;
      break;
    }
    default:
      return fnFail(pstrError,
                    "a TIFF of photometric kind " + std::to_string(usPhotometric) + " is not read");
  }
  // fnConvert fetches the colours without looking at the number of samples, so a pixel with too
  // few must stop here.
  if (layout.usSamples < iColours) return fnFail(pstrError, "bad TIFF: too few samples a pixel");
  const bool fInteger =
      layout.usFormat == SAMPLEFORMAT_UINT || layout.usFormat == SAMPLEFORMAT_VOID;
  // Samples of undefined format are taken as unsigned integers. Signed ones count neither as
  // integer nor as float here and are refused below.
  if (layout.usFormat == SAMPLEFORMAT_VOID) layout.usFormat = SAMPLEFORMAT_UINT;
  const bool fBitsOk =
      fInteger ? usBits == 1 || usBits == 2 || usBits == 4 || usBits == 8 || usBits == 16
               : layout.fFloat() && (usBits == 16 || usBits == 32 || usBits == 64);
  if (!fBitsOk) {
    return fnFail(pstrError,
                  "a TIFF of " + std::to_string(usBits) + "-bit " +
                      (layout.usFormat == SAMPLEFORMAT_INT ? "signed " : "") +
                      (fInteger || layout.usFormat == SAMPLEFORMAT_INT ? "integer" : "float") +
                      " samples is not read");
  }
  if (layout.fFloat() && layout.kind != TIFF_GREY && layout.kind != TIFF_RGB) {
    return fnFail(pstrError, "a float TIFF is read only as grey or RGB");
  }
  // fnConvert copies such rows in their packed form and cannot separate several samples.
  if (usBits < 8 && (layout.usSamples != 1 || layout.kind == TIFF_RGB)) {
    return fnFail(pstrError, "a TIFF below 8 bits is read only with one sample a pixel");
  }
  // An index of 8 bits at most keeps the palette within 256 entries.
  if (layout.kind == TIFF_PALETTE && (usBits > 8 || layout.usSamples != 1)) {
    return fnFail(pstrError, "a palette TIFF is read only at 1 to 8 bits");
  }
  // The first extra sample is alpha when it says so.
  std::uint16_t usExtra = 0;
  const std::uint16_t* pusExtra = nullptr;
  // The array belongs to libtiff and is only looked at. CMYK and float pictures are left out, so
  // their extra samples are never handed on as alpha.
  if (layout.kind != TIFF_CMYK && layout.usSamples > iColours && !layout.fFloat() &&
      TIFFGetField(pTiff, TIFFTAG_EXTRASAMPLES, &usExtra, &pusExtra) && usExtra > 0) {
    layout.fAlpha = pusExtra[0] == EXTRASAMPLE_ASSOCALPHA || pusExtra[0] == EXTRASAMPLE_UNASSALPHA;
  }
  layout.fTiled = TIFFIsTiled(pTiff) != 0;
  if (layout.fTiled) {
    std::uint32_t ulTileHeight = 0;
    TIFFGetField(pTiff, TIFFTAG_TILEWIDTH, &layout.ulTileWidth);
    TIFFGetField(pTiff, TIFFTAG_TILELENGTH, &ulTileHeight);
    // Both sizes are divided by later, the width in fnTilesAcross and the height in fnLoad.
    if (layout.ulTileWidth == 0 || ulTileHeight == 0) {
      return fnFail(pstrError, "bad TIFF: tiles without a size");
    }
    layout.ulBandRows = ulTileHeight;
  } else {
    std::uint32_t ulRowsPerStrip = layout.ulHeight;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_ROWSPERSTRIP, &ulRowsPerStrip);
    // The tag's default is the largest 32-bit number, meaning one strip for the whole picture; the
    // minimum turns it into the height. The maximum turns a stored 0 into 1, as fnLoad divides by
    // it.
    layout.ulBandRows = std::max<std::uint32_t>(1, std::min(ulRowsPerStrip, layout.ulHeight));
  }
  return true;
}

// The palette's colours into *pImage; entries of 16 bits, their high bytes.
bool fnReadPalette(TIFF* pTiff, const TIFFLAYOUT& layout, IMAGEIN* pImage, std::string* pstrError) {
  std::uint16_t* pusRed = nullptr;
  std::uint16_t* pusGreen = nullptr;
  std::uint16_t* pusBlue = nullptr;
  if (!TIFFGetField(pTiff, TIFFTAG_COLORMAP, &pusRed, &pusGreen, &pusBlue)) {
    return fnFail(pstrError, "bad TIFF: a palette picture without its colour map");
  }
  pImage->fPalette = true;
  // An index of 4 bits gives 16 entries. The three arrays belong to libtiff and have this same
  // length.
  pImage->ulPaletteSize = 1u << layout.usBits;
  for (std::uint32_t ul = 0; ul < pImage->ulPaletteSize; ++ul) {
    const std::uint32_t ulRed = pusRed[ul] >> 8;
    const std::uint32_t ulGreen = pusGreen[ul] >> 8;
    const std::uint32_t ulBlue = pusBlue[ul] >> 8;
    pImage->ausPaletteLuma[ul] = fnLuma(ulRed, ulGreen, ulBlue);
    // Packed with red on top: 255, 128, 0 becomes 0xFF8000.
    pImage->aulPaletteRgb[ul] = (ulRed << 16) | (ulGreen << 8) | ulBlue;
  }
  return true;
}

}  // namespace

bool fnOpenTiffImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError) {
  // The signature before anything is copied: II*0 or MM0*, or BigTIFF's
  // + for *.
  unsigned char abMagic[4] = {};
  // These bytes are consumed, not pushed back: fnSeekable counts them back on a file and writes
  // them first into the copy of a pipe.
  const std::size_t uMagic = std::fread(abMagic, 1, sizeof abMagic, pFile);
  const bool fLittle = uMagic == 4 && abMagic[0] == 'I' && abMagic[1] == 'I' && abMagic[3] == 0 &&
                       (abMagic[2] == 42 || abMagic[2] == 43);
  const bool fBig = uMagic == 4 && abMagic[0] == 'M' && abMagic[1] == 'M' && abMagic[2] == 0 &&
                    (abMagic[3] == 42 || abMagic[3] == 43);
  if (!fLittle && !fBig)
    return fnFail(pstrError, std::ferror(pFile) ? "read error" : fnNotAPicture());

  // Kept on the heap because libtiff holds its address as stream handle and as error data; that
  // address stays the same when ownership passes to the TIFFSOURCE.
  auto pStream = std::make_unique<TIFFSTREAM>();
  // When no copy is made the caller's stream itself is read, so it must stay open until the last
  // row.
  if (!fnSeekable(pFile, abMagic, uMagic, limits.ullMaxCopy, &pStream->seekable, pstrError)) {
    return false;
  }
  // The offset of the first directory, for the message of a cut file.
  unsigned char abHeader[8] = {};
  const SEEKABLE& seekable = pStream->seekable;
  if (fseeko(seekable.pFile, seekable.llBase, SEEK_SET) != 0 ||
      std::fread(abHeader, 1, sizeof abHeader, seekable.pFile) != sizeof abHeader ||
      fseeko(seekable.pFile, seekable.llBase, SEEK_SET) != 0) {
    return fnFail(pstrError, std::ferror(seekable.pFile) ? "read error"
                                                         : "the TIFF file ends early (truncated)");
  }
  // Needed only for the opening: libtiff takes over the settings, so the options may be freed
  // while the TIFF is still in use.
  std::unique_ptr<TIFFOpenOptions, TIFFOPTIONSFREE> pOptions(TIFFOpenOptionsAlloc());
  if (pOptions == nullptr) return fnFail(pstrError, "out of memory");
  // libtiff's own allocations within the byte limit too, but never below
  // what its state and a directory take.
  const std::uint64_t ullMaxAlloc = std::max<std::uint64_t>(limits.ullMaxBytes, TIFF_MIN_ALLOC);
  const auto iMaxAlloc = static_cast<tmsize_t>(
      std::min<std::uint64_t>(ullMaxAlloc, std::numeric_limits<tmsize_t>::max()));
  TIFFOpenOptionsSetMaxSingleMemAlloc(pOptions.get(), iMaxAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(pOptions.get(), fnTiffError, pStream.get());
  TIFFOpenOptionsSetWarningHandlerExtR(pOptions.get(), fnTiffWarning, nullptr);
  // "m": no memory mapping, every byte read through the stream.
  TIFF* pTiff = TIFFClientOpenExt("TIFF", "rm", pStream.get(), fnTiffRead, fnTiffWrite, fnTiffSeek,
                                  fnTiffClose, fnTiffSize, fnTiffMap, fnTiffUnmap, pOptions.get());
  // Closes the TIFF on the early returns below, until release() hands it to the TIFFSOURCE.
  std::unique_ptr<TIFF, TIFFCLOSE> pOwned(pTiff);
  if (pTiff == nullptr) {
    if (std::ferror(pStream->seekable.pFile)) return fnFail(pstrError, "read error");
    // A first directory past the end: the file was cut (writers often put
    // it last).
    const std::uint32_t ulFirst = fLittle
                                      ? abHeader[4] | (abHeader[5] << 8) | (abHeader[6] << 16) |
                                            (std::uint32_t{abHeader[7]} << 24)
                                      : (std::uint32_t{abHeader[4]} << 24) | (abHeader[5] << 16) |
                                            (abHeader[6] << 8) | abHeader[7];
    // BigTIFF is left out because its directory offset starts at byte 8 of the header. In a
    // classic file of 3000 bytes, an offset of 5000 shows that the end is missing.
    if (abMagic[2] != 43 && abMagic[3] != 43 && ulFirst >= pStream->seekable.llSize) {
      return fnFail(pstrError, "the TIFF file ends early (truncated)");
    }
    return fnFail(pstrError, "bad TIFF: " + (pStream->strError.empty() ? std::string("cannot open")
                                                                       : pStream->strError));
  }
  TIFFLAYOUT layout;
  if (!fnReadLayout(pTiff, &layout, pstrError)) return false;
  if (layout.ulWidth > limits.ulMaxSide || layout.ulHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }

  pImage->szFormat = "TIFF";
  pImage->ulWidth = layout.ulWidth;
  pImage->ulHeight = layout.ulHeight;
  // fnConvert makes one 32-bit float a pixel from 16, 32 or 64 bits, grey or RGB, so the
  // handed-out layout does not follow the stored one.
  if (layout.fFloat()) {
    pImage->fFloat = true;
    pImage->iChannels = 1;
    pImage->iBitDepth = 32;
    pImage->ulMaxval = 65535;
  } else {
    pImage->iBitDepth = layout.kind == TIFF_CMYK ? 8 : layout.usBits;
    pImage->ulMaxval = (1u << pImage->iBitDepth) - 1;
    // CMYK leaves as RGB, hence 3 channels from 4 samples; a palette picture stays one channel of
    // indexes.
    pImage->iChannels =
        (layout.kind == TIFF_GREY || layout.kind == TIFF_PALETTE ? 1 : 3) + (layout.fAlpha ? 1 : 0);
    if (layout.kind == TIFF_PALETTE) {
      if (!fnReadPalette(pTiff, layout, pImage, pstrError)) return false;
      // The depth remains that of the index, while the maxval describes the palette's 8-bit
      // colours.
      pImage->ulMaxval = 255;
    }
  }
  // Rounded up to whole bytes: 10 pixels of one 1-bit channel give (10 + 7) / 8 = 2.
  pImage->uRowBytes = (std::size_t{layout.ulWidth} * static_cast<std::size_t>(pImage->iChannels) *
                           static_cast<std::size_t>(pImage->iBitDepth) +
                       7) /
                      8;
  // The Orientation tag, as EXIF's: turns other than a mirror need the
  // whole picture, within the limit.
  std::uint16_t usOrientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(pTiff, TIFFTAG_ORIENTATION, &usOrientation);
  const int iOrientation = usOrientation;
  const std::uint64_t ullWhole = std::uint64_t{pImage->uRowBytes} * layout.ulHeight;
  // Checked before the source is built, so a picture too large to turn is refused before any band
  // is allocated.
  if (fnOrientationNeedsWhole(iOrientation) && ullWhole > limits.ullMaxBytes) {
    return fnFail(pstrError, fnTurnTooLarge("this TIFF as its Orientation tag says", ullWhole,
                                            limits.ullMaxBytes));
  }
  // Gets the row size of the picture as stored, so this has to come before the sides are swapped
  // below.
  auto pSource =
      std::make_unique<TIFFSOURCE>(std::move(pStream), pOwned.release(), layout, pImage->uRowBytes);
  if (!pSource->fnStart(limits.ullMaxBytes, pstrError)) return false;
  // The caller sees the turned picture, whose rows have another length: 10 x 4 pixels at 1 bit
  // have rows of 2 bytes, turned to 4 x 10 rows of 1 byte.
  if (fnOrientationTransposes(iOrientation)) {
    pImage->ulWidth = layout.ulHeight;
    pImage->ulHeight = layout.ulWidth;
    pImage->uRowBytes =
        (std::size_t{pImage->ulWidth} * static_cast<std::size_t>(pImage->iChannels) *
             static_cast<std::size_t>(pImage->iBitDepth) +
         7) /
        8;
  }
  // Takes the stored sides, not the swapped ones in *pImage, and the bits of a whole pixel: 3
  // channels of 16 bits make 48.
  pImage->pSource = fnOrientedSource(
      std::move(pSource), layout.ulWidth, layout.ulHeight,
      static_cast<std::size_t>(pImage->iChannels) * static_cast<std::size_t>(pImage->iBitDepth),
      iOrientation);
  return true;
}
