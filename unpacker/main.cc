#include "unpacker/unpack_run.h"

int main(int argc, char** argv) { return unpacker::RunUnpacker(argc, argv); }
