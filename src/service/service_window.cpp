#include "service/service_window.h"

int service_window_run()
{
    return 0;
}
