/*
 * Checks, inside the test process, how an argument is recognised as an option, how its number is
 * read and what it changes. Each option case starts from the same known state, applies its
 * arguments from left to right and compares the complete state afterwards, so a side effect on
 * another setting fails as well as a wrong value. Part of that state is global and part is passed
 * by pointer: the fixture sets the globals, the test body keeps the two locals.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stereo/settings.h"
#include "support/test_support.h"

namespace {

// The expected values follow from arithmetic modulo 65536, read as a signed 16-bit number: 70000 -
// 65536 = 4464, 40000 - 65536 = -25536, and 32768 becomes -32768. Text without a leading number
// gives 0, the same result as a real 0.
TEST(ReadNumber, ReadsAsAtolThenKeepsTheLow16Bits) {
  struct {
    const char* szText;
    std::int16_t sValue;
  } const aCases[] = {
      {"12x", 12},
      {"", 0},
      {"x", 0},
      {"+30", 30},
      {"70000", 4464},
      {"-5", -5},
      {"65556", 20},
      {"40000", -25536},
      {"32768", -32768},
      {"-32768", -32768},
      {"-65536", 0},
      {" \t\n\v\f\r42", 42},  // every white-space character is skipped
      {"  +7", 7},
      {"007", 7},
      {"12 34", 12},  // digits end at the first other character
      {"1e3", 1},
      {"+-5", 0},  // one sign only
      {"--5", 0},
      {"- 5", 0},          // no white space after the sign
      {"4294967295", -1},  // 32-bit wrap: 0xFFFFFFFF
      {"4294967296", 0},
      {"4294967297", 1},
      {"4295032852", 20},            // 2^32 + 65556
      {"99999999999999999999", -1},  // 10^20 - 1, a multiple of 65536 less 1
      {"-99999999999999999999", 1},
  };
  for (const auto& c : aCases)
    EXPECT_EQ(fnReadNumber(c.szText), c.sValue) << '"' << c.szText << '"';
}

// The settings and the front end's two locals as options leave them.
struct OPTSTATE {
  std::int16_t sNumArgs;
  BOOL fOverwrite;
  BOOL fReverse;
  BOOL fVerbose;
  std::int16_t sSepFactor;
  std::int16_t sUseMinDepth;
};

bool operator==(const OPTSTATE& a, const OPTSTATE& b) {
  return a.sNumArgs == b.sNumArgs && a.fOverwrite == b.fOverwrite && a.fReverse == b.fReverse &&
         a.fVerbose == b.fVerbose && a.sSepFactor == b.sSepFactor &&
         a.sUseMinDepth == b.sUseMinDepth;
}

// GoogleTest finds this by argument-dependent lookup and prints both states when they differ;
// without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const OPTSTATE& st) {
  return os << "{args " << st.sNumArgs << ", overwrite " << st.fOverwrite << ", reverse "
            << st.fReverse << ", verbose " << st.fVerbose << ", sep " << st.sSepFactor << ", min "
            << st.sUseMinDepth << "}";
}

// A start that differs from every value an option can set, so that each
// change shows: verbose off, the numbers not their defaults.
constexpr OPTSTATE stStart = {5, FALSE, FALSE, FALSE, 7, 9};

// Arguments go into the struct by position, so their order must match that of the fields; swapping
// two of the adjacent BOOLs would still compile.
OPTSTATE fnWith(std::int16_t sNumArgs, BOOL fOverwrite, BOOL fReverse, BOOL fVerbose,
                std::int16_t sSepFactor, std::int16_t sUseMinDepth) {
  return {sNumArgs, fOverwrite, fReverse, fVerbose, sSepFactor, sUseMinDepth};
}

struct OPTCASE {
  const char* szName;
  std::vector<const char*> vArgs;
  OPTSTATE stEnd;
};

void PrintTo(const OPTCASE& c, std::ostream* pos) { *pos << c.szName; }

// -o and -r flip their flag, so an even number of them ends at stStart, whereas -v sets its flag
// and clears it just for a minus right after the letter. Where a case expects 7 or 9, the start
// value has come through untouched.
const OPTCASE aOptCases[] = {
    {"Query", {"-?"}, fnWith(0, FALSE, FALSE, FALSE, 7, 9)},
    {"SlashQuery", {"/?"}, fnWith(0, FALSE, FALSE, FALSE, 7, 9)},
    {"HelpLower", {"-h"}, fnWith(0, FALSE, FALSE, FALSE, 7, 9)},
    {"HelpUpper", {"/H"}, fnWith(0, FALSE, FALSE, FALSE, 7, 9)},
    {"HelpWithTail", {"-help"}, fnWith(0, FALSE, FALSE, FALSE, 7, 9)},
    {"MinDepth", {"-m12x"}, fnWith(5, FALSE, FALSE, FALSE, 7, 12)},
    {"MinDepthUpperSlash", {"/M3"}, fnWith(5, FALSE, FALSE, FALSE, 7, 3)},
    {"MinDepthAlone", {"-m"}, fnWith(5, FALSE, FALSE, FALSE, 7, 0)},
    {"MinDepthNoDigits", {"-mx"}, fnWith(5, FALSE, FALSE, FALSE, 7, 0)},
    {"MinDepthNegative", {"-m-4"}, fnWith(5, FALSE, FALSE, FALSE, 7, -4)},
    {"Overwrite", {"-o"}, fnWith(5, TRUE, FALSE, FALSE, 7, 9)},
    {"OverwriteUpperWithTail", {"/Ook"}, fnWith(5, TRUE, FALSE, FALSE, 7, 9)},
    {"OverwriteTwice", {"-o", "-O"}, stStart},
    {"OverwriteThrice", {"-o", "-o", "-o"}, fnWith(5, TRUE, FALSE, FALSE, 7, 9)},
    {"Reverse", {"-r"}, fnWith(5, FALSE, TRUE, FALSE, 7, 9)},
    {"ReverseTwice", {"-R", "/r"}, stStart},
    {"SepPlus", {"-s+30"}, fnWith(5, FALSE, FALSE, FALSE, 30, 9)},
    {"SepWraps", {"-S70000"}, fnWith(5, FALSE, FALSE, FALSE, 4464, 9)},
    {"SepNegative", {"/s-5"}, fnWith(5, FALSE, FALSE, FALSE, -5, 9)},
    {"SepAloneIsZero", {"-s"}, fnWith(5, FALSE, FALSE, FALSE, 0, 9)},
    {"SepLaterWins", {"-s30", "-s40"}, fnWith(5, FALSE, FALSE, FALSE, 40, 9)},
    {"VerboseOn", {"-v"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    {"VerboseUpper", {"-V"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    {"VerbosePlus", {"-v+"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    {"VerboseOtherTail", {"/vx"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    {"VerboseOff", {"-v", "-v-"}, stStart},
    {"VerboseOffUpper", {"-v", "-V-"}, stStart},
    {"VerboseOffThenOn", {"-v-", "-v+"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    {"VerboseMinusOnlyRightAfter", {"-vx-"}, fnWith(5, FALSE, FALSE, TRUE, 7, 9)},
    // Letters outside the table, and no letter at all, change nothing.
    {"UnknownLetters", {"-x", "/PICS/A.PCX", "-1", "-+", "-q"}, stStart},
    {"LoneDash", {"-"}, stStart},
    {"LoneSlash", {"/"}, stStart},
    // The helper does not count: the caller lowers the count per option.
    {"OptionsAfterHelp", {"-?", "-o", "-s3"}, fnWith(0, TRUE, FALSE, FALSE, 3, 9)},
};

class ApplyOption : public ::testing::TestWithParam<OPTCASE> {
 protected:
  // The globals are shared with the other tests: guard puts them back.
  void SetUp() override {
    // Assigned after guard has been constructed, as a fixture's members exist before SetUp runs;
    // the other two values of stStart go into locals of the test.
    fReverse = stStart.fReverse;
    fVerbose = stStart.fVerbose;
    sSepFactor = stStart.sSepFactor;
    sUseMinDepth = stStart.sUseMinDepth;
  }
  testsupport::GLOBALSGUARD guard;
};

TEST_P(ApplyOption, SetsTheSettingsInOrder) {
  std::int16_t sNumArgs = stStart.sNumArgs;
  BOOL fOverwrite = stStart.fOverwrite;
  for (const char* szArg : GetParam().vArgs) {
    // A case must hold option arguments alone; ASSERT ends it here before anything else reaches
    // fnApplyOption.
    ASSERT_TRUE(fnIsOption(szArg)) << szArg;
    fnApplyOption(szArg, &sNumArgs, &fOverwrite);
  }
  // Four of the six fields are read back from the globals. With -v then -v-, fVerbose goes FALSE,
  // TRUE, FALSE and the state equals stStart again.
  const OPTSTATE stEnd = {sNumArgs, fOverwrite, fReverse, fVerbose, sSepFactor, sUseMinDepth};
  EXPECT_EQ(stEnd, GetParam().stEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyOption, ::testing::ValuesIn(aOptCases),
                         [](const ::testing::TestParamInfo<OPTCASE>& info) {
                           return std::string(info.param.szName);
                         });

// The first character decides alone: an absolute path such as /PICS/A.PCX counts as an option,
// while a blank before the dash makes it none.
TEST(IsOption, DashOrSlashFirst) {
  for (const char* szArg : {"-", "/", "-o", "/PICS/A.PCX", "--"})
    EXPECT_TRUE(fnIsOption(szArg)) << szArg;
  for (const char* szArg : {"", "A", " -o", "\\PICS", "5", "+s"})
    EXPECT_FALSE(fnIsOption(szArg)) << szArg;
}

}  // namespace
