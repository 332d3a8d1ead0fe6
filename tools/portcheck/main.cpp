/*
 * Hands the command line and the standard streams to portcheck::run, whose result becomes the exit
 * status.
 */
#include <cstdio>

#include "cli.h"

int main(int argc, char** argv) { return portcheck::run(argc, argv, stdout, stderr); }
