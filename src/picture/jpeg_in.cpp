#include "picture/jpeg_in.h"

#include <csetjmp>
#include <cstddef>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// Most memory libjpeg may take for a progressive file's coefficients; a
// larger picture is refused (the library has no backing store to spill to).
constexpr long JPEG_MAX_MEMORY = 1L << 30;
// Most scans a progressive file may have: a few dozen is usual, and a file
// of thousands of tiny scans takes minutes to decode.
constexpr int JPEG_MAX_SCANS = 500;

}  // namespace

struct JPEGSTATE {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errmgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jmpFail;
  bool fCreated = false;
  bool fCmyk = false;   // four channels to turn into RGB
  bool fAdobe = false;  // CMYK stored inverted, as Adobe writes it
  char szMessage[JMSG_LENGTH_MAX] = {};
};

void JPEGSTATEFREE::operator()(JPEGSTATE* pState) const {
  if (pState->fCreated) jpeg_destroy_decompress(&pState->cinfo);
  delete pState;
}

namespace {

JPEGSTATE* fnStateOf(j_common_ptr pInfo) { return static_cast<JPEGSTATE*>(pInfo->client_data); }

// libjpeg's fatal errors: keep the message and return to the call that
// started the work.
void fnErrorExit(j_common_ptr pInfo) {
  JPEGSTATE* pState = fnStateOf(pInfo);
  pInfo->err->format_message(pInfo, pState->szMessage);
  std::longjmp(pState->jmpFail, 1);
}

// libjpeg's warnings say the data is damaged (it ends early, a code is
// bad) and end the read as errors do, but for the few about markers that
// do not touch the pixels; trace messages are dropped.
void fnEmitMessage(j_common_ptr pInfo, int iLevel) {
  if (iLevel >= 0) return;
  const int iCode = pInfo->err->msg_code;
  if (iCode == JWRN_ADOBE_XFORM || iCode == JWRN_JFIF_MAJOR || iCode == JWRN_BOGUS_ICC) return;
  fnErrorExit(pInfo);
}

void fnProgress(j_common_ptr pInfo) {
  if (!pInfo->is_decompressor) return;
  const auto* pDecompress = reinterpret_cast<j_decompress_ptr>(pInfo);
  if (pDecompress->input_scan_number > JPEG_MAX_SCANS) {
    JPEGSTATE* pState = fnStateOf(pInfo);
    std::snprintf(pState->szMessage, sizeof pState->szMessage, "more than %d scans",
                  JPEG_MAX_SCANS);
    std::longjmp(pState->jmpFail, 1);
  }
}

bool fnFail(JPEGSTATE* pState, std::string* pstrError) {
  *pstrError = std::string("bad JPEG: ") + pState->szMessage;
  return false;
}

// The header and the start of decoding; returns false on a libjpeg error.
// No object with a destructor lives in this frame, since an error jumps
// out of the library's calls into it.
bool fnStart(JPEGSTATE* pState, std::FILE* pFile) {
  if (setjmp(pState->jmpFail) != 0) return false;
  pState->cinfo.client_data = pState;  // kept by the create call
  jpeg_create_decompress(&pState->cinfo);
  pState->fCreated = true;
  pState->cinfo.mem->max_memory_to_use = JPEG_MAX_MEMORY;
  pState->progress.progress_monitor = fnProgress;
  pState->cinfo.progress = &pState->progress;
  jpeg_stdio_src(&pState->cinfo, pFile);
  jpeg_read_header(&pState->cinfo, TRUE);
  return true;
}

bool fnStartDecompress(JPEGSTATE* pState) {
  if (setjmp(pState->jmpFail) != 0) return false;
  jpeg_start_decompress(&pState->cinfo);
  return true;
}

bool fnReadLine(JPEGSTATE* pState, unsigned char* pbRow) {
  if (setjmp(pState->jmpFail) != 0) return false;
  JSAMPROW pRow = pbRow;
  if (jpeg_read_scanlines(&pState->cinfo, &pRow, 1) != 1) {
    std::snprintf(pState->szMessage, sizeof pState->szMessage, "the data ends early");
    return false;
  }
  return true;
}

// A round product of two samples over 255.
inline unsigned char fnMulDiv255(unsigned uA, unsigned uB) {
  const unsigned uProduct = uA * uB + 128;
  return static_cast<unsigned char>((uProduct + (uProduct >> 8)) >> 8);
}

}  // namespace

bool fnOpenJpeg(std::FILE* pFile, JPEGIN* pJpeg, std::string* pstrError, std::uint32_t ulMaxSide) {
  pJpeg->pState.reset(new JPEGSTATE);
  JPEGSTATE* pState = pJpeg->pState.get();
  pState->cinfo.err = jpeg_std_error(&pState->errmgr);
  pState->errmgr.error_exit = fnErrorExit;
  pState->errmgr.emit_message = fnEmitMessage;
  if (!fnStart(pState, pFile)) return fnFail(pState, pstrError);

  jpeg_decompress_struct& cinfo = pState->cinfo;
  if (cinfo.image_width > ulMaxSide || cinfo.image_height > ulMaxSide) {
    *pstrError = "too large: at most " + std::to_string(ulMaxSide) + " x " +
                 std::to_string(ulMaxSide) + " pixels";
    return false;
  }
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      pState->fCmyk = true;
      pState->fAdobe = cinfo.saw_Adobe_marker != 0;
      break;
    default:
      cinfo.out_color_space = JCS_RGB;
      break;
  }
  if (!fnStartDecompress(pState)) return fnFail(pState, pstrError);
  pJpeg->ulWidth = cinfo.output_width;
  pJpeg->ulHeight = cinfo.output_height;
  pJpeg->iChannels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  pJpeg->abRow.resize(static_cast<std::size_t>(cinfo.output_width) *
                      static_cast<std::size_t>(cinfo.output_components));
  return true;
}

const unsigned char* fnNextJpegRow(JPEGIN* pJpeg, std::string* pstrError) {
  JPEGSTATE* pState = pJpeg->pState.get();
  unsigned char* pbRow = pJpeg->abRow.data();
  if (!fnReadLine(pState, pbRow)) {
    fnFail(pState, pstrError);
    return nullptr;
  }
  if (pState->fCmyk) {
    // Ink to light, in place: R = (1 - C)(1 - K), and so on. Adobe stores
    // the samples inverted, so there they are 1 - C and 1 - K already.
    const unsigned uFlip = pState->fAdobe ? 0 : 255;
    for (std::uint32_t ulX = 0; ulX < pJpeg->ulWidth; ++ulX) {
      const unsigned char* pbCmyk = pbRow + 4 * std::size_t{ulX};
      const unsigned uK = pbCmyk[3] ^ uFlip;
      const unsigned char bRed = fnMulDiv255(pbCmyk[0] ^ uFlip, uK);
      const unsigned char bGreen = fnMulDiv255(pbCmyk[1] ^ uFlip, uK);
      const unsigned char bBlue = fnMulDiv255(pbCmyk[2] ^ uFlip, uK);
      unsigned char* pbRgb = pbRow + 3 * std::size_t{ulX};
      pbRgb[0] = bRed;
      pbRgb[1] = bGreen;
      pbRgb[2] = bBlue;
    }
  }
  return pbRow;
}

namespace {

class JPEGSOURCE : public ROWSOURCE {
 public:
  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    return fnNextJpegRow(&jpeg_, pstrError);
  }
  JPEGIN jpeg_;
};

}  // namespace

bool fnOpenJpegImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError) {
  auto pSource = std::make_unique<JPEGSOURCE>();
  if (!fnOpenJpeg(pFile, &pSource->jpeg_, pstrError, limits.ulMaxSide)) return false;
  const JPEGIN& jpeg = pSource->jpeg_;
  pImage->szFormat = "JPEG";
  pImage->ulWidth = jpeg.ulWidth;
  pImage->ulHeight = jpeg.ulHeight;
  pImage->ulMaxval = 255;
  pImage->iChannels = jpeg.iChannels;
  pImage->iBitDepth = 8;
  pImage->uRowBytes = std::size_t{jpeg.ulWidth} * static_cast<std::size_t>(jpeg.iChannels);
  pImage->pSource = std::move(pSource);
  return true;
}
