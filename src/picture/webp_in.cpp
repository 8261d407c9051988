/*
 * Opens a WebP from a stdio stream, fills in the picture's layout and hands back a source that
 * yields its pixel rows. The opener checks the RIFF header, reads just enough to learn size and
 * kind, then holds the memory needed against the limits before any pixel is decoded. A still
 * picture is decoded lazily: file bytes are fed to libwebp's incremental decoder as rows are asked
 * for, so damage further on shows up only while rows are read. An animation is read and its first
 * frame decoded during opening. Both paths share one byte budget taken from the RIFF size, and
 * bytes read while probing are passed on, not read again.
 */
#include "picture/webp_in.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The RIFF header: "RIFF", the size of what follows, "WEBP".
constexpr std::size_t WEBP_RIFF_HEADER = 12;
// Bytes read at a time.
constexpr std::size_t WEBP_CHUNK = std::size_t{1} << 16;
// Enough of the file for its size and kind (the first chunk's header).
constexpr std::size_t WEBP_FEATURES_BYTES = 64;

// Returns false so that a bool function can fail in one statement; fnNextRow has to return its own
// nullptr after the call.
bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// A short read looks the same to libwebp whether the file ended or the disk failed, so ferror on
// pFile decides between the two messages.
std::string fnWebpError(VP8StatusCode status, std::FILE* pFile) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return std::ferror(pFile) ? "read error" : "the WebP file ends early (truncated)";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory for this WebP";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "bad WebP: a feature libwebp does not read";
    default:
      return "bad WebP: the data is damaged";
  }
}

// Deleter for unique_ptr, as libwebp's objects must go back through its own delete functions.
struct IDECFREE {
  void operator()(WebPIDecoder* pDecoder) const { WebPIDelete(pDecoder); }
};
struct ANIMFREE {
  void operator()(WebPAnimDecoder* pDecoder) const { WebPAnimDecoderDelete(pDecoder); }
};

// The file as it is read, never past the end the RIFF header gives.
struct WEBPFILE {
  // Borrowed, never closed here. Copies of this struct share the stream's position but each counts
  // its own ullLeft, so only one copy may go on reading.
  std::FILE* pFile = nullptr;
  std::uint64_t ullLeft = 0;  // bytes of the file not yet read

  // Up to uMost more bytes appended to *pvb; 0 at the end.
  std::size_t fnReadMore(std::vector<std::uint8_t>* pvb, std::size_t uMost) {
    // With 100 bytes left and 65536 asked for, 100 are read; anything after the RIFF data stays in
    // the stream.
    const std::size_t uWant = static_cast<std::size_t>(std::min<std::uint64_t>(uMost, ullLeft));
    const std::size_t uHave = pvb->size();
    pvb->resize(uHave + uWant);
    const std::size_t uRead = std::fread(pvb->data() + uHave, 1, uWant, pFile);
    // Drops the tail that a short fread left unfilled. A return of 0 with ullLeft still above 0
    // therefore means a truncated file or a read error.
    pvb->resize(uHave + uRead);
    ullLeft -= uRead;
    return uRead;
  }
};

// A still picture: rows handed out as the incremental decoder gives them.
class WEBPSOURCE : public ROWSOURCE {
 public:
  // vbStart must begin at the RIFF header, since the decoder parses the stream from its first
  // byte. The null buffer makes libwebp allocate the output itself; a failed allocation is
  // reported by the first fnNextRow.
  WEBPSOURCE(WEBPFILE file, std::vector<std::uint8_t> vbStart, WEBP_CSP_MODE mode)
      : file_(file), vbData_(std::move(vbStart)), pDecoder_(WebPINewRGB(mode, nullptr, 0, 0)) {}

  // Feeds the decoder until the wanted row is finished, then returns a pointer into the decoder's
  // own picture, leaving the caller's buffer unused. One chunk may finish many rows, and later
  // calls then return without reading.
  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    const int iRow = iRow_++;
    if (pDecoder_ == nullptr) {
      fnFail(pstrError, "not enough memory for this WebP");
      return nullptr;
    }
    for (;;) {
      int iDone = 0, iWidth = 0, iHeight = 0, iStride = 0;
      std::uint8_t* pbOut = WebPIDecGetRGB(pDecoder_.get(), &iDone, &iWidth, &iHeight, &iStride);
      // iDone counts the finished rows from the top, so row 9 is ready once iDone is 10.
      if (pbOut != nullptr && iRow < iDone)
        return pbOut + std::size_t{static_cast<unsigned>(iRow)} * static_cast<unsigned>(iStride);
      // Bytes still in vbData_ mean failure only when status_ is not SUSPENDED, because they are
      // cleared after a successful append. On the first call status_ is SUSPENDED and vbData_
      // holds the probed bytes, so the loop goes on to decode them.
      if (status_ == VP8_STATUS_OK || (status_ != VP8_STATUS_SUSPENDED && !vbData_.empty())) {
        // Decoded without this row, or the decoder failed.
        fnFail(pstrError,
               fnWebpError(status_ == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status_,
                           file_.pFile));
        return nullptr;
      }
      if (vbData_.empty() && file_.fnReadMore(&vbData_, WEBP_CHUNK) == 0) {
        fnFail(pstrError, fnWebpError(VP8_STATUS_NOT_ENOUGH_DATA, file_.pFile));
        return nullptr;
      }
      // WebPIAppend keeps its own copy of the data, which is why the buffer can be emptied and
      // reused for the next chunk.
      status_ = WebPIAppend(pDecoder_.get(), vbData_.data(), vbData_.size());
      if (status_ == VP8_STATUS_OK || status_ == VP8_STATUS_SUSPENDED) vbData_.clear();
    }
  }

 private:
  WEBPFILE file_;
  std::vector<std::uint8_t> vbData_;  // read, not yet given to the decoder
  std::unique_ptr<WebPIDecoder, IDECFREE> pDecoder_;
  VP8StatusCode status_ = VP8_STATUS_SUSPENDED;
  int iRow_ = 0;
};

// The first frame of an animation, decoded whole as RGBA.
class WEBPANIMSOURCE : public ROWSOURCE {
 public:
  // Needs a successful fnDecode first, and at most one call for each canvas row.
  const unsigned char* fnNextRow(unsigned char*, std::string*) override {
    return vbCanvas_.data() + std::size_t{ulRow_++} * uRowBytes_;
  }

  // The decoder only points into vbFile, so the bytes are held here until it is gone. uRowBytes
  // must be the canvas width times 4, to match MODE_RGBA.
  bool fnDecode(std::vector<std::uint8_t> vbFile, std::size_t uRowBytes, std::string* pstrError) {
    uRowBytes_ = uRowBytes;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fnFail(pstrError, "libwebp is too old");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{vbFile.data(), vbFile.size()};
    std::unique_ptr<WebPAnimDecoder, ANIMFREE> pDecoder(WebPAnimDecoderNew(&data, &options));
    if (pDecoder == nullptr) return fnFail(pstrError, "bad WebP: the animation is damaged");
    std::uint8_t* pbFrame = nullptr;
    int iTimestamp = 0;
    if (!WebPAnimDecoderGetNext(pDecoder.get(), &pbFrame, &iTimestamp)) {
      return fnFail(pstrError, "bad WebP: its first frame is damaged");
    }
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(pDecoder.get(), &info)) {
      return fnFail(pstrError, "bad WebP: the animation is damaged");
    }
    // The frame belongs to the decoder and goes with it when this function returns, so the canvas
    // is copied out.
    vbCanvas_.assign(pbFrame, pbFrame + std::size_t{info.canvas_height} * uRowBytes);
    return true;
  }

 private:
  std::vector<std::uint8_t> vbCanvas_;
  std::size_t uRowBytes_ = 0;
  std::uint32_t ulRow_ = 0;
};

}  // namespace

// Expects pFile at the first byte of the file. pSource is set only on success, though the layout
// fields may already be filled in when a later check fails.
bool fnOpenWebpImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError) {
  std::vector<std::uint8_t> vbStart(WEBP_RIFF_HEADER);
  const std::size_t uHead = std::fread(vbStart.data(), 1, WEBP_RIFF_HEADER, pFile);
  if (uHead < WEBP_RIFF_HEADER || std::memcmp(vbStart.data(), "RIFF", 4) != 0 ||
      std::memcmp(vbStart.data() + 8, "WEBP", 4) != 0) {
    return fnFail(pstrError, std::ferror(pFile) ? "read error" : fnNotAPicture());
  }
  WEBPFILE file;
  file.pFile = pFile;
  // The size is little-endian: bytes 24 10 00 00 in hex give 0x1024, or 4132.
  const std::uint32_t ulRiff = vbStart[4] | (std::uint32_t{vbStart[5]} << 8) |
                               (std::uint32_t{vbStart[6]} << 16) |
                               (std::uint32_t{vbStart[7]} << 24);
  if (ulRiff < 4) return fnFail(pstrError, "bad WebP: its RIFF size is too small");
  // The RIFF size counts the "WEBP" tag, which has been read already, so 4132 leaves 4128 bytes.
  file.ullLeft = std::uint64_t{ulRiff} - 4;
  WebPBitstreamFeatures features;
  VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
  // The starting status forces a first read, giving 76 bytes. While libwebp asks for more, the
  // buffer grows by 64 at a time, to 4108 bytes at most, and is parsed again from the start.
  while (status == VP8_STATUS_NOT_ENOUGH_DATA && vbStart.size() < WEBP_FEATURES_BYTES * 64 &&
         file.fnReadMore(&vbStart, WEBP_FEATURES_BYTES) > 0) {
    status = WebPGetFeatures(vbStart.data(), vbStart.size(), &features);
  }
  if (status != VP8_STATUS_OK) return fnFail(pstrError, fnWebpError(status, pFile));
  const auto ulWidth = static_cast<std::uint32_t>(features.width);
  const auto ulHeight = static_cast<std::uint32_t>(features.height);
  if (features.width < 1 || features.height < 1) return fnFail(pstrError, "bad WebP: no pixels");
  if (ulWidth > limits.ulMaxSide || ulHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }
  const bool fAnimated = features.has_animation != 0;
  pImage->szFormat = "WebP";
  pImage->ulWidth = ulWidth;
  pImage->ulHeight = ulHeight;
  pImage->ulMaxval = 255;
  pImage->iBitDepth = 8;
  // An animation gets 4 channels even without alpha, because its canvas is always decoded as RGBA.
  pImage->iChannels = fAnimated || features.has_alpha ? 4 : 3;
  pImage->uRowBytes = std::size_t{ulWidth} * static_cast<std::size_t>(pImage->iChannels);
  // The output is the whole picture; a lossless stream is also decoded
  // into a whole picture of 32-bit pixels inside libwebp, as its copies
  // may reach back anywhere (for 6000 x 6000, 253 MB of peak memory
  // against 108 MB of output), and a lossy one's alpha into a plane.
  const std::uint64_t ullPixels = std::uint64_t{ulWidth} * ulHeight;
  std::uint64_t ullPicture = ullPixels * static_cast<std::uint64_t>(pImage->iChannels);
  // Format 2 is lossless. A 6000 x 6000 RGB picture counts 108,000,000 bytes of output plus
  // 144,000,000 of working pixels; a lossy one with alpha counts 144,000,000 plus 36,000,000.
  if (features.format == 2) {
    ullPicture += 4 * ullPixels;
  } else if (features.has_alpha) {
    ullPicture += ullPixels;
  }
  if (ullPicture > limits.ullMaxBytes) {
    return fnFail(pstrError, "a WebP this large needs more than " +
                                 std::to_string(limits.ullMaxBytes) + " bytes");
  }
  if (!fAnimated) {
    pImage->pSource = std::make_unique<WEBPSOURCE>(file, std::move(vbStart),
                                                   features.has_alpha ? MODE_RGBA : MODE_RGB);
    return true;
  }
  // The sum is the whole file as the RIFF size gives it, checked before the rest is read into
  // memory.
  if (file.ullLeft + vbStart.size() > limits.ullMaxBytes) {
    return fnFail(pstrError, "an animated WebP this long needs more than " +
                                 std::to_string(limits.ullMaxBytes) + " bytes");
  }
  // Stops at the end of the RIFF data or at a failed read; ullLeft tells which.
  while (file.fnReadMore(&vbStart, WEBP_CHUNK) > 0) {
  }
  if (file.ullLeft > 0) return fnFail(pstrError, fnWebpError(VP8_STATUS_NOT_ENOUGH_DATA, pFile));
  auto pSource = std::make_unique<WEBPANIMSOURCE>();
  if (!pSource->fnDecode(std::move(vbStart), pImage->uRowBytes, pstrError)) return false;
  pImage->pSource = std::move(pSource);
  return true;
}
