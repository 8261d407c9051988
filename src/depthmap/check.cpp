/*
 * Measures a finished stereogram and reports on it in text. The reveal engine pulls picture rows
 * from KEPTROWS and pushes rows of distances, the repeat found at each pixel, into TALLYSINK.
 * Distances come out later than the pixels they belong to, so KEPTROWS holds recent rows for the
 * sink to fetch. TALLY gathers counts row by row, reading the depth map in step when one is given.
 * After the run fnCheckStereogram derives the near and far repeat, echo stripes, map agreement and
 * comfort from those totals.
 */
#include "depthmap/check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "depthmap/stereo_source.h"
#include "picture/image_in.h"
#include "reveal/reveal.h"
#include "reveal/run.h"

namespace {

// Two pixel values alike within CHECK_SAME_VALUE of 255 in every channel
// (levels: within lLevelSame).
bool fnAlike(std::uint32_t ulA, std::uint32_t ulB, REVEALPIXEL ePixel, std::int64_t llLevelSame) {
  if (ePixel == REVEAL_PIXEL_LEVEL) {
    // The subtraction is done in 64 bits; in unsigned 32 bits it would wrap whenever ulB is the
    // larger.
    return std::abs(static_cast<std::int64_t>(ulA) - ulB) <= llLevelSame;
  }
  for (int iShift = 0; iShift < 24; iShift += 8) {
    const std::int32_t lA = static_cast<std::int32_t>((ulA >> iShift) & 0xFF);
    const std::int32_t lB = static_cast<std::int32_t>((ulB >> iShift) & 0xFF);
    if (std::abs(lA - lB) > CHECK_SAME_VALUE) return false;
  }
  return true;
}

// What the rows of distances add up to.
struct TALLY {
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;
  std::int64_t llLevelSame = 0;  // levels this close are alike
  std::uint32_t ulWidth = 0;
  // Entry 0 counts the pixels for which no distance was found.
  std::vector<std::int64_t> vllCount;  // pixels of each distance
  std::vector<std::int64_t> vllJump;   // neighbouring pairs of each difference
  std::int64_t llEchoPixels = 0;
  std::int64_t llEchoSame = 0;     // equal to the pixel the nearer distance to their left
  std::int64_t llControlSame = 0;  // equal to those one pixel beside it (twice as many)
  // The map, when given.
  IMAGEIN* pMap = nullptr;
  std::vector<std::uint16_t> vusMapRow;
  std::vector<std::uint64_t> vullSepMilli;  // D(z) in 1/1000 px, z of a brightness
  std::int64_t llMapPixels = 0;
  std::int64_t llMapCarried = 0;
  bool fMapFailed = false;
  std::string strMapError;
};

// Looks for ground that repeats at the distance of the shape to its left. If the distance goes
// from 80 to 100 at pixel 500, pixels 500 to 599 are examined, and pixel 500 is compared with
// pixel 420 for the echo and with 419 and 421 as controls.
void fnTallyEchoes(TALLY* pTally, const std::uint16_t* ausD, const std::uint32_t* pulPix) {
  std::uint32_t ulPrev = 0;  // the last distance found
  std::uint32_t ulNear = 0;
  std::uint32_t ulGround = 0;
  std::uint32_t ulEnd = 0;  // the end of the ground being looked at
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    const std::uint32_t ulD = ausD[ulX];
    // An undecoded pixel leaves ulPrev alone, so a gap between shape and ground does not hide the
    // step.
    if (ulD == 0) continue;
    // Farther ground right of a nearer shape: one ground repeat of it.
    if (ulPrev != 0 && ulD >= ulPrev + 3) {
      ulNear = ulPrev;
      ulGround = ulD;
      ulEnd = ulX + ulD;
    }
    ulPrev = ulD;
    // Only ground within one of the distance at the step counts, so another shape inside the
    // window is left out. The last test keeps ulX - ulNear - 1 from going below 0.
    if (ulX >= ulEnd || ulD + 1 < ulGround || ulD > ulGround + 1 || ulX < ulNear + 1) continue;
    const std::uint32_t ulHere = pulPix[ulX];
    ++pTally->llEchoPixels;
    pTally->llEchoSame +=
        fnAlike(ulHere, pulPix[ulX - ulNear], pTally->ePixel, pTally->llLevelSame);
    pTally->llControlSame +=
        fnAlike(ulHere, pulPix[ulX - ulNear - 1], pTally->ePixel, pTally->llLevelSame);
    if (ulX + 1 >= ulNear) {
      pTally->llControlSame +=
          fnAlike(ulHere, pulPix[ulX - ulNear + 1], pTally->ePixel, pTally->llLevelSame);
    }
  }
}

// Each call reads the map's next row, so the rows of distances must come in order from the top
// without gaps. After a failed read later calls do nothing, and TALLYSINK::fnEnd reports the
// error.
void fnTallyMap(TALLY* pTally, const std::uint16_t* ausD) {
  if (pTally->fMapFailed) return;
  if (!fnReadBrightness(pTally->pMap, pTally->vusMapRow.data(), &pTally->strMapError)) {
    pTally->fMapFailed = true;
    return;
  }
  // The larger end of the table is the far repeat, whichever way separation runs with brightness.
  const std::uint64_t ullFar = pTally->vullSepMilli.back() > pTally->vullSepMilli.front()
                                   ? pTally->vullSepMilli.back()
                                   : pTally->vullSepMilli.front();
  const auto ullWithin = static_cast<std::uint64_t>(CHECK_MAP_WITHIN * 1000);
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    // Only a pixel a far repeat from the left edge can have a partner.
    if (std::uint64_t{ulX} * 1000 < ullFar) continue;
    // Counted before the distance is tested, so undecoded pixels lower the share that is reported
    // as carried.
    ++pTally->llMapPixels;
    const std::uint32_t ulD = ausD[ulX];
    if (ulD == 0 || ulD / 2 > ulX) continue;
    // The distance joins pixel ulX to pixel ulX - ulD, and the map is looked up halfway between:
    // pixel 500 at distance 90 reads map pixel 455. If the map wants 89400 there, the pixel is off
    // by 600 thousandths.
    const std::uint16_t usV = pTally->vusMapRow[ulX - ulD / 2];
    const std::uint64_t ullWant = pTally->vullSepMilli[usV];
    const std::uint64_t ullHave = std::uint64_t{ulD} * 1000;
    const std::uint64_t ullOff = ullHave > ullWant ? ullHave - ullWant : ullWant - ullHave;
    pTally->llMapCarried += ullOff <= ullWithin;
  }
}

void fnTallyRow(TALLY* pTally, const std::uint16_t* ausD, const std::uint32_t* pulPix) {
  for (std::uint32_t ulX = 0; ulX < pTally->ulWidth; ++ulX) {
    ++pTally->vllCount[ausD[ulX]];
    // A pair with an undecoded pixel is no depth jump, so it is left out. Distances are 16-bit, so
    // the 65536 entries of each table cover any value or difference.
    if (ulX > 0 && ausD[ulX] != 0 && ausD[ulX - 1] != 0) {
      ++pTally->vllJump[static_cast<std::size_t>(std::abs(ausD[ulX] - ausD[ulX - 1]))];
    }
  }
  fnTallyEchoes(pTally, ausD, pulPix);
  if (pTally->pMap != nullptr) fnTallyMap(pTally, ausD);
}

// The distance below which a share dShare of the decoded pixels lie.
std::uint32_t fnPercentile(const std::vector<std::int64_t>& vllCount, std::int64_t llDecoded,
                           double dShare) {
  // With 1000 decoded pixels and a share of 0.02, llWant is 20; if 15 pixels lie at distance 80
  // and 10 at 81, the sum first passes 20 at 81, which is returned. Counting starts at 1 to leave
  // out undecoded pixels.
  const auto llWant = static_cast<std::int64_t>(dShare * static_cast<double>(llDecoded));
  std::int64_t llSeen = 0;
  for (std::size_t uD = 1; uD < vllCount.size(); ++uD) {
    llSeen += vllCount[uD];
    if (llSeen > llWant) return static_cast<std::uint32_t>(uD);
  }
  return static_cast<std::uint32_t>(vllCount.size() - 1);
}

std::string fnFixed(double dValue, int iDecimals) {
  char szBuf[64];
  std::snprintf(szBuf, sizeof szBuf, "%.*f", iDecimals, dValue);
  return szBuf;
}

// Converts pixels to millimetres at the view's resolution: 90 pixels at 96 dpi give 23.8 mm.
std::string fnMm(std::uint32_t ulPixels, const AUTOVIEW& view) {
  return fnFixed(ulPixels * 25.4 / view.ulDpi, 1) + " mm";
}

// Reads the map on pMap for the tally: its brightness to D(z).
bool fnOpenMapFor(std::FILE* pMap, const REVEALPICTURE& picture, const AUTOVIEW& view,
                  IMAGEIN* pImage, TALLY* pTally, std::string* pstrError) {
  if (!fnOpenImage(pMap, pImage, pstrError)) return false;
  // Sizes must match exactly, because fnTallyMap looks up map pixels by the stereogram's own
  // coordinates.
  if (pImage->ulWidth != static_cast<std::uint32_t>(picture.lWidth) ||
      pImage->ulHeight != static_cast<std::uint32_t>(picture.lHeight)) {
    *pstrError = "the map is " + std::to_string(pImage->ulWidth) + " x " +
                 std::to_string(pImage->ulHeight) + ", the stereogram " +
                 std::to_string(picture.lWidth) + " x " + std::to_string(picture.lHeight);
    return false;
  }
  // At least 1, so that a maxval of 0 does not divide by zero.
  const std::uint32_t ulMaxval = std::max<std::uint32_t>(1, pImage->ulMaxval);
  pTally->vullSepMilli.resize(std::size_t{pImage->ulMaxval} + 1);
  for (std::uint32_t ulV = 0; ulV <= pImage->ulMaxval; ++ulV) {
    // Brightness is scaled straight to 0 to AUTO_Z_MAX, neither inverted nor normalized, so a
    // stereogram made with either setting is compared with the map as it stands.
    const auto ulZ =
        static_cast<std::uint32_t>((std::uint64_t{ulV} * AUTO_Z_MAX + ulMaxval / 2) / ulMaxval);
    pTally->vullSepMilli[ulV] = fnSepMilliPixels(view, ulZ);
  }
  pTally->vusMapRow.resize(pImage->ulWidth);
  // The tally keeps this pointer and reads rows through it, so the image must live as long as rows
  // are tallied.
  pTally->pMap = pImage;
  return true;
}

// Collects each problem found and joins them on one line; llPairs is the number of neighbouring
// pairs in tally.vllJump.
std::string fnComfort(std::uint32_t ulNear, std::uint32_t ulFar, const TALLY& tally,
                      std::int64_t llPairs, const AUTOVIEW& view) {
  std::vector<std::string> vProblems;
  // Compares the repeat with the eye distance in whole numbers, both sides multiplied by the dpi.
  // For eyes 63000 micrometres apart at 96 dpi, 238 pixels pass and 239 do not.
  if (ulFar * 25400ull > std::uint64_t{view.ulEyeUm} * view.ulDpi) {
    vProblems.push_back("the far repeat, " + fnMm(ulFar, view) + ", is wider than the eyes' " +
                        fnFixed(view.ulEyeUm / 1000.0, 1) +
                        " mm apart: it cannot be fused wall-eyed");
  }
  if (ulNear < CHECK_MIN_REPEAT) {
    vProblems.push_back("too few dots per repeat (" + std::to_string(ulNear) + " at the nearest)");
  }
  // The limit is cut to whole pixels and only larger jumps count: a limit of 12.6 becomes 12, and
  // jumps of 13 or more are wide.
  const auto ulWide = static_cast<std::size_t>(CHECK_JUMP_FRACTION * ulFar);
  std::int64_t llWide = 0;
  for (std::size_t uJ = ulWide + 1; uJ < tally.vllJump.size(); ++uJ) llWide += tally.vllJump[uJ];
  if (llPairs > 0 &&
      static_cast<double>(llWide) > CHECK_JUMP_SHARE * static_cast<double>(llPairs)) {
    vProblems.push_back("depth jumps too wide (neighbours " + std::to_string(ulWide + 1) +
                        " px or more apart in repeat)");
  }
  if (vProblems.empty()) return "comfort: good\n";
  std::string strLine = "comfort: poor: ";
  for (std::size_t u = 0; u < vProblems.size(); ++u) {
    strLine += (u == 0 ? "" : "; ") + vProblems[u];
  }
  return strLine + "\n";
}

// The stereogram's rows as the reveal reads them, the last
// REVEAL_DELAY_MAX + 1 of a pass kept: a row of distances comes out at most
// REVEAL_DELAY_MAX rows behind the newest row read, and is tallied with its
// pixels.
class KEPTROWS : public REVEALSOURCE {
 public:
  explicit KEPTROWS(STEREOSOURCE* pSource) : pSource_(pSource) {}
  // Must succeed before fnRow or fnPixels is used, since both take a row number modulo the ring's
  // size, which is 0 until then. Each pass starts again at row 0.
  bool fnRewind(REVEALPICTURE* pPicture, std::string* pstrError) override {
    if (!pSource_->fnRewind(pPicture, pstrError)) return false;
    vRing_.assign(REVEAL_DELAY_MAX + 1,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(pPicture->lWidth)));
    lRow_ = 0;
    return true;
  }
  bool fnRow(std::uint32_t* pulRow, std::string* pstrError) override {
    // Row n goes into slot n modulo the ring's size and so replaces the oldest row kept. After a
    // failed read lRow_ does not move on.
    std::vector<std::uint32_t>& vRow = vRing_[static_cast<std::size_t>(lRow_) % vRing_.size()];
    if (!pSource_->fnRow(vRow.data(), pstrError)) return false;
    std::copy(vRow.begin(), vRow.end(), pulRow);
    ++lRow_;
    return true;
  }
  // Row lRow of the pass, among the last REVEAL_DELAY_MAX + 1 read.
  const std::uint32_t* fnPixels(std::int32_t lRow) const {
    return vRing_[static_cast<std::size_t>(lRow) % vRing_.size()].data();
  }

 private:
  STEREOSOURCE* pSource_;
  std::vector<std::vector<std::uint32_t>> vRing_;
  std::int32_t lRow_ = 0;
};

// The rows of distances tallied; the map, when given, read beside them.
class TALLYSINK : public REVEALSINK {
 public:
  TALLYSINK(const STEREOSOURCE& source, const KEPTROWS& rows, std::FILE* pMap, const AUTOVIEW& view)
      : source_(source), rows_(rows), pMap_(pMap), view_(view) {}

  bool fnBegin(const REVEALPICTURE& picture, const REVEALRANGE& range,
               std::string* pstrError) override {
    picture_ = picture;
    // A smallest distance of 0 means that no repeat was found. The tables then stay empty and
    // fnRow skips its rows, but the picture's size is already kept for the report.
    fFound_ = range.usMinD != 0;
    if (!fFound_) return true;
    const STEREOKIND& kind = source_.fnKind();
    tally.ePixel = picture.ePixel;
    // Scales the tolerance from 255 to the picture's own maxval; at 65535 it is 257 times as
    // large. For a PCX or palette picture it stays 0, so levels must be equal.
    if (!kind.fPcx && !kind.fPalette) {
      tally.llLevelSame = std::int64_t{CHECK_SAME_VALUE} * kind.ulMaxval / 255;
    }
    tally.ulWidth = static_cast<std::uint32_t>(picture.lWidth);
    tally.vllCount.assign(65536, 0);
    tally.vllJump.assign(65536, 0);
    return pMap_ == nullptr || fnOpenMapFor(pMap_, picture, view_, &map_, &tally, pstrError);
  }

  void fnRow(std::int32_t lRow, const std::uint16_t* ausD) override {
    if (fFound_) fnTallyRow(&tally, ausD, rows_.fnPixels(lRow));
  }

  // fnRow cannot return an error, so a map read that failed there is passed on here.
  bool fnEnd(std::string* pstrError) override {
    if (!tally.fMapFailed) return true;
    *pstrError = tally.strMapError;
    return false;
  }

  const REVEALPICTURE& fnPicture() const { return picture_; }
  bool fnFound() const { return fFound_; }
  TALLY tally;

 private:
  const STEREOSOURCE& source_;
  const KEPTROWS& rows_;
  std::FILE* pMap_;
  AUTOVIEW view_;
  REVEALPICTURE picture_;
  bool fFound_ = false;
  IMAGEIN map_;
};

}  // namespace

// Finding no stereogram is a normal result, told by pReport->fFound and the text; a failed status
// means that a picture could not be read or the map did not fit.
DMRESULT fnCheckStereogram(std::FILE* pIn, std::FILE* pMap, const CHECKOPTIONS& options,
                           CHECKREPORT* pReport) {
  STEREOSOURCE source(pIn, PICTURE_MAX_SIDE);
  KEPTROWS rows(&source);
  TALLYSINK sink(source, rows, pMap, options.view);
  REVEALREQUEST request;
  request.eEngine = REVEAL_ENGINE_SIMILAR;
  const REVEALOUTCOME outcome = fnRevealPicture(&rows, &sink, request);
  if (outcome.eFault == REVEAL_FAULT_INPUT) return fnDmResult(DM_BAD_INPUT, outcome.strError);
  if (outcome.eFault == REVEAL_FAULT_OUTPUT) {
    // The sink returns false only over the map, so an output fault here is in truth an input fault
    // of the map.
    return fnDmResult(DM_BAD_INPUT, "--map: " + outcome.strError);
  }
  const TALLY& tally = sink.tally;
  const std::int32_t lWidth = sink.fnPicture().lWidth;
  const std::int32_t lHeight = sink.fnPicture().lHeight;
  std::string& strLines = pReport->strLines;
  strLines = "picture: " + std::to_string(lWidth) + " x " + std::to_string(lHeight) + "\n";
  if (!sink.fnFound()) {
    strLines += "stereogram: none found\n";
    pReport->fFound = false;
    return DMRESULT{};
  }

  const std::int64_t llTotal = std::int64_t{lWidth} * lHeight;
  const std::int64_t llDecoded = llTotal - tally.vllCount[0];
  // A range can be found and still no pixel decoded. Going on only with llDecoded above 0 also
  // keeps the percentiles below meaningful.
  pReport->fFound = llDecoded > 0;
  if (!pReport->fFound) {
    strLines += "stereogram: none found\n";
    return DMRESULT{};
  }
  // A small share is cut off at both ends, so that a few stray distances do not set the near or
  // far repeat.
  const std::uint32_t ulNear = fnPercentile(tally.vllCount, llDecoded, CHECK_TAIL_SHARE);
  const std::uint32_t ulFar = fnPercentile(tally.vllCount, llDecoded, 1 - CHECK_TAIL_SHARE);
  // A distance counts as a depth only when enough pixels have it; the minimum of 1 keeps unused
  // distances out when the share rounds down to 0.
  const auto llEnough = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(CHECK_DEPTH_SHARE * static_cast<double>(llDecoded)));
  std::int64_t llDepths = 0;
  std::int64_t llPairs = 0;
  for (std::size_t uD = 1; uD < tally.vllCount.size(); ++uD)
    llDepths += tally.vllCount[uD] >= llEnough;
  for (const std::int64_t llJump : tally.vllJump) llPairs += llJump;
  const AUTOVIEW& view = options.view;
  strLines += "stereogram: found\n";
  strLines += "near repeat: " + std::to_string(ulNear) + " px (" + fnMm(ulNear, view) + " at " +
              std::to_string(view.ulDpi) + " dpi)\n";
  strLines += "far repeat: " + std::to_string(ulFar) + " px (" + fnMm(ulFar, view) + ")\n";
  strLines += "distinct depths: " + std::to_string(llDepths) + "\n";
  strLines += "decoded: " + fnFixed(100.0 * static_cast<double>(llDecoded) / llTotal, 1) + " %\n";
  const double dEcho = tally.llEchoPixels > 0 ? static_cast<double>(tally.llEchoSame) /
                                                    static_cast<double>(tally.llEchoPixels)
                                              : 0.0;
  // Each echo pixel was compared with two controls, hence the factor 2.
  const double dControl = tally.llEchoPixels > 0
                              ? static_cast<double>(tally.llControlSame) /
                                    (2.0 * static_cast<double>(tally.llEchoPixels))
                              : 0.0;
  if (tally.llEchoPixels < CHECK_ECHO_PIXELS) {
    strLines += "echo stripes: not measured (too little ground beside nearer shapes)";
  } else {
    // Flat or finely patterned ground looks alike at many offsets, so the echo must exceed the
    // control by a margin; a high echo share alone proves nothing.
    strLines += std::string("echo stripes: ") +
                (dEcho - dControl > CHECK_ECHO_EXCESS ? "found" : "none") + " (" +
                fnFixed(dEcho, 2) + " of the ground beside nearer shapes repeats at their " +
                "distance, " + fnFixed(dControl, 2) + " a pixel off it)";
  }
  strLines += "\n";
  if (pMap != nullptr) {
    // A picture narrower than the far repeat has no pixel to compare and gives 0.
    const double dShare = tally.llMapPixels > 0
                              ? 100.0 * static_cast<double>(tally.llMapCarried) / tally.llMapPixels
                              : 0.0;
    strLines += "map carried: " + fnFixed(dShare, 1) + " %\n";
  }
  strLines += fnComfort(ulNear, ulFar, tally, llPairs, view);
  return DMRESULT{};
}
