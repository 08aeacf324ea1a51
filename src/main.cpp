/*
 * Hands the command line to obscuron_main and exits with its status.
 */
#include "main_entry.h"

int main(int argc, char* argv[])
{
    return obscuron_main(argc, argv);
}
