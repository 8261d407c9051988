// The exact reveal, for clean stereograms: the repeat distance D at every
// pixel where pixel x of a row equals pixel x - D exactly, over whole 5 x 5
// windows (0/1, colour numbers, grey or packed RGB compared as they are).
// On a picture whose dots repeat exactly (depthdot's, or any other
// program's, unscaled and losslessly stored) it finds nearly every
// distance, smooth slopes included; it finds nothing reliable in a JPEG or
// a rescaled picture, which the similarity reveal (reveal.h) reads.
//
// The same two streaming passes as the similarity reveal: a survey for the
// range (from depthdot's marks, else from the picture's exact repeats),
// then the reveal, which hands out each finished row once EXACT_LAG + 4
// more rows have come in. Memory grows with the width and the range, never
// with the height.
#pragma once

#include <cstdint>
#include <memory>

#include "reveal/reveal.h"

// Rows a resolved row waits, so that distances can grow up into it.
constexpr std::int32_t EXACT_LAG = 32;

struct EXACTSURVEY;

// Starts a survey of a picture of lWidth x lHeight (1 to REVEAL_MAX_WIDTH
// columns, at least 1 row); nullptr for a size outside that. iThreads: the
// threads its distances are shared among (0: every core; the range is the
// same).
EXACTSURVEY* fnExactSurveyOpen(std::int32_t lWidth, std::int32_t lHeight, int iThreads = 0);
// Takes the next row of lWidth values.
void fnExactSurveyRow(EXACTSURVEY* pSurvey, const std::uint32_t* alRow);
// The range for the rows seen (usMinD 0: no exact repeat); frees the survey.
REVEALRANGE fnExactSurveyClose(EXACTSURVEY* pSurvey);

// About the bytes an exact reveal of lWidth columns over range holds,
// whatever the height.
std::uint64_t fnExactRevealBytes(std::int32_t lWidth, const REVEALRANGE& range);

struct EXACTREVEALER;

// Starts an exact reveal; rows go to pfnRow with pContext. nullptr for a
// size the survey would refuse.
EXACTREVEALER* fnExactRevealOpen(std::int32_t lWidth, std::int32_t lHeight,
                                 const REVEALRANGE& range, PFNREVEALROW pfnRow, void* pContext);
// Takes the next row; may hand out the row EXACT_LAG + 4 above it.
void fnExactRevealRow(EXACTREVEALER* pReveal, const std::uint32_t* alRow);
// Hands out the rows still held, a row of zeros for each row never fed,
// and frees the reveal.
void fnExactRevealClose(EXACTREVEALER* pReveal);

struct EXACTSURVEYCLOSE {
  void operator()(EXACTSURVEY* pSurvey) const { fnExactSurveyClose(pSurvey); }
};
struct EXACTREVEALERCLOSE {
  void operator()(EXACTREVEALER* pReveal) const { fnExactRevealClose(pReveal); }
};
// Owning handles: a survey or reveal given up early is freed all the same.
using EXACTSURVEYPTR = std::unique_ptr<EXACTSURVEY, EXACTSURVEYCLOSE>;
using EXACTREVEALERPTR = std::unique_ptr<EXACTREVEALER, EXACTREVEALERCLOSE>;
