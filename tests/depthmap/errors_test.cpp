// depthmap's refusals: bad input gets one line naming the problem and
// status 2, with no output file left and an old output unchanged; usage
// errors get one line and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/hardening_support.h"

namespace {

using testsupport::TempDir;

// CRC-32 of the PNG format (the zlib polynomial), bit by bit.
std::uint32_t fnCrc32(const std::string& str) {
  // The register starts as all ones and is complemented on return, as the PNG format requires.
  // With either step left out the result would be another checksum, and the header that fnHugePng
  // rewrites would count as damaged.
  std::uint32_t ulCrc = 0xFFFFFFFFu;
  for (const char ch : str) {
    // Where char is signed, a byte of 0x80 or more would be sign-extended and would flip the upper
    // 24 bits of the register too. The cast confines it to the low eight.
    ulCrc ^= static_cast<unsigned char>(ch);
    // 0u - (ulCrc & 1) is a mask without a branch: a low bit of 1 gives 0xFFFFFFFF and lets the
    // polynomial through, a low bit of 0 gives 0 and leaves a plain shift. The constant is the
    // polynomial with its bits reversed, which is why the register shifts right.
    for (int i = 0; i < 8; ++i) ulCrc = (ulCrc >> 1) ^ (0xEDB88320u & (0u - (ulCrc & 1)));
  }
  return ~ulCrc;
}

// Overwrites four bytes in place, the highest first, as PNG stores its integers: 100000 is
// 0x000186A0 and becomes 00 01 86 A0. The string is not extended, so uOffset + 4 must not exceed
// its size.
void fnPutBig32(std::string* pstr, std::size_t uOffset, std::uint32_t ul) {
  for (int i = 0; i < 4; ++i) (*pstr)[uOffset + i] = static_cast<char>(ul >> (24 - 8 * i));
}

// The valid 16-bit picture from which the damaged ones are cut or patched, and a good input where
// a test is about something else. The result must stay a well-formed PNG with its header chunk
// first, for fnHugePng patches it at fixed offsets.
std::string fnGoodPng() {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = 300;
  image.iHeight = 200;
  image.iBitDepth = 16;
  // 7919 is odd, so the 60000 products differ from one another even after the cut to 16 bits. The
  // largest, 59999 * 7919, is about 475 million and fits an int.
  for (int i = 0; i < 300 * 200; ++i)
    image.vSamples.push_back(static_cast<std::uint32_t>(i * 7919) & 0xFFFF);
  return dmsupport::fnMakePng(image);
}

// A PNG whose header claims 100000 x 100000, with a correct checksum.
std::string fnHugePng() {
  std::string strPng = fnGoodPng();
  // Eight bytes of signature, four of chunk length and four of chunk type come first, so the width
  // stands at 16 and the height at 20. The 13 bytes of header data end at 28, and their checksum
  // follows at 29.
  fnPutBig32(&strPng, 16, 100000);
  fnPutBig32(&strPng, 20, 100000);
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, but not its
  // length. It has to be computed after both sizes are written. With a stale one, the file could
  // be refused for its checksum and the size limit would go untested.
  fnPutBig32(&strPng, 29, fnCrc32(strPng.substr(12, 17)));
  return strPng;
}

// A PNG whose first image data chunk has a wrong CRC, its data intact.
std::string fnCrcPng() {
  std::string strPng = fnGoodPng();
  // The type is found by its letters, and the chunk's length is the four bytes just before it,
  // highest byte first.
  const std::size_t uType = strPng.find("IDAT");
  std::uint32_t ulLength = 0;
  for (int i = 0; i < 4; ++i)
    ulLength = (ulLength << 8) | static_cast<unsigned char>(strPng[uType - 4 + i]);
  // uType + 4 is where the data starts, so adding the length lands on the first byte of the stored
  // checksum. XOR with a value other than zero is sure to change that byte, whatever it was, and
  // the compressed data stay as they were.
  strPng[uType + 4 + ulLength] ^= 0x55;
  return strPng;
}

// The size is compared first because the subtraction is unsigned: for a name shorter than the
// ending it would wrap to a huge position, and compare would throw std::out_of_range.
bool fnHasEnding(const std::string& str, const std::string& strEnd) {
  return str.size() >= strEnd.size() &&
         str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

std::string fnCorpus(const std::string& strName) {
  return testsupport::fnReadFile(hardening::fnCorpusDir() + "/" + strName);
}

// One refused input: strInput is the whole content of the file handed to szSubcommand. szWhat is
// searched for anywhere in the message, so it need only be the part that tells this refusal from
// others.
struct BADCASE {
  const char* szName;
  const char* szSubcommand;
  std::string strInput;
  const char* szWhat;  // part of the message
};

// Each input is meant to fail for one reason. Dropping the last 12 bytes of the PNG removes
// exactly its end chunk (length, type and checksum, no data), so all pixels are still there. The
// short PGM has 9 of its 4 x 4 = 16 samples, and the one above maxval holds 0xC8, 200, where 100
// is the most.
std::vector<BADCASE> fnBadCases() {
  const std::string strPng = fnGoodPng();
  return {
      {"empty_image", "pcx", "", "empty file"},
      {"text", "pcx", "hello, world\n",
       "not a PNG, JPEG, GIF, BMP, WebP, TIFF, OpenEXR, PGM, PPM or PAM image"},
      {"pcx_as_image", "pcx", fnCorpus("range-37x5-2bit.pcx"), "not a PNG"},
      {"png_truncated", "pcx", strPng.substr(0, strPng.size() / 2), "truncated"},
      {"png_without_end", "pcx", strPng.substr(0, strPng.size() - 12), "truncated"},
      {"png_crc_error", "pcx", fnCrcPng(), "invalid chunk checksum"},
      {"png_100000_square", "pcx", fnHugePng(), "wider or taller than 32767"},
      {"pgm_truncated", "pcx", std::string("P5 4 4 255\n") + std::string(9, 'x'), "truncated"},
      {"pgm_above_maxval", "pcx", std::string("P5 2 1 100\n") + "\x10\xC8", "above maxval"},
      {"pgm_maxval_0", "pcx", "P5 2 1 0\n\x00\x00", "maxval"},
      {"pgm_100000_wide", "pcx", "P5 100000 1 255\n", "wider or taller than 32767"},
      {"pgm_plain_not_number", "pcx", "P2 2 1 255\n1 x\n", "bad plain netpbm sample"},
      {"pbm", "pcx", "P4 8 1\n\xFF", "PBM"},
      {"pam_depth_5", "pcx", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345",
       "PAM depth 5"},
      {"pcx_empty", "png", fnCorpus("bad-empty.pcx"), "empty file"},
      {"pcx_short_header", "png", fnCorpus("bad-short-header.pcx"), "shorter than its header"},
      {"pcx_not_flagged", "png", fnCorpus("bad-not-pcx.pcx"), "not a PCX file"},
      {"png_as_pcx", "png", strPng, "not a PCX file"},
      {"pcx_12_bits", "png", fnCorpus("bad-colorset-12.pcx"), "more than 8 bits"},
      {"pcx_no_planes", "png", fnCorpus("bad-planes-0.pcx"), "invalid PCX header"},
      {"pcx_bytes_per_line_short", "png", fnCorpus("bad-bpl-too-small.pcx"), "invalid PCX header"},
      {"pcx_window_65536", "png", fnCorpus("bad-window-65536.pcx"), "no pixels"},
      {"pcx_header_only", "png", fnCorpus("bad-header-only.pcx"), "truncated"},
      {"pcx_ends_in_literals", "png", fnCorpus("bad-eof-in-literals.pcx"), "truncated"},
      {"pcx_no_rows", "png", fnCorpus("odd-height-0.pcx"), "no pixels"},
  };
}

TEST(DepthmapBadInput, RefusedWithOneLineAndNoOutput) {
  for (const BADCASE& bad : fnBadCases()) {
    // Both states of the output are tried because they can fail apart: without an old file a
    // partial output may be left, with one it may be truncated or replaced before the input proves
    // bad.
    for (const bool fOldOutput : {false, true}) {
      SCOPED_TRACE(std::string(bad.szName) + (fOldOutput ? ", old output present" : ""));
      TempDir dir;
      testsupport::fnWriteFile(dir.file("in.bin"), bad.strInput);
      if (fOldOutput) testsupport::fnWriteFile(dir.file("out.bin"), "old output\n");
      const auto run =
          dmsupport::fnRunDepthmap(dir.path(), {bad.szSubcommand, "in.bin", "out.bin"});
      EXPECT_EQ(run.iStatus, 2);
      EXPECT_EQ(run.strOut, "");
      // rfind with position 0 can match only at the start, so this asks whether the line begins
      // with the program and the input's name.
      EXPECT_EQ(run.strErr.rfind("depthmap: in.bin: ", 0), 0u) << run.strErr;
      EXPECT_NE(run.strErr.find(bad.szWhat), std::string::npos) << run.strErr;
      EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
      if (fOldOutput) {
        EXPECT_EQ(testsupport::fnReadFile(dir.file("out.bin")), "old output\n");
        // Comparing the whole listing, not just out.bin, also catches a temporary file left beside
        // the output.
        EXPECT_EQ(testsupport::fnListDir(dir.path()),
                  (std::vector<std::string>{"in.bin", "out.bin"}));
      } else {
        EXPECT_EQ(testsupport::fnListDir(dir.path()), std::vector<std::string>{"in.bin"});
      }
    }
  }
}

TEST(DepthmapBadInput, MissingInputAndUnwritableOutput) {
  TempDir dir;
  auto run = dmsupport::fnRunDepthmap(dir.path(), {"png", "missing.pcx", "out.png"});
  EXPECT_EQ(run.iStatus, 2);
  EXPECT_EQ(run.strErr, "depthmap: missing.pcx: No such file or directory\n");
  // This input is a sound PCX, so the missing output directory is the only thing wrong and the
  // message has to name the output, not the input.
  testsupport::fnWriteFile(dir.file("in.pcx"), fnCorpus("range-37x5-2bit.pcx"));
  run = dmsupport::fnRunDepthmap(dir.path(), {"png", "in.pcx", "no/such/dir/out.png"});
  EXPECT_EQ(run.iStatus, 2);
  EXPECT_EQ(run.strErr.rfind("depthmap: no/such/dir/out.png: cannot write", 0), 0u) << run.strErr;
}

TEST(DepthmapUsage, ErrorsHelpAndVersion) {
  struct USAGECASE {
    const char* szName;
    std::vector<std::string> vArgs;
    const char* szWhat;
  };
  // The files a and b do not exist, yet status 1 is expected and not the 2 of a missing input: the
  // arguments are judged before a file is opened. 512 is a power of two and still refused, as too
  // many levels, with the same message as 12.
  const USAGECASE aCases[] = {
      {"no arguments", {}, "no subcommand"},
      {"unknown subcommand", {"stereo", "a", "b"}, "unknown subcommand 'stereo'"},
      {"reveal raw with a value", {"reveal", "--raw=2", "a.pcx", "b.png"}, "unknown option"},
      {"levels not a power of two", {"pcx", "-l", "12", "a", "b"}, "power of two"},
      {"levels too many", {"pcx", "--levels=512", "a", "b"}, "power of two"},
      {"levels not a number", {"pcx", "--levels", "8x", "a", "b"}, "power of two"},
      {"levels missing", {"pcx", "a", "b", "--levels"}, "missing value"},
      {"unknown option", {"png", "--fast", "a", "b"}, "unknown option"},
      {"one file", {"png", "a.pcx"}, "needs INPUT and OUTPUT"},
      {"three files", {"pcx", "a", "b", "c"}, "depthmap: pcx: too many arguments (see"},
      {"four files", {"png", "a", "b", "c", "d"}, "depthmap: png: too many arguments (see"},
      {"three files after an option", {"reveal", "-r", "a", "b", "c"}, "too many arguments"},
  };
  // One directory serves all the cases, since none may write into it; the listing after the loop
  // checks that for all of them at once.
  TempDir dir;
  for (const USAGECASE& usage : aCases) {
    SCOPED_TRACE(usage.szName);
    const auto run = dmsupport::fnRunDepthmap(dir.path(), usage.vArgs);
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr.rfind("depthmap: ", 0), 0u);
    EXPECT_NE(run.strErr.find(usage.szWhat), std::string::npos) << run.strErr;
    EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
  }
  EXPECT_TRUE(testsupport::fnListDir(dir.path()).empty());
  // The first element spells out its type so that the type of the list can be deduced; the others
  // are then converted to it.
  for (const std::vector<std::string>& vHelp :
       {std::vector<std::string>{"--help"}, {"pcx", "--help"}, {"png", "-h"}, {"reveal", "-h"}}) {
    const auto run = dmsupport::fnRunDepthmap(dir.path(), vHelp);
    EXPECT_EQ(run.iStatus, 0);
    // Help after a subcommand is the same general text, which starts with the stereogram line
    // whichever subcommand was asked about.
    EXPECT_EQ(run.strOut.rfind("Usage: depthmap stereogram", 0), 0u);
    EXPECT_NE(run.strOut.find(
                  "depthmap reveal [--raw | --raw-subpixel | --view KIND] [--cross-eyed] [--range "
                  "MIN-MAX] [--verbose] [--threads N] INPUT OUTPUT"),
              std::string::npos);
    EXPECT_EQ(run.strErr, "");
  }
  const auto version = dmsupport::fnRunDepthmap(dir.path(), {"--version"});
  EXPECT_EQ(version.iStatus, 0);
  // Only the name is compared, so a new version number does not break the test.
  EXPECT_EQ(version.strOut.rfind("depthmap ", 0), 0u);
}

// The output is the input file itself, by its name, another path, a hard
// or a symbolic link, or standard output appending to it: one line, status
// 1, the input as it was (same inode, same bytes) and nothing added.
TEST(DepthmapSameFile, OutputThatIsTheInputIsRefused) {
  // Both names are relative to the test's directory. An szOut of "-" selects the run through the
  // shell, because the redirection has to be set up outside the program.
  struct SAMECASE {
    const char* szName;
    const char* szIn;
    const char* szOut;
  };
  const SAMECASE aCases[] = {
      {"same name", "in.img", "in.img"},
      {"another path", "in.img", "sub/../in.img"},
      {"dot path", "./in.img", "in.img"},
      {"hard link", "in.img", "hard.img"},
      {"symbolic link as output", "in.img", "sym.img"},
      {"symbolic link as input", "sym.img", "in.img"},
      {"standard output", "in.img", "-"},
  };
  struct INPUTOF {
    const char* szSubcommand;
    std::string strInput;
  };
  // Each subcommand gets an input it can convert, so a refusal can come only from input and output
  // being one file.
  const INPUTOF aInputs[] = {
      {"pcx", fnGoodPng()},
      {"png", fnCorpus("range-37x5-2bit.pcx")},
      {"reveal", fnCorpus("range-37x5-2bit.pcx")},
  };
  for (const INPUTOF& input : aInputs) {
    for (const SAMECASE& c : aCases) {
      SCOPED_TRACE(std::string(input.szSubcommand) + ", " + c.szName);
      TempDir dir;
      testsupport::fnWriteFile(dir.file("in.img"), input.strInput);
      // The path sub/../in.img is resolved through sub, so that directory must exist for it to
      // reach the input at all.
      ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
      ASSERT_EQ(link(dir.file("in.img").c_str(), dir.file("hard.img").c_str()), 0);
      ASSERT_EQ(symlink("in.img", dir.file("sym.img").c_str()), 0);
      // The inode number is kept because equal bytes alone would not show that the file had been
      // replaced by a new one of the same content.
      struct stat statBefore {};
      ASSERT_EQ(stat(dir.file("in.img").c_str(), &statBefore), 0);
      const auto vBefore = testsupport::fnListDir(dir.path());
      testsupport::RUNRESULT run;
      std::string strOutName = c.szOut;
      if (strOutName == "-") {
        // Standard output appended to the input, by the shell.
        run = testsupport::fnRunShell("cd '" + dir.path() + "' && '" DEPTHMAP_EXE "' " +
                                      input.szSubcommand + " " + c.szIn + " - 2>&1 >> in.img");
        // The capture holds what the program wrote to standard error, so it is moved there and the
        // checks below serve both ways of running. What it might have written to standard output
        // shows in the comparison of the input's bytes instead.
        run.strErr = run.strOut;
        run.strOut = "";
        strOutName = "(standard output)";
      } else {
        run = dmsupport::fnRunDepthmap(dir.path(), {input.szSubcommand, c.szIn, c.szOut});
      }
      EXPECT_EQ(run.iStatus, 1);
      EXPECT_EQ(run.strOut, "");
      EXPECT_EQ(run.strErr, "depthmap: " + strOutName + ": input and output are the same file\n");
      struct stat statAfter {};
      ASSERT_EQ(stat(dir.file("in.img").c_str(), &statAfter), 0);
      EXPECT_EQ(statAfter.st_ino, statBefore.st_ino);
      // Compared inside EXPECT_TRUE so that a failure prints a short note and not two binary
      // files.
      EXPECT_TRUE(testsupport::fnReadFile(dir.file("in.img")) == input.strInput) << "input changed";
      EXPECT_EQ(testsupport::fnListDir(dir.path()), vBefore);
    }
  }
}

}  // namespace

namespace {

// A file depthmap replaces keeps its mode, owner and group (root may give
// them); depthdot's replaced file belongs to whoever ran it, as documented.
TEST(DepthmapReplace, KeepsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can lay out a file of another user";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("in.png"), fnGoodPng());
  testsupport::fnWriteFile(dir.file("out.pcx"), "old");
  // User and group get different numbers, so mixing them up would show. Giving a file to another
  // user takes root's rights, hence the skip above.
  ASSERT_EQ(chown(dir.file("out.pcx").c_str(), 65534, 65533), 0);
  ASSERT_EQ(chmod(dir.file("out.pcx").c_str(), 0640), 0);
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"pcx", "in.png", "out.pcx"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  struct stat statOut {};
  ASSERT_EQ(stat(dir.file("out.pcx").c_str(), &statOut), 0);
  EXPECT_EQ(statOut.st_uid, 65534u);
  EXPECT_EQ(statOut.st_gid, 65533u);
  // st_mode also carries the file type; the mask keeps the permission bits with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(statOut.st_mode & 07777, 0640u);
  // Without this check a run that left the old file alone would pass, since its mode, owner and
  // group would of course be unchanged.
  EXPECT_NE(testsupport::fnReadFile(dir.file("out.pcx")), "old");
}

}  // namespace

namespace {

// Refusals of the command line through the shell, each before any work:
// its status, the start of its one line, and no file made.
TEST(DepthmapRefusal, OneLineAStatusAndNothingMade) {
  // One command line and its refusal. The shell runs it so that a case can close a standard stream
  // or put a pipe before the program.
  struct REFUSAL {
    const char* szName;
    const char* szCommand;  // run in the directory, after "depthmap" stands for the executable
    int iStatus;
    const char* szMessage;  // the start of standard error
  };
  const REFUSAL aCases[] = {
      {"output of another kind", "depthmap pcx in.png out.gif", 1,
       "depthmap: out.gif: pcx writes .pcx, not .gif"},
      {"png as JPEG", "depthmap png in.pcx out.jpg", 1,
       "depthmap: out.jpg: png writes .png, not .jpg"},
      {"reveal as PCX", "depthmap reveal in.pcx out.PCX", 1,
       "depthmap: out.PCX: reveal writes .png, not .pcx"},
      {"directory as input", "depthmap pcx sub out.pcx", 2, "depthmap: sub: is a directory\n"},
      {"directory to check", "depthmap check sub", 2, "depthmap: sub: is a directory\n"},
      // The man page's example needs its directory made first.
      {"output in no directory", "depthmap pcx in.png 'out/my scan 3d.pcx'", 2,
       "depthmap: out/my scan 3d.pcx: cannot write: there is no directory out (make it first"},
      {"closed standard input", "depthmap pcx - out.pcx <&-", 2,
       "depthmap: standard input is closed\n"},
      {"closed standard input to check", "depthmap check - <&-", 2,
       "depthmap: standard input is closed\n"},
      {"closed standard output", "depthmap pcx in.png - >&-", 2,
       "depthmap: standard output is closed\n"},
      // The bad argument is named, not the subcommand before it.
      {"bad letters in a cluster", "depthmap pcx -in.png out.pcx", 1,
       "depthmap: pcx: unknown option or missing value: -in.png"},
      // An endless pipe of no picture: refused at its first bytes, nothing copied.
      {"endless pipe of no picture", "yes | timeout 20 depthmap reveal - out.png", 2,
       "depthmap: (standard input): not a PNG"},
      {"endless pipe, read twice", "yes | timeout 20 depthmap pcx --normalize - out.pcx", 2,
       "depthmap: (standard input): not a PNG"},
  };
  for (const REFUSAL& c : aCases) {
    SCOPED_TRACE(c.szName);
    TempDir dir;
    testsupport::fnWriteFile(dir.file("in.png"), fnGoodPng());
    testsupport::fnWriteFile(dir.file("in.pcx"), fnCorpus("range-37x5-2bit.pcx"));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const auto vBefore = testsupport::fnListDir(dir.path());
    std::string strCommand = c.szCommand;
    // Only the first "depthmap" is replaced, wherever it stands, since some commands begin with
    // yes and timeout. A command without the word would make replace throw. The quotes keep a path
    // with spaces together.
    strCommand.replace(strCommand.find("depthmap"), 8, "'" DEPTHMAP_EXE "'");
    const testsupport::RUNRESULT run =
        testsupport::fnRunShell("cd '" + dir.path() + "' && { " + strCommand + "; } 2>&1");
    EXPECT_EQ(run.iStatus, c.iStatus) << run.strOut;
    EXPECT_EQ(run.strOut.rfind(c.szMessage, 0), 0u) << run.strOut;
    // The first newline must also be the last character, which means exactly one line. Empty
    // output would pass here, as both sides become npos, but it fails the check of the message's
    // start just before.
    EXPECT_EQ(run.strOut.find('\n'), run.strOut.size() - 1) << run.strOut;
    EXPECT_EQ(testsupport::fnListDir(dir.path()), vBefore);
  }
}

// No picture goes to a terminal (one line, status 1, as gzip does).
TEST(DepthmapRefusal, NoPictureToATerminal) {
  // The test needs script to give the program a terminal as standard output; with the captured
  // output of the other tests this refusal could not arise.
  if (testsupport::fnRunShell("command -v script >/dev/null").iStatus != 0) {
    GTEST_SKIP() << "script (util-linux) is not installed";
  }
  // A chroot or container without /dev/pts gives no terminal to test with.
  if (testsupport::fnRunShell("script -qec true /dev/null >/dev/null 2>&1").iStatus != 0) {
    GTEST_SKIP() << "script cannot open a pseudo-terminal here";
  }
  TempDir dir;
  testsupport::fnWriteFile(dir.file("in.png"), fnGoodPng());
  // With -e script returns the status of the command it runs, which the status check below relies
  // on. Inside the terminal both output streams are one, so the message arrives in strOut.
  const testsupport::RUNRESULT run = testsupport::fnRunShell(
      "cd '" + dir.path() + "' && script -qec \"'" DEPTHMAP_EXE "' pcx in.png -\" /dev/null");
  EXPECT_EQ(run.iStatus, 1);
  // Searched for without its line end, since a terminal normally turns a newline into carriage
  // return and newline.
  EXPECT_NE(run.strOut.find("depthmap: (standard output): will not write a picture to a terminal"),
            std::string::npos)
      << run.strOut;
  EXPECT_EQ(run.strOut.find("PCX"), std::string::npos);
}

// A standard input already partly read is read twice from where it
// stood, not from the start of its file.
TEST(DepthmapStdin, ReadTwiceFromWhereItStands) {
  TempDir dir;
  const std::string strPng = fnGoodPng();
  testsupport::fnWriteFile(dir.file("in.png"), strPng);
  // The prefix is five bytes long to match the bs=5 that dd takes off below; the PNG starts right
  // after it.
  testsupport::fnWriteFile(dir.file("skip.png"), "junk!" + strPng);
  for (const char* szArgs : {"pcx --normalize", "reveal"}) {
    SCOPED_TRACE(szArgs);
    // The output's ending has to suit the subcommand, as reveal writes .png and pcx writes .pcx;
    // another one would be refused before anything is read.
    const std::string strOut = std::string(szArgs) == "reveal" ? "out.png" : "out.pcx";
    const testsupport::RUNRESULT runWhole =
        testsupport::fnRunShell("cd '" + dir.path() + "' && '" DEPTHMAP_EXE "' " + szArgs +
                                " - whole-" + strOut + " < in.png 2>&1");
    // dd and the program inherit the same open file and so share its position: dd reads one block
    // of five bytes and the program starts at the PNG's signature. Going back to offset 0 for the
    // second reading would meet "junk!" instead.
    const testsupport::RUNRESULT runSkipped = testsupport::fnRunShell(
        "cd '" + dir.path() +
        "' && { dd bs=5 count=1 of=/dev/null 2>/dev/null; '" DEPTHMAP_EXE "' " + szArgs + " - " +
        strOut + "; } < skip.png 2>&1");
    // The run on the plain file is the yardstick: status, messages and picture must be the same,
    // so the test needs no expected values of its own.
    EXPECT_EQ(runSkipped.iStatus, runWhole.iStatus) << runSkipped.strOut;
    EXPECT_EQ(runSkipped.strOut, runWhole.strOut);
    EXPECT_TRUE(testsupport::fnReadFile(dir.file(strOut)) ==
                testsupport::fnReadFile(dir.file("whole-" + strOut)));
  }
}

}  // namespace

namespace {

// The PNG, JPEG, TIFF and OpenEXR files of the corpus (tests/corpus/make_pictures.py,
// and what the fuzzers found), one defect each: bad-* refused with one line
// and status 2 and no output, odd-* read with status 0 and at most one
// warning line.
TEST(DepthmapCorpus, BadRefusedOddRead) {
  // Counts the files that pass the filter. If the corpus were missing or renamed the loop would
  // check nothing and still pass, which the last check prevents.
  int iFiles = 0;
  for (const std::string& strName : hardening::fnCorpusFiles(hardening::fnCorpusDir())) {
    const bool fPicture = fnHasEnding(strName, ".png") || fnHasEnding(strName, ".jpg") ||
                          fnHasEnding(strName, ".tif") || fnHasEnding(strName, ".exr");
    const bool fBad = strName.rfind("bad-", 0) == 0;
    // Keeps a file only if both its ending and its prefix fit: odd-height-0.pcx drops out by its
    // ending, and a picture named neither bad- nor odd- by its prefix.
    if (!fPicture || (!fBad && strName.rfind("odd-", 0) != 0)) continue;
    SCOPED_TRACE(strName);
    ++iFiles;
    TempDir dir;
    // The copy is named without an ending, so the kind of picture has to be told from its content.
    testsupport::fnWriteFile(dir.file("in"), fnCorpus(strName));
    const testsupport::RUNRESULT run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "in", "out.pcx"});
    EXPECT_EQ(run.iStatus, fBad ? 2 : 0) << run.strErr;
    EXPECT_LE(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
    if (fBad) {
      EXPECT_EQ(run.strErr.rfind("depthmap: in: ", 0), 0u) << run.strErr;
      EXPECT_EQ(testsupport::fnListDir(dir.path()), std::vector<std::string>{"in"});
    } else {
      // An odd file may be read in silence or with a warning. Together with the limit of one line
      // above, a line that is not a warning fails here.
      EXPECT_TRUE(run.strErr.empty() || run.strErr.rfind("depthmap: in: warning: ", 0) == 0)
          << run.strErr;
    }
  }
  EXPECT_GT(iFiles, 0);  // the files were found
}

}  // namespace
