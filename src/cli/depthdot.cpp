// depthdot: turns a PCX depth map into a random-dot stereogram PCX file.
#include <cstdlib>

#include "cli/run.h"

int main(int argc, char** argv) { std::exit(fnRunDepthdot(argc, argv)); }
