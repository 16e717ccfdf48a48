// The main window's handlers and threads that its other parts bring: the plug worker's start
// and the product selection. Until each part is in, its hook does nothing.
#include "app/auto_check.h"

LResult CAutoCheck::OnPlugArrived(WParam, LParam)
{
    return 1;
}

LResult CAutoCheck::OnSelectProduct(WParam, LParam)
{
    return 0;
}

// Every thread that reaches the window or uses the HTTP library ends here, before the close
// releases what they use.
void CAutoCheck::StopWindowThreads()
{
    StopDeviceWatch();
    m_tickers.StopAll();
    StopNewVersionThread();
}
