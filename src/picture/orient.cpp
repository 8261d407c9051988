/*
 * Hands out a picture's rows as its orientation shows them, drawing on another row source that
 * gives them in stored order. fnOrientedSource wraps that source only when there is something to
 * change. A mirror is done row by row; the other turns first read the whole stored picture into
 * memory, then gather each shown row from it pixel by pixel. Both ways fill one output buffer, so
 * a returned row lasts only until the next call.
 */
#include "picture/orient.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Copies pixel ulFrom of pbFrom to pixel ulTo of pbTo, uPixelBits each:
// bytes, or bits most significant first.
inline void fnCopyPixel(const unsigned char* pbFrom, std::size_t uFrom, unsigned char* pbTo,
                        std::size_t uTo, std::size_t uPixelBits) {
  if (uPixelBits % 8 == 0) {
    const std::size_t uBytes = uPixelBits / 8;
    std::memcpy(pbTo + uTo * uBytes, pbFrom + uFrom * uBytes, uBytes);
    return;
  }
  // Pixels under 8 bits must fill a byte evenly: 1, 2 or 4 bits. At 1 bit, pixel 10 is in byte 10
  // / 8 = 1 at shift 8 - 1 * (2 + 1) = 5, the third bit from the top.
  const std::size_t uPerByte = 8 / uPixelBits;
  const unsigned uMask = (1u << uPixelBits) - 1;
  const auto uShiftFrom = static_cast<unsigned>(8 - uPixelBits * (uFrom % uPerByte + 1));
  const auto uShiftTo = static_cast<unsigned>(8 - uPixelBits * (uTo % uPerByte + 1));
  const unsigned uValue = (pbFrom[uFrom / uPerByte] >> uShiftFrom) & uMask;
  unsigned char& bTo = pbTo[uTo / uPerByte];
  // Just the target pixel's bits are replaced, so its neighbours in the byte keep their values.
  bTo = static_cast<unsigned char>((bTo & ~(uMask << uShiftTo)) | (uValue << uShiftTo));
}

class ORIENTEDSOURCE : public ROWSOURCE {
 public:
  ORIENTEDSOURCE(std::unique_ptr<ROWSOURCE> pStored, std::uint32_t ulWidth, std::uint32_t ulHeight,
                 std::size_t uPixelBits, int iOrientation)
      : pStored_(std::move(pStored)),
        ulWidth_(ulWidth),
        ulHeight_(ulHeight),
        uPixelBits_(uPixelBits),
        iOrientation_(iOrientation),
        uStride_((std::size_t{ulWidth} * uPixelBits + 7) / 8) {
    const std::uint32_t ulOutWidth = fnOrientationTransposes(iOrientation) ? ulHeight : ulWidth;
    abOut_.resize((std::size_t{ulOutWidth} * uPixelBits + 7) / 8);
  }

  const unsigned char* fnNextRow(unsigned char*, std::string* pstrError) override {
    if (!fnOrientationNeedsWhole(iOrientation_)) {
      // A mirror needs the row alone.
      const unsigned char* pbRow = pStored_->fnNextRow(nullptr, pstrError);
      if (pbRow == nullptr) return nullptr;
      for (std::uint32_t ulX = 0; ulX < ulWidth_; ++ulX) {
        fnCopyPixel(pbRow, ulWidth_ - 1 - ulX, abOut_.data(), ulX, uPixelBits_);
      }
      return abOut_.data();
    }
    // The first shown row may need the last stored one, so the stored rows are read before any is
    // gathered.
    if (!fnReadWhole(pstrError)) return nullptr;
    fnGatherRow(ulOut_++);
    return abOut_.data();
  }

 private:
  bool fnReadWhole(std::string* pstrError) {
    if (!abWhole_.empty()) return true;
    try {
      abWhole_.resize(uStride_ * ulHeight_);
    } catch (const std::bad_alloc&) {
      *pstrError = "not enough memory to turn the picture as its orientation says";
      return false;
    }
    for (std::uint32_t ulY = 0; ulY < ulHeight_; ++ulY) {
      const unsigned char* pbRow = pStored_->fnNextRow(nullptr, pstrError);
      if (pbRow == nullptr) return false;
      // Copied at once, as the source may reuse its buffer for the next row.
      std::memcpy(abWhole_.data() + ulY * uStride_, pbRow, uStride_);
    }
    return true;
  }

  // Row ulY as shown: shown (x, y) comes from the stored pixel the
  // orientation names.
  void fnGatherRow(std::uint32_t ulY) {
    const std::uint32_t ulOutWidth = fnOrientationTransposes(iOrientation_) ? ulHeight_ : ulWidth_;
    for (std::uint32_t ulX = 0; ulX < ulOutWidth; ++ulX) {
      std::uint32_t ulSx = ulX;
      std::uint32_t ulSy = ulY;
      switch (iOrientation_) {
        case 3:  // half turn
          ulSx = ulWidth_ - 1 - ulX;
          ulSy = ulHeight_ - 1 - ulY;
          break;
        case 4:  // mirrored top to bottom
          ulSy = ulHeight_ - 1 - ulY;
          break;
        case 5:  // transposed
          ulSx = ulY;
          ulSy = ulX;
          break;
        // With 4 x 3 stored, 3 x 4 is shown: its top row comes from stored (0, 2), (0, 1), (0, 0),
        // the left column read upwards.
        case 6:  // stored a quarter turn anticlockwise: shown turned clockwise
          ulSx = ulY;
          ulSy = ulHeight_ - 1 - ulX;
          break;
        case 7:  // transposed the other way
          ulSx = ulWidth_ - 1 - ulY;
          ulSy = ulHeight_ - 1 - ulX;
          break;
        // With 4 x 3 stored, the top row starts at stored (3, 0) and follows the right column
        // downwards.
        default:  // 8: stored a quarter turn clockwise
          ulSx = ulWidth_ - 1 - ulY;
          ulSy = ulX;
          break;
      }
      fnCopyPixel(abWhole_.data() + ulSy * uStride_, ulSx, abOut_.data(), ulX, uPixelBits_);
    }
  }

  std::unique_ptr<ROWSOURCE> pStored_;
  std::uint32_t ulWidth_;  // as stored
  std::uint32_t ulHeight_;
  std::size_t uPixelBits_;
  int iOrientation_;
  std::size_t uStride_;                 // bytes of a stored row
  std::vector<unsigned char> abOut_;    // the row handed out
  std::vector<unsigned char> abWhole_;  // the whole stored picture, when it is turned
  std::uint32_t ulOut_ = 0;             // rows handed out
};

}  // namespace

std::string fnTurnTooLarge(const char* szWhat, std::uint64_t ullWhole, std::uint64_t ullMaxBytes) {
  // The need is rounded up and the limit down, so the need reads as the larger even when barely
  // over: 5 MB and one byte against 5 MB gives 6 and 5.
  const auto fnMegabytes = [](std::uint64_t ullBytes) {
    return std::to_string((ullBytes + (1 << 20) - 1) >> 20);
  };
  return std::string("turning ") + szWhat + " needs " + fnMegabytes(ullWhole) +
         " MB, more than the " + std::to_string(ullMaxBytes >> 20) + " MB a whole picture may take";
}

std::unique_ptr<ROWSOURCE> fnOrientedSource(std::unique_ptr<ROWSOURCE> pStored,
                                            std::uint32_t ulWidth, std::uint32_t ulHeight,
                                            std::size_t uPixelBits, int iOrientation) {
  // Orientation 1 and values out of range hand back the stored source itself, with no copying of
  // rows.
  if (iOrientation < 2 || iOrientation > 8) return pStored;
  return std::make_unique<ORIENTEDSOURCE>(std::move(pStored), ulWidth, ulHeight, uPixelBits,
                                          iOrientation);
}
