// OpenEXR files written by ImageMagick, then damaged: an empty block of
// scan lines (ZIP, B44), uncoded lines cut short, and a file whose offset table was
// never written (the library then finds its blocks one after another),
// whole and with an empty block. The broken blocks are refused, the whole
// file without its table gives the same picture as with it.
#include <gtest/gtest.h>

#include <string>

#include "support/depthmap_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// ImageMagick writes z.exr (ZIP, 16 lines a block), n.exr (uncoded, a line
// a block) and b.exr (B44, one block of 32 lines) of a 32 x 20 ramp; the script then writes
// damaged copies, field by field from the format's layout: the attributes up to an empty name, an
// offset table of 8 bytes a block, and blocks of (first line, size, data).
const char szDamage[] =
    "import struct\n"
    "W, H = 32, 20\n"
    "open('ramp.pgm', 'wb').write(b'P5 %d %d 255\\n' % (W, H) +\n"
    "    bytes((x * 7 + y * 5) % 256 for y in range(H) for x in range(W)))\n"
    "import subprocess\n"
    "subprocess.run('convert ramp.pgm -compress Zip z.exr && '\n"
    "               'convert ramp.pgm -compress None n.exr && '\n"
    "               'convert ramp.pgm -compress B44 b.exr', shell=True, check=True)\n"
    "def parts(path):\n"
    "    d = open(path, 'rb').read()\n"
    "    at = 8\n"
    "    while d[at] != 0:\n"
    "        at = d.index(b'\\0', at) + 1\n"
    "        at = d.index(b'\\0', at) + 1\n"
    "        at += 4 + struct.unpack('<i', d[at:at + 4])[0]\n"
    "    return d, at + 1\n"
    "def blocks(d, table, n):\n"
    "    places = struct.unpack('<%dQ' % n, d[table:table + 8 * n])\n"
    "    return [(p, struct.unpack('<ii', d[p:p + 8])) for p in places]\n"
    "def rewrite(path, out, n, last, zero_table=False):\n"
    "    d, table = parts(path)\n"
    "    (p, (y, size)) = blocks(d, table, n)[-1]\n"
    "    d = d[:p] + struct.pack('<ii', y, len(last)) + last\n"
    "    if zero_table:\n"
    "        d = d[:table] + bytes(8 * n) + d[table + 8 * n:]\n"
    "    open(out, 'wb').write(d)\n"
    "d, table = parts('z.exr')\n"
    "(p, (y, size)) = blocks(d, table, 2)[-1]\n"
    "rewrite('z.exr', 'z-empty.exr', 2, b'')\n"
    "rewrite('z.exr', 'z-untabled.exr', 2, d[p + 8:p + 8 + size], zero_table=True)\n"
    "rewrite('z.exr', 'z-untabled-empty.exr', 2, b'', zero_table=True)\n"
    "rewrite('n.exr', 'n-short.exr', 20, bytes(100))\n"
    "rewrite('b.exr', 'b-empty.exr', 1, b'')\n";

TEST(ExrBlocks, AnUnwrittenTableIsFoundAndItsBrokenBlocksRefused) {
  if (!testsupport::fnHaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const TempDir dir;
  const testsupport::RUNRESULT made = testsupport::fnRunShell(
      "cd '" + dir.path() + "' && python3 - <<'EOF'\n" + std::string(szDamage) + "EOF");
  ASSERT_EQ(made.iStatus, 0) << made.strErr;

  const char* const aszBad[] = {"z-empty.exr", "n-short.exr", "b-empty.exr",
                                "z-untabled-empty.exr"};
  for (const char* szBad : aszBad) {
    const testsupport::RUNRESULT run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--normalize", szBad, "o.pcx"});
    EXPECT_EQ(run.iStatus, 2) << szBad;
    EXPECT_EQ(run.strErr, std::string("depthmap: ") + szBad +
                              ": bad OpenEXR: a block of its pixels decodes short\n");
    EXPECT_FALSE(testsupport::fnFileExists(dir.file("o.pcx"))) << szBad;
  }

  // Without its offset table the file gives the same picture as with it.
  for (const char* szFile : {"z.exr", "z-untabled.exr"}) {
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
        dir.path(), {"pcx", "--normalize", szFile, std::string(szFile) + ".pcx"});
    EXPECT_EQ(run.iStatus, 0) << szFile << ": " << run.strErr;
  }
  const std::string strWhole = testsupport::fnReadFile(dir.file("z.exr.pcx"));
  EXPECT_FALSE(strWhole.empty());
  EXPECT_EQ(testsupport::fnReadFile(dir.file("z-untabled.exr.pcx")), strWhole);
}

}  // namespace
