#include "picture/png_out.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "picture/stream.h"

namespace {

// zlib's levels for 1-bit pictures and for the others.
constexpr int PNG_DOTS_LEVEL = 4;
constexpr int PNG_MAP_LEVEL = 3;
// zlib's level for random greys, colours and patterns.
constexpr int PNG_FAST_LEVEL = 1;

bool fnEncodeFail(int iErr, std::string* pstrError) {
  if (iErr == SPNG_IO_ERROR) {
    *pstrError = fnCannotWrite();
  } else {
    *pstrError = std::string("PNG: ") + spng_strerror(iErr);
  }
  return false;
}

}  // namespace

bool fnStartGreyPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iBitDepth,
                    PNGOUT* pOut, std::string* pstrError) {
  pOut->pCtx.reset(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* pCtx = pOut->pCtx.get();
  if (pCtx == nullptr) {
    *pstrError = "out of memory";
    return false;
  }
  pOut->uRowBytes = (std::size_t{ulWidth} * static_cast<std::size_t>(iBitDepth) + 7) / 8;
  spng_ihdr ihdr{};
  ihdr.width = ulWidth;
  ihdr.height = ulHeight;
  ihdr.bit_depth = static_cast<std::uint8_t>(iBitDepth);
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  int iErr = spng_set_png_file(pCtx, pFile);
  if (iErr == 0) iErr = spng_set_ihdr(pCtx, &ihdr);
  // Chosen by measurement on stereograms and depth maps of 8000 x 6000. A
  // 1-bit stereogram repeats along its rows, at shifts that are rarely whole
  // bytes, and not from one row to the next: no filter (any filter makes it
  // larger), and zlib's level 4, the first of its lazy matching: as small as
  // level 6 to a thousandth, up to 2 % smaller than level 3 for 5 to 30 %
  // more of the encoding's time. The rows of a depth map or of revealed
  // distances mostly repeat the row above: the "up" filter alone and level
  // 3, a third of the time of the defaults (level 6, every filter tried on
  // every row).
  const bool fDots = iBitDepth == 1;
  if (iErr == 0) {
    iErr =
        spng_set_option(pCtx, SPNG_IMG_COMPRESSION_LEVEL, fDots ? PNG_DOTS_LEVEL : PNG_MAP_LEVEL);
  }
  if (iErr == 0) {
    iErr = spng_set_option(pCtx, SPNG_FILTER_CHOICE,
                           fDots ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_UP);
  }
  if (iErr == 0) {
    iErr = spng_encode_image(pCtx, nullptr, 0, SPNG_FMT_PNG,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  return iErr == 0 || fnEncodeFail(iErr, pstrError);
}

bool fnWriteGreyRow(PNGOUT* pOut, const unsigned char* pbRow, std::string* pstrError) {
  const int iErr = spng_encode_row(pOut->pCtx.get(), pbRow, pOut->uRowBytes);
  // The last row answers with the end of the image.
  return iErr == 0 || iErr == SPNG_EOI || fnEncodeFail(iErr, pstrError);
}

namespace {

// Uncompressed bytes of a piece of rows: small enough for the threads to
// share a band, large enough that each piece's flush costs nothing.
constexpr std::size_t PNG_PIECE_BYTES = 512 * 1024;

void fnPut32(unsigned char* pb, std::uint32_t ul) {
  pb[0] = static_cast<unsigned char>(ul >> 24);
  pb[1] = static_cast<unsigned char>(ul >> 16);
  pb[2] = static_cast<unsigned char>(ul >> 8);
  pb[3] = static_cast<unsigned char>(ul);
}

// One chunk: length, type, data, CRC of type and data.
bool fnWriteChunk(std::FILE* pFile, const char* szType, const unsigned char* pbData,
                  std::size_t uSize) {
  unsigned char abHead[8];
  fnPut32(abHead, static_cast<std::uint32_t>(uSize));
  std::memcpy(abHead + 4, szType, 4);
  uLong ulCrc = crc32(0, abHead + 4, 4);
  if (uSize > 0) ulCrc = crc32_z(ulCrc, pbData, uSize);
  unsigned char abCrc[4];
  fnPut32(abCrc, static_cast<std::uint32_t>(ulCrc));
  return std::fwrite(abHead, 1, 8, pFile) == 8 &&
         (uSize == 0 || std::fwrite(pbData, 1, uSize, pFile) == uSize) &&
         std::fwrite(abCrc, 1, 4, pFile) == 4;
}

// A piece of rows as raw deflate, each row after its filter byte (none):
// ended by a sync flush, or by the stream's end for the last piece.
struct PIECE {
  const unsigned char* pbRows = nullptr;
  std::uint32_t ulRows = 0;
  bool fLast = false;
  std::vector<unsigned char> vbOut;
  std::uint32_t ulAdler = 1;  // of its uncompressed bytes
  std::size_t uRawBytes = 0;
  bool fOk = false;
};

void fnCompressPiece(PIECE* pPiece, std::size_t uRowBytes) {
  z_stream zs{};
  if (deflateInit2(&zs, PNG_FAST_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const std::size_t uRaw = (uRowBytes + 1) * pPiece->ulRows;
  pPiece->uRawBytes = uRaw;
  pPiece->vbOut.resize(deflateBound(&zs, uRaw) + 64);
  zs.next_out = pPiece->vbOut.data();
  zs.avail_out = static_cast<uInt>(pPiece->vbOut.size());
  const unsigned char bFilter = 0;
  uLong ulAdler = adler32(0, nullptr, 0);
  bool fOk = true;
  for (std::uint32_t ulR = 0; ulR < pPiece->ulRows && fOk; ++ulR) {
    const unsigned char* pbRow = pPiece->pbRows + ulR * uRowBytes;
    const bool fEnd = ulR + 1 == pPiece->ulRows;
    ulAdler = adler32(ulAdler, &bFilter, 1);
    ulAdler = adler32_z(ulAdler, pbRow, uRowBytes);
    zs.next_in = const_cast<unsigned char*>(&bFilter);
    zs.avail_in = 1;
    fOk = deflate(&zs, Z_NO_FLUSH) == Z_OK;
    zs.next_in = const_cast<unsigned char*>(pbRow);
    zs.avail_in = static_cast<uInt>(uRowBytes);
    const int iFlush = !fEnd ? Z_NO_FLUSH : pPiece->fLast ? Z_FINISH : Z_SYNC_FLUSH;
    const int iErr = deflate(&zs, iFlush);
    fOk = fOk && (iErr == Z_OK || iErr == Z_STREAM_END) && zs.avail_in == 0;
  }
  pPiece->vbOut.resize(pPiece->vbOut.size() - zs.avail_out);
  pPiece->ulAdler = static_cast<std::uint32_t>(ulAdler);
  pPiece->fOk = fOk;
  deflateEnd(&zs);
}

}  // namespace

bool fnStartBandPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                    unsigned uThreads, PNGBANDOUT* pOut, std::string* pstrError) {
  pOut->pFile = pFile;
  pOut->uRowBytes = std::size_t{ulWidth} * static_cast<std::size_t>(iChannels);
  pOut->ulHeight = ulHeight;
  pOut->ulRowsDone = 0;
  pOut->uThreads = std::max(1u, uThreads);
  pOut->ulPieceRows =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, PNG_PIECE_BYTES / (pOut->uRowBytes + 1)));
  pOut->vbPending.clear();
  pOut->ulAdler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  static const unsigned char abSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char abIhdr[13];
  fnPut32(abIhdr, ulWidth);
  fnPut32(abIhdr + 4, ulHeight);
  abIhdr[8] = 8;
  abIhdr[9] = iChannels == 3 ? 2 : 0;  // truecolour or grey
  abIhdr[10] = abIhdr[11] = abIhdr[12] = 0;
  // The zlib header of level 1's stream: deflate, 32 KB window, check bits.
  static const unsigned char abZlib[2] = {0x78, 0x01};
  if (std::fwrite(abSignature, 1, 8, pFile) != 8 || !fnWriteChunk(pFile, "IHDR", abIhdr, 13) ||
      !fnWriteChunk(pFile, "IDAT", abZlib, 2)) {
    *pstrError = fnCannotWrite();
    return false;
  }
  return true;
}

bool fnWriteBandRows(PNGBANDOUT* pOut, const unsigned char* pbRows, std::uint32_t ulRows,
                     std::string* pstrError) {
  std::vector<unsigned char>& vbPending = pOut->vbPending;
  vbPending.insert(vbPending.end(), pbRows, pbRows + ulRows * pOut->uRowBytes);
  const auto ulHave = static_cast<std::uint32_t>(vbPending.size() / pOut->uRowBytes);
  const bool fEnd = pOut->ulRowsDone + ulHave == pOut->ulHeight;
  // Whole pieces, and at the end the rest.
  std::vector<PIECE> vPieces;
  std::uint32_t ulTaken = 0;
  while (ulHave - ulTaken >= pOut->ulPieceRows || (fEnd && ulTaken < ulHave)) {
    PIECE piece;
    piece.pbRows = vbPending.data() + ulTaken * pOut->uRowBytes;
    piece.ulRows = std::min(pOut->ulPieceRows, ulHave - ulTaken);
    ulTaken += piece.ulRows;
    piece.fLast = fEnd && ulTaken == ulHave;
    vPieces.push_back(std::move(piece));
  }
  if (vPieces.empty()) return true;
  const auto uWorkers =
      static_cast<unsigned>(std::min<std::size_t>(pOut->uThreads, vPieces.size()));
  std::vector<std::thread> vThreads;
  for (unsigned uT = 1; uT < uWorkers; ++uT) {
    vThreads.emplace_back([&, uT] {
      for (std::size_t u = uT; u < vPieces.size(); u += uWorkers) {
        fnCompressPiece(&vPieces[u], pOut->uRowBytes);
      }
    });
  }
  for (std::size_t u = 0; u < vPieces.size(); u += uWorkers) {
    fnCompressPiece(&vPieces[u], pOut->uRowBytes);
  }
  for (std::thread& thread : vThreads) thread.join();
  for (const PIECE& piece : vPieces) {
    if (!piece.fOk) {
      *pstrError = "PNG: the compression failed";
      return false;
    }
    pOut->ulAdler = static_cast<std::uint32_t>(
        adler32_combine(pOut->ulAdler, piece.ulAdler, static_cast<z_off_t>(piece.uRawBytes)));
    if (!fnWriteChunk(pOut->pFile, "IDAT", piece.vbOut.data(), piece.vbOut.size())) {
      *pstrError = fnCannotWrite();
      return false;
    }
  }
  pOut->ulRowsDone += ulTaken;
  vbPending.erase(vbPending.begin(), vbPending.begin() + ulTaken * pOut->uRowBytes);
  if (!fEnd) return true;
  unsigned char abAdler[4];
  fnPut32(abAdler, pOut->ulAdler);
  if (!fnWriteChunk(pOut->pFile, "IDAT", abAdler, 4) ||
      !fnWriteChunk(pOut->pFile, "IEND", nullptr, 0)) {
    *pstrError = fnCannotWrite();
    return false;
  }
  return true;
}
