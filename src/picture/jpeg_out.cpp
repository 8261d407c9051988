/*
 * Encodes a picture as JPEG, row by row through libjpeg, onto a stream it does not close.
 * fnStartJpeg sets up the compressor, then fnWriteJpegRow takes the rows from the top down, and
 * the last one completes the file. On a fatal error libjpeg calls fnErrorExit, which jumps back to
 * the setjmp of whichever function is running, and that one returns false with the kept message.
 */
#include "picture/jpeg_out.h"

#include <csetjmp>
#include <cstddef>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

struct JPEGOUTSTATE {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errmgr;
  std::jmp_buf jmpFail;
  // Tells the deleter whether there is a compressor to destroy.
  bool fCreated = false;
  char szMessage[JMSG_LENGTH_MAX] = {};
};

void JPEGOUTSTATEFREE::operator()(JPEGOUTSTATE* pState) const {
  if (pState->fCreated) jpeg_destroy_compress(&pState->cinfo);
  delete pState;
}

namespace {

// libjpeg's fatal errors: keep the message and return to the call that
// started the work.
void fnErrorExit(j_common_ptr pInfo) {
  auto* pState = static_cast<JPEGOUTSTATE*>(pInfo->client_data);
  pInfo->err->format_message(pInfo, pState->szMessage);
  std::longjmp(pState->jmpFail, 1);
}

bool fnFail(const JPEGOUTSTATE& state, std::string* pstrError) {
  *pstrError = std::string("JPEG: ") + state.szMessage;
  return false;
}

}  // namespace

bool fnStartJpeg(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                 int iQuality, JPEGOUT* pOut, std::string* pstrError) {
  if (ulWidth > JPEG_MAX_DIMENSION || ulHeight > JPEG_MAX_DIMENSION) {
    *pstrError = "JPEG: a picture over " + std::to_string(JPEG_MAX_DIMENSION) +
                 " pixels wide or high cannot be written";
    return false;
  }
  pOut->pState.reset(new JPEGOUTSTATE);
  pOut->ulRows = ulHeight;
  pOut->ulDone = 0;
  JPEGOUTSTATE* pState = pOut->pState.get();
  jpeg_compress_struct& cinfo = pState->cinfo;
  cinfo.err = jpeg_std_error(&pState->errmgr);
  pState->errmgr.error_exit = fnErrorExit;
  // Set before the first libjpeg call, since fnErrorExit finds the state through it.
  cinfo.client_data = pState;
  if (setjmp(pState->jmpFail) != 0) return fnFail(*pState, pstrError);
  jpeg_create_compress(&cinfo);
  pState->fCreated = true;
  jpeg_stdio_dest(&cinfo, pFile);
  cinfo.image_width = ulWidth;
  cinfo.image_height = ulHeight;
  cinfo.input_components = iChannels;
  cinfo.in_color_space = iChannels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, iQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  return true;
}

bool fnWriteJpegRow(JPEGOUT* pOut, const std::uint8_t* pbRow, std::string* pstrError) {
  JPEGOUTSTATE* pState = pOut->pState.get();
  // Set anew in each call: a jump target is invalid once the function that set it has returned.
  if (setjmp(pState->jmpFail) != 0) return fnFail(*pState, pstrError);
  JSAMPROW pRow = const_cast<JSAMPLE*>(pbRow);
  jpeg_write_scanlines(&pState->cinfo, &pRow, 1);
  // Finishing still runs under this call's setjmp, so a failure there is reported with the last
  // row.
  if (++pOut->ulDone == pOut->ulRows) jpeg_finish_compress(&pState->cinfo);
  return true;
}
