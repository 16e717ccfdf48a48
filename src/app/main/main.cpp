#include "app/sorvenlo_app.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (const char* reason = MissingDisplayReason(); *reason != '\0') {
        std::fprintf(stderr, "%s\n", reason);
        return 1;
    }
    CSorvenloApp app(argc, argv);
    app.InitInstance();
    return 0;
}
