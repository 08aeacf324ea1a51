#include "main_entry.h"

int obscuron_main(int, char*[]) { return 1; }
void sendPacket(int, unsigned) {}
