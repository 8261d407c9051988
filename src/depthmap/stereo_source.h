// A stereogram on a file that seeks, read for the reveal pass after pass:
// a PCX file by colour number, or a PNG, JPEG, netpbm or any other picture
// src/picture reads by pixel value (told by the first byte).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "picture/image_in.h"
#include "picture/pcx_in.h"
#include "reveal/run.h"

// What every pass must find the same as the first: the format, the size and
// how the values are stored. A file rewritten between passes is refused, so
// that no pass builds rows of another width than the first's.
struct STEREOKIND {
  bool fPcx = false;
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  int iBits = 0;  // PCX: bits a pixel; else bits a sample
  int iChannels = 0;
  bool fPalette = false;
  std::uint32_t ulMaxval = 0;
  bool operator==(const STEREOKIND& o) const {
    return fPcx == o.fPcx && lWidth == o.lWidth && lHeight == o.lHeight && iBits == o.iBits &&
           iChannels == o.iChannels && fPalette == o.fPalette && ulMaxval == o.ulMaxval;
  }
};

class STEREOSOURCE : public REVEALSOURCE {
 public:
  // ulMaxSide bounds the width and the height.
  STEREOSOURCE(std::FILE* pFile, std::uint32_t ulMaxSide) : pFile_(pFile), ulMaxSide_(ulMaxSide) {}
  bool fnRewind(REVEALPICTURE* pPicture, std::string* pstrError) override;
  bool fnRow(std::uint32_t* pulRow, std::string* pstrError) override;
  // What the first pass found.
  const STEREOKIND& fnKind() const { return kind_; }

 private:
  std::FILE* pFile_;
  std::uint32_t ulMaxSide_;
  bool fKnown_ = false;  // a pass has begun
  STEREOKIND kind_;
  PCXIN pcx_;
  IMAGEIN image_;
};
