// Reveal: recovers the repeat distance D at every pixel of a stereogram,
// the distance at which the picture around pixel x of a row looks most like
// the picture around pixel x - D. Pixels are compared by their difference
// (every colour channel) summed over a window, so that JPEG noise, a
// rescaled picture and textured patterns are read as well as clean dots.
//
// Two passes over the picture, both streaming one row at a time:
//   1. the survey samples rows and finds the range of distances to search
//      (from depthdot's alignment marks when the band is there, else from
//      the picture's own self-similarity over shifts);
//   2. the reveal searches that range and hands out each finished row of
//      distances once REVEAL_LAG more rows have come in, and with threads
//      a few bands of rows later (at most REVEAL_DELAY_MAX rows behind the
//      newest), or at the end.
// A pixel gets a distance only where its window has texture and one
// distance fits clearly better than the others; elsewhere 0.
// Memory grows with the width and the range searched, never with the height.
#pragma once

#include <cstdint>
#include <memory>

// Rows of depthdot's alignment-mark band at the top of its stereograms.
constexpr std::int32_t REVEAL_BAND_ROWS = 10;
// Widest picture the engines accept.
constexpr std::int32_t REVEAL_MAX_WIDTH = 1 << 20;
// Rows a row waits for the rows below it in its windows.
constexpr std::int32_t REVEAL_LAG = 8;
// The most rows a row of distances comes out behind the newest row taken:
// the threads of the similarity reveal sum a band of up to 8 rows while
// the band before is chosen and the one before that handed out.
constexpr std::int32_t REVEAL_DELAY_MAX = REVEAL_LAG + 3 * 8;

// How the values of a row are read.
enum REVEALPIXEL : std::int32_t {
  REVEAL_PIXEL_LEVEL = 0,  // one number: 0/1, a colour number or a grey level
  REVEAL_PIXEL_RGB = 1,    // red << 16 | green << 8 | blue, 8 bits each
};

// How a picture is surveyed and shown.
struct REVEALOPTIONS {
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;
  bool fCrossEyed = false;  // the view: nearer is the longer distance
  // Threads the work is shared among (0: every core); the result is the
  // same whatever their number.
  int iThreads = 0;
};

// What the survey found; an empty range (usMinD 0) means no clear repeat.
struct REVEALRANGE {
  std::uint16_t usMinD;                     // shortest distance to search, or 0
  std::uint16_t usMaxD;                     // longest distance to search, or 0
  std::int32_t lBandRows;                   // REVEAL_BAND_ROWS when the marks were found, else 0
  std::int32_t lSeperation;                 // spacing of the two marks, 0 without them
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;  // from the options
  bool fCrossEyed = false;                  // from the options
  int iThreads = 0;                         // from the options: 0 every core
  // Levels: the lowest and highest values seen, shown as 0 and 255 to the
  // comparison (equal: taken from the first row revealed).
  std::uint32_t ulLow = 0;
  std::uint32_t ulHigh = 0;
  // Without the marks, when the range came from the judge's stretches
  // (fnJudgeRangeClose): how many were judged, and how many fit the range
  // better than chance. Both 0 otherwise.
  std::int64_t llJudged = 0;
  std::int64_t llBetter = 0;
};

// The survey: feed every row in order, then close it for the range.
struct REVEALSURVEY;

// Starts a survey of a picture of lWidth x lHeight (1 to REVEAL_MAX_WIDTH
// columns, at least 1 row); nullptr for a size outside that.
REVEALSURVEY* fnSurveyOpen(std::int32_t lWidth, std::int32_t lHeight,
                           const REVEALOPTIONS& options = REVEALOPTIONS{});
// Takes the next row of lWidth values.
void fnSurveyRow(REVEALSURVEY* pSurvey, const std::uint32_t* alRow);
// The range for the rows seen; frees the survey.
REVEALRANGE fnSurveyClose(REVEALSURVEY* pSurvey);
// Frees a survey without finding its range: a pass given up before its last
// row, or a range not asked for.
void fnSurveyFree(REVEALSURVEY* pSurvey);

// The most bytes a reveal of lWidth columns over range allocates, whatever
// the height (to refuse a picture before the allocation fails).
std::uint64_t fnRevealBytes(std::int32_t lWidth, const REVEALRANGE& range);

// Receives finished rows of distances in order: row lRow, lWidth values,
// 0 where none was found. The row is valid only during the call.
using PFNREVEALROW = void (*)(void* pContext, std::int32_t lRow, const std::uint16_t* ausD);

// The reveal of one picture.
struct REVEALER;

// Starts a reveal of a picture of lWidth x lHeight searching range; rows go
// to pfnRow with pContext. nullptr for a size the survey would refuse.
REVEALER* fnRevealOpen(std::int32_t lWidth, std::int32_t lHeight, const REVEALRANGE& range,
                       PFNREVEALROW pfnRow, void* pContext);
// Takes the next row; may hand out rows up to REVEAL_DELAY_MAX above it.
void fnRevealRow(REVEALER* pReveal, const std::uint32_t* alRow);
// Hands out the rows still held, a row of zeros for each row never fed,
// and frees the reveal.
void fnRevealClose(REVEALER* pReveal);
// Also hands out each row's distances in sixteenths of a pixel (subpixel.h)
// to pfnSixteenths, with the same context, just before the whole ones.
// Set before the first row.
void fnRevealSixteenths(REVEALER* pReveal, PFNREVEALROW pfnSixteenths);

// The 8-bit view of a row of distances: 0 where none was found, otherwise
// nearer brighter: usMinD of the range 255 down to usMaxD 48 (cross-eyed:
// usMaxD 255 down to usMinD 48), distances outside the range clamped to it. The survey's range is
// known before the first row comes out, so the view streams like the raw rows.
void fnRevealView(const std::uint16_t* ausD, std::int32_t lWidth, const REVEALRANGE& range,
                  std::uint8_t* abView);

// Owning handles: a survey or a reveal closed (its rows still held handed
// out) when its owner goes. A survey's range is had by closing what
// release() gives.
struct REVEALSURVEYCLOSE {
  void operator()(REVEALSURVEY* pSurvey) const { fnSurveyClose(pSurvey); }
};
using REVEALSURVEYPTR = std::unique_ptr<REVEALSURVEY, REVEALSURVEYCLOSE>;

struct REVEALERCLOSE {
  void operator()(REVEALER* pReveal) const { fnRevealClose(pReveal); }
};
using REVEALERPTR = std::unique_ptr<REVEALER, REVEALERCLOSE>;

// Stereogram or not (judge.cpp): whether the picture repeats along its rows
// at the distances of a range clearly better than it fits rows farther
// down at the same distances, which is how well it fits by chance. The
// judge keeps REVEAL_JUDGE_SAMPLES rows and the rows REVEAL_JUDGE_APART
// below each (3 x 16 rows); feed it every row, then close it with a range.
constexpr int REVEAL_JUDGE_SAMPLES = 16;
constexpr std::int32_t REVEAL_JUDGE_APART[2] = {13, 29};
// A stretch counts when its fit along the row is this many times better
// than the worse of its two fits across rows ...
constexpr std::uint32_t REVEAL_JUDGE_RATIO = 2;
// ... and the picture is a stereogram when that many percent of the
// textured stretches count.
constexpr std::int64_t REVEAL_JUDGE_PERCENT = 20;

struct REVEALVERDICT {
  bool fStereogram = false;
  std::uint32_t ulRepeat = 0;   // the repeat the profile shows (fnJudgeRangeClose)
  std::int64_t llTextured = 0;  // stretches with texture judged
  std::int64_t llBetter = 0;    // ... that fit clearly better than chance
};

struct REVEALJUDGE;
// nullptr for a size outside 1 .. REVEAL_MAX_WIDTH x at least 1 row.
REVEALJUDGE* fnJudgeOpen(std::int32_t lWidth, std::int32_t lHeight,
                         const REVEALOPTIONS& options = REVEALOPTIONS{});
void fnJudgeRow(REVEALJUDGE* pJudge, const std::uint32_t* alRow);
// The verdict over range (not a stereogram for an empty range; one with
// too few rows to judge keeps its range); frees the judge.
REVEALVERDICT fnJudgeClose(REVEALJUDGE* pJudge, const REVEALRANGE& range);
// The range of a picture without depthdot's marks, from the judge's rows
// (base gives how its values are read): the picture's strongest repeat from
// its mean difference over shifts (looked at narrower when wider than
// REVEAL_PROFILE_WIDTH), the fundamental taken; then the distances from
// half to twice it that the stretches fit better than chance, over the
// factor of two most of them take, less REVEAL_RANGE_TAIL percent at each
// end. Empty when that share is not REVEAL_JUDGE_PERCENT of the textured
// stretches. *pVerdict (if given) gets the counts; frees the judge.
constexpr std::int32_t REVEAL_PROFILE_WIDTH = 1024;
constexpr std::uint32_t REVEAL_PROFILE_FIRST = 16;  // the shortest repeat looked for
constexpr std::int64_t REVEAL_RANGE_TAIL = 1;
REVEALRANGE fnJudgeRangeClose(REVEALJUDGE* pJudge, const REVEALRANGE& base,
                              REVEALVERDICT* pVerdict = nullptr);
struct REVEALJUDGECLOSE {
  void operator()(REVEALJUDGE* pJudge) const { fnJudgeClose(pJudge, REVEALRANGE{0, 0, 0, 0}); }
};
using REVEALJUDGEPTR = std::unique_ptr<REVEALJUDGE, REVEALJUDGECLOSE>;
