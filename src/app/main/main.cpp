#include "app/sorvenlo_app.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    // No core file: one would hold whatever the process has in memory, the service account and its
    // token among it while the window is up.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (const char* reason = MissingDisplayReason(); *reason != '\0') {
        std::fprintf(stderr, "%s\n", reason);
        return 1;
    }
    CSorvenloApp app(argc, argv);
    app.InitInstance();
    return 0;
}
