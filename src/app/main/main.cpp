#include "plug/trace_log.h"

#include <string>

int main()
{
    LogError(std::string("Kestrovane ") + KESTROVANE_VERSION + " started");
    return 0;
}
