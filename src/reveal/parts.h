// The stages of the reveal, shared by the survey and the reveal itself:
// pixels to channels, the cost of a distance summed over a window, the
// choice of a distance per pixel.
//
// The cost of distance D at pixel x is the difference of pixel x from pixel
// x - D over all channels (at most 255), summed over a window of
// REVEAL_WINDOW x REVEAL_WINDOW pixels around it. Column sums are kept per
// distance and updated as rows come in and go out, and the rows of column
// sums are boxed across, so that each distance costs O(1) a pixel. The
// horizontal difference (D = 1) is summed alike and measures the texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reveal/reveal.h"

// The per-pixel loops are built twice where the compiler can choose at run
// time: for AVX2 (twice the lanes) and for the plain machine.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define REVEAL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define REVEAL_KERNEL
#endif

namespace reveal {

static_assert(REVEAL_LAG == 5 + 3, "a row goes out once the windows around it are complete");

constexpr int REVEAL_WINDOW = 11;               // window side
constexpr int REVEAL_HALF = REVEAL_WINDOW / 2;  // rows and columns on each side
constexpr int REVEAL_RING = REVEAL_WINDOW + 1;  // rows of channels kept
constexpr int REVEAL_PAD = 8;                   // zero columns beside each row of sums
constexpr int REVEAL_SHIFT = 3;                 // columns and rows a window may move off its pixel
constexpr int REVEAL_ROWS_SHIFTED = 2 * REVEAL_SHIFT + 1;
constexpr std::int32_t REVEAL_CHUNK = 512;       // columns a slot's window sums take at a time
constexpr std::size_t REVEAL_ROWS_KEPT = 6;      // rows of sums kept a slot for the moved windows
constexpr std::uint8_t REVEAL_NO_PARTNER = 255;  // cost of a pixel with nothing D to its left

// A sum of costs over a column or a window: at most 121 x 255, so signed
// 16 bits hold it, and the signed minimum is one instruction everywhere.
using SUM = std::int16_t;
constexpr SUM REVEAL_SUM_MAX = 32767;
static_assert(REVEAL_WINDOW * REVEAL_WINDOW * 255 <= REVEAL_SUM_MAX, "window sums fit");

constexpr int REVEAL_AREA = REVEAL_WINDOW * REVEAL_WINDOW;

// The choice's clear fits, which the survey's tiles count by too.
// The best fit must cost at most 7/10 of the best unrelated one, and at
// least 2 levels a pixel less. (Windows that hold pixels pamstereogram left
// unlinked, or two depths of a rescaled picture, fit their depth at 3/5 to
// 7/10 of the rest.)
constexpr std::uint32_t REVEAL_CLEAR_NUM = 7;
constexpr std::uint32_t REVEAL_CLEAR_DEN = 10;
constexpr std::uint32_t REVEAL_CLEAR_MARGIN = 2 * REVEAL_AREA;
// A distance beside the best that costs at most 5/4 of it: the repeat lies
// between them, and the best may cost up to 4/5 of the best rival.
constexpr std::uint32_t REVEAL_BETWEEN_NUM = 5;
constexpr std::uint32_t REVEAL_BETWEEN_DEN = 4;
constexpr std::uint32_t REVEAL_BETWEEN_CLEAR_NUM = 4;
constexpr std::uint32_t REVEAL_BETWEEN_CLEAR_DEN = 5;
// Over every distance, the most parts a best distance is looked through for
// its fundamental.
constexpr std::int32_t REVEAL_WIDE_PARTS = 16;
// A whole fraction of the best fits as a repeat when it costs at most this
// part of the texture.
constexpr std::uint32_t REVEAL_WHOLE_TEXTURE_DEN = 5;
// Distances this close to the best, or to its multiples, are not rivals: a
// picture that repeats at D repeats at 2 D, 3 D...
constexpr int REVEAL_NEAR = 2;
// Over a wide span, rivals stop short of four times the best, but not
// before this distance: a short distance needs many rivals.
constexpr std::uint32_t REVEAL_WIDE_RIVALS = 96;
// Texture a window needs: an average step of 6 levels from pixel to pixel.
constexpr std::uint32_t REVEAL_TEXTURE_MIN = 6 * REVEAL_AREA;

// How a row of values becomes 8-bit channels.
struct PIXELFORM {
  int iChannels = 1;         // 1 (levels) or 3 (red, green, blue)
  std::uint32_t ulLow = 0;   // levels: the value shown as 0 ...
  std::uint32_t ulHigh = 0;  // ... and as 255; equal: taken from the first row
};

PIXELFORM fnFormOf(const REVEALRANGE& range);

// A row as channel planes: channel c of pixel x at abOut[c * lWidth + x].
void fnToChannels(const std::uint32_t* alRow, std::int32_t lWidth, const PIXELFORM& form,
                  std::uint8_t* abOut);

class WORKERS;

// What one thread needs to sum the windows of a distance: the costs of the
// rows coming in and going out, and for a piece of a row its pairs, quads,
// sums and shifted sums.
struct WINDOWSCRATCH {
  std::vector<std::uint8_t> vNew, vOld;
  std::vector<SUM> vPair, vQuad, vBox, vShift;
};

// The window sums of a set of distances over a stream of rows. Slot 0 is
// the texture (D = 1); slot k > 0 distance usFirst + k - 1.
struct WINDOWS {
  std::int32_t lWidth = 0;
  int iChannels = 1;
  std::uint16_t usFirst = 0;
  std::size_t uSlots = 0;
  std::size_t uStride = 0;  // lWidth + 2 * REVEAL_PAD
  std::int64_t llRows = 0;  // rows taken
  bool fShiftRows = true;
  std::vector<std::uint8_t> vRing;  // REVEAL_RING rows of channels
  std::vector<bool> vfEmpty;        // ring rows that hold nothing
  std::vector<SUM> vCol;            // column sums, uSlots x uStride
  std::vector<SUM> vSum;            // window sums of the centre row, uSlots x lWidth
  // With windows moved across rows: for each slot, REVEAL_ROWS_KEPT rows
  // of the sums before, from which the least of the last
  // REVEAL_ROWS_SHIFTED rows comes in one pass (fnSlotRow).
  std::vector<SUM> vRows;
  // The threads the distances are shared among (nullptr: the caller's
  // alone), and a scratch for each.
  WORKERS* pWorkers = nullptr;
  std::vector<WINDOWSCRATCH> vScratch;
};

// fShiftRows: windows move across rows too (the centre row is then
// REVEAL_LAG above the newest, else REVEAL_HALF). pWorkers: the threads
// that share the distances (nullptr: none); the sums are the same.
void fnWindowsOpen(WINDOWS* pW, std::int32_t lWidth, int iChannels, std::uint16_t usFirst,
                   std::uint16_t usLast, bool fShiftRows = true, WORKERS* pWorkers = nullptr);
// Bytes fnWindowsOpen allocates (with iThreads scratches).
std::uint64_t fnWindowsBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances,
                             int iThreads = 1);
// Takes the next row of channels (nullptr: a row without pixels) and sums
// the windows around the row REVEAL_LAG above it into vSum: of the windows
// moved up to REVEAL_SHIFT rows and columns, the least (near a depth edge
// one lies on the pixel's own side). Slot 0 is the centred window's.
// Without windows moved across rows, fSums false only brings the column
// sums up to date: vSum is not needed for this row.
void fnWindowsRow(WINDOWS* pW, const std::uint8_t* abChannels, bool fSums = true);
// fnWindowsRow in two steps: the first hands the distances out to the
// threads and returns (the caller may meanwhile read anything but the
// windows), the second waits for them. Every begin needs its end.
void fnWindowsBegin(WINDOWS* pW, const std::uint8_t* abChannels, bool fSums = true);
void fnWindowsEnd(WINDOWS* pW);
// The sums of the centre row moved into *pView (its own sums moved back in
// their place), with all the choice reads besides: the size and the
// distances, the rows taken and the ring of channels. The windows go on
// while the choice reads the view.
void fnWindowsSnapshot(WINDOWS* pW, WINDOWS* pView);
// Bytes a view holds.
std::uint64_t fnWindowsViewBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances);

// The windows a band of rows at a time (the reveal's), where the caller
// keeps the rows of channels: one step, the row coming in and the row
// going out (REVEAL_WINDOW rows up; nullptr for a row without pixels).
struct WINDOWSTEP {
  std::int64_t llRow = 0;  // steps before it
  const std::uint8_t* pIn = nullptr;
  const std::uint8_t* pOut = nullptr;
};
// The parts a band's sums are shared in among iThreads.
std::size_t fnWindowsBandParts(const WINDOWS& w, int iThreads);
// Part uPart of uParts: its run of distances taken through every step of
// the band in turn (so that a distance's rows stay near at hand), the sums
// of step k into apsOut[k] (uSlots x lWidth, as vSum). The parts write
// their own memory only, and may run side by side on the threads of the
// windows (iThread: the thread's index) in any order.
void fnWindowsBandPart(WINDOWS* pW, const WINDOWSTEP* aSteps, std::size_t uSteps,
                       SUM* const* apsOut, std::size_t uPart, std::size_t uParts, int iThread);

// The choice of distances for the centre row of the window sums: the
// best, where it fits clearly, 0 elsewhere.
struct CHOICE {
  std::vector<SUM> vBest, vSecond;
  bool fWide = false;   // a span with many multiples: none from 4 D on is a rival
  bool fWhole = false;  // depthdot's marks stand where it drew them: whole distances
  std::vector<std::uint16_t> vusTargets;  // the best distance, 2, 3 and 4 times it: 4 rows
  std::vector<std::uint16_t> vSlot;
  // A copy of the row's distances, for the passes after the clear fits,
  // and the nearest pixels with distances either side of each (4 rows).
  std::vector<std::uint16_t> vusRefined;
  std::vector<std::int32_t> vlNear;
};
// pusAbove: the distances of the row above, to grow from (nullptr: the
// clear fits alone, as the survey counts them).
void fnChoose(const WINDOWS& w, CHOICE* pChoice, const std::uint16_t* pusAbove,
              std::uint16_t* ausD);

// The window sums of one row as the choice reads them: slot 0 the
// texture, slot k > 0 distance usFirst + k - 1, and the channels of the
// rows above, at and below it (nullptr where a row is empty, or the
// windows are not moved across rows), for the edge refinement.
struct ROWSUMS {
  const SUM* psSum = nullptr;  // uSlots x lWidth
  std::int32_t lWidth = 0;
  int iChannels = 1;
  std::uint16_t usFirst = 0;
  std::size_t uSlots = 0;
  const std::uint8_t* apRows[3] = {nullptr, nullptr, nullptr};
};
// Those of the centre row of the windows.
ROWSUMS fnRowSumsOf(const WINDOWS& w);
// fnChoose in steps, for a choice shared out among threads: the sizes of
// a row, then the clear fits of columns uFrom to uTo (each pixel alone, so
// pieces of a row may be chosen side by side, each writing its own
// columns), then the rest, which grows along the row and from the row
// above, once the whole row is chosen.
void fnChoiceSize(CHOICE* pChoice, std::int32_t lWidth);
void fnChooseClear(const ROWSUMS& w, CHOICE* pChoice, std::size_t uFrom, std::size_t uTo,
                   std::uint16_t* ausD);
void fnChooseRest(const ROWSUMS& w, CHOICE* pChoice, const std::uint16_t* pusAbove,
                  std::uint16_t* ausD);

// The least of the sums of distance usD (psSum) that are rivals of each
// column's choice, kept in psSecond, for columns uFrom to uTo; pusTargets
// holds the four rows of uStride columns the choice makes of each column's
// D (the survey's tiles count with it too).
void fnRivalsOf(const SUM* psSum, std::uint16_t usD, const std::uint16_t* pusTargets,
                std::size_t uStride, std::size_t uFrom, std::size_t uTo, SUM* psSecond);

// Depthdot's alignment band in the first REVEAL_BAND_ROWS rows: the marks'
// spacing, or 0.
std::int32_t fnFindMarks(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth);
// The same for a band that JPEG or a scan has blurred: each value taken as
// dark or light by the middle of the band's brightness.
std::int32_t fnFindBlurredMarks(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth,
                                REVEALPIXEL ePixel);

}  // namespace reveal
