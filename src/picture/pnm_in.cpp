/*
 * Turns a netpbm stream into rows of samples in one raw layout. fnOpenPnmImage reads the header,
 * refuses what lies outside the limits, settles channels, depth and row bytes, and then builds a
 * PNMSOURCE that goes on reading at the first sample. The headers made of bare numbers and the
 * plain samples share fnReadNumber, so both skip white space and comments alike. The stream's
 * position links the steps, so rows come in file order and nothing else may move the stream
 * between them.
 */
#include "picture/pnm_in.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Longest line of a PAM header.
constexpr int PAM_MAX_LINE = 1024;
// A header number above this is refused whatever it stands for.
constexpr std::uint32_t PNM_NUMBER_CAP = 1u << 30;

// Returns false whatever the message, so that a caller can set the error and leave in one
// statement.
bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

bool fnIsSpace(int iChar) {
  return iChar == ' ' || iChar == '\t' || iChar == '\n' || iChar == '\r' || iChar == '\v' ||
         iChar == '\f';
}

// Skips white space and comments; returns the next character, consumed.
int fnSkipSpace(std::FILE* pFile) {
  for (;;) {
    int iChar = getc_unlocked(pFile);
    // A comment swallows the end of its line too; one cut off by the end of the file gives EOF on
    // the next turn.
    if (iChar == '#') {
      while (iChar != '\n' && iChar != '\r' && iChar != EOF) iChar = getc_unlocked(pFile);
      continue;
    }
    if (!fnIsSpace(iChar)) return iChar;
  }
}

// Reads a decimal number (capped at PNM_NUMBER_CAP); the character after it
// is consumed when it is white space. False when no digit comes first.
bool fnReadNumber(std::FILE* pFile, std::uint32_t* pulValue, bool* pfEof = nullptr) {
  int iChar = fnSkipSpace(pFile);
  // Noted before the digit test, so that a caller can tell a file that stops from one that holds
  // something else.
  if (pfEof != nullptr) *pfEof = iChar == EOF;
  if (iChar < '0' || iChar > '9') return false;
  std::uint32_t ulValue = 0;
  while (iChar >= '0' && iChar <= '9') {
    ulValue = ulValue * 10 + static_cast<std::uint32_t>(iChar - '0');
    if (ulValue > PNM_NUMBER_CAP) ulValue = PNM_NUMBER_CAP + 1;
    iChar = getc_unlocked(pFile);
  }
  // At most one white space character is taken. After a raw picture's maxval that one ends the
  // header, and the byte behind it is already a sample, even if it looks like a space.
  if (!fnIsSpace(iChar) && iChar != EOF) ungetc(iChar, pFile);
  *pulValue = ulValue;
  return true;
}

// The fields of a PAM header up to ENDHDR.
bool fnReadPamHeader(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError) {
  std::uint32_t ulDepth = 0;
  char achLine[PAM_MAX_LINE];
  for (;;) {
    if (std::fgets(achLine, sizeof achLine, pFile) == nullptr) {
      return fnFail(pstrError, "the PAM header ends early (truncated)");
    }
    // fgets cuts a line of more than 1023 characters, and the last line may lack its newline; both
    // are refused, ENDHDR included.
    if (std::strchr(achLine, '\n') == nullptr) return fnFail(pstrError, "bad PAM header line");
    char achKey[16] = {};
    unsigned long ulValue = 0;
    const int iFields = std::sscanf(achLine, " %15s %lu", achKey, &ulValue);
    // A blank line makes sscanf return EOF, which is negative, so it is skipped like a comment.
    if (iFields < 1 || achKey[0] == '#') continue;
    const std::string strKey = achKey;
    if (strKey == "ENDHDR") break;
    const auto ulField =
        static_cast<std::uint32_t>(std::min<unsigned long>(ulValue, PNM_NUMBER_CAP + 1));
    // A known key without its number matches no branch with a field and ends in the refusal below.
    // When a field is repeated, its last value wins.
    if (strKey == "WIDTH" && iFields == 2) {
      pImage->ulWidth = ulField;
    } else if (strKey == "HEIGHT" && iFields == 2) {
      pImage->ulHeight = ulField;
    } else if (strKey == "DEPTH" && iFields == 2) {
      ulDepth = ulField;
    } else if (strKey == "MAXVAL" && iFields == 2) {
      pImage->ulMaxval = ulField;
    } else if (strKey != "TUPLTYPE") {
      return fnFail(pstrError, "bad PAM header line");
    }
  }
  // Without a DEPTH line the depth is still 0 and is refused here. Otherwise it becomes the
  // channel count and replaces the one the caller had set.
  if (ulDepth < 1 || ulDepth > 4) {
    return fnFail(pstrError, "PAM depth " + std::to_string(ulDepth) + " is neither grey nor RGB");
  }
  pImage->iChannels = static_cast<int>(ulDepth);
  return true;
}

// The largest sample of a raw netpbm row (8 or big-endian 16 bits).
std::uint32_t fnRawRowMax(const unsigned char* pbRow, std::size_t uSamples, bool fWide) {
  std::uint32_t ulMax = 0;
  if (fWide) {
    for (std::size_t u = 0; u < uSamples; ++u) {
      ulMax = std::max(ulMax, (std::uint32_t{pbRow[2 * u]} << 8) | pbRow[2 * u + 1]);
    }
  } else {
    for (std::size_t u = 0; u < uSamples; ++u) ulMax = std::max<std::uint32_t>(ulMax, pbRow[u]);
  }
  return ulMax;
}

// Borrows the stream, which has to stay open while rows are asked for. A returned row is the
// object's own buffer, overwritten by the next call. The image's depth and row bytes must be set
// before the constructor copies them.
class PNMSOURCE : public ROWSOURCE {
 public:
  PNMSOURCE(std::FILE* pFile, const IMAGEIN& image, bool fPlain)
      : pFile_(pFile),
        uSamples_(std::size_t{image.ulWidth} * static_cast<std::size_t>(image.iChannels)),
        ulMaxval_(image.ulMaxval),
        fWide_(image.iBitDepth == 16),
        fPlain_(fPlain),
        abRow_(image.uRowBytes) {}

  // The next row, every sample checked against the maxval.
  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    return fPlain_ ? fnNextPlainRow(pstrError) : fnNextRawRow(pstrError);
  }

 private:
  const unsigned char* fnNextRawRow(std::string* pstrError) {
    unsigned char* pbRow = abRow_.data();
    if (std::fread(pbRow, 1, abRow_.size(), pFile_) != abRow_.size()) {
      fnFail(pstrError, std::ferror(pFile_) ? "read error" : "the file ends early (truncated)");
      return nullptr;
    }
    // A maxval of 255 or 65535 admits every sample.
    const std::uint32_t ulTypeMax = fWide_ ? 65535 : 255;
    if (ulMaxval_ < ulTypeMax && fnRawRowMax(pbRow, uSamples_, fWide_) > ulMaxval_) {
      fnFail(pstrError, "sample above maxval");
      return nullptr;
    }
    return pbRow;
  }

  const unsigned char* fnNextPlainRow(std::string* pstrError) {
    unsigned char* pbRow = abRow_.data();
    // A row is counted in samples, not in lines of text, so line breaks in the file may fall
    // anywhere.
    for (std::size_t u = 0; u < uSamples_; ++u) {
      std::uint32_t ulValue = 0;
      bool fEof = false;
      if (!fnReadNumber(pFile_, &ulValue, &fEof)) {
        fnFail(pstrError, fEof ? "the file ends early (truncated)" : "bad plain netpbm sample");
        return nullptr;
      }
      if (ulValue > ulMaxval_) {
        fnFail(pstrError, "sample above maxval");
        return nullptr;
      }
      // High byte first, as in a raw file: 300 becomes the bytes 1 and 44.
      if (fWide_) {
        pbRow[2 * u] = static_cast<unsigned char>(ulValue >> 8);
        pbRow[2 * u + 1] = static_cast<unsigned char>(ulValue & 0xFF);
      } else {
        pbRow[u] = static_cast<unsigned char>(ulValue);
      }
    }
    return pbRow;
  }

  std::FILE* pFile_;
  std::size_t uSamples_;  // samples in a row
  std::uint32_t ulMaxval_;
  bool fWide_;   // 16 bits a sample
  bool fPlain_;  // samples as decimal text
  std::vector<unsigned char> abRow_;
};

}  // namespace

bool fnOpenPnmImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError) {
  getc_unlocked(pFile);  // the 'P' already seen
  const int iType = getc_unlocked(pFile);
  if (iType == '1' || iType == '4') {
    return fnFail(pstrError, "PBM bitmaps are not read (make it a PGM first)");
  }
  if (iType != '2' && iType != '3' && iType != '5' && iType != '6' && iType != '7') {
    return fnFail(pstrError, fnNotAPicture());
  }
  pImage->szFormat = "netpbm";
  pImage->iChannels = (iType == '3' || iType == '6') ? 3 : 1;
  if (iType == '7') {
    if (!fnIsSpace(getc_unlocked(pFile))) return fnFail(pstrError, "bad PAM header");
    if (!fnReadPamHeader(pFile, pImage, pstrError)) return false;
  } else if (!fnReadNumber(pFile, &pImage->ulWidth) || !fnReadNumber(pFile, &pImage->ulHeight) ||
             !fnReadNumber(pFile, &pImage->ulMaxval)) {
    return fnFail(pstrError, "bad netpbm header");
  }
  if (pImage->ulWidth < 1 || pImage->ulHeight < 1) {
    return fnFail(pstrError, "bad netpbm header: no pixels");
  }
  if (pImage->ulWidth > limits.ulMaxSide || pImage->ulHeight > limits.ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(limits.ulMaxSide));
  }
  if (pImage->ulMaxval < 1 || pImage->ulMaxval > 65535) {
    return fnFail(pstrError, "maxval must be 1 to 65535");
  }
  // A maxval of 255 still gives one byte a sample, 256 already two. A row of 100 RGB pixels at
  // maxval 1023 thus takes 100 * 3 * 2 = 600 bytes.
  pImage->iBitDepth = pImage->ulMaxval > 255 ? 16 : 8;
  pImage->uRowBytes = std::size_t{pImage->ulWidth} * static_cast<std::size_t>(pImage->iChannels) *
                      static_cast<std::size_t>(pImage->iBitDepth / 8);
  pImage->pSource = std::make_unique<PNMSOURCE>(pFile, *pImage, iType == '2' || iType == '3');
  return true;
}
