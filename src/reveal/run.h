// The reveal of one picture from its first pass to its last: the choice of
// engine (the exact reveal for a picture whose dots repeat exactly, else the
// reveal by similarity), the range (depthdot's marks, the surveys, the
// judge's stretches, or a range given), the judge's verdict, then the pass
// whose rows of distances go to a sink. The picture comes from a row source
// that starts again from its first row for every pass; what reads the file
// and what writes the result stay outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "reveal/reveal.h"

// What a pass finds the picture to be.
struct REVEALPICTURE {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;  // how the similarity reveal reads its values
  bool operator==(const REVEALPICTURE& o) const {
    return lWidth == o.lWidth && lHeight == o.lHeight && ePixel == o.ePixel;
  }
};

// The rows of a picture, pass after pass: each pass starts with fnRewind,
// then takes lHeight rows with fnRow.
class REVEALSOURCE {
 public:
  virtual ~REVEALSOURCE() = default;
  // Starts a pass at the first row and gives what the picture is; false
  // with *pstrError set when it cannot be read, or when a later pass finds
  // another picture than the first.
  virtual bool fnRewind(REVEALPICTURE* pPicture, std::string* pstrError) = 0;
  // The next row, lWidth values; false with *pstrError set.
  virtual bool fnRow(std::uint32_t* pulRow, std::string* pstrError) = 0;
};

// Where the distances go.
class REVEALSINK {
 public:
  virtual ~REVEALSINK() = default;
  // Before the first row, once the range is known (usMinD 0: none, and every
  // row will be 0). False with *pstrError set ends the run: the output fails.
  virtual bool fnBegin(const REVEALPICTURE& picture, const REVEALRANGE& range,
                       std::string* pstrError) = 0;
  // Row lRow, lWidth distances (0 where none); every row, in order. Valid
  // only during the call.
  virtual void fnRow(std::int32_t lRow, const std::uint16_t* ausD) = 0;
  // Whether the sink also takes the distances in sixteenths of a pixel
  // (reveal/subpixel.h), from the reveal by similarity: each row's then
  // come to fnRowSixteenths just before fnRow has its whole ones.
  virtual bool fnWantsSixteenths() const { return false; }
  virtual void fnRowSixteenths(std::int32_t /*lRow*/, const std::uint16_t* /*ausD16*/) {}
  // After the last row; false with *pstrError set: the output fails.
  virtual bool fnEnd(std::string* pstrError) = 0;
};

enum REVEALENGINE {
  // The exact reveal for a picture whose dots repeat exactly, else the
  // reveal by similarity; a range found is judged (stereogram or not).
  REVEAL_ENGINE_CHOSEN,
  // The similarity survey's range and the similarity reveal alone, unjudged.
  REVEAL_ENGINE_SIMILAR,
};

// The most memory a reveal may take; a wider picture with a wider range is
// refused before anything is allocated.
constexpr std::uint64_t REVEAL_MAX_BYTES = std::uint64_t{1} << 30;

// What a reveal is asked for.
struct REVEALREQUEST {
  REVEALENGINE eEngine = REVEAL_ENGINE_CHOSEN;
  bool fCrossEyed = false;  // the view's nearer is the longer distance
  // The distances to search, 1 <= usMinD <= usMaxD below the width; 0: found
  // from the picture.
  std::uint16_t usMinD = 0;
  std::uint16_t usMaxD = 0;
  // Threads the surveys and the reveal share their work among (0: every
  // core); the result is the same whatever their number.
  int iThreads = 0;
  // When set, gets "key: value" lines as the run goes: the size, the range
  // and where it came from, the share of stretches that fit better than
  // chance, the share of pixels given a distance, or why the picture was
  // refused.
  std::function<void(const std::string& strKey, const std::string& strValue)> fnSay;
};

enum REVEALFAULT {
  REVEAL_FAULT_NONE,
  REVEAL_FAULT_INPUT,   // the picture cannot be read or revealed
  REVEAL_FAULT_OUTPUT,  // the sink failed
};

struct REVEALOUTCOME {
  REVEALFAULT eFault = REVEAL_FAULT_NONE;
  std::string strError;    // with a fault
  std::string strWarning;  // without: what the user should know
};

// Reveals the picture of *pSource into *pSink, in two to four passes.
REVEALOUTCOME fnRevealPicture(REVEALSOURCE* pSource, REVEALSINK* pSink,
                              const REVEALREQUEST& request);
