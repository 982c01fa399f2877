/*
 * Passes the command line to run and returns its result as exit status.
 */
#include "driver.h"

using namespace polywind;

int main(int argc, char** argv)
{
    return run(argc, argv);
}
