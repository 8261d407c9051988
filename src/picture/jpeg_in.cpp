#include "picture/jpeg_in.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "picture/orient.h"
#include "picture/stream.h"

namespace {

// Most scans a progressive file may have: a few dozen is usual.
constexpr int JPEG_MAX_SCANS = 500;
// Bytes of a block's coefficients in libjpeg's whole-picture buffer.
constexpr std::uint64_t JPEG_BLOCK_BYTES = 64 * sizeof(JCOEF);
// The EXIF tag of the orientation, and its values 1 (as stored) to 8.
constexpr unsigned JPEG_EXIF_ORIENTATION = 0x0112;

}  // namespace

struct JPEGSTATE {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errmgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jmpFail;
  bool fCreated = false;
  bool fCmyk = false;       // four channels to turn into RGB
  bool fAdobe = false;      // CMYK stored inverted, as Adobe writes it
  bool fFinishing = false;  // every row is read: the file's end is looked for
  bool fSawEnd = false;     // the file ended where the end marker should be
  int iLastScan = 0;        // the scan whose work was counted last
  std::uint64_t ullWork = 0;
  std::uint64_t ullMaxWork = 0;
  int iPassedOver = 0;  // damage passed over without losing a pixel
  char szMessage[JMSG_LENGTH_MAX] = {};
  char szWarning[JMSG_LENGTH_MAX] = {};  // the first damage passed over
};

namespace {

struct JPEGSTATEFREE {
  void operator()(JPEGSTATE* pState) const {
    if (pState->fCreated) jpeg_destroy_decompress(&pState->cinfo);
    delete pState;
  }
};
using JPEGSTATEPTR = std::unique_ptr<JPEGSTATE, JPEGSTATEFREE>;

JPEGSTATE* fnStateOf(j_common_ptr pInfo) { return static_cast<JPEGSTATE*>(pInfo->client_data); }

// libjpeg's fatal errors: keep the message and return to the call that
// started the work.
void fnErrorExit(j_common_ptr pInfo) {
  JPEGSTATE* pState = fnStateOf(pInfo);
  pInfo->err->format_message(pInfo, pState->szMessage);
  std::longjmp(pState->jmpFail, 1);
}

// libjpeg's warnings. Bytes where a marker should be are passed over by
// the library with no pixel lost (junk between segments, an APP segment
// cut or longer than it says); so is the end of the file where the end
// marker should be, once a single Huffman-coded scan has all its data or
// every row is read: a Huffman scan that needed more data says so next
// (JWRN_HIT_MARKER), and that is refused as the end of the file. An
// arithmetic-coded scan fills what is missing with zeros without a word,
// so there the end of the file before the last row is refused. These give
// a warning. The few about markers that do not touch the pixels are
// dropped, as are trace messages; any other warning means lost pixels and
// ends the read as an error does.
void fnEmitMessage(j_common_ptr pInfo, int iLevel) {
  if (iLevel >= 0) return;
  JPEGSTATE* pState = fnStateOf(pInfo);
  const int iCode = pInfo->err->msg_code;
  if (iCode == JWRN_ADOBE_XFORM || iCode == JWRN_JFIF_MAJOR || iCode == JWRN_BOGUS_ICC) return;
  // A sequential Huffman-coded file whose one scan holds every component.
  const auto* pDecompress = reinterpret_cast<j_decompress_ptr>(pInfo);
  const bool fOneScan = pInfo->is_decompressor && !pDecompress->progressive_mode &&
                        !pDecompress->arith_code &&
                        pDecompress->comps_in_scan == pDecompress->num_components;
  if (iCode == JWRN_JPEG_EOF && (pState->fFinishing || fOneScan)) {
    pState->fSawEnd = true;
  } else if (iCode != JWRN_EXTRANEOUS_DATA) {
    if (pState->fSawEnd || iCode == JWRN_JPEG_EOF) {
      std::snprintf(pState->szMessage, sizeof pState->szMessage, "Premature end of JPEG file");
      std::longjmp(pState->jmpFail, 1);
    }
    fnErrorExit(pInfo);
  }
  if (pState->iPassedOver++ == 0) pInfo->err->format_message(pInfo, pState->szWarning);
}

// The refusal of a file of too many scans over its blocks.
std::string fnTooMuchWork(int iScans, std::uint32_t ulWidth, std::uint32_t ulHeight,
                          std::uint64_t ullMaxWork) {
  return "bad JPEG: " + std::to_string(iScans) + " scans over " + std::to_string(ulWidth) + " x " +
         std::to_string(ulHeight) + " pixels are more work than allowed (" +
         std::to_string(ullMaxWork) + " blocks decoded at most)";
}

// Counts the work of each scan as it starts, before its data is decoded:
// a file of many scans over a large picture is refused once its scans so
// far hold more blocks than the limit.
void fnProgress(j_common_ptr pInfo) {
  if (!pInfo->is_decompressor) return;
  const auto* pDecompress = reinterpret_cast<j_decompress_ptr>(pInfo);
  JPEGSTATE* pState = fnStateOf(pInfo);
  if (pDecompress->input_scan_number == pState->iLastScan) return;
  pState->iLastScan = pDecompress->input_scan_number;
  for (int i = 0; i < pDecompress->comps_in_scan; ++i) {
    const jpeg_component_info* pComp = pDecompress->cur_comp_info[i];
    pState->ullWork += std::uint64_t{pComp->width_in_blocks} * pComp->height_in_blocks;
  }
  if (pDecompress->input_scan_number > JPEG_MAX_SCANS || pState->ullWork > pState->ullMaxWork) {
    {
      // The message's string is gone before the jump, which runs no
      // destructor.
      const std::string strWhy =
          fnTooMuchWork(pDecompress->input_scan_number, pDecompress->image_width,
                        pDecompress->image_height, pState->ullMaxWork);
      // Without "bad JPEG: ", which fnFail puts back.
      std::snprintf(pState->szMessage, sizeof pState->szMessage, "%s", strWhy.c_str() + 10);
    }
    std::longjmp(pState->jmpFail, 1);
  }
}

bool fnFail(JPEGSTATE* pState, std::string* pstrError) {
  *pstrError = std::string("bad JPEG: ") + pState->szMessage;
  return false;
}

// The header; returns false on a libjpeg error. No object with a
// destructor lives in this frame, since an error jumps out of the
// library's calls into it.
bool fnStart(JPEGSTATE* pState, std::FILE* pFile, long lMaxMemory) {
  if (setjmp(pState->jmpFail) != 0) return false;
  pState->cinfo.client_data = pState;  // kept by the create call
  jpeg_create_decompress(&pState->cinfo);
  pState->fCreated = true;
  pState->cinfo.mem->max_memory_to_use = lMaxMemory;
  pState->progress.progress_monitor = fnProgress;
  pState->cinfo.progress = &pState->progress;
  jpeg_stdio_src(&pState->cinfo, pFile);
  jpeg_save_markers(&pState->cinfo, JPEG_APP0 + 1, 0xFFFF);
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

// Reads on to the end marker: what follows the last row is checked too.
bool fnFinish(JPEGSTATE* pState) {
  if (setjmp(pState->jmpFail) != 0) return false;
  pState->fFinishing = true;
  jpeg_finish_decompress(&pState->cinfo);
  return true;
}

// A round product of two samples over 255.
inline unsigned char fnMulDiv255(unsigned uA, unsigned uB) {
  const unsigned uProduct = uA * uB + 128;
  return static_cast<unsigned char>((uProduct + (uProduct >> 8)) >> 8);
}

// The EXIF orientation, 1 to 8, of the first APP1 Exif segment; 1 when
// there is none or it cannot be read.
int fnExifOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr pMarker = cinfo.marker_list; pMarker != nullptr;
       pMarker = pMarker->next) {
    const JOCTET* pb = pMarker->data;
    const std::size_t uLen = pMarker->data_length;
    if (pMarker->marker != JPEG_APP0 + 1 || uLen < 14 || std::memcmp(pb, "Exif\0\0", 6) != 0) {
      continue;
    }
    const JOCTET* pbTiff = pb + 6;
    const std::size_t uTiff = uLen - 6;
    const bool fLittle = pbTiff[0] == 'I' && pbTiff[1] == 'I';
    if (!fLittle && !(pbTiff[0] == 'M' && pbTiff[1] == 'M')) return 1;
    const auto fnU16 = [&](std::size_t u) -> unsigned {
      return fLittle ? pbTiff[u] | (pbTiff[u + 1] << 8) : (pbTiff[u] << 8) | pbTiff[u + 1];
    };
    const auto fnU32 = [&](std::size_t u) -> std::uint32_t {
      return fLittle ? (std::uint32_t{fnU16(u + 2)} << 16) | fnU16(u)
                     : (std::uint32_t{fnU16(u)} << 16) | fnU16(u + 2);
    };
    const std::uint32_t ulIfd = fnU32(4);
    if (ulIfd > uTiff - 2) return 1;
    const unsigned uEntries = fnU16(ulIfd);
    for (unsigned u = 0; u < uEntries; ++u) {
      const std::size_t uEntry = ulIfd + 2 + 12 * std::size_t{u};
      if (uEntry + 12 > uTiff) return 1;
      // A SHORT with one value, kept in the entry itself.
      if (fnU16(uEntry) == JPEG_EXIF_ORIENTATION && fnU16(uEntry + 2) == 3) {
        const unsigned uValue = fnU16(uEntry + 8);
        return uValue >= 1 && uValue <= 8 ? static_cast<int>(uValue) : 1;
      }
    }
    return 1;
  }
  return 1;
}

// The stored rows, as libjpeg decodes them.
class JPEGSOURCE : public ROWSOURCE {
 public:
  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override;

  JPEGSTATEPTR pState;
  std::uint32_t ulWidth = 0;  // as stored
  std::uint32_t ulHeight = 0;
  std::vector<unsigned char> abRow;  // the row read (CMYK is converted here)
  std::uint32_t ulRead = 0;          // stored rows read
};

// The next stored row, in grey or RGB; after the last, the file's end.
const unsigned char* JPEGSOURCE::fnNextRow(unsigned char*, std::string* pstrError) {
  JPEGSTATE* pJpeg = pState.get();
  unsigned char* pbRow = abRow.data();
  if (!fnReadLine(pJpeg, pbRow)) {
    fnFail(pJpeg, pstrError);
    return nullptr;
  }
  if (pJpeg->fCmyk) {
    // Ink to light, in place: R = (1 - C)(1 - K), and so on. Adobe stores
    // the samples inverted, so there they are 1 - C and 1 - K already.
    const unsigned uFlip = pJpeg->fAdobe ? 0 : 255;
    for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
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
  if (++ulRead == ulHeight) {
    if (!fnFinish(pJpeg)) {
      fnFail(pJpeg, pstrError);
      return nullptr;
    }
    if (pJpeg->iPassedOver > 0) {
      std::string strWarning = std::string(pJpeg->szWarning) + ", passed over (no pixel lost)";
      if (pJpeg->iPassedOver > 1) {
        strWarning += ", and " + std::to_string(pJpeg->iPassedOver - 1) + " more such";
      }
      fnNoteReadWarning(strWarning);
    }
  }
  return pbRow;
}

// The work of a JPEG of many scans, counted before any of it is decoded:
// the blocks of each scan's components over all its scans, found by
// reading the file's markers from where it stands and back again (only a
// file that seeks; a pipe is counted as it is decoded). *pWork stays empty
// when the file cannot be read so.
struct SCANWORK {
  std::uint64_t ullWork = 0;  // blocks decoded over all scans
  int iScans = 0;
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
};
void fnCountScanWork(std::FILE* pFile, SCANWORK* pWork) {
  const long lStart = std::ftell(pFile);
  if (lStart < 0) return;
  std::uint32_t aulBlocks[256] = {};  // blocks of each component, by its id
  SCANWORK work;
  // Byte by byte over the whole file: without the stream's lock each time.
  const auto fnByte = [&]() { return getc_unlocked(pFile); };
  const auto fnU16 = [&]() {
    const int iHigh = fnByte();
    const int iLow = fnByte();
    return iHigh < 0 || iLow < 0 ? -1 : (iHigh << 8) | iLow;
  };
  int iByte = fnByte();
  for (;;) {
    // The next marker: a run of 0xFF and its code; entropy-coded data,
    // stuffed zeros and restart markers between are passed over.
    while (iByte >= 0 && iByte != 0xFF) iByte = fnByte();
    while (iByte == 0xFF) iByte = fnByte();
    if (iByte < 0 || iByte == 0xD9) break;
    const int iMarker = iByte;
    iByte = fnByte();
    if (iMarker == 0x00 || iMarker == 0xD8 || (iMarker >= 0xD0 && iMarker <= 0xD7)) continue;
    std::ungetc(iByte, pFile);
    const int iLength = fnU16();
    if (iLength < 2) break;
    std::vector<int> aiSegment(static_cast<std::size_t>(iLength - 2));
    for (int& i : aiSegment) i = fnByte();
    if (!aiSegment.empty() && aiSegment.back() < 0) break;
    const bool fFrame =
        iMarker >= 0xC0 && iMarker <= 0xCF && iMarker != 0xC4 && iMarker != 0xC8 && iMarker != 0xCC;
    if (fFrame && aiSegment.size() >= 6) {
      const std::uint32_t ulHeight = (aiSegment[1] << 8) | aiSegment[2];
      const std::uint32_t ulWidth = (aiSegment[3] << 8) | aiSegment[4];
      work.ulWidth = ulWidth;
      work.ulHeight = ulHeight;
      const std::size_t uComps = static_cast<std::size_t>(aiSegment[5]);
      int iMaxH = 1;
      int iMaxV = 1;
      for (std::size_t u = 0; u < uComps && 8 + 3 * u < aiSegment.size(); ++u) {
        iMaxH = std::max(iMaxH, aiSegment[7 + 3 * u] >> 4);
        iMaxV = std::max(iMaxV, aiSegment[7 + 3 * u] & 15);
      }
      for (std::size_t u = 0; u < uComps && 8 + 3 * u < aiSegment.size(); ++u) {
        const std::uint32_t ulH =
            static_cast<std::uint32_t>(std::max(1, aiSegment[7 + 3 * u] >> 4));
        const std::uint32_t ulV =
            static_cast<std::uint32_t>(std::max(1, aiSegment[7 + 3 * u] & 15));
        const std::uint32_t ulCols = (ulWidth * ulH + iMaxH - 1) / iMaxH;
        const std::uint32_t ulRows = (ulHeight * ulV + iMaxV - 1) / iMaxV;
        aulBlocks[aiSegment[6 + 3 * u] & 0xFF] = ((ulCols + 7) / 8) * ((ulRows + 7) / 8);
      }
    } else if (iMarker == 0xDA && !aiSegment.empty()) {
      ++work.iScans;
      const std::size_t uComps = static_cast<std::size_t>(aiSegment[0]);
      for (std::size_t u = 0; u < uComps && 1 + 2 * u < aiSegment.size(); ++u) {
        work.ullWork += aulBlocks[aiSegment[1 + 2 * u] & 0xFF];
      }
    }
  }
  std::clearerr(pFile);
  if (std::fseek(pFile, lStart, SEEK_SET) != 0) return;
  *pWork = work;
}

// Blocks of 8 x 8 samples of the whole picture, as libjpeg keeps them for a
// file of many scans (each component padded to whole MCUs).
std::uint64_t fnPictureBlocks(const jpeg_decompress_struct& cinfo) {
  std::uint64_t ullBlocks = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& comp = cinfo.comp_info[i];
    const std::uint64_t ullWide =
        (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
    const std::uint64_t ullHigh =
        (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
    ullBlocks += ullWide * ullHigh;
  }
  return ullBlocks;
}

// True for a regular file, which can be read twice.
bool fnIsSeekableFile(std::FILE* pFile) {
  struct stat statFile {};
  const int iFd = fileno(pFile);
  return iFd >= 0 && fstat(iFd, &statFile) == 0 && S_ISREG(statFile.st_mode);
}

std::string fnMegabytes(std::uint64_t ullBytes) {
  return std::to_string((ullBytes + (1 << 20) - 1) >> 20);
}

}  // namespace

bool fnOpenJpegImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError) {
  auto pSource = std::make_unique<JPEGSOURCE>();
  pSource->pState.reset(new JPEGSTATE);
  JPEGSTATE* pState = pSource->pState.get();
  pState->cinfo.err = jpeg_std_error(&pState->errmgr);
  pState->errmgr.error_exit = fnErrorExit;
  pState->errmgr.emit_message = fnEmitMessage;
  pState->ullMaxWork = limits.ullMaxJpegWork;
  const std::uint64_t ullLongMax = static_cast<std::uint64_t>(LONG_MAX);
  const long lMaxMemory =
      static_cast<long>(limits.ullMaxBytes < ullLongMax ? limits.ullMaxBytes : ullLongMax);
  // A file of more scans over its blocks than allowed is refused before
  // libjpeg takes memory for it or decodes any of it.
  SCANWORK work;
  if (fnIsSeekableFile(pFile)) fnCountScanWork(pFile, &work);
  if (work.ullWork > limits.ullMaxJpegWork || work.iScans > JPEG_MAX_SCANS) {
    *pstrError = fnTooMuchWork(work.iScans, work.ulWidth, work.ulHeight, limits.ullMaxJpegWork);
    return false;
  }
  if (!fnStart(pState, pFile, lMaxMemory)) return fnFail(pState, pstrError);

  jpeg_decompress_struct& cinfo = pState->cinfo;
  const std::uint32_t ulMaxSide = limits.ulMaxSide;
  if (cinfo.image_width > ulMaxSide || cinfo.image_height > ulMaxSide) {
    *pstrError = "too large: at most " + std::to_string(ulMaxSide) + " x " +
                 std::to_string(ulMaxSide) + " pixels";
    return false;
  }
  // A progressive file is kept whole as coefficients: refused, with its
  // need, when that is more than a whole picture may take.
  const std::uint64_t ullCoefBytes = fnPictureBlocks(cinfo) * JPEG_BLOCK_BYTES;
  if (cinfo.progressive_mode && ullCoefBytes > limits.ullMaxBytes) {
    *pstrError = "a progressive JPEG of " + std::to_string(cinfo.image_width) + " x " +
                 std::to_string(cinfo.image_height) + " pixels needs " + fnMegabytes(ullCoefBytes) +
                 " MB, more than the " + std::to_string(limits.ullMaxBytes >> 20) +
                 " MB a whole picture may take";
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
  const int iOrientation = fnExifOrientation(cinfo);
  if (!fnStartDecompress(pState)) return fnFail(pState, pstrError);
  pSource->ulWidth = cinfo.output_width;
  pSource->ulHeight = cinfo.output_height;
  const int iChannels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  const std::size_t uStride = std::size_t{cinfo.output_width} * static_cast<std::size_t>(iChannels);
  // Turns other than a mirror need the whole picture, within the limit.
  const std::uint64_t ullWhole = std::uint64_t{uStride} * cinfo.output_height;
  if (fnOrientationNeedsWhole(iOrientation) && ullWhole > limits.ullMaxBytes) {
    *pstrError =
        fnTurnTooLarge("this JPEG as its EXIF orientation says", ullWhole, limits.ullMaxBytes);
    return false;
  }
  pSource->abRow.resize(std::size_t{cinfo.output_width} *
                        static_cast<std::size_t>(cinfo.output_components));
  const bool fTransposed = fnOrientationTransposes(iOrientation);
  pImage->szFormat = "JPEG";
  pImage->ulWidth = fTransposed ? cinfo.output_height : cinfo.output_width;
  pImage->ulHeight = fTransposed ? cinfo.output_width : cinfo.output_height;
  pImage->ulMaxval = 255;
  pImage->iChannels = iChannels;
  pImage->iBitDepth = 8;
  pImage->uRowBytes = std::size_t{pImage->ulWidth} * static_cast<std::size_t>(iChannels);
  pImage->pSource = fnOrientedSource(std::move(pSource), cinfo.output_width, cinfo.output_height,
                                     8 * static_cast<std::size_t>(iChannels), iOrientation);
  return true;
}
