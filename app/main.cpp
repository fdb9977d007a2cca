/*
 * Passes the command line to start, whose result becomes the exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return mcsq::start(argc, argv); }
