/*
 * Hands the command line to service_main and exits with its status.
 */
#include "service/service_entry.h"

int main(int argc, char* argv[])
{
    return service_main(argc, argv);
}
