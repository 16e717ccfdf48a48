/*
 * Chooses where a service call goes: either the configured host and paths as one group, or the
 * built-in group. The CA bundle always comes from the settings, and both timeouts keep their
 * 600000 ms defaults.
 */
#include "service/service_settings.h"

ServiceEndpoint ChooseServiceEndpoint(const ServiceSettings& settings)
{
    ServiceEndpoint endpoint;
    if (!settings.host.empty()) {
        endpoint.host = settings.host;
        endpoint.apiPath = settings.apiPath;
        endpoint.tokenPath = settings.tokenPath;
    } else {
        endpoint.host = kDefaultServiceHost;
        endpoint.apiPath = kDefaultServiceApiPath;
        endpoint.tokenPath = kDefaultServiceTokenPath;
    }
    endpoint.caBundlePath = settings.caBundlePath;
    return endpoint;
}
