/*
 * Hands the command line to host::RunProgram and returns its result unchanged.
 */
#include "program.h"

int main(int argc, char** argv) { return host::RunProgram(argc, argv); }
