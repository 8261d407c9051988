// A stream read twice: a pipe is looked at before it is copied, the copy
// is bounded, and what was copied reads back whole from its start.
#include "picture/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct PIPECLOSE {
  void operator()(std::FILE* pFile) const { pclose(pFile); }
};

TEST(StreamRewindable, PipeLookedAtFirstAndCopiedWithinItsBound) {
  struct PIPECASE {
    const char* szName;
    const char* szCommand;     // writes the pipe
    std::uint64_t ullMaxCopy;  // bytes kept at most
    const char* szError;       // the start of the refusal, or "" when copied
    std::size_t uCopied;       // bytes of the copy
  };
  const PIPECASE aCases[] = {
      {"a PNG's start", "printf '\\211PNG'; head -c 5000 /dev/zero", 6000, "", 5004},
      {"at its bound", "printf '\\211PNG'; head -c 5000 /dev/zero", 5004, "", 5004},
      {"beyond its bound", "printf '\\211PNG'; head -c 5000 /dev/zero", 5003, "longer than the ",
       0},
      // Refused at its first bytes, though it never ends.
      {"no picture, endless", "yes", 1 << 20, "not a PNG", 0},
      {"empty", "true", 1 << 20, "empty file", 0},
  };
  for (const PIPECASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    std::unique_ptr<std::FILE, PIPECLOSE> pPipe(popen(c.szCommand, "r"));
    ASSERT_TRUE(pPipe);
    FILEPTR pCopy;
    std::string strError;
    std::FILE* pFile = fnRewindable(pPipe.get(), &pCopy, &strError, c.ullMaxCopy);
    if (*c.szError != '\0') {
      EXPECT_EQ(pFile, nullptr);
      EXPECT_EQ(strError.rfind(c.szError, 0), 0u) << strError;
      continue;
    }
    ASSERT_NE(pFile, nullptr) << strError;
    std::string strBack;
    int iChar;
    while ((iChar = std::fgetc(pFile)) != EOF) strBack.push_back(static_cast<char>(iChar));
    EXPECT_EQ(strBack.size(), c.uCopied);
    EXPECT_EQ(strBack.substr(0, 4), "\x89PNG");
  }
}

}  // namespace
