/*
 * Passes the command line to runProbe, whose result becomes the exit code.
 */
#include "Probe.h"

int main(int argc, char** argv)
{
    return marwick::runProbe(argc, argv);
}
